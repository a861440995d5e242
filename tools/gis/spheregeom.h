// Geometry on the unit sphere for cells of gauges in longitude and
// latitude: unit vectors, the two projections about a centre (stereographic,
// which keeps circles, for the neighbours; gnomonic, which keeps great
// circles straight, for the cells), an index of the gauges for "is any gauge
// nearer than this one", a convex polygon cut by a half-plane, and great-
// circle arcs densified into points of longitude and latitude.
// No GDAL here: the pieces are plain double arithmetic.
#ifndef THIESSEN_TOOLS_GIS_SPHEREGEOM_H
#define THIESSEN_TOOLS_GIS_SPHEREGEOM_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace gis {
namespace sphere {

struct Vec3 {
    double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 unit(Vec3 a) { return (1 / norm(a)) * a; }
// The angle between two unit vectors, accurate for small and large angles.
inline double angle(Vec3 a, Vec3 b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

// The point at longitude lon and latitude lat, in degrees; latitudes of
// exactly 90 and -90 give the pole itself, whatever the longitude.
Vec3 fromLonLat(double lon, double lat);

struct LonLat {
    double lon, lat;  // degrees
};

// The latitudes of an ellipsoid on the sphere onto which it maps
// conformally (without changing angles): near any point, distances on that
// sphere are those on the ellipsoid in every direction times one factor,
// so bisectors keep their directions. (Geodetic latitudes taken as the
// sphere's would stretch north-south against east-west distances by the
// ratio of the ellipsoid's radii of curvature, 0.3 % at mid-latitudes.)
class Latitudes {
  public:
    explicit Latitudes(double flattening = 0);
    double toSphere(double lat) const;    // conformal latitude of geodetic lat, degrees
    double fromSphere(double chi) const;  // geodetic latitude of conformal chi, degrees

  private:
    double e_;
};

// Longitude in [-180, 180] and latitude of a unit vector, in degrees. At a
// pole the longitude is 0.
LonLat toLonLat(Vec3 p);

// Whether p is a pole, to the last bits of its coordinates.
inline bool atPole(Vec3 p) { return std::fabs(p.x) < 1e-15 && std::fabs(p.y) < 1e-15; }

// v - w brought into (-180, 180] by whole turns.
double lonOffset(double v, double w);

// The longitude v moved by whole turns to within half a turn of ref; v
// itself (to the last bit) when it is within half a turn already.
double lonNear(double v, double ref);

struct Vec2d {
    double u, v;
};

// An orthonormal frame at a centre c on the sphere: e points east, n north
// (at a pole, e is the direction of longitude 90 and n of longitude 180 for
// the north pole, 0 for the south pole).
struct Frame {
    Vec3 c, e, n;
    explicit Frame(Vec3 centre);
    // Gnomonic projection onto the tangent plane at c: great circles are
    // straight lines. Only for points with dot(p, c) > 0.
    Vec2d gnomonic(Vec3 p) const {
        double d = dot(p, c);
        return {dot(p, e) / d, dot(p, n) / d};
    }
    Vec3 fromGnomonic(Vec2d q) const { return unit(c + q.u * e + q.v * n); }
    // Stereographic projection from -c onto the tangent plane at c: circles
    // on the sphere are circles (or lines) in the plane, so the Delaunay
    // triangles of the projected points are those of the points on the
    // sphere whose empty circles do not hold -c.
    Vec2d stereographic(Vec3 p) const {
        double d = 2 / (1 + dot(p, c));
        return {dot(p, e) * d, dot(p, n) * d};
    }
};

// A static index of points on the sphere for the question "which indexed
// point is nearest to q, among those nearer than a given bound".
class NearIndex {
  public:
    // Indexes pts[i] for every i in which.
    NearIndex(const std::vector<Vec3>& pts, std::vector<int32_t> which);
    // The index of the indexed point nearest to q whose squared chord
    // distance to q is below bound2, or -1 when there is none.
    int32_t nearest(Vec3 q, double bound2) const;
    // Appends to out the indexed points whose squared chord distance to q is
    // below bound2.
    void within(Vec3 q, double bound2, std::vector<int32_t>* out) const;

  private:
    struct Node {
        int32_t begin, end;  // the node's points: ids_[begin, end)
        int axis;            // splitting axis, -1 for a leaf
        double split;
        int32_t left, right;  // children
    };
    int32_t build(int32_t begin, int32_t end);
    const std::vector<Vec3>& pts_;
    std::vector<int32_t> ids_;
    std::vector<Node> nodes_;
};

// A vertex of a convex polygon in the gnomonic plane, with the label of the
// line on which the edge from it to the next vertex lies.
struct RingVertex {
    Vec2d q;
    int32_t next;
};

// Cuts the convex polygon ring (its vertices in order, the first not
// repeated) by the half-plane a + b u + c v >= 0, whose boundary line has
// the given label; scratch is working space.
void clipHalfPlane(std::vector<RingVertex>* ring, double a, double b, double c, int32_t label,
                   std::vector<RingVertex>* scratch);

// Appends to out the points in longitude and geodetic latitude between p
// and q (neither included) that stand for the great-circle arc from p to q
// (shorter than half a turn), so that the lines straight in longitude and
// latitude between consecutive points stay within tolerance (radians on
// the unit sphere) of the arc: points on the arc, and in each piece
// between them that bends away from its line one point beyond the arc
// that leaves as much area on either side of the line. lp and lq are p and q in longitude and
// latitude; the longitudes of the points continue from lp's (no jump of a
// turn from one to the next). An arc through a pole gives two points on the
// pole's latitude; an arc from or to a pole (a meridian) none.
void arcInterior(Vec3 p, LonLat lp, Vec3 q, LonLat lq, double tolerance, const Latitudes& lat,
                 std::vector<LonLat>* out);

}  // namespace sphere
}  // namespace gis

#endif
