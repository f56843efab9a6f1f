// tessivarcolor through GstHarness: pictures against the engine called
// directly, caps negotiation, properties changed mid-stream, statistics.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <cctype>
#include <cmath>
#include <set>

#include "calibration_event.h"
#include "support.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/temperature.h"
#include "tessivar_testing/sample.h"

using namespace gsttest;

namespace {

// Wraps one tessivarcolor element with a bus of its own, so a test can feed raw frames, read back
// packed pictures and inspect the messages posted. The order of use is: construct, set properties,
// set_size, then push and pull.
struct Harness {
    GstHarness* h;
    GstBus* bus;
    // The sink caps are set before any input caps arrive, because they decide which output format
    // and size the element can negotiate. Without them downstream accepts anything and the
    // element's own preference shows.
    explicit Harness(const char* sink_caps = nullptr) {
        h = gst_harness_new("tessivarcolor");
        bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        if (sink_caps) gst_harness_set_sink_caps_str(h, sink_caps);
    }
    // The element gives up its reference to the bus before this one is released. The harness goes
    // last, since the element belongs to it.
    ~Harness() {
        gst_element_set_bus(h->element, nullptr);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
    // Filled by set_size() and read by push() for the width, the stride and the buffer size, so
    // set_size() must run before the first push.
    GstVideoInfo in_info;
    // May be called again between frames: the new caps reach the element ahead of the next buffer,
    // which makes it renegotiate in mid-stream.
    void set_size(uint32_t w, uint32_t hh) {
        gchar* caps = g_strdup_printf("video/x-raw,format=GRAY16_LE,width=%u,height=%u,framerate=30/1", w, hh);
        gst_video_info_set_format(&in_info, GST_VIDEO_FORMAT_GRAY16_LE, w, hh);
        gst_harness_set_src_caps_str(h, caps);
        g_free(caps);
    }
    // One frame laid out as the caps say (rows padded to the stride, which
    // pads odd widths; the padding holds a value outside the frame's range).
    GstFlowReturn push(const std::vector<uint16_t>& px, guint64 index = 0) {
        // The width counts pixels and the stride counts bytes. A row of 33 pixels takes 66 bytes
        // and is padded to 68, so pixel 33, the first of the second row, is written at byte 68.
        const size_t w = GST_VIDEO_INFO_WIDTH(&in_info), stride = GST_VIDEO_INFO_PLANE_STRIDE(&in_info, 0);
        GstBuffer* b = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&in_info), nullptr);
        GstMapInfo m;
        gst_buffer_map(b, &m, GST_MAP_WRITE);
        // A padding sample reads as 65535, so an element that ignored the stride would show a
        // changed picture and changed statistics.
        std::fill(m.data, m.data + m.size, 0xFF);
        for (size_t i = 0; i < px.size(); ++i) {
            uint8_t* p = m.data + (i / w) * stride + (i % w) * 2;
            // The low byte goes first, as GRAY16_LE asks, whatever the byte order of the machine
            // running the test.
            p[0] = uint8_t(px[i]);
            p[1] = uint8_t(px[i] >> 8);
        }
        gst_buffer_unmap(b, &m);
        // Integer nanoseconds at 30 frames a second: index 1 gives 33333333 and index 3 exactly
        // 100000000. The message interval test relies on that exact value.
        GST_BUFFER_PTS(b) = index * GST_SECOND / 30;
        GST_BUFFER_DURATION(b) = GST_SECOND / 30;
        // The harness takes over the buffer, so it is not released here.
        return gst_harness_push(h, b);
    }
    // The next output as packed bytes (plane by plane, row padding dropped).
    std::vector<uint8_t> pull(GstVideoInfo* info_out = nullptr) {
        // Waits for a limited time and gives null when no buffer comes. That is recorded as a
        // failure and an empty picture is returned, so that the caller's comparison fails without
        // a crash.
        GstBuffer* b = gst_harness_pull(h);
        EXPECT_NE(b, nullptr);
        if (!b) return {};
        // The layout comes from the pad's current caps and not from the buffer. After a size
        // change, pull the frames of the old size before pushing one of the new size.
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        GstVideoInfo info;
        EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
        gst_caps_unref(caps);
        GstVideoFrame f;
        EXPECT_TRUE(gst_video_frame_map(&f, &info, b, GST_MAP_READ));
        std::vector<uint8_t> out;
        // Copies the planes one after the other. A 64x48 NV16 picture gives 64 * 48 luma bytes,
        // then 48 chroma rows of 32 pairs at 2 bytes, again 64 bytes a row: 6144 bytes in all.
        for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&f); ++p) {
            const uint8_t* d = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, p));
            const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&f, p);
            // Plane p starts with component p in NV16, RGB and BGRx alike.
            const gint row = GST_VIDEO_FRAME_COMP_WIDTH(&f, p) * GST_VIDEO_FRAME_COMP_PSTRIDE(&f, p);
            const gint rows = GST_VIDEO_FRAME_COMP_HEIGHT(&f, p);
            for (gint y = 0; y < rows; ++y) out.insert(out.end(), d + y * stride, d + y * stride + row);
        }
        gst_video_frame_unmap(&f);
        gst_buffer_unref(b);
        if (info_out) *info_out = info;
        return out;
    }
    // Messages of one type on the bus so far.
    std::vector<GstMessage*> take(GstMessageType type) {
        // Popping with a filter discards the messages of other types that it passes, so a test
        // that needs two types must ask for both in one call. The caller owns the messages
        // returned and gives them to unref_all().
        std::vector<GstMessage*> out;
        while (GstMessage* m = gst_bus_pop_filtered(bus, type)) out.push_back(m);
        return out;
    }
    // The structures returned live inside the messages placed in keep, so keep must not be
    // released while they are read. Its former contents are overwritten, so they have to be
    // released before the call.
    std::vector<const GstStructure*> stats(std::vector<GstMessage*>& keep) {
        keep = take(GST_MESSAGE_ELEMENT);
        std::vector<const GstStructure*> out;
        for (GstMessage* m : keep)
            if (gst_structure_has_name(gst_message_get_structure(m), "tessivar-stats"))
                out.push_back(gst_message_get_structure(m));
        return out;
    }
};

// Clears the vector as well, so that the same one can be handed to stats() again without leaving
// dangling pointers in it.
void unref_all(std::vector<GstMessage*>& ms) {
    for (GstMessage* m : ms) gst_message_unref(m);
    ms.clear();
}

// Meant for error and warning messages; whatever is not an error is parsed as a warning. It
// returns the text meant for users and drops the debug string.
std::string error_text(GstMessage* m) {
    GError* err = nullptr;
    gchar* dbg = nullptr;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) gst_message_parse_error(m, &err, &dbg);
    else gst_message_parse_warning(m, &err, &dbg);
    std::string s = err ? err->message : "";
    g_clear_error(&err);
    g_free(dbg);
    return s;
}

// NV16 picture to the interleaved RGB/BGRx bytes the element should give.
std::vector<uint8_t> as_packed_rgb(const std::vector<uint8_t>& nv16, uint32_t w, uint32_t h, bool bgrx) {
    // The conversion is the host's own, so the RGB outputs are held to exactly the same rounding
    // as the host's pictures.
    std::vector<uint8_t> rgb = tessivar_host::nv16_to_rgb(nv16, w, h);
    if (!bgrx) return rgb;
    std::vector<uint8_t> out;
    // Swaps red and blue and appends the filler byte, for which the element is expected to write
    // 255. Pixel (10, 20, 30) becomes 30, 20, 10, 255.
    for (size_t i = 0; i < size_t(w) * h; ++i) out.insert(out.end(), {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 255});
    return out;
}

}  // namespace

