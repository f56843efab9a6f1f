// Auxiliary processing: noise-reduction weights and filter internals.
#ifndef TESSIVAR_AUXILIARY_H
#define TESSIVAR_AUXILIARY_H

#include <cstdint>

#include "engine/engine.h"

namespace tessivar {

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

// One 5x5 range-weighted pass over a width x height plane.
void nr_filter_plane(const CE_Engine* engine, uint32_t width, uint32_t height,
                     const uint8_t* in, uint8_t* out);

// The plain scalar form of nr_filter_plane, kept as the reference, and the
// fast form that matches it byte for byte (`portable_only` keeps it to plain
// C++). nr_filter_plane runs the fast form unless the scalar forms are forced.
void nr_filter_plane_reference(const CE_Engine* engine, uint32_t width, uint32_t height,
                               const uint8_t* in, uint8_t* out);
void nr_filter_plane_fast(const CE_Engine* engine, uint32_t width, uint32_t height,
                          const uint8_t* in, uint8_t* out, bool portable_only = false);

// Splits the chroma, filters the three planes and merges into dst.
void nr_filter_frame(CE_Engine* engine, const uint8_t* src, uint8_t* dst);

}  // namespace tessivar

#endif  // TESSIVAR_AUXILIARY_H
