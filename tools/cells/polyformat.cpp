// GeoJSON and CSV/WKT text of the cells.
#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "cells/beside.h"
#include "cells/polyformat.h"

namespace cells {

std::string numberText(double v) {
    char buf[40];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

// The length of the well-formed UTF-8 sequence at p (of at most n bytes)
// that encodes a character XML allows, or 0.
size_t utf8Length(const unsigned char* p, size_t n) {
    unsigned c = p[0];
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    unsigned cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    bool notXml = cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF;
    return overlong || surrogate || notXml ? 0 : len;
}

// Appends the shortest text that reads back as v.
void appendNumber(std::string* s, double v) {
    char buf[40];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    s->append(buf, r.ptr);
}

// Appends the text of a closed ring: pre x mid y post for each point, the
// first repeated at the end, sep between them.
void appendRing(std::string* s, const std::vector<Vec2>& ring, const char* pre, const char* mid,
                const char* post, const char* sep) {
    for (size_t i = 0; i <= ring.size(); ++i) {
        const Vec2& p = ring[i % ring.size()];
        if (i > 0) *s += sep;
        *s += pre;
        appendNumber(s, p.x);
        *s += mid;
        appendNumber(s, p.y);
        *s += post;
    }
}

}  // namespace

std::string xmlText(const char* bytes) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t n = std::strlen(bytes);
    for (size_t i = 0; i < n;) {
        size_t len = utf8Length(p + i, n - i);
        if (len == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            out += hex;
            ++i;
            continue;
        }
        switch (p[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(bytes + i, len);
        }
        i += len;
    }
    return out;
}

namespace {

// Writes the text of every cell, made by format(cell, &text) on up to four
// threads at once (chunks of cells side by side), in the cells' order; a
// round of chunks is written while the next is made.
void writeCells(FILE* f, const Assembly& a, const std::function<void(size_t, std::string*)>& format) {
    using Task = Beside<std::function<void()>>;
    size_t n = a.cells.size();
    size_t threads = std::min<size_t>(threadsBeside(), 4);
    if (n < 10000) threads = 1;
    constexpr size_t kChunk = 4096;
    std::vector<std::string> written;
    std::unique_ptr<Task> writer;
    for (size_t base = 0; base < n; base += kChunk * threads) {
        std::vector<std::string> text(threads);
        auto work = [&](size_t t) {
            size_t from = base + t * kChunk, to = std::min(n, from + kChunk);
            for (size_t i = from; i < to; ++i) format(i, &text[t]);
        };
        {
            std::vector<std::unique_ptr<Task>> pool;
            for (size_t t = 1; t < threads; ++t)
                pool.push_back(std::make_unique<Task>([&work, t] { work(t); }));
            work(0);
            for (auto& side : pool) side->join();
        }
        if (writer) writer->join();
        written.swap(text);
        writer = std::make_unique<Task>([&written, f] {
            for (const std::string& s : written) std::fwrite(s.data(), 1, s.size(), f);
        });
    }
    if (writer) writer->join();
}

}  // namespace

void writeGeoJson(FILE* f, const SiteData& sd, const Assembly& a) {
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[", f);
    writeCells(f, a, [&](size_t i, std::string* out) {
        const Cell& c = a.cells[i];
        *out += i ? "," : "";
        *out += "\n{\"type\":\"Feature\",\"properties\":{\"id\":";
        *out += std::to_string(static_cast<int>(sd.sites[c.site].id));
        *out += "},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[";
        appendRing(out, c.ring, "[", ",", "]", ",");
        *out += "]]}}";
    });
    std::fputs("\n]}\n", f);
}

void writeCsv(FILE* f, const SiteData& sd, const Assembly& a) {
    std::fputs("id,wkt\n", f);
    writeCells(f, a, [&](size_t i, std::string* out) {
        const Cell& c = a.cells[i];
        *out += std::to_string(static_cast<int>(sd.sites[c.site].id));
        *out += ",\"POLYGON((";
        appendRing(out, c.ring, "", " ", "", ", ");
        *out += "))\"\n";
    });
}

}  // namespace cells
