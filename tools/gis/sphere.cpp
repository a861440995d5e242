// The spherical cells: centre and window, the neighbours from a planar run
// on the stereographic projection, the cells cut and checked in the gnomonic
// plane, and their rings in longitude and latitude.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "gis/sphere.h"
#include "gis/spheregeom.h"
#include "run/diagram.h"

namespace gis {

using sphere::Frame;
using sphere::LonLat;
using sphere::RingVertex;
using sphere::Vec2d;
using sphere::Vec3;

namespace {

// The window stays within this gnomonic distance of the centre on each
// axis (76 degrees; 80 at the corners), where the projection is still well
// conditioned.
const double kMaxGnomonic = 4;
// A vertex is taken as nearer to another gauge than to its own only when
// it is farther than this (radians, about 60 micrometres on the ground)
// past their bisector: below it the difference is rounding.
const double kTie = 1e-11;

std::string degrees(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string lonLatText(LonLat p) { return "(" + degrees(p.lon) + ", " + degrees(p.lat) + ")"; }

// The neighbours in the library's diagram of pts (every edge of it, also
// those outside its clip window), and for each point the earlier point
// whose single-precision position it shares (-1 for none).
bool planarNeighbours(const std::vector<Vec2d>& pts, std::vector<std::vector<int32_t>>* nbr,
                      std::vector<int32_t>* sameAs, std::string* error) {
    std::vector<tpe::DiagramSiteIn> sites(pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        sites[i] = tpe::DiagramSiteIn{static_cast<int32_t>(i), static_cast<float>(pts[i].u),
                                      static_cast<float>(pts[i].v)};
    tpe::DiagramInput in;
    in.sites = sites.data();
    in.count = sites.size();
    in.topologyOnly = true;
    tpe::Diagram d;
    tpe::DiagramStatus st = tpe::runDiagram(in, &d);
    if (st != tpe::DiagramStatus::Ok) {
        *error = st == tpe::DiagramStatus::OutOfMemory ? "the run on the projected points ran out of memory"
                                                       : "the run could not take the projected points";
        return false;
    }
    nbr->assign(pts.size(), {});
    sameAs->assign(pts.size(), -1);
    for (size_t i = 0; i < pts.size(); ++i) {
        int32_t first = d.sites[d.siteOfInput[i]].input;
        if (first != static_cast<int32_t>(i)) (*sameAs)[i] = first;
    }
    for (const tpe::DiagramEdge& e : d.edges) {
        int32_t a = d.sites[e.site[0]].input, b = d.sites[e.site[1]].input;
        if (a == b) continue;
        (*nbr)[a].push_back(b);
        (*nbr)[b].push_back(a);
    }
    for (std::vector<int32_t>& v : *nbr) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    return true;
}

// Adds to cover the points of the area's rings, with points along each
// edge (straight in longitude and latitude) every quarter of a degree.
void coverPoints(OGRGeometryH g, std::vector<LonLat>* cover) {
    int parts = OGR_G_GetGeometryCount(g);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i) coverPoints(OGR_G_GetGeometryRef(g, i), cover);
        return;
    }
    int n = OGR_G_GetPointCount(g);
    for (int i = 0; i < n; ++i) {
        LonLat a{OGR_G_GetX(g, i), OGR_G_GetY(g, i)};
        cover->push_back(a);
        if (i + 1 < n) {
            LonLat b{OGR_G_GetX(g, i + 1), OGR_G_GetY(g, i + 1)};
            int steps = static_cast<int>(
                std::ceil(std::max(std::fabs(b.lon - a.lon), std::fabs(b.lat - a.lat)) / 0.25));
            for (int k = 1; k < steps; ++k) {
                double t = static_cast<double>(k) / steps;
                cover->push_back({a.lon + t * (b.lon - a.lon), a.lat + t * (b.lat - a.lat)});
            }
        }
    }
}

Geom ringPolygon(const std::vector<LonLat>& ring) {
    Geom r(OGR_G_CreateGeometry(wkbLinearRing));
    for (const LonLat& p : ring) OGR_G_AddPoint_2D(r.get(), p.lon, p.lat);
    OGR_G_AddPoint_2D(r.get(), ring[0].lon, ring[0].lat);
    Geom poly(OGR_G_CreateGeometry(wkbPolygon));
    OGR_G_AddGeometryDirectly(poly.get(), r.release());
    return poly;
}

Geom lonBox(double lon0, double lon1) {
    return ringPolygon({{lon0, -90}, {lon1, -90}, {lon1, 90}, {lon0, 90}});
}

// Adds the polygons of g, moved east by shift degrees, to multi.
void addShifted(OGRGeometryH g, double shift, OGRGeometryH multi) {
    OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbMultiPolygon || t == wkbGeometryCollection) {
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            addShifted(OGR_G_GetGeometryRef(g, i), shift, multi);
        return;
    }
    if (t != wkbPolygon || OGR_G_IsEmpty(g)) return;
    Geom copy(OGR_G_Clone(g));
    for (int r = 0; r < OGR_G_GetGeometryCount(copy.get()); ++r) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(copy.get(), r);
        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
            OGR_G_SetPoint_2D(ring, i, OGR_G_GetX(ring, i) + shift, OGR_G_GetY(ring, i));
    }
    OGR_G_AddGeometryDirectly(multi, copy.release());
}

