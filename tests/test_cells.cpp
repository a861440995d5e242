// The host's polygons and plot commands, driven as a user drives them: the
// cells of random and degenerate site sets tile the clip window, are the
// Voronoi cells of their sites, come out as valid counterclockwise GeoJSON
// (and the same rings as CSV/WKT); malformed output files are refused with
// their line and reason; the SVG renders to a picture that is not blank.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cells/runoutput.h"
#include "testutil.h"
#include "thiessen.h"

namespace {

using testutil::readFile;
using testutil::scratchPath;
using testutil::writeFile;

const std::string kHost = THIESSEN_BINARY_DIR "/tools/thiessen";
const std::string kExample = THIESSEN_FIXTURES "/../../examples/sites.txt";

struct Pt {
    double x, y;
};

struct Win {
    double x0, y0, x1, y1;
    double area() const { return (x1 - x0) * (y1 - y0); }
    double span() const { return std::max(x1 - x0, y1 - y0); }
};

struct Polygon {
    int id;
    std::vector<Pt> ring;  // closed: the first point repeated at the end
};

struct Result {
    int status;
    std::string out, err;
};

// Quotes a word for the shell.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; returns its exit status and what it printed.
Result shell(const std::string& cmd) {
    static int counter = 0;
    ++counter;
    std::string o = scratchPath("cmd" + std::to_string(counter) + ".out");
    std::string e = scratchPath("cmd" + std::to_string(counter) + ".err");
    int rc = std::system((cmd + " >" + quote(o) + " 2>" + quote(e)).c_str());
    Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(o), readFile(e)};
    std::remove(o.c_str());
    std::remove(e.c_str());
    return r;
}

// Runs the host with the given arguments.
Result host(const std::vector<std::string>& args) {
    std::string cmd = quote(kHost);
    for (const std::string& a : args) cmd += " " + quote(a);
    return shell(cmd);
}

// The lines of a command's standard error other than the note that the
// cells come from the exact diagram and its list of the cells that differ
// from the run's edges.
std::string beyondExactNotes(const std::string& err) {
    std::string rest;
    for (const std::string& l : testutil::lines(err))
        if (l.find("the cells are those of the exact diagram") == std::string::npos &&
            l.find("its cell differs from the run's edges") == std::string::npos)
            rest += l + "\n";
    return rest;
}

// Twice the signed area of a closed ring.
double area2(const std::vector<Pt>& r) {
    double s = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i) s += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
    return s;
}

double cross(Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The part of the closed convex ring a on the left of every edge of the
// closed counterclockwise convex ring b (open result).
std::vector<Pt> intersectConvex(const std::vector<Pt>& a, const std::vector<Pt>& b) {
    std::vector<Pt> cur(a.begin(), a.end() - 1);
    for (size_t e = 0; e + 1 < b.size() && !cur.empty(); ++e) {
        Pt p0 = b[e], p1 = b[e + 1];
        std::vector<Pt> next;
        for (size_t i = 0, n = cur.size(); i < n; ++i) {
            Pt p = cur[i], q = cur[(i + 1) % n];
            double dp = cross(p0, p1, p), dq = cross(p0, p1, q);
            if (dp >= 0) next.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                double t = dp / (dp - dq);
                next.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        cur.swap(next);
    }
    if (cur.size() < 3) return {};
    cur.push_back(cur[0]);
    return cur;
}

// Parses the GeoJSON with Python's json module, checking its structure
// there, and returns the polygons; fails the test when it does not parse.
std::vector<Polygon> parseGeoJson(const std::string& path) {
    static const std::string script = writeFile(scratchPath("geojson.py"), R"(import json, sys
d = json.load(open(sys.argv[1]))
assert d["type"] == "FeatureCollection", "not a FeatureCollection"
for f in d["features"]:
    assert f["type"] == "Feature", "not a Feature"
    assert set(f["properties"]) == {"id"} and isinstance(f["properties"]["id"], int), "bad properties"
    g = f["geometry"]
    assert g["type"] == "Polygon", "not a Polygon"
    assert len(g["coordinates"]) == 1, "not exactly one ring"
    r = g["coordinates"][0]
    for p in r:
        assert len(p) == 2 and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in p), "bad position"
    print(f["properties"]["id"], len(r), " ".join(repr(float(v)) for p in r for v in p))
)");
    Result r = shell("/usr/bin/python3 " + quote(script) + " " + quote(path));
    EXPECT_EQ(r.status, 0) << "the GeoJSON does not parse: " << r.err;
    std::vector<Polygon> polys;
    std::istringstream in(r.out);
    int id;
    size_t n;
    while (in >> id >> n) {
        Polygon p{id, std::vector<Pt>(n)};
        for (Pt& q : p.ring) in >> q.x >> q.y;
        polys.push_back(p);
    }
    return polys;
}

// Parses "id,"POLYGON((x y, ...))"" lines after the header.
std::vector<Polygon> parseCsv(const std::string& text) {
    std::vector<Polygon> polys;
    std::vector<std::string> ls = testutil::lines(text);
    EXPECT_FALSE(ls.empty());
    if (ls.empty()) return polys;
    EXPECT_EQ(ls[0], "id,wkt");
    for (size_t i = 1; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        size_t open = l.find(",\"POLYGON((");
        size_t close = l.rfind("))\"");
        EXPECT_TRUE(open != std::string::npos && close != std::string::npos && close + 3 == l.size()) << l;
        if (open == std::string::npos || close == std::string::npos) continue;
        Polygon p{std::stoi(l.substr(0, open)), {}};
        std::string body = l.substr(open + 11, close - open - 11);
        for (char& c : body)
            if (c == ',') c = ' ';
        std::istringstream in(body);
        Pt q;
        while (in >> q.x >> q.y) p.ring.push_back(q);
        polys.push_back(p);
    }
    return polys;
}

// A site as the run sees it: single-precision coordinates.
struct Site {
    int id;
    double x, y;
};

float f32(double v) { return static_cast<float>(v); }

// The clip window that a run derives from these sites and this header.
Win expectedClip(int type, const double hdr[4], const std::vector<Site>& sites, double areaBuffer) {
    double xmin, xmax, ymin, ymax;
    if (type == 0) {
        areaBuffer = static_cast<double>(f32(hdr[0])) / 100 + 1;
        xmin = xmax = sites[0].x;
        ymin = ymax = sites[0].y;
        for (const Site& s : sites) {
            xmin = std::min(xmin, s.x), xmax = std::max(xmax, s.x);
            ymin = std::min(ymin, s.y), ymax = std::max(ymax, s.y);
        }
        double k = 2 * areaBuffer;
        xmin -= std::fabs(xmax - xmin) * k;
        xmax += std::fabs(xmax - xmin) * k;
        ymin -= std::fabs(ymax - ymin) * k;
        ymax += std::fabs(ymax - ymin) * k;
    } else {
        xmin = f32(hdr[0]), ymin = f32(hdr[1]), xmax = f32(hdr[2]), ymax = f32(hdr[3]);
    }
    double d = std::fabs((xmax - xmin) - (ymax - ymin)) * areaBuffer / 2.5;
    return Win{xmin - d, ymin - d, xmax + d, ymax + d};
}

// A site file and the output of a run on it.
struct Case {
    std::string sites, out;
    Win clip;
    std::vector<Site> distinct;  // the sites that the sweep takes, in file order
};

// Writes the site file and runs the library on it. For a header with a
// given window the run first takes a primer with buffer percentage
// primerPercent, which sets the buffer factor that the run then uses.
Case makeCase(const std::string& name, int type, const double hdr[4], const std::vector<Site>& sites,
              double primerPercent = 100) {
    Case c;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d %.9g %.9g %.9g %.9g\n", type, hdr[0], hdr[1], hdr[2], hdr[3]);
    std::string text = buf;
    std::vector<Site> stored;
    for (const Site& s : sites) {
        std::snprintf(buf, sizeof buf, "%d %.9g %.9g\n", s.id, s.x, s.y);
        text += buf;
        stored.push_back(Site{s.id, f32(s.x), f32(s.y)});
    }
    c.sites = writeFile(scratchPath(name + ".sites"), text);
    c.out = scratchPath(name + ".out");
    if (type != 0) {
        std::string primer =
            writeFile(scratchPath(name + ".primer"), "0 " + std::to_string(primerPercent) + "\n1 0 0\n");
        tpeThiessenRun(primer.c_str(), c.out.c_str());
    }
    tpeThiessenRun(c.sites.c_str(), c.out.c_str());
    c.clip = expectedClip(type, hdr, stored, static_cast<double>(f32(primerPercent)) / 100 + 1);
    for (size_t i = 0; i < stored.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j)
            seen = seen || (stored[j].x == stored[i].x && stored[j].y == stored[i].y);
        if (!seen) c.distinct.push_back(stored[i]);
    }
    return c;
}

