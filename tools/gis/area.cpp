// Reading AREA, the overlay of cells and polygons, and areas.
#include <algorithm>
#include <cmath>
#include <map>

#include "gis/area.h"

namespace gis {

// Measures in the plane unless everything needed for the ellipsoid is there: a null or projected
// system, or one whose semi-major axis cannot be read, leaves geodesic_ false and the other
// members at their defaults.
Measure::Measure(OGRSpatialReferenceH srs) {
    if (srs == nullptr || !OSRIsGeographic(srs)) return;
    OGRErr err = OGRERR_NONE;
    double a = OSRGetSemiMajor(srs, &err);
    double invf = OSRGetInvFlattening(srs, &err);
    if (err != OGRERR_NONE || !(a > 0)) return;
    geodesic_ = true;
    // The flattening is the reciprocal of what OSR returns. A sphere has an inverse flattening of
    // 0, which must become a flattening of 0 and not a division by zero.
    geod_init(&geod_, a, invf > 0 ? 1 / invf : 0);
    char* unitName = nullptr;
    double radians = OSRGetAngularUnits(srs, &unitName);
    // Coordinates are multiplied by this to get the degrees geod_polygonarea expects. A system in
    // degrees gives 1; one in grads (pi / 200 radians) gives 0.9.
    degreesPerUnit_ = radians > 0 ? radians * 180 / M_PI : 1;
}

// Sums the rings of one polygon, taking ring 0 as the outer boundary and the later ones as holes.
// For a geographic system each ring is copied, densified and handed to GeographicLib as arrays of
// latitude and longitude.
double Measure::area2d(OGRGeometryH polygon) const {
    double total = 0;
    int rings = OGR_G_GetGeometryCount(polygon);
    for (int r = 0; r < rings; ++r) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(polygon, r);
        double a = 0;
        if (!geodesic_) {
            a = OGR_G_Area(ring);
        } else {
            // Edges straight in longitude and latitude, as the cells are:
            // split so that each piece is close to its geodesic.
            Geom dense(OGR_G_Clone(ring));
            // The longest piece allowed is 0.01 degree, but Segmentize works in the layer's own
            // unit, hence the division: in grads the limit is 0.01 / 0.9, about 0.0111.
            OGR_G_Segmentize(dense.get(), 0.01 / degreesPerUnit_);
            int n = OGR_G_GetPointCount(dense.get());
            std::vector<double> lat(n), lon(n);
            for (int i = 0; i < n; ++i) {
                lon[i] = OGR_G_GetX(dense.get(), i) * degreesPerUnit_;
                lat[i] = OGR_G_GetY(dense.get(), i) * degreesPerUnit_;
            }
            // The ring is closed; the geodesic polygon closes itself.
            if (n > 1 && lon[0] == lon[n - 1] && lat[0] == lat[n - 1]) --n;
            double perimeter = 0;
            // The result is signed by the direction of the ring. With fewer than three distinct
            // vertices the call is skipped and a stays 0.
            if (n >= 3) geod_polygonarea(&geod_, lat.data(), lon.data(), n, &a, &perimeter);
        }
        // Taking absolute values makes the result independent of how the rings are wound: an outer
        // ring of -100 with a hole of -4 still gives 96.
        total += r == 0 ? std::fabs(a) : -std::fabs(a);
    }
    return total;
}

// Recurses through multipolygons and collections down to single polygons. Null and every other
// type count as 0, so curved surfaces have to go through polygonalPart first.
double Measure::area(OGRGeometryH g) const {
    if (g == nullptr) return 0;
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbPolygon) return area2d(g);
    double total = 0;
    if (t == wkbMultiPolygon || t == wkbGeometryCollection)
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) total += area(OGR_G_GetGeometryRef(g, i));
    return total;
}

namespace {

// Copies each non-empty polygon found at any depth of g into multi. OGR_G_AddGeometry clones, so g
// stays with its owner and may be destroyed afterwards.
void collectPolygons(OGRGeometryH g, OGRGeometryH multi) {
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbPolygon) {
        if (!OGR_G_IsEmpty(g)) OGR_G_AddGeometry(multi, g);
    } else if (t == wkbMultiPolygon || t == wkbGeometryCollection) {
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            collectPolygons(OGR_G_GetGeometryRef(g, i), multi);
    } else if (t == wkbCurvePolygon || t == wkbMultiSurface) {
        // The linear version is a new geometry, owned here, and is walked again because a
        // multisurface turns into a multipolygon whose members still have to be collected.
        Geom lin(OGR_G_GetLinearGeometry(g, 0, nullptr));
        if (lin) collectPolygons(lin.get(), multi);
    }
}

}  // namespace

