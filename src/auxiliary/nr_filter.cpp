// One pass of the edge-preserving 5x5 noise-reduction filter over a plane.
//
// Each output sample is the mean of its 25 window samples, each weighted by
// the range weight of its absolute difference from the centre (clamped to
// 39). The mean is truncated. Window positions outside the plane are
// mirrored about the edge sample without repeating it (-1 -> 1, -2 -> 2,
// n -> n - 2, n + 1 -> n - 3). Integer arithmetic only.
//
// This is the plain reference form; faster forms must match it bit for bit.
#include "auxiliary/auxiliary.h"
#include "simd/kernel_table.h"

namespace tessivar {
namespace {

constexpr int kRadius = 2;
constexpr int kWindow = 2 * kRadius + 1;
constexpr uint32_t kMaxDiff = 39;

}  // namespace

void nr_filter_plane_ref(const CE_Engine* engine, uint32_t width, uint32_t height,
                               const uint8_t* in, uint8_t* out) {
    if (width == 0 || height == 0) return;

    uint8_t weight[kMaxDiff + 1];
    for (uint32_t d = 0; d <= kMaxDiff; ++d) weight[d] = engine->nr_weights[d];

    const int64_t w = width;
    const int64_t h = height;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* rows[kWindow];
        for (int i = 0; i < kWindow; ++i) {
            rows[i] = in + nr_mirror(y - kRadius + i, h) * w;
        }
        for (int64_t x = 0; x < w; ++x) {
            int64_t cols[kWindow];
            for (int i = 0; i < kWindow; ++i) cols[i] = nr_mirror(x - kRadius + i, w);

            const uint32_t c = in[y * w + x];
            uint32_t sum = 0;
            uint32_t total = 0;
            for (int ky = 0; ky < kWindow; ++ky) {
                for (int kx = 0; kx < kWindow; ++kx) {
                    const uint32_t v = rows[ky][cols[kx]];
                    uint32_t d = v > c ? v - c : c - v;
                    if (d > kMaxDiff) d = kMaxDiff;
                    const uint32_t wt = weight[d];
                    total += wt;
                    sum += wt * v;
                }
            }
            out[y * w + x] = static_cast<uint8_t>(sum / (total > 0 ? total : 1u));
        }
    }
}

void nr_filter_plane(Kernels k, const CE_Engine* engine, uint32_t width, uint32_t height,
                     const uint8_t* in, uint8_t* out) {
    if (const auto row = k.forms().nr_filter_row) {
        return nr_filter_plane_fast(row, engine, width, height, in, out);
    }
    nr_filter_plane_ref(engine, width, height, in, out);
}

}  // namespace tessivar
