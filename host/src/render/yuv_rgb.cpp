#include "tessivar_host/yuv_rgb.h"

#include <cstring>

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
// turns into vector code for the target (SSE2/AVX2, NEON).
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
void fast_rows(const Nv16View& s, uint8_t* dst, size_t stride) {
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
struct Fast {
    static void run(const Nv16View& s, uint8_t* d, size_t st) { fast_rows<F>(s, d, st); }
};

}  // namespace

void nv16_to_rgb_plain(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f) { dispatch<Plain>(s, dst, stride, f); }

void nv16_to_rgb(const Nv16View& s, uint8_t* dst, size_t stride, PixelFormat f) {
    // An odd width: its last pair has no V byte; the plain form handles it.
    if (s.width & 1) return dispatch<Plain>(s, dst, stride, f);
    dispatch<Fast>(s, dst, stride, f);
}

}  // namespace tessivar_host
