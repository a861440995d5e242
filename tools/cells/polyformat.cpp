// GeoJSON and CSV/WKT text of the cells.
#include <charconv>
#include <cstdlib>
#include <cstring>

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

// The ring's points, closed, each as pre x mid y post, joined by sep.
std::string ringText(const std::vector<Vec2>& ring, const char* pre, const char* mid, const char* post,
                     const char* sep) {
    std::string s;
    for (size_t i = 0; i <= ring.size(); ++i) {
        const Vec2& p = ring[i % ring.size()];
        if (i > 0) s += sep;
        s += pre;
        s += numberText(p.x);
        s += mid;
        s += numberText(p.y);
        s += post;
    }
    return s;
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

void writeGeoJson(FILE* f, const SiteData& sd, const Assembly& a) {
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[", f);
    for (size_t i = 0; i < a.cells.size(); ++i) {
        const Cell& c = a.cells[i];
        std::fprintf(f,
                     "%s\n{\"type\":\"Feature\",\"properties\":{\"id\":%d},"
                     "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[%s]]}}",
                     i ? "," : "", static_cast<int>(sd.sites[c.site].id),
                     ringText(c.ring, "[", ",", "]", ",").c_str());
    }
    std::fputs("\n]}\n", f);
}

void writeCsv(FILE* f, const SiteData& sd, const Assembly& a) {
    std::fputs("id,wkt\n", f);
    for (const Cell& c : a.cells)
        std::fprintf(f, "%d,\"POLYGON((%s))\"\n", static_cast<int>(sd.sites[c.site].id),
                     ringText(c.ring, "", " ", "", ", ").c_str());
}

}  // namespace cells
