#include "tessivar_host/yuv_rgb.h"

#include <cstring>

#include "tessivar_host/palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tessivar_host {

namespace {

template <PixelFormat F>
inline void put(uint8_t* o, uint8_t r, uint8_t g, uint8_t b) {
    constexpr bool bgr = F == PixelFormat::bgr || F == PixelFormat::bgrx;
    o[0] = bgr ? b : r;
    o[1] = g;
    o[2] = bgr ? r : b;
    if constexpr (pixel_bytes(F) == 4) o[3] = 255;
}

template <PixelFormat F>
void plain_rows(const Nv16View& s, uint8_t* dst, size_t stride) {
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t x = 0; x < s.width; ++x) {
            const uint32_t c = x & ~1u;
            const int y = Y[x], u = UV[c], v = c + 1 < s.width ? UV[c + 1] : 128;
            put<F>(o + size_t(x) * pixel_bytes(F), yuv_red(y, v), yuv_green(y, u, v), yuv_blue(y, u));
        }
    }
}

// 32 pixels (16 chroma pairs) at a time in 16-bit lanes: every sum stays
// within -14208..30449, so nothing overflows, and the clamp is a saturating
// narrow. Written as plain loops over fixed-size blocks, which the compiler
// turns into vector code for the target (NEON; x86 has its own forms below).
constexpr uint32_t kPairs = 16;

template <PixelFormat F>
inline void block(const uint8_t* __restrict Y, const uint8_t* __restrict UV, uint8_t* __restrict o) {
    int16_t cr[2 * kPairs], cg[2 * kPairs], cb[2 * kPairs];
    for (uint32_t i = 0; i < kPairs; ++i) {
        const int16_t u = int16_t(UV[2 * i] - 128), v = int16_t(UV[2 * i + 1] - 128);
        const int16_t r = int16_t(kYuvRv * v + 32), g = int16_t(32 - kYuvGu * u - kYuvGv * v),
                      b = int16_t(kYuvBu * u + 32);
        cr[2 * i] = cr[2 * i + 1] = r;
        cg[2 * i] = cg[2 * i + 1] = g;
        cb[2 * i] = cb[2 * i + 1] = b;
    }
    uint8_t R[2 * kPairs], G[2 * kPairs], B[2 * kPairs];
    for (uint32_t i = 0; i < 2 * kPairs; ++i) {
        const int16_t y = int16_t(Y[i] << 6);
        int16_t r = int16_t((y + cr[i]) >> 6), g = int16_t((y + cg[i]) >> 6), b = int16_t((y + cb[i]) >> 6);
        R[i] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
        G[i] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
        B[i] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    if constexpr (pixel_bytes(F) == 4) {
        constexpr bool bgr = F == PixelFormat::bgrx;
        uint32_t px[2 * kPairs];
        for (uint32_t i = 0; i < 2 * kPairs; ++i)
            px[i] = uint32_t(bgr ? B[i] : R[i]) | uint32_t(G[i]) << 8 | uint32_t(bgr ? R[i] : B[i]) << 16 | 0xFF000000u;
        std::memcpy(o, px, sizeof px);  // little-endian byte order
    } else {
        for (uint32_t i = 0; i < 2 * kPairs; ++i) put<F>(o + 3 * i, R[i], G[i], B[i]);
    }
}

template <PixelFormat F>
void block_rows(const Nv16View& s, uint8_t* dst, size_t stride) {
    const uint32_t blocks = s.width / (2 * kPairs), done = blocks * 2 * kPairs;
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t k = 0; k < blocks; ++k)
            block<F>(Y + k * 2 * kPairs, UV + k * 2 * kPairs, o + size_t(k) * 2 * kPairs * pixel_bytes(F));
        if (done < s.width) {
            // The rest of the row, in the plain form.
            Nv16View tail{Y + done, 0, UV + done, 0, s.width - done, 1};
            plain_rows<F>(tail, o + size_t(done) * pixel_bytes(F), 0);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// x86: 16 pixels (8 chroma pairs) a step in SSE2 16-bit lanes, the same
// arithmetic as above; the 3-byte orders pack with SSSE3 where the processor
// has it. The 4-byte stores of a step write exactly its 64 bytes; the 3-byte
// ones write 16 bytes at 12-byte steps, so a row's last step goes through a
// buffer.
struct Planes {
    __m128i r, g, b;
};

inline Planes planes16(const uint8_t* Y, const uint8_t* UV) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Y));
    const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(UV));
    const __m128i k128 = _mm_set1_epi16(128), k32 = _mm_set1_epi16(32);
    const __m128i u = _mm_sub_epi16(_mm_and_si128(uv, _mm_set1_epi16(0xFF)), k128);  // pairs 0..7
    const __m128i v = _mm_sub_epi16(_mm_srli_epi16(uv, 8), k128);
    const __m128i cr = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(kYuvRv)), k32);
    const __m128i cg = _mm_sub_epi16(_mm_sub_epi16(k32, _mm_mullo_epi16(u, _mm_set1_epi16(kYuvGu))),
                                     _mm_mullo_epi16(v, _mm_set1_epi16(kYuvGv)));
    const __m128i cb = _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(kYuvBu)), k32);
    const __m128i ylo = _mm_slli_epi16(_mm_unpacklo_epi8(y, zero), 6), yhi = _mm_slli_epi16(_mm_unpackhi_epi8(y, zero), 6);
    auto channel = [&](__m128i c) {
        // Each pair's chroma to both of its pixels.
        const __m128i lo = _mm_srai_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(c, c)), 6);
        const __m128i hi = _mm_srai_epi16(_mm_add_epi16(yhi, _mm_unpackhi_epi16(c, c)), 6);
        return _mm_packus_epi16(lo, hi);  // the clamp to 0..255
    };
    return Planes{channel(cr), channel(cg), channel(cb)};
}

