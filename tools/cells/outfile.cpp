// Parser of the output file: edge lines "ID\tX\tY" in groups of four, then
// hull-id lines "ID". Every fault is reported with its line and reason.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "cells/outfile.h"

namespace cells {

namespace {

// One parsed edge line.
struct EdgeLine {
    int32_t id;
    double x, y;
};

// Parses a whole field as a signed decimal int32; false when it is not one.
bool parseId(const std::string& f, int32_t* id) {
    // An optional sign is stepped over here and applied only after the digits, so v stays
    // non-negative inside the loop.
    size_t i = (!f.empty() && (f[0] == '-' || f[0] == '+')) ? 1 : 0;
    // An empty field or a lone sign has no digits left and is refused.
    if (i == f.size()) return false;
    long long v = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return false;
        v = v * 10 + (f[i] - '0');
        // The cap is one above INT32_MAX so that "-2147483648" gets through. Testing after every
        // digit also keeps v far from overflowing, however long the field is.
        if (v > 2147483648LL) return false;
    }
    if (f[0] == '-') v = -v;
    // "+2147483648" passes the loop's cap and is refused here, while "-2147483648" is kept.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *id = static_cast<int32_t>(v);
    return true;
}

// Parses a whole field as a finite decimal number; false when it is not one.
bool parseCoord(const std::string& f, double* v) {
    if (f.empty()) return false;
    // strtod by itself would also take leading spaces, hexadecimal, "inf" and "nan"; this filter
    // leaves it only characters of plain decimal notation.
    for (char c : f)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
    char* end = nullptr;
    *v = std::strtod(f.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5-2" leaves end short of the
    // field's end, and "1e999" becomes infinity; both are refused. *v has been written even then,
    // so callers must go by the result.
    return end == f.c_str() + f.size() && std::isfinite(*v);
}

// Splits a line at its tabs.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        // N tabs give N + 1 fields, empty ones included: an empty line is one empty field, and
        // "5<tab>" is two, which the parser refuses.
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Formats "name:line: why".
std::string at(const std::string& name, long line, const std::string& why) {
    return name + ":" + std::to_string(line) + ": " + why;
}

// Checks the four lines of a group (q[0] on line first) and appends it.
bool takeGroup(const EdgeLine* q, long first, const std::string& name, OutFile* out, std::string* error) {
    const char* problem = nullptr;
    long where = first;
    // A good group reads A P, B P, A Q, B Q: the edge from P to Q, told for ids A and B.
    // Coordinates are compared as parsed values, so "1" and "1.0" agree. The first check that
    // fails picks the message and the line it names.
    if (q[1].x != q[0].x || q[1].y != q[0].y) {
        problem = "the second line of an edge group must repeat the point of the first";
        where = first + 1;
    } else if (q[2].id != q[0].id) {
        problem = "the third line of an edge group must carry the id of the first";
        where = first + 2;
    } else if (q[3].id != q[1].id) {
        problem = "the fourth line of an edge group must carry the id of the second";
        where = first + 3;
    } else if (q[3].x != q[2].x || q[3].y != q[2].y) {
        problem = "the fourth line of an edge group must repeat the point of the third";
        where = first + 3;
    }
    if (problem != nullptr) {
        *error = at(name, where, std::string(problem) + " (the group starts on line " + std::to_string(first) + ")");
        return false;
    }
    EdgeGroup g;
    g.id[0] = q[0].id;
    g.id[1] = q[1].id;
    g.x[0] = q[0].x;
    g.y[0] = q[0].y;
    g.x[1] = q[2].x;
    g.y[1] = q[2].y;
    g.line = first;
    out->groups.push_back(g);
    return true;
}

}  // namespace

// Goes through the text line by line, telling edge lines from hull-id lines by their field count
// and handing each four edge lines to takeGroup. The first fault ends the parse, and *out then
// still holds what was read before it, so it is complete only when the result is true.
bool parseOutFile(const std::string& text, const std::string& name, OutFile* out, std::string* error) {
    out->groups.clear();
    out->hull.clear();
    std::unordered_map<int32_t, long> hullSeen;
    EdgeLine pending[4];
    int npending = 0;
    long groupStart = 0;
    long lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // The last line may lack its newline. When it has one, pos reaches the end of the text and
        // the loop stops, so no blank line is seen after it.
        size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(pos, end - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        ++lineNo;
        // One trailing carriage return is dropped, so files with CRLF line ends parse the same
        // way.
        if (!line.empty() && line.back() == '\r') line.pop_back();

        std::vector<std::string> f = splitTabs(line);
        if (f.size() == 3) {
            // A non-empty hull list is the only mark that the second section has begun.
            if (!out->hull.empty()) {
                *error = at(name, lineNo, "an edge line after the hull-id section began");
                return false;
            }
            EdgeLine e;
            if (!parseId(f[0], &e.id)) {
                *error = at(name, lineNo, "edge line whose id '" + f[0] + "' is not a 32-bit integer");
                return false;
            }
            if (!parseCoord(f[1], &e.x) || !parseCoord(f[2], &e.y)) {
                *error = at(name, lineNo, "edge line whose coordinates are not two finite numbers");
                return false;
            }
            // Kept for messages, which name the line where the group starts.
            if (npending == 0) groupStart = lineNo;
            pending[npending++] = e;
            if (npending == 4) {
                if (!takeGroup(pending, groupStart, name, out, error)) return false;
                npending = 0;
            }
        } else if (f.size() == 1) {
            int32_t id;
            if (!parseId(f[0], &id)) {
                *error = at(name, lineNo,
                            line.empty() ? std::string("blank line")
                                         : "neither an edge line (ID<tab>X<tab>Y) nor a hull-id line (ID)");
                return false;
            }
            // Hull ids may start only on a group boundary; otherwise the pending lines would be
            // left without their group.
            if (npending != 0) {
                *error = at(name, lineNo,
                            "hull-id line inside an edge group: the group from line " + std::to_string(groupStart) +
                                " has " + std::to_string(npending) + " of its four lines");
                return false;
            }
            // emplace leaves an existing entry alone, so for a repeated id seen.first still gives
            // the line that listed it first.
            auto seen = hullSeen.emplace(id, lineNo);
            if (!seen.second) {
                *error = at(name, lineNo,
                            "hull id " + std::to_string(id) + " already listed on line " +
                                std::to_string(seen.first->second));
                return false;
            }
            out->hull.push_back(id);
        } else {
            *error = at(name, lineNo,
                        "neither an edge line (ID<tab>X<tab>Y) nor a hull-id line (ID): " +
                            std::to_string(f.size()) + " tab-separated fields");
            return false;
        }
    }
    if (npending != 0) {
        *error = at(name, groupStart,
                    "the file ends inside an edge group: it has " + std::to_string(npending) + " of its four lines");
        return false;
    }
    return true;
}

bool readOutFile(const std::string& path, OutFile* out, std::string* error) {
    // Binary mode hands over the bytes unchanged; the parser deals with carriage returns itself.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": cannot open the output file";
        return false;
    }
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart, and it has to
    // be asked before the file is closed.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = path + ": cannot read the output file";
        return false;
    }
    return parseOutFile(text, path, out, error);
}

}  // namespace cells