// The result shares nothing with g. Null covers a null input, an empty one and one without
// polygons, so callers need a single test.
Geom polygonalPart(OGRGeometryH g) {
    if (g == nullptr) return nullptr;
    Geom multi(OGR_G_CreateGeometry(wkbMultiPolygon));
    collectPolygons(g, multi.get());
    if (OGR_G_GetGeometryCount(multi.get()) == 0) return nullptr;
    OGR_G_FlattenTo2D(multi.get());
    return multi;
}

// Opens the layer, settles the coordinate systems, then for each feature extracts the polygons,
// transforms them, repairs them and stores them. Problems with a single geometry mostly drop that
// feature with a message, while a failed transformation or read ends the whole call. On false, out
// may already hold some features.
bool readArea(const AreaOptions& opt, OGRSpatialReferenceH target, AreaLayer* out, std::string* error) {
    out->path = opt.path;
    Dataset ds = openVector(opt.path, "AREA", {}, error);
    if (!ds) return false;
    OGRLayerH layer = pickLayer(ds.get(), opt.path, opt.layer, true, error);
    if (layer == nullptr) return false;
    const char* lname = OGR_L_GetName(layer);
    int nameIndex = -1;
    if (!opt.nameField.empty()) {
        nameIndex = fieldIndex(layer, opt.nameField);
        if (nameIndex < 0) {
            *error = opt.path + ": layer '" + lname + "' has no field '" + opt.nameField + "' (--area-field)";
            return false;
        }
    }
    Srs srs = layerSrs(layer);
    if (!srs && opt.fallback != nullptr) srs.reset(OSRClone(opt.fallback));
    // Stays null when the systems are the same or one of them is unknown; the coordinates are then
    // used as they are.
    OGRCoordinateTransformationH ct = nullptr;
    if (srs && target && !OSRIsSame(srs.get(), target)) {
        ct = OCTNewCoordinateTransformation(srs.get(), target);
        if (ct == nullptr) {
            std::string why = lastGdalError();
            *error = opt.path + ": cannot transform from " + srsName(srs.get()) + " to the points' " +
                     srsName(target) + (why.empty() ? "" : ": " + why);
            return false;
        }
    } else if (!srs && target && !opt.quiet) {
        say("warning: " + opt.path +
            " has no coordinate reference system; its coordinates are taken to be in the points' " +
            srsName(target));
    } else if (srs && !target && !opt.quiet) {
        say("warning: the points have no coordinate reference system; " + opt.path +
            " is taken to be in the same coordinates as they are");
    }
    bool ok = true;
    std::vector<long long> unnamed;
    OGR_L_ResetReading(layer);
    lastGdalError();
    for (OGRFeatureH f; ok && (f = OGR_L_GetNextFeature(layer)) != nullptr;) {
        AreaFeature a;
        a.fid = OGR_F_GetFID(f);
        a.name = nameIndex >= 0 ? OGR_F_GetFieldAsString(f, nameIndex) : std::to_string(a.fid);
        if (nameIndex >= 0 && (!OGR_F_IsFieldSetAndNotNull(f, nameIndex) || a.name.empty())) {
            // Without a value the feature is named by its id, so that two
            // such features are never taken for one.
            a.name = "fid " + std::to_string(a.fid);
            unnamed.push_back(a.fid);
        }
        std::string label = opt.path + ": feature " + std::to_string(a.fid) +
                            (nameIndex >= 0 ? " (" + opt.nameField + " " + a.name + ")" : "");
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        // The geometry g belongs to the feature f, while a.geom is a separate copy, which is why f
        // can be destroyed before a is stored.
        a.geom = polygonalPart(g);
        if (!a.geom) {
            say(label + ": " + (g == nullptr || OGR_G_IsEmpty(g) ? "no geometry" : "not a polygon") +
                "; left out");
            OGR_F_Destroy(f);
            continue;
        }
        // The transformation comes before the validity test because moving vertices can itself
        // make a polygon invalid, and the cells are cut in the target system.
        if (ct != nullptr && OGR_G_Transform(a.geom.get(), ct) != OGRERR_NONE) {
            *error = label + ": cannot be transformed into the points' system";
            ok = false;
        } else if (!OGR_G_IsValid(a.geom.get())) {
            Geom valid(OGR_G_MakeValid(a.geom.get()));
            // Repairing can leave lines or points beside the polygons, for instance where a spike
            // collapses, so the polygonal part is taken again.
            Geom poly = valid ? polygonalPart(valid.get()) : nullptr;
            if (!poly) {
                say(label + ": an invalid polygon that cannot be repaired; left out");
                OGR_F_Destroy(f);
                continue;
            }
            say("note: " + label + ": invalid polygon (for instance crossing itself), repaired");
            a.geom = std::move(poly);
        }
        OGR_F_Destroy(f);
        if (ok) out->features.push_back(std::move(a));
    }
    // Freed before ok is tested so that the failed path releases it too; the loop has no return of
    // its own for this reason.
    if (ct != nullptr) OCTDestroyCoordinateTransformation(ct);
    if (!ok) return false;
    // OGR_L_GetNextFeature returns null both at the end and on a failure, so a pending GDAL error
    // is what tells a broken read from a complete one.
    std::string why = lastGdalError();
    if (!why.empty()) {
        *error = "reading " + opt.path + " failed: " + why;
        return false;
    }
    // Also reached when the layer had features but all of them were left out above.
    if (out->features.empty()) {
        *error = opt.path + ": layer '" + lname + "' holds no polygon";
        return false;
    }
    if (!opt.quiet) {
        for (long long fid : unnamed)
            say("warning: " + opt.path + ": feature " + std::to_string(fid) +
                " has no value in --area-field " + opt.nameField + "; it is named 'fid " +
                std::to_string(fid) + "'");
        // Features that share a value are still apart, but their rows carry
        // one name.
        std::map<std::string, long long> first;
        for (const AreaFeature& a : out->features) {
            // emplace keeps the first id seen for a name. If features 4, 7 and 9 share one, the
            // warnings pair 4 with 7 and 4 with 9.
            auto it = first.emplace(a.name, a.fid);
            if (!it.second)
                say("warning: " + opt.path + ": features " + std::to_string(it.first->second) + " and " +
                    std::to_string(a.fid) + " have the same --area-field value '" + a.name +
                    "'; each has its own rows under that name");
        }
    }
    return true;
}

