// One parser for the cells commands' command lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cells/options.h"

namespace cells {

namespace {

// Reads a command line into a CommandLine, driven by one table of options and by the list of those
// the command accepts. parseCommandLine walks the arguments once, looks each option up with
// findOption, hands its value to takeValue and collects exactly two file names. The first error
// ends the walk: wrong prints the reason and the usage, and its result is passed up.
struct OptionName {
    Option option;
    const char* name;
    bool takesValue;
};

// The position in this table is also the index into seen in parseCommandLine.
const OptionName kOptionNames[] = {
    {Option::Output, "-o", true}, {Option::Csv, "--csv", false},      {Option::Svg, "--svg", true},
    {Option::Fit, "--fit", true}, {Option::Buffer, "--buffer", true}, {Option::Clip, "--clip", true},
};

// The option of this command named text, or null.
const OptionName* findOption(const Command& command, const char* text) {
    // An option that the table has but the command does not list is as unknown as a misspelt one.
    for (const OptionName& o : kOptionNames)
        if (std::strcmp(o.name, text) == 0 &&
            std::find(command.options.begin(), command.options.end(), o.option) != command.options.end())
            return &o;
    return nullptr;
}

// Prints "thiessen NAME: why" and returns Parsed::Wrong.
Parsed wrong(const Command& command, const char* why, const char* value) {
    std::fprintf(stderr, "thiessen %s: ", command.name);
    // why is itself the format and must hold one %s; fixed messages pass "%s" and their text as
    // value.
    std::fprintf(stderr, why, value);
    std::fputc('\n', stderr);
    std::fputs(command.usage, stderr);
    return Parsed::Wrong;
}

// Takes the value of option o; false when it is not a valid one (told).
bool takeValue(const Command& command, Option o, const char* value, CommandLine* line) {
    switch (o) {
        case Option::Output:
        // Both options set the same target, so the rest of the parser need not know which one
        // named it.
        case Option::Svg: line->target = value; return true;
        case Option::Clip: line->clipArea = value; return true;
        case Option::Fit:
            if (std::strcmp(value, "sites") != 0 && std::strcmp(value, "window") != 0) {
                wrong(command, "--fit takes window or sites, not '%s'", value);
                return false;
            }
            line->fitSites = std::strcmp(value, "sites") == 0;
            return true;
        case Option::Buffer:
            if (!parsePercent(value, &line->bufferPercent)) {
                wrong(command, "--buffer takes a number, not '%s'", value);
                return false;
            }
            line->haveBuffer = true;
            return true;
        case Option::Csv: break;
    }
    return false;
}

}  // namespace

bool parsePercent(const char* text, double* percent) {
    char* end = nullptr;
    *percent = std::strtod(text, &end);
    // The whole text must be one finite number: "12.5" passes, while "12%", "", "inf" and "1e999"
    // fail. The range is not checked, and *percent is overwritten even on failure.
    return end != text && *end == '\0' && std::isfinite(*percent);
}

Parsed parseCommandLine(int argc, char** argv, const Command& command, CommandLine* line) {
    *line = CommandLine{};
    const char* files[2] = {nullptr, nullptr};
    int nfiles = 0;
    bool seen[sizeof kOptionNames / sizeof kOptionNames[0]] = {};  // each option is given once
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Help wins over anything after it, but an error earlier on the line is reported first.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(command.usage, stdout);
            std::fputs(command.help, stdout);
            return Parsed::Help;
        }
        // A lone "-" counts as a file name.
        if (a[0] == '-' && a[1] != '\0') {
            const OptionName* o = findOption(command, a);
            if (o == nullptr) return wrong(command, "unknown option '%s'", a);
            // Only options with a value are refused the second time; repeating --csv just sets its
            // flag again.
            if (o->takesValue && seen[o - kOptionNames])
                return wrong(command, "%s given twice; give it once", a);
            seen[o - kOptionNames] = true;
            if (!o->takesValue) {
                // --csv is the table's only option without a value; another one would need its own
                // case here.
                line->csv = true;
            } else if (i + 1 == argc) {
                return wrong(command, "%s needs a value", a);
            } else if (!takeValue(command, o->option, argv[++i], line)) {
                // takeValue has already told why. The value is taken whatever it looks like, so
                // --buffer -5 reads -5 as a number and not as an option.
                return Parsed::Wrong;
            }
        } else if (nfiles == 2) {
            return wrong(command, "one file too many: '%s'", a);
        } else {
            files[nfiles++] = a;
        }
    }
    if (nfiles != 2) return wrong(command, "%s", "needs the site file and the run's output");
    // A command that accepts --svg cannot run without a target; for others a null target is
    // allowed.
    bool svgRequired =
        std::find(command.options.begin(), command.options.end(), Option::Svg) != command.options.end();
    if (svgRequired && line->target == nullptr) return wrong(command, "%s", "needs --svg FILE");
    line->sitesPath = files[0];
    line->runOutputPath = files[1];
    return Parsed::Run;
}

}  // namespace cells
