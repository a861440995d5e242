// thiessen plot: an SVG picture of the diagram: the clip window, the cells
// lightly filled, the edges, the sites and the hull sites ringed. Drawing
// coordinates are the clip window mapped onto a fixed frame, y pointing up,
// so the picture looks the same whatever the range of the coordinates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "cells/cellrun.h"
#include "cells/cells.h"
#include "cells/overlay.h"
#include "cells/polyformat.h"

namespace {

const cells::Command kPlot = {
    "plot",
    "usage: thiessen plot SITES RUN-OUTPUT --svg FILE [--fit window|sites] [--buffer PERCENT] [--clip "
    "AREA]\n",
    "Draws the diagram as SVG: the clip window, the cells, the edges, the sites (dots)\n"
    "and the hull sites (ringed). --fit sites shows the sites' surroundings instead of\n"
    "the whole clip window. --buffer as for thiessen polygons. --clip AREA (GIS\n"
    "builds): the boundary of AREA's polygons and each cell's weight, its share of\n"
    "their area, in the site file's coordinates. Exit statuses as for thiessen polygons.\n",
    {cells::Option::Svg, cells::Option::Fit, cells::Option::Buffer, cells::Option::Clip},
    true,
};

// Length of the picture's longer side, and the margin around the window, in
// drawing units (one unit is one pixel at the picture's own size).
constexpr double kFrame = 1000;
constexpr double kMargin = 20;

// The map from the part of the plane on view onto the drawing.
struct Frame {
    cells::Window w;       // the part on view
    cells::Window bounds;  // the part that the drawing shows, margins included
    double scale;
    double width, height;  // of the whole drawing, margins included

    explicit Frame(const cells::Window& view) : w(view) {
        double span = std::max(view.x1 - view.x0, view.y1 - view.y0);
        scale = kFrame / span;
        width = (view.x1 - view.x0) * scale + 2 * kMargin;
        height = (view.y1 - view.y0) * scale + 2 * kMargin;
        double m = kMargin / scale;
        bounds = cells::Window{view.x0 - m, view.y0 - m, view.x1 + m, view.y1 + m};
    }
    double u(double x) const { return kMargin + (x - w.x0) * scale; }
    double v(double y) const { return kMargin + (w.y1 - y) * scale; }
};

// The bounding box of the distinct sites widened by a tenth of its larger
// side; the clip window when the sites are all at one point.
cells::Window sitesView(const cells::SiteData& sd) {
    bool first = true;
    cells::Window b{0, 0, 0, 0};
    for (const cells::CellSite& s : sd.sites) {
        if (s.sameAs >= 0) continue;
        if (first) b = cells::Window{s.x, s.y, s.x, s.y};
        first = false;
        b.x0 = std::min(b.x0, s.x), b.y0 = std::min(b.y0, s.y), b.x1 = std::max(b.x1, s.x),
        b.y1 = std::max(b.y1, s.y);
    }
    double m = std::max(b.x1 - b.x0, b.y1 - b.y0) / 10;
    if (!(m > 0)) return sd.clip;
    return cells::Window{b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m};
}

// The part of a convex ring inside a rectangle (one pass per side).
std::vector<cells::Vec2> cutRingToView(std::vector<cells::Vec2> ring, const cells::Window& r) {
    for (int side = 0; side < 4 && !ring.empty(); ++side) {
        // Signed distance inside the side: >= 0 keeps the point.
        auto in = [&](const cells::Vec2& p) {
            switch (side) {
                case 0: return p.x - r.x0;
                case 1: return r.x1 - p.x;
                case 2: return p.y - r.y0;
                default: return r.y1 - p.y;
            }
        };
        std::vector<cells::Vec2> kept;
        for (size_t i = 0, n = ring.size(); i < n; ++i) {
            const cells::Vec2& p = ring[i];
            const cells::Vec2& q = ring[(i + 1) % n];
            double dp = in(p), dq = in(q);
            if (dp >= 0) kept.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                double t = dp / (dp - dq);
                kept.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        ring.swap(kept);
    }
    return ring;
}

// Cuts the segment a-b down to a rectangle; false when nothing is left.
bool cutSegmentToView(cells::Vec2* a, cells::Vec2* b, const cells::Window& r) {
    double t0 = 0, t1 = 1;
    double dx = b->x - a->x, dy = b->y - a->y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a->x - r.x0, r.x1 - a->x, a->y - r.y0, r.y1 - a->y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    cells::Vec2 s{a->x + dx * t0, a->y + dy * t0}, e{a->x + dx * t1, a->y + dy * t1};
    *a = s;
    *b = e;
    return true;
}

// A pale colour for cell number i: hues spread by the golden angle.
std::string paleColour(size_t i) {
    double h = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0) * 6;
    double s = 0.55, l = 0.86;
    double c = (1 - std::fabs(2 * l - 1)) * s;
    double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    double m = l - c / 2;
    char buf[8];
    auto byte = [](double t) { return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, t)) * 255)); };
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(r + m), byte(g + m), byte(b + m));
    return buf;
}