// One picture to compare: the frame's size, the level its counts start from, and the options given
// both to the element and to the reference.
struct PictureCase {
    const char* name;
    uint32_t w, h;
    uint16_t base;  // 16-bit data above 14 bits exercises the mapping
    // In order: palette, scale, noise reduction and the alarm threshold. The threshold is in the
    // engine's counts, and -1 means no alarm.
    RefOptions opt;
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

// Sets the same options on the element and on the reference and demands identical bytes. The
// properties are set before the caps, so the first negotiation already knows the scale.
TEST_P(PictureTest, MatchesEngineCalledDirectly) {
    const PictureCase& c = GetParam();
    Harness t;
    g_object_set(t.h->element, "palette", c.opt.palette.c_str(), "scale", c.opt.scale, "noise-reduction", c.opt.nr,
                 nullptr);
    if (c.opt.above >= 0) {
        // The element takes thresholds in file counts; the mapping of these
        // frames is the identity (14-bit data) or a shift by one.
        const int file_value = c.base > 16383 ? c.opt.above * 2 : c.opt.above;
        std::string alarm = "above:" + std::to_string(file_value);
        g_object_set(t.h->element, "alarms", alarm.c_str(), nullptr);
    }
    t.set_size(c.w, c.h);
    // The reference is given just the current frame, so the match on the second frame shows that
    // nothing carried over from the first one alters the picture.
    for (uint32_t seed = 0; seed < 2; ++seed) {
        const std::vector<uint16_t> frame = test_frame(c.w, c.h, c.base, seed);
        ASSERT_EQ(t.push(frame, seed), GST_FLOW_OK);
        GstVideoInfo info;
        const std::vector<uint8_t> got = t.pull(&info);
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_NV16);
        // The picture loses the last column of an odd width, as NV16 shares chroma between pairs
        // of columns. The 33x40 case at scale 3 gives 32 * 3 = 96 columns and, with no row lost,
        // 120 rows.
        EXPECT_EQ(uint32_t(GST_VIDEO_INFO_WIDTH(&info)), (c.w & ~1u) * c.opt.scale);
        EXPECT_EQ(uint32_t(GST_VIDEO_INFO_HEIGHT(&info)), c.h * c.opt.scale);
        const std::vector<uint8_t> want = reference_nv16(frame, c.w, c.h, c.opt);
        // The bytes are compared as one boolean, so a mismatch prints a single line and not
        // thousands of values.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "frame " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTest,
    ::testing::Values(PictureCase{"plain", 64, 48, 1000, {"iron", 1, 0, -1}},
                      PictureCase{"sixteen_bit_rainbow", 80, 60, 17000, {"rainbow", 1, 0, -1}},
                      PictureCase{"minimum_size", 32, 32, 500, {"white-hot", 1, 0, -1}},
                      PictureCase{"odd_width_scaled", 33, 40, 2000, {"inferno", 3, 0, -1}},
                      PictureCase{"alarm", 64, 48, 17000, {"iron", 2, 0, 9600}},
                      PictureCase{"noise_reduction", 66, 50, 3000, {"magma", 1, 40, -1}}),
    [](const ::testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// Checks what the caps say about colour. Players convert NV16 by these fields, so wrong ones would
// shift the colours although the bytes are right.
TEST(ColorCaps, NV16CarriesColorimetryAndRgbFormatsFollowTheEngineConversion) {
    {
        Harness t;
        t.set_size(64, 48);
        ASSERT_EQ(t.push(test_frame(64, 48, 900)), GST_FLOW_OK);
        // The pulled picture is not looked at; the pull makes sure that a frame, and so its caps,
        // has reached the sink pad before the caps are read.
        t.pull();
        GstCaps* caps = gst_pad_get_current_caps(t.h->sinkpad);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        // The four numbers are range, matrix, transfer and primaries: full range, BT.601, and the
        // last two unknown. The parsed values are checked below as well.
        EXPECT_STREQ(gst_structure_get_string(s, "colorimetry"), "1:4:0:0");
        EXPECT_STREQ(gst_structure_get_string(s, "chroma-site"), "jpeg");
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
        EXPECT_EQ(info.colorimetry.range, GST_VIDEO_COLOR_RANGE_0_255);
        EXPECT_EQ(info.colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_BT601);
        gst_caps_unref(caps);
    }
    for (const char* fmt : {"RGB", "BGRx"}) {
        std::string caps = std::string("video/x-raw,format=") + fmt;
        // A harness that accepts one format leaves the element no choice, so the conversion for
        // that format is the one being tested.
        Harness t(caps.c_str());
        t.set_size(64, 48);
        const std::vector<uint16_t> frame = test_frame(64, 48, 900);
        ASSERT_EQ(t.push(frame), GST_FLOW_OK);
        GstVideoInfo info;
        const std::vector<uint8_t> got = t.pull(&info);
        EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), fmt);
        const std::vector<uint8_t> want =
            as_packed_rgb(reference_nv16(frame, 64, 48, RefOptions{}), 64, 48, std::string(fmt) == "BGRx");
        EXPECT_TRUE(got == want) << fmt;
    }
}

TEST(ColorCaps, RefusesOtherFormatsAndFramesTheEngineCannotTake) {
    Harness t;
    GstCaps* gray8 = gst_caps_from_string("video/x-raw,format=GRAY8,width=64,height=48,framerate=30/1");
    // The peer of the harness's source pad is the element's sink pad. The query asks it about the
    // caps directly, with no data sent.
    EXPECT_FALSE(gst_pad_query_accept_caps(GST_PAD_PEER(t.h->srcpad), gray8));
    gst_caps_unref(gray8);
    // Below the engine's minimum (31 rows; a width of 33 works, 31 does
    // not): refused by the pad template, before any buffer; pushing more
    // frames posts no more errors.
    for (auto size : {std::pair<uint32_t, uint32_t>{64, 31}, {31, 64}, {16, 16}}) {
        // A new element for each size, so that an error posted for one size cannot be counted
        // against the next.
        Harness u;
        gchar* text = g_strdup_printf("video/x-raw,format=GRAY16_LE,width=%u,height=%u,framerate=30/1", size.first,
                                      size.second);
        GstCaps* small = gst_caps_from_string(text);
        g_free(text);
        EXPECT_FALSE(gst_pad_query_accept_caps(GST_PAD_PEER(u.h->srcpad), small)) << size.first << "x" << size.second;
        gst_caps_unref(small);
        u.set_size(size.first, size.second);
        // Several pushes are made because a refusal must hold for later frames too, while the bus
        // gets at most one error for all of them.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(u.push(test_frame(size.first, size.second, 900), i), GST_FLOW_NOT_NEGOTIATED);
        std::vector<GstMessage*> errors = u.take(GST_MESSAGE_ERROR);
        EXPECT_LE(errors.size(), 1u);
        unref_all(errors);
    }
    // The templates say so.
    GstElementFactory* f = gst_element_factory_find("tessivarcolor");
    ASSERT_NE(f, nullptr);
    // Reads the limits from the factory's static templates, which applications can see without
    // creating an element, and holds both pads to the engine's own constant.
    for (const GList* l = gst_element_factory_get_static_pad_templates(f); l; l = l->next) {
        GstCaps* caps = gst_static_caps_get(&static_cast<GstStaticPadTemplate*>(l->data)->static_caps);
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            const GstStructure* s = gst_caps_get_structure(caps, i);
            for (const char* field : {"width", "height"}) {
                const GValue* v = gst_structure_get_value(s, field);
                // An assertion, because reading a range minimum is valid just for a value that is
                // an integer range. A fixed number or a list must stop the test here.
                ASSERT_TRUE(v && GST_VALUE_HOLDS_INT_RANGE(v));
                EXPECT_EQ(gst_value_get_int_range_min(v), CE_MIN_DIMENSION) << field;
            }
        }
        gst_caps_unref(caps);
    }
    gst_object_unref(f);
}

