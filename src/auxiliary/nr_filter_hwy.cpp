// Noise-reduction row kernel written once with Google Highway and compiled
// for NEON and SVE; byte for byte equal to nr_filter_span_fast (and so to
// nr_filter_plane_ref). On x86 the AVX-512 form (nr_filter_avx512.cpp) uses
// one-operation 16-bit table lookups (vpermw) and multiply-adds that
// Highway 1.0.3 does not offer, and runs about 1.5 times faster than this
// body compiled for AVX3.
//
// One output sample per 16-bit lane (N = 8 on NEON, 8 .. 128 on SVE). Per window tap: the 8-bit samples widened, |v - c| clamped to K
// (the first difference from which every weight equals the weight at 39, so
// the clamp changes no weight and K < 16 S for S <= 3 table slices), the
// weight looked up in 16-entry byte slices (indices below 16, or 0x80 for
// the high byte of each lane, which reads 0: the only indices Highway's byte
// lookup defines on every target), then w * v (at most 255 * 255, exact in
// 16 bits) widened into two 32-bit sums and w into a 16-bit total (at most
// 25 * 255). The centre tap always has weight w[0]: it starts the sums.
//
// Quotient. sum < 25 * 255 * 255 < 2^24 and 1 <= total <= 25 * 255 < 2^13 are
// exact as floats, and the IEEE quotient fl(sum / total) truncated equals
// the integer quotient q = floor(sum / total):
//  - sum = q * total + r with 0 <= r < total, and q <= 255 (a weighted mean
//    of bytes);
//  - r = 0: sum / total = q exactly;
//  - else q < sum / total <= q + 1 - 1/total, at least 1/total > 2^-13 below
//    q + 1 <= 256, while the floats near q + 1 are at most 2^-15 apart, so
//    correct rounding lands on a float >= q (q itself is a float) and < q + 1.
// Division is IEEE-exact on both targets (NEON and SVE fdiv) and on x86.
//
// Choice of target. Highway's own dispatch (HWY_DYNAMIC_DISPATCH) indexes
// its table with hwy::GetChosenTarget(), a process-wide atomic that the
// first call fills in (1.0.3, targets.cc), i.e. global mutable state. Here
// foreach_target.h only compiles one namespace per target (N_NEON, N_SVE)
// and the named wrappers below call one of them directly; the caller
// picks the wrapper from the call's Kernels value. libhwy itself is not
// linked: everything used is in the headers.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_HWY_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "auxiliary/nr_filter_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Highway also compiles its baseline and SSE4 targets; only these two get a
// body.
#if HWY_TARGET == HWY_NEON || HWY_TARGET == HWY_SVE
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Weight of each 16-bit lane of d (d <= 16 * Slices - 1).
template <int Slices, class D16, class V16, class V8>
HWY_INLINE V16 LookupWeights(D16 d16, V16 d, V8 t0, V8 t1, V8 t2) {
    const hn::Repartition<uint8_t, D16> d8;
#if HWY_TARGET == HWY_NEON
    // One TBL over the 16, 32 or 48 table bytes; an index past them reads 0
    // (only the 0x80 high byte of each lane, since d < 16 * Slices).
    const uint8x16_t idx = hn::BitCast(d8, hn::Or(d, hn::Set(d16, 0x8000))).raw;
    uint8x16_t w;
    if constexpr (Slices == 1) {
        w = vqtbl1q_u8(t0.raw, idx);
    } else if constexpr (Slices == 2) {
        w = vqtbl2q_u8(uint8x16x2_t{{t0.raw, t1.raw}}, idx);
    } else {
        w = vqtbl3q_u8(uint8x16x3_t{{t0.raw, t1.raw, t2.raw}}, idx);
    }
    return hn::BitCast(d16, V8{w});
#else
    const V16 high = hn::Set(d16, 0x8000);  // high byte of each lane reads 0
    if (Slices == 1) {
        return hn::BitCast(d16, hn::TableLookupBytesOr0(t0, hn::BitCast(d8, hn::Or(d, high))));
    }
    const V16 idx = hn::Or(hn::And(d, hn::Set(d16, 15)), high);
    const auto i8 = hn::BitCast(d8, idx);
    V16 w = hn::BitCast(d16, hn::TableLookupBytesOr0(t0, i8));
    const V16 w1 = hn::BitCast(d16, hn::TableLookupBytesOr0(t1, i8));
    w = hn::IfThenElse(hn::Gt(d, hn::Set(d16, 15)), w1, w);
    if (Slices == 3) {
        const V16 w2 = hn::BitCast(d16, hn::TableLookupBytesOr0(t2, i8));
        w = hn::IfThenElse(hn::Gt(d, hn::Set(d16, 31)), w2, w);
    }
    return w;
#endif
}