// "u,v" of a point in drawing units.
std::string at(const Frame& fr, double x, double y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f,%.2f", fr.u(x), fr.v(y));
    return buf;
}

// Radius of a site's dot: a sixth of the typical spacing of the sites in
// the drawing, within fixed bounds.
double dotRadius(const cells::SiteData& sd, const Frame& fr) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    size_t n = 0;
    for (const cells::CellSite& s : sd.sites) {
        if (s.sameAs >= 0) continue;
        if (n == 0) {
            x0 = x1 = s.x;
            y0 = y1 = s.y;
        }
        x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
        ++n;
    }
    double spread = std::max(x1 - x0, y1 - y0) * fr.scale;
    double spacing = n > 1 ? spread / std::sqrt(static_cast<double>(n)) : kFrame;
    return std::min(4.0, std::max(0.6, spacing / 6));
}

// The picture's frame and the sizes of its marks.
struct Drawing {
    Frame fr;
    double dot;   // radius of a site's dot
    double line;  // stroke width of the edges
};

// The XML declaration, the svg element, the title and the white background.
void writeHeader(FILE* f, const Drawing& d, const char* siteFileName) {
    const Frame& fr = d.fr;
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 "
                 "%.2f %.2f\">\n",
                 std::max(1.0, std::ceil(fr.width)), std::max(1.0, std::ceil(fr.height)), fr.width,
                 fr.height);
    std::fprintf(f, "<title>Thiessen polygons of %s</title>\n", cells::xmlText(siteFileName).c_str());
    std::fprintf(f, "<rect x=\"0\" y=\"0\" width=\"%.2f\" height=\"%.2f\" fill=\"#ffffff\"/>\n", fr.width,
                 fr.height);
}

// The cells, lightly filled.
void writeCells(FILE* f, const Drawing& d, const cells::Assembly& assembly) {
    std::fputs("<g stroke=\"none\">\n", f);
    for (size_t i = 0; i < assembly.cells.size(); ++i) {
        std::vector<cells::Vec2> ring = cutRingToView(assembly.cells[i].ring, d.fr.bounds);
        if (ring.size() < 3) continue;
        std::fputs("<polygon points=\"", f);
        for (size_t k = 0; k < ring.size(); ++k)
            std::fprintf(f, "%s%s", k ? " " : "", at(d.fr, ring[k].x, ring[k].y).c_str());
        std::fprintf(f, "\" fill=\"%s\"/>\n", paleColour(i).c_str());
    }
    std::fputs("</g>\n", f);
}

