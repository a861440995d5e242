// The area drawn over a plot.
#include <algorithm>
#include <cstdio>

#include "gis/area.h"
#include "gis/plotclip.h"

namespace gis {

namespace {

void addRings(OGRGeometryH g, PlotOverlay* o) {
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbMultiPolygon) {
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) addRings(OGR_G_GetGeometryRef(g, i), o);
        return;
    }
    for (int r = 0; r < OGR_G_GetGeometryCount(g); ++r) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(g, r);
        std::vector<cells::Vec2> pts;
        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
            pts.push_back({OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)});
        o->rings.push_back(pts);
    }
}

}  // namespace

bool plotOverlay(const std::string& areaPath, const cells::SiteData&, const cells::Assembly& assembly,
                 PlotOverlay* overlay, std::string* error) {
    startGdal();
    bool ok;
    {
        AreaLayer area;
        AreaOptions ao{areaPath, "", "", true};
        ok = readArea(ao, nullptr, &area, error);
        Geom u = ok ? unionOf(area) : nullptr;
        if (ok && !u) {
            *error = "the union of " + areaPath + "'s polygons failed";
            ok = false;
        }
        if (ok) {
            for (const AreaFeature& a : area.features) addRings(a.geom.get(), overlay);
            OGREnvelope e;
            OGR_G_GetEnvelope(u.get(), &e);
            overlay->bounds = cells::Window{e.MinX, e.MinY, e.MaxX, e.MaxY};
            Region region(u.get());
            Measure planar(nullptr);
            double total = 0;
            overlay->weight.assign(assembly.cells.size(), 0);
            overlay->label.assign(assembly.cells.size(), cells::Vec2{0, 0});
            for (size_t i = 0; i < assembly.cells.size(); ++i) {
                const std::vector<cells::Vec2>& ring = assembly.cells[i].ring;
                Geom lr(OGR_G_CreateGeometry(wkbLinearRing));
                for (const cells::Vec2& p : ring) OGR_G_AddPoint_2D(lr.get(), p.x, p.y);
                OGR_G_AddPoint_2D(lr.get(), ring[0].x, ring[0].y);
                Geom poly(OGR_G_CreateGeometry(wkbPolygon));
                OGR_G_AddGeometryDirectly(poly.get(), lr.release());
                bool whole = false;
                Geom part = region.cut(poly.get(), &whole);
                if (!part) continue;
                overlay->weight[i] = planar.area(part.get());
                total += overlay->weight[i];
                Geom at(OGR_G_PointOnSurface(part.get()));
                if (at) overlay->label[i] = cells::Vec2{OGR_G_GetX(at.get(), 0), OGR_G_GetY(at.get(), 0)};
            }
            for (double& w : overlay->weight) w = total > 0 ? w / total : 0;
        }
    }
    stopGdal();
    return ok;
}

cells::Window widenToOverlay(const cells::Window& view, const PlotOverlay& overlay) {
    const cells::Window& b = overlay.bounds;
    double m = std::max(b.x1 - b.x0, b.y1 - b.y0) / 20;
    return cells::Window{std::min(view.x0, b.x0 - m), std::min(view.y0, b.y0 - m),
                         std::max(view.x1, b.x1 + m), std::max(view.y1, b.y1 + m)};
}

void writeOverlaySvg(FILE* f, const PlotOverlay& overlay,
                     const std::function<cells::Vec2(const cells::Vec2&)>& toDrawing, double line,
                     double fontSize) {
    std::fprintf(
        f, "<path fill=\"none\" stroke=\"#1b5e20\" stroke-width=\"%.2f\" stroke-linejoin=\"round\" d=\"",
        3 * line);
    for (const std::vector<cells::Vec2>& ring : overlay.rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            cells::Vec2 d = toDrawing(ring[i]);
            std::fprintf(f, "%c%.2f,%.2f", i ? 'L' : 'M', d.x, d.y);
        }
        std::fputs("Z", f);
    }
    std::fputs("\"/>\n", f);
    std::fprintf(f,
                 "<g font-family=\"sans-serif\" font-size=\"%.2f\" text-anchor=\"middle\" fill=\"#1b3a1d\" "
                 "stroke=\"#ffffff\" stroke-width=\"%.2f\" paint-order=\"stroke\">\n",
                 fontSize, fontSize / 5);
    for (size_t i = 0; i < overlay.weight.size(); ++i) {
        if (!(overlay.weight[i] > 0)) continue;
        cells::Vec2 d = toDrawing(overlay.label[i]);
        // Below a tenth of a percent, two significant digits.
        double pct = overlay.weight[i] * 100;
        std::fprintf(f, "<text x=\"%.2f\" y=\"%.2f\" dy=\"0.35em\">%.*f%%</text>\n", d.x, d.y,
                     pct < 0.1 ? 3 : 1, pct);
    }
    std::fputs("</g>\n", f);
}

}  // namespace gis
