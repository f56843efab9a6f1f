// One struct per x86-64 set (Sse4, Avx2) of the same names for the
// same operations on its integer vector V (kBytes bytes) and float vector F,
// so that one body, a template over the struct, is compiled per set. Each
// operation is the set's intrinsic of that name (`add_epi16` is
// _mm_add_epi16, _mm256_add_epi16), with the same
// semantics per 128-bit lane; only the few marked "across lanes" differ in
// their instructions, since the wider sets work in 128-bit lanes there.
// Every function carries its set's target attribute; a body over these is
// compiled inside TESSIVAR_BEGIN_TARGET(...) (simd/kernels.h) of its set.
// Include only from `*_sse4.cpp` and `*_avx2.cpp` files.
#ifndef TESSIVAR_SIMD_X86_OPS_H
#define TESSIVAR_SIMD_X86_OPS_H

#include <cstdint>

#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace x86 {

#define TESSIVAR_X86_OP(set) TESSIVAR_TARGET_##set static TESSIVAR_ALWAYS_INLINE

// SSE4 (SSSE3 and SSE4.1 instructions), 16 bytes.
struct Sse4 {
    using V = __m128i;
    using F = __m128;
    static constexpr uint32_t kBytes = 16;

    TESSIVAR_X86_OP(SSE4) V loadu(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    TESSIVAR_X86_OP(SSE4) V load(const uint8_t* p) {  // aligned to kBytes
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The 16 bytes at p in every 128-bit lane.
    TESSIVAR_X86_OP(SSE4) V broadcast_lanes(const uint8_t* p) { return loadu(p); }
    TESSIVAR_X86_OP(SSE4) V setzero() { return _mm_setzero_si128(); }
    TESSIVAR_X86_OP(SSE4) V set1_epi8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
    TESSIVAR_X86_OP(SSE4) V set1_epi16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    TESSIVAR_X86_OP(SSE4) V set1_epi32(int v) { return _mm_set1_epi32(v); }

    TESSIVAR_X86_OP(SSE4) V and_si(V a, V b) { return _mm_and_si128(a, b); }
    TESSIVAR_X86_OP(SSE4) V xor_si(V a, V b) { return _mm_xor_si128(a, b); }
    TESSIVAR_X86_OP(SSE4) V add_epi16(V a, V b) { return _mm_add_epi16(a, b); }
    TESSIVAR_X86_OP(SSE4) V add_epi32(V a, V b) { return _mm_add_epi32(a, b); }
    TESSIVAR_X86_OP(SSE4) V subs_epi8(V a, V b) { return _mm_subs_epi8(a, b); }
    TESSIVAR_X86_OP(SSE4) V abs_epi8(V a) { return _mm_abs_epi8(a); }
    TESSIVAR_X86_OP(SSE4) V min_epu8(V a, V b) { return _mm_min_epu8(a, b); }
    TESSIVAR_X86_OP(SSE4) V max_epi16(V a, V b) { return _mm_max_epi16(a, b); }
    template <int N>
    TESSIVAR_X86_OP(SSE4) V slli_epi16(V a) { return _mm_slli_epi16(a, N); }
    TESSIVAR_X86_OP(SSE4) V shuffle_epi8(V table, V idx) { return _mm_shuffle_epi8(table, idx); }
    // b where the top bit of m's byte is set, else a.
    TESSIVAR_X86_OP(SSE4) V blendv_epi8(V a, V b, V m) { return _mm_blendv_epi8(a, b, m); }
    TESSIVAR_X86_OP(SSE4) V maddubs_epi16(V u8, V s8) { return _mm_maddubs_epi16(u8, s8); }
    TESSIVAR_X86_OP(SSE4) V madd_epi16(V a, V b) { return _mm_madd_epi16(a, b); }
    TESSIVAR_X86_OP(SSE4) V unpacklo_epi8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    TESSIVAR_X86_OP(SSE4) V unpackhi_epi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    TESSIVAR_X86_OP(SSE4) V unpacklo_epi16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    TESSIVAR_X86_OP(SSE4) V unpackhi_epi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    TESSIVAR_X86_OP(SSE4) V packus_epi32(V a, V b) { return _mm_packus_epi32(a, b); }
    TESSIVAR_X86_OP(SSE4) F cvtepi32_ps(V a) { return _mm_cvtepi32_ps(a); }
    TESSIVAR_X86_OP(SSE4) F div_ps(F a, F b) { return _mm_div_ps(a, b); }
    TESSIVAR_X86_OP(SSE4) V cvttps_epi32(F a) { return _mm_cvttps_epi32(a); }

    // Across lanes: the bytes of a and b interleaved in order (a0 b0 a1 b1
    // ...), 2 * kBytes bytes to out.
    TESSIVAR_X86_OP(SSE4) void store_zip_epi8(uint8_t* out, V a, V b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(a, b));
    }
    // Across lanes: the 16-bit lanes of v saturated to bytes (packus), in
    // order, kBytes / 2 bytes to out.
    TESSIVAR_X86_OP(SSE4) void store_packus_epi16(uint8_t* out, V v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    }
};

// AVX2, 32 bytes.
struct Avx2 {
    using V = __m256i;
    using F = __m256;
    static constexpr uint32_t kBytes = 32;

