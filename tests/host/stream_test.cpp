// The host stream: each frame read once, the same bytes as rendering each
// frame alone with the recording's range, few allocations per frame after
// the first (counted here by replacing operator new), the span policies and
// the growing raw mapping, caller buffers with strides, and the one
// settings table and alarm grammar.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "tessivar.h"
#include "tessivar_host/export.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/stream.h"
#include "tessivar_testing/sample.h"

#include "alloc_counter.h"

using namespace tessivar_host;

namespace {

// The width is even, so the renderer drops no column and output rows at scale 1 are as long as the
// input rows.
constexpr uint32_t kW = 66, kH = 40;

// Frame i: a ramp over the columns, shifted per frame, plus a hot spot.
std::vector<uint16_t> frame_pixels(size_t i, uint16_t base) {
    std::vector<uint16_t> px(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) px[size_t(y) * kW + x] = uint16_t(base + x * 30 + y * 7 + i * 50);
    // The spot sits in row 20 at column 33 + i, so it stays in that row for i up to 32, far more
    // frames than the tests use.
    px[size_t(kH / 2) * kW + kW / 2 + i] = uint16_t(base + 4000 + i * 100);
    return px;
}

// A source of n frames that counts its reads.
StreamSource counting_source(size_t n, uint16_t base, size_t* reads) {
    StreamSource s;
    s.name = "frames";
    s.width = kW;
    s.height = kH;
    s.count = n;
    // The lambda copies the pointer, not the count, so the caller's counter must outlive the
    // stream. Each call makes one new pixel vector, which is the single allocation per frame that
    // the allocation tests allow.
    s.read = [=](size_t i) {
        ++*reads;
        RawFrame f;
        f.width = kW;
        f.height = kH;
        f.pixels = frame_pixels(i, base);
        return f;
    };
    return s;
}

// What the tool rendered before the stream: the range of every frame
// first, then each frame with a fresh result.
std::vector<FrameResult> reference(size_t n, uint16_t base, const RenderSettings& rs, bool span_all) {
    StreamInfo info;
    info.name = "frames";
    info.width = kW;
    info.height = kH;
    // The ends start reversed so that the first frame sets both of them.
    info.raw_low = 65535;
    info.raw_high = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t a, b;
        frame_range(frame_pixels(i, base), &a, &b);
        info.raw_low = std::min(info.raw_low, a);
        info.raw_high = std::max(info.raw_high, b);
    }
    RenderSettings s = rs;
    // A span over the recording is expressed as a fixed span in raw counts, the false meaning not
    // Celsius. The reference thus needs no SpanPolicy and stays independent of the code being
    // compared.
    if (span_all) {
        s.span_low = Level{double(info.raw_low), false};
        s.span_high = Level{double(info.raw_high), false};
    }
    // One renderer serves the whole sequence because damping blends each frame's table with the
    // one before. A new renderer per frame would lose that state and the damping case would no
    // longer match.
    Renderer r(info, s);
    std::vector<FrameResult> out;
    for (size_t i = 0; i < n; ++i) {
        RawFrame f{kW, kH, frame_pixels(i, base)};
        FrameResult fr;
        std::vector<uint8_t> lut;
        r.render(f, &fr, &lut);
        out.push_back(fr);
    }
    return out;
}

void expect_same(const FrameResult& a, const FrameResult& b, size_t i) {
    EXPECT_EQ(a.yuv, b.yuv) << "frame " << i;
    EXPECT_EQ(a.bar, b.bar) << "frame " << i;
    EXPECT_EQ(a.color_lut, b.color_lut) << "frame " << i;
    EXPECT_EQ(a.region_map, b.region_map) << "frame " << i;
}

}  // namespace

