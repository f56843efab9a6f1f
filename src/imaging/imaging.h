// Image primitives shared by several operations: bilinear scaler, packed
// YUV palette conversion, colour-bar drawing and the default gray palette.
#ifndef TESSIVAR_IMAGING_H
#define TESSIVAR_IMAGING_H

#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"

namespace tessivar {

// Packed YUV entry: U bits 31..24, Y bits 23..16, V bits 15..8, Y bits 7..0.
constexpr uint8_t entry_u(uint32_t e) { return static_cast<uint8_t>(e >> 24); }
constexpr uint8_t entry_y(uint32_t e) { return static_cast<uint8_t>(e >> 16); }
constexpr uint8_t entry_v(uint32_t e) { return static_cast<uint8_t>(e >> 8); }
constexpr uint8_t entry_y_low(uint32_t e) { return static_cast<uint8_t>(e); }

struct Rgb {
    uint8_t r, g, b;
};

// Palette indices to 0x00RRGGBB words (arguments checked by the caller).
int32_t palette_to_rgb(int32_t mode, const int32_t* indices, uint32_t count,
                       const uint32_t* palette, uint32_t* out);

// The library's one built-in palette: entry i = 0x80008000 + i * 0x00010001.
extern const uint32_t default_gray_palette[256];

// One packed YUV entry to 8-bit R, G, B: the plain form in double, and the
// same bytes in integers.
Rgb yuv_to_rgb_ref(uint32_t entry);
Rgb yuv_to_rgb(uint32_t entry);

// Draws palette entries 0..last as a 20-pixel wide RGB24 image, entry 0 in
// the bottom row. `image` holds (last + 1) * 60 bytes.
void render_color_bar(uint16_t last, const uint32_t* palette, uint8_t* image);

// Bilinear resampling of a rows x cols 8-bit image by one factor in both
// dimensions (one-row tables round their output length). Writes at or past
// dst_capacity bytes are dropped, so the destination is never overrun.
// Dispatcher: the form in k's table (bilinear_scale_fast for the fast sets,
// bilinear_scale_ref for the plain one).
void bilinear_scale(Kernels k, const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                    uint8_t* dst, size_t dst_capacity);
void bilinear_scale_ref(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                        uint8_t* dst, size_t dst_capacity);
// The fast form, byte for byte equal to bilinear_scale_ref, through the
// scaler steps of k's table (the portable ones for the plain table).
void bilinear_scale_fast(Kernels k, const uint8_t* src, float factor, uint16_t rows,
                         uint16_t cols, uint8_t* dst, size_t dst_capacity);

}  // namespace tessivar

#endif  // TESSIVAR_IMAGING_H
