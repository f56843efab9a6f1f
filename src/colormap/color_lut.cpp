// The raw-to-colour table: the packed YUV colour of every raw value.
#include <cstring>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "simd/kernels.h"
#include "tessivar.h"

namespace tessivar {

// A gray level of 0 above raw value 0 stands for the colour of the raw value
// just below, so a run of zeros repeats the colour before it.
void base_color_lut_ref(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut) {
    lut[0] = palette[gray_lut[0]];
    for (uint32_t i = 1; i < CE_RAW_LEVELS; ++i)
        lut[i] = gray_lut[i] == 0 ? lut[i - 1] : palette[gray_lut[i]];
}

// Eight raw values a step: a step without a gray level of 0 is eight
// independent lookups, a step of zeros repeats the colour before it, and
// only a step with both walks its values one by one.
void base_color_lut_fast(const uint8_t* __restrict gray_lut, const uint32_t* __restrict palette,
                         uint32_t* __restrict lut) {
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint32_t prev = palette[gray_lut[0]];
    lut[0] = prev;
    uint32_t i = 1;
    for (; i < 8; ++i) {
        if (gray_lut[i] != 0) prev = palette[gray_lut[i]];
        lut[i] = prev;
    }
    for (; i < CE_RAW_LEVELS; i += 8) {
        uint64_t w;
        std::memcpy(&w, gray_lut + i, 8);
        if (((w - kLow) & ~w & kHigh) == 0) {  // no byte of 0
            for (uint32_t j = 0; j < 8; ++j) lut[i + j] = palette[gray_lut[i + j]];
            prev = lut[i + 7];
        } else if (w == 0) {
            for (uint32_t j = 0; j < 8; ++j) lut[i + j] = prev;
        } else {
            for (uint32_t j = 0; j < 8; ++j) {
                if (gray_lut[i + j] != 0) prev = palette[gray_lut[i + j]];
                lut[i + j] = prev;
            }
        }
    }
}

void base_color_lut(Kernels k, const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut) {
    k.forms().base_color_lut(gray_lut, palette, lut);
}

int32_t build_color_lut(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                        CE_FrameData* frame, CE_ColorMapOut* out) {
    uint32_t* const lut = out->color_lut;
    base_color_lut(k, frame->gray_lut, frame->color_palette, lut);

    if (param->alarm_enable == 1) apply_alarm_ranges(k, engine, frame, lut);

    // The value source shows palette entries 0 .. span - 1 for its values;
    // they head the table whatever the alarm switch.
    if (param->source == 1) {
        const uint32_t* const palette = frame->color_palette;
        const uint16_t s = value_entries(param);
        for (uint32_t i = 0; i < s; ++i) lut[i] = palette[i];
    }
    return CE_OK;
}

}  // namespace tessivar