TEST(Stream, EachFrameReadOnceAndTheSameBytesAsAlone) {
    struct Case {
        const char* what;
        uint16_t base;
        SpanPolicy span;
        void (*edit)(RenderSettings&);
        // Two reads mean one pass to find the range and one to render. A recording span needs both
        // ends before the first picture, and so does a rescale, which stretches lowest to highest
        // over the 14-bit range. The other cases match with one read because the mapping does not
        // change on the way: base 3000 reaches 7400 and stays identity, base 20000 goes from 24000
        // to 24400 and needs a shift of 1 throughout.
        size_t reads_per_frame;
    } cases[] = {
        {"per frame", 3000, SpanPolicy::per_frame, [](RenderSettings&) {}, 1},
        {"16-bit data, shift", 20000, SpanPolicy::per_frame, [](RenderSettings&) {}, 1},
        {"alarms and noise reduction", 3000, SpanPolicy::per_frame,
         [](RenderSettings& s) {
             // Both alarms have pixels in each of the five frames: the ramp's top is at least
             // 5223, above 5000, and its low corner is at most 3200, below 3500.
             s.alarms = {AlarmSpec{AlarmSpec::above, {5000, false}, {}}, AlarmSpec{AlarmSpec::below, {3500, false}, {}}};
             s.nr = 40;
             s.scale = 2;
         },
         1},
        {"heq with damping", 3000, SpanPolicy::per_frame, [](RenderSettings& s) { s.agc = AgcMode::heq; s.damping = 0.5; }, 1},
        {"exact alarm", 3000, SpanPolicy::per_frame,
         [](RenderSettings& s) {
             // The threshold cuts just under the ramp's top. In frame 0 the pixels above it are
             // the hot spot and the last column's bottom four rows, 5202 to 5223.
             s.alarms = {AlarmSpec{AlarmSpec::above, {5200, false}, {}}};
             s.alarm_exact = true;
         },
         1},
        {"span over the recording", 3000, SpanPolicy::recording, [](RenderSettings&) {}, 2},
        {"rescale reads ahead", 20000, SpanPolicy::per_frame, [](RenderSettings& s) { s.raw_map = MapRequest::rescale; }, 2},
    };
    const size_t n = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamSettings st;
        c.edit(st.render);
        st.span = c.span;
        // The reference takes its pixels from frame_pixels directly, so it adds nothing to the
        // read count checked below.
        const std::vector<FrameResult> want = reference(n, c.base, st.render, c.span == SpanPolicy::recording);
        size_t reads = 0;
        Stream s(counting_source(n, c.base, &reads), st);
        EXPECT_EQ(s.reads_ahead(), c.reads_per_frame == 2);
        size_t i = 0;
        while (s.next()) {
            // Stops a stream that yields too many frames before want is indexed past its end.
            ASSERT_LT(i, n);
            EXPECT_EQ(s.index(), i);
            expect_same(s.result(), want[i], i);
            ++i;
        }
        EXPECT_EQ(i, n);
        EXPECT_EQ(reads, n * c.reads_per_frame);
        EXPECT_EQ(s.frames_read(), reads);
        EXPECT_FALSE(s.next());
    }
}

