/*
 * Steps through argv one argument at a time, fetches the values of options and turns mistakes into
 * a message and exit status 2. A caller starts each argument with next(); value() and anyValue()
 * then move the index past the value but leave arg_ naming the option. value() tells a repetition
 * yet still returns true, and done() is what refuses it.
 */
#include "gis/optionwalk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gis/gdalutil.h"

namespace gis {

bool OptionWalk::next() {
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_];
    repeated_ = false;
    return true;
}

bool OptionWalk::anyValue(std::string* into) {
    // The next argument is taken even when it starts with '-': "-o --planar" names the output
    // --planar.
    if (i_ + 1 >= argc_) return false;
    *into = argv_[++i_];
    return true;
}

bool OptionWalk::value(std::string* into) {
    if (!anyValue(into)) return false;
    for (const auto& g : given_)
        if (g.first == arg_) {
            say(arg_ + " given twice ('" + g.second + "' and '" + *into + "'); give it once");
            repeated_ = true;
        }
    given_.emplace_back(arg_, *into);
    return true;
}

int OptionWalk::done(bool ok, const char* emptyWhat) {
    if (!ok) {
        say(arg_ + " needs a value");
        std::fputs(usage_, stderr);
        return 2;
    }
    if (repeated_) return 2;
    if (!given_.empty() && given_.back().first == arg_ && given_.back().second.empty()) {
        say(arg_ + " takes " + (emptyWhat ? emptyWhat : "a value") + ", not an empty text");
        return 2;
    }
    return -1;
}

int OptionWalk::openOption(std::vector<std::string>* into) {
    std::string v;
    if (!anyValue(&v)) return done(false);
    if (v.find('=') == std::string::npos) {
        say("--oo takes NAME=VALUE, not '" + v + "'");
        return 2;
    }
    into->push_back(v);
    return -1;
}

int OptionWalk::densify(double* into) {
    std::string v;
    if (!value(&v)) return done(false);
    char* end = nullptr;
    *into = std::strtod(v.c_str(), &end);
    // Written as !(x > 0) so that NaN is refused too; "10m" fails at the 'm' and "1e999" as
    // infinite.
    if (!repeated_ && (v.empty() || *end != '\0' || !(*into > 0) || !std::isfinite(*into))) {
        say("--densify takes a distance in metres greater than 0, not '" + v + "'");
        return 2;
    }
    return done(true);
}

int OptionWalk::unknown() const {
    say("unknown option " + arg_);
    std::fputs(usage_, stderr);
    return 2;
}

}  // namespace gis
