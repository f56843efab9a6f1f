#include "tessivar_host/alarm_count.h"

#include <algorithm>
#include <cmath>

#include "tessivar_host/temperature.h"

namespace tessivar_host {

namespace {

constexpr uint32_t kTop = 65535;

double temp(const Calibration& c, uint32_t r) { return raw_to_celsius(c, double(r)); }

// The first count in [lo, hi] where pred holds, pred false then true over
// the range; hi + 1 when it never holds.
template <class Pred>
uint32_t first_true(uint32_t lo, uint32_t hi, Pred pred) {
    uint64_t a = lo, b = uint64_t(hi) + 1;
    while (a < b) {
        const uint64_t m = (a + b) / 2;
        if (pred(uint32_t(m))) b = m;
        else a = m + 1;
    }
    return uint32_t(a);
}

uint32_t clamp_count(double v) { return uint32_t(std::min<double>(std::max(v, 0.0), kTop)); }

}  // namespace

void DefinedRange::add(const uint16_t* px, size_t n, const RawInterval& d) {
    uint16_t lo = low, hi = high;
    uint64_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = px[i];
        if (!d.contains(v)) {
            ++out;
            continue;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    low = lo;
    high = hi;
    pixels += n;
    undefined += out;
}

RawInterval defined_raw_interval(const Calibration& c) {
    // Undefined below the count where the object's signal reaches zero and
    // above the one where the Planck logarithm stops being positive.
    RawInterval d;
    const auto ok = [&](uint32_t r) { return std::isfinite(temp(c, r)); };
    // Find one defined count: the middle of the 16-bit range usually is.
    uint32_t seed = kTop + 1;
    for (uint32_t r : {32768u, 16384u, 49152u, 8192u, 24576u, 40960u, 57344u, 0u, kTop})
        if (ok(r)) { seed = r; break; }
    if (seed > kTop) {
        for (uint32_t r = 0; r <= kTop; r += 64)
            if (ok(r)) { seed = r; break; }
        if (seed > kTop) return d;
    }
    d.low = first_true(0, seed, ok);
    d.high = first_true(seed, kTop, [&](uint32_t r) { return !ok(r); }) - 1;
    return d;
}

RawInterval raw_interval_beyond(double level, bool celsius, bool above, const Calibration* cal) {
    RawInterval iv;
    if (!celsius) {
        if (above) {
            if (level > kTop) return iv;
            iv.low = level <= 0 ? 0 : clamp_count(std::ceil(level));
            iv.high = kTop;
        } else {
            if (level < 0) return iv;
            iv.low = 0;
            iv.high = clamp_count(std::floor(level));
        }
        return iv;
    }
    if (!cal) return iv;
    const RawInterval d = defined_raw_interval(*cal);
    if (d.empty()) return d;
    const bool rising = temp(*cal, d.low) <= temp(*cal, d.high);
    // Counts are searched by their own temperature, so the answer is exact
    // whatever the rounding of the inverse conversion.
    const auto meets = [&](uint32_t r) {
        const double t = temp(*cal, r);
        return above ? t >= level : t <= level;
    };
    if (rising == above) {  // the counts that meet it lie at the top
        iv.low = first_true(d.low, d.high, meets);
        iv.high = d.high;
    } else {
        iv.low = d.low;
        iv.high = first_true(d.low, d.high, [&](uint32_t r) { return !meets(r); }) - 1;
        if (iv.high + 1 == d.low) iv = RawInterval{};
    }
    if (iv.low > d.high) iv = RawInterval{};
    return iv;
}

RawInterval raw_interval_between(double lo, double hi, bool celsius, const Calibration* cal) {
    if (lo > hi) std::swap(lo, hi);
    const RawInterval a = raw_interval_beyond(lo, celsius, true, cal), b = raw_interval_beyond(hi, celsius, false, cal);
    // The counts that meet both: the overlap of the two intervals.
    RawInterval iv;
    if (a.empty() || b.empty()) return iv;
    iv.low = std::max(a.low, b.low);
    iv.high = std::min(a.high, b.high);
    return iv;
}

void count_in_intervals(const uint16_t* px, uint32_t width, uint32_t height, size_t stride,
                        const std::vector<RawInterval>& intervals, std::vector<uint64_t>* hist,
                        std::vector<uint64_t>* counts) {
    counts->assign(intervals.size(), 0);
    if (intervals.empty()) return;
    std::vector<uint64_t>& h = *hist;
    h.assign(size_t(kTop) + 2, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* row = px + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x) ++h[size_t(row[x]) + 1];
    }
    // h[v] becomes the number of pixels below v.
    for (size_t v = 1; v < h.size(); ++v) h[v] += h[v - 1];
    for (size_t i = 0; i < intervals.size(); ++i) {
        const RawInterval& iv = intervals[i];
        if (!iv.empty()) (*counts)[i] = h[size_t(iv.high) + 1] - h[iv.low];
    }
}

int interval_label(const std::vector<RawInterval>& intervals, uint32_t v) {
    for (size_t i = intervals.size(); i-- > 0;)
        if (intervals[i].contains(v)) return int(i);
    return -1;
}

void count_painted(const std::vector<uint8_t>& region_map, uint32_t sw, uint32_t sh, uint32_t k, size_t alarms,
                   std::vector<uint64_t>* counts) {
    counts->assign(alarms, 0);
    const size_t dw = size_t(sw) * k;
    if (region_map.size() < dw * size_t(sh) * k) return;
    for (uint32_t y = 0; y < sh; ++y) {
        const uint8_t* row = region_map.data() + size_t(y) * k * dw;
        for (uint32_t x = 0; x < sw; ++x) {
            const unsigned l = row[size_t(x) * k];
            if (l > 0 && l <= alarms) ++(*counts)[l - 1];
        }
    }
}

}  // namespace tessivar_host