// The four 16-byte groups of 4-byte pixels: first, second, third, fourth.
inline void quads(__m128i first, __m128i second, __m128i third, __m128i fourth, __m128i out[4]) {
    const __m128i ab_lo = _mm_unpacklo_epi8(first, second), ab_hi = _mm_unpackhi_epi8(first, second);
    const __m128i cd_lo = _mm_unpacklo_epi8(third, fourth), cd_hi = _mm_unpackhi_epi8(third, fourth);
    out[0] = _mm_unpacklo_epi16(ab_lo, cd_lo);
    out[1] = _mm_unpackhi_epi16(ab_lo, cd_lo);
    out[2] = _mm_unpacklo_epi16(ab_hi, cd_hi);
    out[3] = _mm_unpackhi_epi16(ab_hi, cd_hi);
}

template <PixelFormat F>
void quad_rows_sse2(const Nv16View& s, uint8_t* dst, size_t stride) {
    constexpr bool bgr = F == PixelFormat::bgrx;
    const uint32_t steps = s.width / 16, done = steps * 16;
    const __m128i ff = _mm_set1_epi8(char(0xFF));
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t k = 0; k < steps; ++k) {
            const Planes p = planes16(Y + 16 * k, UV + 16 * k);
            __m128i q[4];
            quads(bgr ? p.b : p.r, p.g, bgr ? p.r : p.b, ff, q);
            for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 64 * size_t(k) + 16 * j), q[j]);
        }
        if (done < s.width) plain_rows<F>(Nv16View{Y + done, 0, UV + done, 0, s.width - done, 1}, o + size_t(done) * 4, 0);
    }
}

template <PixelFormat F>
__attribute__((target("ssse3"))) void triple_rows_ssse3(const Nv16View& s, uint8_t* dst, size_t stride) {
    constexpr bool bgr = F == PixelFormat::bgr;
    const uint32_t steps = s.width / 16, done = steps * 16;
    // 4-byte pixels to 3: the first 12 bytes of the result, the rest zero.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t k = 0; k < steps; ++k) {
            const Planes p = planes16(Y + 16 * k, UV + 16 * k);
            __m128i q[4];
            quads(bgr ? p.b : p.r, p.g, bgr ? p.r : p.b, _mm_setzero_si128(), q);
            uint8_t* at = o + 48 * size_t(k);
            alignas(16) uint8_t last[64];
            uint8_t* to = k + 1 < steps ? at : last;  // the row's last step: through a buffer
            for (int j = 0; j < 4; ++j)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12 * j), _mm_shuffle_epi8(q[j], pack));
            if (to == last) std::memcpy(at, last, 48);
        }
        if (done < s.width) plain_rows<F>(Nv16View{Y + done, 0, UV + done, 0, s.width - done, 1}, o + size_t(done) * 3, 0);
    }
}

