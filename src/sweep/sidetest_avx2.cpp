// The side test's scan, four doubles per operation, in AVX2
// instructions: only the functions here are compiled for them (by their
// target attribute), and they run only on processors that have them
// (sidetest.cpp chooses).
#include "sweep/sidetest.h"

#if defined(THIESSEN_WIDE_LANES)
#include <immintrin.h>

#define THIESSEN_LANES_TARGET __attribute__((target("avx2")))
#include "sweep/sidelanes.h"

namespace tpe {
namespace {

struct Avx2Lanes {
    static constexpr int32_t kWidth = 4;
    using V = __m256d;
    using M = __m256d;
    THIESSEN_LANES_TARGET static V set(double x) { return _mm256_set1_pd(x); }
    THIESSEN_LANES_TARGET static V load(const double* p) { return _mm256_loadu_pd(p); }
    THIESSEN_LANES_TARGET static V widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    THIESSEN_LANES_TARGET static V add(V a, V b) { return _mm256_add_pd(a, b); }
    THIESSEN_LANES_TARGET static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    THIESSEN_LANES_TARGET static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    THIESSEN_LANES_TARGET static V div(V a, V b) { return _mm256_div_pd(a, b); }
    // Ordered comparisons: false when either side is NaN, as in C++.
    THIESSEN_LANES_TARGET static M gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    THIESSEN_LANES_TARGET static M lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    THIESSEN_LANES_TARGET static M ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    THIESSEN_LANES_TARGET static M eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    THIESSEN_LANES_TARGET static M andM(M a, M b) { return _mm256_and_pd(a, b); }
    THIESSEN_LANES_TARGET static M orM(M a, M b) { return _mm256_or_pd(a, b); }
    THIESSEN_LANES_TARGET static M xorM(M a, M b) { return _mm256_xor_pd(a, b); }
    THIESSEN_LANES_TARGET static M andNotM(M a, M b) { return _mm256_andnot_pd(b, a); }  // a and not b
    THIESSEN_LANES_TARGET static uint32_t bits(M m) { return static_cast<uint32_t>(_mm256_movemask_pd(m)); }
    // Lane i all ones where bit i of b is set.
    THIESSEN_LANES_TARGET static M fromBits(uint32_t b) {
        const __m256i lane = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i bit = _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(b)), lane);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(bit, lane));
    }
};

}  // namespace

THIESSEN_LANES_TARGET int32_t scanAvx2(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight,
                                       const Point* p, int32_t* evaluated) {
    return scanLanes<Avx2Lanes>(s, count, from, walkRight, p, evaluated);
}

}  // namespace tpe

#endif
