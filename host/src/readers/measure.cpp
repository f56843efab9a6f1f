/*
 * Measures regions, pixel lists and lines of a raw frame, in raw counts and, given a calibration,
 * in degrees Celsius. The entry points validate their input and then pass accumulate a walk, a
 * function that visits the chosen pixels and can be repeated with the same result. The shape
 * functions turn spots, ellipses and polygons into a region or a list of pixel indices, which
 * measure and measure_pixels accept. statistic and delta_t then pick values out of finished
 * measurements and subtract them.
 */
#include "tessivar_host/measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tessivar_host/temperature.h"

namespace tessivar_host {

namespace {

std::string frame_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h) + " frame"; }

// The walks index pixels by y * width + x, so a buffer of another length would be read out of
// bounds or askew.
void check_frame(const RawFrame& f) {
    if (f.pixels.size() != size_t(f.width) * f.height)
        throw Error("frame holds " + std::to_string(f.pixels.size()) + " samples, not " + frame_text(f.width, f.height));
}

bool region_fits(const Region& r, uint32_t w, uint32_t h) {
    // Compares with w - r.x instead of adding x and width, which could wrap: x 10 with width
    // 4294967295 sums to 9 in 32 bits. Testing r.x < w first keeps the subtraction from going
    // below zero.
    return r.width != 0 && r.height != 0 && r.x < w && r.y < h && r.width <= w - r.x && r.height <= h - r.y;
}

void check_region(const Region& r, uint32_t w, uint32_t h) {
    if (!region_fits(r, w, h))
        throw Error("region " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                    std::to_string(r.height) + " reaches outside the " + frame_text(w, h));
}

// Statistics over the pixels a visitor walks (several times: the standard
// deviation is taken about the mean, as numpy does). With a calibration each
// distinct raw count is converted once where the pixels outnumber the
// counts between the extremes; the sums take the same values in the same
// order either way.
template <typename Walk>
Measurement accumulate(const RawFrame& f, const Calibration* cal, Walk walk) {
    Measurement m;
    m.min = 65535;
    m.max = 0;
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    double sum = 0;
    walk([&](uint32_t x, uint32_t y) {
        const uint16_t v = f.pixels[size_t(y) * f.width + x];
        // The comparisons are strict, so a later pixel of equal value does not move the recorded
        // position.
        if (v < m.min) { m.min = v; m.min_x = x; m.min_y = y; }
        if (v > m.max) { m.max = v; m.max_x = x; m.max_y = y; }
        x0 = std::min(x0, x); y0 = std::min(y0, y);
        x1 = std::max(x1, x); y1 = std::max(y1, y);
        sum += v;
        ++m.count;
    });
    // An empty walk has to stop here, before the divisions by n and the bounds at their starting
    // values are used.
    if (m.count == 0) throw Error("the region holds no pixel");
    const double n = double(m.count);
    // The bounding box of the visited pixels, which for a list or a line can hold pixels that were
    // not measured.
    m.region = Region{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    m.mean = sum / n;
    double sq = 0;
    walk([&](uint32_t x, uint32_t y) {
        const double d = f.pixels[size_t(y) * f.width + x] - m.mean;
        sq += d * d;
    });
    // Divides by n, not n - 1: the samples 1 and 3 have mean 2 and deviation 1.
    m.stddev = std::sqrt(sq / n);
    if (!cal) return m;
    std::vector<double> table;
    // For 307200 pixels with counts from 13000 to 15000, the table needs 2001 conversions instead
    // of 307200 in each pass. A small region with a wide spread converts its pixels directly.
    if (m.count > uint64_t(m.max - m.min) + 1) {
        table.resize(size_t(m.max - m.min) + 1);
        for (size_t i = 0; i < table.size(); ++i) table[i] = raw_to_celsius(*cal, double(m.min + i));
    }
    auto celsius = [&](uint16_t v) { return table.empty() ? raw_to_celsius(*cal, v) : table[v - m.min]; };
    // Pixels without a temperature are left out of the temperature
    // statistics and counted.
    double sum_c = 0, lo_c = 0, hi_c = 0;
    uint64_t defined = 0;
    walk([&](uint32_t x, uint32_t y) {
        const uint16_t v = f.pixels[size_t(y) * f.width + x];
        const double c = celsius(v);
        if (!std::isfinite(c)) return;
        // The first finite temperature sets both extremes, since the zeros in lo_c and hi_c are
        // placeholders and not readings.
        if (defined == 0 || c < lo_c) { lo_c = c; m.min_celsius_x = x; m.min_celsius_y = y; m.min_celsius_raw = v; }
        if (defined == 0 || c > hi_c) { hi_c = c; m.max_celsius_x = x; m.max_celsius_y = y; m.max_celsius_raw = v; }
        sum_c += c;
        ++defined;
    });
    m.undefined = m.count - defined;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a calibration but no finite temperature the results are NaN, and undefined equals
    // count. Without a calibration the Celsius fields are left as constructed.
    if (defined == 0) {
        m.min_celsius = m.max_celsius = m.mean_celsius = m.stddev_celsius = nan;
        return m;
    }
    const double nd = double(defined);
    const double mean_c = sum_c / nd;
    double sq_c = 0;
    walk([&](uint32_t x, uint32_t y) {
        const double c = celsius(f.pixels[size_t(y) * f.width + x]);
        // Must skip the same pixels as the pass above, or the squares would not match mean_c and
        // nd.
        if (!std::isfinite(c)) return;
        const double d = c - mean_c;
        sq_c += d * d;
    });
    m.min_celsius = lo_c;
    m.max_celsius = hi_c;
    m.mean_celsius = mean_c;
    m.stddev_celsius = std::sqrt(sq_c / nd);
    return m;
}

}  // namespace

