// The sort of the site array: sweep order (y, then x, then the file
// position for sites at one position), the same as a comparison sort with
// that order gives, for arrays full of ties, both zeros, negative values,
// tiny and huge magnitudes, and for the sizes at which the sort's passes
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <random>
#include <vector>

#include "input/sitefile.h"

namespace {

using tpe::Site;

bool sweepOrderRef(const Site& a, const Site& b) {
    if (a.pos.y != b.pos.y) return a.pos.y < b.pos.y;
    if (a.pos.x != b.pos.x) return a.pos.x < b.pos.x;
    return a.number < b.number;
}

// Sorts `in` (in file order) with sortSites and with std::sort; both must
// agree element for element, zeros compared by their sign bit too.
void expectSameOrder(const std::vector<Site>& in) {
    std::vector<Site> want = in;
    std::sort(want.begin(), want.end(), sweepOrderRef);
    std::vector<Site> work = in;
    tpe::SiteArray I;
    I.sites = work.data();
    I.nsites = static_cast<int32_t>(work.size());
    I.sortSites();
    I.sites = nullptr;
    I.nsites = 0;
    ASSERT_EQ(work.size(), want.size());
    for (size_t i = 0; i < work.size(); ++i) {
        ASSERT_EQ(work[i].number, want[i].number) << "position " << i << " of " << work.size();
        ASSERT_EQ(work[i].id, want[i].id);
    }
}

// n sites in file order, coordinates drawn from `values`.
std::vector<Site> sitesFrom(const std::vector<float>& values, size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    std::vector<Site> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i].pos = {values[pick(rng)], values[pick(rng)]};
        v[i].number = static_cast<int32_t>(i);
        v[i].id = static_cast<int32_t>(1000 + i);
        v[i].refCount = 0;
    }
    return v;
}

TEST(SiteOrder, TiesZerosAndSignsSortAsTheComparisonSortDoes) {
    std::mt19937 rng(99);
    const std::vector<float> few = {0.0f,   -0.0f,   1.0f,    -1.0f,    2.5f,    -2.5f,
                                    1e-40f, -1e-40f, FLT_MAX, -FLT_MAX, FLT_MIN, 3.0f};
    for (size_t n : {2u, 3u, 17u, 1000u, 50000u}) expectSameOrder(sitesFrom(few, n, rng));
}

TEST(SiteOrder, RandomCoordinatesSortAsTheComparisonSortDoes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-5000.0f, 5000.0f);
    std::vector<float> many(4000);
    for (float& f : many) f = u(rng);
    for (size_t n : {1u, 2u, 100u, 4000u, 200000u}) expectSameOrder(sitesFrom(many, n, rng));
    // Integer grids: equal high digits everywhere, most passes skipped.
    std::vector<float> grid;
    for (int i = 0; i < 64; ++i) grid.push_back(static_cast<float>(i));
    expectSameOrder(sitesFrom(grid, 100000, rng));
}

TEST(SiteOrder, AnArrayNotInFileOrderStillSortsByPosition) {
    std::mt19937 rng(3);
    std::vector<Site> v = sitesFrom({1.0f, 2.0f, 3.0f}, 5000, rng);
    std::shuffle(v.begin(), v.end(), rng);  // numbers no longer ascend
    expectSameOrder(v);
}

}  // namespace
