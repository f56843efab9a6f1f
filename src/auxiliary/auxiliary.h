// Auxiliary processing: noise-reduction weights and filter internals.
#ifndef TESSIVAR_AUXILIARY_H
#define TESSIVAR_AUXILIARY_H

#include <cstdint>

#include "engine/engine.h"
#include "simd/kernels.h"

namespace tessivar {

// Dew point or interpolation (arguments checked by the caller).
void pd_process(const CE_PDParam* param, CE_PDOut* out);

// The 21 rows of range weights, 40 entries each.
extern const uint8_t nr_weight_rows[21][40];

// Copies the row of `strength` into nr_weights; strengths above 104 keep them.
void nr_select_weights(CE_Engine* engine, uint8_t strength);

// Reflects a window index into 0..n-1 about the edge sample without
// repeating it (-1 -> 1, n -> n - 2). Planes of at least three samples only
// ever need the reflection; narrower ones (never produced by a valid engine)
// are additionally clamped so that no index leaves the plane.
inline int64_t nr_mirror(int64_t k, int64_t n) {
    if (k < 0) k = -k;
    if (k > n - 1) k = 2 * (n - 1) - k;
    if (k < 0) k = 0;
    if (k > n - 1) k = n - 1;
    return k;
}

// Row kernels of the padded-row pass. rows[0..4] are the five window rows
// of a block of at most kNrBlock output samples, padded with their mirrored
// edges (window column k .. k + 4 for output k) and followed by kNrRowPad
// readable bytes; w40 is the engine's 40-entry weight row and
// wdiff[255 + v - c] the weight of |v - c|. Output samples 0 .. n - 1.
constexpr uint32_t kNrBlock = 512;
constexpr uint32_t kNrRowPad = 16;
using NrFilterRow = void (*)(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                             const uint8_t* wdiff, uint8_t* out);
// The plain row kernel, which also takes the short rows and leftover
// samples of the others (with the row pointers advanced to the first).
void nr_filter_row_ref(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                       const uint8_t* wdiff, uint8_t* out);
// SSE4 and AVX2: one body (nr_filter_x86.h) compiled per set; AVX-512: its
// own 16-bit-lane form.
void nr_filter_row_avx2(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out);
void nr_filter_row_avx512(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                          const uint8_t* wdiff, uint8_t* out);
void nr_filter_row_sse4(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out);
// The same on NEON (nr_filter_neon.cpp), also run on SVE processors.
void nr_filter_row_neon(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out);

// One 5x5 range-weighted pass over a width x height plane. Dispatcher: the
// padded-row pass with the row kernel of k's table, or the plain pass where
// the table has none (the plain forms only).
void nr_filter_plane(Kernels k, const CE_Engine* engine, uint32_t width, uint32_t height,
                     const uint8_t* in, uint8_t* out);
void nr_filter_plane_ref(const CE_Engine* engine, uint32_t width, uint32_t height,
                         const uint8_t* in, uint8_t* out);
// The padded-row pass, byte for byte equal to the plain pass whatever the
// row kernel.
void nr_filter_plane_fast(NrFilterRow row_kernel, const CE_Engine* engine, uint32_t width,
                          uint32_t height, const uint8_t* in, uint8_t* out);

// Chroma split and merge of n pairs: a[j] = src[2j], b[j] = src[2j + 1], and
// back. Plain forms (which also take the others' leftover pairs), the forms
// of each set and the dispatchers.
void split_pairs_ref(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void split_pairs_sse4(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void split_pairs_avx2(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void split_pairs_neon(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void split_pairs_sve(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void split_pairs(Kernels k, const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
void merge_pairs_ref(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);
void merge_pairs_sse4(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);
void merge_pairs_neon(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);
void merge_pairs_sve(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);
void merge_pairs(Kernels k, const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);

// Splits the chroma, filters the three planes and merges into dst.
void nr_filter_frame(Kernels k, CE_Engine* engine, const uint8_t* src, uint8_t* dst);

// Image enhancement of n pixels: image[i] += delta[i], saturated to
// 0..255, where mask[i] < kEnhanceProtectLevel. The plain form also takes
// the last pixels of the vector forms. The vector forms load a vector of
// mask, offsets and image before they store it, so they need inputs that are
// the image itself or lie wholly outside it (image_enhance keeps the plain
// form for anything else).
constexpr uint8_t kEnhanceProtectLevel = 230;
TESSIVAR_ALWAYS_INLINE void enhance_ref(const uint8_t* mask, const int8_t* delta,
                                        uint8_t* image, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        int32_t s = int32_t(image[i]) + int32_t(delta[i]);
        s = s < 0 ? 0 : (s > 255 ? 255 : s);
        image[i] = mask[i] >= kEnhanceProtectLevel ? image[i] : static_cast<uint8_t>(s);
    }
}
void enhance_sse4(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
void enhance_avx2(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
void enhance_avx512(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
void enhance_neon(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
void enhance_sve(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
// The step: records the pixel count, checks the buffers, runs the form.
int32_t image_enhance(Kernels k, CE_Engine* engine, const uint8_t* mask, const int8_t* delta,
                      uint8_t* image);

}  // namespace tessivar

#endif  // TESSIVAR_AUXILIARY_H
