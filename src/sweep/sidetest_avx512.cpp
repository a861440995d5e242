// The side test's scan, eight doubles per operation, in AVX-512
// instructions: only the functions here are compiled for them (by their
// target attribute), and they run only on processors that have them
// (sidetest.cpp chooses).
#include "sweep/sidetest.h"

#if defined(THIESSEN_WIDE_LANES)
#include <immintrin.h>

#define THIESSEN_LANES_TARGET __attribute__((target("avx512f")))
#include "sweep/sidelanes.h"

namespace tpe {
namespace {

struct Avx512Lanes {
    static constexpr int32_t kWidth = 8;
    using V = __m512d;
    using M = __mmask8;
    THIESSEN_LANES_TARGET static V set(double x) { return _mm512_set1_pd(x); }
    THIESSEN_LANES_TARGET static V load(const double* p) { return _mm512_loadu_pd(p); }
    THIESSEN_LANES_TARGET static V widen(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    THIESSEN_LANES_TARGET static V add(V a, V b) { return _mm512_add_pd(a, b); }
    THIESSEN_LANES_TARGET static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    THIESSEN_LANES_TARGET static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    THIESSEN_LANES_TARGET static V div(V a, V b) { return _mm512_div_pd(a, b); }
    // Ordered comparisons: false when either side is NaN, as in C++.
    THIESSEN_LANES_TARGET static M gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    THIESSEN_LANES_TARGET static M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    THIESSEN_LANES_TARGET static M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    THIESSEN_LANES_TARGET static M eq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    THIESSEN_LANES_TARGET static M andM(M a, M b) { return static_cast<M>(a & b); }
    THIESSEN_LANES_TARGET static M orM(M a, M b) { return static_cast<M>(a | b); }
    THIESSEN_LANES_TARGET static M xorM(M a, M b) { return static_cast<M>(a ^ b); }
    THIESSEN_LANES_TARGET static M andNotM(M a, M b) { return static_cast<M>(a & ~b); }  // a and not b
    THIESSEN_LANES_TARGET static uint32_t bits(M m) { return static_cast<uint32_t>(m); }
    THIESSEN_LANES_TARGET static M fromBits(uint32_t b) { return static_cast<M>(b); }
};

}  // namespace

THIESSEN_LANES_TARGET int32_t scanAvx512(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight,
                                         const Point* p, int32_t* evaluated) {
    return scanLanes<Avx512Lanes>(s, count, from, walkRight, p, evaluated);
}

}  // namespace tpe

#endif
