// SSE4 form of the power-of-two scaler (SSSE3 operations): 16 outputs per
// step. Each output word is a multiply-add of its (column, next column)
// byte pair with the weights (K - m, m) * wy (PMADDUBSW), the two source
// rows' words added, shifted by 2 log2 K and packed, which gives the 16
// bytes in order from 16 / K + 1 source columns.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace bilinear {
namespace {

struct Tables {
    __m128i lo, hi;          // pair indices
    __m128i lo_end, hi_end;  // the same for the last step of a whole row
    __m128i w[9];            // pair weights by wy = 0 .. 8
};

template <uint32_t Shift, bool Two>
TESSIVAR_TARGET_SSE4 inline void step(const uint8_t* p0, const uint8_t* p1, __m128i lo,
                                      __m128i hi, __m128i w0, __m128i w1, uint8_t* out) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
    __m128i a = _mm_maddubs_epi16(_mm_shuffle_epi8(s0, lo), w0);
    __m128i b = _mm_maddubs_epi16(_mm_shuffle_epi8(s0, hi), w0);
    if (Two) {
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
        a = _mm_add_epi16(a, _mm_maddubs_epi16(_mm_shuffle_epi8(s1, lo), w1));
        b = _mm_add_epi16(b, _mm_maddubs_epi16(_mm_shuffle_epi8(s1, hi), w1));
    }
    a = _mm_srli_epi16(a, 2 * Shift);
    b = _mm_srli_epi16(b, 2 * Shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

template <uint32_t Shift, bool Two>
TESSIVAR_TARGET_SSE4 void row(const Pow2Row& r, uint32_t n, const Tables& t, uint8_t* out) {
    constexpr uint32_t kCols = 16 >> Shift;  // source columns per step
    const __m128i w0 = t.w[r.wy0], w1 = t.w[r.wy1];
    uint32_t k = 0, c = 0;
    // A step uses columns c .. c + kCols (the last output's next column)
    // and loads 16 bytes from c on.
    for (; k + 16 <= n && c + kCols < r.cols && c + 16 <= r.readable; k += 16, c += kCols) {
        step<Shift, Two>(r.s0 + c, r.s1 + c, t.lo, t.hi, w0, w1, out + k);
    }
    if (k < n && n - k <= 16 && n == r.cols << Shift && n >= 16 && r.cols >= 16) {
        // The rest of a whole row in one step that ends on its last output
        // (rewriting some outputs with the same values).
        const uint32_t base = r.cols - 16;
        step<Shift, Two>(r.s0 + base, r.s1 + base, t.lo_end, t.hi_end, w0, w1, out + n - 16);
        return;
    }
    for (; k < n; k += 16, c += kCols) {
        uint8_t p0[kPow2PadBytes], p1[kPow2PadBytes], o[16];
        pad_source(r.s0, c, r.cols, p0, kPow2PadBytes);
        if (Two) pad_source(r.s1, c, r.cols, p1, kPow2PadBytes);
        step<Shift, Two>(p0, p1, t.lo, t.hi, w0, w1, o);
        std::memcpy(out + k, o, n - k < 16 ? n - k : 16);
    }
}

// One row for the shared row loop (scale_pow2_rows).
template <uint32_t Shift>
TESSIVAR_TARGET_SSE4 void row_of(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out) {
    const Tables& t = *static_cast<const Tables*>(tables);
    r.wy1 != 0 ? row<Shift, true>(r, n, t, out) : row<Shift, false>(r, n, t, out);
}

template <uint32_t Shift>
TESSIVAR_TARGET_SSE4 void rows_of(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* dst,
                                  size_t capacity) {
    Tables t;
    alignas(16) uint8_t lo[16], hi[16], w[16];
    pow2_pair_indices(1u << Shift, 16, 0, lo, hi);
    t.lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    t.hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
    pow2_end_indices(1u << Shift, 16, 0, 16 - (16 >> Shift), lo, hi);
    t.lo_end = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    t.hi_end = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
    for (uint32_t wy = 0; wy <= (1u << Shift); ++wy) {
        pow2_pair_weights(1u << Shift, 16, wy, w);
        t.w[wy] = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    }
    scale_pow2_rows<row_of<Shift>>(src, rows, cols, Shift, dst, capacity, &t);
}

}  // namespace

TESSIVAR_TARGET_SSE4
void scale_pow2_sse4(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity) {
    switch (shift) {
        case 1: rows_of<1>(src, rows, cols, dst, dst_capacity); break;
        case 2: rows_of<2>(src, rows, cols, dst, dst_capacity); break;
        default: rows_of<3>(src, rows, cols, dst, dst_capacity); break;
    }
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
