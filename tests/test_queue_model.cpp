// The event queue against a plain model of its order: random insertions,
// deletions (of queued and of unqueued half-edges), replacements (a queued
// half-edge's entry deleted and queued again at once, as the sweep does) and
// extractions, on priorities and x values drawn from small sets so that ties
// on priority, on x and on both are common, inside, below and above the
// window. In the sweep's pattern most priorities lie a little above the last
// one taken out and a few far above it, so that the queue's front moves up
// band by band, jumps to distant entries and comes back down. The model is a
// list searched for its least entry by (priority, x, newest first); every
// PQ_min and every extraction must agree with it.
#include <gtest/gtest.h>

#include "run/run.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "input/sitefile.h"
#include "defs.h"
#include "sweep/sweep.h"

namespace {

using tpe::Halfedge;
using tpe::Site;

// The model: the queued entries with the number of their insertion.
struct ModelEntry {
    Halfedge* he;
    double eventY;
    float x;
    uint64_t order;
};

// Index of the entry that must come out first.
size_t modelMin(const std::vector<ModelEntry>& m) {
    size_t best = 0;
    for (size_t i = 1; i < m.size(); ++i) {
        const ModelEntry& a = m[i];
        const ModelEntry& b = m[best];
        if (a.eventY < b.eventY || (a.eventY == b.eventY && (a.x < b.x || (a.x == b.x && a.order > b.order))))
            best = i;
    }
    return best;
}

struct Shape {
    int32_t sqrtNsites;
    double ymin, ymax;
    int entries;  // half-edges available
    int operations;
    int keyChoices;  // distinct y and x values: fewer means more ties
    // Priorities as the sweep makes them: near the last one taken out.
    bool sweepLike = false;
    // The sites' span of y given to the queue, when not empty.
    double siteYmin = 0, siteYmax = 0;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << "sqrt_nsites " << s.sqrtNsites << ", window " << s.ymin << ".." << s.ymax << ", " << s.entries
        << " half-edges, " << s.keyChoices << " keys" << (s.sweepLike ? ", the sweep's pattern" : "");
    if (s.siteYmax > s.siteYmin) *os << ", sites " << s.siteYmin << ".." << s.siteYmax;
}

class QueueModel : public ::testing::TestWithParam<Shape> {
  protected:
    tpe::Run run;
    tpe::Sweep& S = run.sweep;
    tpe::SiteArray& I = run.input;
    tpe::Output& O = run.output;

