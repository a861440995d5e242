// The diagram interface: a run on sites in memory gives the edges, vertices
// and hull ids of the output file that the entry point writes for the same
// sites, edge for edge, and its records hang together.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "defs.h"
#include "output/format.h"
#include "output/output.h"
#include "run/diagram.h"
#include "run/run.h"
#include "run/hostread.h"
#include "testutil.h"
#include "thiessen.h"

namespace {

using testutil::readFile;
using testutil::scratchPath;
using testutil::writeFile;

// The output file's text as the diagram gives it.
std::string outputText(const tpe::Diagram& d) {
    std::string text;
    char buf[2 * tpe::kFixed6Max + 64];
    auto line = [&](int32_t id, const double* p) {
        char* o = tpe::formatInt(buf, id);
        *o++ = '\t';
        o = tpe::formatFixed6(o, p[0]);
        *o++ = '\t';
        o = tpe::formatFixed6(o, p[1]);
        *o++ = '\n';
        text.append(buf, static_cast<size_t>(o - buf));
    };
    for (size_t i = 0; i < d.edges.size(); ++i) {
        const tpe::DiagramEdge& e = d.edges[i];
        const tpe::DiagramEdgeDetail& x = d.details[i];
        if (!x.written) continue;
        for (int end = 0; end < 2; ++end)
            for (int k = 0; k < 2; ++k) line(e.siteId[k], x.seg[end]);
    }
    for (int32_t id : d.hullIds) {
        char* o = tpe::formatInt(buf, id);
        *o++ = '\n';
        text.append(buf, static_cast<size_t>(o - buf));
    }
    return text;
}

// The diagram's own consistency: sites, vertices and ends refer to each
// other as documented.
void checkRecords(const tpe::DiagramInput& in, const tpe::Diagram& d, const std::string& name) {
    ASSERT_EQ(d.siteOfInput.size(), in.count) << name;
    for (size_t i = 0; i < in.count; ++i) {
        const tpe::DiagramSite& s = d.sites[static_cast<size_t>(d.siteOfInput[i])];
        EXPECT_EQ(s.x, in.sites[i].x) << name;
        EXPECT_EQ(s.y, in.sites[i].y) << name;
        EXPECT_LE(s.input, static_cast<int32_t>(i)) << name;  // the first at its position
    }
    std::vector<int> uses(d.vertices.size(), 0);
    ASSERT_EQ(d.details.size(), d.edges.size()) << name;
    for (size_t i = 0; i < d.edges.size(); ++i) {
        const tpe::DiagramEdge& e = d.edges[i];
        const tpe::DiagramEdgeDetail& x = d.details[i];
        for (int k = 0; k < 2; ++k) {
            ASSERT_GE(e.site[k], 0);
            ASSERT_LT(static_cast<size_t>(e.site[k]), d.sites.size());
            EXPECT_EQ(d.sites[static_cast<size_t>(e.site[k])].id, e.siteId[k]) << name;
            if (e.vertex[k] != tpe::kOpenEnd) {
                ASSERT_LT(static_cast<size_t>(e.vertex[k]), d.vertices.size());
                ++uses[static_cast<size_t>(e.vertex[k])];
                EXPECT_EQ(x.openDir[k][0], 0.0);
                EXPECT_EQ(x.openDir[k][1], 0.0);
            } else {
                EXPECT_NE(x.openDir[k][0] * x.openDir[k][0] + x.openDir[k][1] * x.openDir[k][1], 0.0);
            }
        }
        if (!x.written) continue;
        // The written segment's points in the order of the edge's ends.
        const double* from = x.seg[x.firstIsEnd1 ? 1 : 0];
        const double* to = x.seg[x.firstIsEnd1 ? 0 : 1];
        // An open end leaves the known one in the direction given for it.
        // (The ends of a short closed edge may come out of the rounding in
        // either order, so only open ends are checked.)
        for (int k = 0; k < 2; ++k) {
            if (e.vertex[k] != tpe::kOpenEnd || e.vertex[1 - k] == tpe::kOpenEnd) continue;
            tpe::Point v = d.vertices[static_cast<size_t>(e.vertex[1 - k])];
            if (!(v.x > d.clip.xmin && v.x < d.clip.xmax && v.y > d.clip.ymin && v.y < d.clip.ymax)) continue;
            const double* open = k == 0 ? from : to;
            double along = (open[0] - v.x) * x.openDir[k][0] + (open[1] - v.y) * x.openDir[k][1];
            EXPECT_GE(along, 0.0) << name;
        }
        // A vertex inside the clip window is where the segment ends: the
        // clipping takes the vertex's y (x for a line with b = 1) and the
        // other coordinate from the edge's line.
        for (int k = 0; k < 2; ++k) {
            if (e.vertex[k] == tpe::kOpenEnd) continue;
            tpe::Point v = d.vertices[static_cast<size_t>(e.vertex[k])];
            if (v.x > d.clip.xmin && v.x < d.clip.xmax && v.y > d.clip.ymin && v.y < d.clip.ymax) {
                const double* p = k == 0 ? from : to;
                if (x.a == 1.0) {
                    EXPECT_EQ(p[1], static_cast<double>(v.y)) << name;
                    EXPECT_EQ(p[0], x.c - x.b * v.y) << name;
                } else {
                    EXPECT_EQ(p[0], static_cast<double>(v.x)) << name;
                    EXPECT_EQ(p[1], x.c - x.a * v.x) << name;
                }
            }
        }
    }
    for (size_t v = 0; v < uses.size(); ++v) EXPECT_GE(uses[v], 1) << name << ": vertex " << v;
}

// Runs the entry point on the site file at path and the diagram on the same
// sites; compares the output with what the diagram says it is.
void compareOnFile(const std::string& path) {
    tpe::SiteFile f;
    ASSERT_TRUE(tpe::readSiteFile(path.c_str(), &f)) << path;
    if (f.report.headerFault != tpe::HeaderOk) return;  // no run to compare with
    std::vector<tpe::DiagramSiteIn> sites(static_cast<size_t>(f.nsites));
    for (int32_t i = 0; i < f.nsites; ++i)
        sites[static_cast<size_t>(f.sites[i].number)] = {f.sites[i].id, f.sites[i].pos.x, f.sites[i].pos.y};
    tpe::DiagramInput in;
    in.sites = sites.data();
    in.count = sites.size();
    in.boundaryType = f.boundaryType;
    for (int i = 0; i < 4; ++i) in.header[i] = f.header[i];
    in.heldBuffer = tpe::persistentAreaBuffer();

    tpe::Diagram d;
    ASSERT_EQ(tpe::runDiagram(in, &d), tpe::DiagramStatus::Ok) << path;
    EXPECT_EQ(tpe::persistentAreaBuffer(), in.heldBuffer) << "the diagram changed the held buffer factor";
    std::string out = scratchPath("diagram.out");
    ASSERT_EQ(tpeThiessenRun(path.c_str(), out.c_str()), 0) << path;
    EXPECT_EQ(d.bufferFactor, tpe::persistentAreaBuffer()) << path;
    EXPECT_EQ(outputText(d), readFile(out)) << path;
    checkRecords(in, d, path);

    // Recording the topology alone gives the same sites, vertices and edges.
    tpe::DiagramInput bare = in;
    bare.topologyOnly = true;
    tpe::Diagram t;
    ASSERT_EQ(tpe::runDiagram(bare, &t), tpe::DiagramStatus::Ok) << path;
    EXPECT_TRUE(t.details.empty() && t.hullIds.empty()) << path;
    ASSERT_EQ(t.edges.size(), d.edges.size()) << path;
    for (size_t i = 0; i < d.edges.size(); ++i) {
        const tpe::DiagramEdge &a = d.edges[i], &b = t.edges[i];
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(a.site[k], b.site[k]) << path << ": edge " << i;
            EXPECT_EQ(a.siteId[k], b.siteId[k]) << path << ": edge " << i;
            EXPECT_EQ(a.vertex[k], b.vertex[k]) << path << ": edge " << i;
        }
        EXPECT_EQ(a.number, b.number) << path << ": edge " << i;
    }
    ASSERT_EQ(t.vertices.size(), d.vertices.size()) << path;
    for (size_t v = 0; v < d.vertices.size(); ++v) {
        EXPECT_EQ(t.vertices[v].x, d.vertices[v].x) << path << ": vertex " << v;
        EXPECT_EQ(t.vertices[v].y, d.vertices[v].y) << path << ": vertex " << v;
    }
    EXPECT_EQ(t.sites.size(), d.sites.size()) << path;
    EXPECT_EQ(t.siteOfInput, d.siteOfInput) << path;
    EXPECT_EQ(t.clip.xmin, d.clip.xmin) << path;
    EXPECT_EQ(t.clip.ymax, d.clip.ymax) << path;
}

