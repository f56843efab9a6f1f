// AVX2 form of the chroma split; leftover pairs go to the plain form. The
// merge has no AVX2 form: its 16-byte interleave is the SSE4 form's, which
// the AVX2 table takes.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {

// 32 bytes -> 16 even and 16 odd bytes: in-lane byte shuffle, then the two
// lanes' halves brought together.
TESSIVAR_TARGET_AVX2 void split_pairs_avx2(const uint8_t* src, uint32_t n, uint8_t* a,
                                           uint8_t* b) {
    const __m256i m = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                       0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j));
        const __m256i t = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, m), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + j), _mm256_extracti128_si256(t, 1));
    }
    split_pairs_ref(src + 2 * j, n - j, a + j, b + j);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