// Gathers copies of all the polygons into one multipolygon and dissolves them together. A single
// feature needs no union, since readArea has already made it valid. Null means that the union
// failed or left no polygon.
Geom unionOf(const AreaLayer& a) {
    Geom all(OGR_G_CreateGeometry(wkbMultiPolygon));
    for (const AreaFeature& f : a.features)
        for (int i = 0; i < OGR_G_GetGeometryCount(f.geom.get()); ++i)
            OGR_G_AddGeometry(all.get(), OGR_G_GetGeometryRef(f.geom.get(), i));
    if (a.features.size() == 1) return all;
    Geom u(OGR_G_UnionCascaded(all.get()));
    return u ? polygonalPart(u.get()) : nullptr;
}

namespace {

// Vertices of a polygonal geometry, all rings.
int vertexCount(OGRGeometryH g) {
    // Recurses down to the rings, where points are counted. The closing point counts as well, so a
    // square has 5.
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbLineString || t == wkbLinearRing) return OGR_G_GetPointCount(g);
    int n = 0;
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) n += vertexCount(OGR_G_GetGeometryRef(g, i));
    return n;
}

Geom rectangle(double x0, double y0, double x1, double y1) {
    Geom ring(OGR_G_CreateGeometry(wkbLinearRing));
    OGR_G_AddPoint_2D(ring.get(), x0, y0);
    OGR_G_AddPoint_2D(ring.get(), x1, y0);
    OGR_G_AddPoint_2D(ring.get(), x1, y1);
    OGR_G_AddPoint_2D(ring.get(), x0, y1);
    OGR_G_AddPoint_2D(ring.get(), x0, y0);
    Geom poly(OGR_G_CreateGeometry(wkbPolygon));
    // AddGeometryDirectly takes over the ring, so it is released here; keeping it in ring as well
    // would free it twice.
    OGR_G_AddGeometryDirectly(poly.get(), ring.release());
    return poly;
}