TEST(Stream, FewAllocationsPerFrameAfterTheFirst) {
    struct Case {
        const char* what;
        void (*edit)(RenderSettings&);
        long most;  // per frame: the frame read from the source
    } cases[] = {
        {"plain", [](RenderSettings&) {}, 1},
        {"noise reduction, scale 2", [](RenderSettings& s) { s.nr = 30; s.scale = 2; }, 1},
        {"two alarms", [](RenderSettings& s) {
             s.alarms = {AlarmSpec{AlarmSpec::above, {5000, false}, {}}, AlarmSpec{AlarmSpec::below, {3500, false}, {}}};
         }, 1},
        {"exact alarm, heq", [](RenderSettings& s) {
             s.alarms = {AlarmSpec{AlarmSpec::above, {5000, false}, {}}};
             s.alarm_exact = true;
             s.agc = AgcMode::heq;
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamSettings st;
        c.edit(st.render);
        size_t reads = 0;
        Stream s(counting_source(8, 3000, &reads), st);
        // The first frame and its conversion run before counting starts, so buffers that are sized
        // once and then kept are not charged to the later frames.
        ASSERT_TRUE(s.next());
        std::vector<uint8_t> rgb(size_t(s.dst_width()) * s.dst_height() * 4);
        s.write_rgb(rgb.data(), size_t(s.dst_width()) * 4, PixelFormat::bgrx);
        g_allocations = 0;
        g_counting = true;
        long frames = 0;
        while (s.next()) {
            s.write_rgb(rgb.data(), size_t(s.dst_width()) * 4, PixelFormat::bgrx);
            ++frames;
        }
        // Counting ends before the checks, since the test macros and their messages may allocate
        // too.
        g_counting = false;
        ASSERT_EQ(frames, 7);
        // With eight frames and the first left out, the limit is seven allocations, one pixel
        // vector from the source for each frame.
        EXPECT_LE(g_allocations.load(), c.most * frames) << g_allocations.load() << " allocations in " << frames << " frames";
    }
}

TEST(Stream, PushedFramesWithStridesAndCallerBuffers) {
    StreamSettings st;
    st.render.scale = 2;
    const Calibration cal = tessivar_testing::sample_calibration();
    Stream packed(StreamSource::pushed("a", kW, kH, cal), st), padded(StreamSource::pushed("b", kW, kH, cal), st);
    EXPECT_FALSE(packed.next());  // nothing to read: frames are pushed
    // The stride is in pixels, not bytes: 69 for rows of 66.
    const size_t stride = kW + 3;
    for (size_t i = 0; i < 3; ++i) {
        // The padding holds the highest 16-bit value. If it were read as pixels, it would widen
        // the frame's range and shift the columns, and the two pictures would differ.
        std::vector<uint16_t> px = frame_pixels(i, 18000), wide(stride * kH, 0xFFFF);
        for (uint32_t y = 0; y < kH; ++y) std::copy(px.begin() + y * kW, px.begin() + (y + 1) * kW, wide.begin() + y * stride);
        packed.push(px.data(), kW);
        padded.push(wide.data(), stride);
        EXPECT_EQ(packed.result().yuv, padded.result().yuv);
        // NV16 planes into padded caller buffers.
        const uint32_t dw = padded.dst_width(), dh = padded.dst_height();
        // The two planes get different strides, 142 and 136 at scale 2, so using one for the other
        // would show.
        const size_t ys = dw + 10, uvs = dw + 4;
        // NV16 halves chroma across but not down, so the UV plane has as many rows as Y and, with
        // U and V interleaved, as many bytes per row. The fill value 7 marks bytes that should
        // stay untouched.
        std::vector<uint8_t> Y(ys * dh, 7), UV(uvs * dh, 7);
        padded.write_nv16(Y.data(), ys, UV.data(), uvs);
        for (uint32_t r = 0; r < dh; ++r) {
            ASSERT_TRUE(std::equal(Y.begin() + r * ys, Y.begin() + r * ys + dw, padded.result().yuv.begin() + size_t(r) * dw));
            // The result keeps both planes packed in one buffer, UV right after Y: at 132x80, UV
            // row r starts at 10560 + 132 r.
            ASSERT_TRUE(std::equal(UV.begin() + r * uvs, UV.begin() + r * uvs + dw,
                                   padded.result().yuv.begin() + size_t(dw) * dh + size_t(r) * dw));
            ASSERT_EQ(Y[r * ys + dw], 7);
        }
        // Temperatures of the frame as pushed, as the file export computes them.
        const size_t ts = kW + 2;
        // Temperatures come at the size of the pushed frame, 66x40, although the picture is scaled
        // by 2. They are compared for exact equality with the export's values.
        std::vector<float> t(ts * kH, -1.0f);
        padded.write_temperatures(t.data(), ts, TemperatureUnit::kelvin);
        const std::vector<float> want = frame_temperatures(RawFrame{kW, kH, px}, cal, TemperatureUnit::kelvin);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(t[y * ts + x], want[size_t(y) * kW + x]);
    }
    // A span over the recording needs the range in advance, and a pushed stream has nothing to
    // read ahead. Without a known range it is refused at construction, not at the first push.
    EXPECT_THROW(Stream(StreamSource::pushed("c", kW, kH), StreamSettings{RenderSettings{}, SpanPolicy::recording}),
                 SettingError);
    EXPECT_THROW(Stream(StreamSource::pushed("d", 31, kH), st), Error);
}

TEST(Stream, MappingAndGrowingSpanFollowTheRangeSeen) {
    // 14-bit frames, then one that needs a shift: the mapping changes there.
    size_t reads = 0;
    // Replacing read keeps the source's size and frame count; the new lambda counts on the same
    // variable by reference.
    StreamSource src = counting_source(3, 3000, &reads);
    src.read = [&](size_t i) {
        ++reads;
        // Frames 0 and 1 reach at most 7100, which fits 14 bits. Frame 2 reaches 24200, above
        // 16383, so the mapping has to become a shift.
        return RawFrame{kW, kH, frame_pixels(i, i == 2 ? 20000 : 3000)};
    };
    Stream s(src, StreamSettings{});
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.renderer().mapping().kind, MapKind::identity);
    ASSERT_TRUE(s.next());
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.renderer().mapping().kind, MapKind::shift);
    EXPECT_EQ(reads, 3u);

    // Growing: the span is the range of every frame so far.
    StreamSettings g;
    g.span = SpanPolicy::growing;
    Stream live(StreamSource::pushed("live", kW, kH), g);
    uint16_t lo = 65535, hi = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The base drops by 200 while frame_pixels adds 50 per frame, so the low end falls through
        // 3000, 2850, 2700 and 2550. The frames' own peaks sink from 7000 to 6700, so the high end
        // must be remembered from frame 0.
        std::vector<uint16_t> px = frame_pixels(i, uint16_t(3000 - i * 200));
        uint16_t a, b;
        frame_range(px, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        live.push(px.data(), kW);
        EXPECT_EQ(live.raw_low(), lo);
        EXPECT_EQ(live.raw_high(), hi);
        // Linear over lo..hi: gray 0 at lo, 255 at hi.
        EXPECT_EQ(live.gray_lut()[lo], 0);
        // The table is indexed by raw value. In later frames no pixel has the value hi, yet it
        // must still map to 255.
        EXPECT_EQ(live.gray_lut()[hi], 255);
    }
}