// Runs two sizes through one element. The second differs in both directions and has an odd width:
// 35 columns become 34, then 68 at scale 2, and 90 rows become 180, so buffers kept from the first
// size would not fit.
TEST(ColorCaps, SizeChangeMidStream) {
    Harness t;
    g_object_set(t.h->element, "scale", 2u, nullptr);
    t.set_size(64, 48);
    const auto a = test_frame(64, 48, 700);
    ASSERT_EQ(t.push(a), GST_FLOW_OK);
    RefOptions o;
    o.scale = 2;
    EXPECT_TRUE(t.pull() == reference_nv16(a, 64, 48, o));
    t.set_size(35, 90);
    const auto b = test_frame(35, 90, 700, 1);
    ASSERT_EQ(t.push(b, 1), GST_FLOW_OK);
    GstVideoInfo info;
    const auto got = t.pull(&info);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 68);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 180);
    EXPECT_TRUE(got == reference_nv16(b, 35, 90, o));
}

TEST(ColorProperties, ChangesTakeEffectOnTheNextFrame) {
    Harness t;
    t.set_size(64, 48);
    const auto frame = test_frame(64, 48, 1200);
    ASSERT_EQ(t.push(frame, 0), GST_FLOW_OK);
    const auto first = t.pull();
    EXPECT_TRUE(first == reference_nv16(frame, 64, 48, RefOptions{}));
    RefOptions o;
    o.palette = "rainbow";
    o.nr = 30;
    g_object_set(t.h->element, "palette", "rainbow", "noise-reduction", 30, nullptr);
    ASSERT_EQ(t.push(frame, 1), GST_FLOW_OK);
    const auto second = t.pull();
    // Guards the comparison after it: were the two pictures equal, a property change that had no
    // effect could go unnoticed.
    EXPECT_FALSE(second == first);
    EXPECT_TRUE(second == reference_nv16(frame, 64, 48, o));
    // A new scale renegotiates before the next frame.
    g_object_set(t.h->element, "scale", 2u, nullptr);
    o.scale = 2;
    // No new input caps are sent. The element has to change its output caps by itself, from 64 to
    // 128 columns, before this frame comes out.
    ASSERT_EQ(t.push(frame, 2), GST_FLOW_OK);
    GstVideoInfo info;
    const auto third = t.pull(&info);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 128);
    EXPECT_TRUE(third == reference_nv16(frame, 64, 48, o));
}

// span-mode=growing spans the raw range seen since the stream started: a
// frame inside it is drawn as a fixed span over that range would draw it,
// and the range starts over with a new stream.
TEST(ColorProperties, GrowingSpanFollowsTheRangeSeenSoFar) {
    // Compares an element with a growing span to a second one whose fixed span is set by hand to
    // the range the first should have reached.
    const uint32_t w = 64, h = 48;
    auto ramp = [&](uint16_t lo, uint16_t hi) {
        std::vector<uint16_t> px(size_t(w) * h);
        // Steps of 37 spread the values over lo..hi. Writing lo and hi into the first two pixels
        // pins the frame's range, whatever the steps happen to hit.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(lo + (i * 37) % (hi - lo + 1u));
        px[0] = lo;
        px[1] = hi;
        return px;
    };
    const auto wide = ramp(1000, 3000), narrow = ramp(1500, 2500);
    Harness growing, fixed;
    // Mode 4 is the growing span and mode 3 the fixed one with its ends in raw counts.
    g_object_set(growing.h->element, "span-mode", 4, nullptr);
    g_object_set(fixed.h->element, "span-mode", 3, "span-low", 1000.0, "span-high", 3000.0, nullptr);
    growing.set_size(w, h);
    fixed.set_size(w, h);
    ASSERT_EQ(growing.push(wide, 0), GST_FLOW_OK);
    // The narrow frame lies inside the 1000..3000 already seen, so it must be drawn over that
    // range and not over its own 1500..2500.
    ASSERT_EQ(growing.push(narrow, 1), GST_FLOW_OK);
    ASSERT_EQ(fixed.push(narrow, 0), GST_FLOW_OK);
    // Pictures come out in the order pushed, so the wide frame's picture has to be taken first to
    // reach the narrow one. Nothing else uses it.
    const auto first = growing.pull(), second = growing.pull(), want = fixed.pull();
    EXPECT_TRUE(second == want);
    EXPECT_FALSE(second == reference_nv16(narrow, w, h, RefOptions{}));  // not the frame's own span
    // A property change keeps the range seen so far.
    g_object_set(growing.h->element, "palette", "rainbow", nullptr);
    g_object_set(fixed.h->element, "palette", "rainbow", nullptr);
    ASSERT_EQ(growing.push(narrow, 2), GST_FLOW_OK);
    ASSERT_EQ(fixed.push(narrow, 1), GST_FLOW_OK);
    EXPECT_TRUE(growing.pull() == fixed.pull());
    // A flush starts it over: the narrow frame spans its own range.
    ASSERT_TRUE(gst_harness_push_event(growing.h, gst_event_new_flush_start()));
    // A flush also discards the stream's segment, so a new segment event must follow before the
    // next buffer may be pushed.
    ASSERT_TRUE(gst_harness_push_event(growing.h, gst_event_new_flush_stop(TRUE)));
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    ASSERT_TRUE(gst_harness_push_event(growing.h, gst_event_new_segment(&seg)));
    while (GstEvent* e = gst_harness_try_pull_event(growing.h)) gst_event_unref(e);
    // The events the harness collected are drained first. The widest range seen is now this
    // frame's own, so the fixed element is moved to 1500..2500 for the comparison.
    ASSERT_EQ(growing.push(narrow, 3), GST_FLOW_OK);
    g_object_set(fixed.h->element, "span-low", 1500.0, "span-high", 2500.0, nullptr);
    ASSERT_EQ(fixed.push(narrow, 2), GST_FLOW_OK);
    EXPECT_TRUE(growing.pull() == fixed.pull());
}