// Checks that the polygons are the Voronoi cells of the sites within the
// clip window: closed counterclockwise convex rings inside the window, each
// vertex no nearer to another site than to its own, each site (inside the
// window) inside its polygon, the areas adding up to the window's, no two
// overlapping.
void checkTiling(const Case& c, const std::vector<Polygon>& polys, bool sitesInside = true) {
    const Win& w = c.clip;
    // Coordinates print with six decimals; vertices are single precision.
    double scale = std::max({w.span(), std::fabs(w.x0), std::fabs(w.x1), std::fabs(w.y0), std::fabs(w.y1)});
    double tol = 1e-6 * scale + 1e-5;
    double slack = 0;  // of the area sums: the boundary length times the size of a rounding
    std::map<int, const Site*> siteOf;
    for (const Site& s : c.distinct) siteOf[s.id] = &s;
    double total = 0;
    std::map<int, int> seen;
    for (const Polygon& p : polys) {
        SCOPED_TRACE("polygon of site " + std::to_string(p.id));
        ASSERT_EQ(siteOf.count(p.id), 1u) << "no such site";
        EXPECT_EQ(++seen[p.id], 1) << "two polygons for one site";
        ASSERT_GE(p.ring.size(), 4u);
        EXPECT_TRUE(p.ring.front().x == p.ring.back().x && p.ring.front().y == p.ring.back().y)
            << "ring not closed";
        double a = area2(p.ring) / 2;
        for (size_t i = 0; i + 1 < p.ring.size(); ++i)
            slack += std::hypot(p.ring[i + 1].x - p.ring[i].x, p.ring[i + 1].y - p.ring[i].y) *
                     (5e-7 * scale + 2e-6);
        EXPECT_GT(a, 0) << "ring not counterclockwise";
        total += a;
        const Site& s = *siteOf[p.id];
        for (size_t i = 0; i + 1 < p.ring.size(); ++i) {
            Pt q = p.ring[i];
            EXPECT_TRUE(q.x >= w.x0 - tol && q.x <= w.x1 + tol && q.y >= w.y0 - tol && q.y <= w.y1 + tol)
                << "vertex (" << q.x << ", " << q.y << ") outside the clip window";
            Pt r = p.ring[i + 1], t = p.ring[(i + 2) % (p.ring.size() - 1)];
            EXPECT_GE(cross(q, r, t), -tol * w.span()) << "not convex at (" << r.x << ", " << r.y << ")";
            double own = std::hypot(q.x - s.x, q.y - s.y);
            for (const Site& o : c.distinct)
                if (std::hypot(q.x - o.x, q.y - o.y) < own - tol) {
                    ADD_FAILURE() << "vertex (" << q.x << ", " << q.y << ") is nearer to site " << o.id;
                    break;
                }
        }
        bool inWindow = s.x >= w.x0 && s.x <= w.x1 && s.y >= w.y0 && s.y <= w.y1;
        if (inWindow) {
            for (size_t i = 0; i + 1 < p.ring.size(); ++i)
                EXPECT_GE(cross(p.ring[i], p.ring[i + 1], Pt{s.x, s.y}), -tol * w.span())
                    << "site outside its polygon";
        }
    }
    if (sitesInside) {
        EXPECT_EQ(polys.size(), c.distinct.size()) << "some site has no polygon";
    }
    EXPECT_NEAR(total, w.area(), slack) << "the polygons do not cover the clip window";
    double overlap = 0;
    for (size_t i = 0; i < polys.size(); ++i)
        for (size_t j = i + 1; j < polys.size(); ++j) {
            std::vector<Pt> both = intersectConvex(polys[i].ring, polys[j].ring);
            if (!both.empty()) overlap += area2(both) / 2;
        }
    EXPECT_LE(overlap, slack) << "the polygons overlap";
    if (std::getenv("CELLS_TEST_VERBOSE") != nullptr)
        std::printf("area off by %.3g, overlap %.3g, slack %.3g (window area %.6g)\n", total - w.area(),
                    overlap, slack, w.area());
}