// AVX2, 3-byte orders: 32 pixels (16 chroma pairs) a step, the arithmetic
// of planes16 in 256-bit lanes. AVX2 packs and unpacks within each 128-bit
// half, so the chroma is first arranged to meet the luma's halves; each
// half then packs its pixels to 12 bytes of every 16, written in address
// order so that each store's last 4 bytes are overwritten by the next one,
// and a row's last step goes through a buffer.
// One channel's bytes of pixels 0-7, 16-23 | 8-15, 24-31, clamped to
// 0..255, from the luma of pixels 0-15 and 16-31 and the arranged chroma.
__attribute__((target("avx2"))) inline __m256i channel_avx2(__m256i ylo, __m256i yhi, __m256i c) {
    const __m256i lo = _mm256_srai_epi16(_mm256_add_epi16(ylo, _mm256_unpacklo_epi16(c, c)), 6);
    const __m256i hi = _mm256_srai_epi16(_mm256_add_epi16(yhi, _mm256_unpackhi_epi16(c, c)), 6);
    return _mm256_packus_epi16(lo, hi);
}

// The chroma terms of red, green and blue (times 64, with the rounding
// half) from centred U and V in 16-bit lanes, as planes16 forms them.
struct ChromaAvx2 {
    __m256i r, g, b;
};
__attribute__((target("avx2"))) inline ChromaAvx2 chroma_avx2(__m256i u, __m256i v) {
    const __m256i k32 = _mm256_set1_epi16(32);
    return {_mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(kYuvRv)), k32),
            _mm256_sub_epi16(_mm256_sub_epi16(k32, _mm256_mullo_epi16(u, _mm256_set1_epi16(kYuvGu))),
                             _mm256_mullo_epi16(v, _mm256_set1_epi16(kYuvGv))),
            _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(kYuvBu)), k32)};
}

template <PixelFormat F>
__attribute__((target("avx2"))) void triple_rows_avx2(const Nv16View& s, uint8_t* dst, size_t stride) {
    constexpr bool bgr = F == PixelFormat::bgr;
    const uint32_t steps = s.width / 32, done = steps * 32;
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i k128 = _mm256_set1_epi16(128), low = _mm256_set1_epi16(0xFF);
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t k = 0; k < steps; ++k) {
            const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(UV + 32 * k));
            // Pairs 0-3, 8-11 | 4-7, 12-15: unpacked with themselves, each
            // half then holds the chroma of the luma half beside it.
            const __m256i u = _mm256_permute4x64_epi64(_mm256_sub_epi16(_mm256_and_si256(uv, low), k128), 0xD8);
            const __m256i v = _mm256_permute4x64_epi64(_mm256_sub_epi16(_mm256_srli_epi16(uv, 8), k128), 0xD8);
            const ChromaAvx2 c = chroma_avx2(u, v);
            // Pixels 0-15 and 16-31 in 16-bit lanes, times 64.
            const __m256i ylo = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + 32 * k))), 6);
            const __m256i yhi = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Y + 32 * k + 16))), 6);
            const __m256i r = channel_avx2(ylo, yhi, c.r), g = channel_avx2(ylo, yhi, c.g), b = channel_avx2(ylo, yhi, c.b);
            const __m256i first = bgr ? b : r, third = bgr ? r : b, zero = _mm256_setzero_si256();
            const __m256i ab_lo = _mm256_unpacklo_epi8(first, g), ab_hi = _mm256_unpackhi_epi8(first, g);
            const __m256i cd_lo = _mm256_unpacklo_epi8(third, zero), cd_hi = _mm256_unpackhi_epi8(third, zero);
            // 4-byte pixels 0-3 | 8-11, 4-7 | 12-15, 16-19 | 24-27, 20-23 | 28-31,
            // each half packed to its first 12 bytes.
            const __m256i q0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(ab_lo, cd_lo), pack);
            const __m256i q1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(ab_lo, cd_lo), pack);
            const __m256i q2 = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(ab_hi, cd_hi), pack);
            const __m256i q3 = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(ab_hi, cd_hi), pack);
            uint8_t* at = o + 96 * size_t(k);
            alignas(32) uint8_t last[112];
            uint8_t* to = k + 1 < steps ? at : last;  // the row's last step: through a buffer
            const __m128i parts[8] = {_mm256_castsi256_si128(q0),      _mm256_castsi256_si128(q1),
                                      _mm256_extracti128_si256(q0, 1), _mm256_extracti128_si256(q1, 1),
                                      _mm256_castsi256_si128(q2),      _mm256_castsi256_si128(q3),
                                      _mm256_extracti128_si256(q2, 1), _mm256_extracti128_si256(q3, 1)};
            for (int j = 0; j < 8; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12 * j), parts[j]);
            if (to == last) std::memcpy(at, last, 96);
        }
        if (done < s.width) {
            // The rest of the row: 16 at a time, then the plain form.
            const Nv16View tail{Y + done, 0, UV + done, 0, s.width - done, 1};
            triple_rows_ssse3<F>(tail, o + size_t(done) * 3, 0);
        }
    }
}

