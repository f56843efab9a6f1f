// AVX2 form of the power-of-two scaler: 32 outputs per step. Each output
// word is a multiply-add of its (column, next column) byte pair with the
// weights (K - m, m) * wy (PMADDUBSW), the two source rows' words added,
// shifted by 2 log2 K and packed within the 128-bit lanes, which gives the
// 32 bytes in order. For K >= 4 both lanes take the same 16 source bytes
// (16 / K + 1 columns each); for K = 2 the high lane loads its own, but for
// the last step of a row, whose 16 columns are the row's last 16 bytes.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace bilinear {
namespace {

struct Tables {
    __m256i lo, hi;          // pair indices
    __m256i lo_end, hi_end;  // the same for the last step of a whole row
    __m256i w[9];            // pair weights by wy = 0 .. 8
};

// The 16 bytes at p in both lanes (Bcast), or those at p in the low lane
// and those at p + 16 / K in the high one.
template <uint32_t Shift, bool Bcast>
TESSIVAR_TARGET_AVX2 inline __m256i load_lanes(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (Bcast) return _mm256_broadcastsi128_si256(a);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (16 >> Shift)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// A step's 32 / K + 1 columns fit in the 16 bytes of both lanes for K >= 4;
// K = 2 loads the high lane's 9 columns separately.
template <uint32_t Shift>
constexpr bool broadcast() {
    return Shift >= 2;
}

// Bytes a step reads from its first source column on.
template <uint32_t Shift>
constexpr uint32_t load_extent() {
    return broadcast<Shift>() ? 16 : (16 >> Shift) + 16;
}

template <uint32_t Shift, bool Two, bool Bcast>
TESSIVAR_TARGET_AVX2 inline void step(const uint8_t* p0, const uint8_t* p1, __m256i lo,
                                      __m256i hi, __m256i w0, __m256i w1, uint8_t* out) {
    const __m256i s0 = load_lanes<Shift, Bcast>(p0);
    __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(s0, lo), w0);
    __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(s0, hi), w0);
    if (Two) {
        const __m256i s1 = load_lanes<Shift, Bcast>(p1);
        a = _mm256_add_epi16(a, _mm256_maddubs_epi16(_mm256_shuffle_epi8(s1, lo), w1));
        b = _mm256_add_epi16(b, _mm256_maddubs_epi16(_mm256_shuffle_epi8(s1, hi), w1));
    }
    a = _mm256_srli_epi16(a, 2 * Shift);
    b = _mm256_srli_epi16(b, 2 * Shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(a, b));
}

template <uint32_t Shift, bool Two>
TESSIVAR_TARGET_AVX2 void row(const Pow2Row& r, uint32_t n, const Tables& t, uint8_t* out) {
    constexpr uint32_t kCols = 32 >> Shift;  // source columns per step
    constexpr uint32_t kExtent = load_extent<Shift>();
    constexpr bool kBcast = broadcast<Shift>();
    const __m256i w0 = t.w[r.wy0], w1 = t.w[r.wy1];
    uint32_t k = 0, c = 0;
    // A step uses columns c .. c + kCols (the last output's next column).
    for (; k + 32 <= n && c + kCols < r.cols && c + kExtent <= r.readable; k += 32, c += kCols) {
        step<Shift, Two, kBcast>(r.s0 + c, r.s1 + c, t.lo, t.hi, w0, w1, out + k);
    }
    if (k < n && n - k <= 32 && n == r.cols << Shift && n >= 32 && r.cols >= 16) {
        // The rest of a whole row in one step that ends on its last output
        // (rewriting some outputs with the same values). Its 32 / K columns,
        // the clamped ones paired with themselves, lie in the row's last 16
        // bytes, which both lanes take.
        const uint32_t base = r.cols - 16;
        step<Shift, Two, true>(r.s0 + base, r.s1 + base, t.lo_end, t.hi_end, w0, w1,
                               out + n - 32);
        return;
    }
    for (; k < n; k += 32, c += kCols) {
        uint8_t p0[kPow2PadBytes], p1[kPow2PadBytes], o[32];
        pad_source(r.s0, c, r.cols, p0, kPow2PadBytes);
        if (Two) pad_source(r.s1, c, r.cols, p1, kPow2PadBytes);
        step<Shift, Two, kBcast>(p0, p1, t.lo, t.hi, w0, w1, o);
        std::memcpy(out + k, o, n - k < 32 ? n - k : 32);
    }
}

// One row for the shared row loop (scale_pow2_rows).
template <uint32_t Shift>
TESSIVAR_TARGET_AVX2 void row_of(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out) {
    const Tables& t = *static_cast<const Tables*>(tables);
    r.wy1 != 0 ? row<Shift, true>(r, n, t, out) : row<Shift, false>(r, n, t, out);
}

template <uint32_t Shift>
TESSIVAR_TARGET_AVX2 void rows_of(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* dst,
                                  size_t capacity) {
    Tables t;
    alignas(32) uint8_t lo[32], hi[32], w[32];
    pow2_pair_indices(1u << Shift, 32, broadcast<Shift>() ? 0 : 16 >> Shift, lo, hi);
    t.lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
    t.hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
    pow2_end_indices(1u << Shift, 32, 0, 16 - (32 >> Shift), lo, hi);
    t.lo_end = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
    t.hi_end = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
    for (uint32_t wy = 0; wy <= (1u << Shift); ++wy) {
        pow2_pair_weights(1u << Shift, 32, wy, w);
        t.w[wy] = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
    }
    scale_pow2_rows<row_of<Shift>>(src, rows, cols, Shift, dst, capacity, &t);
}

}  // namespace

TESSIVAR_TARGET_AVX2
void scale_pow2_avx2(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity) {
    switch (shift) {
        case 1: rows_of<1>(src, rows, cols, dst, dst_capacity); break;
        case 2: rows_of<2>(src, rows, cols, dst, dst_capacity); break;
        default: rows_of<3>(src, rows, cols, dst, dst_capacity); break;
    }
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