// The edges of the run's output, as they are written there.
void writeEdges(FILE* f, const Drawing& d, const cells::RunOutput& output) {
    std::fprintf(f,
                 "<path fill=\"none\" stroke=\"#28466e\" stroke-width=\"%.2f\" stroke-linecap=\"round\" d=\"",
                 d.line);
    for (const cells::EdgeGroup& g : output.groups) {
        cells::Vec2 a{g.x[0], g.y[0]}, b{g.x[1], g.y[1]};
        if (cutSegmentToView(&a, &b, d.fr.bounds))
            std::fprintf(f, "M%sL%s", at(d.fr, a.x, a.y).c_str(), at(d.fr, b.x, b.y).c_str());
    }
    std::fputs("\"/>\n", f);
}

// The clip window's sides, where they are on view.
void writeWindow(FILE* f, const Drawing& d, const cells::Window& clip) {
    const Frame& fr = d.fr;
    std::vector<cells::Vec2> frame = cutRingToView(
        {{clip.x0, clip.y0}, {clip.x1, clip.y0}, {clip.x1, clip.y1}, {clip.x0, clip.y1}}, fr.bounds);
    if (frame.size() < 3) return;
    // Only the window's own sides are stroked, not the cuts at the picture's edge.
    cells::Vec2 lo{fr.u(clip.x0), fr.v(clip.y1)}, hi{fr.u(clip.x1), fr.v(clip.y0)};
    auto clampTo = [](double t, double a, double b) { return std::min(std::max(t, a), b); };
    double pad = 4 * d.line;
    lo.x = clampTo(lo.x, -pad, fr.width + pad), hi.x = clampTo(hi.x, -pad, fr.width + pad);
    lo.y = clampTo(lo.y, -pad, fr.height + pad), hi.y = clampTo(hi.y, -pad, fr.height + pad);
    std::fprintf(
        f,
        "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#333333\" "
        "stroke-width=\"%.2f\"/>\n",
        lo.x, lo.y, hi.x - lo.x, hi.y - lo.y, 2 * d.line);
}

