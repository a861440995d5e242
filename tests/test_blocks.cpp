// Blocks over the beach line: whole runs give the same bytes with blocks
// forced on (tiny leaves and groups, so that every split and merge path
// runs) as with blocks never built; the switch builds them for long walks
// only; and the memo's premise, that a certified right_of value stays for
// the same x and a larger y, holds on edges of every kind.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "defs.h"
#include "sweep/blocks.h"
#include "sweep/sweep.h"
#include "testutil.h"

namespace {

// Each test has a run of its own, with the tuning it sets.
class Blocks : public ::testing::Test {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;
    tpe::SiteArray& I = run.input;
    tpe::Output& O = run.output;

    tpe::BeachBlockTuning& beachTuning = S.beachTuning;
    const tpe::BeachBlockStats& beachStats = S.beachStats;
};

std::string siteFile(const std::string& header, const std::vector<std::pair<float, float>>& pts) {
    std::string text = header + "\n";
    char line[96];
    int id = 1;
    for (const auto& p : pts) {
        std::snprintf(line, sizeof line, "%d %.9g %.9g\n", id++, static_cast<double>(p.first),
                      static_cast<double>(p.second));
        text += line;
    }
    return text;
}

struct Input {
    const char* name;
    std::string text;
};

std::vector<Input> inputs() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Input> v;
    auto add = [&](const char* name, const std::string& header, std::vector<std::pair<float, float>> pts) {
        v.push_back({name, siteFile(header, pts)});
    };
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 3000; ++i) pts.push_back({5000.0f, static_cast<float>(u(rng) * 10000)});
    add("vertical line", "0 10 0 0 0", pts);
    add("vertical line, explicit window", "1 0 0 10000 10000", pts);
    pts.clear();
    for (int i = 0; i < 3000; ++i) pts.push_back({static_cast<float>(u(rng) * 10000), 77.0f});
    add("horizontal line", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 4000; ++i) {
        double t = u(rng) * 6.283185307179586;
        pts.push_back(
            {static_cast<float>(5000 + 5000 * std::cos(t)), static_cast<float>(5000 + 5000 * std::sin(t))});
    }
    add("circle", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 4000; ++i)
        pts.push_back({static_cast<float>(u(rng) * 1000), static_cast<float>(u(rng) * 1000)});
    add("uniform", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) pts.push_back({static_cast<float>(i), static_cast<float>(j)});
    add("grid", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 3000; ++i)
        pts.push_back({static_cast<float>(100 + (i % 3)), static_cast<float>(u(rng) * 100)});
    add("three vertical lines", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 3000; ++i) {
        float x = i % 40 == 0 ? static_cast<float>(100 + u(rng)) : 100.0f;
        pts.push_back({x, static_cast<float>(i) * 0.01f});
    }
    add("vertical line with sites beside it", "0 10 0 0 0", pts);
    pts.clear();
    for (int i = 0; i < 3000; ++i)
        pts.push_back({16777216.0f + static_cast<float>(i % 4), 1e7f + static_cast<float>(i)});
    add("tiny spread far out", "0 10 0 0 0", pts);
    return v;
}

TEST_F(Blocks, ForcedBlocksGiveTheSameBytesAsThePlainWalk) {
    for (const Input& in : inputs()) {
        SCOPED_TRACE(in.name);
        beachTuning.forceOn = false;
        beachTuning.buildSteps = 1 << 30;  // never built
        std::string plain = testutil::runOn(run, in.text);
        EXPECT_EQ(beachStats.builds, 0);
        for (int size : {1, 2, 5, 32}) {
            SCOPED_TRACE(size);
            beachTuning.forceOn = true;
            beachTuning.leafSize = size;
            beachTuning.groupSize = size < 2 ? 2 : size;
            std::string blocked = testutil::runOn(run, in.text);
            EXPECT_GE(beachStats.builds, 1);
            EXPECT_EQ(blocked, plain);
        }
    }
}