TEST(Stream, CameraSpanNeedsASavedDisplayRange) {
    size_t reads = 0;
    StreamSettings st;
    st.span = SpanPolicy::camera;
    try {
        Stream s(counting_source(2, 3000, &reads), st);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("saved display range"), std::string::npos) << e.what();
    }
    StreamSource src = counting_source(2, 3000, &reads);
    Calibration cal;
    // The saved range lies inside frame 0's own 3000 to 7000, so black at 3100 and white at 4200
    // can come from the saved range but not from the pixels.
    cal.display_raw = std::make_pair(uint16_t(3100), uint16_t(4200));
    src.calibration = cal;
    Stream s(src, st);
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.gray_lut()[3100], 0);
    EXPECT_EQ(s.gray_lut()[4200], 255);
}

TEST(Settings, OneTableWithHelpAndMessages) {
    for (const SettingSpec& s : setting_specs()) {
        EXPECT_NE(std::string(s.help), "") << s.name;
        EXPECT_NE(std::string(s.error), "") << s.name;
        // Comparing addresses means the lookup must return the table's own entry, not a copy, and
        // must accept the Python spelling of the name as well.
        EXPECT_EQ(find_setting(python_name(s)), &s) << s.name;
        if (s.kind == SettingKind::choice) EXPECT_GE(setting_choices(s).size(), 2u) << s.name;
    }
    EXPECT_EQ(find_setting("no-such"), nullptr);
}

