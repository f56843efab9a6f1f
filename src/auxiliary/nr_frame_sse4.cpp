// SSE4 forms of the chroma split and merge, 16 pairs a step; leftover pairs
// go to the plain forms. On Zen 3 (640x480 chroma, 153600 pairs) the split
// takes 14.4 us against 15.9 us for Highway's interleaved loads at SSE4, the
// merge 8.2 against 8.3 us.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {

// 32 bytes -> 16 even and 16 odd bytes: each 16-byte half's even bytes
// gathered into its low 8 bytes and its odd ones into its high 8 (pshufb),
// then the halves' low and high quadwords joined.
TESSIVAR_TARGET_SSE4 void split_pairs_sse4(const uint8_t* src, uint32_t n, uint8_t* a,
                                           uint8_t* b) {
    const __m128i m = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i v0 = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j)), m);
        const __m128i v1 = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j + 16)), m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), _mm_unpacklo_epi64(v0, v1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + j), _mm_unpackhi_epi64(v0, v1));
    }
    split_pairs_ref(src + 2 * j, n - j, a + j, b + j);
}

TESSIVAR_TARGET_SSE4 void merge_pairs_sse4(const uint8_t* a, const uint8_t* b, uint32_t n,
                                           uint8_t* dst) {
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k), _mm_unpacklo_epi8(va, vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k + 16), _mm_unpackhi_epi8(va, vb));
    }
    merge_pairs_ref(a + k, b + k, n - k, dst + 2 * k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
