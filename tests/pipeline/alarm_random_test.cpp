// Random alarm inputs through both colour operations, with every host
// buffer exactly as long as its record says plus a guard tail: no call may
// write outside them, and the results stay within their documented ranges.
// (A sanitizer build also catches reads outside.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "alarm_engine.h"
#include "tessivar.h"

namespace {

// Two tests drive CE_ColorBarCalc_Process and then CE_ColorMap_Process on one engine, parameter
// record and frame record. The order matters because the second call works from the region map,
// bands and table edits the first one leaves in the frame. The first test feeds loosely
// constrained random inputs and checks return codes, result ranges and the guard tails behind the
// buffers. The second builds the same well-formed input twice from one seed, runs it with and
// without the scalar forms forced, and compares everything captured in AlarmRun.
constexpr size_t kGuard = 64;

// A record's buffer: count elements and kGuard more, all set to marker;
// intact() says whether the guard tail still holds it.
template <typename T>
struct Guarded {
    // This refers to the record's own vector, so the record must outlive the guard. The
    // constructor's assign may reallocate, so pointers into the vector are valid only if taken
    // afterwards.
    std::vector<T>& v;
    size_t n;
    T mark;
    Guarded(std::vector<T>& buffer, size_t count, T marker) : v(buffer), n(count), mark(marker) {
        v.assign(count + kGuard, marker);
    }
    bool intact() const {
        return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(n), v.end(),
                           [&](T x) { return x == mark; });
    }
};

