// Noise reduction of one YUV 4:2:2 semi-planar frame: the Y plane is
// filtered straight from src into dst; U and V are split into the engine's
// work planes, filtered there and merged back into dst.
//
// The chroma planes are (W / 2) x H samples with a row stride of W / 2. For
// an even width they cover all N / 2 pairs. For an odd width the pairs past
// that area, and the lone last chroma byte when N is odd, are copied from
// src unchanged, so dst is fully written and nothing outside src, dst and
// the work planes is touched.
#include "auxiliary/auxiliary.h"
#include "simd/dispatch.h"
#include "simd/loops.h"

namespace tessivar {

void nr_filter_frame(CE_Engine* engine, const uint8_t* src, uint8_t* dst) {
    const uint32_t width = engine->dst_width;
    const uint32_t height = engine->dst_height;
    const uint32_t n = width * height;                 // luma samples
    const uint32_t cwidth = width / 2;                 // chroma plane width
    const uint32_t filtered = cwidth * height;         // pairs the chroma planes cover

    const uint8_t* src_uv = src + n;
    uint8_t* dst_uv = dst + n;

    const bool fast = use_fast_paths();
    if (fast) {
        split_pairs_fast(src_uv, filtered, engine->nr_u_in, engine->nr_v_in);
    } else {
        for (uint32_t j = 0; j < filtered; ++j) {
            engine->nr_u_in[j] = src_uv[2 * j];
            engine->nr_v_in[j] = src_uv[2 * j + 1];
        }
    }

    nr_filter_plane(engine, width, height, src, dst);
    nr_filter_plane(engine, cwidth, height, engine->nr_u_in, engine->nr_u_out);
    nr_filter_plane(engine, cwidth, height, engine->nr_v_in, engine->nr_v_out);

    if (fast) {
        merge_pairs_fast(engine->nr_u_out, engine->nr_v_out, filtered, dst_uv);
    } else {
        for (uint32_t k = 0; k < filtered; ++k) {
            dst_uv[2 * k] = engine->nr_u_out[k];
            dst_uv[2 * k + 1] = engine->nr_v_out[k];
        }
    }
    // Odd widths only: what the chroma planes do not cover passes through.
    for (uint32_t b = 2 * filtered; b < n; ++b) dst_uv[b] = src_uv[b];
}

}  // namespace tessivar