    TESSIVAR_X86_OP(AVX2) V loadu(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    TESSIVAR_X86_OP(AVX2) V load(const uint8_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    TESSIVAR_X86_OP(AVX2) V broadcast_lanes(const uint8_t* p) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    TESSIVAR_X86_OP(AVX2) V setzero() { return _mm256_setzero_si256(); }
    TESSIVAR_X86_OP(AVX2) V set1_epi8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    TESSIVAR_X86_OP(AVX2) V set1_epi16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    TESSIVAR_X86_OP(AVX2) V set1_epi32(int v) { return _mm256_set1_epi32(v); }

    TESSIVAR_X86_OP(AVX2) V and_si(V a, V b) { return _mm256_and_si256(a, b); }
    TESSIVAR_X86_OP(AVX2) V xor_si(V a, V b) { return _mm256_xor_si256(a, b); }
    TESSIVAR_X86_OP(AVX2) V add_epi16(V a, V b) { return _mm256_add_epi16(a, b); }
    TESSIVAR_X86_OP(AVX2) V add_epi32(V a, V b) { return _mm256_add_epi32(a, b); }
    TESSIVAR_X86_OP(AVX2) V subs_epi8(V a, V b) { return _mm256_subs_epi8(a, b); }
    TESSIVAR_X86_OP(AVX2) V abs_epi8(V a) { return _mm256_abs_epi8(a); }
    TESSIVAR_X86_OP(AVX2) V min_epu8(V a, V b) { return _mm256_min_epu8(a, b); }
    TESSIVAR_X86_OP(AVX2) V max_epi16(V a, V b) { return _mm256_max_epi16(a, b); }
    template <int N>
    TESSIVAR_X86_OP(AVX2) V slli_epi16(V a) { return _mm256_slli_epi16(a, N); }
    TESSIVAR_X86_OP(AVX2) V shuffle_epi8(V table, V idx) { return _mm256_shuffle_epi8(table, idx); }
    TESSIVAR_X86_OP(AVX2) V blendv_epi8(V a, V b, V m) { return _mm256_blendv_epi8(a, b, m); }
    TESSIVAR_X86_OP(AVX2) V maddubs_epi16(V u8, V s8) { return _mm256_maddubs_epi16(u8, s8); }
    TESSIVAR_X86_OP(AVX2) V madd_epi16(V a, V b) { return _mm256_madd_epi16(a, b); }
    TESSIVAR_X86_OP(AVX2) V unpacklo_epi8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    TESSIVAR_X86_OP(AVX2) V unpackhi_epi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    TESSIVAR_X86_OP(AVX2) V unpacklo_epi16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    TESSIVAR_X86_OP(AVX2) V unpackhi_epi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    TESSIVAR_X86_OP(AVX2) V packus_epi32(V a, V b) { return _mm256_packus_epi32(a, b); }
    TESSIVAR_X86_OP(AVX2) F cvtepi32_ps(V a) { return _mm256_cvtepi32_ps(a); }
    TESSIVAR_X86_OP(AVX2) F div_ps(F a, F b) { return _mm256_div_ps(a, b); }
    TESSIVAR_X86_OP(AVX2) V cvttps_epi32(F a) { return _mm256_cvttps_epi32(a); }

    // unpacklo / unpackhi give columns 0..7, 16..23 and 8..15, 24..31; the
    // 128-bit permutes put them in order.
    TESSIVAR_X86_OP(AVX2) void store_zip_epi8(uint8_t* out, V a, V b) {
        const __m256i lo = _mm256_unpacklo_epi8(a, b);
        const __m256i hi = _mm256_unpackhi_epi8(a, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    // packus leaves lane L's 8 bytes in its low quadword (and again in its
    // high one); quadwords 0 and 2 are the 16 bytes.
    TESSIVAR_X86_OP(AVX2) void store_packus_epi16(uint8_t* out, V v) {
        const __m256i q8 = _mm256_packus_epi16(v, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(q8, 0x08)));
    }
};

#undef TESSIVAR_X86_OP

}  // namespace x86
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS

#endif  // TESSIVAR_SIMD_X86_OPS_H
