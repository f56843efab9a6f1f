/*
 * Reduces a frame of raw counts to its extremes, mean and hottest pixel, and counts the pixels
 * each alarm rule covers. Temperature conversion and rule matching both run over a histogram, so
 * their cost grows with the number of levels, not with pixels times rules. No state is kept
 * between calls.
 */
#include "tessivar_host/frame_stats.h"

#include <array>

#include "tessivar_host/temperature.h"

namespace tessivar_host {

FrameStats frame_stats(const uint16_t* px, uint32_t w, uint32_t h, const Calibration* cal) {
    FrameStats s;
    const size_t n = size_t(w) * h;
    if (n == 0) return s;
    uint16_t lo = 65535, hi = 0;
    size_t hot = 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = px[i];
        sum += v;
        if (v < lo) lo = v;
        // The strict comparison keeps the first of several equally hot pixels in row order.
        if (v > hi) {
            hi = v;
            hot = i;
        }
    }
    s.min = lo;
    s.max = hi;
    s.mean = double(sum) / double(n);
    // With w 640, index 1290 splits into x 10 and y 2.
    s.hot_x = uint32_t(hot % w);
    s.hot_y = uint32_t(hot / w);
    if (cal) {
        // Temperatures through a histogram: one conversion per occupied count.
        std::vector<uint32_t> hist(size_t(hi - lo) + 1, 0);
        for (size_t i = 0; i < n; ++i) ++hist[px[i] - lo];
        double tsum = 0;
        for (size_t k = 0; k < hist.size(); ++k)
            if (hist[k]) tsum += double(hist[k]) * raw_to_celsius(*cal, double(lo + k));
        s.min_celsius = raw_to_celsius(*cal, lo);
        s.max_celsius = raw_to_celsius(*cal, hi);
        s.mean_celsius = tsum / double(n);
    }
    return s;
}

std::vector<uint64_t> alarm_pixel_counts(const std::vector<uint16_t>& mapped, const AlarmSetup& alarm) {
    std::vector<uint64_t> counts(alarm.rules.size(), 0);
    if (alarm.rules.empty()) return counts;
    std::vector<uint64_t> hist(CE_RAW_LEVELS, 0);
    // Counts beyond the table share its last slot, so the index stays in range.
    for (uint16_t v : mapped) ++hist[v < CE_RAW_LEVELS ? v : CE_RAW_LEVELS - 1];
    for (size_t r = 0; r < alarm.rules.size(); ++r) {
        const AlarmRule& rule = alarm.rules[r];
        uint32_t lo = 0, hi = AlarmRange::kAlarmTop;
        if (rule.kind == AlarmKind::above) lo = rule.range.low;
        else if (rule.kind == AlarmKind::below) hi = rule.range.high;
        else {
            lo = rule.range.low;
            hi = rule.range.high;
        }
        // Each rule is summed on its own, so a pixel in two overlapping ranges counts for both.
        for (uint32_t v = lo; v <= hi && v < CE_RAW_LEVELS; ++v) counts[r] += hist[v];
    }
    return counts;
}

}  // namespace tessivar_host