// Boxes that only touch count as overlapping. side() depends on this: a box touching an edge's
// envelope must not be taken as clear of the boundary.
bool overlaps(const OGREnvelope& a, const OGREnvelope& b) {
    return a.MinX <= b.MaxX && b.MinX <= a.MaxX && a.MinY <= b.MaxY && b.MinY <= a.MaxY;
}

// A piece holds at most this many vertices, unless the partition is this deep.
constexpr int kPieceVertices = 256;
// Bounds the recursion of split(): 16 halvings give at most 65536 pieces, even if many vertices
// crowd into one spot.
constexpr int kMaxDepth = 16;

// Appends the edges of the rings of a polygonal geometry; false for any
// other kind of geometry.
template <class Edge>
bool ringEdges(OGRGeometryH g, std::vector<Edge>* edges) {
    // Edges found before a failure stay in the vector, so the caller has to clear it when this
    // returns false.
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbPolygon) {
        for (int r = 0; r < OGR_G_GetGeometryCount(g); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(g, r);
            int n = OGR_G_GetPointCount(ring);
            if (n == 0) continue;
            // A ring is closed: its last point is its first.
            if (OGR_G_GetX(ring, 0) != OGR_G_GetX(ring, n - 1) || OGR_G_GetY(ring, 0) != OGR_G_GetY(ring, n - 1))
                return false;
            for (int i = 0; i + 1 < n; ++i)
                edges->push_back(Edge{OGR_G_GetX(ring, i), OGR_G_GetY(ring, i), OGR_G_GetX(ring, i + 1),
                                      OGR_G_GetY(ring, i + 1)});
        }
        return true;
    }
    if (t != wkbMultiPolygon && t != wkbGeometryCollection) return false;
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
        if (!ringEdges(OGR_G_GetGeometryRef(g, i), edges)) return false;
    return true;
}

// The bucket of a coordinate v between lo and hi on a grid of n, by one
// monotone function: an edge's envelope that meets a box shares a bucket
// with it.
int bucketOf(double v, double lo, double hi, int n) {
    // Needs hi > lo, which indexEdges() checks before building a grid. Values outside the range go
    // to the end buckets: with lo 0, hi 100 and n 10, 37 gives 3, while 100 gives 9 and -5 gives
    // 0.
    double t = (v - lo) / (hi - lo) * n;
    return t < 0 ? 0 : t >= n ? n - 1 : static_cast<int>(t);
}

}  // namespace

Region::Region(OGRGeometryH g) : g_(g), prep_(OGRCreatePreparedGeometry(g)) {
    // The envelope must be set first: split() starts from it and indexEdges() scales the grid by
    // it.
    OGR_G_GetEnvelope(g, &env_);
    auto parts = std::make_shared<Parts>();
    // split() consumes the geometry it is given, so it gets a clone; g_ is only borrowed and is
    // still needed whole for the prepared geometry and the edges.
    if (vertexCount(g) > kPieceVertices) split(parts.get(), Geom(OGR_G_Clone(g)), env_, 0);
    indexEdges(parts.get());
    parts_ = std::move(parts);
}

Region::Region(const Region& from, Shared)
    : g_(from.g_), prep_(OGRCreatePreparedGeometry(from.g_)), env_(from.env_), parts_(from.parts_) {}

// Reads the grid size from parts_, so this and row() work only once the constructor has set
// parts_.
int Region::column(double x) const { return bucketOf(x, env_.MinX, env_.MaxX, parts_->cols); }

int Region::row(double y) const { return bucketOf(y, env_.MinY, env_.MaxY, parts_->rows); }