// The cell's ring in longitude and latitude as a geometry within -180 to
// 180: split where it crosses the antimeridian, closed along the pole's
// latitude when it holds a pole.
Geom lonLatShape(std::vector<LonLat> ring, double lonStart, bool* multi) {
    *multi = false;
    double turn = ring.back().lon - ring.front().lon;
    if (std::fabs(turn) > 180) {
        // The ring goes once around a pole: counterclockwise (eastward)
        // around the north pole, westward around the south pole.
        double poleLat = turn > 0 ? 90 : -90;
        double endLon = ring.back().lon, startLon = ring.front().lon;
        ring.push_back({endLon, poleLat});
        ring.push_back({startLon, poleLat});
    } else if (ring.size() > 1 && ring.back().lon == ring.front().lon &&
               ring.back().lat == ring.front().lat) {
        ring.pop_back();  // the first point again
    }
    double lo = INFINITY, hi = -INFINITY;
    for (const LonLat& p : ring) lo = std::min(lo, p.lon), hi = std::max(hi, p.lon);
    Geom poly = ringPolygon(ring);
    if (lo >= lonStart && hi <= lonStart + 360) return poly;
    Geom parts(OGR_G_CreateGeometry(wkbMultiPolygon));
    for (double shift = -720; shift <= 720; shift += 360) {
        if (hi < lonStart + shift || lo > lonStart + 360 + shift) continue;
        Geom box = lonBox(lonStart + shift, lonStart + 360 + shift);
        Geom piece(OGR_G_Intersection(poly.get(), box.get()));
        if (piece) addShifted(piece.get(), -shift, parts.get());
    }
    if (std::fabs(ring.back().lat) == 90 && OGR_G_GetGeometryCount(parts.get()) > 1) {
        // The pieces of a ring around a pole meet at its first longitude.
        Geom joined(OGR_G_UnionCascaded(parts.get()));
        if (joined && wkbFlatten(OGR_G_GetGeometryType(joined.get())) == wkbPolygon) return joined;
        if (joined) parts = std::move(joined);
    }
    if (OGR_G_GetGeometryCount(parts.get()) == 1)
        return Geom(OGR_G_Clone(OGR_G_GetGeometryRef(parts.get(), 0)));
    *multi = true;
    return parts;
}

struct VertexKey {
    int32_t a, b, c;
    bool operator==(const VertexKey& o) const { return a == o.a && b == o.b && c == o.c; }
};

struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        uint64_t h = static_cast<uint32_t>(k.a);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.b);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.c);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

}  // namespace