// The sites as dots, the hull sites ringed. Sites outside the clip window
// are left out, as their cells are; so are those beyond the picture.
void writeSites(FILE* f, const Drawing& d, const cells::SiteData& sd, const cells::RunOutput& output) {
    const Frame& fr = d.fr;
    auto shown = [&](const cells::CellSite& s) {
        return s.sameAs < 0 && s.x >= sd.clip.x0 && s.x <= sd.clip.x1 && s.y >= sd.clip.y0 &&
               s.y <= sd.clip.y1 && s.x >= fr.bounds.x0 && s.x <= fr.bounds.x1 && s.y >= fr.bounds.y0 &&
               s.y <= fr.bounds.y1;
    };
    std::unordered_set<int32_t> hull(output.hull.begin(), output.hull.end());
    std::fprintf(f, "<g fill=\"none\" stroke=\"#c0392b\" stroke-width=\"%.2f\">\n",
                 std::max(0.3, d.dot / 2.5));
    for (const cells::CellSite& s : sd.sites)
        if (shown(s) && hull.count(s.id))
            std::fprintf(f, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n", fr.u(s.x), fr.v(s.y),
                         d.dot * 2);
    std::fputs("</g>\n", f);
    std::fputs("<g fill=\"#111111\">\n", f);
    for (const cells::CellSite& s : sd.sites)
        if (shown(s))
            std::fprintf(f, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n", fr.u(s.x), fr.v(s.y), d.dot);
    std::fputs("</g>\n", f);
}

// The view widened to hold the whole boundary of the overlay.
cells::Window widenToOverlay(const cells::Window& view, const cells::PlotOverlay& overlay) {
    const cells::Window& b = overlay.bounds;
    double m = std::max(b.x1 - b.x0, b.y1 - b.y0) / 20;
    return cells::Window{std::min(view.x0, b.x0 - m), std::min(view.y0, b.y0 - m),
                         std::max(view.x1, b.x1 + m), std::max(view.y1, b.y1 + m)};
}

// The overlay: the boundary (outer and inner rings alike) as a dark line,
// then each weight as a percentage at its cell's label point; fontSize is
// the labels' size.
void writeOverlay(FILE* f, const Drawing& d, const cells::PlotOverlay& overlay, double fontSize) {
    const Frame& fr = d.fr;
    std::fprintf(
        f, "<path fill=\"none\" stroke=\"#1b5e20\" stroke-width=\"%.2f\" stroke-linejoin=\"round\" d=\"",
        3 * d.line);
    for (const std::vector<cells::Vec2>& ring : overlay.rings) {
        for (size_t i = 0; i < ring.size(); ++i)
            std::fprintf(f, "%c%.2f,%.2f", i ? 'L' : 'M', fr.u(ring[i].x), fr.v(ring[i].y));
        std::fputs("Z", f);
    }
    std::fputs("\"/>\n", f);
    std::fprintf(f,
                 "<g font-family=\"sans-serif\" font-size=\"%.2f\" text-anchor=\"middle\" fill=\"#1b3a1d\" "
                 "stroke=\"#ffffff\" stroke-width=\"%.2f\" paint-order=\"stroke\">\n",
                 fontSize, fontSize / 5);
    for (size_t i = 0; i < overlay.weight.size(); ++i) {
        if (!(overlay.weight[i] > 0)) continue;
        const cells::Vec2& at = overlay.label[i];
        // Below a tenth of a percent, two significant digits.
        double pct = overlay.weight[i] * 100;
        std::fprintf(f, "<text x=\"%.2f\" y=\"%.2f\" dy=\"0.35em\">%.*f%%</text>\n", fr.u(at.x), fr.v(at.y),
                     pct < 0.1 ? 3 : 1, pct);
    }
    std::fputs("</g>\n", f);
}

// The whole picture; title names the site file; overlay, when not null, is
// drawn over the diagram.
void writeSvg(FILE* f, const cells::LoadedCells& loaded, const char* title, bool fitSites,
              const cells::PlotOverlay* overlay) {
    const cells::SiteData& sd = loaded.sites;
    cells::Window view = fitSites ? sitesView(sd) : sd.clip;
    if (overlay != nullptr && fitSites) view = widenToOverlay(view, *overlay);
    Frame fr(view);
    double dot = dotRadius(sd, fr);
    Drawing d{fr, dot, std::min(1.2, std::max(0.25, dot / 3))};
    writeHeader(f, d, title);
    writeCells(f, d, loaded.assembly);
    writeEdges(f, d, loaded.output);
    writeWindow(f, d, sd.clip);
    writeSites(f, d, sd, loaded.output);
    if (overlay != nullptr) writeOverlay(f, d, *overlay, std::min(16.0, std::max(7.0, 4 * dot)));
    std::fputs("</svg>\n", f);
}

}  // namespace

int plotMain(int argc, char** argv, cells::MakeOverlay makeOverlay) {
    cells::CommandLine line;
    switch (cells::parseCommandLine(argc, argv, kPlot, &line)) {
        case cells::Parsed::Help: return 0;
        case cells::Parsed::Wrong: return 2;
        case cells::Parsed::Run: break;
    }
    if (line.clipArea != nullptr && makeOverlay == nullptr) {
        std::fputs("thiessen plot: --clip needs the GIS build (GDAL), which this host is not\n", stderr);
        return 2;
    }
    if (!cells::checkFiles(kPlot, line)) return 1;
    cells::LoadedCells loaded;
    cells::Loaded result = cells::loadCells(kPlot, line, &loaded);
    if (result == cells::Loaded::Refused) return 1;
    cells::PlotOverlay overlay;
    std::string clipError;
    if (line.clipArea != nullptr &&
        !makeOverlay(line.clipArea, loaded.sites, loaded.assembly, &overlay, &clipError)) {
        std::fprintf(stderr, "thiessen plot: %s\n", clipError.c_str());
        return 1;
    }
    const cells::PlotOverlay* drawn = line.clipArea != nullptr ? &overlay : nullptr;
    if (!cells::writeTarget(kPlot, line.target,
                            [&](FILE* f) { writeSvg(f, loaded, line.sitesPath, line.fitSites, drawn); }))
        return 1;
    return cells::exitStatusOf(result);
}
