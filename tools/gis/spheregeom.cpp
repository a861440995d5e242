// Unit vectors, projections, the nearest-gauge index, half-plane cuts and
// densified arcs for the spherical cells.
#include <algorithm>

#include "gis/spheregeom.h"

namespace gis {
namespace sphere {

namespace {

const double kDegree = M_PI / 180;
// No piece of an arc is longer than this before its distance from the
// straight line in longitude and latitude is judged: shorter pieces bend
// smoothly, so their quarter points tell the largest distance.
const double kLongestPiece = 0.5 * kDegree;
// A piece whose line strays from its arc by more than this fraction of the
// tolerance gets a point that balances the areas on either side of it.
const double kBalance = 0.01;

}  // namespace

Vec3 fromLonLat(double lon, double lat) {
    if (lat == 90) return {0, 0, 1};
    if (lat == -90) return {0, 0, -1};
    double cl = std::cos(lat * kDegree);
    return {cl * std::cos(lon * kDegree), cl * std::sin(lon * kDegree), std::sin(lat * kDegree)};
}

LonLat toLonLat(Vec3 p) {
    double h = std::hypot(p.x, p.y);
    LonLat r;
    r.lat = std::atan2(p.z, h) / kDegree;
    r.lon = atPole(p) ? 0 : std::atan2(p.y, p.x) / kDegree;
    return r;
}

Latitudes::Latitudes(double flattening) : e_(std::sqrt(flattening * (2 - flattening))) {}

double Latitudes::toSphere(double lat) const {
    if (e_ == 0 || std::fabs(lat) >= 90) return lat;
    double phi = lat * kDegree, s = std::sin(phi);
    // Through the isometric latitude, which both latitudes share.
    double psi = std::asinh(std::tan(phi)) - e_ * std::atanh(e_ * s);
    return std::atan(std::sinh(psi)) / kDegree;
}

double Latitudes::fromSphere(double chi) const {
    if (e_ == 0 || std::fabs(chi) >= 90) return chi;
    double c = chi * kDegree;
    double psi = std::asinh(std::tan(c));
    // The series' first terms, then the fixed point, which gains a factor
    // of e^2 (below 1/100) a step: three steps reach the last bits.
    double e2 = e_ * e_;
    double phi = c + (e2 / 2 + 5 * e2 * e2 / 24) * std::sin(2 * c) + 7 * e2 * e2 / 48 * std::sin(4 * c);
    for (int k = 0; k < 3; ++k) phi = std::atan(std::sinh(psi + e_ * std::atanh(e_ * std::sin(phi))));
    return phi / kDegree;
}

double lonNear(double v, double ref) {
    double turns = std::round((ref - v) / 360);
    return turns == 0 ? v : v + 360 * turns;
}

double lonOffset(double v, double w) {
    double d = std::fmod(v - w, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

Frame::Frame(Vec3 centre) : c(unit(centre)) {
    Vec3 z{0, 0, 1};
    Vec3 east = cross(z, c);
    e = norm(east) > 1e-12 ? unit(east) : Vec3{0, 1, 0};
    n = cross(c, e);
}

NearIndex::NearIndex(const std::vector<Vec3>& pts, std::vector<int32_t> which)
    : pts_(pts), ids_(std::move(which)) {
    nodes_.reserve(2 * ids_.size() / 4 + 1);
    if (!ids_.empty()) build(0, static_cast<int32_t>(ids_.size()));
}

int32_t NearIndex::build(int32_t begin, int32_t end) {
    int32_t self = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(Node{begin, end, -1, 0, -1, -1});
    if (end - begin <= 8) return self;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = begin; i < end; ++i) {
        const Vec3& p = pts_[ids_[i]];
        double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    if (!(hi[axis] > lo[axis])) return self;  // all at one position
    auto coord = [&](int32_t id) {
        const Vec3& p = pts_[id];
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    };
    int32_t mid = begin + (end - begin) / 2;
    std::nth_element(ids_.begin() + begin, ids_.begin() + mid, ids_.begin() + end,
                     [&](int32_t a, int32_t b) { return coord(a) < coord(b); });
    double split = coord(ids_[mid]);
    int32_t left = build(begin, mid);
    int32_t right = build(mid, end);
    nodes_[self].axis = axis;
    nodes_[self].split = split;
    nodes_[self].left = left;
    nodes_[self].right = right;
    return self;
}

int32_t NearIndex::nearest(Vec3 q, double bound2) const {
    if (nodes_.empty()) return -1;
    int32_t best = -1;
    double best2 = bound2;
    // Depth-first, the near side first; a far side is visited only when the
    // splitting plane is nearer than the best so far.
    struct Item {
        int32_t node;
        double plane2;
    };
    Item stack[128];
    int top = 0;
    stack[top++] = {0, 0};
    while (top > 0) {
        Item it = stack[--top];
        if (it.plane2 >= best2) continue;
        const Node& nd = nodes_[it.node];
        if (nd.axis < 0) {
            for (int32_t i = nd.begin; i < nd.end; ++i) {
                Vec3 d = pts_[ids_[i]] - q;
                double d2 = dot(d, d);
                if (d2 < best2) best2 = d2, best = ids_[i];
            }
            continue;
        }
        double c = nd.axis == 0 ? q.x : nd.axis == 1 ? q.y : q.z;
        double off = c - nd.split;
        int32_t nearSide = off < 0 ? nd.left : nd.right, farSide = off < 0 ? nd.right : nd.left;
        // The far side is pushed first so that the near side is taken next.
        if (top + 2 > 128) {
            // Deeper than any balanced tree of 2^31 points: not reached.
            continue;
        }
        stack[top++] = {farSide, std::max(it.plane2, off * off)};
        stack[top++] = {nearSide, it.plane2};
    }
    return best;
}

void NearIndex::within(Vec3 q, double bound2, std::vector<int32_t>* out) const {
    if (nodes_.empty()) return;
    int32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& nd = nodes_[stack[--top]];
        if (nd.axis < 0) {
            for (int32_t i = nd.begin; i < nd.end; ++i) {
                Vec3 d = pts_[ids_[i]] - q;
                if (dot(d, d) < bound2) out->push_back(ids_[i]);
            }
            continue;
        }
        double c = nd.axis == 0 ? q.x : nd.axis == 1 ? q.y : q.z;
        double off = c - nd.split;
        if (top + 2 > 128) continue;
        if (off < 0 || off * off < bound2) stack[top++] = nd.left;
        if (off >= 0 || off * off < bound2) stack[top++] = nd.right;
    }
}

void clipHalfPlane(std::vector<RingVertex>* ring, double a, double b, double c, int32_t label,
                   std::vector<RingVertex>* scratch) {
    std::vector<RingVertex>& in = *ring;
    std::vector<RingVertex>& out = *scratch;
    out.clear();
    size_t n = in.size();
    if (n == 0) return;
    bool allIn = true;
    for (size_t i = 0; i < n && allIn; ++i) allIn = a + b * in[i].q.u + c * in[i].q.v >= 0;
    if (allIn) return;
    for (size_t i = 0; i < n; ++i) {
        const RingVertex& p = in[i];
        const RingVertex& q = in[(i + 1) % n];
        double fp = a + b * p.q.u + c * p.q.v, fq = a + b * q.q.u + c * q.q.v;
        if (fp >= 0) out.push_back(p);
        if ((fp >= 0) != (fq >= 0)) {
            double t = fp / (fp - fq);
            Vec2d x{p.q.u + t * (q.q.u - p.q.u), p.q.v + t * (q.q.v - p.q.v)};
            // Leaving the half-plane the ring follows the new line; coming
            // back it goes on along p's edge.
            out.push_back({x, fp >= 0 ? label : p.next});
        }
    }
    in.swap(out);
}

namespace {

// The point at fraction t of the way from lon/lat a to lon/lat b, on the
// straight line in longitude and geodetic latitude.
Vec3 alongLine(LonLat a, LonLat b, double t, const Latitudes& lat) {
    return fromLonLat(a.lon + t * (b.lon - a.lon), lat.toSphere(a.lat + t * (b.lat - a.lat)));
}

// p and q with geodetic latitudes.
LonLat geodetic(Vec3 p, const Latitudes& lat) {
    LonLat r = toLonLat(p);
    r.lat = lat.fromSphere(r.lat);
    return r;
}

void densify(Vec3 p, LonLat lp, Vec3 q, LonLat lq, double tolerance, const Latitudes& lat, int depth,
             std::vector<LonLat>* out) {
    if (depth >= 40) return;
    if (angle(p, q) <= kLongestPiece) {
        // A point of the arc is at most as far from the line as from the
        // line's point at the same fraction; a margin covers what lies
        // between the quarter points.
        bool fine = true;
        for (double t : {0.25, 0.5, 0.75}) {
            Vec3 onArc = unit((1 - t) * p + t * q);
            if (norm(onArc - alongLine(lp, lq, t, lat)) > 0.9 * tolerance) {
                fine = false;
                break;
            }
        }
        if (fine) {
            // The straight line lies on one side of the arc, which bulges
            // from it like a parabola: between them lies 2/3 of the bulge d
            // times the length, all of it given to the cell on the line's
            // side (for a 12 km catchment in a 50 km network, 4e-4 of its
            // weights at 10 m). One point at the middle, 4/3 of the way
            // from the line to the arc, leaves the same area on each side,
            // and the line then strays by at most d/3.
            Vec3 mid = unit(p + q);
            if (norm(mid - alongLine(lp, lq, 0.5, lat)) > kBalance * tolerance) {
                LonLat lm = geodetic(mid, lat);
                lm.lon = lonNear(lm.lon, lp.lon);
                double cl = 0.5 * (lp.lon + lq.lon), ca = 0.5 * (lp.lat + lq.lat);
                double la = std::max(-90.0, std::min(90.0, ca + 4.0 / 3 * (lm.lat - ca)));
                out->push_back({cl + 4.0 / 3 * (lm.lon - cl), la});
            }
            return;
        }
    }
    Vec3 m = unit(p + q);
    LonLat lm = geodetic(m, lat);
    lm.lon = lonNear(lm.lon, lp.lon);
    densify(p, lp, m, lm, tolerance, lat, depth + 1, out);
    out->push_back(lm);
    densify(m, lm, q, lq, tolerance, lat, depth + 1, out);
}

}  // namespace

void arcInterior(Vec3 p, LonLat lp, Vec3 q, LonLat lq, double tolerance, const Latitudes& lat,
                 std::vector<LonLat>* out) {
    if (atPole(p) || atPole(q)) return;  // along a meridian: straight
    // An arc through a pole is two meridians: it reaches the pole along p's
    // and leaves it along q's.
    Vec3 axis = cross(p, q);
    double an = norm(axis);
    for (double z : {1.0, -1.0}) {
        Vec3 pole{0, 0, z};
        if (an > 0 && std::fabs(axis.z) < 1e-14 * an &&
            std::fabs(angle(p, pole) + angle(pole, q) - angle(p, q)) < 1e-12) {
            out->push_back({lp.lon, 90 * z});
            out->push_back({lq.lon, 90 * z});
            return;
        }
    }
    lq.lon = lonNear(lq.lon, lp.lon);
    densify(p, lp, q, lq, tolerance, lat, 0, out);
}

}  // namespace sphere
}  // namespace gis
