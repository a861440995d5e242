// The command line of the cells commands (polygons, plot): two files, the
// site file and the run's output, and the options each command takes, read
// by one parser.
#ifndef THIESSEN_TOOLS_CELLS_OPTIONS_H
#define THIESSEN_TOOLS_CELLS_OPTIONS_H

#include <initializer_list>

namespace cells {

// The options a command may take.
enum class Option {
    Output,  // -o FILE: where the cells go (standard output without it)
    Csv,     // --csv: CSV with WKT instead of GeoJSON
    Svg,     // --svg FILE: where the picture goes (required)
    Fit,     // --fit window|sites: the part of the plane on view
    Buffer,  // --buffer PERCENT: the buffer for a header that gives the window
    Clip,    // --clip AREA: an area drawn over the picture (GIS builds)
};

// A command: its name ("polygons"), its usage line, its help text and the
// options it takes.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
    std::initializer_list<Option> options;
    bool drawsEdges;  // needs the run output's edges after the cells are assembled
};

// What a command line asks for.
struct CommandLine {
    const char* sitesPath = nullptr;      // the site file
    const char* runOutputPath = nullptr;  // the output of a run on it
    const char* target = nullptr;         // -o FILE or --svg FILE; none: standard output
    bool csv = false;
    bool fitSites = false;  // --fit sites (else the whole clip window)
    bool haveBuffer = false;
    double bufferPercent = 0;
    const char* clipArea = nullptr;  // --clip AREA
};

enum class Parsed {
    Run,    // *line holds what to do
    Help,   // --help was asked for and printed
    Wrong,  // a wrong command line, already told on standard error
};

// Parses argv[1..argc) (argv[0] is the command's name). Options are told
// apart by their whole names. A wrong command line prints the reason or the
// usage line on standard error.
Parsed parseCommandLine(int argc, char** argv, const Command& command, CommandLine* line);

// Parses a --buffer value (a percentage); false when it is not a finite number.
bool parsePercent(const char* text, double* percent);

}  // namespace cells

#endif