TEST(Settings, ValuesAcceptedAndRefused) {
    // Pairs sit on either side of a limit where there is one: clip stops short of 50 and damping
    // short of 1, while scale includes 16 and noise reduction includes 104.
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"palette", "rainbow", true},   {"palette", "sepia", false},     {"agc", "heq", true},
        {"agc", "log", false},          {"clip", "49.9", true},          {"clip", "50", false},
        {"clip", "-1", false},          {"clip", "1x", false},           {"damping", "0.99", true},
        {"damping", "1", false},        {"scale", "16", true},           {"scale", "17", false},
        {"scale", "2.5", false},        {"nr", "104", true},             {"nr", "105", false},
        {"alarm-style", "1", true},     {"alarm-style", "2", false},     {"humidity", "0", false},
        {"humidity", "100", true},      {"air-temp", "-300", false},     {"raw-map", "rescale", true},
        {"raw-map", "log", false},      {"span", "20C:35C", true},       {"span", "all", true},
        {"span", "20", false},          {"alarm", "between:1:2", true},  {"alarm", "between:2:1", false},
        {"alarm", "dew", true},         {"alarm", "dew:3", false},       {"alarm", "above:", false},
        {"alarm", "hot", false},        {"alarm-palette", "#00FF00", true}, {"alarm-palette", "teal-ish", false},
        {"alarm-exact", "on", true},    {"alarm-exact", "maybe", false}, {"unknown", "1", false},
    };
    for (const Case& c : cases) {
        // Settings start afresh for each case, so an earlier value cannot decide whether a later
        // one is accepted.
        StreamSettings st;
        bool ok = true;
        std::string msg;
        try {
            apply_setting(st, c.name, c.value);
        } catch (const SettingError& e) {
            ok = false;
            msg = e.what();
        }
        EXPECT_EQ(ok, c.ok) << c.name << " " << c.value << ": " << msg;
        // A refusal names the setting.
        std::string spoken = c.name;
        // A message may say the name with spaces, such as "alarm style" for alarm-style, so either
        // form counts as naming it.
        for (char& ch : spoken)
            if (ch == '-') ch = ' ';
        if (!ok && std::string(c.name) != "unknown" && std::string(c.name) != "alarm")
            EXPECT_TRUE(msg.find(c.name) != std::string::npos || msg.find(spoken) != std::string::npos) << msg;
    }
    StreamSettings st;
    apply_setting(st, "span", "20C:35C");
    EXPECT_EQ(st.span, SpanPolicy::fixed);
    ASSERT_TRUE(st.render.span_low);
    EXPECT_TRUE(st.render.span_low->celsius);
    EXPECT_EQ(st.render.span_high->value, 35);
    // Applied to the same settings on purpose: going from fixed ends to the recording must also
    // clear the low end stored before, or the old span would linger.
    apply_setting(st, "span", "all");
    EXPECT_EQ(st.span, SpanPolicy::recording);
    EXPECT_FALSE(st.render.span_low);
    // The underscore spelling reaches the same setting as alarm-style.
    apply_setting(st, "alarm_style", "0");
    EXPECT_EQ(st.render.alarm_style, 0);
}

TEST(Settings, AlarmListGrammar) {
    // Commas separate alarms and colons separate an alarm's values. A trailing C makes a level
    // Celsius; without it the number is raw counts.
    const std::vector<AlarmSpec> a = parse_alarm_list("above:30C,below:18000,between:20C:25C,dew");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].kind, AlarmSpec::above);
    EXPECT_TRUE(a[0].a.celsius);
    EXPECT_EQ(a[1].kind, AlarmSpec::below);
    EXPECT_EQ(a[1].a.value, 18000);
    EXPECT_FALSE(a[1].a.celsius);
    EXPECT_EQ(a[2].kind, AlarmSpec::between);
    EXPECT_EQ(a[2].b.value, 25);
    EXPECT_EQ(a[3].kind, AlarmSpec::dew);
    EXPECT_TRUE(parse_alarm_list("").empty());
    // An empty list is fine, but an empty item between two commas is not skipped.
    EXPECT_THROW(parse_alarm_list("above:1,,below:2"), SettingError);
    std::string many;
    // The comma goes before each item but the first, so the list has no empty item and its length
    // of 129 is what gets refused.
    for (int i = 0; i < 129; ++i) many += (i ? "," : "") + std::string("above:1");
    EXPECT_THROW(parse_alarm_list(many), SettingError);
}