// Every setting of the host's table that names a GStreamer property is one:
// its help text, range, default and choices from the table, and a value
// set as text reads back as set.
TEST(ColorProperties, ComeFromTheHostSettingsTable) {
    using tessivar_host::SettingKind;
    // A bare element is enough here, since properties can be read and set in the NULL state
    // without pads or caps.
    GstElement* e = gst_element_factory_make("tessivarcolor", nullptr);
    ASSERT_NE(e, nullptr);
    size_t seen = 0;
    for (const tessivar_host::SettingSpec& s : tessivar_host::setting_specs()) {
        // Settings without a GStreamer name belong to the command line tool alone; they are
        // neither checked nor counted.
        if (!s.gst_name) continue;
        SCOPED_TRACE(s.gst_name);
        ++seen;
        GParamSpec* p = g_object_class_find_property(G_OBJECT_GET_CLASS(e), s.gst_name);
        ASSERT_NE(p, nullptr);
        // The table's help, in the property's own words where the tool's
        // fit only an option: a property takes one string, so no list
        // property calls itself repeatable.
        const std::string blurb = g_param_spec_get_blurb(p);
        EXPECT_EQ(blurb, tessivar_host::gst_help_text(s));
        // Skips the first character of the table's text, so the property's text may begin
        // differently, with a capital letter for example, and must match from there on.
        EXPECT_NE(blurb.find((s.gst_own_help ? s.gst_own_help : s.help) + 1), std::string::npos) << blurb;
        if (s.kind == SettingKind::list) {
            EXPECT_EQ(blurb.find("repeatable"), std::string::npos) << blurb;
            EXPECT_NE(blurb.find("comma separated"), std::string::npos) << blurb;
        }
        if (s.kind == SettingKind::number) {
            EXPECT_EQ(G_PARAM_SPEC_DOUBLE(p)->minimum, s.min);
            // An open-ended setting has an infinite maximum, which is not compared, so the
            // property is free to use a finite limit.
            if (std::isfinite(s.max)) EXPECT_EQ(G_PARAM_SPEC_DOUBLE(p)->maximum, s.max);
        } else if (s.kind == SettingKind::integer) {
            EXPECT_EQ(G_PARAM_SPEC_INT(p)->minimum, int(s.min));
            EXPECT_EQ(G_PARAM_SPEC_INT(p)->maximum, int(s.max));
        } else if (s.kind == SettingKind::choice && !s.gst_text) {
            ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(p));
            // Builds the expected list in order: the host's choices first, then those that exist
            // just for the element. The comparison is by position, so a reordered enum fails as
            // well.
            std::vector<std::string> want = tessivar_host::setting_choices(s), got;
            // A copy of the setting with its choices replaced, so that one function splits both
            // lists in the same way.
            tessivar_host::SettingSpec extra = s;
            extra.choices = s.gst_choices;
            for (const std::string& c : tessivar_host::setting_choices(extra)) want.push_back(c);
            GEnumClass* k = G_PARAM_SPEC_ENUM(p)->enum_class;
            for (guint i = 0; i < k->n_values; ++i) got.push_back(k->values[i].value_nick);
            EXPECT_EQ(got, want);
            EXPECT_STREQ(g_type_name(G_PARAM_SPEC_VALUE_TYPE(p)), tessivar_host::gst_enum_type_name(s).c_str());
            // Each choice set as text reads back.
            for (const std::string& c : want) {
                // Sets the value from text as gst-launch does, then reads it back as an enum and
                // compares its nick, so each choice is shown to be both accepted and stored.
                gst_util_set_object_arg(G_OBJECT(e), s.gst_name, c.c_str());
                GValue v = G_VALUE_INIT;
                g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(p));
                g_object_get_property(G_OBJECT(e), s.gst_name, &v);
                EXPECT_STREQ(g_enum_get_value(k, g_value_get_enum(&v))->value_nick, c.c_str());
                g_value_unset(&v);
            }
        }
    }
    // A fixed count, so a setting that loses its property name in the table cannot drop out of
    // this test unseen. Change the number when a property is added or removed.
    EXPECT_EQ(seen, 14u);  // every setting but the tool's span and its dew-alarm air and humidity
    gst_object_unref(e);
}

// A refused value must leave the property as it was and post exactly one warning that says why.
// Setting a property returns nothing, so the warning is how an application learns of the refusal.
TEST(ColorProperties, RefusedValuesKeepThePreviousOneWithAWarning) {
    Harness t;
    struct Bad {
        const char* prop;
        const char* value;
        // What the property reads afterwards; nullptr means that it reads as unset, which
        // EXPECT_STREQ accepts as equal to a null string.
        const char* kept;
        const char* says;
    } cases[] = {
        {"palette", "sepia", "iron", "palette 'sepia': unknown palette"},  // the tool's words
        {"palette-file", "/nonexistent/palette.txt", nullptr, "/nonexistent/palette.txt"},
        {"alarms", "above:hot", "", "'hot' is not a level"},
        {"alarms", "between:30C:20C", "", "has LO above HI"},
        {"alarms", "above:31C,dew:5", "", "alarm dew takes no value"},
        {"alarms", "inside:3", "", "is not an alarm"},
        {"alarm-colours", "red,mauve", "", "'mauve' is neither a colour"},
    };
    for (const Bad& b : cases) {
        // A list is taken whole or not at all: "above:31C,dew:5" has a good first entry, yet the
        // property stays empty.
        g_object_set(t.h->element, b.prop, b.value, nullptr);
        gchar* now = nullptr;
        g_object_get(t.h->element, b.prop, &now, nullptr);
        EXPECT_STREQ(now, b.kept) << b.prop << "=" << b.value;
        g_free(now);
        // Collecting the messages per case leaves the bus empty, so the next case counts just its
        // own warning.
        std::vector<GstMessage*> w = t.take(GST_MESSAGE_WARNING);
        ASSERT_EQ(w.size(), 1u) << b.prop;
        EXPECT_NE(error_text(w[0]).find(b.says), std::string::npos) << error_text(w[0]);
        unref_all(w);
    }
    // Numbers at the open end of the host's range, in the host's words.
    struct BadNumber {
        const char* prop;
        double value;
        const char* says;
    } numbers[] = {{"clip", 50.0, "clip must be 0 up to (not including) 50 percent"},
                   {"damping", 1.0, "damping must be in [0, 1)"}};
    for (const BadNumber& b : numbers) {
        g_object_set(t.h->element, b.prop, b.value, nullptr);
        // Starts at a value no case expects, so a read that stored nothing cannot pass for the
        // default 0.
        double now = -1;
        g_object_get(t.h->element, b.prop, &now, nullptr);
        EXPECT_EQ(now, 0.0) << b.prop;
        std::vector<GstMessage*> w = t.take(GST_MESSAGE_WARNING);
        ASSERT_EQ(w.size(), 1u) << b.prop;
        EXPECT_NE(error_text(w[0]).find(b.says), std::string::npos) << error_text(w[0]);
        unref_all(w);
    }
    // The element still renders with its previous settings.
    t.set_size(64, 48);
    const auto frame = test_frame(64, 48, 1200);
    ASSERT_EQ(t.push(frame), GST_FLOW_OK);
    EXPECT_TRUE(t.pull() == reference_nv16(frame, 64, 48, RefOptions{}));
}

// A frame with known statistics: background 1000..1099, a hot block at
// (40..43, 20..21) of 5000 with its first pixel at (40, 20), one cold pixel.
static std::vector<uint16_t> known_frame(uint32_t w, uint32_t h) {
    // Needs more than 43 columns and 30 rows, or the writes below would miss the frame. The block
    // is 4 by 2, so 8 pixels hold 5000, and the cold pixel of 200 is at (3, 30).
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(1000 + i % 100);
    for (uint32_t y = 20; y < 22; ++y)
        for (uint32_t x = 40; x < 44; ++x) px[size_t(y) * w + x] = 5000;
    px[size_t(30) * w + 3] = 200;
    return px;
}