bool sphereWindow(const SphereInput& in, SphereWindow* w, std::string* error) {
    size_t n = in.sites.size();
    sphere::Latitudes lat(in.flattening);
    std::vector<Vec3> g(n);
    Vec3 sum{0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        g[i] = sphere::fromLonLat(in.sites[i].x, lat.toSphere(in.sites[i].y));
        sum = sum + g[i];
    }
    if (!(norm(sum) > 1e-9 * static_cast<double>(n))) {
        *error =
            "the points are spread evenly around the globe (as two points at antipodes are): spherical cells "
            "are made for a network within a hemisphere; --planar gives cells in degrees";
        return false;
    }
    Frame frame(sum);
    LonLat centre = sphere::toLonLat(frame.c);
    centre.lat = lat.fromSphere(centre.lat);
    w->centre[0] = frame.c.x, w->centre[1] = frame.c.y, w->centre[2] = frame.c.z;
    w->centreLon = centre.lon, w->centreLat = centre.lat;

    // A rectangle in the gnomonic plane around the points and the area, its
    // sides great circles.
    double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    auto take = [&](Vec3 p, LonLat ll, const char* what) {
        double d = dot(p, frame.c);
        Vec2d q = d > 0 ? frame.gnomonic(p) : Vec2d{INFINITY, INFINITY};
        if (!(std::fabs(q.u) <= kMaxGnomonic && std::fabs(q.v) <= kMaxGnomonic)) {
            *error = std::string(what) + " at " + lonLatText(ll) + " lies " +
                     degrees(sphere::angle(p, frame.c) * 180 / M_PI) + " degrees from the network's centre " +
                     lonLatText(centre) +
                     ": spherical cells are made for a network and area within about 75 degrees of their "
                     "centre; --planar gives cells in degrees";
            return false;
        }
        u0 = std::min(u0, q.u), v0 = std::min(v0, q.v), u1 = std::max(u1, q.u), v1 = std::max(v1, q.v);
        return true;
    };
    for (size_t i = 0; i < n; ++i)
        if (!take(g[i], LonLat{in.sites[i].x, in.sites[i].y}, "the point")) return false;
    double margin;
    if (in.area != nullptr) {
        std::vector<LonLat> cover;
        for (const AreaFeature& a : in.area->features) coverPoints(a.geom.get(), &cover);
        double pu0 = u0, pv0 = v0, pu1 = u1, pv1 = v1;
        u0 = v0 = INFINITY, u1 = v1 = -INFINITY;
        for (const LonLat& p : cover)
            if (!take(sphere::fromLonLat(p.lon, lat.toSphere(p.lat)), p, "the area's outline")) return false;
        if (u0 <= u1 && v0 <= v1) {
            // Between its points a quarter of a degree apart the outline
            // strays from the plane's straight lines by far less than this.
            double m = 0.01 * std::max(u1 - u0, v1 - v0) + 1e-6;
            w->haveArea = true;
            w->au0 = u0 - m, w->av0 = v0 - m, w->au1 = u1 + m, w->av1 = v1 + m;
        }
        u0 = std::min(u0, pu0), v0 = std::min(v0, pv0), u1 = std::max(u1, pu1), v1 = std::max(v1, pv1);
        margin = std::max(u1 - u0, v1 - v0) / 20;
    } else {
        margin = std::max(u1 - u0, v1 - v0) * std::max(in.bufferPercent, 0.0) / 100;
    }
    if (!(std::max(u1 - u0, v1 - v0) > 0)) margin = std::max(margin, 0.01);
    margin = std::max(margin, 1e-9);
    w->u0 = std::max(u0 - margin, -kMaxGnomonic), w->v0 = std::max(v0 - margin, -kMaxGnomonic);
    w->u1 = std::min(u1 + margin, kMaxGnomonic), w->v1 = std::min(v1 + margin, kMaxGnomonic);
    return true;
}