// Output samples k0, k0 + N, ... while a whole vector fits before n; returns
// the first sample not written.
template <int Slices>
HWY_NOINLINE uint32_t NrRowBody(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                                uint32_t kmax, const uint8_t (*slices)[16], uint8_t* out) {
    const hn::ScalableTag<uint16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8h;  // N bytes
    const hn::Repartition<uint8_t, decltype(d16)> d8;
    const hn::Half<decltype(d16)> d16h;
    const hn::Rebind<uint32_t, decltype(d16h)> d32;  // N / 2 lanes
    const hn::Rebind<int32_t, decltype(d32)> di32;
    const hn::Rebind<float, decltype(d32)> df32;
    const hn::Rebind<uint8_t, decltype(d32)> d8q;  // N / 2 bytes
    using V16 = hn::Vec<decltype(d16)>;
    using V32 = hn::Vec<decltype(d32)>;
    const size_t N = hn::Lanes(d16);

    const auto t0 = hn::LoadDup128(d8, slices[0]);
    const auto t1 = hn::LoadDup128(d8, slices[Slices > 1 ? 1 : 0]);
    const auto t2 = hn::LoadDup128(d8, slices[Slices > 2 ? 2 : 0]);
    const V16 vmax = hn::Set(d16, static_cast<uint16_t>(kmax));
    const V16 w0 = hn::Set(d16, w40[0]);
    const V32 one = hn::Set(d32, 1u);

    uint32_t k = 0;
    for (; k + N <= n; k += static_cast<uint32_t>(N)) {
        const V16 c = hn::PromoteTo(d16, hn::LoadU(d8h, rows[2] + k + 2));
        // Centre tap: difference 0, weight w[0].
        V16 tot = w0;
        const V16 pc = hn::Mul(w0, c);
        V32 sum_lo = hn::PromoteTo(d32, hn::LowerHalf(d16h, pc));
        V32 sum_hi = hn::PromoteTo(d32, hn::UpperHalf(d16h, pc));
        for (int r = 0; r < 5; ++r) {
            const uint8_t* p = rows[r] + k;
            for (int dx = 0; dx < 5; ++dx) {
                if (r == 2 && dx == 2) continue;
                const V16 v = hn::PromoteTo(d16, hn::LoadU(d8h, p + dx));
                const V16 diff = hn::Min(hn::Sub(hn::Max(v, c), hn::Min(v, c)), vmax);
                const V16 w = LookupWeights<Slices>(d16, diff, t0, t1, t2);
                tot = hn::Add(tot, w);
                const V16 pv = hn::Mul(w, v);
                sum_lo = hn::Add(sum_lo, hn::PromoteTo(d32, hn::LowerHalf(d16h, pv)));
                sum_hi = hn::Add(sum_hi, hn::PromoteTo(d32, hn::UpperHalf(d16h, pv)));
            }
        }
        const V32 tot_lo = hn::Max(hn::PromoteTo(d32, hn::LowerHalf(d16h, tot)), one);
        const V32 tot_hi = hn::Max(hn::PromoteTo(d32, hn::UpperHalf(d16h, tot)), one);
        // Truncating conversion of the IEEE quotient (exact: see the top).
        const auto q_lo = hn::ConvertTo(
            di32, hn::Div(hn::ConvertTo(df32, hn::BitCast(di32, sum_lo)),
                          hn::ConvertTo(df32, hn::BitCast(di32, tot_lo))));
        const auto q_hi = hn::ConvertTo(
            di32, hn::Div(hn::ConvertTo(df32, hn::BitCast(di32, sum_hi)),
                          hn::ConvertTo(df32, hn::BitCast(di32, tot_hi))));
        hn::StoreU(hn::DemoteTo(d8q, q_lo), d8q, out + k);
        hn::StoreU(hn::DemoteTo(d8q, q_hi), d8q, out + k + N / 2);
    }
    return k;
}

void NrRow(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40, const uint8_t* wdiff,
           uint8_t* out) {
    // K: every weight from K on equals the weight at 39.
    uint32_t kmax = 39;
    while (kmax > 0 && w40[kmax - 1] == w40[39]) --kmax;
    alignas(16) uint8_t slices[3][16];
    for (uint32_t s = 0; s < 3; ++s) {
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t d = 16 * s + i;
            slices[s][i] = w40[d <= 39 ? d : 39];
        }
    }
    uint32_t done;
    if (kmax < 16) done = NrRowBody<1>(rows, n, w40, kmax, slices, out);
    else if (kmax < 32) done = NrRowBody<2>(rows, n, w40, kmax, slices, out);
    else done = NrRowBody<3>(rows, n, w40, kmax, slices, out);
    nr_filter_span_fast(rows, done, n, wdiff, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // one of the two targets

#if HWY_ONCE
#if TESSIVAR_HAVE_NEON_PATHS && !(HWY_TARGETS & HWY_NEON)
#error "Highway does not compile its NEON target here"
#endif
#if TESSIVAR_HAVE_SVE_PATHS && !(HWY_TARGETS & HWY_SVE)
#error "Highway does not compile its SVE target here"
#endif
namespace tessivar {

#if TESSIVAR_HAVE_NEON_PATHS
void nr_filter_row_neon(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out) {
    N_NEON::NrRow(rows, n, w40, wdiff, out);
}
#endif
#if TESSIVAR_HAVE_SVE_PATHS
void nr_filter_row_sve(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                       const uint8_t* wdiff, uint8_t* out) {
    N_SVE::NrRow(rows, n, w40, wdiff, out);
}
#endif

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_HWY_PATHS