TEST(ColorMessages, StatisticsOfEachFrame) {
    Harness t;
    g_object_set(t.h->element, "alarms", "above:4000,below:1010,between:1050:1059", nullptr);
    const uint32_t w = 64, h = 48;
    t.set_size(w, h);
    const auto px = known_frame(w, h);
    ASSERT_EQ(t.push(px), GST_FLOW_OK);
    t.pull();
    std::vector<GstMessage*> keep;
    auto st = t.stats(keep);
    ASSERT_EQ(st.size(), 1u);
    guint min = 0, max = 0, hx = 0, hy = 0;
    double mean = 0;
    // The call fails when one field is missing or has another type, so this single assertion also
    // fixes the types that applications may rely on.
    ASSERT_TRUE(gst_structure_get(st[0], "min", G_TYPE_UINT, &min, "max", G_TYPE_UINT, &max, "mean", G_TYPE_DOUBLE,
                                  &mean, "hot-x", G_TYPE_UINT, &hx, "hot-y", G_TYPE_UINT, &hy, nullptr));
    EXPECT_EQ(min, 200u);
    EXPECT_EQ(max, 5000u);
    // All 8 pixels of the block share the maximum. The position reported is the first of them in
    // row order, (40, 20).
    EXPECT_EQ(hx, 40u);
    EXPECT_EQ(hy, 20u);
    double sum = 0;
    for (uint16_t v : px) sum += v;
    EXPECT_DOUBLE_EQ(mean, sum / px.size());
    // Per alarm: the 8 hot pixels; the cold pixel and the background values
    // 1000..1010; the background values 1050..1059.
    const GValue* counts = gst_structure_get_value(st[0], "alarm-pixels");
    ASSERT_TRUE(counts && GST_VALUE_HOLDS_ARRAY(counts));
    ASSERT_EQ(gst_value_array_get_size(counts), 3u);
    // Starts at 1 for the cold pixel of 200, which the loop's lower bound of 1000 leaves out. The
    // loop counts from the finished frame, so background values overwritten by the block are not
    // included.
    uint64_t below = 1, between = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // The alarm levels belong to their ranges: a pixel of exactly 1010 meets below:1010, and
        // both 1050 and 1059 meet the between rule.
        below += px[i] >= 1000 && px[i] <= 1010;
        between += px[i] >= 1050 && px[i] <= 1059;
    }
    EXPECT_EQ(g_value_get_uint64(gst_value_array_get_value(counts, 0)), 8u);
    EXPECT_EQ(g_value_get_uint64(gst_value_array_get_value(counts, 1)), below);
    EXPECT_EQ(g_value_get_uint64(gst_value_array_get_value(counts, 2)), between);
    // The same as plain fields, for readers without GStreamer's Python overrides.
    guint alarm_count = 0;
    ASSERT_TRUE(gst_structure_get_uint(st[0], "alarm-count", &alarm_count));
    EXPECT_EQ(alarm_count, 3u);
    const uint64_t want[] = {8u, below, between};
    for (int i = 0; i < 3; ++i) {
        guint64 n = 0;
        EXPECT_TRUE(gst_structure_get_uint64(st[0], ("alarm-" + std::to_string(i) + "-pixels").c_str(), &n));
        EXPECT_EQ(n, want[i]) << i;
    }
    // Alarms are numbered from 0, so three of them end at alarm-2.
    EXPECT_FALSE(gst_structure_has_field(st[0], "alarm-3-pixels"));
    EXPECT_FALSE(gst_structure_has_field(st[0], "max-celsius"));  // no calibration yet
    unref_all(keep);
}

TEST(ColorMessages, IntervalAndSwitchingOff) {
    Harness t;
    // Frames every 1/30 s; at most one message per 0.1 s: frames 0, 3, 6.
    g_object_set(t.h->element, "interval", guint64(GST_SECOND / 10), nullptr);
    t.set_size(64, 48);
    // With stamps in whole nanoseconds frame 3 lies exactly 100000000 after frame 0, which already
    // satisfies the interval, and frame 6 the same after frame 3. The next message would be due at
    // frame 9, beyond this loop.
    for (guint64 i = 0; i < 8; ++i) {
        ASSERT_EQ(t.push(test_frame(64, 48, 900, uint32_t(i)), i), GST_FLOW_OK);
        gst_buffer_unref(gst_harness_pull(t.h));
    }
    std::vector<GstMessage*> keep;
    auto st = t.stats(keep);
    std::vector<guint64> frames;
    for (auto* s : st) {
        guint64 f = 0;
        gst_structure_get_uint64(s, "frame", &f);
        frames.push_back(f);
    }
    EXPECT_EQ(frames, (std::vector<guint64>{0, 3, 6}));
    unref_all(keep);
    g_object_set(t.h->element, "post-messages", FALSE, nullptr);
    // Index 20 is about 0.67 s into the stream, far more than 0.1 s after frame 6, so the silence
    // comes from the switch and not from the interval.
    ASSERT_EQ(t.push(test_frame(64, 48, 900), 20), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(t.h));
    EXPECT_TRUE(t.stats(keep).empty());
    unref_all(keep);
}

TEST(ColorCalibration, DegreesFromTheCalibrationEvent) {
    const tessivar_host::Calibration cal = tessivar_testing::sample_calibration();
    ASSERT_TRUE(cal.usable());
    const uint32_t w = 64, h = 48;
    // Sample-like counts: 17220..18000 with a hot block of 20000.
    std::vector<uint16_t> px(size_t(w) * h);
    // 7 and 780 share no factor, so the steps reach all 780 values and the frame's lowest and
    // highest background counts are exactly 17220 and 17999.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(17220 + (i * 7) % 780);
    // 3 rows of 5 pixels make the 15 that the alarm must report at the end.
    for (uint32_t y = 10; y < 13; ++y)
        for (uint32_t x = 30; x < 35; ++x) px[size_t(y) * w + x] = 20000;
    const double t31 = tessivar_host::celsius_to_raw(cal, 31.0);
    // Makes sure that 31 C falls between the background and the block under this calibration;
    // otherwise the expected count of 15 would mean nothing.
    ASSERT_GT(t31, 18000);
    ASSERT_LT(t31, 20000);

    Harness t;
    // Mode 3 with unit 1 is a fixed span whose ends are in degrees, so both the span and the alarm
    // wait for a calibration.
    g_object_set(t.h->element, "alarms", "above:31C", "span-mode", 3, "span-unit", 1, "span-low", 20.0, "span-high",
                 36.0, nullptr);
    t.set_size(w, h);
    // Without a calibration the degree settings are left out, with a warning.
    ASSERT_EQ(t.push(px, 0), GST_FLOW_OK);
    const auto plain = t.pull();
    std::vector<GstMessage*> warnings = t.take(GST_MESSAGE_WARNING);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(error_text(warnings[0]).find("left out until the stream brings a calibration"), std::string::npos) << error_text(warnings[0]);
    unref_all(warnings);
    // Clears the bus, so that the statistics read further down belong to the calibrated frame
    // alone.
    std::vector<GstMessage*> keep;
    t.stats(keep);
    unref_all(keep);

    ASSERT_TRUE(gst_harness_push_event(t.h, tessivar_gst::calibration_event_new(cal)));
    ASSERT_EQ(t.push(px, 1), GST_FLOW_OK);
    const auto calibrated = t.pull();
    // The degree span takes effect with the calibration, so the same counts must now give another
    // picture.
    EXPECT_FALSE(calibrated == plain);
    auto st = t.stats(keep);
    ASSERT_EQ(st.size(), 1u);
    double lo = 0, hi = 0;
    ASSERT_TRUE(gst_structure_get(st[0], "min-celsius", G_TYPE_DOUBLE, &lo, "max-celsius", G_TYPE_DOUBLE, &hi, nullptr));
    EXPECT_DOUBLE_EQ(lo, tessivar_host::raw_to_celsius(cal, 17220));
    EXPECT_DOUBLE_EQ(hi, tessivar_host::raw_to_celsius(cal, 20000));
    const GValue* counts = gst_structure_get_value(st[0], "alarm-pixels");
    ASSERT_EQ(gst_value_array_get_size(counts), 1u);
    EXPECT_EQ(g_value_get_uint64(gst_value_array_get_value(counts, 0)), 15u);
    unref_all(keep);
    // The event is forwarded downstream.
    bool forwarded = false;
    // Other events, such as caps and segment, arrive here too. The parser turns them down, and one
    // event with the right constant is enough.
    while (GstEvent* e = gst_harness_try_pull_event(t.h)) {
        tessivar_host::Calibration got;
        forwarded = forwarded || (tessivar_gst::calibration_event_parse(e, &got) && got.planck_r1 == cal.planck_r1);
        gst_event_unref(e);
    }
    EXPECT_TRUE(forwarded);
}

namespace {

using tessivar_testing::sample_calibration;

struct CalibrationCase {
    const char* name;
    // All values are doubles because they go through g_object_set's variable arguments, where an
    // integer for a double property would be misread.
    std::vector<std::pair<const char*, double>> props;
    bool event;                          // the stream brings the sample calibration
    // Not looked at when temperatures is false, so those cases leave it at its defaults.
    tessivar_host::Calibration want;     // what the temperatures follow
    bool temperatures;                   // false: none expected
    const char* warning;                 // expected in a warning, or nullptr
};

// Sets the two linear fields and leaves the rest of the calibration at its defaults.
tessivar_host::Calibration linear(double scale, double offset) {
    tessivar_host::Calibration c;
    c.linear_scale = scale;
    c.linear_offset = offset;
    return c;
}

tessivar_host::Calibration with_emissivity(tessivar_host::Calibration c, double e) {
    c.emissivity = e;
    return c;
}

class CalibrationPropsTest : public ::testing::TestWithParam<CalibrationCase> {};

}  // namespace