// AVX2, 4-byte orders: 32 pixels (16 chroma pairs) a step, the arithmetic
// of planes16 in 256-bit lanes. Luma and chroma are loaded 32 bytes each and
// unpacked within their 128-bit halves, where they meet (the low unpacks hold
// pixels 0-7 | 16-23 and pairs 0-3 | 8-11), so the channels come out in
// pixel order without crossing halves; the interleaved pixels cross once, in
// the step's four 32-byte stores, which write exactly its 128 bytes.
template <PixelFormat F>
__attribute__((target("avx2"))) void quad_rows_avx2(const Nv16View& s, uint8_t* dst, size_t stride) {
    constexpr bool bgr = F == PixelFormat::bgrx;
    const uint32_t steps = s.width / 32, done = steps * 32;
    const __m256i k128 = _mm256_set1_epi16(128), low = _mm256_set1_epi16(0xFF);
    const __m256i zero = _mm256_setzero_si256(), ff = _mm256_set1_epi8(char(0xFF));
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* Y = s.y + size_t(row) * s.y_stride;
        const uint8_t* UV = s.uv + size_t(row) * s.uv_stride;
        uint8_t* o = dst + size_t(row) * stride;
        for (uint32_t k = 0; k < steps; ++k) {
            const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(UV + 32 * k));
            const __m256i u = _mm256_sub_epi16(_mm256_and_si256(uv, low), k128);  // pairs 0-7 | 8-15
            const __m256i v = _mm256_sub_epi16(_mm256_srli_epi16(uv, 8), k128);
            const ChromaAvx2 c = chroma_avx2(u, v);
            // Pixels 0-7 | 16-23 and 8-15 | 24-31 in 16-bit lanes, times 64.
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Y + 32 * k));
            const __m256i ylo = _mm256_slli_epi16(_mm256_unpacklo_epi8(y, zero), 6);
            const __m256i yhi = _mm256_slli_epi16(_mm256_unpackhi_epi8(y, zero), 6);
            // Each channel's bytes in pixel order: 0-15 | 16-31.
            const __m256i r = channel_avx2(ylo, yhi, c.r), g = channel_avx2(ylo, yhi, c.g), b = channel_avx2(ylo, yhi, c.b);
            const __m256i first = bgr ? b : r, third = bgr ? r : b;
            const __m256i ab_lo = _mm256_unpacklo_epi8(first, g), ab_hi = _mm256_unpackhi_epi8(first, g);
            const __m256i cd_lo = _mm256_unpacklo_epi8(third, ff), cd_hi = _mm256_unpackhi_epi8(third, ff);
            // 4-byte pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
            const __m256i q0 = _mm256_unpacklo_epi16(ab_lo, cd_lo), q1 = _mm256_unpackhi_epi16(ab_lo, cd_lo);
            const __m256i q2 = _mm256_unpacklo_epi16(ab_hi, cd_hi), q3 = _mm256_unpackhi_epi16(ab_hi, cd_hi);
            __m256i* at = reinterpret_cast<__m256i*>(o + 128 * size_t(k));
            _mm256_storeu_si256(at, _mm256_permute2x128_si256(q0, q1, 0x20));
            _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
            _mm256_storeu_si256(at + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
            _mm256_storeu_si256(at + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
        }
        if (done < s.width) {
            // The rest of the row: 16 at a time, then the plain form.
            const Nv16View tail{Y + done, 0, UV + done, 0, s.width - done, 1};
            quad_rows_sse2<F>(tail, o + size_t(done) * 4, 0);
        }
    }
}

template <PixelFormat F>
void sse_rows(const Nv16View& s, uint8_t* dst, size_t stride) {
    if constexpr (pixel_bytes(F) == 4) {
        quad_rows_sse2<F>(s, dst, stride);
    } else {
        if (__builtin_cpu_supports("ssse3")) return triple_rows_ssse3<F>(s, dst, stride);
        block_rows<F>(s, dst, stride);
    }
}

