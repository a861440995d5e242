// Parser of the output file: edge lines "ID\tX\tY" in groups of four, then
// hull-id lines "ID". Every fault is reported with its line and reason.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "cells/runoutput.h"

namespace cells {

namespace {

// One parsed edge line.
struct EdgeLine {
    int32_t id;
    double x, y;
};

// Parses a whole field as a signed decimal int32; false when it is not one.
bool parseId(std::string_view f, int32_t* id) {
    // The sign is optional. An empty field or a lone sign leaves i at the end of the field and is
    // refused before f[0] is read again.
    size_t i = (!f.empty() && (f[0] == '-' || f[0] == '+')) ? 1 : 0;
    if (i == f.size()) return false;
    long long v = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return false;
        v = v * 10 + (f[i] - '0');
        // Checked at every digit, so v stays small enough for the next multiplication however long
        // the field is. The limit is one above INT32_MAX because the sign is applied later:
        // -2147483648 must get through here, while +2147483648 is turned away by the range check
        // below.
        if (v > 2147483648LL) return false;
    }
    if (f[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *id = static_cast<int32_t>(v);
    return true;
}

// Parses a whole field as a finite decimal number; false when it is not one.
// Whether f is printed as the run prints a coordinate: an optional minus,
// digits, a point and six digits.
bool asWrittenCoord(std::string_view f) {
    size_t i = !f.empty() && f[0] == '-' ? 1 : 0;
    size_t dot = f.find('.');
    // With the point at index dot, a remaining length of 7 means the point and six characters. In
    // "-0.500000" i is 1, dot is 2 and the size is 9, so 9 - 2 = 7 passes; "-.500000" fails
    // because dot equals i.
    if (dot == std::string_view::npos || dot == i || f.size() - dot != 7) return false;
    for (size_t k = i; k < f.size(); ++k)
        if (k != dot && (f[k] < '0' || f[k] > '9')) return false;
    return true;
}

// Whether f is printed as the run prints an id: an optional minus and digits.
bool asWrittenId(std::string_view f) { return !f.empty() && f[0] != '+'; }

// Parses a whole field as a finite number, with an exponent allowed. On failure *v may already
// have been overwritten, as with "1.5x", so callers must go by the result.
bool parseCoord(std::string_view f, double* v) {
    if (f.empty()) return false;
    // std::from_chars takes a minus but no leading plus, so the plus is stepped over here.
    const char* b = f.data() + (f[0] == '+' ? 1 : 0);
    const char* e = f.data() + f.size();
    // Keeps out words such as "inf" and "nan", which from_chars would accept. "-inf" gets past
    // this test and is stopped by isfinite below.
    if (b == e || !((*b >= '0' && *b <= '9') || *b == '-' || *b == '.')) return false;
    std::from_chars_result r = std::from_chars(b, e, *v, std::chars_format::general);
    // r.ptr must reach the end, or trailing characters would go unnoticed. A value too large for a
    // double, such as 1e400, comes back with an error code.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(*v);
}

// Splits a line at its tabs into at most four fields (the fourth holds
// the rest); returns the number of fields found.
size_t splitTabs(std::string_view line, std::string_view* fields) {
    size_t n = 0, start = 0;
    for (;;) {
        // After three fields the search stops, so "a\tb\tc\td\te" gives a, b, c and "d\te". The
        // array therefore needs room for four. An empty line still gives one field, an empty one.
        size_t tab = n < 3 ? line.find('\t', start) : std::string_view::npos;
        if (tab == std::string_view::npos) {
            fields[n++] = line.substr(start);
            return n;
        }
        fields[n++] = line.substr(start, tab - start);
        start = tab + 1;
    }
}

// Formats "name:line: why".
std::string at(const std::string& name, long line, const std::string& why) {
    return name + ":" + std::to_string(line) + ": " + why;
}

// Checks the four lines of a group (q[0] on line first) and appends it.
bool takeGroup(const EdgeLine* q, long first, const std::string& name, RunOutput* out, std::string* error) {
    // Only the first mismatch is reported. The expected order is id0 at the first point, id1 at
    // the first point, id0 at the second, id1 at the second.
    const char* problem = nullptr;
    long where = first;
    // Exact comparison is right here: both values are parsed from text, so equal printed numbers
    // give equal doubles.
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
        *error = at(name, where,
                    std::string(problem) + " (the group starts on line " + std::to_string(first) + ")");
        return false;
    }
    EdgeGroup g;
    g.id[0] = q[0].id;
    g.id[1] = q[1].id;
    g.x[0] = q[0].x;
    g.y[0] = q[0].y;
    // The second point comes from the third line, the first on which it appears.
    g.x[1] = q[2].x;
    g.y[1] = q[2].y;
    out->groups.push_back(g);
    return true;
}

}  // namespace

OutputLine scanOutputLine(const char* begin, const char* end, Layout layout) {
    std::string_view line(begin, static_cast<size_t>(end - begin));
    if (layout == Layout::Lenient && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    OutputLine r{OutputLine::Other, OutputLine::None, 0, 0, 0, 0};
    std::string_view f[4];
    size_t nf = splitTabs(line, f);
    // The fourth field still holds its tabs, so each one adds a field to the count: "d\te" gives 4
    // + 1 = 5.
    r.fields = static_cast<int>(nf == 4 ? 4 + std::count(f[3].begin(), f[3].end(), '\t') : nf);
    const bool strict = layout == Layout::AsWritten;
    if (nf != 3 && nf != 1) {
        r.fault = OutputLine::FieldCount;
        return r;
    }
    // parseId has already settled the digits, so the strict test has only a leading plus left to
    // refuse.
    if (!parseId(f[0], &r.id) || (strict && !asWrittenId(f[0]))) {
        r.fault = OutputLine::BadId;
        return r;
    }
    if (nf == 1) {
        r.kind = OutputLine::Hull;
        return r;
    }
    if (!parseCoord(f[1], &r.x) || !parseCoord(f[2], &r.y) ||
        (strict && (!asWrittenCoord(f[1]) || !asWrittenCoord(f[2])))) {
        r.fault = OutputLine::BadCoordinates;
        return r;
    }
    r.kind = OutputLine::Edge;
    return r;
}

namespace {

// Parses an output file line by line.
class Parser {
  public:
    // Clearing matters beyond dropping old results: edgeLine takes a non-empty hull list as the
    // sign that the hull section has begun.
    Parser(const std::string& name, RunOutput* out, Layout layout) : name_(name), out_(out), layout_(layout) {
        out->groups.clear();
        out->hull.clear();
    }

    // Takes the next line, without its line feed.
    bool line(std::string_view text, std::string* error) {
        ++lineNo_;
        OutputLine l = scanOutputLine(text.data(), text.data() + text.size(), layout_);
        // A three-field line with a bad id or coordinates also goes to edgeLine, and a faulty
        // one-field line to hullLine, so that each can give the specific reason.
        if (l.kind == OutputLine::Edge || (l.fault != OutputLine::FieldCount && l.fields == 3))
            return edgeLine(text, l, error);
        if (l.kind == OutputLine::Hull || (l.fault != OutputLine::FieldCount && l.fields == 1))
            return hullLine(text, l, error);
        *error =
            at(name_, lineNo_,
               "neither an edge line (ID<tab>X<tab>Y) nor a hull-id line (ID): " + std::to_string(l.fields) +
                   " tab-separated fields");
        return false;
    }

    // After the last line.
    bool end(std::string* error) const {
        if (npending_ == 0) return true;
        *error = at(
            name_, groupStart_,
            "the file ends inside an edge group: it has " + std::to_string(npending_) + " of its four lines");
        return false;
    }

  private:
    bool edgeLine(std::string_view text, const OutputLine& l, std::string* error) {
        if (!out_->hull.empty()) {
            *error = at(name_, lineNo_, "an edge line after the hull-id section began");
            return false;
        }
        if (l.fault == OutputLine::BadId) {
            *error = at(name_, lineNo_,
                        "edge line whose id '" + std::string(text.substr(0, text.find('\t'))) +
                            "' is not a 32-bit integer");
            return false;
        }
        if (l.fault == OutputLine::BadCoordinates) {
            *error = at(name_, lineNo_, "edge line whose coordinates are not two finite numbers");
            return false;
        }
        EdgeLine e{l.id, l.x, l.y};
        // Remembered for the messages about the whole group, including the one from end() when the
        // file stops short.
        if (npending_ == 0) groupStart_ = lineNo_;
        pending_[npending_++] = e;
        if (npending_ < 4) return true;
        // Reset before the check so that the next edge line starts a new group; pending_ itself
        // keeps its four lines for takeGroup.
        npending_ = 0;
        return takeGroup(pending_, groupStart_, name_, out_, error);
    }

    bool hullLine(std::string_view text, const OutputLine& l, std::string* error) {
        if (l.kind != OutputLine::Hull) {
            // An empty line arrives here as one empty field with a bad id. text is the line before
            // scanning, so in the lenient layout it may still hold the carriage return.
            bool blank = text.empty() || (layout_ == Layout::Lenient && text == "\r");
            *error = at(name_, lineNo_,
                        blank ? std::string("blank line")
                              : "neither an edge line (ID<tab>X<tab>Y) nor a hull-id line (ID)");
            return false;
        }
        const int32_t id = l.id;
        if (npending_ != 0) {
            *error =
                at(name_, lineNo_,
                   "hull-id line inside an edge group: the group from line " + std::to_string(groupStart_) +
                       " has " + std::to_string(npending_) + " of its four lines");
            return false;
        }
        // emplace leaves an existing entry alone, so for a repeated id seen.first->second is the
        // line that listed it first.
        auto seen = hullSeen_.emplace(id, lineNo_);
        if (!seen.second) {
            *error = at(name_, lineNo_,
                        "hull id " + std::to_string(id) + " already listed on line " +
                            std::to_string(seen.first->second));
            return false;
        }
        out_->hull.push_back(id);
        return true;
    }

    // Held by reference, so the name passed to the constructor must outlive the parser.
    const std::string& name_;
    RunOutput* out_;
    Layout layout_;
    std::unordered_map<int32_t, long> hullSeen_;
    EdgeLine pending_[4];
    int npending_ = 0;
    long groupStart_ = 0;
    long lineNo_ = 0;
};

}  // namespace

// Empty text is accepted and gives no groups and no hull ids. After a fault, out keeps what was
// taken before it.
bool parseRunOutput(const std::string& text, const std::string& name, RunOutput* out, std::string* error,
                    Layout layout) {
    if (layout == Layout::AsWritten && !text.empty() && text.back() != '\n') {
        *error = name + ": the last line has no line feed";
        return false;
    }
    Parser p(name, out, layout);
    // A final line feed puts pos at the end of the text and stops the loop, so it does not count
    // as an extra blank line.
    for (size_t pos = 0; pos < text.size();) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf;
        if (!p.line(std::string_view(text.data() + pos, end - pos), error)) return false;
        pos = end + 1;
    }
    return p.end(error);
}

bool readRunOutput(const std::string& path, RunOutput* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": cannot open the output file";
        return false;
    }
    // Read in blocks; a line that a block cuts is carried into the next.
    Parser p(path, out, Layout::Lenient);
    std::vector<char> buf(1 << 20);
    size_t kept = 0, n;
    bool ok = true;
    // The new block is read in behind the kept start of a cut line. The room asked for is never
    // zero, because a buffer full of one unfinished line is doubled below.
    while (ok && (n = std::fread(buf.data() + kept, 1, buf.size() - kept, f)) > 0) {
        size_t have = kept + n, pos = 0;
        for (const char* lf;
             ok && (lf = static_cast<const char*>(std::memchr(buf.data() + pos, '\n', have - pos)));) {
            size_t end = static_cast<size_t>(lf - buf.data());
            // The view points into buf, which is about to be shifted, so the parser must copy
            // whatever it keeps from a line.
            ok = p.line(std::string_view(buf.data() + pos, end - pos), error);
            pos = end + 1;
        }
        kept = have - pos;
        // Source and destination may overlap, hence memmove and not memcpy.
        std::memmove(buf.data(), buf.data() + pos, kept);
        if (kept == buf.size()) buf.resize(2 * buf.size());
    }
    // Must be asked before fclose, after which the stream can no longer be used.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A malformed line takes precedence over a read error, and its message is already set.
    if (!ok) return false;
    if (failed) {
        *error = path + ": cannot read the output file";
        return false;
    }
    // What remains is a last line without a line feed, which this lenient reading accepts.
    if (kept > 0 && !p.line(std::string_view(buf.data(), kept), error)) return false;
    return p.end(error);
}

}  // namespace cells
