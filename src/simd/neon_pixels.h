// Byte lookups in 256-entry tables for the NEON colourisation forms: one
// TBL over entries 0..63 and three TBX over the other quarters, 16 indices a
// lookup. The index XOR 0x40 (0x80, 0xC0) falls in 0..63 only for indices of
// the second (third, fourth) quarter; TBX leaves the lanes of all others.
#ifndef TESSIVAR_SIMD_NEON_PIXELS_H
#define TESSIVAR_SIMD_NEON_PIXELS_H

#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace tessivar {
namespace neon {

// The alarm picture in style 1, pixels p0 .. p1 - 1 of the frame (even
// bounds, even width), pair by pair as the plain form colours them.
void style1_pairs(const CE_Engine* engine, const CE_FrameData* frame, size_t p0, size_t p1,
                  uint8_t* y, uint8_t* uv);

// Style 1 as style 0 when no label exceeds 2: fills the 768-entry table of
// colorize_alarm_style0_span_ref with the colour palette and, per label, its
// alarm palette composed with its band index (alarm palette 1 and region 1's
// band are read only when label 2 occurs). False, and nothing filled, with
// higher labels.
bool style1_as_style0(const CE_Engine* engine, const CE_FrameData* frame, size_t pixels,
                      uint32_t* combined);

// tables[channel][palette] (channel 0 Y from entry bits 7..0, 1 U, 2 V) of
// that table's three palettes.
void style0_tables(const uint32_t* combined, uint8_t (*tables)[3][256]);

struct Table256 {
    uint8x16x4_t q[4];
};

TESSIVAR_ALWAYS_INLINE Table256 load_table(const uint8_t* t) {
    Table256 r;
    for (int i = 0; i < 4; ++i) r.q[i] = vld1q_u8_x4(t + 64 * i);
    return r;
}

TESSIVAR_ALWAYS_INLINE uint8x16_t lookup256(uint8x16_t idx, const Table256& t) {
    uint8x16_t r = vqtbl4q_u8(t.q[0], idx);
    r = vqtbx4q_u8(r, t.q[1], veorq_u8(idx, vdupq_n_u8(0x40)));
    r = vqtbx4q_u8(r, t.q[2], veorq_u8(idx, vdupq_n_u8(0x80)));
    return vqtbx4q_u8(r, t.q[3], veorq_u8(idx, vdupq_n_u8(0xC0)));
}

}  // namespace neon
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
#endif  // TESSIVAR_SIMD_NEON_PIXELS_H