// Sites at random positions in [x0, x0 + span] x [y0, y0 + span * aspect].
std::vector<Site> randomSites(unsigned seed, int n, double x0, double y0, double span, double aspect = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Site> s;
    for (int i = 0; i < n; ++i) s.push_back(Site{i + 1, x0 + u(rng) * span, y0 + u(rng) * span * aspect});
    return s;
}

struct TilingCase {
    const char* name;
    int type;
    double hdr[4];
    std::vector<Site> sites;
    double bufferPercent;  // for a header that gives the window: the primer's and --buffer's; 100 gives the
                           // default
    bool passBuffer;
};

std::vector<Site> grid(int nx, int ny, double step) {
    std::vector<Site> s;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) s.push_back(Site{i * ny + j + 1, i * step, j * step});
    return s;
}

std::vector<Site> onCircle(int n, double r) {
    std::vector<Site> s;
    for (int i = 0; i < n; ++i)
        s.push_back(Site{i + 1, r * std::cos(i * 2 * M_PI / n), r * std::sin(i * 2 * M_PI / n)});
    return s;
}

std::vector<Site> onLine(int n, double dx, double dy) {
    std::vector<Site> s;
    for (int i = 0; i < n; ++i) s.push_back(Site{10 * i + 3, 1 + i * dx, 2 + i * dy});
    return s;
}

// The sites moved by (dx, dy).
std::vector<Site> shifted(std::vector<Site> s, double dx, double dy) {
    for (Site& t : s) t.x += dx, t.y += dy;
    return s;
}

// A grid whose x are jittered by a ten-thousandth of the spacing: nearly
// cocircular, so vertices lie very close together.
std::vector<Site> jitteredGrid(unsigned seed, int nx, int ny, double step) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1e-4 * step);
    std::vector<Site> s = grid(nx, ny, step);
    for (Site& t : s) t.x += u(rng);
    return s;
}

std::vector<TilingCase> tilingCases() {
    return {
        {"uniform_buffer10", 0, {10, 0, 0, 0}, randomSites(1, 60, 0, 0, 100), 100, false},
        {"uniform_buffer0_wide", 0, {0, 0, 0, 0}, randomSites(2, 150, -50, 20, 100, 0.3), 100, false},
        // A small buffer: the window hugs the sites and cuts many cells.
        {"uniform_buffer_minus90", 0, {-90, 0, 0, 0}, randomSites(3, 100, 0, 0, 10), 100, false},
        {"window_given_default_buffer", 1, {-5, -5, 55, 35}, randomSites(4, 80, 0, 0, 50, 0.6), 100, false},
        {"window_given_buffer_option", 1, {-5, -5, 55, 35}, randomSites(5, 80, 0, 0, 50, 0.6), -50, true},
        {"window_square_tight", 1, {0, 0, 10, 10}, randomSites(6, 70, 0.01, 0.01, 9.98), 100, false},
        {"far_from_origin", 0, {10, 0, 0, 0}, randomSites(7, 50, 1e5, -2e5, 500), 100, false},
        {"small_coordinates", 0, {10, 0, 0, 0}, randomSites(8, 40, 0, 0, 1), 100, false},
        {"grid_cocircular", 0, {10, 0, 0, 0}, grid(6, 5, 3), 100, false},
        {"circle_all_hull", 0, {10, 0, 0, 0}, onCircle(24, 7), 100, false},
        {"collinear_slanted", 0, {10, 0, 0, 0}, onLine(8, 1.5, 3), 100, false},
        {"collinear_horizontal", 0, {10, 0, 0, 0}, onLine(6, 2, 0), 100, false},
        {"two_sites", 0, {10, 0, 0, 0}, {{5, 0, 0}, {6, 3, 1}}, 100, false},
        // Close to the limits of single precision: sites 16 units in the last
        // place apart, many cocircular sites, vertices in tight clusters.
        {"grid_fine_far", 0, {0, 0, 0, 0}, shifted(grid(7, 7, 0.125), 1e5, 1e5), 100, false},
        {"circle_200", 0, {0, 0, 0, 0}, onCircle(200, 10), 100, false},
        {"jittered_grid_far", 0, {-50, 0, 0, 0}, shifted(jitteredGrid(9, 20, 20, 5), -5e4, -5e4), 100, false},
    };
}

void PrintTo(const TilingCase& t, std::ostream* os) { *os << t.name; }

class CellsTile : public ::testing::TestWithParam<TilingCase> {};

TEST_P(CellsTile, PolygonsAreTheVoronoiCellsAndTileTheClipWindow) {
    const TilingCase& t = GetParam();
    Case c = makeCase(t.name, t.type, t.hdr, t.sites, t.bufferPercent);
    std::string json = scratchPath(std::string(t.name) + ".geojson");
    std::vector<std::string> args = {"polygons", c.sites, c.out, "-o", json};
    if (t.passBuffer) {
        args.push_back("--buffer");
        args.push_back(std::to_string(t.bufferPercent));
    }
    Result r = host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Cocircular sites may make the run's edges cross: the cells are then
    // the exact diagram's, which is said; nothing else is.
    EXPECT_EQ(beyondExactNotes(r.err), "");
    EXPECT_EQ(r.out, "");
    checkTiling(c, parseGeoJson(json));
}

