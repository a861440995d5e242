// GeoJSON and CSV/WKT text of the cells.
#include <charconv>
#include <cstdlib>

#include "cells/polyformat.h"

namespace cells {

std::string numberText(double v) {
    char buf[40];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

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

void writeGeoJson(FILE* f, const SiteData& sd, const Assembly& a) {
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[", f);
    for (size_t i = 0; i < a.cells.size(); ++i) {
        const Cell& c = a.cells[i];
        std::fprintf(f,
                     "%s\n{\"type\":\"Feature\",\"properties\":{\"id\":%d},"
                     "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[%s]]}}",
                     i ? "," : "", static_cast<int>(sd.sites[c.site].id), ringText(c.ring, "[", ",", "]", ",").c_str());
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
