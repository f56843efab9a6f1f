#include "tessivar_host/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tessivar_host/rawmap.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

namespace {

// Sum of n samples.
uint64_t row_sum(const uint16_t* px, size_t n) {
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Pairs of samples added into 32-bit lanes (madd by one), folded into 64
    // bits every 4096 steps, long before a lane could overflow.
    const __m128i one = _mm_set1_epi16(1), flip = _mm_set1_epi16(int16_t(0x8000));
    while (i + 8 <= n) {
        __m128i acc = _mm_setzero_si128();
        size_t steps = 0;
        for (; i + 8 <= n && steps < 4096; i += 8, ++steps) {
            // madd multiplies signed lanes: each sample less 32768, added back below.
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i)), flip);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, one));
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        int64_t part = int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        sum += uint64_t(part + int64_t(steps) * 8 * 32768);
    }
#endif
    for (; i < n; ++i) sum += px[i];
    return sum;
}

}  // namespace

FrameStats frame_stats(const uint16_t* px, uint32_t w, uint32_t h, const Calibration* cal) {
    std::vector<uint32_t> hist;
    return frame_stats(px, w, h, w, cal, &hist);
}

FrameStats frame_stats(const uint16_t* px, uint32_t w, uint32_t h, size_t stride, const Calibration* cal,
                       std::vector<uint32_t>* hist) {
    FrameStats s;
    const size_t n = size_t(w) * h;
    if (n == 0) return s;
    // One pass for the range and the sum, then the first pixel holding the
    // maximum (usually found long before the end).
    uint16_t lo = 65535, hi = 0;
    uint64_t sum = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* row = px + size_t(y) * stride;
        uint16_t a, b;
        frame_range(row, w, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        sum += row_sum(row, w);
    }
    size_t hot = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* row = px + size_t(y) * stride;
        const uint16_t* at = std::find(row, row + w, hi);
        if (at != row + w) {
            hot = size_t(y) * w + size_t(at - row);
            break;
        }
    }
    s.min = lo;
    s.max = hi;
    s.mean = double(sum) / double(n);
    s.hot_x = uint32_t(hot % w);
    s.hot_y = uint32_t(hot / w);
    if (cal) {
        // Temperatures through a histogram: one conversion per occupied count.
        hist->assign(size_t(hi - lo) + 1, 0);
        uint32_t* hc = hist->data();
        for (uint32_t y = 0; y < h; ++y) {
            const uint16_t* row = px + size_t(y) * stride;
            for (uint32_t x = 0; x < w; ++x) ++hc[row[x] - lo];
        }
        // Counts without a temperature are left out and counted.
        double tsum = 0, tlo = 0, thi = 0;
        uint64_t defined = 0;
        for (size_t k = 0; k < hist->size(); ++k) {
            if (!hc[k]) continue;
            const double t = raw_to_celsius(*cal, double(lo + k));
            if (!std::isfinite(t)) continue;
            if (defined == 0 || t < tlo) tlo = t;
            if (defined == 0 || t > thi) thi = t;
            tsum += double(hc[k]) * t;
            defined += hc[k];
        }
        s.undefined = uint64_t(n) - defined;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        s.min_celsius = defined ? tlo : nan;
        s.max_celsius = defined ? thi : nan;
        s.mean_celsius = defined ? tsum / double(defined) : nan;
    }
    return s;
}

}  // namespace tessivar_host
