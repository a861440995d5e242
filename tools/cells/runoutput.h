// Reading a run's output file back: the edge groups and the hull ids.
#ifndef THIESSEN_TOOLS_CELLS_RUNOUTPUT_H
#define THIESSEN_TOOLS_CELLS_RUNOUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace cells {

// One edge group of four lines: the segment from (x[0], y[0]) to
// (x[1], y[1]) between the sites with ids id[0] and id[1].
struct EdgeGroup {
    int32_t id[2];
    double x[2], y[2];
};

// The line of the output on which group number k (0-based) begins: the
// edge section opens the file and holds nothing but whole groups.
inline long groupLine(size_t k) { return static_cast<long>(4 * k + 1); }

struct RunOutput {
    std::vector<EdgeGroup> groups;
    std::vector<int32_t> hull;  // hull ids in file order
};

// How closely the text must follow the run's own printing.
enum class Layout {
    Lenient,    // any decimal numbers; lines may end in CR LF
    AsWritten,  // as the run prints: ids "-?DIGITS", coordinates "-?DIGITS.DDDDDD", LF line ends
};

// One line of an output file as its grammar reads it, written once here for
// every reader of output files (the cells commands, the file guard).
struct OutputLine {
    enum Kind { Edge, Hull, Other } kind;
    // Why an Other line is neither: the number of its tab-separated fields
    // is neither 3 nor 1, its id is no 32-bit integer, or (an edge line) its
    // coordinates are not two finite numbers.
    enum Fault { None, FieldCount, BadId, BadCoordinates } fault;
    int fields;  // tab-separated fields (a fourth holds the rest)
    int32_t id;
    double x, y;  // of an edge line
};

// Scans one line of an output file, without its line feed (in the Lenient
// layout also without a carriage return before it).
OutputLine scanOutputLine(const char* begin, const char* end, Layout layout);

// Parses the text of an output file; name is used in messages. On a
// malformed file returns false and sets *error to "name:line: why".
bool parseRunOutput(const std::string& text, const std::string& name, RunOutput* out, std::string* error,
                    Layout layout = Layout::Lenient);

// Reads and parses the output file at path.
bool readRunOutput(const std::string& path, RunOutput* out, std::string* error);

}  // namespace cells

#endif