// Memory running out at any leaf or group the blocks take (the first
// build's first group, a split, a rebuild) ends the run as out of memory,
// with every leaf and group given back, and the next run on the same
// object is whole.
TEST_F(Blocks, MemoryRunningOutInTheBlocksLosesNone) {
    std::vector<Input> all = inputs();
    for (const char* name : {"vertical line", "circle"}) {
        SCOPED_TRACE(name);
        const Input* in = nullptr;
        for (const Input& i : all)
            if (std::string(i.name) == name) in = &i;
        ASSERT_NE(in, nullptr);
        beachTuning.forceOn = true;
        beachTuning.leafSize = 2;
        beachTuning.groupSize = 2;
        std::string whole = testutil::runOn(run, in->text);
        for (int64_t k : {0, 1, 2, 3, 4, 5, 8, 33, 400}) {
            SCOPED_TRACE(k);
            S.beachAllocationsLeft = k;
            int result = 0;
            std::string cut = testutil::runOn(run, in->text, &result);
            EXPECT_EQ(result, 1);
            EXPECT_EQ(cut, "");
            EXPECT_EQ(S.beachBlocksLive, 0);
            S.beachAllocationsLeft = -1;
            EXPECT_EQ(testutil::runOn(run, in->text), whole);
            EXPECT_EQ(S.beachBlocksLive, 0);
        }
    }
}

TEST_F(Blocks, TheSwitchBuildsBlocksForLongWalksOnly) {
    beachTuning.forceOn = false;
    // A walk computes values in the leaf where it stops, about half a leaf
    // of them; the ratio below is for leaves of 32 to 64 half-edges.
    beachTuning.leafSize = 32;
    std::vector<Input> all = inputs();
    for (const Input& in : all) {
        testutil::runOn(run, in.text);
        std::string name = in.name;
        if (name == "vertical line") {
            EXPECT_GE(beachStats.builds, 1) << name;
            // The walks pass nearly the whole beach line inside blocks.
            EXPECT_GT(beachStats.passed, 20 * beachStats.rightOfCalls) << name;
        }
        if (name == "uniform" || name == "grid") {
            EXPECT_EQ(beachStats.builds, 0) << name;
        }
    }
}

// For edges between random sites of both forms (and near-degenerate
// pairs), a fixed query x and rising y: wherever a walk's value is
// certified to persist, right_of keeps that value at every larger y.
TEST_F(Blocks, ACertifiedValueStaysForTheSameXAndALargerY) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    S.sqrt_nsites = 8;
    tpe::freeinit(&S.efl, sizeof(tpe::Edge));
    int certified = 0, checked = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        tpe::Site s[2]{};
        double scale = trial % 3 == 0 ? 1e-3 : trial % 3 == 1 ? 1.0 : 1e4;
        s[0].pos = {static_cast<float>(u(rng) * scale), static_cast<float>(u(rng) * scale)};
        switch (trial % 5) {
            case 0:
                s[1].pos = {s[0].pos.x, static_cast<float>(s[0].pos.y + std::fabs(u(rng)) * scale + 1e-3f)};
                break;
            case 1: s[1].pos = {std::nextafter(s[0].pos.x, 1e9f), s[0].pos.y + 1}; break;
            default: s[1].pos = {static_cast<float>(u(rng) * scale), static_cast<float>(u(rng) * scale)};
        }
        if (s[1].pos.x == s[0].pos.x && s[1].pos.y == s[0].pos.y) continue;
        if (s[1].pos.y < s[0].pos.y) std::swap(s[0].pos, s[1].pos);
        tpe::Edge* e = S.bisect(&s[0], &s[1]);
        for (int side : {tpe::SideLeft, tpe::SideRight}) {
            tpe::Halfedge h{};
            h.edge = e;
            h.side = static_cast<int8_t>(side);
            // The value that lets a walk go on: 1 for SideLeft, 0 for SideRight.
            int goOn = side == tpe::SideLeft ? 1 : 0;
            for (int q = 0; q < 8; ++q) {
                float x = q == 0 ? s[1].pos.x : static_cast<float>(s[1].pos.x + u(rng) * scale * 2);
                float y = s[1].pos.y;
                bool seen = false;
                for (int step = 0; step < 400; ++step) {
                    tpe::Point p{x, y};
                    int v = tpe::right_of(&h, &p);
                    if (seen) {
                        ++checked;
                        ASSERT_EQ(v, goOn) << "x " << x << " y " << y << " trial " << trial;
                    } else if (v == goOn && tpe::outcomePersists(&h, &p)) {
                        seen = true;
                        ++certified;
                    }
                    // Adjacent floats first, then growing steps.
                    y = step < 100 ? std::nextafter(y, 1e30f)
                                   : static_cast<float>(y + std::fabs(u(rng)) * scale * 0.1);
                }
            }
        }
        S.makefree(reinterpret_cast<tpe::Freenode*>(e), &S.efl);
    }
    S.releasePoolBlocks();
    // Not a vacuous pass: many values were certified and then checked.
    EXPECT_GT(certified, 1000);
    EXPECT_GT(checked, 100000);
}

}  // namespace