// A pushed stream told the recording's raw range renders its frames as a
// file stream that reads them all ahead (span over the recording, and the
// default span), reading nothing itself; a range with its ends swapped is refused.
TEST(Stream, KnownRangeOfPushedFramesActsAsTheRecordingsRange) {
    const size_t n = 4;
    const uint16_t base = 18000;
    for (const char* span : {"all", "frame"}) {
        StreamSettings st;
        apply_setting(st, "span", span);
        // The ramp tops out at 20373 in the last frame, so the hot spot, 22000 and up, is what
        // sets off this alarm.
        apply_setting(st, "alarm", "above:21000");
        size_t reads = 0;
        Stream file(counting_source(n, base, &reads), st);
        StreamSource pushed = StreamSource::pushed("frames", kW, kH);
        uint16_t lo = 65535, hi = 0;
        for (size_t i = 0; i < n; ++i) {
            uint16_t a, b;
            frame_range(frame_pixels(i, base), &a, &b);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        // The range has to be in the source before the stream is built from it; here it is 18000
        // to 22300.
        pushed.known_range = std::make_pair(lo, hi);
        Stream live(pushed, st);
        EXPECT_FALSE(live.reads_ahead());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(file.next());
            const std::vector<uint16_t> px = frame_pixels(i, base);
            live.push(px.data(), kW);
            // Picture bytes are compared for the recording span; for "frame" the test checks the
            // reported range.
            if (std::string(span) == "all") expect_same(live.result(), file.result(), i);
            // The full range holds from the first push on, although frame 0 alone ends at 22000.
            EXPECT_EQ(live.raw_low(), lo);
            EXPECT_EQ(live.raw_high(), hi);
        }
    }
    StreamSource bad = StreamSource::pushed("frames", kW, kH);
    bad.known_range = std::make_pair(uint16_t(500), uint16_t(100));
    EXPECT_THROW(Stream(bad, StreamSettings{}), SettingError);
}

// An output size is one whole factor of the frame (the even width the
// engine uses), 1..16, or refused with the sizes in the message.
TEST(Settings, ScaleForSize) {
    EXPECT_EQ(scale_for_size(96, 64, 288, 192), 3u);
    EXPECT_EQ(scale_for_size(97, 64, 96, 64), 1u);  // odd width: the engine's 96
    EXPECT_EQ(scale_for_size(32, 32, 512, 512), 16u);
    // In turn: no whole factor, factors 2 and 1 that disagree, zero, a factor of 17, and the odd
    // width that the engine never puts out.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{150, 100}, {192, 64}, {0, 0}, {544, 544}, {97, 64}}) {
        try {
            // The 544 case switches to a 32x32 frame, where 544 is exactly 17 times the side.
            // Against 96 it would be refused for not dividing evenly, and the upper limit would go
            // untested.
            scale_for_size(w == 544 ? 32 : 96, w == 544 ? 32 : 64, w, h);
            ADD_FAILURE() << w << "x" << h << " accepted";
        } catch (const SettingError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(w) + "x" + std::to_string(h) + " is not a whole multiple"),
                      std::string::npos) << e.what();
        }
    }
}

// Results handed over each frame, the buffers of the frame before handed
// back: the same bytes as a stream that keeps its own, no allocation past
// the frame the source hands over, and no picture to write until the next
// frame.
TEST(Stream, ResultsHandedOverAndBuffersHandedBack) {
    StreamSettings st;
    st.render.alarms = {AlarmSpec{AlarmSpec::above, {5000, false}, {}}};
    st.render.nr = 30;
    size_t reads = 0;
    Stream keep(counting_source(8, 3000, &reads), st), hand(counting_source(8, 3000, &reads), st);
    FrameResult mine;  // the frame handed over last; its buffers go back at the next
    std::vector<uint8_t> mine_lut;
    long allocations = 0, counted = 0;
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(keep.next());
        // The first two frames are left out: the first exchange hands back empty buffers, so the
        // stream has to fill new ones again for frame 1. From frame 2 on it can reuse those handed
        // back.
        const bool count = i >= 2;
        if (count) g_allocations = 0, g_counting = true;
        ASSERT_TRUE(hand.next());
        hand.exchange_result(&mine, &mine_lut);
        // Only the hand-over stream's next and exchange are counted; the other stream, the
        // comparisons and the rgb buffer stay outside.
        g_counting = false;
        if (count) allocations += g_allocations.load(), ++counted;
        expect_same(mine, keep.result(), i);
        EXPECT_EQ(mine_lut, keep.gray_lut());
        std::vector<uint8_t> rgb(size_t(hand.dst_width()) * hand.dst_height() * 3);
        EXPECT_THROW(hand.write_rgb(rgb.data(), size_t(hand.dst_width()) * 3, PixelFormat::rgb), Error);
    }
    // Six frames are counted, so six allocations are allowed, one pixel vector from the source for
    // each.
    EXPECT_LE(allocations, counted) << allocations << " allocations in " << counted << " frames";
}
