// Palette indices to 0x00RRGGBB words, without an engine.
#include "imaging/imaging.h"
#include "tessivar.h"

namespace {

// Mode 1 reads each entry this many places further into the palette.
constexpr int64_t kMode1Offset = 20;

}  // namespace

namespace tessivar {

int32_t palette_to_rgb(int32_t mode, const int32_t* indices, uint32_t count,
                       const uint32_t* palette, uint32_t* out) {
    int64_t offset = 0;
    switch (static_cast<uint8_t>(mode)) {
        case 0: offset = 0; break;
        case 1: offset = kMode1Offset; break;
        default: return CE_ERR_MODE;
    }

    for (uint32_t i = 0; i < count; ++i) {
        // 64-bit sum: no signed overflow near INT32_MAX.
        const Rgb c = yuv_to_rgb(palette[indices[i] + offset]);
        out[i] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
    }
    return CE_OK;
}

}  // namespace tessivar
