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
#include <new>

namespace sitereport {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(*p)) ++p;
    return p;
}

// The decimal number at p as "%f" reads it ([sign] digits [. digits]
// [e [sign] digits]), converted to double; the position after it, or
// nullptr.
const char* decimalAt(const char* p, const char* end, double* value) {
    p = skipSpace(p, end);
    const char* start = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    bool any = p > digits;
    if (p < end && *p == '.') {
        ++p;
        const char* frac = p;
        while (p < end && isDigit(*p)) ++p;
        any = any || p > frac;
    }
    if (!any) return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q)) ++q;
            p = q;
        }
    }
    const char* from = start < p && *start == '+' ? start + 1 : start;  // from_chars takes no plus sign
    if (std::from_chars(from, p, *value).ec != std::errc())
        *value = strtod(std::string(start, p).c_str(), nullptr);
    return p;
}

// True when the field at p reads as a value that is not a number or
// infinite ("nan", "inf", "infinity", with a sign).
bool notFiniteWord(const char* p, const char* end) {
    p = skipSpace(p, end);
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

// The id field as "%i" reads it: where it ends, and which base its prefix
// chose.
struct IdText {
    const char* begin = nullptr;  // the field, its sign included
    const char* end = nullptr;
    int base = 10;
};

bool idAt(const char* p, const char* end, IdText* t) {
    p = skipSpace(p, end);
    t->begin = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    t->base = 10;
    if (p < end && *p == '0') {
        if (end - p >= 3 && (p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]))) {
            t->base = 16;
            p += 2;
        } else {
            t->base = 8;
        }
    }
    const char* digits = p;
    for (; p < end; ++p) {
        char c = *p;
        bool digit = t->base == 16 ? isxdigit(static_cast<unsigned char>(c)) != 0
                                   : (t->base == 8 ? c >= '0' && c <= '7' : isDigit(c));
        if (!digit) break;
    }
    t->end = p;
    return p > digits;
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
std::string dropReason(int fault, const char* p, const char* end) {
    switch (fault) {
        case tpe::LineBlank: return "blank line";
        case tpe::LineNoId: return "no integer id";
        case tpe::LineIdRange: return "the id does not fit a 32-bit integer";
        case tpe::LineNoX:
        case tpe::LineNoY: {
            const char* axis = fault == tpe::LineNoX ? "x" : "y";
            IdText id;
            idAt(p, end, &id);
            const char* q = id.end;
            if (fault == tpe::LineNoY) {
                double x;
                const char* xAt = skipSpace(q, end);
                q = decimalAt(q, end, &x);
                if (q == nullptr) q = id.end;
                // The number ends inside its field ("0,5", "0x1p3"): x is the
                // bad field, although the reader took its start and failed on y.
                if (q > xAt && q < end && !isSpace(*q)) {
                    const char* fieldEnd = q;
                    while (fieldEnd < end && !isSpace(*fieldEnd)) ++fieldEnd;
                    return "x is not a decimal number ('" + std::string(xAt, fieldEnd) + "'" +
                           (*q == ',' ? ": a decimal comma?" : "") + ")";
                }
            }
            if (notFiniteWord(q, end)) return std::string(axis) + " is not a finite number";
            if (skipSpace(q, end) == end) return std::string("no ") + axis;
            return std::string(axis) + " is not a decimal number";
        }
        case tpe::LineNotFinite: {
            IdText id;
            idAt(p, end, &id);
            double x = 0;
            decimalAt(id.end, end, &x);
            bool xBad = !(std::fabs(x) <= 3.4028234663852886e38);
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

// What the pass over the file's lines found.
struct LinePass {
    std::vector<Written> written;  // the stored sites in file order
    Finding dropped, octal, hex, joined;
};

// Notes what the id field of a line made of its text.
void checkId(const char* p, const char* end, int fault, const tpe::SiteLine& s, int64_t lineNo,
             LinePass* pass) {
    IdText id;
    if (!idAt(p, end, &id) || !(fault == tpe::LineOk || fault >= tpe::LineNoX)) return;
    auto text = [&id] { return std::string(id.begin, id.end); };
    auto value = [&](int base) {
        return text() + " is " + std::to_string(strtoll(text().c_str(), nullptr, base));
    };
    if (id.base == 8 && std::find_if(id.begin, id.end, [](char c) { return c >= '1' && c <= '7'; }) != id.end)
        pass->octal.add(lineNo, [&] { return value(8); });
    if (id.base == 16) pass->hex.add(lineNo, [&] { return value(16); });
    if (id.end < end && (isDigit(*id.end) || *id.end == '.')) {
        const char* rest = id.end;
        while (rest < end && !isSpace(*rest) && rest - id.end < 12) ++rest;
        pass->joined.add(lineNo, [&] {
            return "'" + std::string(id.begin, rest) + "' gives id " +
                   (fault == tpe::LineOk ? std::to_string(s.id) : text()) + " and x from '" +
                   std::string(id.end, rest) + "'";
        });
    }
}

// Reads the site lines of the file at path once, as the reader scans them.
bool readLines(const char* path, int32_t nsites, LinePass* pass) {
    // The reader's own line reader: a line longer than its buffer comes as
    // the fields the scanners read, so both readings agree on every line.
    tpe::LineReader in;
    in.file = fopen(path, "rb");
    if (in.file == nullptr) return false;
    pass->written.reserve(static_cast<size_t>(nsites));
    const char* p;
    const char* end;
    in.next(&p, &end);  // the header
    for (int64_t lineNo = 2; in.next(&p, &end); ++lineNo) {
        tpe::SiteLine s;
        int fault = tpe::scanSiteLine(p, end, &s);
        checkId(p, end, fault, s, lineNo, pass);
        if (fault != tpe::LineOk) {
            pass->dropped.add(lineNo, [&] { return dropReason(fault, p, end); });
            continue;
        }
        IdText id;
        idAt(p, end, &id);
        Written w{0, 0, lineNo};
        const char* q = decimalAt(id.end, end, &w.x);
        if (q != nullptr) decimalAt(q, end, &w.y);
        pass->written.push_back(w);
    }
    return true;
}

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
        if (s[i].pos.x != s[i - 1].pos.x || s[i].pos.y != s[i - 1].pos.y) continue;
        int32_t k = i - 1;  // the site that stays
        while (k > 0 && s[k - 1].pos.x == s[i].pos.x && s[k - 1].pos.y == s[i].pos.y) --k;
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

// Positions moved by single-precision rounding, against the typical spacing
// of the sites.
void warnMoved(const tpe::SiteFile& file, const std::vector<Written>& written, const std::string& head,
               std::vector<std::string>* warnings) {
    const tpe::Site* s = file.sites;
    const int32_t n = file.nsites;
    if (n < 2) return;
    double x0 = s[0].pos.x, x1 = x0, y0 = s[0].pos.y, y1 = s[n - 1].pos.y;
    for (int32_t i = 1; i < n; ++i) {
        x0 = std::min(x0, static_cast<double>(s[i].pos.x));
        x1 = std::max(x1, static_cast<double>(s[i].pos.x));
    }
    double w = x1 - x0, h = y1 - y0;
    double spacing = w > 0 && h > 0 ? std::sqrt(w * h / n) : std::max(w, h) / (n - 1);
    if (!(spacing > 0)) return;
    Finding moved;
    double most = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Written& t = written[static_cast<size_t>(s[i].number)];
        double d = std::hypot(t.x - s[i].pos.x, t.y - s[i].pos.y);
        if (!(d > kMovedShare * spacing)) continue;
        most = std::max(most, d);
        moved.add(t.line, [d] { return "by " + fmt(d); });
    }
    if (moved.count == 0) return;
    // A round offset near the lower left corner of the sites.
    double scale = std::pow(10.0, std::floor(std::log10(std::max(std::max(w, h), 1e-30))) + 1);
    double ox = std::floor(x0 / scale) * scale, oy = std::floor(y0 / scale) * scale;
    warnings->push_back(head + plural(moved.count, "site", "sites") + " moved by more than " +
                        fmt(kMovedShare * 100) + "% of the typical site spacing (" + fmt(spacing) +
                        ") when rounded to single precision (about seven significant digits), up to " +
                        fmt(most) + ": " + moved.lines() + "; subtract an offset such as (" + fmt(ox) + ", " +
                        fmt(oy) + ") from x and y before the run and add it back to the output");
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

std::vector<std::string> check(const char* path, const std::string& name, const tpe::SiteFile& file,
                               double bufferFactor) {
    std::vector<std::string> warnings;
    const std::string head = name + ": ";
    try {
        LinePass pass;
        if (readLines(path, file.nsites, &pass)) {
            warnLines(pass, head, &warnings);
            // These checks join the file's lines to the sorted sites; they hold
            // only if both readings agree on which lines were stored.
            if (static_cast<int64_t>(pass.written.size()) == file.nsites) {
                warnDuplicateIds(file, pass.written, head, &warnings);
                warnMerged(file, pass.written, head, &warnings);
                warnMoved(file, pass.written, head, &warnings);
            } else {
                warnings.push_back(head +
                                   "the checks of ids and positions were left out (the file changed while it "
                                   "was read?)");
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
