// Palettes as the engine takes them: 256 packed YUV entries (U in bits
// 31..24, Y in 23..16, V in 15..8 and Y again in 7..0), indexed by gray
// level. RGB colours are converted with the exact inverse of the engine's
// YUV-to-RGB conversion:
//   R = y + 1.375 v,  G = y - 0.34375 u - 0.703125 v,  B = y + 1.734375 u,
//   u = U - 128, v = V - 128, each clamped to 0..255 and rounded half up.
// For every colour that conversion can produce, rgb_to_yuv returns an entry
// that converts back to exactly that colour; for any other colour, the
// entry whose colour is nearest (smallest largest channel error).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessivar_host {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

using Palette = std::array<uint32_t, 256>;

uint32_t pack_yuv(uint8_t y, uint8_t u, uint8_t v);
Rgb yuv_to_rgb(uint8_t y, uint8_t u, uint8_t v);  // the engine's conversion
Rgb entry_to_rgb(uint32_t entry);                 // luma from bits 23..16
uint32_t rgb_to_yuv(Rgb c);

// Built-in colour palettes: "white-hot", "black-hot", "iron", "rainbow",
// "inferno", "magma" (cold end first). Throws std::invalid_argument for an
// unknown name.
const std::vector<std::string>& palette_names();
Palette builtin_palette(const std::string& name);
std::vector<Rgb> builtin_palette_rgb(const std::string& name);

Palette palette_from_rgb(const std::vector<Rgb>& colours);  // 256 colours
Palette solid_palette(Rgb c);

// A palette file: 256 lines "R,G,B" (0..255; blank lines and # comments
// ignored) or a 256x1 / 1x256 PNG. Throws Error naming the file.
Palette palette_from_file(const std::string& path);

// A colour name (red, green, blue, yellow, cyan, magenta, white, black,
// orange) or #RRGGBB. Returns false when the text is neither.
bool parse_colour(const std::string& text, Rgb* out);

}  // namespace tessivar_host