Measurement measure(const RawFrame& f, const Region& r, const Calibration* cal) {
    // Once the region fits the frame, the sums r.x + r.width and r.y + r.height in the loops
    // cannot wrap.
    check_region(r, f.width, f.height);
    check_frame(f);
    Measurement m = accumulate(f, cal, [&](auto&& visit) {
        for (uint32_t y = r.y; y < r.y + r.height; ++y)
            for (uint32_t x = r.x; x < r.x + r.width; ++x) visit(x, y);
    });
    m.region = r;
    return m;
}

Measurement measure_frame(const RawFrame& f, const Calibration* cal) {
    return measure(f, Region{0, 0, f.width, f.height}, cal);
}

Measurement measure_pixels(const RawFrame& f, const std::vector<uint32_t>& pixels, const Calibration* cal) {
    check_frame(f);
    // An index below width * height also implies a nonzero width, which the modulo and division in
    // the walk depend on. A repeated index is allowed and counts once for each time it is listed.
    for (uint32_t i : pixels)
        if (i >= f.pixels.size())
            throw Error("pixel index " + std::to_string(i) + " lies outside the " + frame_text(f.width, f.height));
    return accumulate(f, cal, [&](auto&& visit) {
        for (uint32_t i : pixels) visit(i % f.width, i / f.width);
    });
}

