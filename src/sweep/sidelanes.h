// The side test for kSideTestLanes entries of SideTestArrays at once,
// written once over a set of vector operations (Lanes: Lanes::kWidth
// doubles per operation; see sidetest.cpp and the sidetest_*.cpp files for
// the sets). Each file that includes this compiles it for its own
// instruction set; everything here has internal linkage, so the copies
// never mix.
//
// Every entry goes down every branch of rightOfValues (sidetest.h), each
// value computed by the same IEEE double operation on the same operands in
// the same order as there; masks then select the branch each entry takes.
// So each comparison has the outcome it has in rightOfValues, and each
// entry's value is the one right_of gives. (Lanes where a branch does not
// apply may divide by zero or compare NaN; their values are not selected.)
#ifndef THIESSEN_SIDELANES_H
#define THIESSEN_SIDELANES_H

#include <cstdint>
#include <cstring>

#include "sweep/sidetest.h"

// The instruction set of the including file's functions, as a function
// attribute (none: the build's own).
#ifndef THIESSEN_LANES_TARGET
#define THIESSEN_LANES_TARGET
#endif

namespace tpe {
namespace {

// Bit i of the result: flag (one bit) is set in byte k + i of flags.
inline uint32_t flagBits(const uint8_t* flags, int32_t k, uint8_t flag) {
    static_assert(kSideTestLanes == 8, "one 64-bit word of flags per group of lanes");
    uint64_t v;
    std::memcpy(&v, flags + k, sizeof v);
    // One bit per byte, gathered into the top byte by the multiplication.
    v = (v / flag) & 0x0101010101010101ull;
    return static_cast<uint32_t>((v * 0x0102040810204080ull) >> 56);
}

// Bit i: right_of of entry k + i, for the kSideTestLanes entries from k.
template <class L>
THIESSEN_LANES_TARGET inline uint32_t rightOfLanes(const SideTestArrays& s, int32_t k, typename L::V px,
                                                   typename L::V py) {
    using V = typename L::V;
    using M = typename L::M;
    const V zero = L::set(0.0);
    const V one = L::set(1.0);
    const V two = L::set(2.0);
    const uint32_t verticalBits = flagBits(s.flags, k, kEntryVertical);
    uint32_t rightOfSiteBits = 0, aboveBits = 0;
    for (int32_t q = 0; q < kSideTestLanes; q += L::kWidth) {
        const int32_t i = k + q;
        // b in the vertical-bisector form, a in the other.
        V coef = L::load(s.coef + i);
        V c = L::load(s.c + i);
        V tx = L::widen(s.topX + i);
        V ty = L::widen(s.topY + i);
        V ox = L::widen(s.otherX + i);
        M rightOfSite = L::gt(px, tx);
        // Vertical-bisector form (a == 1), with b = coef.
        V b = coef;
        M bNeg = L::lt(b, zero);
        M bNonNeg = L::ge(b, zero);
        V dyp = L::sub(py, ty);
        V dxp = L::sub(px, tx);
        M slopeFirst = L::orM(L::andNotM(bNeg, rightOfSite), L::andM(rightOfSite, bNonNeg));
        M slope = L::ge(dyp, L::mul(b, dxp));
        M line = L::xorM(L::gt(L::add(px, L::mul(py, b)), c), bNeg);
        V dxs = L::sub(tx, ox);
        V lhs = L::mul(L::sub(L::mul(dxp, dxp), L::mul(dyp, dyp)), b);
        V factor = L::add(L::add(L::div(L::mul(two, dxp), dxs), one), L::mul(b, b));
        V rhs = L::mul(factor, L::mul(dxs, dyp));
        M full = L::xorM(L::lt(lhs, rhs), bNeg);
        // Slope test first: true, or else the full test decides. Line test
        // first: false, or else the full test decides.
        M aboveVertical =
            L::orM(L::andM(slopeFirst, L::orM(slope, full)), L::andNotM(L::andM(line, full), slopeFirst));
        // Horizontal-bisector form (a != 1), with a = coef; t2 = px - tx
        // is dxp.
        V a = coef;
        V yl = L::sub(c, L::mul(a, px));
        V t1 = L::sub(py, yl);
        V t3 = L::sub(yl, ty);
        M aboveHorizontal = L::gt(L::mul(t1, t1), L::add(L::mul(dxp, dxp), L::mul(t3, t3)));
        M vertical = L::fromBits(verticalBits >> q);
        M above = L::orM(L::andM(vertical, aboveVertical), L::andNotM(aboveHorizontal, vertical));
        rightOfSiteBits |= L::bits(rightOfSite) << q;
        aboveBits |= L::bits(above) << q;
    }
    const uint32_t lanes = (1u << kSideTestLanes) - 1;
    const uint32_t left = flagBits(s.flags, k, kEntrySideLeft);
    // SideLeft: 1 right of the top site, else `above`. SideRight: 0 at or
    // left of it, else not `above`.
    return (left & (rightOfSiteBits | aboveBits)) | (~left & rightOfSiteBits & ~aboveBits & lanes);
}

inline int32_t lowestBit(uint32_t v) { return __builtin_ctz(v); }
inline int32_t highestBit(uint32_t v) { return 31 - __builtin_clz(v); }

// rightOfScan (sidetest.h) over groups of lanes.
template <class L>
THIESSEN_LANES_TARGET int32_t scanLanes(const SideTestArrays& s, int32_t count, int32_t from, bool walkRight,
                                        const Point* p, int32_t* evaluated) {
    const typename L::V px = L::set(static_cast<double>(p->x));
    const typename L::V py = L::set(static_cast<double>(p->y));
    const uint32_t lanes = (1u << kSideTestLanes) - 1;
    if (walkRight) {
        for (int32_t k = from & ~(kSideTestLanes - 1); k < count; k += kSideTestLanes) {
            uint32_t valid = lanes;
            if (k < from) valid &= lanes << (from - k);
            if (count - k < kSideTestLanes) valid &= lanes >> (kSideTestLanes - (count - k));
            const uint32_t stop = ~rightOfLanes<L>(s, k, px, py) & valid;
            if (stop != 0) {
                const int32_t j = k + lowestBit(stop);
                *evaluated = j - from + 1;
                return j;
            }
        }
        *evaluated = count - from;
        return -1;
    }
    for (int32_t k = from & ~(kSideTestLanes - 1); k >= 0; k -= kSideTestLanes) {
        uint32_t valid = lanes;
        if (from - k < kSideTestLanes - 1) valid &= lanes >> (kSideTestLanes - 1 - (from - k));
        const uint32_t stop = rightOfLanes<L>(s, k, px, py) & valid;
        if (stop != 0) {
            const int32_t j = k + highestBit(stop);
            *evaluated = from - j + 1;
            return j;
        }
    }
    *evaluated = from + 1;
    return -1;
}

}  // namespace
}  // namespace tpe

#endif
