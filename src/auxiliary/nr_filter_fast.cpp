// Portable fast form of the 5x5 range-weighted noise-reduction pass, byte
// for byte equal to nr_filter_plane_ref. Integer arithmetic only.
//
// Per output row the five window rows are copied, with their mirrored edge
// samples, into padded stack rows, so no window position needs a bounds
// test. The row kernel comes from the call's table of forms: the plain one
// here (a 511-entry table gives the weight straight from v - c, no absolute
// value, no clamp) or that of an instruction set (the x86 body of
// nr_filter_x86.h compiled for SSE4 and AVX2, nr_filter_avx512.cpp or
// nr_filter_neon.cpp).
#include <cstdint>
#include <cstring>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

namespace tessivar {
namespace {

constexpr uint32_t kBlock = kNrBlock;
constexpr uint32_t kRowPad = kNrRowPad;
constexpr int64_t kRadius = 2;


// dst[i] = src[i] for i < n, in 16-byte moves: GCC expands a memcpy of
// these few hundred bytes (and a loop it recognises as one) into a string
// move that costs more to start than the copy takes.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
inline void copy_row(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
    for (; i < n; ++i) dst[i] = src[i];
}

// row[k] = in_row[nr_mirror(x0 - 2 + k)] for k = 0 .. count - 1.
void pad_row(const uint8_t* in_row, int64_t width, int64_t x0, uint32_t count, uint8_t* row) {
    const int64_t first = x0 - kRadius;
    uint32_t k = 0;
    for (; k < count && first + k < 0; ++k) row[k] = in_row[nr_mirror(first + k, width)];
    // Straight copy while the positions lie inside the row.
    int64_t inside = width - (first + k);
    if (inside > static_cast<int64_t>(count - k)) inside = count - k;
    if (inside > 0) {
        copy_row(row + k, in_row + first + k, static_cast<size_t>(inside));
        k += static_cast<uint32_t>(inside);
    }
    for (; k < count; ++k) row[k] = in_row[nr_mirror(first + k, width)];
}

// One output sample from the padded rows (window column k .. k + 4).
inline uint8_t sample_one(const uint8_t* const rows[5], uint32_t k, const uint8_t* wdiff) {
    const uint32_t c = rows[2][k + 2];
    const uint8_t* wc = wdiff + 255 - c;  // wc[v] = weight of |v - c|
    uint32_t sum = 0;
    uint32_t total = 0;
    for (int r = 0; r < 5; ++r) {
        const uint8_t* p = rows[r] + k;
        for (int dx = 0; dx < 5; ++dx) {
            const uint32_t v = p[dx];
            const uint32_t w = wc[v];
            total += w;
            sum += w * v;
        }
    }
    return static_cast<uint8_t>(sum / (total > 0 ? total : 1u));
}

}  // namespace

void nr_filter_row_ref(const uint8_t* const rows[5], uint32_t n, const uint8_t*,
                       const uint8_t* wdiff, uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) out[k] = sample_one(rows, k, wdiff);
}

void nr_filter_plane_fast(NrFilterRow row_kernel, const CE_Engine* engine, uint32_t width,
                          uint32_t height, const uint8_t* in, uint8_t* out) {
    if (width == 0 || height == 0) return;

    const uint8_t* w40 = engine->nr_weights;
    // wdiff[255 + v - c] = weight of |v - c| clamped to 39.
    uint8_t wdiff[511];
    for (int i = 0; i < 511; ++i) {
        int d = i - 255;
        if (d < 0) d = -d;
        wdiff[i] = w40[d > 39 ? 39 : d];
    }

    const int64_t w = width;
    const int64_t h = height;
    // Column blocks outside, rows inside: each padded source row of a block
    // is made once and kept while the window still needs it (a small cache
    // tagged with the source row).
    constexpr int kSlots = 8;
    uint8_t padded[kSlots][kBlock + 4 + kRowPad];
    for (int64_t x0 = 0; x0 < w; x0 += kBlock) {
        const uint32_t n = static_cast<uint32_t>(w - x0 < kBlock ? w - x0 : kBlock);
        int64_t tag[kSlots];
        for (auto& t : tag) t = -1;
        for (int64_t y = 0; y < h; ++y) {
            int64_t need[5];
            for (int i = 0; i < 5; ++i) need[i] = nr_mirror(y - kRadius + i, h);
            const uint8_t* rows[5];
            for (int i = 0; i < 5; ++i) {
                int slot = -1;
                for (int k = 0; k < kSlots && slot < 0; ++k) {
                    if (tag[k] == need[i]) slot = k;
                }
                if (slot < 0) {
                    // A slot whose row the current window does not use.
                    for (int k = 0; k < kSlots && slot < 0; ++k) {
                        bool used = false;
                        for (int j = 0; j < 5; ++j) used = used || tag[k] == need[j];
                        if (!used) slot = k;
                    }
                    // n + 5 columns: the window of the last sample plus the
                    // one extra column the horizontal pairs of row 4 read.
                    pad_row(in + need[i] * w, w, x0, n + 5, padded[slot]);
                    std::memset(padded[slot] + n + 5, 0, kRowPad - 1);
                    tag[slot] = need[i];
                }
                rows[i] = padded[slot];
            }
            uint8_t* dst = out + y * w + x0;
            row_kernel(rows, n, w40, wdiff, dst);
        }
    }
}

}  // namespace tessivar
