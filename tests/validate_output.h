// Structural check of an output file, shared by the tests and the fuzz
// target. Header-only: both include it and link the library's static code.
//
// An output file is an edge section of whole groups of four lines
// "id\tx\ty", then a hull-id section of lines "id". In every group lines 1
// and 2 carry one point and lines 3 and 4 another; lines 1 and 3 carry one
// site's id and lines 2 and 4 the other's (two ids that differ unless the
// input gives two sites one id). Hull ids are unique. Every id written is
// the id of a site line of the input.
#ifndef THIESSEN_VALIDATE_OUTPUT_H
#define THIESSEN_VALIDATE_OUTPUT_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "input/sitefile.h"

namespace validate {

// What the output of a site file may hold, derived from its site lines as
// the library's reader scans them.
struct InputFacts {
    std::set<int32_t> ids;  // ids of every site line the reader takes
    size_t distinct = 0;    // distinct positions among those sites
    bool idsUnique = true;  // no id is on two of those lines
};

// Scans every line after the first (the header) as a site line.
inline InputFacts inputFacts(const std::string& bytes) {
    InputFacts f;
    std::set<std::pair<float, float>> positions;
    size_t start = bytes.find('\n');
    while (start != std::string::npos && start < bytes.size()) {
        ++start;
        size_t lf = bytes.find('\n', start);
        size_t end = lf == std::string::npos ? bytes.size() : lf;
        tpe::SiteLine s;
        if (tpe::scanSiteLine(bytes.data() + start, bytes.data() + end, &s) == tpe::LineOk) {
            if (!f.ids.insert(s.id).second) f.idsUnique = false;
            // Exact float comparison, as the sort makes it: -0 and 0 are one.
            positions.insert({s.y, s.x});
        }
        start = lf;
    }
    f.distinct = positions.size();
    return f;
}

struct Report {
    bool ok = true;
    std::string why;        // the first violation found
    size_t edgeGroups = 0;  // groups of four edge lines
    std::vector<int32_t> hullIds;
};

namespace detail {

#if defined(_WIN32)
constexpr char kEol[] = "\r\n";
#else
constexpr char kEol[] = "\n";
#endif

// Reads a signed decimal id as the library prints it (no leading zeros, no
// "-0", within int32) from [p, end); returns the end of it or nullptr.
inline const char* readId(const char* p, const char* end, int32_t* id) {
    const char* q = p;
    bool negative = q < end && *q == '-';
    if (negative) ++q;
    const char* digits = q;
    int64_t v = 0;
    while (q < end && *q >= '0' && *q <= '9' && q - digits < 11) v = v * 10 + (*q++ - '0');
    size_t n = static_cast<size_t>(q - digits);
    if (n == 0 || n > 10 || (n > 1 && *digits == '0') || (negative && v == 0)) return nullptr;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return nullptr;
    *id = static_cast<int32_t>(v);
    return q;
}

// Reads a finite coordinate in fixed-point form with six decimals
// ("-12.345678", no exponent, no leading zeros) from [p, end).
inline const char* readCoord(const char* p, const char* end) {
    const char* q = p;
    if (q < end && *q == '-') ++q;
    const char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    size_t n = static_cast<size_t>(q - digits);
    if (n == 0 || n > 309 || (n > 1 && *digits == '0')) return nullptr;
    if (q == end || *q != '.') return nullptr;
    ++q;
    for (int i = 0; i < 6; ++i, ++q)
        if (q == end || *q < '0' || *q > '9') return nullptr;
    return q;
}

// One parsed line: the id and, for an edge line, the point's text.
struct Line {
    int32_t id;
    bool edge;
    std::string point;  // "x\ty"
};

// Parses [p, end) as an edge line or a hull-id line.
inline bool parseLine(const char* p, const char* end, Line* line) {
    const char* q = readId(p, end, &line->id);
    if (q == nullptr) return false;
    if (q == end) {
        line->edge = false;
        return true;
    }
    if (*q++ != '\t') return false;
    const char* pointBegin = q;
    q = readCoord(q, end);
    if (q == nullptr || q == end || *q++ != '\t') return false;
    q = readCoord(q, end);
    if (q != end) return false;
    line->edge = true;
    line->point.assign(pointBegin, end);
    return true;
}

inline Report fail(Report r, size_t lineNumber, const std::string& why) {
    r.ok = false;
    r.why = "line " + std::to_string(lineNumber) + ": " + why;
    return r;
}

}  // namespace detail

// Checks out, the whole output file, against the facts of its input.
inline Report checkOutput(const std::string& out, const InputFacts& in) {
    using namespace detail;
    Report r;
    const std::string eol = kEol;
    if (!out.empty() &&
        (out.size() < eol.size() || out.compare(out.size() - eol.size(), eol.size(), eol) != 0))
        return fail(r, 0, "the file does not end with a line end");
    std::vector<Line> edges;
    std::set<int32_t> hull;
    size_t start = 0, lineNumber = 0;
    while (start < out.size()) {
        ++lineNumber;
        size_t stop = out.find(eol, start);
        Line line;
        if (!parseLine(out.data() + start, out.data() + stop, &line))
            return fail(
                r, lineNumber,
                "neither an edge line nor a hull-id line: \"" + out.substr(start, stop - start) + "\"");
        start = stop + eol.size();
        if (in.ids.count(line.id) == 0)
            return fail(r, lineNumber, "id " + std::to_string(line.id) + " is not the id of any site line");
        if (line.edge) {
            if (!r.hullIds.empty()) return fail(r, lineNumber, "an edge line after a hull-id line");
            edges.push_back(line);
            continue;
        }
        if (!hull.insert(line.id).second)
            return fail(r, lineNumber, "hull id " + std::to_string(line.id) + " written twice");
        r.hullIds.push_back(line.id);
    }
    if (edges.size() % 4 != 0) return fail(r, edges.size(), "the edge section is not whole groups of four");
    for (size_t g = 0; g < edges.size(); g += 4) {
        const Line* l = &edges[g];
        if (l[0].point != l[1].point || l[2].point != l[3].point)
            return fail(r, g + 1, "lines 1-2 or 3-4 of a group carry different points");
        if (l[0].id != l[2].id || l[1].id != l[3].id)
            return fail(r, g + 1, "lines 1-3 or 2-4 of a group carry different ids");
        // An edge separates two sites; with unique ids they differ.
        if (in.idsUnique && l[0].id == l[1].id)
            return fail(r, g + 1, "both sites of an edge carry id " + std::to_string(l[0].id));
    }
    r.edgeGroups = edges.size() / 4;
    // Every edge of a diagram with two or more sites leaves an open edge on
    // the beach line, whose two sites enter the hull list.
    if (r.edgeGroups > 0 && r.hullIds.empty()) return fail(r, lineNumber, "edge groups but no hull ids");
    if (!out.empty() && in.distinct < 2) return fail(r, 1, "output from fewer than two distinct sites");
    return r;
}

}  // namespace validate

#endif