// Builds the edge grid that side() searches. On the early return, indexed stays false and side()
// then answers Near for any box that meets the envelope.
void Region::indexEdges(Parts* p) {
    if (!ringEdges(g_, &p->edges) || p->edges.empty() || !(env_.MaxX > env_.MinX) || !(env_.MaxY > env_.MinY)) {
        p->edges.clear();
        return;
    }
    // About as many buckets as edges: 10000 edges give a grid of 100 by 100. The cap of 1024 per
    // side bounds the memory for very long outlines.
    int side = std::max(1, std::min(1024, static_cast<int>(std::sqrt(static_cast<double>(p->edges.size())))));
    p->cols = p->rows = side;
    // Local versions of column() and row(), because parts_ is not set yet while the grid is being
    // built. Both pairs must go through bucketOf with the same arguments, or lookups would miss
    // edges.
    auto column = [&](double x) { return bucketOf(x, env_.MinX, env_.MaxX, side); };
    auto row = [&](double y) { return bucketOf(y, env_.MinY, env_.MaxY, side); };
    // Counted, then filled (one array of edge numbers per grid).
    p->bucketFirst.assign(static_cast<size_t>(side) * side + 1, 0);
    p->rowFirst.assign(static_cast<size_t>(side) + 1, 0);
    // The first pass counts each bucket's edges one slot further on, and running sums then turn
    // counts into starts. Counts of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5, so
    // bucket k owns the entries from first[k] up to first[k + 1].
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int32_t> bucketFill, rowFill;
        if (pass == 1) {
            for (size_t k = 1; k < p->bucketFirst.size(); ++k) p->bucketFirst[k] += p->bucketFirst[k - 1];
            for (size_t k = 1; k < p->rowFirst.size(); ++k) p->rowFirst[k] += p->rowFirst[k - 1];
            p->bucketEdges.resize(static_cast<size_t>(p->bucketFirst.back()));
            p->rowEdges.resize(static_cast<size_t>(p->rowFirst.back()));
            // These copies are write positions that advance as entries are placed; bucketFirst and
            // rowFirst themselves must keep the starts.
            bucketFill.assign(p->bucketFirst.begin(), p->bucketFirst.end() - 1);
            rowFill.assign(p->rowFirst.begin(), p->rowFirst.end() - 1);
        }
        for (size_t k = 0; k < p->edges.size(); ++k) {
            const Edge& e = p->edges[k];
            // An edge is entered in every bucket its envelope meets, not just those its line
            // crosses. It may turn up several times in a search by buckets, but exactly once in
            // each row, which the parity count in side() relies on.
            int a0 = column(std::min(e.x0, e.x1)), a1 = column(std::max(e.x0, e.x1));
            int b0 = row(std::min(e.y0, e.y1)), b1 = row(std::max(e.y0, e.y1));
            for (int b = b0; b <= b1; ++b) {
                if (pass == 0)
                    ++p->rowFirst[static_cast<size_t>(b) + 1];
                else
                    p->rowEdges[static_cast<size_t>(rowFill[b]++)] = static_cast<int32_t>(k);
                for (int a = a0; a <= a1; ++a) {
                    size_t cell = static_cast<size_t>(b) * side + a;
                    if (pass == 0)
                        ++p->bucketFirst[cell + 1];
                    else
                        p->bucketEdges[static_cast<size_t>(bucketFill[cell]++)] = static_cast<int32_t>(k);
                }
            }
        }
    }
    p->indexed = true;
}

// First looks for an edge near the box in the buckets it covers, and only if there is none decides
// between inside and outside. Near is the cautious answer: it makes cut() ask GEOS.
Region::Side Region::side(const OGREnvelope& box) const {
    if (!overlaps(box, env_)) return Side::Outside;
    const Parts& p = *parts_;
    if (!p.indexed) return Side::Near;
    int a0 = column(box.MinX), a1 = column(box.MaxX), b0 = row(box.MinY), b1 = row(box.MaxY);
    for (int b = b0; b <= b1; ++b)
        for (int a = a0; a <= a1; ++a) {
            size_t cell = static_cast<size_t>(b) * p.cols + a;
            for (int32_t j = p.bucketFirst[cell]; j < p.bucketFirst[cell + 1]; ++j) {
                const Edge& e = p.edges[static_cast<size_t>(p.bucketEdges[static_cast<size_t>(j)])];
                if (std::min(e.x0, e.x1) <= box.MaxX && box.MinX <= std::max(e.x0, e.x1) &&
                    std::min(e.y0, e.y1) <= box.MaxY && box.MinY <= std::max(e.y0, e.y1))
                    return Side::Near;
            }
        }
    // No edge meets the box, so all of it lies on one side of the boundary:
    // the side of its corner (px, py), by the parity of the edges crossed
    // by the ray from it to plus infinity in x. An edge whose y range holds
    // py lies wholly to the left or right of px, so no arithmetic is needed.
    double px = box.MinX, py = box.MinY;
    // One row is enough, since it lists every edge whose y range holds py. A py below the envelope
    // falls into row 0, where no edge passes the crossing test.
    int r = row(py);
    bool inside = false;
    for (int32_t j = p.rowFirst[r]; j < p.rowFirst[r + 1]; ++j) {
        const Edge& e = p.edges[static_cast<size_t>(p.rowEdges[static_cast<size_t>(j)])];
        // The test is half open so that a vertex on the ray is not counted twice. With py = 5, an
        // edge from y 0 to 5 does not count and the next one from 5 to 10 does; horizontal edges
        // never count.
        if ((e.y0 <= py) != (e.y1 <= py) && px < std::min(e.x0, e.x1)) inside = !inside;
    }
    return inside ? Side::Inside : Side::Outside;
}

