// SSE4 form of the raw range scan: four vectors of 8 samples a step with two
// running minima and maxima (independent chains, pminuw / pmaxuw of
// SSE4.1), folded at the end; the plain form takes the leftover samples.
// As fast as the same loop written with Highway's SSE4 target (Zen 3, a
// 384x288 frame: 4.42 against 4.37 us), in the way every SSE4 form is written.
#include "colorbar/raw_range.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_SSE4_PATHS
namespace {

TESSIVAR_TARGET_SSE4 inline __m128i load8(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The smallest of eight lanes (phminposuw); the largest as the smallest of
// the complements.
TESSIVAR_TARGET_SSE4 inline uint16_t lanes_min(__m128i v) {
    return static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(v)));
}

}  // namespace

TESSIVAR_TARGET_SSE4 void min_max_u16_sse4(const uint16_t* v, uint32_t n, uint16_t* lo,
                                           uint16_t* hi) {
    uint32_t k = 0;
    if (n >= 32) {
        __m128i l0 = _mm_set1_epi16(static_cast<short>(*lo)), l1 = l0;
        __m128i h0 = _mm_set1_epi16(static_cast<short>(*hi)), h1 = h0;
        for (; k + 32 <= n; k += 32) {
            const __m128i a = load8(v + k), b = load8(v + k + 8);
            const __m128i c = load8(v + k + 16), e = load8(v + k + 24);
            l0 = _mm_min_epu16(l0, _mm_min_epu16(a, c));
            h0 = _mm_max_epu16(h0, _mm_max_epu16(a, c));
            l1 = _mm_min_epu16(l1, _mm_min_epu16(b, e));
            h1 = _mm_max_epu16(h1, _mm_max_epu16(b, e));
        }
        const __m128i ones = _mm_set1_epi16(-1);
        *lo = lanes_min(_mm_min_epu16(l0, l1));
        *hi = static_cast<uint16_t>(~lanes_min(_mm_xor_si128(_mm_max_epu16(h0, h1), ones)));
    }
    min_max_u16_ref(v + k, n - k, lo, hi);
}
#endif

}  // namespace tessivar
