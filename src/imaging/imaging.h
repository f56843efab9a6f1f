// Image primitives shared by several operations: bilinear scaler, packed
// YUV palette conversion, colour-bar drawing and the default gray palette.
#ifndef TESSIVAR_IMAGING_H
#define TESSIVAR_IMAGING_H

#include <cstddef>
#include <cstdint>

namespace tessivar {

// Packed YUV entry: U bits 31..24, Y bits 23..16, V bits 15..8, Y bits 7..0.
constexpr uint8_t entry_u(uint32_t e) { return static_cast<uint8_t>(e >> 24); }
constexpr uint8_t entry_y(uint32_t e) { return static_cast<uint8_t>(e >> 16); }
constexpr uint8_t entry_v(uint32_t e) { return static_cast<uint8_t>(e >> 8); }
constexpr uint8_t entry_y_low(uint32_t e) { return static_cast<uint8_t>(e); }

struct Rgb {
    uint8_t r, g, b;
};

// The library's one built-in palette: entry i = 0x80008000 + i * 0x00010001.
extern const uint32_t default_gray_palette[256];

// One packed YUV entry to 8-bit R, G, B.
Rgb yuv_to_rgb(uint32_t entry);

// Draws palette entries 0..last as a 20-pixel wide RGB24 image, entry 0 in
// the bottom row. `image` holds (last + 1) * 60 bytes.
void render_color_bar(uint16_t last, const uint32_t* palette, uint8_t* image);

// Bilinear resampling of a rows x cols 8-bit image by one factor in both
// dimensions (one-row tables round their output length). Writes at or past
// dst_capacity bytes are dropped, so the destination is never overrun.
void bilinear_scale(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                    uint8_t* dst, size_t dst_capacity);

// The plain scalar form of bilinear_scale, kept as the reference, and the
// tabled/vectorised form that matches it byte for byte. bilinear_scale runs
// the fast form unless the scalar forms are forced.
void bilinear_scale_reference(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                              uint8_t* dst, size_t dst_capacity);
// `portable_only` keeps the fast form to plain C++ (no processor-specific
// code), so that both variants can be checked.
void bilinear_scale_fast(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                         uint8_t* dst, size_t dst_capacity, bool portable_only = false);

}  // namespace tessivar

#endif  // TESSIVAR_IMAGING_H
