// Portable fast forms of the gray-source picture without alarm, byte for
// byte equal to the plain forms in colorize_frame.cpp (even widths; odd
// widths stay on the plain forms).
//
// One 64-bit table entry per gray level carries U (bits 0..15), V (16..31)
// and Y (32..39), so one lookup per pixel yields all three and the U and V
// sums of a pair are one 32-bit addition (no carry: each sum stays below
// 2^16). The normal chroma path keeps the pair sums of three consecutive
// rows in a small ring on the stack (column blocks bound its size), so each
// pixel is looked up once instead of up to four times; the six-sample means
// are then formed from three pair sums.
#include <cstdint>
#include <cstring>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "simd/kernels.h"

namespace tessivar {
namespace {

constexpr uint32_t kPairs = 512;  // pairs per column block

void build_table(const uint32_t* palette, uint64_t* t) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = palette[i];
        t[i] = uint64_t{entry_u(e)} | uint64_t{entry_v(e)} << 16 | uint64_t{entry_y(e)} << 32;
    }
}

// Y bytes of `pairs` pairs and their U/V pair sums.
TESSIVAR_SCALAR_LOOKUPS inline void pair_sums(const uint8_t* __restrict g, const uint64_t* __restrict t, uint32_t pairs,
                      uint8_t* __restrict y, uint32_t* __restrict s) {
    TESSIVAR_NO_VECTORIZE
    for (uint32_t k = 0; k < pairs; ++k) {
        const uint64_t e0 = t[g[2 * k]];
        const uint64_t e1 = t[g[2 * k + 1]];
        y[2 * k] = static_cast<uint8_t>(e0 >> 32);
        y[2 * k + 1] = static_cast<uint8_t>(e1 >> 32);
        s[k] = static_cast<uint32_t>(e0 + e1);
    }
}

inline void chroma_of_two(const uint32_t* __restrict s, uint32_t pairs, uint8_t* __restrict uv) {
    for (uint32_t k = 0; k < pairs; ++k) {
        uv[2 * k] = static_cast<uint8_t>((s[k] & 0xFFFF) / 2);
        uv[2 * k + 1] = static_cast<uint8_t>((s[k] >> 16) / 2);
    }
}

inline void chroma_of_six(const uint32_t* __restrict a, const uint32_t* __restrict b,
                          const uint32_t* __restrict c, uint32_t pairs, uint8_t* __restrict uv) {
    for (uint32_t k = 0; k < pairs; ++k) {
        const uint32_t t = a[k] + b[k] + c[k];
        uv[2 * k] = static_cast<uint8_t>((t & 0xFFFF) / 6);
        uv[2 * k + 1] = static_cast<uint8_t>((t >> 16) / 6);
    }
}

}  // namespace

void colorize_gray_normal_fast(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    // The split tables stay part of the result, as in the plain form.
    split_palette(palette, planes);
    // No rows, no picture: the row-pair ring below would start on row 0.
    if (height == 0) return;
    uint64_t t[256];
    build_table(palette, t);

    const uint32_t all_pairs = width / 2;
    uint32_t ring[3][kPairs];
    for (uint32_t p0 = 0; p0 < all_pairs; p0 += kPairs) {
        const uint32_t n = all_pairs - p0 < kPairs ? all_pairs - p0 : kPairs;
        const uint32_t x0 = 2 * p0;
        pair_sums(g + x0, t, n, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                pair_sums(g + row + width, t, n, y_plane + row + width, ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_of_two(ring[r % 3], n, uv_plane + row);
            } else {
                chroma_of_six(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                              uv_plane + row);
            }
        }
    }
}

TESSIVAR_SCALAR_LOOKUPS void colorize_gray_pair_chroma_fast(uint8_t* y_plane, uint8_t* uv_plane,
                                                            uint32_t width, uint32_t height,
                                                            const uint8_t* g,
                                                            const uint32_t* palette) {
    uint64_t t[256];
    build_table(palette, t);
    const size_t pairs = size_t(width / 2) * height;
    uint8_t* __restrict y = y_plane;
    uint8_t* __restrict uv = uv_plane;
    TESSIVAR_NO_VECTORIZE
    for (size_t k = 0; k < pairs; ++k) {
        const uint64_t e0 = t[g[2 * k]];
        const uint64_t e1 = t[g[2 * k + 1]];
        y[2 * k] = static_cast<uint8_t>(e0 >> 32);
        y[2 * k + 1] = static_cast<uint8_t>(e1 >> 32);
        const uint32_t s = static_cast<uint32_t>(e0 + e1);
        uv[2 * k] = static_cast<uint8_t>((s & 0xFFFF) >> 1);
        uv[2 * k + 1] = static_cast<uint8_t>((s >> 16) >> 1);
    }
}

}  // namespace tessivar

