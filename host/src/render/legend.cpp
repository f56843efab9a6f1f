/*
 * Colours the gray bar beside the picture and corrects alarm colours in the picture itself.
 * AlarmColours turns a gray and an alarm index into a packed colour, and serves both uses. For the
 * bar, legend_regions assigns an alarm to each of the 256 grays and legend_image paints the
 * result. For the picture, exact_alarm labels source pixels by raw value, and the repaint
 * functions rewrite the pixel pairs whose engine label differs. An index of -1 means no alarm, and
 * where alarms overlap the later rule wins.
 */
#include "tessivar_host/legend.h"

#include <algorithm>

#include "tessivar.h"
#include "tessivar_host/frame.h"

namespace tessivar_host {

AlarmColours::AlarmColours(const Palette& palette, const std::vector<uint32_t>& palettes, int style, bool multi,
                           const std::vector<uint8_t>& band_low, const std::vector<uint8_t>& band_high)
    : palette_(palette), palettes_(palettes), style_(style), multi_(multi), lo_(band_low), hi_(band_high) {}

// Falls back to the normal palette for a negative region, or when the tables hold nothing for it.
// The alarm palettes lie end to end, 256 entries each, so region 2 uses entries 512 to 767.
uint32_t AlarmColours::entry(uint8_t g, int region) const {
    if (region < 0) return palette_[g];
    const size_t base = size_t(region) * 256;
    if (style_ == 0) {
        // The style-0 colouring has palettes for the first two alarms only.
        if (region > 1 || base + 255 >= palettes_.size()) return palette_[g];
        return palettes_[base + g];
    }
    // Without multi_, all alarms share the first band, though each still reads its own palette.
    const size_t r = multi_ ? size_t(region) : 0;
    if (r >= lo_.size() || base + 255 >= palettes_.size()) return palette_[g];
    const uint32_t lo = lo_[r], hi = hi_[r];
    uint32_t d = uint8_t(hi - lo);
    // Guards the division below against a band of zero width.
    if (multi_ ? d <= 1 : hi == lo) d = 1;
    // The upper bound is raised to lo if the band is inverted, as clamp needs ordered bounds, and
    // a - lo cannot go negative.
    const uint32_t a = std::clamp<uint32_t>(g, lo, std::max(lo, hi));
    // Stretches the band over the whole palette: with lo 100 and hi 200, gray 150 gives 50 * 255 /
    // 100 = 127.
    const uint32_t i = std::min<uint32_t>((a - lo) * 255 / d, 255);
    return palettes_[base + i];
}

Rgb AlarmColours::rgb(uint8_t g, int region) const {
    const uint32_t e = entry(g, region);
    // Packed layout: luma in the lowest byte, the two chroma parts in the highest byte and in the
    // second lowest. repaint_alarm_labels unpacks it the same way.
    return yuv_to_rgb(uint8_t(e), uint8_t(e >> 24), uint8_t(e >> 8));
}

// Finds the grays an alarm covers on a bar running from bar_low to bar_high. An end beyond the bar
// extends to gray 0 or 255, while an alarm wholly off the bar stays empty. For an "above" rule
// whose low maps to gray 180, the band is 180 to 255. The lut must not be empty.
GrayBand alarm_gray_band(const AlarmRule& rule, const std::vector<uint8_t>& lut, uint16_t bar_low, uint16_t bar_high) {
    GrayBand b;
    auto at = [&](uint16_t v) { return lut[std::min<size_t>(v, lut.size() - 1)]; };
    int first = -1, last = -1;
    // The lower end: values from `low` up.
    auto from = [&](uint16_t low) { return low <= bar_low ? 0 : low > bar_high ? -1 : int(at(low)); };
    // The upper end: values up to `high`.
    auto upto = [&](uint16_t high) { return high >= bar_high ? 255 : high < bar_low ? -1 : int(at(high)); };
    switch (rule.kind) {
    case AlarmKind::above: first = from(rule.range.low); last = first < 0 ? -1 : 255; break;
    case AlarmKind::below: last = upto(rule.range.high); first = last < 0 ? -1 : 0; break;
    case AlarmKind::between: first = from(rule.range.low); last = upto(rule.range.high); break;
    }
    // A between rule can also end up inverted, which counts as empty.
    if (first < 0 || last < 0 || first > last) return b;
    b.empty = false;
    b.first = uint8_t(first);
    b.last = uint8_t(last);
    return b;
}

std::vector<int> legend_regions(const std::vector<AlarmRule>& rules, const std::vector<uint8_t>& lut, uint16_t bar_low,
                                uint16_t bar_high, uint16_t frame_low, uint16_t frame_high) {
    std::vector<int> region;
    legend_regions(rules, lut, bar_low, bar_high, frame_low, frame_high, &region);
    return region;
}

void legend_regions(const std::vector<AlarmRule>& rules, const std::vector<uint8_t>& lut, uint16_t bar_low,
                    uint16_t bar_high, uint16_t frame_low, uint16_t frame_high, std::vector<int>* out) {
    std::vector<int>& region = *out;
    region.assign(256, -1);
    for (size_t r = 0; r < rules.size(); ++r) {
        const AlarmRule& rule = rules[r];
        const uint16_t lo = rule.kind == AlarmKind::below ? 0 : rule.range.low;
        const uint16_t hi = rule.kind == AlarmKind::above ? AlarmRange::kAlarmTop : rule.range.high;
        if (lo > frame_high || hi < frame_low) continue;  // no pixel of the frame is in it
        GrayBand b = alarm_gray_band(rule, lut, bar_low, bar_high);
        if (b.empty) continue;
        // g is an int because a uint8_t could never exceed a last of 255 and the loop would not
        // end. Later rules overwrite earlier ones, in line with the backward search in
        // exact_alarm.
        for (int g = b.first; g <= b.last; ++g) region[size_t(g)] = int(r);
    }
}

std::vector<uint8_t> legend_image(const AlarmColours& colours, const std::vector<int>& regions) {
    std::vector<uint8_t> img;
    legend_image(colours, regions, &img);
    return img;
}

// regions needs 256 entries. Only the first CE_BAR_WIDTH * 3 bytes of each row are written, so any
// bytes after them in a reused image keep their old content.
void legend_image(const AlarmColours& colours, const std::vector<int>& regions, std::vector<uint8_t>* image) {
    std::vector<uint8_t>& img = *image;
    img.resize(256 * CE_BAR_ROW_BYTES);
    for (int row = 0; row < 256; ++row) {
        // The top row is the brightest gray.
        const uint8_t g = uint8_t(255 - row);
        const Rgb c = colours.rgb(g, regions[g]);
        for (int x = 0; x < CE_BAR_WIDTH; ++x) {
            uint8_t* p = &img[size_t(row) * CE_BAR_ROW_BYTES + size_t(x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

int exact_alarm(const std::vector<AlarmRule>& rules, uint16_t v) {
    // Searches from the last rule back, so the first hit is the one with precedence; both limits
    // are inclusive.
    for (size_t r = rules.size(); r-- > 0;) {
        const AlarmRule& rule = rules[r];
        const uint16_t lo = rule.kind == AlarmKind::below ? 0 : rule.range.low;
        const uint16_t hi = rule.kind == AlarmKind::above ? AlarmRange::kAlarmTop : rule.range.high;
        if (v >= lo && v <= hi) return int(r);
    }
    return -1;
}

void repaint_exact_alarm(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                         const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray, uint32_t sw, uint32_t sh,
                         uint32_t k, const std::vector<AlarmRule>& rules, const AlarmColours& colours) {
    std::vector<int16_t> label;
    repaint_exact_alarm(yuv, region_map, raw, gray, sw, sh, k, rules, colours, &label);
}

void repaint_exact_alarm(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                         const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray, uint32_t sw, uint32_t sh,
                         uint32_t k, const std::vector<AlarmRule>& rules, const AlarmColours& colours,
                         std::vector<int16_t>* labels) {
    // Checked here because labels are built from raw before repaint_alarm_labels checks the other
    // buffers.
    if (raw.size() != size_t(sw) * sh) throw Error("exact alarm: buffers do not match the frame size");
    // The alarm of every source pixel, once.
    std::vector<int16_t>& label = *labels;
    label.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) label[i] = int16_t(exact_alarm(rules, raw[i]));
    repaint_alarm_labels(yuv, region_map, label, gray, sw, sh, k, colours);
}

// yuv holds n luma bytes, then n chroma bytes in which each horizontal pair of pixels shares two.
// That is why the work goes by pairs; with an odd width the last column is left as it is.
void repaint_alarm_labels(std::vector<uint8_t>& yuv, const std::vector<uint8_t>& region_map,
                          const std::vector<int16_t>& label, const std::vector<uint8_t>& gray, uint32_t sw, uint32_t sh,
                          uint32_t k, const AlarmColours& colours) {
    const uint32_t dw = sw * k, dh = sh * k;
    const size_t n = size_t(dw) * dh;
    if (yuv.size() != 2 * n || region_map.size() != n || label.size() != size_t(sw) * sh || gray.size() != label.size())
        throw Error("exact alarm: buffers do not match the frame size");
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x + 1 < dw; x += 2) {
            const size_t p = size_t(y) * dw + x;
            // With an odd k a pair can straddle two source pixels: for k 3, columns 2 and 3 belong
            // to source pixels 0 and 1.
            const size_t s0 = size_t(y / k) * sw + x / k, s1 = size_t(y / k) * sw + (x + 1) / k;
            // The engine colours both pixels of a pair by the first one's label.
            const int engine = int(region_map[p]) - 1;
            if (label[s0] == engine && label[s1] == engine) continue;
            const uint32_t e1 = colours.entry(gray[s0], label[s0]), e2 = colours.entry(gray[s1], label[s1]);
            yuv[p] = uint8_t(e1);
            yuv[p + 1] = uint8_t(e2);
            // The pair has a single chroma value, so the two colours are averaged: 100 and 131
            // give 115.
            yuv[n + p] = uint8_t(((e1 >> 24) + (e2 >> 24)) >> 1);
            yuv[n + p + 1] = uint8_t((((e1 >> 8) & 255) + ((e2 >> 8) & 255)) >> 1);
        }
}

}  // namespace tessivar_host