// Live cameras bring no calibration event: the element's own calibration
// properties give the temperatures (statistics, alarms in degrees), and the
// radiometric parameters once set replace the stream's.
TEST_P(CalibrationPropsTest, TemperaturesFollowTheCalibrationInUse) {
    const CalibrationCase& c = GetParam();
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(17220 + (i * 7) % 780);
    Harness t;
    for (auto [name, v] : c.props) g_object_set(t.h->element, name, v, nullptr);
    t.set_size(w, h);
    // The event follows the caps but comes before the frame, so the calibration is already known
    // when the first statistics are made.
    if (c.event) ASSERT_TRUE(gst_harness_push_event(t.h, tessivar_gst::calibration_event_new(sample_calibration())));
    ASSERT_EQ(t.push(px), GST_FLOW_OK);
    t.pull();
    // Statistics and warnings in one pass (popping one type drops the others).
    std::vector<GstMessage*> keep = t.take(GstMessageType(GST_MESSAGE_ELEMENT | GST_MESSAGE_WARNING));
    std::vector<const GstStructure*> st;
    std::vector<GstMessage*> warnings;
    for (GstMessage* m : keep)
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) warnings.push_back(m);
        else if (gst_structure_has_name(gst_message_get_structure(m), "tessivar-stats")) st.push_back(gst_message_get_structure(m));
    ASSERT_EQ(st.size(), 1u);
    double lo = 0, hi = 0;
    // True only if both fields are there, which is how a case without a usable calibration is told
    // from one with it.
    const bool has = gst_structure_get(st[0], "min-celsius", G_TYPE_DOUBLE, &lo, "max-celsius", G_TYPE_DOUBLE, &hi, nullptr);
    EXPECT_EQ(has, c.temperatures);
    if (has && c.temperatures) {
        EXPECT_DOUBLE_EQ(lo, tessivar_host::raw_to_celsius(c.want, 17220));
        // 17220 + 779 is the top of the ramp, and a higher count means a higher temperature here,
        // so the ends of the counts give the ends of the temperatures.
        EXPECT_DOUBLE_EQ(hi, tessivar_host::raw_to_celsius(c.want, 17220 + 779));
    }
    if (c.warning) {
        // One frame with one unusable setting must bring a single warning; the cases without a
        // text must bring none.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(error_text(warnings[0]).find(c.warning), std::string::npos) << error_text(warnings[0]);
    } else {
        EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : error_text(warnings[0]));
    }
    // The warnings and the structures both point into keep, so this one call releases everything.
    unref_all(keep);
}

// The cases settle which calibration wins: a linear one on the element replaces the stream's, an
// emissivity alone changes just that part of it, incomplete Planck constants give no temperatures,
// and a refused emissivity leaves the stream's calibration in force.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationPropsTest,
    ::testing::Values(
        CalibrationCase{"linear_hundredths", {{"kelvin-per-count", 0.01}}, false, linear(0.01, 0), true, nullptr},
        CalibrationCase{"linear_64ths_with_offset", {{"kelvin-per-count", 1.0 / 64}, {"kelvin-offset", 20.0}}, false,
                        linear(1.0 / 64, 20), true, nullptr},
        CalibrationCase{"linear_replaces_the_stream", {{"kelvin-per-count", 0.01}}, true, linear(0.01, 0), true, nullptr},
        CalibrationCase{"planck",
                        {{"planck-r1", 21106.77}, {"planck-b", 1501.0}, {"planck-o", -7340.0},
                         {"planck-r2", 0.012545258}, {"emissivity", 0.95}},
                        false, sample_calibration(), true, nullptr},
        CalibrationCase{"emissivity_over_the_stream", {{"emissivity", 0.8}}, true,
                        with_emissivity(sample_calibration(), 0.8), true, nullptr},
        CalibrationCase{"stream_alone", {}, true, sample_calibration(), true, nullptr},
        CalibrationCase{"none", {}, false, {}, false, nullptr},
        CalibrationCase{"planck_incomplete", {{"planck-r1", 21106.77}}, false, {}, false,
                        "the element's Planck constants are not usable"},
        CalibrationCase{"emissivity_refused", {{"emissivity", 0.0}}, true, sample_calibration(), true,
                        "emissivity must be above 0 and at most 1"}),
    [](const ::testing::TestParamInfo<CalibrationCase>& i) { return std::string(i.param.name); });

// The event as an application builds it by hand (the documented fields,
// most left out): a linear camera output.
TEST(ColorCalibration, HandMadeEventWithOnlySomeFields) {
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> px(size_t(w) * h, 29815);
    px[5] = 31315;
    Harness t;
    t.set_size(w, h);
    // The structure holds a single field, so the parser has to fill in the others. At 0.01 K a
    // count, 29815 is 298.15 K or 25 C, and 31315 is 313.15 K or 40 C.
    GstStructure* s = gst_structure_new("tessivar/calibration", "kelvin-per-count", G_TYPE_DOUBLE, 0.01, nullptr);
    ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY, s)));
    ASSERT_EQ(t.push(px), GST_FLOW_OK);
    t.pull();
    std::vector<GstMessage*> keep;
    auto st = t.stats(keep);
    ASSERT_EQ(st.size(), 1u);
    double lo = 0, hi = 0;
    ASSERT_TRUE(gst_structure_get(st[0], "min-celsius", G_TYPE_DOUBLE, &lo, "max-celsius", G_TYPE_DOUBLE, &hi, nullptr));
    EXPECT_NEAR(lo, 25.0, 1e-9);
    EXPECT_NEAR(hi, 40.0, 1e-9);
    unref_all(keep);
}

// An alarm in degrees works from the element's own linear calibration.
TEST(ColorCalibration, AlarmInDegreesFromALinearCamera) {
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> px(size_t(w) * h, 29815);  // 25 C at 0.01 K per count
    for (uint32_t y = 10; y < 13; ++y)
        for (uint32_t x = 30; x < 35; ++x) px[size_t(y) * w + x] = 31315;  // 40 C
    Harness t;
    // 35 C is 308.15 K, a count of 30815, which lies between the background of 29815 and the block
    // of 31315. The 15 pixels of the block must be the ones counted.
    g_object_set(t.h->element, "kelvin-per-count", 0.01, "alarms", "above:35C", nullptr);
    t.set_size(w, h);
    ASSERT_EQ(t.push(px), GST_FLOW_OK);
    t.pull();
    std::vector<GstMessage*> keep;
    auto st = t.stats(keep);
    ASSERT_EQ(st.size(), 1u);
    guint64 n = 0;
    ASSERT_TRUE(gst_structure_get_uint64(st[0], "alarm-0-pixels", &n));
    EXPECT_EQ(n, 15u);
    unref_all(keep);
}

namespace {

// Sample-like counts (about 24..33 C with the sample calibration) with a
// hot pixel at (40, 20) of 20000 and `dead` pixels of raw 0 (no
// temperature) along the first row.
std::vector<uint16_t> camera_frame(uint32_t w, uint32_t h, size_t dead) {
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(17220 + (i * 7) % 780);
    // Needs more than 40 columns and 20 rows. At 20000 this pixel is alone above the ramp, which
    // ends at 17999.
    px[size_t(20) * w + 40] = 20000;
    // Runs last and stops at the frame's end, so SIZE_MAX turns all pixels to 0, the hot one
    // included.
    for (size_t i = 0; i < dead && i < px.size(); ++i) px[i] = 0;
    return px;
}

// One set of properties with what the statistics must then contain. The properties are text, since
// they include enums and lists as well as flags.
struct HonestCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> props;
    size_t dead;           // raw-0 pixels (SIZE_MAX: all)
    bool calibration;      // the sample calibration event
    const char* unit;      // the unit field expected, nullptr: none
    double (*to_unit)(double celsius);
    int64_t pixels, painted;  // alarm 0: pixels meeting the rule (-1: no alarm), pixels painted (-1: not checked)
};