TEST(AlarmRandom, RandomInputsStayInsideEveryBuffer) {
    // The seed is fixed, so a failing iteration can be repeated. All draws share this generator,
    // so adding or removing one changes every input after it.
    std::mt19937 rng(20261222);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    for (int iter = 0; iter < 300; ++iter) {
        // Each output side is drawn independently of its source side, so an axis can shrink (40 to
        // 32), stay equal or grow up to about 2.8 times (32 to 90).
        const uint32_t sw = pick(32, 40), sh = pick(32, 40);
        const int32_t dw = static_cast<int32_t>(pick(32, 90));
        const int32_t dh = static_cast<int32_t>(pick(32, 90));
        SCOPED_TRACE(testing::Message() << "iteration " << iter << ": " << sw << "x" << sh
                                        << " -> " << dw << "x" << dh);
        alarm_test::Engine e(sw, sh, dw, dh);
        ASSERT_TRUE(e.ok());
        e.set_config(CE_KEY_ALARM_MODE, static_cast<int32_t>(pick(0, 10)));
        e.set_config(CE_KEY_ALARM_STYLE, static_cast<int32_t>(pick(0, 2)));

        const uint32_t src = sw * sh, dst = static_cast<uint32_t>(dw * dh);
        // One iteration in four asks for more than 128 regions, up to the 255 a uint8_t can hold;
        // the others ask for 0 to 6.
        const uint32_t total = pick(0, 3) == 0 ? pick(129, 255) : pick(0, 6);
        // Region arrays keep one real element even when the count is 0, so the first threshold
        // pair exists and gets filled below.
        const uint32_t slots = std::max<uint32_t>(total, 1);

        tessivar_test::FrameRecord rec;
        tessivar_test::OutputRecord outs;
        Guarded<uint8_t> lut(rec.gray_lut, 16384, 0xA5), gray(rec.gray_image, src, 0xA5),
            map(rec.region_map, dst, 0xA5);
        Guarded<uint8_t> lo_index(rec.lo_index, slots, 0xA5), hi_index(rec.hi_index, slots, 0xA5);
        Guarded<uint8_t> lo_gray(rec.lo_gray, slots, 0xA5), hi_gray(rec.hi_gray, slots, 0xA5);
        Guarded<uint16_t> lo_raw(rec.lo_raw, slots, 0xA5A5), hi_raw(rec.hi_raw, slots, 0xA5A5),
            raw(rec.raw_image, src, 0xA5A5);
        Guarded<uint32_t> gray_pal(rec.gray_palette, 256, 0xA5A5A5A5), color_pal(rec.color_palette, 256, 0xA5A5A5A5);
        // There are 128 palettes of 256 entries whatever the region count, so a total of 200
        // exceeds what the host supplies.
        Guarded<uint32_t> alarm_pal(rec.alarm_palettes, 256 * 128, 0xA5A5A5A5);
        // The picture takes two bytes per output pixel: a luma plane of dst bytes, then dst bytes
        // of interleaved chroma. The bar has room for 256 rows of 20 three-byte pixels.
        Guarded<uint8_t> yuv(outs.yuv, 2 * dst, 0xA5), bar(outs.bar, 256 * 60, 0xA5);
        Guarded<uint32_t> color_lut(outs.color_lut, 16384, 0xA5A5A5A5);

        // About one entry in five is forced to 0 and the rest are unordered, so the table does not
        // rise with the raw value.
        for (uint32_t i = 0; i < 16384; ++i)
            lut.v[i] = static_cast<uint8_t>(pick(0, 4) == 0 ? 0 : pick(0, 255));
        const uint32_t base = pick(0, 16000), spread = pick(0, 3000);
        for (uint32_t i = 0; i < src; ++i) {
            // About one pixel in 51 may take any 16-bit value, including those above 16383, the
            // gray table's last index. The others stay within the table.
            raw.v[i] = static_cast<uint16_t>(pick(0, 50) == 0 ? pick(0, 65535)
                                                              : std::min(base + pick(0, spread), 16383u));
            gray.v[i] = static_cast<uint8_t>(pick(0, 255));
        }
        for (uint32_t r = 0; r < slots; ++r) {
            const uint32_t choice = pick(0, 5);
            // Choices 0 and 2 give the one-sided forms, lower 0 or upper 16383. Choices 1 and 3
            // let one bound be any 16-bit value. The bounds are drawn separately, so lower may
            // exceed upper, and base + spread can reach 19000, past the table.
            lo_raw.v[r] = static_cast<uint16_t>(choice == 0 ? 0 : choice == 1 ? pick(0, 65535) : base + pick(0, spread));
            hi_raw.v[r] = static_cast<uint16_t>(choice == 2 ? 16383 : choice == 3 ? pick(0, 65535) : base + pick(0, spread));
        }
        for (uint32_t i = 0; i < 256; ++i) color_pal.v[i] = rng();
        for (uint32_t i = 0; i < 256 * 128; ++i) alarm_pal.v[i] = rng();

        // Wiring comes after the guards have sized every frame vector, since an earlier pointer
        // could be left dangling by the reallocation.
        rec.wire();
        CE_FrameData& fd = rec.fd;

        CE_ColorParam p = alarm_test::make_param(static_cast<uint8_t>(pick(0, 255)),
                                                 static_cast<uint8_t>(pick(0, 255)),
                                                 static_cast<uint8_t>(total));
        // A reversed pair is put in order two times out of three; otherwise it goes to the library
        // as drawn.
        if (pick(0, 2) != 0 && p.bar_lower > p.bar_upper) std::swap(p.bar_lower, p.bar_upper);
        p.bar_raw_low = static_cast<uint16_t>(pick(0, 16383));
        // Each range starts from a value already drawn, giving bar_raw_low <= mid_raw_low <=
        // mid_raw_high <= bar_raw_high. Keep these assignments in order: uniform_int_distribution
        // requires its lower bound not to exceed its upper.
        p.bar_raw_high = static_cast<uint16_t>(pick(p.bar_raw_low, 16383));
        p.bar_stretch = static_cast<uint8_t>(pick(0, 2));
        p.bar_mode = static_cast<uint8_t>(pick(1, 2));
        p.mid_raw_low = static_cast<uint16_t>(pick(p.bar_raw_low, p.bar_raw_high));
        p.mid_raw_high = static_cast<uint16_t>(pick(p.mid_raw_low, p.bar_raw_high));
        p.source = static_cast<uint8_t>(pick(0, 1));
        // Spans from 257 to 300 are longer than the 256-entry colour palette.
        p.value_span = static_cast<uint16_t>(pick(0, 300));
        p.frame_width = static_cast<uint16_t>(sw);
        p.frame_height = static_cast<uint16_t>(sh);

        const int32_t bar_rc = CE_ColorBarCalc_Process(e.get(), &p, &fd);
        EXPECT_TRUE(bar_rc == CE_OK || bar_rc == CE_ERR_MODE || bar_rc == CE_ERR_PARAM) << bar_rc;
        // The colour map runs only after a successful first call, because a refused one need not
        // leave a usable region map.
        if (bar_rc == CE_OK) {
            const uint32_t regions = std::min<uint32_t>(total, 128);
            // Label 0 means no region and label r means region r - 1, so 200 requested regions
            // still allow labels only up to 128.
            for (uint32_t i = 0; i < dst; ++i) ASSERT_LE(map.v[i], regions);
            EXPECT_LE(fd.region_count, regions);
            // The map's labels name alarm palettes the host provides (128).
            outs.wire();
            CE_ColorMapOut& out = outs.out;
            const int32_t map_rc = CE_ColorMap_Process(e.get(), &p, &fd, &out);
            EXPECT_TRUE(map_rc == CE_OK || map_rc == CE_ERR_MODE) << map_rc;
            EXPECT_LE(out.bar_rows, 256u);
        }
        // The tails are checked even when a call returned an error, so refusing an input does not
        // excuse a stray write.
        EXPECT_TRUE(lut.intact());
        EXPECT_TRUE(map.intact());
        EXPECT_TRUE(lo_index.intact() && hi_index.intact() && lo_gray.intact() && hi_gray.intact());
        EXPECT_TRUE(lo_raw.intact() && hi_raw.intact());
        EXPECT_TRUE(gray_pal.intact());
        EXPECT_TRUE(yuv.intact());
        EXPECT_TRUE(bar.intact());
        EXPECT_TRUE(color_lut.intact());
        // EXPECT failures do not leave the test, so this stops at the first bad iteration while
        // its trace still names the sizes.
        if (HasFailure()) return;
    }
}

