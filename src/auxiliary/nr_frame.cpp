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
#include "simd/kernel_table.h"

namespace tessivar {

void split_pairs_ref(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    for (uint32_t j = 0; j < n; ++j) {
        a[j] = src[2 * j];
        b[j] = src[2 * j + 1];
    }
}

void merge_pairs_ref(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    for (uint32_t k = 0; k < n; ++k) {
        dst[2 * k] = a[k];
        dst[2 * k + 1] = b[k];
    }
}

void split_pairs(Kernels k, const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    k.forms().split_pairs(src, n, a, b);
}

void merge_pairs(Kernels k, const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    k.forms().merge_pairs(a, b, n, dst);
}

void nr_filter_frame(Kernels k, CE_Engine* engine, const uint8_t* src, uint8_t* dst) {
    const uint32_t width = engine->dst_width;
    const uint32_t height = engine->dst_height;
    const uint32_t n = width * height;                 // luma samples
    const uint32_t cwidth = width / 2;                 // chroma plane width
    const uint32_t filtered = cwidth * height;         // pairs the chroma planes cover

    const uint8_t* src_uv = src + n;
    uint8_t* dst_uv = dst + n;

    split_pairs(k, src_uv, filtered, engine->nr_u_in, engine->nr_v_in);
    nr_filter_plane(k, engine, width, height, src, dst);
    nr_filter_plane(k, engine, cwidth, height, engine->nr_u_in, engine->nr_u_out);
    nr_filter_plane(k, engine, cwidth, height, engine->nr_v_in, engine->nr_v_out);
    merge_pairs(k, engine->nr_u_out, engine->nr_v_out, filtered, dst_uv);

    // Odd widths only: what the chroma planes do not cover passes through.
    for (uint32_t b = 2 * filtered; b < n; ++b) dst_uv[b] = src_uv[b];
}

}  // namespace tessivar