// The test's own conversions, kept apart from the host's so that a mistake there shows: 25 C is 77
// F or 298.15 K.
double celsius(double c) { return c; }
double fahrenheit(double c) { return c * 1.8 + 32; }
double kelvin(double c) { return c + 273.15; }

class HonestStats : public ::testing::TestWithParam<HonestCase> {};

}  // namespace

// What the statistics say: temperatures over the pixels that have one, the
// pixels without one counted, the unit's own fields beside the *-celsius
// ones, and an alarm's pixels by their own values beside the pixels the
// picture paints.
TEST_P(HonestStats, SayWhatWasMeasured) {
    const HonestCase& c = GetParam();
    const uint32_t w = 64, h = 48;
    const tessivar_host::Calibration cal = tessivar_testing::sample_calibration();
    const auto px = camera_frame(w, h, c.dead);
    Harness t;
    for (auto [name, value] : c.props) gst_util_set_object_arg(G_OBJECT(t.h->element), name, value);
    t.set_size(w, h);
    if (c.calibration) ASSERT_TRUE(gst_harness_push_event(t.h, tessivar_gst::calibration_event_new(cal)));
    ASSERT_EQ(t.push(px), GST_FLOW_OK);
    const auto picture = t.pull();
    std::vector<GstMessage*> keep;
    auto st = t.stats(keep);
    ASSERT_EQ(st.size(), 1u);
    const GstStructure* s = st[0];
    uint64_t dead = 0;
    // The ends start at the infinities so that the first defined pixel replaces both. With no
    // defined pixel they stay there and are not compared.
    double lo_defined = HUGE_VAL, hi_defined = -HUGE_VAL;
    for (uint16_t v : px) {
        const double tc = tessivar_host::raw_to_celsius(cal, v);
        // A raw 0 has no finite temperature under the sample calibration, which is what makes a
        // pixel dead. It is counted here and kept out of the lowest and highest values.
        if (!std::isfinite(tc)) ++dead;
        else lo_defined = std::min(lo_defined, tc), hi_defined = std::max(hi_defined, tc);
    }
    guint64 undefined = 0;
    // The field itself exists only with a calibration, so its absence is checked and not a count
    // of 0.
    EXPECT_EQ(gst_structure_get_uint64(s, "undefined-pixels", &undefined), c.calibration);
    if (c.calibration) EXPECT_EQ(undefined, dead);
    double lo = 0, hi = 0, tlo = 0, thi = 0;
    const bool temps = gst_structure_get(s, "min-celsius", G_TYPE_DOUBLE, &lo, "max-celsius", G_TYPE_DOUBLE, &hi,
                                         "min-temperature", G_TYPE_DOUBLE, &tlo, "max-temperature", G_TYPE_DOUBLE,
                                         &thi, nullptr);
    // Temperatures where at least one pixel has one, never NaN.
    EXPECT_EQ(temps, c.calibration && dead < px.size());
    if (temps) {
        EXPECT_DOUBLE_EQ(lo, lo_defined);
        EXPECT_DOUBLE_EQ(hi, hi_defined);
        // The fields in the chosen unit must agree with the celsius fields, which stay in celsius
        // whatever the unit. The tolerance allows for rounding in the conversion.
        EXPECT_NEAR(tlo, c.to_unit(lo_defined), 1e-9);
        EXPECT_NEAR(thi, c.to_unit(hi_defined), 1e-9);
    }
    // Gives null when the field is missing, which the comparison accepts when the case expects no
    // unit.
    const char* unit = gst_structure_get_string(s, "unit");
    EXPECT_STREQ(unit, c.unit);
    if (c.pixels >= 0) {
        guint64 n = 0, painted = 0;
        ASSERT_TRUE(gst_structure_get_uint64(s, "alarm-0-pixels", &n));
        ASSERT_TRUE(gst_structure_get_uint64(s, "alarm-0-painted", &painted));
        EXPECT_EQ(int64_t(n), c.pixels);
        // The painted count can differ from the count of pixels that meet the rule, so the two are
        // checked separately.
        if (c.painted >= 0) EXPECT_EQ(int64_t(painted), c.painted);
    }
    // Dead pixels do not flatten the picture: the defined ones keep their spread.
    if (dead < px.size()) {
        // The luma plane is the first w * h bytes of the NV16 picture. If the zeros had stretched
        // the span, the living pixels would crowd into a few levels and this set would be small.
        std::set<uint8_t> lumas(picture.begin(), picture.begin() + size_t(w) * h);
        EXPECT_GT(lumas.size(), 40u);
    }
    unref_all(keep);
}

// In the lone pixel cases one count of 20000 exceeds 18500 and the ramp's 17999 does not. In the
// last case a raw 0 is the lowest count of all, yet having no temperature it does not count as
// below 0 C.
INSTANTIATE_TEST_SUITE_P(
    Cases, HonestStats,
    ::testing::Values(
        HonestCase{"no_calibration", {}, 0, false, nullptr, celsius, -1, -1},
        HonestCase{"dead_pixels", {}, 5, true, "C", celsius, -1, -1},
        HonestCase{"every_pixel_dead", {}, SIZE_MAX, true, "C", celsius, -1, -1},
        HonestCase{"fahrenheit", {{"unit", "F"}}, 5, true, "F", fahrenheit, -1, -1},
        HonestCase{"kelvin", {{"unit", "K"}}, 0, true, "K", kelvin, -1, -1},
        // A lone hot pixel meets the rule; the engine's smoothed, paired
        // decision never paints it, the exact one does.
        HonestCase{"lone_pixel_engine_decision", {{"alarms", "above:18500"}}, 0, true, "C", celsius, 1, 0},
        HonestCase{"lone_pixel_exact", {{"alarms", "above:18500"}, {"alarm-exact", "true"}}, 0, true, "C", celsius, 1,
                   1},
        HonestCase{"dead_pixels_never_meet_a_degree_rule", {{"alarms", "below:0C"}}, 5, true, "C", celsius, 0, -1}),
    [](const ::testing::TestParamInfo<HonestCase>& i) { return std::string(i.param.name); });

// legend-position=over, or auto with the output width fixed downstream:
// the legend on the picture's right edge, the size unchanged.
TEST(ColorLegend, OverThePictureOnItsRightEdge) {
    const uint32_t w = 160, h = 120;
    for (const char* sink : {"video/x-raw,format=NV16", "video/x-raw,format=NV16,width=160"}) {
        Harness t(sink);
        g_object_set(t.h->element, "legend", TRUE, nullptr);
        // The sink with a free width is told to draw over the picture (2). The one fixed at 160
        // columns is left at auto, which must come to the same result.
        if (std::string(sink).find("width") == std::string::npos)
            g_object_set(t.h->element, "legend-position", 2, nullptr);
        t.set_size(w, h);
        const auto frame = test_frame(w, h, 900);
        ASSERT_EQ(t.push(frame), GST_FLOW_OK);
        GstVideoInfo info;
        const auto got = t.pull(&info);
        ASSERT_EQ(uint32_t(GST_VIDEO_INFO_WIDTH(&info)), w) << sink;
        const auto plain = reference_nv16(frame, w, h, RefOptions{});
        ASSERT_EQ(got.size(), plain.size());
        // Left of the panel the picture is untouched; the panel differs.
        uint32_t first_changed = w;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                // One index serves both planes: NV16 chroma rows are as long as luma rows, so byte
                // x of either belongs to column x, or to its pair.
                if (got[i] != plain[i] || got[w * h + i] != plain[w * h + i]) first_changed = std::min(first_changed, x);
            }
        // The leftmost changed column must lie in the right half, and further left than the bar
        // alone would reach, so that there is room for the labels as well.
        EXPECT_GT(first_changed, w / 2) << sink;
        EXPECT_LT(first_changed, w - CE_BAR_WIDTH) << sink;
    }
}