bool sphereLongitudes(SphereInput* in, std::string* error) {
    double lo = INFINITY, hi = -INFINITY;
    if (in->area != nullptr) {
        for (const AreaFeature& a : in->area->features) {
            OGREnvelope e;
            OGR_G_GetEnvelope(a.geom.get(), &e);
            lo = std::min(lo, e.MinX), hi = std::max(hi, e.MaxX);
        }
    } else {
        for (const RunSite& s : in->sites) lo = std::min(lo, s.x), hi = std::max(hi, s.x);
    }
    if (!(lo < -180 || hi > 180)) {
        in->lonStart = -180;
    } else if (lo >= 0 && hi <= 360) {
        in->lonStart = 0;
    } else if (hi - lo <= 360) {
        in->lonStart = (lo + hi) / 2 - 180;
    } else {
        *error = std::string(in->area != nullptr ? "the area" : "the points") + " span longitudes " +
                 degrees(lo) + " to " + degrees(hi) +
                 ", more than a turn: the cells cannot be written in one range of longitudes";
        return false;
    }
    return true;
}

bool sphereOf(OGRSpatialReferenceH srs, double tolerance, SphereInput* in, std::string* error) {
    char* unitName = nullptr;
    double radians = OSRGetAngularUnits(srs, &unitName);
    if (std::fabs(radians * 180 / M_PI - 1) > 1e-9) {
        *error = std::string("its geographic system's unit is not the degree (") +
                 (unitName ? unitName : "?") + "); cells on the sphere take degrees: use --planar";
        return false;
    }
    in->tolerance = tolerance;
    OGRErr err = OGRERR_NONE;
    double a = OSRGetSemiMajor(srs, &err);
    if (err == OGRERR_NONE && a > 0) in->radius = a;
    double invf = OSRGetInvFlattening(srs, &err);
    if (err == OGRERR_NONE && invf > 0) in->flattening = 1 / invf;
    return true;
}

bool sphereCells(const SphereInput& in, SphereCells* out, std::string* error) {
    SphereWindow w;
    return sphereWindow(in, &w, error) && sphereCells(in, w, out, error);
}