// The whole alarm path with the fast forms and with the scalar forms forced
// gives the same bytes: region map, band and region data, thresholds, table
// edits, picture, bar and colour table. Enlargements by 1.5, 2.5 and 3, odd
// sizes, overlapping regions and 128 regions.
struct AlarmRun {
    std::vector<uint8_t> lut, map, lo_index, hi_index, lo_gray, hi_gray, yuv, bar;
    std::vector<uint16_t> lo_raw, hi_raw;
    std::vector<uint32_t> gray_pal, color_lut;
    int32_t bar_rc = 0, map_rc = 0;
    uint32_t bar_rows = 0;
    uint8_t region_count = 0;
    // A new output needs a field, a comparison here and a copy in run_alarm_path; without all
    // three, a difference in it goes unnoticed.
    bool operator==(const AlarmRun& o) const {
        return lut == o.lut && map == o.map && lo_index == o.lo_index && hi_index == o.hi_index &&
               lo_gray == o.lo_gray && hi_gray == o.hi_gray && yuv == o.yuv && bar == o.bar &&
               lo_raw == o.lo_raw && hi_raw == o.hi_raw && gray_pal == o.gray_pal &&
               color_lut == o.color_lut && bar_rc == o.bar_rc && map_rc == o.map_rc &&
               bar_rows == o.bar_rows && region_count == o.region_count;
    }
};

// Every input is drawn from seed, so two calls differing only in force_scalar see identical data.
// No draw may depend on that flag.
AlarmRun run_alarm_path(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh, int32_t mode,
                        int32_t style, uint32_t regions, uint32_t seed, bool force_scalar) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    alarm_test::Engine e(sw, sh, dw, dh);
    // ASSERT_TRUE cannot be used here, since it returns void and this function returns a value.
    EXPECT_TRUE(e.ok());
    e.set_config(CE_KEY_ALARM_MODE, mode);
    e.set_config(CE_KEY_ALARM_STYLE, style);
    const uint32_t src = sw * sh, dst = static_cast<uint32_t>(dw * dh);
    const uint32_t slots = std::max<uint32_t>(regions, 1);
    alarm_test::Frame f(src, dst, slots, 128);
    AlarmRun run;
    // A rising gray table with flat runs of 0 after the first entries.
    for (uint32_t i = 0; i < 16384; ++i)
        f.gray_lut[i] = static_cast<uint8_t>(i % 97 == 5 ? 0 : std::min<uint32_t>(i / 40, 255));
    // A smooth ramp with warm blobs and single-pixel outliers.
    const uint32_t base = pick(500, 6000), spread = pick(200, 4000);
    for (uint32_t y = 0; y < sh; ++y) {
        for (uint32_t x = 0; x < sw; ++x) {
            // The ramp's fraction stays below 1: at 32 x 32 the last pixel gives 620 / 640 of
            // spread. Values therefore never pass 6000 + 4000 = 10000, which keeps the gray table
            // lookup below in range.
            uint32_t v = base + (x * 7 + y * 13) * spread / (sw * 7 + sh * 13);
            if (pick(0, 30) == 0) v = base + pick(0, spread);
            f.raw_image[y * sw + x] = static_cast<uint16_t>(v);
        }
    }
    f.gray_image.assign(src, 0);
    // The gray frame must be made before the library calls, because the bar calculation edits
    // entries of gray_lut.
    for (uint32_t i = 0; i < src; ++i) f.gray_image[i] = f.gray_lut[f.raw_image[i]];
    f.fd.gray_image = f.gray_image.data();
    // Overlapping regions spread over the frame's raw range.
    for (uint32_t r = 0; r < slots; ++r) {
        const uint32_t a = base + pick(0, spread), b = base + pick(0, spread);
        f.lo_raw[r] = static_cast<uint16_t>(std::min(a, b));
        f.hi_raw[r] = static_cast<uint16_t>(std::max(a, b));
    }
    for (uint32_t i = 0; i < 256; ++i) f.color_palette[i] = rng();
    for (auto& v : f.alarm_palettes) v = rng();
    // C++ leaves the evaluation order of arguments open, so which bound is drawn first depends on
    // the compiler. Both runs of a pair pass through this same code and still agree.
    CE_ColorParam p = alarm_test::make_param(static_cast<uint8_t>(pick(0, 30)),
                                             static_cast<uint8_t>(pick(200, 255)),
                                             static_cast<uint8_t>(regions));
    p.bar_raw_low = static_cast<uint16_t>(base);
    p.bar_raw_high = static_cast<uint16_t>(base + spread);
    p.frame_width = static_cast<uint16_t>(sw);
    p.frame_height = static_cast<uint16_t>(sh);

    run.yuv.assign(2 * dst, 0xEE);
    run.bar.assign(256 * 60, 0xEE);
    run.color_lut.assign(16384, 0);
    CE_ColorMapOut out{run.yuv.data(), run.bar.data(), run.color_lut.data(), 0};
    // The variable is set only around the two library calls and removed afterwards in either case,
    // so a scalar run cannot turn the following fast run into a scalar one.
    if (force_scalar) setenv("TESSIVAR_FORCE_SCALAR", "1", 1);
    run.bar_rc = CE_ColorBarCalc_Process(e.get(), &p, &f.fd);
    run.map_rc = CE_ColorMap_Process(e.get(), &p, &f.fd, &out);
    unsetenv("TESSIVAR_FORCE_SCALAR");
    run.bar_rows = out.bar_rows;
    run.region_count = f.fd.region_count;
    // The table is captured after the calls because its edits are part of the result being
    // compared.
    run.lut = f.gray_lut;
    run.map = f.region_map;
    run.lo_index = f.lo_index;
    run.hi_index = f.hi_index;
    run.lo_gray = f.lo_gray;
    run.hi_gray = f.hi_gray;
    run.lo_raw = f.lo_raw;
    run.hi_raw = f.hi_raw;
    run.gray_pal = f.gray_palette;
    return run;
}