// AVX2 where the processor has it, else the SSE forms.
template <PixelFormat F>
void avx2_rows(const Nv16View& s, uint8_t* dst, size_t stride) {
    if (!__builtin_cpu_supports("avx2")) return sse_rows<F>(s, dst, stride);
    if constexpr (pixel_bytes(F) == 4) {
        quad_rows_avx2<F>(s, dst, stride);
    } else {
        triple_rows_avx2<F>(s, dst, stride);
    }
}
#else
template <PixelFormat F>
void sse_rows(const Nv16View& s, uint8_t* dst, size_t stride) { block_rows<F>(s, dst, stride); }
template <PixelFormat F>
void avx2_rows(const Nv16View& s, uint8_t* dst, size_t stride) { block_rows<F>(s, dst, stride); }
#endif

template <template <PixelFormat> class Rows>
void dispatch(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f) {
    switch (f) {
    case PixelFormat::rgb: Rows<PixelFormat::rgb>::run(s, dst, stride); break;
    case PixelFormat::bgr: Rows<PixelFormat::bgr>::run(s, dst, stride); break;
    case PixelFormat::rgbx: Rows<PixelFormat::rgbx>::run(s, dst, stride); break;
    case PixelFormat::bgrx: Rows<PixelFormat::bgrx>::run(s, dst, stride); break;
    }
}

template <PixelFormat F>
struct Plain {
    static void run(const Nv16View& s, uint8_t* d, size_t st) { plain_rows<F>(s, d, st); }
};
template <PixelFormat F>
struct Sse {
    static void run(const Nv16View& s, uint8_t* d, size_t st) { sse_rows<F>(s, d, st); }
};
template <PixelFormat F>
struct Avx2 {
    static void run(const Nv16View& s, uint8_t* d, size_t st) { avx2_rows<F>(s, d, st); }
};

}  // namespace

void nv16_to_rgb_plain(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f) { dispatch<Plain>(s, dst, stride, f); }

bool yuv_rgb_form_runs(YuvRgbForm form) {
#if defined(__x86_64__) || defined(__i386__)
    return form != YuvRgbForm::avx2 || __builtin_cpu_supports("avx2");
#else
    return form != YuvRgbForm::avx2;
#endif
}

void nv16_to_rgb(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f, YuvRgbForm form) {
    // An odd width: its last pair has no V byte; the plain form handles it.
    if (s.width & 1 || form == YuvRgbForm::plain) return dispatch<Plain>(s, dst, stride, f);
    if (form == YuvRgbForm::avx2) return dispatch<Avx2>(s, dst, stride, f);
    dispatch<Sse>(s, dst, stride, f);
}

void nv16_to_rgb(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f) {
    nv16_to_rgb(s, dst, stride, f, YuvRgbForm::avx2);
}

void rgb_to_nv16(const uint8_t* rgb, size_t stride, uint32_t w, uint32_t h, uint8_t* Y, size_t ys, uint8_t* UV,
                 size_t uvs) {
    // Drawings hold few colours: the last one's entry is kept.
    Rgb last{0, 0, 0};
    uint32_t entry = rgb_to_yuv(last);
    auto yuv_of = [&](const uint8_t* p) {
        const Rgb c{p[0], p[1], p[2]};
        if (!(c == last)) last = c, entry = rgb_to_yuv(c);
        return entry;
    };
    for (uint32_t row = 0; row < h; ++row) {
        const uint8_t* s = rgb + size_t(row) * stride;
        uint8_t* yo = Y + size_t(row) * ys;
        uint8_t* uvo = UV + size_t(row) * uvs;
        uint32_t x = 0;
        for (; x + 1 < w; x += 2) {
            const uint32_t a = yuv_of(s + 3 * x), b = yuv_of(s + 3 * x + 3);
            yo[x] = uint8_t(a >> 16);
            yo[x + 1] = uint8_t(b >> 16);
            uvo[x] = uint8_t(((a >> 24) + (b >> 24) + 1) / 2);
            uvo[x + 1] = uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + 1) / 2);
        }
        if (x < w) {
            const uint32_t a = yuv_of(s + 3 * x);
            yo[x] = uint8_t(a >> 16);
            uvo[x] = uint8_t(a >> 24);
        }
    }
}

}  // namespace tessivar_host