bool sphereCells(const SphereInput& in, const SphereWindow& w, SphereCells* out, std::string* error) {
    size_t n = in.sites.size();
    sphere::Latitudes lat(in.flattening);
    std::vector<Vec3> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = sphere::fromLonLat(in.sites[i].x, lat.toSphere(in.sites[i].y));
    Frame frame(Vec3{w.centre[0], w.centre[1], w.centre[2]});
    const double u0 = w.u0, v0 = w.v0, u1 = w.u1, v1 = w.v1;
    out->centreLon = w.centreLon, out->centreLat = w.centreLat;
    for (size_t i = 0; i < n; ++i)
        if (!(dot(g[i], frame.c) > 0)) {
            *error = "a point lies beyond the window's hemisphere";
            return false;
        }

    // The neighbours: the planar run on the stereographic projection, its
    // coordinates scaled to about a million so that single precision
    // resolves them as finely as it can.
    std::vector<Vec2d> st(n);
    double reach = 0;
    for (size_t i = 0; i < n; ++i) {
        st[i] = frame.stereographic(g[i]);
        reach = std::max(reach, std::max(std::fabs(st[i].u), std::fabs(st[i].v)));
    }
    double scale = reach > 0 ? 1048576 / reach : 1;
    for (Vec2d& p : st) p.u *= scale, p.v *= scale;
    std::vector<std::vector<int32_t>> nbr;
    std::vector<int32_t> sameAs;
    if (!planarNeighbours(st, &nbr, &sameAs, error)) return false;

    std::vector<int32_t> kept;
    for (size_t i = 0; i < n; ++i) {
        if (sameAs[i] >= 0)
            out->merged.emplace_back(static_cast<int32_t>(i), sameAs[i]);
        else
            kept.push_back(static_cast<int32_t>(i));
    }
    sphere::NearIndex index(g, kept);

    const double tolerance = in.tolerance / in.radius;
    const int32_t sides = static_cast<int32_t>(n);  // labels n..n+3: the window's sides
    // The window's sides as great circles: x . w >= 0 inside.
    const Vec3 side[4] = {frame.n - v0 * frame.c, u1 * frame.c - frame.e, v1 * frame.c - frame.n,
                          frame.e - u0 * frame.c};
    // Each vertex once, whichever cell asks: its position from the three
    // gauges (or two and a side) that make it, in one order, so that cells
    // that meet share it to the last bit, and whether a gauge is nearer.
    struct Vertex {
        Vec3 x;
        LonLat ll;
        int32_t nearer = -2;  // -2 not yet checked, -1 none, else the gauge
    };
    std::unordered_map<VertexKey, Vertex, VertexKeyHash> vertices;
    vertices.reserve(3 * n);
    // Four or more gauges on one circle (as a grid in longitude and
    // latitude has them everywhere) make one vertex, whichever three of
    // them a cell meets it by: its position from the first three.
    std::map<std::vector<int32_t>, Vec3> ties;
    std::vector<int32_t> band;
    auto circumcentre = [&](int32_t a, int32_t b, int32_t c) {
        Vec3 x = unit(cross(g[b] - g[a], g[c] - g[a]));
        return dot(x, g[a]) < 0 ? -1 * x : x;
    };
    auto vertexOf = [&](int32_t s, int32_t la, int32_t lb, Vec2d q) -> Vertex& {
        int32_t k[3] = {s, la, lb};
        std::sort(k, k + 3);
        auto it = vertices.try_emplace(VertexKey{k[0], k[1], k[2]}).first;
        Vertex& v = it->second;
        if (v.nearer != -2) return v;
        bool sideA = k[1] >= sides, sideB = k[2] >= sides;
        if (la == lb || k[0] == k[1] || k[1] == k[2] || (sideA && sideB)) {
            v.x = frame.fromGnomonic(q);  // a window corner, or a degenerate ring
        } else if (!sideB) {
            // The circumcentre of three gauges, on their side of the sphere.
            v.x = circumcentre(k[0], k[1], k[2]);
            double r = norm(v.x - g[k[0]]);
            band.clear();
            index.within(v.x, (r + kTie) * (r + kTie), &band);
            band.erase(std::remove_if(band.begin(), band.end(),
                                      [&](int32_t h) { return norm(v.x - g[h]) < r - kTie; }),
                       band.end());
            if (band.size() > 3) {
                std::sort(band.begin(), band.end());
                auto t = ties.emplace(band, Vec3{0, 0, 0});
                if (t.second) t.first->second = circumcentre(band[0], band[1], band[2]);
                v.x = t.first->second;
            }
        } else {
            // On the bisector of two gauges and a side of the window.
            Vec3 c = unit(cross(g[k[0]] - g[k[1]], side[k[2] - sides]));
            v.x = dot(c, frame.c) < 0 ? -1 * c : c;
        }
        v.ll = sphere::toLonLat(v.x);
        v.ll.lat = lat.fromSphere(v.ll.lat);
        // Every vertex must be nearest to the gauges that make it; a gauge
        // nearer to one is a neighbour the planar run did not give.
        double dg = norm(v.x - g[s]);
        double bound = dg - kTie;
        v.nearer = bound > 0 ? index.nearest(v.x, bound * bound) : -1;
        return v;
    };

    std::vector<RingVertex> ring, scratch;
    std::vector<const Vertex*> corners;
    std::vector<LonLat> lonlat, arc;
    for (int32_t s : kept) {
        std::vector<int32_t>& cand = nbr[s];
        bool away = false;
        for (;;) {
            ring.assign(
                {{{u0, v0}, sides}, {{u1, v0}, sides + 1}, {{u1, v1}, sides + 2}, {{u0, v1}, sides + 3}});
            for (int32_t h : cand) {
                if (sameAs[h] >= 0) continue;
                Vec3 d = g[s] - g[h];
                clipHalfPlane(&ring, dot(d, frame.c), dot(d, frame.e), dot(d, frame.n), h, &scratch);
                if (ring.size() < 3) break;
            }
            if (ring.size() < 3) break;
            if (w.haveArea) {
                // This ring holds the cell (checked or not): when it misses
                // the area, so does the cell.
                double cu0 = INFINITY, cv0 = INFINITY, cu1 = -INFINITY, cv1 = -INFINITY;
                for (const RingVertex& r : ring)
                    cu0 = std::min(cu0, r.q.u), cv0 = std::min(cv0, r.q.v), cu1 = std::max(cu1, r.q.u),
                    cv1 = std::max(cv1, r.q.v);
                if (cu0 > w.au1 || cu1 < w.au0 || cv0 > w.av1 || cv1 < w.av0) {
                    away = true;
                    break;
                }
            }
            corners.clear();
            bool more = false;
            for (size_t i = 0; i < ring.size(); ++i) {
                const Vertex& v =
                    vertexOf(s, ring[(i + ring.size() - 1) % ring.size()].next, ring[i].next, ring[i].q);
                int32_t h = v.nearer;
                if (h >= 0 && h != s && std::find(cand.begin(), cand.end(), h) == cand.end()) {
                    cand.push_back(h);
                    more = true;
                }
                corners.push_back(&v);
            }
            if (!more) break;
            ++out->added;
        }
        if (away) {
            ++out->away;
            continue;
        }
        // Vertices that rounding put on top of each other are one.
        size_t m = 0;
        for (size_t i = 0; i < corners.size(); ++i)
            if (m == 0 || norm(corners[i]->x - corners[m - 1]->x) > 1e-14) corners[m++] = corners[i];
        while (m > 1 && norm(corners[0]->x - corners[m - 1]->x) <= 1e-14) --m;
        corners.resize(ring.size() < 3 ? 0 : m);
        if (corners.size() < 3) {
            out->tooSmall.push_back(s);
            continue;
        }
        // Start at a vertex that is not a pole.
        size_t start = 0;
        while (start < corners.size() && sphere::atPole(corners[start]->x)) ++start;
        std::rotate(corners.begin(), corners.begin() + static_cast<long>(start % corners.size()),
                    corners.end());

        lonlat.clear();
        // Longitudes run on without jumps of a turn; along a pole's latitude
        // the ring goes west at the north pole and east at the south pole
        // (it keeps the cell on its left).
        auto push = [&](LonLat p) {
            if (lonlat.empty()) {
                p.lon = sphere::lonNear(p.lon, in.sites[s].x);
            } else {
                const LonLat& b = lonlat.back();
                if (std::fabs(p.lat) == 90 && p.lat == b.lat) {
                    double d = sphere::lonOffset(p.lon, b.lon);
                    if (p.lat > 0 && d > 0) d -= 360;
                    if (p.lat < 0 && d < 0) d += 360;
                    p.lon = b.lon + d;
                } else {
                    p.lon = sphere::lonNear(p.lon, b.lon);
                }
                if (p.lon == b.lon && p.lat == b.lat) return;
            }
            lonlat.push_back(p);
        };
        for (size_t k = 0; k < corners.size(); ++k) {
            const Vertex& a = *corners[k];
            const Vertex& b = *corners[(k + 1) % corners.size()];
            if (sphere::atPole(a.x)) {
                double poleLat = a.x.z > 0 ? 90 : -90;
                push({lonlat.back().lon, poleLat});
                push({b.ll.lon, poleLat});
            } else {
                push(a.ll);
            }
            // The arc in one direction, whichever cell writes it.
            arc.clear();
            bool forward = std::make_tuple(a.x.x, a.x.y, a.x.z) < std::make_tuple(b.x.x, b.x.y, b.x.z);
            if (forward)
                sphere::arcInterior(a.x, a.ll, b.x, b.ll, tolerance, lat, &arc);
            else
                sphere::arcInterior(b.x, b.ll, a.x, a.ll, tolerance, lat, &arc);
            if (!forward) std::reverse(arc.begin(), arc.end());
            for (const LonLat& p : arc) push(p);
        }
        push(corners[0]->ll);  // closing: a turn more or less around a pole
        bool multi = false;
        Geom shape = lonLatShape(lonlat, in.lonStart, &multi);
        if (!shape || OGR_G_IsEmpty(shape.get())) {
            out->tooSmall.push_back(s);
            continue;
        }
        out->multi = out->multi || multi;
        out->cells.push_back(SphereCell{s, std::move(shape)});
    }
    return true;
}

}  // namespace gis
