// The area side of the GIS commands: reading AREA's polygons into the
// points' coordinate system, their union, cutting cells by them, and
// measuring areas in the plane or on the ellipsoid.
#ifndef THIESSEN_TOOLS_GIS_AREA_H
#define THIESSEN_TOOLS_GIS_AREA_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <geodesic.h>

#include "gis/gdalutil.h"

namespace gis {

// How areas are measured: in the plane of a projected (or unknown) system,
// in its squared unit; on the ellipsoid for a geographic system, in square
// metres, along edges that are straight in longitude and latitude.
class Measure {
  public:
    // Geodesic when srs is geographic.
    explicit Measure(OGRSpatialReferenceH srs);
    bool geodesic() const { return geodesic_; }
    double area(OGRGeometryH g) const;

  private:
    bool geodesic_ = false;
    geod_geodesic geod_{};
    double degreesPerUnit_ = 1;
    double area2d(OGRGeometryH polygon) const;
};

// The polygonal part of a geometry as a MultiPolygon (curves made linear,
// points and lines of a collection left out); null when it has none.
Geom polygonalPart(OGRGeometryH g);

struct AreaFeature {
    long long fid;
    std::string name;  // the --area-field value, or the fid
    Geom geom;         // a valid MultiPolygon in the points' system
};

struct AreaLayer {
    std::string path;
    std::vector<AreaFeature> features;
};

struct AreaOptions {
    std::string path, layer, nameField;
    bool quiet = false;  // no warnings about missing coordinate systems
    // The system of a layer that has none (--crs), or null.
    OGRSpatialReferenceH fallback = nullptr;
};

// Reads the polygons of AREA's layer, repaired when invalid and transformed
// into target (when both systems are known); features without a polygon are
// reported and left out. False with *error set when nothing usable is read.
bool readArea(const AreaOptions& opt, OGRSpatialReferenceH target, AreaLayer* out, std::string* error);

// The union of all of the layer's polygons.
Geom unionOf(const AreaLayer& a);

// A polygonal region prepared for many cuts. A region with many vertices
// is also split into pieces of at most a few hundred vertices each, along
// lines of a binary partition of its envelope: GDAL hands both operands of
// every overlay to GEOS anew, so a cell that crosses the boundary is cut by
// the pieces near it, not by the whole outline.
class Region {
  public:
    explicit Region(OGRGeometryH g);  // g is borrowed and must outlive the region
    // A region on the geometry of `from`, for another thread: the pieces and
    // the grid of edges are shared with it (only read), the prepared
    // geometry is its own.
    struct Shared {};
    Region(const Region& from, Shared);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    // Where a box lies: wholly outside the region or wholly inside it when
    // no edge of the region's rings has an envelope that meets the box
    // (exact: no arithmetic but comparisons), else Near.
    enum class Side { Outside, Inside, Near };
    Side side(const OGREnvelope& box) const;
    // The part of cell inside the region, null when none. *whole is set
    // when the cell lies wholly inside (the result is then a copy of cell).
    Geom cut(OGRGeometryH cell, bool* whole) const;
    const OGREnvelope& envelope() const { return env_; }
    size_t pieces() const { return parts_->pieces.size(); }

  private:
    struct Piece {
        Geom geom;
        OGREnvelope env;
    };
    // The edges of all rings on a grid over the envelope: those whose
    // envelope meets each bucket, and those whose y range meets each row of
    // buckets (for counting crossings). Not indexed (side() always Near)
    // when the region holds something other than polygons.
    struct Edge {
        double x0, y0, x1, y1;
    };
    // What regions on one geometry share.
    struct Parts {
        std::vector<Piece> pieces;  // empty when the region is small
        bool indexed = false;
        int cols = 0, rows = 0;
        std::vector<Edge> edges;
        std::vector<int32_t> bucketFirst, bucketEdges, rowFirst, rowEdges;
    };
    void split(Parts* parts, Geom part, const OGREnvelope& box, int depth);
    void indexEdges(Parts* parts);
    int column(double x) const;
    int row(double y) const;
    OGRGeometryH g_;
    OGRPreparedGeometryH prep_;
    OGREnvelope env_;
    std::shared_ptr<const Parts> parts_;
};

}  // namespace gis

#endif