std::vector<std::string> siteFilesIn(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
            files.push_back(dir + "/" + name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Diagram, EqualsTheOutputOnTheFixtures) {
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
    std::vector<std::string> files = siteFilesIn(THIESSEN_FIXTURES);
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) compareOnFile(f);
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
}

TEST(Diagram, EqualsTheOutputOnThePeerSuites) {
    std::string dir = std::string(THIESSEN_FIXTURES) + "/../../../shared/data/peer-suites-sites";
    std::vector<std::string> files = siteFilesIn(dir);
    if (files.empty()) GTEST_SKIP() << dir << " is absent";
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
    for (const std::string& f : files) compareOnFile(f);
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
}

// Small cases that the corpora may lack: the held factor sizing a given
// window's clip, duplicates, no sites, one site, collinear sites (edges open
// at both ends).
TEST(Diagram, EqualsTheOutputOnSmallCases) {
    const char* cases[] = {
        "1 0 0 10 4\n1 2 2\n2 8 2\n",
        "0 50\n1 0 0\n2 1 1\n",
        "1 0 0 10 4\n1 2 2\n2 8 2\n3 5 3\n",
        "0 10\n7 1 1\n8 1 1\n9 3 1\n10 1 1\n11 2 5\n",
        "0 10\n",
        "1 -5 -5 5 5\n",
        "0 10\n4 1 2\n",
        "0 0\n1 0 0\n2 1 0\n3 2 0\n4 3 0\n",
        "0 0\n1 0 0\n2 0 1\n3 0 2\n4 0 3\n",
        "0 25\n1 0 0\n2 1 0\n3 1 1\n4 0 1\n5 0.5 0.5\n",
    };
    tpe::exchangeAreaBuffer(0, 1.25);  // as a type-0 run with 25 percent leaves it
    for (const char* text : cases) compareOnFile(writeFile(scratchPath("small.txt"), text));
    tpe::exchangeAreaBuffer(0, tpe::kInitialAreaBuffer);
}

TEST(Diagram, RefusesCoordinatesThatAreNotFinite) {
    tpe::DiagramSiteIn sites[] = {{1, 0, 0}, {2, INFINITY, 1}};
    tpe::DiagramInput in;
    in.sites = sites;
    in.count = 2;
    tpe::Diagram d;
    EXPECT_EQ(tpe::runDiagram(in, &d), tpe::DiagramStatus::BadInput);
    EXPECT_TRUE(d.edges.empty());
}

}  // namespace