    void TearDown() override {
        tpe::freeinit(&S.sfl, sizeof(Site));
        S.release();
        S.releasePoolBlocks();
    }
};

TEST_P(QueueModel, EveryExtractionMatchesThePlainOrder) {
    const Shape shape = GetParam();
    std::mt19937_64 rng(0x5eed0000u + static_cast<uint64_t>(shape.sqrtNsites * 131 + shape.keyChoices));
    S.sqrt_nsites = shape.sqrtNsites;
    S.ymin = shape.ymin;
    S.ymax = shape.ymax;
    S.deltay = shape.ymax - shape.ymin;
    S.siteYmin = shape.siteYmin;
    S.siteYmax = shape.siteYmax;
    tpe::freeinit(&S.sfl, sizeof(Site));
    S.PQinitialize();

    std::vector<Halfedge> hes(static_cast<size_t>(shape.entries));
    std::vector<Site> verts(static_cast<size_t>(shape.entries));
    for (Halfedge& h : hes) h = Halfedge{};
    // Keys spread from below the window to above it, on a coarse grid.
    const double span = shape.ymax != shape.ymin ? std::fabs(shape.ymax - shape.ymin) : 10.0;
    auto key = [&](int k) {
        return static_cast<float>(shape.ymin - 0.2 * span + 1.4 * span * k / shape.keyChoices);
    };
    std::uniform_int_distribution<int> pickKey(0, shape.keyChoices);
    std::uniform_int_distribution<size_t> pickHe(0, hes.size() - 1);
    std::uniform_int_distribution<int> pickOp(0, 9);

    std::vector<ModelEntry> model;
    uint64_t insertions = 0;
    long extractions = 0, ties = 0;
    // In the sweep's pattern: the priority of the latest extraction.
    double floor = shape.ymin;
    auto queuedAt = [&](Halfedge* h) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].he == h) return static_cast<long>(i);
        return -1L;
    };
    auto extract = [&]() {
        size_t i = modelMin(model);
        tpe::Point p = S.PQ_min();
        ASSERT_EQ(p.x, model[i].x);
        ASSERT_EQ(p.y, static_cast<float>(model[i].eventY));
        Halfedge* got = S.PQextractmin();
        ASSERT_EQ(got, model[i].he) << "extraction " << extractions;
        for (const ModelEntry& e : model)
            if (e.he != got && e.eventY == model[i].eventY && e.x == model[i].x) ++ties;
        // The caller owns the extracted entry's hold; it drops it as the
        // sweep does once the event is handled.
        got->vertex = nullptr;
        floor = model[i].eventY;
        model.erase(model.begin() + static_cast<long>(i));
        ++extractions;
    };
    auto insert = [&](Halfedge* h) {
        Site* v = &verts[static_cast<size_t>(h - hes.data())];
        float offset = static_cast<float>(pickKey(rng) % 3) * static_cast<float>(span) / shape.keyChoices;
        if (shape.sweepLike) {
            // Mostly a few steps above the floor, now and then far above it
            // or past the window's top; the vertex below its priority.
            int far = pickOp(rng);
            double step = span / shape.keyChoices;
            double y = floor + step * (pickKey(rng) % 8);
            if (far == 0) y = floor + span * 0.5 * pickKey(rng) / shape.keyChoices;
            if (far == 1) y = shape.ymax + span * (pickKey(rng) % 3);
            v->pos = {key(pickKey(rng)), static_cast<float>(y) - offset};
        } else {
            v->pos = {key(pickKey(rng)), key(pickKey(rng))};
        }
        v->refCount = 1;  // another holder: deletion never pools it
        S.PQinsert(h, v, offset);
        model.push_back(
            {h, static_cast<double>(v->pos.y) + static_cast<double>(offset), v->pos.x, insertions++});
    };

    for (int step = 0; step < shape.operations; ++step) {
        int op = pickOp(rng);
        if (op < 5) {  // insert a half-edge that is not queued
            Halfedge* h = &hes[pickHe(rng)];
            if (h->vertex != nullptr) continue;
            insert(h);
        } else if (op < 7) {  // delete any half-edge, queued or not
            Halfedge* h = &hes[pickHe(rng)];
            long at = queuedAt(h);
            ASSERT_EQ(at >= 0, h->vertex != nullptr);
            S.PQdelete(h);
            ASSERT_EQ(h->vertex, nullptr);
            if (at >= 0) model.erase(model.begin() + at);
        } else if (op < 8) {  // replace a queued half-edge's entry
            Halfedge* h = &hes[pickHe(rng)];
            long at = queuedAt(h);
            if (at < 0) continue;
            S.PQdelete(h);
            model.erase(model.begin() + at);
            insert(h);
        } else if (!model.empty()) {
            extract();
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(S.PQcount, static_cast<int32_t>(model.size()));
        ASSERT_EQ(S.PQempty(), model.empty() ? 1 : 0);
    }
    while (!model.empty()) {
        extract();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(extractions, shape.operations / 20);
    EXPECT_GT(ties, 0) << "the keys should produce full ties";
}

INSTANTIATE_TEST_SUITE_P(Shapes, QueueModel,
                         ::testing::Values(
                             // The smallest table, few keys: full ties everywhere, and far more
                             // entries at once than the node array starts with.
                             Shape{2, 0, 8, 300, 60000, 6},
                             // A larger table with more distinct keys: deep heaps within buckets.
                             Shape{40, -100, 300, 2000, 200000, 400},
                             // A window of height zero: every entry in the first or last bucket.
                             Shape{5, 3, 3, 500, 60000, 10},
                             // An inverted window (ymax below ymin).
                             Shape{7, 50, -50, 500, 60000, 25},
                             // The sweep's pattern over a few hundred bands: the front moves up,
                             // jumps to far entries and is lowered again.
                             Shape{60, 0, 1000, 3000, 300000, 2000, true},
                             // The same with coarse keys: many entries of one priority.
                             Shape{60, 0, 1000, 3000, 300000, 40, true},
                             // Bands over the sites' span, a tenth of the window: most entries
                             // below or above it, in the first and the last band.
                             Shape{60, 0, 1000, 3000, 200000, 500, true, 450, 550},
                             // Random keys on bands over a span inside the window.
                             Shape{40, -100, 300, 2000, 200000, 400, false, 0, 100}));

}  // namespace