INSTANTIATE_TEST_SUITE_P(Cases, CellsTile, ::testing::ValuesIn(tilingCases()),
                         [](const ::testing::TestParamInfo<TilingCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(Cells, CsvCarriesTheSameRingsAsGeoJsonOnStandardOutput) {
    const double hdr[4] = {10, 0, 0, 0};
    Case c = makeCase("csv", 0, hdr, randomSites(11, 40, 0, 0, 20));
    Result json = host({"polygons", c.sites, c.out});
    Result csv = host({"polygons", "--csv", c.sites, c.out});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<Polygon> a = parseGeoJson(writeFile(scratchPath("csv.geojson"), json.out));
    std::vector<Polygon> b = parseCsv(csv.out);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        ASSERT_EQ(a[i].ring.size(), b[i].ring.size());
        for (size_t k = 0; k < a[i].ring.size(); ++k) {
            EXPECT_EQ(a[i].ring[k].x, b[i].ring[k].x);
            EXPECT_EQ(a[i].ring[k].y, b[i].ring[k].y);
        }
    }
    checkTiling(c, b);
}

TEST(Cells, TheBundledExampleGivesOneCellPerSite) {
    std::string out = scratchPath("example.out");
    ASSERT_EQ(tpeThiessenRun(kExample.c_str(), out.c_str()), 0);
    std::string json = scratchPath("example.geojson");
    Result r = host({"polygons", kExample, out, "-o", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(parseGeoJson(json).size(), 30u);
}

// Sites outside a given window: those whose cells miss it are listed, one
// whose cell reaches in has its polygon, and the window is still tiled.
TEST(Cells, SitesWhoseCellsMissTheWindowAreListed) {
    const double hdr[4] = {0, 0, 10, 10};
    std::vector<Site> s = randomSites(12, 25, 0.5, 0.5, 9);
    s.push_back({997, 10.5, 5});  // outside, next to the window: its cell reaches in
    s.push_back({998, -500, 5});  // far left
    s.push_back({999, 1000, 1000});
    Case c = makeCase("outside", 1, hdr, s);
    std::string json = scratchPath("outside.geojson");
    Result r = host({"polygons", c.sites, c.out, "-o", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::lines(r.err).size(), 2u) << r.err;
    EXPECT_NE(r.err.find("site 998 at (-500.000000, 5.000000): its cell misses the clip window"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("site 999 at (1000.000000, 1000.000000): its cell misses"), std::string::npos)
        << r.err;
    std::vector<Polygon> polys = parseGeoJson(json);
    EXPECT_EQ(polys.size(), 26u);
    EXPECT_TRUE(std::any_of(polys.begin(), polys.end(), [](const Polygon& p) { return p.id == 997; }));
    checkTiling(c, polys, false);
}

// Without an edge across the window, the window is one cell: the single
// site's, or that of the site whose cell covers it.
TEST(Cells, AWindowWithoutEdgesIsOneCell) {
    const double hdr[4] = {0, 0, 10, 10};
    struct {
        const char* name;
        std::vector<Site> sites;
        int owner;
        const char* missing;
    } cases[] = {
        {"single", {{4, 3, 3}}, 4, nullptr},
        {"other_far", {{1, 5, 5}, {2, 100, 5}}, 1, "site 2 at"},
        {"owner_outside", {{1, 30, 5}, {2, 80, 5}}, 1, "site 2 at"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Case c = makeCase(std::string("whole_") + t.name, 1, hdr, t.sites);
        std::string json = scratchPath(std::string("whole_") + t.name + ".geojson");
        Result r = host({"polygons", c.sites, c.out, "-o", json});
        ASSERT_EQ(r.status, 0) << r.err;
        if (t.missing == nullptr)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(t.missing), std::string::npos) << r.err;
        std::vector<Polygon> polys = parseGeoJson(json);
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0].id, t.owner);
        EXPECT_EQ(polys[0].ring.size(), 5u);
        EXPECT_NEAR(area2(polys[0].ring) / 2, c.clip.area(), 1e-9);
    }
}

TEST(Cells, SitesSharingAPositionAreReportedAndTheRestTile) {
    const double hdr[4] = {10, 0, 0, 0};
    std::vector<Site> s = randomSites(13, 30, 0, 0, 50);
    s.push_back({101, s[3].x, s[3].y});
    s.push_back({102, s[7].x, s[7].y});
    Case c = makeCase("shared", 0, hdr, s);
    std::string json = scratchPath("shared.geojson");
    Result r = host({"polygons", c.sites, c.out, "-o", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::lines(r.err).size(), 2u) << r.err;
    EXPECT_NE(r.err.find("site 101 at"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shares its position with site 4 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("site 102 at"), std::string::npos) << r.err;
    checkTiling(c, parseGeoJson(json));
}

// Output files that are not a run's output: refused with file, line and why,
// nothing written.
TEST(Cells, MalformedOutputFilesAreRefusedWithLineAndReason) {
    // Three sites (1, 2, 3); their run writes three edge groups and the
    // hull ids 1, 3, 2.
    std::string sites = writeFile(scratchPath("bad.sites"), "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n");
    const std::string g =
        "1\t5.000000\t-22.000000\n2\t5.000000\t-22.000000\n1\t5.000000\t3.750000\n2\t5.000000\t3.750000\n";
    struct {
        const char* name;
        std::string text;
        int line;
        const char* why;
    } cases[] = {
        {"two_fields", "1\t5.0\n", 1, "neither an edge line (ID<tab>X<tab>Y) nor a hull-id line (ID): 2 tab"},
        {"word", g + "hull\n", 5, "neither an edge line"},
        {"blank", g + "\n1\n", 5, "blank line"},
        {"four_fields", "1\t5\t6\t7\n", 1, "4 tab-separated fields"},
        {"bad_coordinate", "1\t5.0\tabc\n", 1, "coordinates are not two finite numbers"},
        {"bad_id", "x1\t5.0\t1.0\n", 1, "is not a 32-bit integer"},
        {"hull_inside_group", "1\t5.0\t1.0\n2\t5.0\t1.0\n1\t6.0\t1.0\n3\n", 4,
         "the group from line 1 has 3 of its four"},
        {"ends_inside_group", g + "1\t5.0\t1.0\n2\t5.0\t1.0\n", 5, "ends inside an edge group: it has 2"},
        {"second_point_differs", "1\t5.0\t1.0\n2\t5.0\t1.5\n1\t6.0\t1.0\n2\t6.0\t1.0\n", 2,
         "repeat the point of the first"},
        {"third_id_differs", "1\t5.0\t1.0\n2\t5.0\t1.0\n3\t6.0\t1.0\n2\t6.0\t1.0\n", 3,
         "carry the id of the first"},
        {"fourth_id_differs", "1\t5.0\t1.0\n2\t5.0\t1.0\n1\t6.0\t1.0\n3\t6.0\t1.0\n", 4,
         "carry the id of the second"},
        {"edge_after_hull", g + "1\n" + g, 6, "edge line after the hull-id section"},
        {"hull_twice", g + "1\n2\n1\n", 7, "hull id 1 already listed on line 5"},
        {"unknown_site", g + "7\t1.0\t1.0\n2\t1.0\t1.0\n7\t2.0\t1.0\n2\t2.0\t1.0\n", 5,
         "site id 7 is not among the sites"},
        {"same_site_both_sides", "1\t5.0\t1.0\n1\t5.0\t1.0\n1\t6.0\t1.0\n1\t6.0\t1.0\n", 1, "on both sides"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::string out = writeFile(scratchPath(std::string("bad_") + t.name + ".out"), t.text);
        std::string target = scratchPath(std::string("bad_") + t.name + ".geojson");
        std::remove(target.c_str());
        Result r = host({"polygons", sites, out, "-o", target});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(out + ":" + std::to_string(t.line) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(t.why), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(target));
        Result p = host({"plot", sites, out, "--svg", target});
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "thiessen plot: " + r.err.substr(std::string("thiessen polygons: ").size()));
        EXPECT_FALSE(testutil::fileExists(target));
    }
    Result missing = host({"polygons", sites, scratchPath("no-such.out")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open the run output " + scratchPath("no-such.out")), std::string::npos)
        << missing.err;
    Result noSites = host({"polygons", scratchPath("no-such.sites"), scratchPath("no-such.out")});
    EXPECT_EQ(noSites.status, 1);
    EXPECT_NE(noSites.err.find("cannot open the site file " + scratchPath("no-such.sites")),
              std::string::npos)
        << noSites.err;
}

// An output that is the run's but for one edge moved is not the run's
// output on the site file: refused, naming the group, nothing written.
TEST(Cells, AnOutputWithOneEdgeMovedIsRefused) {
    std::string sites = writeFile(scratchPath("gap.sites"), "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n");
    // The run's output for these sites, with the edge between sites 1 and
    // 2 ending one unit right of the vertex where the others meet.
    std::string out = writeFile(scratchPath("gap.out"),
                                "1\t-22.000000\t17.250000\n3\t-22.000000\t17.250000\n"
                                "1\t5.000000\t3.750000\n3\t5.000000\t3.750000\n"
                                "2\t5.000000\t3.750000\n3\t5.000000\t3.750000\n"
                                "2\t80.400000\t41.450000\n3\t80.400000\t41.450000\n"
                                "1\t6.000000\t-22.000000\n2\t6.000000\t-22.000000\n"
                                "1\t6.000000\t3.750000\n2\t6.000000\t3.750000\n1\n3\n2\n");
    std::string json = scratchPath("gap.geojson");
    std::remove(json.c_str());
    Result r = host({"polygons", sites, out, "-o", json});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the output does not match the site file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the edge group on line 9 (sites 1 and 2) is not the run's"), std::string::npos)
        << r.err;
    EXPECT_FALSE(testutil::fileExists(json));
    Result p = host({"plot", sites, out, "--svg", scratchPath("gap.svg")});
    EXPECT_EQ(p.status, 1) << p.err;
}

// On a large run, whose edges are compared in parts side by side, the
// refusal still names the first group that differs wherever it lies, and a
// group too few or too many is told by the counts.
TEST(Cells, ALargeOutputIsRefusedAtItsFirstDifference) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0, 1000);
    std::string siteText = "0 10 0 0 0\n";
    char buf[64];
    for (int i = 1; i <= 40000; ++i) {
        std::snprintf(buf, sizeof buf, "%d %.3f %.3f\n", i, u(rng), u(rng));
        siteText += buf;
    }
    std::string sites = writeFile(scratchPath("large.sites"), siteText);
    std::string out = scratchPath("large.out");
    ASSERT_EQ(tpeThiessenRun(sites.c_str(), out.c_str()), 0);
    std::vector<std::string> lines;
    {
        std::istringstream in(readFile(out));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    size_t edgeLines = 0;
    while (edgeLines < lines.size() && lines[edgeLines].find('\t') != std::string::npos) ++edgeLines;
    const size_t groups = edgeLines / 4;
    ASSERT_GT(groups, 100000u);
    ASSERT_EQ(host({"polygons", sites, out, "-o", scratchPath("large.geojson")}).status, 0);
    // Moves the first end of group g one unit right (both of its lines).
    auto moved = [&](std::vector<std::string> l, size_t g) {
        for (size_t k = 4 * g; k < 4 * g + 2; ++k) {
            std::istringstream f(l[k]);
            std::string id;
            double x, y;
            f >> id >> x >> y;
            std::snprintf(buf, sizeof buf, "%s\t%.6f\t%.6f", id.c_str(), x + 1, y);
            l[k] = buf;
        }
        return l;
    };
    const size_t early = groups * 3 / 10, late = groups * 9 / 10;
    std::vector<std::string> dropped = lines, doubled = lines;
    dropped.erase(dropped.begin() + (edgeLines - 4), dropped.begin() + edgeLines);
    doubled.insert(doubled.begin() + edgeLines, lines.begin() + (edgeLines - 4), lines.begin() + edgeLines);
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string why;
    } cases[] = {
        {"one group moved late", moved(lines, late),
         "the edge group on line " + std::to_string(4 * late + 1) + " "},
        {"groups moved early and late", moved(moved(lines, late), early),
         "the edge group on line " + std::to_string(4 * early + 1) + " "},
        {"the last group left out", dropped,
         "ends after " + std::to_string(groups - 1) + " edge groups where the run writes more"},
        {"the last group twice", doubled,
         "it has " + std::to_string(groups + 1) + " edge groups where the run writes " +
             std::to_string(groups)},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::string text;
        for (const std::string& l : t.lines) text += l + "\n";
        std::string bad = writeFile(scratchPath("large-bad.out"), text);
        std::string json = scratchPath("large-bad.geojson");
        std::remove(json.c_str());
        Result r = host({"polygons", sites, bad, "-o", json});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("the output does not match the site file"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(t.why), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(json));
    }
}

// The commands' outputs never replace one of their inputs or another site
// file: refused with the reason, every file as it was.
TEST(Cells, OutputsThatWouldReplaceAnInputAreRefused) {
    const std::string siteText = "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n";
    std::string sites = writeFile(scratchPath("guard.sites"), siteText);
    std::string out = scratchPath("guard.out");
    ASSERT_EQ(tpeThiessenRun(sites.c_str(), out.c_str()), 0);
    const std::string outText = readFile(out);
    std::string other = writeFile(scratchPath("guard-other.sites"), "1 0 0 10 10\n7 1 1\n");
    std::string folder = scratchPath("guard-folder");
    std::system(("mkdir -p " + quote(folder)).c_str());
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"polygons onto the site file", {"polygons", sites, out, "-o", sites}, "is the site file"},
        {"polygons onto the run output", {"polygons", sites, out, "-o", out}, "is the run output"},
        {"plot onto the site file", {"plot", sites, out, "--svg", sites}, "is the site file"},
        {"plot onto the run output", {"plot", sites, out, "--svg", out}, "is the run output"},
        {"polygons onto another site file", {"polygons", sites, out, "-o", other}, "site file"},
        {"plot onto a folder", {"plot", sites, out, "--svg", folder}, "directory"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Result r = host(t.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(sites), siteText);
        EXPECT_EQ(readFile(out), outText);
        EXPECT_EQ(readFile(other), "1 0 0 10 10\n7 1 1\n");
    }
}

// A run output that was not computed from the site file it is read with is
// refused with one message, and nothing is written.
TEST(Cells, AnOutputOfAnotherSiteFileIsRefused) {
    const double hdr[4] = {10, 0, 0, 0};
    std::vector<Site> base = randomSites(31, 40, 0, 0, 100);
    Case c = makeCase("match", 0, hdr, base);
    // The same ids at other positions; one site more; one site fewer.
    Case moved = makeCase("match_moved", 0, hdr, randomSites(32, 40, 0, 0, 100));
    std::vector<Site> more = base;
    more.push_back({41, 50.5, 50.5});
    Case extra = makeCase("match_extra", 0, hdr, more);
    std::vector<Site> fewer(base.begin(), base.end() - 1);
    Case less = makeCase("match_less", 0, hdr, fewer);
    // The output cut short: at a group boundary (no hull ids), and halfway.
    std::vector<std::string> ls = testutil::lines(readFile(c.out));
    std::string atGroup, halfway;
    size_t edgeLines = 0;
    while (edgeLines < ls.size() && ls[edgeLines].find('\t') != std::string::npos) ++edgeLines;
    for (size_t i = 0; i < edgeLines; ++i) atGroup += ls[i] + "\n";
    for (size_t i = 0; i < edgeLines / 8 * 4; ++i) halfway += ls[i] + "\n";
    const struct {
        const char* name;
        std::string output;
        const char* why;
    } cases[] = {
        {"same ids elsewhere", moved.out, ""},
        {"an id more", extra.out, "site id 41 is not among the sites"},
        {"an id fewer", less.out, "site 40 at"},
        {"hull ids cut off", writeFile(scratchPath("match_cut.out"), atGroup), "cut short"},
        {"edge section cut halfway", writeFile(scratchPath("match_half.out"), halfway), "cut short"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::string json = scratchPath("match.geojson");
        std::remove(json.c_str());
        Result r = host({"polygons", c.sites, t.output, "-o", json});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(testutil::lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("the output does not match the site file"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(t.why), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(json));
        Result p = host({"plot", c.sites, t.output, "--svg", scratchPath("match.svg")});
        EXPECT_EQ(p.status, 1);
        EXPECT_NE(p.err.find("the output does not match the site file"), std::string::npos) << p.err;
    }
}

// A site file edited after the run (here its buffer percentage): refused as
// another file's output, not written with cells left out.
TEST(Cells, AnEditedSiteFileIsRefused) {
    std::string sites = writeFile(scratchPath("edited.txt"), "0 10 0 0 0\n1 2 2\n2 8 2\n3 5 8\n4 5 5\n");
    std::string out = scratchPath("edited.out");
    ASSERT_EQ(host({sites, out}).status, 0);
    writeFile(sites, "0 50 0 0 0\n1 2 2\n2 8 2\n3 5 8\n4 5 5\n");
    std::string json = scratchPath("edited.geojson");
    std::remove(json.c_str());
    Result r = host({"polygons", sites, out, "-o", json});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the output does not match the site file"), std::string::npos) << r.err;
    EXPECT_FALSE(testutil::fileExists(json));
}

// A write that fails halfway (here at a file-size limit) leaves the target
// as it was and no temporary file beside it.
TEST(Cells, AFailedWriteLeavesTheTargetAsItWas) {
    const double hdr[4] = {10, 0, 0, 0};
    Case c = makeCase("partial", 0, hdr, randomSites(33, 400, 0, 0, 100));
    std::string folder = scratchPath("partial-folder");
    std::system(("rm -rf " + quote(folder) + " && mkdir -p " + quote(folder)).c_str());
    std::string json = writeFile(folder + "/cells.geojson", "old cells\n");
    std::string svg = writeFile(folder + "/cells.svg", "old picture\n");
    // With SIGXFSZ ignored a write past the limit fails with EFBIG.
    std::string limited = "trap '' XFSZ; ulimit -f 8; " + quote(kHost);
    Result r = shell(limited + " polygons " + quote(c.sites) + " " + quote(c.out) + " -o " + quote(json));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + json), std::string::npos) << r.err;
    Result p = shell(limited + " plot " + quote(c.sites) + " " + quote(c.out) + " --svg " + quote(svg));
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(readFile(json), "old cells\n");
    EXPECT_EQ(readFile(svg), "old picture\n");
    Result ls = shell("ls -A " + quote(folder));
    EXPECT_EQ(ls.out, "cells.geojson\ncells.svg\n");
}

// The SVG title names the site file; a name that is not UTF-8, or holds
// characters that XML escapes or forbids, still gives a well-formed document.
TEST(Cells, TheSvgTitleOfAnyFileNameIsWellFormed) {
    std::string name = scratchPath(std::string("t\xff\xfe&<\x01 \xc3\xa9.sites"));
    writeFile(name, "0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n");
    std::string out = scratchPath("title.out");
    ASSERT_EQ(tpeThiessenRun(name.c_str(), out.c_str()), 0);
    std::string svg = scratchPath("title.svg");
    Result r = host({"plot", name, out, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    Result x = shell(
        "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; "
        "t = E.parse(sys.argv[1]).getroot().find(\"{http://www.w3.org/2000/svg}title\").text; "
        "sys.stdout.buffer.write(t.encode(\"utf-8\"))' " +
        quote(svg));
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_NE(x.out.find("t\\xFF\\xFE&<\\x01 \xc3\xa9.sites"), std::string::npos) << x.out;
}

// The run output's parser, shared with the oracle's test: lenient for the
// commands, held to the run's own printing for the tests that check it.
TEST(RunOutputParser, AsWrittenHoldsTheRunsPrinting) {
    const std::string group =
        "1\t5.000000\t-22.000000\n2\t5.000000\t-22.000000\n"
        "1\t5.000000\t3.750000\n2\t5.000000\t3.750000\n";
    const struct {
        const char* name;
        std::string text;
        bool lenient, asWritten;
    } cases[] = {
        {"as the run writes it", group + "1\n2\n", true, true},
        {"fewer decimals", "1\t5.0\t-22.0\n2\t5.0\t-22.0\n1\t5.0\t3.75\n2\t5.0\t3.75\n1\n", true, false},
        {"an exponent", "1\t5e0\t1.000000\n2\t5e0\t1.000000\n1\t5e0\t1.000000\n2\t5e0\t1.000000\n", true,
         false},
        {"a plus sign",
         "+1\t5.000000\t1.000000\n2\t5.000000\t1.000000\n+1\t6.000000\t1.000000\n"
         "2\t6.000000\t1.000000\n",
         true, false},
        {"CR LF line ends",
         "1\t5.000000\t1.000000\r\n2\t5.000000\t1.000000\r\n1\t6.000000\t1.000000\r\n"
         "2\t6.000000\t1.000000\r\n",
         true, false},
        {"no line feed at the end", group + "1\n2", true, false},
        {"a group cut short", group.substr(0, group.size() / 2), false, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        cells::RunOutput out;
        std::string error;
        EXPECT_EQ(cells::parseRunOutput(t.text, "o", &out, &error), t.lenient) << error;
        EXPECT_EQ(cells::parseRunOutput(t.text, "o", &out, &error, cells::Layout::AsWritten), t.asWritten)
            << error;
    }
    cells::RunOutput out;
    std::string error;
    ASSERT_TRUE(cells::parseRunOutput(group + "1\n2\n", "o", &out, &error, cells::Layout::AsWritten))
        << error;
    ASSERT_EQ(out.groups.size(), 1u);
    EXPECT_EQ(out.groups[0].id[0], 1);
    EXPECT_EQ(out.groups[0].id[1], 2);
    EXPECT_EQ(out.groups[0].y[0], -22.0);
    EXPECT_EQ(out.groups[0].y[1], 3.75);
    EXPECT_EQ(out.hull, (std::vector<int32_t>{1, 2}));
}

// Nearly collinear sites of mixed scale: the run's single-precision
// arithmetic once gave site 18 a ring, as read back from the printed edges,
// that missed it. From the diagram itself every site has its cell and lies
// in it.
TEST(Cells, NearlyCollinearSitesOfMixedScaleEachHoldTheirCell) {
    std::string sites = writeFile(scratchPath("stray.sites"),
                                  "0 10.0 0.0 0.0 0.0\n"
                                  "1 0.36228094 0.0255071848\n"
                                  "2 0.0127660655 0.00089882176\n"
                                  "3 5.6388379 0.397014841\n"
                                  "4 1159.18831 81.6151223\n"
                                  "5 20.0840521 1.41406178\n"
                                  "6 8375.34296 589.684021\n"
                                  "7 42.4828744 2.99110071\n"
                                  "8 172.499826 12.1452181\n"
                                  "9 8292.89557 583.879445\n"
                                  "10 8638.54818 608.216229\n"
                                  "11 575.891229 40.5469017\n"
                                  "12 145.339957 10.2329704\n"
                                  "13 21.7350794 1.53030546\n"
                                  "14 86.0563909 6.05898688\n"
                                  "15 0.932408086 0.0656482121\n"
                                  "16 2901.15493 204.261894\n"
                                  "17 0.891878531 0.0627946117\n"
                                  "18 0.00189305888 0.000133284795\n"
                                  "19 0.777124827 0.0547150967\n"
                                  "20 9.11749832 0.641937556\n"
                                  "21 5.46127727 0.384512755\n"
                                  "22 0.00106701833 7.5125713e-05\n"
                                  "23 4.56205264 0.321201106\n"
                                  "24 1791.38193 126.126074\n"
                                  "25 393.847266 27.7296455\n"
                                  "26 0.359234763 0.0252927055\n");
    std::string out = scratchPath("stray.out");
    ASSERT_EQ(tpeThiessenRun(sites.c_str(), out.c_str()), 0);
    std::string json = scratchPath("stray.geojson");
    Result r = host({"polygons", sites, out, "-o", json});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(beyondExactNotes(r.err), "");
    std::vector<Polygon> polys = parseGeoJson(json);
    ASSERT_EQ(polys.size(), 26u);
    for (const Polygon& p : polys)
        if (p.id == 18) {
            Pt s{static_cast<float>(0.00189305888), static_cast<float>(0.000133284795)};
            for (size_t i = 0; i + 1 < p.ring.size(); ++i)
                EXPECT_GE(cross(p.ring[i], p.ring[i + 1], s), 0) << "site 18 outside its cell";
        }
}

TEST(Cells, WrongCommandLinesGiveUsage) {
    const char* polygonsUsage = "usage: thiessen polygons SITES RUN-OUTPUT";
    const char* plotUsage = "usage: thiessen plot SITES RUN-OUTPUT --svg FILE";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"polygons"}, polygonsUsage},
        {{"polygons", "a"}, polygonsUsage},
        {{"polygons", "a", "b", "c"}, polygonsUsage},
        {{"polygons", "a", "b", "--frobnicate"}, polygonsUsage},
        {{"polygons", "a", "b", "-o"}, polygonsUsage},
        {{"polygons", "a", "b", "--buffer", "ten"}, "--buffer takes a number, not 'ten'"},
        {{"plot", "a", "b"}, plotUsage},
        {{"plot", "a", "b", "--svg"}, plotUsage},
        {{"plot", "a", "b", "--svg", "c.svg", "--fit", "everything"}, plotUsage},
    };
    for (const auto& t : cases) {
        Result r = host(t.args);
        EXPECT_EQ(r.status, 2) << t.args.back();
        EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
    }
}

// Renders an SVG with rsvg-convert, width pixels wide (0: its own size), and
// reads the PNG back with a small decoder: "width height colours darkTop
// darkBottom", the dark pixels (the site dots) counted in the upper and the
// lower half of the picture.
std::string renderStats(const std::string& svg, int width = 0) {
    std::string png = svg + ".png";
    std::string size = width > 0 ? " -w " + std::to_string(width) : "";
    Result r = shell("rsvg-convert" + size + " " + quote(svg) + " -o " + quote(png));
    EXPECT_EQ(r.status, 0) << r.err;
    static const std::string script = writeFile(scratchPath("png.py"), R"(import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
assert depth == 8 and ctype in (2, 6), "unexpected pixel format"
bpp = 4 if ctype == 6 else 3
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours, dark = set(), [0, 0]
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(w):
        px = bytes(line[x * bpp:x * bpp + bpp])
        colours.add(px)
        if px[0] < 40 and px[1] < 40 and px[2] < 40 and (bpp == 3 or px[3] > 200):
            dark[0 if y < h // 2 else 1] += 1
    prev = line
print(w, h, len(colours), dark[0], dark[1])
)");
    Result s = shell("/usr/bin/python3 " + quote(script) + " " + quote(png));
    EXPECT_EQ(s.status, 0) << s.err;
    return s.out;
}

TEST(Cells, PlotRendersToAPictureThatIsNotBlank) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
    struct {
        const char* name;
        int type;
        double hdr[4];
        std::vector<Site> sites;
        std::vector<std::string> extra;
    } cases[] = {
        {"random", 0, {10, 0, 0, 0}, randomSites(21, 60, 0, 0, 100), {}},
        {"random_fit_sites", 0, {10, 0, 0, 0}, randomSites(22, 60, 0, 0, 100), {"--fit", "sites"}},
        // Far from the origin with a tiny extent: the drawing must still scale.
        {"tiny_far", 0, {10, 0, 0, 0}, randomSites(23, 30, 3e4, 3e4, 0.5), {}},
        {"huge", 0, {10, 0, 0, 0}, randomSites(24, 30, -1e8, 0, 3e8), {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Case c = makeCase(std::string("plot_") + t.name, t.type, t.hdr, t.sites);
        std::string svg = scratchPath(std::string("plot_") + t.name + ".svg");
        std::vector<std::string> args = {"plot", c.sites, c.out, "--svg", svg};
        args.insert(args.end(), t.extra.begin(), t.extra.end());
        Result r = host(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream stats(renderStats(svg, 400));
        int w = 0, h = 0, colours = 0, darkTop = 0, darkBottom = 0;
        ASSERT_TRUE(stats >> w >> h >> colours >> darkTop >> darkBottom);
        EXPECT_EQ(w, 400);
        EXPECT_GT(h, 100);
        EXPECT_GE(colours, 10) << "the picture is (nearly) blank";
        EXPECT_GT(darkTop + darkBottom, 0) << "no site dots";
    }
}

// Two sites in the upper half of the window: with y pointing up their dots
// are in the upper half of the picture.
TEST(Cells, PlotPutsYUp) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
    const double hdr[4] = {0, 0, 10, 10};
    Case c = makeCase("plot_up", 1, hdr, {{1, 2, 8}, {2, 8, 9}});
    std::string svg = scratchPath("plot_up.svg");
    Result r = host({"plot", c.sites, c.out, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream stats(renderStats(svg));
    int w = 0, h = 0, colours = 0, darkTop = 0, darkBottom = 0;
    ASSERT_TRUE(stats >> w >> h >> colours >> darkTop >> darkBottom);
    EXPECT_GT(darkTop, 20);
    EXPECT_EQ(darkBottom, 0);
}

}  // namespace