Region spot_area(uint32_t x, uint32_t y, uint32_t n, uint32_t w, uint32_t h) {
    // An odd N gives the square a centre pixel with n / 2 pixels on either side.
    if (n == 0 || n % 2 == 0 || n > 255) throw Error("spot averaging takes an odd N from 1 to 255, not " + std::to_string(n));
    if (x >= w || y >= h)
        throw Error("spot " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " + frame_text(w, h));
    const uint32_t half = n / 2;
    // The square is clipped at the frame's edges, not shifted. For x = 1, N = 5 and width 640,
    // half is 2, left stops at 0 and right is 3, so the area is 4 pixels wide.
    const uint32_t left = x >= half ? x - half : 0, top = y >= half ? y - half : 0;
    const uint32_t right = std::min<uint64_t>(uint64_t(x) + half, w - 1), bottom = std::min<uint64_t>(uint64_t(y) + half, h - 1);
    return Region{left, top, right - left + 1, bottom - top + 1};
}

std::vector<uint32_t> ellipse_pixels(const Region& b, uint32_t w, uint32_t h) {
    check_region(b, w, h);
    // Doubled coordinates keep the test in integers: the centre of pixel i is
    // 2i + 1, the ellipse's centre 2x + width, its half-axes width and height.
    using Wide = __int128;
    // The test multiplies four side lengths together, which can overflow 64 bits, hence the wider
    // type.
    const Wide a = b.width, c = b.height, limit = a * a * c * c;
    std::vector<uint32_t> out;
    for (uint32_t y = b.y; y < b.y + b.height; ++y) {
        const Wide dy = Wide(2) * y + 1 - (Wide(2) * b.y + b.height);
        for (uint32_t x = b.x; x < b.x + b.width; ++x) {
            const Wide dx = Wide(2) * x + 1 - (Wide(2) * b.x + b.width);
            // This is (dx / a)^2 + (dy / c)^2 <= 1 with the divisions multiplied out. In a 4x4 box
            // a corner has dx = dy = -3, giving 288 against a limit of 256, so the four corners
            // drop out.
            if (dx * dx * c * c + dy * dy * a * a <= limit) out.push_back(y * w + x);
        }
    }
    return out;
}

std::vector<uint32_t> polygon_pixels(const std::vector<Point>& v, uint32_t w, uint32_t h) {
    if (v.size() < 3) throw Error("a polygon needs at least 3 vertices, not " + std::to_string(v.size()));
    // Vertices may lie on the right and bottom edges, at w and h themselves. The condition is
    // written as a negation so that a NaN coordinate is refused too.
    for (const Point& p : v)
        if (!(p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h))
            throw Error("polygon vertex " + std::to_string(p.x) + "," + std::to_string(p.y) + " lies outside the " +
                        frame_text(w, h));
    double top = h, bottom = 0;
    for (const Point& p : v) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    std::vector<uint32_t> out;
    std::vector<double> cross;
    // Each row's centre line crosses the outline at points; pixel centres
    // between the first and second, third and fourth, ... lie inside.
    for (uint32_t y = uint32_t(std::max(0.0, std::floor(top))); y < h && y <= bottom; ++y) {
        const double py = y + 0.5;
        cross.clear();
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            const Point &a = v[j], &b = v[i];
            // An edge counts when its ends fall on different sides of the centre line, with a
            // point exactly on the line taken as not below it. A shared vertex is thus not counted
            // twice, the crossings come in pairs, and a horizontal edge is skipped before it could
            // divide by zero.
            if ((a.y > py) != (b.y > py)) cross.push_back(a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(cross.begin(), cross.end());
        for (size_t k = 0; k + 1 < cross.size(); k += 2) {
            // Centres i + 0.5 in [left, right).
            const double first = std::max(0.0, std::ceil(cross[k] - 0.5));
            // Crossings at 1.2 and 4.5 give first = 1 and end = 4, so pixels 1, 2 and 3 are taken;
            // the centre at 4.5 belongs to whatever lies to the right.
            const double end = std::min(double(w), std::ceil(cross[k + 1] - 0.5));
            for (double x = first; x < end; ++x) out.push_back(y * w + uint32_t(x));
        }
    }
    if (out.empty()) throw Error("the polygon holds no pixel centre");
    return out;
}

// Samples one pixel per step along the longer axis, both ends included, so a line has max(|dx|,
// |dy|) + 1 samples. From 0,0 to 4,2 the rows are 0, 1, 1, 2, 2.
Profile line_profile(const RawFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const Calibration* cal) {
    check_frame(f);
    for (auto [x, y] : {std::make_pair(x0, y0), std::make_pair(x1, y1)})
        if (x >= f.width || y >= f.height)
            throw Error("line end " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                        frame_text(f.width, f.height));
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t n = std::max(std::abs(dx), std::abs(dy));
    // floor((2 k d + n) / 2n): the nearest whole step, halves rounded up.
    auto step = [n](int64_t k, int64_t d) {
        // Both ends on one pixel leave no step to divide by; the loop then takes that single
        // sample.
        if (n == 0) return int64_t(0);
        const int64_t num = 2 * k * d + n, den = 2 * n;
        // Integer division truncates toward zero, so negative values need their own floor. For k =
        // 1, d = -3, n = 4 the numerator is -2 over 8, which must give -1 where plain division
        // gives 0.
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    };
    Profile p;
    p.samples.reserve(size_t(n) + 1);
    for (int64_t k = 0; k <= n; ++k) {
        ProfileSample s;
        s.x = uint32_t(x0 + step(k, dx));
        s.y = uint32_t(y0 + step(k, dy));
        s.raw = f.pixels[size_t(s.y) * f.width + s.x];
        if (cal) s.celsius = raw_to_celsius(*cal, s.raw);
        p.samples.push_back(s);
    }
    p.stats = accumulate(f, cal, [&](auto&& visit) {
        for (const ProfileSample& s : p.samples) visit(s.x, s.y);
    });
    return p;
}

Value statistic(const Measurement& m, Statistic which) {
    switch (which) {
    case Statistic::min: return Value{double(m.min), m.min_celsius};
    case Statistic::max: return Value{double(m.max), m.max_celsius};
    case Statistic::mean: break;
    }
    // The mean leaves the switch and returns here, so the function has a result for other values
    // of which as well.
    return Value{m.mean, m.mean_celsius};
}

Value delta_t(const Measurement& m, Statistic which, const Measurement& ref, Statistic ref_which) {
    const Value a = statistic(m, which), b = statistic(ref, ref_which);
    Value d{a.raw - b.raw, std::nullopt};
    // A Celsius difference needs both sides; with one missing, the raw difference is still
    // returned.
    if (a.celsius && b.celsius) d.celsius = *a.celsius - *b.celsius;
    return d;
}

Value delta_t(const Measurement& m, Statistic which, double ref_celsius, const Calibration& cal) {
    const Value a = statistic(m, which);
    // The reference temperature is converted back to a raw count, so both differences refer to the
    // same point.
    Value d{a.raw - celsius_to_raw(cal, ref_celsius), std::nullopt};
    if (a.celsius) d.celsius = *a.celsius - ref_celsius;
    return d;
}

// Ground area covered by one pixel, or 0 when distance, field of view or width cannot give one.
double pixel_footprint_m2(const Calibration& cal, uint32_t frame_width) {
    const double d = cal.object_distance, fov = cal.field_of_view;
    if (!(d > 0) || !std::isfinite(d) || !(fov > 0) || !(fov < 180) || frame_width == 0) return 0;
    // The field of view spans the frame's width and pixels are taken as square. At 10 m with 90
    // degrees and 640 columns a side is 20 / 640 = 0.03125 m, about 0.00098 square metres.
    const double side = 2 * d * std::tan(fov / 2 * M_PI / 180) / frame_width;
    return side * side;
}

}  // namespace tessivar_host
