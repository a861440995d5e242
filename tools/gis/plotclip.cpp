// The area drawn over a plot.
#include <vector>

#include "gis/area.h"
#include "gis/plotclip.h"

namespace gis {

namespace {

void addRings(OGRGeometryH g, cells::PlotOverlay* o) {
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    // A multipolygon is taken apart until single polygons are left. The parts of a polygon are its
    // outer ring and its holes, and each becomes a ring of the overlay.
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
                 cells::PlotOverlay* overlay, std::string* error) {
    startGdal();
    bool ok;
    {
        // The area, the region and every geometry live in this block so that they are freed before
        // stopGdal() is called.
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
            // Both lists run parallel to assembly.cells. A cell that the area does not reach is
            // skipped below and keeps weight 0 and the label at the origin.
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
                // A point on the surface lies within the part, whereas the centroid of a bent part
                // may fall outside it.
                Geom at(OGR_G_PointOnSurface(part.get()));
                if (at) overlay->label[i] = cells::Vec2{OGR_G_GetX(at.get(), 0), OGR_G_GetY(at.get(), 0)};
            }
            // The total is known only after the loop, so areas become shares here: 30 and 10 give
            // 0.75 and 0.25. When no cell meets the area the total is 0, and the weights stay 0
            // instead of becoming NaN.
            for (double& w : overlay->weight) w = total > 0 ? w / total : 0;
        }
    }
    stopGdal();
    return ok;
}

}  // namespace gis
