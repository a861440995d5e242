// The side test's scan, eight doubles per operation; this file alone is
// compiled for AVX-512 and runs only on processors that have it
// (sidetest.cpp chooses).
#include <immintrin.h>

#include "sweep/sidelanes.h"
#include "sweep/sidetest.h"

namespace tpe {
namespace {

struct Avx512Lanes {
    static constexpr int32_t kWidth = 8;
    using V = __m512d;
    using M = __mmask8;
    static V set(double x) { return _mm512_set1_pd(x); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V widen(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    // Ordered comparisons: false when either side is NaN, as in C++.
    static M gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M eq(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M andM(M a, M b) { return static_cast<M>(a & b); }
    static M orM(M a, M b) { return static_cast<M>(a | b); }
    static M xorM(M a, M b) { return static_cast<M>(a ^ b); }
    static M andNotM(M a, M b) { return static_cast<M>(a & ~b); }  // a and not b
    static uint32_t bits(M m) { return static_cast<uint32_t>(m); }
    static M fromBits(uint32_t b) { return static_cast<M>(b); }
};

}  // namespace

int32_t scanAvx512(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight, const Point* p,
                   int32_t* evaluated) {
    return scanLanes<Avx512Lanes>(s, count, from, walkRight, p, evaluated);
}

}  // namespace tpe
