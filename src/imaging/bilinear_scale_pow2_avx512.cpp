// AVX-512 form of the power-of-two scaler: 64 outputs per step, the AVX2
// form's arithmetic on 512-bit vectors. One masked load takes the step's
// 64 / K + 1 source columns and VPERMB spreads them into the (column, next
// column) byte pairs of the 32 words of each half; PMADDUBSW with the
// weights (K - m, m) * wy, the two rows added, shifted by 2 log2 K and
// packed within the 128-bit lanes, gives the 64 bytes in order.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // gcc 12's own AVX-512 headers
#endif

namespace tessivar {
namespace bilinear {
namespace {

struct Tables {
    __m512i lo, hi;          // pair indices, from the step's first source column
    __m512i lo_end, hi_end;  // the same for the last step of a whole row
    __m512i w[9];            // pair weights by wy = 0 .. 8
};

// Bytes loads at p0 and p1 take: the step's columns and, but for the last
// step of a row, the next one.
template <uint32_t Shift, bool Two, bool Last>
TESSIVAR_TARGET_AVX512 inline void step(const uint8_t* p0, const uint8_t* p1, __m512i lo,
                                        __m512i hi, __m512i w0, __m512i w1, uint8_t* out) {
    constexpr uint32_t kBytes = (64 >> Shift) + (Last ? 0 : 1);  // <= 33
    const __mmask64 m = (__mmask64{1} << kBytes) - 1;
    const __m512i s0 = _mm512_maskz_loadu_epi8(m, p0);
    __m512i a = _mm512_maddubs_epi16(_mm512_permutexvar_epi8(lo, s0), w0);
    __m512i b = _mm512_maddubs_epi16(_mm512_permutexvar_epi8(hi, s0), w0);
    if (Two) {
        const __m512i s1 = _mm512_maskz_loadu_epi8(m, p1);
        a = _mm512_add_epi16(a, _mm512_maddubs_epi16(_mm512_permutexvar_epi8(lo, s1), w1));
        b = _mm512_add_epi16(b, _mm512_maddubs_epi16(_mm512_permutexvar_epi8(hi, s1), w1));
    }
    a = _mm512_srli_epi16(a, 2 * Shift);
    b = _mm512_srli_epi16(b, 2 * Shift);
    _mm512_storeu_si512(out, _mm512_packus_epi16(a, b));
}

template <uint32_t Shift, bool Two>
TESSIVAR_TARGET_AVX512 void row(const Pow2Row& r, uint32_t n, const Tables& t, uint8_t* out) {
    constexpr uint32_t kCols = 64 >> Shift;  // source columns per step
    const __m512i w0 = t.w[r.wy0], w1 = t.w[r.wy1];
    uint32_t k = 0, c = 0;
    // A step loads and uses columns c .. c + kCols (the last output's next
    // column).
    for (; k + 64 <= n && c + kCols < r.cols; k += 64, c += kCols) {
        step<Shift, Two, false>(r.s0 + c, r.s1 + c, t.lo, t.hi, w0, w1, out + k);
    }
    if (k < n && n - k <= 64 && n == r.cols << Shift && n >= 64) {
        // The rest of a whole row in one step that ends on its last output
        // (rewriting some outputs with the same values).
        const uint32_t base = r.cols - kCols;
        step<Shift, Two, true>(r.s0 + base, r.s1 + base, t.lo_end, t.hi_end, w0, w1,
                               out + n - 64);
        return;
    }
    for (; k < n; k += 64, c += kCols) {
        uint8_t p0[kPow2PadBytes], p1[kPow2PadBytes], o[64];
        pad_source(r.s0, c, r.cols, p0, kPow2PadBytes);
        if (Two) pad_source(r.s1, c, r.cols, p1, kPow2PadBytes);
        step<Shift, Two, false>(p0, p1, t.lo, t.hi, w0, w1, o);
        std::memcpy(out + k, o, n - k < 64 ? n - k : 64);
    }
}

// One row for the shared row loop (scale_pow2_rows).
template <uint32_t Shift>
TESSIVAR_TARGET_AVX512 void row_of(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out) {
    const Tables& t = *static_cast<const Tables*>(tables);
    r.wy1 != 0 ? row<Shift, true>(r, n, t, out) : row<Shift, false>(r, n, t, out);
}

template <uint32_t Shift>
TESSIVAR_TARGET_AVX512 void rows_of(const uint8_t* src, uint32_t rows, uint32_t cols,
                                    uint8_t* dst, size_t capacity) {
    Tables t;
    alignas(64) uint8_t lo[64], hi[64], w[64];
    pow2_pair_indices(1u << Shift, 64, 0, lo, hi);
    t.lo = _mm512_load_si512(lo);
    t.hi = _mm512_load_si512(hi);
    pow2_end_indices(1u << Shift, 64, 0, 0, lo, hi);
    t.lo_end = _mm512_load_si512(lo);
    t.hi_end = _mm512_load_si512(hi);
    for (uint32_t wy = 0; wy <= (1u << Shift); ++wy) {
        pow2_pair_weights(1u << Shift, 64, wy, w);
        t.w[wy] = _mm512_load_si512(w);
    }
    scale_pow2_rows<row_of<Shift>>(src, rows, cols, Shift, dst, capacity, &t);
}

}  // namespace

TESSIVAR_TARGET_AVX512
void scale_pow2_avx512(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                       uint8_t* dst, size_t dst_capacity) {
    switch (shift) {
        case 1: rows_of<1>(src, rows, cols, dst, dst_capacity); break;
        case 2: rows_of<2>(src, rows, cols, dst, dst_capacity); break;
        default: rows_of<3>(src, rows, cols, dst, dst_capacity); break;
    }
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