// With the output width free the legend goes beside the picture, as the
// tool draws it: the tool's composed picture, then dark columns up to the
// width kept for the labels.
TEST(ColorLegend, BesideThePictureAsTheToolDrawsIt) {
    const uint32_t w = 160, h = 120, k = 2;
    const auto frame = test_frame(w, h, 900);
    // The tool's way: the host stream's RGB picture composed with its bar.
    tessivar_host::StreamSettings ss;
    ss.render.scale = k;
    tessivar_host::Stream stream(tessivar_host::StreamSource::pushed("t", w, h), ss);
    stream.push(frame.data(), w);
    const uint32_t pw = w * k, ph = h * k;
    std::vector<uint8_t> rgb(size_t(pw) * ph * 3);
    stream.write_rgb(rgb.data(), size_t(pw) * 3, tessivar_host::PixelFormat::rgb);
    uint32_t tool_w = 0;
    const std::vector<uint8_t> tool = tessivar_host::compose_with_bar(rgb, pw, ph, stream.result().bar,
                                                                      stream.result().bar_rows, stream.bar_labels(), &tool_w);
    const uint32_t panel = tessivar_host::bar_panel_width(ph, 7);
    // The comparison below needs the element's output to be at least as wide as the tool's
    // picture, as the columns left over are checked for the panel's dark colour.
    ASSERT_GE(pw + panel, tool_w);
    struct Case {
        const char* position;  // legend-position nick
        const char* format;
        bool refused;          // a fixed width downstream leaves beside nothing
    } cases[] = {{"auto", "RGB", false}, {"beside", "RGB", false}, {"auto", "BGRx", false},
                 {"auto", "NV16", false}, {"beside", "RGB,width=320", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " " + c.format);
        Harness t((std::string("video/x-raw,format=") + c.format).c_str());
        gst_util_set_object_arg(G_OBJECT(t.h->element), "legend-position", c.position);
        g_object_set(t.h->element, "legend", TRUE, "scale", k, nullptr);
        t.set_size(w, h);
        // The picture alone is 160 * 2 = 320 columns wide. With the width fixed at 320 no room is
        // left beside it, and an explicit "beside" must be refused and not quietly drawn over the
        // picture.
        if (c.refused) {
            EXPECT_EQ(t.push(frame), GST_FLOW_NOT_NEGOTIATED);
            continue;
        }
        ASSERT_EQ(t.push(frame), GST_FLOW_OK);
        GstVideoInfo info;
        const auto got = t.pull(&info);
        ASSERT_EQ(uint32_t(GST_VIDEO_INFO_WIDTH(&info)), pw + panel);
        ASSERT_EQ(uint32_t(GST_VIDEO_INFO_HEIGHT(&info)), ph);
        const uint32_t W = pw + panel;
        if (std::string(c.format) == "NV16") {
            // The picture part is the plain picture; the panel is dark with the bar in it.
            RefOptions o;
            o.scale = k;
            const auto plain = reference_nv16(frame, w, h, o);
            // The two pictures have different row lengths, so each is indexed by its own width,
            // and the chroma plane starts after W * ph bytes in one and pw * ph in the other.
            bool same = true;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x)
                    same = same && got[size_t(y) * W + x] == plain[size_t(y) * pw + x] &&
                           got[size_t(W) * ph + size_t(y) * W + x] == plain[size_t(pw) * ph + size_t(y) * pw + x];
            EXPECT_TRUE(same);
            // Looks at the last column at mid height, past the bar and its labels. The output is
            // full range, so a grey of 24 in RGB also has a luma of 24.
            EXPECT_EQ(got[size_t(ph / 2) * W + W - 1], 24);  // the dark panel's luma
            continue;
        }
        const bool bgrx = std::string(c.format) == "BGRx";
        const unsigned bpp = bgrx ? 4 : 3;
        bool same = true, dark = true;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* g = &got[(size_t(y) * W + x) * bpp];
                // Reads the channels in the order of the format, so that BGRx and RGB can both be
                // compared with the tool's RGB picture.
                const uint8_t r = g[bgrx ? 2 : 0], gr = g[1], b = g[bgrx ? 0 : 2];
                // Columns up to tool_w must equal the tool's picture, bar and labels included;
                // those after it must be plain dark panel.
                if (x < tool_w) {
                    const uint8_t* t0 = &tool[(size_t(y) * tool_w + x) * 3];
                    same = same && r == t0[0] && gr == t0[1] && b == t0[2];
                } else {
                    dark = dark && r == 24 && gr == 24 && b == 24;
                }
            }
        EXPECT_TRUE(same);
        EXPECT_TRUE(dark);
    }
}

// The legend in the unit asked for, and the note of the pixels without a
// temperature in the report footer's words: the host's drawing, byte for
// byte, in the output's own format.
TEST(ColorLegend, LabelsInTheUnitAndTheUndefinedPixelsNamed) {
    const uint32_t w = 160, h = 120;
    const tessivar_host::Calibration cal = tessivar_testing::sample_calibration();
    // Seven raw zeros in 160 * 120 = 19200 pixels are 0.036 percent, which the note rounds to
    // 0.04.
    const auto frame = camera_frame(w, h, 7);
    tessivar_host::Stream stream(tessivar_host::StreamSource::pushed("t", w, h, cal), tessivar_host::StreamSettings{});
    stream.push(frame.data(), w);
    const tessivar_host::BarLabels labels = stream.bar_labels(tessivar_host::TemperatureUnit::fahrenheit);
    EXPECT_EQ(labels.top.back(), 'F');
    EXPECT_EQ(labels.bottom.back(), 'F');
    const uint32_t panel = tessivar_host::bar_panel_width(h, 7), W = w + panel;
    std::vector<uint8_t> want(size_t(W) * h * 4);
    // The rows are W pixels apart although the stream writes w of them, which leaves the gap on
    // the right that the panel is then drawn into.
    stream.write_rgb(want.data(), size_t(W) * 4, tessivar_host::PixelFormat::bgrx);
    tessivar_host::draw_bar_panel(want.data() + size_t(w) * 4, size_t(W) * 4, tessivar_host::PixelFormat::bgrx, panel,
                                  h, stream.result().bar, stream.result().bar_rows, labels);
    const std::string note = tessivar_host::undefined_note(7, uint64_t(w) * h);
    EXPECT_EQ(note, "NO TEMPERATURE: 7 PX (0.04%)");
    // Drawn last and across the full width, as the note may cover both picture and panel. In
    // another order the bytes could differ from the element's.
    tessivar_host::draw_note(want.data(), size_t(W) * 4, tessivar_host::PixelFormat::bgrx, W, h, note);

    Harness t("video/x-raw,format=BGRx");
    g_object_set(t.h->element, "legend", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(t.h->element), "unit", "F");
    t.set_size(w, h);
    ASSERT_TRUE(gst_harness_push_event(t.h, tessivar_gst::calibration_event_new(cal)));
    ASSERT_EQ(t.push(frame), GST_FLOW_OK);
    GstVideoInfo info;
    const auto got = t.pull(&info);
    ASSERT_EQ(uint32_t(GST_VIDEO_INFO_WIDTH(&info)), W);
    EXPECT_TRUE(got == want);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);
    // GoogleTest owns the environment registered above and deletes it, so nothing is released
    // here.
    return RUN_ALL_TESTS();
}
