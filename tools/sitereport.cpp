// The host's checks of a site file; see sitereport.h.
#include "sitereport.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace sitereport {

namespace {

// The value of a number field as the text wrote it, in double precision
// (the field as the site-line scanner found it).
double fieldValue(const char* begin, const char* end) {
    double v = 0;
    const char* from = begin < end && *begin == '+' ? begin + 1 : begin;  // from_chars takes no plus sign
    if (std::from_chars(from, end, v).ec != std::errc()) v = strtod(std::string(begin, end).c_str(), nullptr);
    return v;
}

// True when the field at p reads as a value that is not a number or
// infinite ("nan", "inf", "infinity", with a sign): the site-line format
// takes none of them, and the warning says why.
bool notFiniteWord(const char* p, const char* end) {
    p = tpe::skipSpace(p, end);
    if (p < end && (*p == '+' || *p == '-')) ++p;
    auto word = [&](const char* w) {
        size_t n = strlen(w);
        if (static_cast<size_t>(end - p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((p[i] | 0x20) != w[i]) return false;
        return true;
    };
    return word("nan") || word("inf");
}

std::string fmt(double v) {
    char b[64];
    snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Collects the line numbers of one kind of finding: a count and the first
// few with a note each.
struct Finding {
    int64_t count = 0;
    std::vector<std::pair<int64_t, std::string>> first;  // the kShown lowest lines and their notes
    // Adds a line; note() gives its note and is called only for a line that
    // is kept, so that a finding on every site costs no string per site.
    template <class Note>
    void add(int64_t line, Note note) {
        ++count;
        if (first.size() == static_cast<size_t>(kShown)) {
            auto last = std::max_element(first.begin(), first.end());
            if (line >= last->first) return;
            first.erase(last);
        }
        first.emplace_back(line, note());
    }
    void add(int64_t line, const std::string& note) {
        add(line, [&note] { return note; });
    }
    std::string lines() const {
        std::vector<std::pair<int64_t, std::string>> sorted = first;
        std::sort(sorted.begin(), sorted.end());
        std::string text;
        for (const auto& l : sorted) {
            if (!text.empty()) text += ", ";
            text += "line " + std::to_string(l.first);
            if (!l.second.empty()) text += " (" + l.second + ")";
        }
        return text + (count > kShown ? ", ..." : "");
    }
};

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The exact reason a site line was dropped.
std::string dropReason(const tpe::SiteLineSeen& line) {
    const int fault = line.fault;
    const tpe::SiteLineFields& f = *line.fields;
    const char* end = line.end;
    switch (fault) {
        case tpe::LineBlank: return "blank line";
        case tpe::LineNoId: return "no integer id";
        case tpe::LineIdRange: return "the id does not fit a 32-bit integer";
        case tpe::LineNoX:
        case tpe::LineNoY: {
            const char* axis = fault == tpe::LineNoX ? "x" : "y";
            const char* q = fault == tpe::LineNoX ? f.idEnd : f.xEnd;
            // The number ends inside its field ("0,5", "0x1p3"): x is the bad
            // field, although the reader took its start and failed on y.
            if (fault == tpe::LineNoY && q < end && !tpe::isFieldSpace(*q)) {
                const char* fieldEnd = q;
                while (fieldEnd < end && !tpe::isFieldSpace(*fieldEnd)) ++fieldEnd;
                return "x is not a decimal number ('" + std::string(f.xBegin, fieldEnd) + "'" +
                       (*q == ',' ? ": a decimal comma?" : "") + ")";
            }
            if (notFiniteWord(q, end)) return std::string(axis) + " is not a finite number";
            if (tpe::skipSpace(q, end) == end) return std::string("no ") + axis;
            return std::string(axis) + " is not a decimal number";
        }
        case tpe::LineNotFinite: {
            bool xBad = !std::isfinite(line.site->x);
            return std::string(xBad ? "x" : "y") + " is too large for single precision";
        }
    }
    return "unreadable";
}

// One stored site as the file wrote it.
struct Written {
    double x, y;   // the values of the text
    int64_t line;  // 1-based line number
};

}  // namespace

// What the pass over the file's lines found.
struct LinePass {
    std::vector<Written> written;  // the stored sites in file order
    Finding dropped, octal, hex, joined;
};

namespace {

// Notes what the id field of a line made of its text.
void checkId(const tpe::SiteLineSeen& line, LinePass* pass) {
    const tpe::SiteLineFields& f = *line.fields;
    const int fault = line.fault;
    if (f.idBegin == nullptr || !(fault == tpe::LineOk || fault >= tpe::LineNoX)) return;
    const char* end = line.end;
    const int64_t lineNo = line.lineNumber;
    auto text = [&f] { return std::string(f.idBegin, f.idEnd); };
    auto value = [&] { return text() + " is " + std::to_string(line.site->id); };
    if (f.idBase == 8 &&
        std::find_if(f.idBegin, f.idEnd, [](char c) { return c >= '1' && c <= '7'; }) != f.idEnd)
        pass->octal.add(lineNo, value);
    if (f.idBase == 16) pass->hex.add(lineNo, value);
    if (f.idEnd < end && (tpe::isDecimalDigit(*f.idEnd) || *f.idEnd == '.')) {
        const char* rest = f.idEnd;
        while (rest < end && !tpe::isFieldSpace(*rest) && rest - f.idEnd < 12) ++rest;
        pass->joined.add(lineNo, [&] {
            return "'" + std::string(f.idBegin, rest) + "' gives id " + std::to_string(line.site->id) +
                   " and x from '" + std::string(f.idEnd, rest) + "'";
        });
    }
}

}  // namespace

Lines::Lines() : pass(new LinePass) {}
Lines::~Lines() { delete pass; }

void Lines::see(void* context, const tpe::SiteLineSeen& line) {
    Lines& self = *static_cast<Lines*>(context);
    if (self.outOfMemory) return;
    try {
        LinePass* pass = self.pass;
        checkId(line, pass);
        if (line.fault != tpe::LineOk) {
            pass->dropped.add(line.lineNumber, [&] { return dropReason(line); });
            return;
        }
        const tpe::SiteLineFields& f = *line.fields;
        pass->written.push_back(
            Written{fieldValue(f.xBegin, f.xEnd), fieldValue(f.yBegin, f.yEnd), line.lineNumber});
    } catch (const std::bad_alloc&) {
        self.outOfMemory = true;
    }
}

namespace {

void warnLines(const LinePass& pass, const std::string& head, std::vector<std::string>* warnings) {
    if (pass.dropped.count > 0)
        warnings->push_back(head + plural(pass.dropped.count, "site line", "site lines") + " dropped: " +
                            pass.dropped.lines() + "; each line after the header must read 'ID X Y'");
    if (pass.octal.count > 0)
        warnings->push_back(head + plural(pass.octal.count, "id", "ids") +
                            " with a leading zero read as octal: " + pass.octal.lines() +
                            "; write ids without leading zeros");
    if (pass.hex.count > 0)
        warnings->push_back(head + plural(pass.hex.count, "id", "ids") +
                            " read as hexadecimal: " + pass.hex.lines());
    if (pass.joined.count > 0)
        warnings->push_back(head + plural(pass.joined.count, "id is", "ids are") +
                            " followed directly by more number text, which became x: " + pass.joined.lines() +
                            "; ids are integers and must be followed by white space");
}

void warnDuplicateIds(const tpe::SiteFile& file, const std::vector<Written>& written, const std::string& head,
                      std::vector<std::string>* warnings) {
    const tpe::Site* s = file.sites;
    std::vector<std::pair<int32_t, int64_t>> ids(static_cast<size_t>(file.nsites));
    for (int32_t i = 0; i < file.nsites; ++i)
        ids[static_cast<size_t>(i)] = {s[i].id, written[static_cast<size_t>(s[i].number)].line};
    std::sort(ids.begin(), ids.end());
    Finding dup;
    int64_t extra = 0;
    for (size_t i = 0; i < ids.size();) {
        size_t j = i + 1;
        while (j < ids.size() && ids[j].first == ids[i].first) ++j;
        if (j - i > 1) {
            dup.add(ids[i].second, [&] {
                std::string note =
                    "id " + std::to_string(ids[i].first) + " also on line" + (j - i > 2 ? "s " : " ");
                for (size_t k = i + 1; k < j && k < i + 4; ++k)
                    note += (k > i + 1 ? ", " : "") + std::to_string(ids[k].second);
                return note + (j - i > 4 ? ", ..." : "");
            });
            extra += static_cast<int64_t>(j - i - 1);
        }
        i = j;
    }
    if (dup.count > 0)
        warnings->push_back(head + plural(dup.count, "id is", "ids are") + " used by more than one site (" +
                            std::to_string(extra) + " extra): " + dup.lines() +
                            "; the output cannot tell such sites apart");
}

// Sites at one position: the same numbers in the file, or numbers that only
// single-precision rounding made equal.
void warnMerged(const tpe::SiteFile& file, const std::vector<Written>& written, const std::string& head,
                std::vector<std::string>* warnings) {
    const tpe::Site* s = file.sites;
    Finding same, rounded;
    for (int32_t i = 1; i < file.nsites; ++i) {
        if (tpe::firstAtPosition(s, i)) continue;
        int32_t k = i - 1;  // the site that stays
        while (!tpe::firstAtPosition(s, k)) --k;
        const Written& a = written[static_cast<size_t>(s[k].number)];
        const Written& b = written[static_cast<size_t>(s[i].number)];
        auto note = [&a] { return "merged into line " + std::to_string(a.line); };
        const tpe::Point at = s[i].pos;
        if (a.x == b.x && a.y == b.y)
            same.add(b.line, note);
        else
            rounded.add(b.line, [&] { return note() + " at (" + fmt(at.x) + ", " + fmt(at.y) + ")"; });
    }
    if (same.count > 0)
        warnings->push_back(head + plural(same.count, "site", "sites") +
                            " at the position of an earlier site merged into it: " + same.lines() +
                            "; only one id of each position reaches the output");
    if (rounded.count > 0)
        warnings->push_back(head + plural(rounded.count, "site", "sites") +
                            " merged with another because their positions coincide after rounding to single "
                            "precision: " +
                            rounded.lines() + "; subtract an offset from the coordinates to keep them apart");
}

// The extent of the stored sites and their typical spacing: the side of
// the square that each site would have if the sites covered their bounding
// box evenly, or, where the box is a long thin strip, the gap between
// neighbours evenly along its length, whichever is larger.
struct Spread {
    double x0, x1, y0, y1;
    double spacing;  // 0 when the sites span nothing
    explicit Spread(const tpe::SiteFile& file) {
        const tpe::Site* s = file.sites;
        const int32_t n = file.nsites;
        x0 = s[0].pos.x, x1 = x0, y0 = s[0].pos.y, y1 = s[n - 1].pos.y;
        for (int32_t i = 1; i < n; ++i) {
            x0 = std::min(x0, static_cast<double>(s[i].pos.x));
            x1 = std::max(x1, static_cast<double>(s[i].pos.x));
        }
        double w = x1 - x0, h = y1 - y0;
        spacing = std::max(std::max(w, h) / (n - 1), std::sqrt(w * h / n));
    }
    // A round offset near the lower left corner of the sites.
    void offset(double* ox, double* oy) const {
        double w = x1 - x0, h = y1 - y0;
        double scale = std::pow(10.0, std::floor(std::log10(std::max(std::max(w, h), 1e-30))) + 1);
        *ox = std::floor(x0 / scale) * scale;
        *oy = std::floor(y0 / scale) * scale;
    }
};

// The gap from v, rounded to single precision, to the next larger single-
// precision value: the resolution of the run's arithmetic at that magnitude.
double singleStep(double v) {
    float f = static_cast<float>(std::fabs(v));
    return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
}

std::string offsetAdvice(double ox, double oy) {
    return "subtract an offset such as (" + fmt(ox) + ", " + fmt(oy) +
           ") from x and y before the run and add it back to the output";
}

// Positions moved by single-precision rounding, against the typical spacing
// of the sites.
void warnMoved(const tpe::SiteFile& file, const Spread& spread, const std::vector<Written>& written,
               const std::string& head, std::vector<std::string>* warnings) {
    const tpe::Site* s = file.sites;
    const double spacing = spread.spacing;
    Finding moved;
    double most = 0;
    for (int32_t i = 0; i < file.nsites; ++i) {
        const Written& t = written[static_cast<size_t>(s[i].number)];
        double d = std::hypot(t.x - s[i].pos.x, t.y - s[i].pos.y);
        if (!(d > kMovedShare * spacing)) continue;
        most = std::max(most, d);
        moved.add(t.line, [d] { return "by " + fmt(d); });
    }
    if (moved.count == 0) return;
    double ox, oy;
    spread.offset(&ox, &oy);
    warnings->push_back(head + plural(moved.count, "site", "sites") + " moved by more than " +
                        fmt(kMovedShare * 100) + "% of the typical site spacing (" + fmt(spacing) +
                        ") when rounded to single precision (about seven significant digits), up to " +
                        fmt(most) + ": " + moved.lines() + "; " + offsetAdvice(ox, oy));
}

// Sites so dense for their distance from the origin that the run's single-
// precision arithmetic is coarse against their spacing, whether or not
// rounding moved them far.
void warnCoarse(const Spread& spread, const std::string& head, std::vector<std::string>* warnings) {
    const double largest = std::max(std::max(std::fabs(spread.x0), std::fabs(spread.x1)),
                                    std::max(std::fabs(spread.y0), std::fabs(spread.y1)));
    const double step = singleStep(largest);
    const double limit = kMovedShare * spread.spacing;
    if (!(step > limit)) return;
    double ox, oy;
    spread.offset(&ox, &oy);
    const double after = std::max(std::max(std::fabs(spread.x0 - ox), std::fabs(spread.x1 - ox)),
                                  std::max(std::fabs(spread.y0 - oy), std::fabs(spread.y1 - oy)));
    const bool offsetHelps = (ox != 0 || oy != 0) && !(singleStep(after) > limit);
    warnings->push_back(
        head + "the single-precision step at the sites' largest coordinate (" + fmt(largest) + ") is " +
        fmt(step) + ", more than " + fmt(kMovedShare * 100) + "% of the typical site spacing (" +
        fmt(spread.spacing) +
        "); the run holds vertices to a few such steps, so where sites are nearly cocircular an edge may "
        "come "
        "out false, lost or misplaced; " +
        (offsetHelps
             ? offsetAdvice(ox, oy)
             : std::string("no offset brings the step under that share: the sites are too dense for single "
                           "precision over their extent")));
}

// A window without area: the header's window for a boundary type other than
// 0, else the clip window that the sites and the buffer give.
void warnWindow(const tpe::SiteFile& file, double bufferFactor, const std::string& head,
                std::vector<std::string>* warnings) {
    const float* h = file.header;
    if (file.boundaryType != 0) {
        if (!(h[2] > h[0]) || !(h[3] > h[1]))
            warnings->push_back(head + "line 1: the window has no area (XMIN " + fmt(h[0]) + " YMIN " +
                                fmt(h[1]) + " XMAX " + fmt(h[2]) + " YMAX " + fmt(h[3]) +
                                (h[2] < h[0] || h[3] < h[1] ? ": inverted" : ": zero size") +
                                "); write the header as 'TYPE XMIN YMIN XMAX YMAX'");
        return;
    }
    if (file.nsites == 0) return;
    tpe::Window c = tpe::clipWindowOf(file, bufferFactor);
    if (c.xmax > c.xmin && c.ymax > c.ymin) return;
    std::string why =
        h[0] < -100 ? "the buffer percentage " + fmt(h[0]) + " is below -100 and turns the window inside out"
                    : "the sites span no area and the buffer does not widen it";
    warnings->push_back(head + "line 1: the clip window has no area (x from " + fmt(c.xmin) + " to " +
                        fmt(c.xmax) + ", y from " + fmt(c.ymin) + " to " + fmt(c.ymax) + "): " + why +
                        "; the output holds no edges");
}

}  // namespace

std::vector<std::string> check(const Lines& lines, const std::string& name, const tpe::SiteFile& file,
                               double bufferFactor) {
    std::vector<std::string> warnings;
    const std::string head = name + ": ";
    try {
        if (lines.outOfMemory) throw std::bad_alloc();
        const LinePass& pass = *lines.pass;
        warnLines(pass, head, &warnings);
        // The lines seen are the lines the reader stored, one for each site.
        warnDuplicateIds(file, pass.written, head, &warnings);
        warnMerged(file, pass.written, head, &warnings);
        if (file.nsites >= 2) {
            const Spread spread(file);
            if (spread.spacing > 0) {
                warnMoved(file, spread, pass.written, head, &warnings);
                warnCoarse(spread, head, &warnings);
            }
        }
    } catch (const tpe::OutOfMemory&) {
        warnings.push_back(head +
                           "memory ran out while checking ids and positions; those checks were left out");
    } catch (const std::bad_alloc&) {
        warnings.push_back(head +
                           "memory ran out while checking ids and positions; those checks were left out");
    }
    warnWindow(file, bufferFactor, head, &warnings);
    return warnings;
}

}  // namespace sitereport
