// The colour bar as the picture shows it. The engine's own bar image places
// the bands of several alarms linearly in raw between the frame's minimum
// and maximum and draws some bands from the first entry of the alarm palette
// only, so it can disagree with the gradient, the labels and the picture.
// This legend is built from the same rules that colour the picture instead:
// bar row g stands for gray level g of the frame's raw-to-gray table, so its
// label is the raw value at that gray level, and it takes the colour that a
// pixel of gray level g inside (or outside) each alarm gets.
#pragma once

#include <cstdint>
#include <vector>

#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"

namespace tessivar_host {

// Colours of alarm and non-alarm pixels by gray level, as the engine's alarm
// colouring gives them (style 0: the alarm palette at the pixel's gray level,
// for the first two alarms; style 1: the alarm's band of gray levels spread
// over its palette).
class AlarmColours {
public:
    // palettes: 256 entries per alarm, in order. band_low/high: per alarm,
    // the first and last gray level of its band (the engine's region gray
    // levels of the frame). multi: several alarms (the engine's mode 9).
    // Every argument is kept by reference: they outlive the object.
    AlarmColours(const Palette& palette, const std::vector<uint32_t>& palettes, int style, bool multi,
                 const std::vector<uint8_t>& band_low, const std::vector<uint8_t>& band_high);
    // Packed YUV entry (luma in bits 7..0, as the alarm colouring reads it)
    // of a pixel of gray level g in alarm `region` (-1: in none).
    uint32_t entry(uint8_t g, int region) const;
    Rgb rgb(uint8_t g, int region) const;

private:
    const Palette& palette_;
    const std::vector<uint32_t>& palettes_;
    int style_;
    bool multi_;
    const std::vector<uint8_t>& lo_;
    const std::vector<uint8_t>& hi_;
};

// Gray levels (bar rows) of an alarm: first..last inclusive, or empty when
// no value on the bar is in alarm. gray_lut is the frame's raw-to-gray
// table (engine units), bar_low/high the raw values at the bar's ends.
struct GrayBand {
    bool empty = true;
    uint8_t first = 0, last = 0;
};
GrayBand alarm_gray_band(const AlarmRule& rule, const std::vector<uint8_t>& gray_lut, uint16_t bar_low,
                         uint16_t bar_high);

// The alarm a bar row (gray level) belongs to: the last alarm whose band
// holds it and that lies inside the frame's raw range (frame_low..high), as
// the picture's last matching alarm wins; -1 for none.
std::vector<int> legend_regions(const std::vector<AlarmRule>& rules, const std::vector<uint8_t>& gray_lut,
                                uint16_t bar_low, uint16_t bar_high, uint16_t frame_low, uint16_t frame_high);
// The same into a vector kept from frame to frame (256 entries).
void legend_regions(const std::vector<AlarmRule>& rules, const std::vector<uint8_t>& gray_lut, uint16_t bar_low,
                    uint16_t bar_high, uint16_t frame_low, uint16_t frame_high, std::vector<int>* regions);

// The legend image: RGB24, CE_BAR_WIDTH pixels per row, 256 rows, the top
// row for gray level 255 (the hot end), like the engine's bar image.
std::vector<uint8_t> legend_image(const AlarmColours& colours, const std::vector<int>& regions);
void legend_image(const AlarmColours& colours, const std::vector<int>& regions, std::vector<uint8_t>* image);

// Exact per-pixel alarm. The engine decides alarms on its quantised,
// 3x3-smoothed frame and per pixel pair, so a lone hot pixel or a 2x2 block
// is never painted and pixels near a threshold can land on either side.
// This repaints the pixel pairs where that decision differs from the pixel's
// own raw value: each output pixel takes the alarm of its source pixel (the
// last alarm whose raw range holds it) and is coloured as the engine colours
// alarm pixels, from the source pixel's gray level. Pairs the engine got
// right keep its bytes. raw and gray: the mapped frame and its gray frame
// (src size); yuv and region_map: the engine's picture and labels at
// src size x scale.
void repaint_exact_alarm(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                         const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray, uint32_t src_width,
                         uint32_t src_height, uint32_t scale, const std::vector<AlarmRule>& rules,
                         const AlarmColours& colours);
// The same with the per-pixel alarm labels in a vector kept between frames.
void repaint_exact_alarm(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                         const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray, uint32_t src_width,
                         uint32_t src_height, uint32_t scale, const std::vector<AlarmRule>& rules,
                         const AlarmColours& colours, std::vector<int16_t>* labels);

// The same with the alarm of every source pixel given (labels: src size,
// -1 for none).
void repaint_alarm_labels(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                          const std::vector<int16_t>& labels, const std::vector<uint8_t>& gray, uint32_t src_width,
                          uint32_t src_height, uint32_t scale, const AlarmColours& colours);

// The alarm (index into rules) of a raw value: the last whose range holds
// it, -1 for none.
int exact_alarm(const std::vector<AlarmRule>& rules, uint16_t raw);

}  // namespace tessivar_host