TEST(AlarmRandom, FastAndScalarFormsGiveTheSameBytes) {
    struct Sizes { uint32_t sw, sh; int32_t dw, dh; };
    const Sizes sizes[] = {
        {32, 32, 32, 32},  {33, 35, 33, 35},    // copy, odd sizes
        {32, 32, 48, 48},  {34, 33, 51, 49},    // 1.5, odd output
        {32, 32, 80, 80},  {34, 37, 85, 92},    // 2.5
        {32, 32, 96, 96},  {33, 35, 99, 105},   // 3
        {64, 48, 160, 120},
        // Outputs that are not the source enlarged by one factor.
        {32, 32, 50, 47}, {40, 32, 64, 96}, {33, 33, 100, 60}, {35, 32, 70, 64},
    };
    uint32_t seed = 700;
    uint64_t labelled = 0, above_two = 0;  // the inputs reach the alarm paths
    for (const Sizes& s : sizes) {
        for (int32_t mode : {1, 4, 7, 9}) {
            for (int32_t style : {0, 1}) {
                for (uint32_t regions : {1u, 3u, 128u}) {
                    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x"
                                                    << s.dh << " mode " << mode << " style "
                                                    << style << " regions " << regions);
                    const AlarmRun scalar =
                        run_alarm_path(s.sw, s.sh, s.dw, s.dh, mode, style, regions, seed, true);
                    const AlarmRun fast =
                        run_alarm_path(s.sw, s.sh, s.dw, s.dh, mode, style, regions, seed, false);
                    // Two runs refused with the same error would compare equal, so success is
                    // required before the comparison counts.
                    ASSERT_EQ(scalar.bar_rc, CE_OK);
                    ASSERT_EQ(scalar.map_rc, CE_OK);
                    ASSERT_TRUE(scalar == fast);
                    for (uint8_t v : scalar.map) {
                        labelled += v != 0;
                        above_two += v > 2;
                    }
                    // The seed moves on only after both runs of a pair, giving each combination
                    // its own input.
                    ++seed;
                }
            }
        }
    }
    // These totals keep the test from passing on empty region maps; labels above 2 can come only
    // from the runs with 3 or 128 regions.
    EXPECT_GT(labelled, 0u);
    EXPECT_GT(above_two, 0u);
}

}  // namespace