Region::~Region() { OGRDestroyPreparedGeometry(prep_); }

// Halves the box, and the part with it, until a part is small enough or the depth limit is
// reached. The leaves are stored with their own envelopes, which can be tighter than the box, so
// cut() can skip more of them.
void Region::split(Parts* parts, Geom part, const OGREnvelope& box, int depth) {
    if (vertexCount(part.get()) <= kPieceVertices || depth >= kMaxDepth) {
        Piece p;
        OGR_G_GetEnvelope(part.get(), &p.env);
        p.geom = std::move(part);
        parts->pieces.push_back(std::move(p));
        return;
    }
    // Halve the longer side of the box.
    OGREnvelope a = box, b = box;
    // Sets the shared side of both halves at once, so they meet without gap or overlap: a box of 8
    // by 4 from the origin is divided at x = 4.
    if (box.MaxX - box.MinX >= box.MaxY - box.MinY)
        a.MaxX = b.MinX = (box.MinX + box.MaxX) / 2;
    else
        a.MaxY = b.MinY = (box.MinY + box.MaxY) / 2;
    for (const OGREnvelope* half : {&a, &b}) {
        Geom rect = rectangle(half->MinX, half->MinY, half->MaxX, half->MaxY);
        Geom cut(OGR_G_Intersection(part.get(), rect.get()));
        // Where the outline merely touches the dividing line, the intersection holds points or
        // lines; these are dropped here.
        Geom poly = cut ? polygonalPart(cut.get()) : nullptr;
        if (poly) split(parts, std::move(poly), *half, depth + 1);
    }
}

// Goes from the cheapest test to the dearest: the edge grid, the prepared geometry, then a real
// intersection. The caller owns whatever is returned, as it is a clone or a new geometry.
Geom Region::cut(OGRGeometryH cell, bool* whole) const {
    *whole = false;
    OGREnvelope e;
    OGR_G_GetEnvelope(cell, &e);
    // Away from the boundary the answer is known without GEOS.
    Side where = side(e);
    if (where == Side::Outside) return nullptr;
    if (where == Side::Inside) {
        *whole = true;
        return Geom(OGR_G_Clone(cell));
    }
    // A cell that only touches the region passes this test, but its intersection has no polygon
    // and the result below is still null.
    if (!OGRPreparedGeometryIntersects(prep_, cell)) return nullptr;
    if (OGRPreparedGeometryContains(prep_, cell)) {
        *whole = true;
        return Geom(OGR_G_Clone(cell));
    }
    if (parts_->pieces.empty()) {
        Geom part(OGR_G_Intersection(g_, cell));
        return part ? polygonalPart(part.get()) : nullptr;
    }
    // The pieces do not overlap: the part inside the region is the union of
    // the parts inside the pieces.
    Geom parts(OGR_G_CreateGeometry(wkbMultiPolygon));
    for (const Piece& p : parts_->pieces) {
        // Skips pieces whose envelope is clear of the cell, which is where the split saves its
        // time.
        if (!overlaps(e, p.env)) continue;
        Geom part(OGR_G_Intersection(p.geom.get(), cell));
        Geom poly = part ? polygonalPart(part.get()) : nullptr;
        if (!poly) continue;
        for (int i = 0; i < OGR_G_GetGeometryCount(poly.get()); ++i)
            OGR_G_AddGeometry(parts.get(), OGR_G_GetGeometryRef(poly.get(), i));
    }
    int n = OGR_G_GetGeometryCount(parts.get());
    if (n == 0) return nullptr;
    // A single polygon has no seam to dissolve, so the union is skipped.
    if (n == 1) return parts;
    // Parts from neighbouring pieces meet along the dividing lines; the union removes those seams,
    // so the shape does not show how the region was split.
    Geom u(OGR_G_UnionCascaded(parts.get()));
    return u ? polygonalPart(u.get()) : nullptr;
}

}  // namespace gis
