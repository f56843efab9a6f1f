/*
 * Turns 14-bit style raw counts into 8-bit gray through a lookup table with one entry per level.
 * Agc::build histograms the frame, derives the table by the chosen mode, blends it with the table
 * of the previous build and rounds it into the caller's lut; apply_lut then maps the pixels. The
 * histogram, the working tables and the blend state are members reused between builds, so the
 * result depends on call order when damping is on, and one Agc must not build concurrently.
 */
#include "tessivar_host/agc.h"

#include <algorithm>
#include <cmath>

#include "tessivar_host/rawmap.h"

namespace tessivar_host {

namespace {

constexpr size_t kLevels = 16384;

// Smallest raw value v such that at least `count` pixels are <= v.
uint16_t quantile(const std::vector<uint64_t>& hist, uint64_t count) {
    uint64_t acc = 0;
    for (size_t v = 0; v < kLevels; ++v) {
        // The acc > 0 test makes a count of 0 return the lowest occupied level, not level 0.
        acc += hist[v];
        if (acc >= count && acc > 0) return uint16_t(v);
    }
    return kRawTop;
}

void linear_table(uint16_t lo, uint16_t hi, std::vector<double>& t) {
    for (size_t v = 0; v < kLevels; ++v) {
        // One-value range: the division would be by zero, so the table becomes a step with
        // mid-gray at the value itself.
        if (hi == lo)
            t[v] = v < lo ? 0 : v > hi ? 255 : 128;
        else
            t[v] = std::clamp((double(v) - lo) * 255.0 / (double(hi) - lo), 0.0, 255.0);
    }
}

// Cumulative mapping of a (possibly clipped) histogram over lo..hi: a value
// gets the share of the counted pixels at or below it.
void cumulative_table(const std::vector<double>& h, uint16_t lo, uint16_t hi, std::vector<double>& t) {
    double total = 0;
    for (size_t v = lo; v <= hi; ++v) total += h[v];
    // The pixels at lo are subtracted from both parts of the ratio, so that lo maps to 0 and hi to
    // 255. Counts 2, 1, 1 give 0, 127.5 and 255.
    double first = h[lo];
    double acc = 0;
    for (size_t v = 0; v < kLevels; ++v) {
        if (v < lo) { t[v] = 0; continue; }
        if (v > hi) { t[v] = 255; continue; }
        acc += h[v];
        t[v] = total > first ? (acc - first) * 255.0 / (total - first) : 128;
    }
}

}  // namespace

void Agc::build(const std::vector<uint16_t>& px, std::vector<uint8_t>& lut) { build(px.data(), px.size(), lut); }

void Agc::build(const uint16_t* px, size_t n, std::vector<uint8_t>& lut) {
    std::vector<uint64_t>& hist = hist_;
    hist.assign(kLevels, 0);
    for (size_t i = 0; i < n; ++i) hist[std::min<size_t>(px[i], kLevels - 1)]++;
    uint16_t mn = 0, mx = 0;
    frame_range(px, n, &mn, &mx);
    // A count past the table, say 20000, would make cumulative_table index beyond the histogram.
    if (mn > kRawTop) mn = kRawTop;
    if (mx > kRawTop) mx = kRawTop;
    std::vector<double>& t = table_;
    t.resize(kLevels);
    switch (opt_.mode) {
    case AgcMode::linear: {
        uint16_t lo = mn, hi = mx;
        // With 1000 pixels and clip_low 1, lo is the smallest level with 10 pixels at or below it.
        if (opt_.clip_low > 0) lo = quantile(hist, uint64_t(std::ceil(n * std::min(opt_.clip_low, 100.0) / 100.0)));
        if (opt_.clip_high > 0)
            hi = quantile(hist, uint64_t(std::ceil(n * (100.0 - std::min(opt_.clip_high, 100.0)) / 100.0)));
        // Large clips can cross, as 60 and 60 do.
        if (hi < lo) hi = lo;
        linear_table(lo, hi, t);
        bar_low_ = lo;
        bar_high_ = hi;
        break;
    }
    case AgcMode::span: {
        uint16_t lo = std::min(opt_.span_low, opt_.span_high), hi = std::max(opt_.span_low, opt_.span_high);
        linear_table(lo, hi, t);
        bar_low_ = lo;
        bar_high_ = hi;
        break;
    }
    case AgcMode::heq:
    case AgcMode::plateau: {
        std::vector<double>& h = clipped_;
        h.assign(hist.begin(), hist.end());
        if (opt_.mode == AgcMode::plateau) {
            double limit = opt_.plateau;
            // Without a positive limit, take the mean over occupied levels: 1000 pixels on 50
            // levels give 20.
            if (!(limit > 0)) {
                uint64_t occupied = 0;
                for (uint64_t c : hist) occupied += c ? 1 : 0;
                limit = occupied ? double(n) / double(occupied) : 1.0;
            }
            for (double& c : h) c = std::min(c, limit);
        }
        cumulative_table(h, mn, mx, t);
        bar_low_ = mn;
        bar_high_ = mx;
        break;
    }
    }
    if (opt_.damping > 0 && state_.size() == kLevels) {
        // The cap leaves each new frame at least a hundredth of the weight.
        double d = std::min(opt_.damping, 0.99);
        for (size_t v = 0; v < kLevels; ++v) t[v] = d * state_[v] + (1.0 - d) * t[v];
    }
    // Kept unrounded, so small steps add up over frames.
    state_ = t;
    lut.resize(kLevels);
    for (size_t v = 0; v < kLevels; ++v) lut[v] = uint8_t(std::lround(std::clamp(t[v], 0.0, 255.0)));
}

std::vector<uint8_t> apply_lut(const std::vector<uint8_t>& lut, const std::vector<uint16_t>& px) {
    std::vector<uint8_t> g(px.size());
    apply_lut(lut, px.data(), px.size(), g.data());
    return g;
}

void apply_lut(const std::vector<uint8_t>& lut, const uint16_t* px, size_t n, uint8_t* g) {
    // Needs a non-empty lut, since size() - 1 would wrap.
    const size_t top = lut.size() - 1;
    for (size_t i = 0; i < n; ++i) g[i] = lut[std::min<size_t>(px[i], top)];
}

}  // namespace tessivar_host
