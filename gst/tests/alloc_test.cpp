// Heap allocations of tessivarcolor per frame, counted at the C library's
// allocator (GLib and GStreamer allocate through malloc; this program runs
// with G_SLICE=always-malloc, so GLib's slices are counted too). Only the
// element's own frame work is counted: its transform_frame, wrapped here,
// which renders, writes the picture and posts the statistics message. The
// bus, the harness and the buffer pool are outside it.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration_event.h"
#include "support.h"
#include "tessivar_testing/sample.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIVAR_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSIVAR_COUNTS_MALLOC 0
#endif
#endif
#ifndef TESSIVAR_COUNTS_MALLOC
#define TESSIVAR_COUNTS_MALLOC 1
#endif

namespace {
std::atomic<long> g_allocations{0};
thread_local bool t_counting = false;
// Counts on the thread that counts.
[[maybe_unused]] void note_allocation() {
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if TESSIVAR_COUNTS_MALLOC
#include "malloc_wrappers.h"
#endif

using namespace gsttest;

namespace {

GstFlowReturn (*g_transform_frame)(GstVideoFilter*, GstVideoFrame*, GstVideoFrame*) = nullptr;

GstFlowReturn counted_transform_frame(GstVideoFilter* f, GstVideoFrame* in, GstVideoFrame* out) {
    t_counting = true;
    const GstFlowReturn r = g_transform_frame(f, in, out);
    t_counting = false;
    return r;
}

// The element class's transform_frame, counted (once for the program).
void wrap_transform_frame(GstElement* e) {
    GstVideoFilterClass* k = GST_VIDEO_FILTER_GET_CLASS(e);
    if (k->transform_frame != counted_transform_frame) {
        g_transform_frame = k->transform_frame;
        k->transform_frame = counted_transform_frame;
    }
}

struct AllocCase {
    const char* name;
    const char* sink_caps;
    std::vector<std::pair<const char*, const char*>> props;  // name, value as gst-launch takes it
    bool calibration;  // the sample camera's calibration event
    double limit;      // allocations per frame at most
};

class ColorAllocations : public ::testing::TestWithParam<AllocCase> {};

// Allocations per frame: those of frames 11..30 over 20 (the first frames
// size the buffers and the message layout).
TEST_P(ColorAllocations, PerFrameAfterTheFirst) {
    if (!TESSIVAR_COUNTS_MALLOC) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    const AllocCase& c = GetParam();
    const uint32_t w = 160, h = 120;
    GstHarness* hn = gst_harness_new("tessivarcolor");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(hn->element, bus);
    wrap_transform_frame(hn->element);
    gst_harness_set_sink_caps_str(hn, c.sink_caps);
    for (auto [name, value] : c.props) gst_util_set_object_arg(G_OBJECT(hn->element), name, value);
    gchar* caps = g_strdup_printf("video/x-raw,format=GRAY16_LE,width=%u,height=%u,framerate=30/1", w, h);
    gst_harness_set_src_caps_str(hn, caps);
    g_free(caps);
    if (c.calibration)
        ASSERT_TRUE(gst_harness_push_event(hn, tessivar_gst::calibration_event_new(tessivar_testing::sample_calibration())));
    // Sample-like counts, a few dead pixels (raw 0: no temperature).
    std::vector<GstBuffer*> frames;
    for (guint64 i = 0; i < 30; ++i) {
        std::vector<uint16_t> px = test_frame(w, h, 17200, uint32_t(i));
        for (size_t k = 0; k < 5; ++k) px[k * 977] = 0;
        GstBuffer* b = gst_buffer_new_memdup(px.data(), px.size() * 2);
        GST_BUFFER_PTS(b) = i * GST_SECOND / 30;
        GST_BUFFER_DURATION(b) = GST_SECOND / 30;
        frames.push_back(b);
    }
    long before = 0, messages = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == 10) before = g_allocations.load();
        ASSERT_EQ(gst_harness_push(hn, frames[i]), GST_FLOW_OK);
        gst_buffer_unref(gst_harness_pull(hn));
        while (GstMessage* m = gst_bus_pop(bus)) {
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) messages += i >= 10;
            gst_message_unref(m);
        }
    }
    const double per_frame = double(g_allocations.load() - before) / 20;
    EXPECT_EQ(messages, 20);  // every counted frame posted its statistics
    EXPECT_LE(per_frame, c.limit) << c.name;
    std::printf("[ %s ] %.2f allocations per frame\n", c.name, per_frame);
    gst_element_set_bus(hn->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(hn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorAllocations,
    ::testing::Values(
        AllocCase{"nv16_plain", "video/x-raw,format=NV16", {}, false, 4},
        AllocCase{"nv16_seven_alarms",
                  "video/x-raw,format=NV16",
                  {{"alarms", "above:30C,below:25C,above:31C,above:32C,above:33C,above:34C,dew"}},
                  true,
                  4},
        AllocCase{"nv16_alarms_calibrated", "video/x-raw,format=NV16", {{"alarms", "above:30C,below:25C"}}, true, 4},
        AllocCase{"bgrx_alarms_legend_beside",
                  "video/x-raw,format=BGRx",
                  {{"alarms", "above:30C,between:26C:28C"}, {"legend", "true"}},
                  true,
                  4},
        AllocCase{"rgb_exact_alarm_legend_over",
                  "video/x-raw,format=RGB,width=160",
                  {{"alarms", "above:18500,below:17400,dew"}, {"alarm-exact", "true"}, {"legend", "true"}},
                  true,
                  4}),
    [](const ::testing::TestParamInfo<AllocCase>& i) { return std::string(i.param.name); });

}  // namespace

int main(int argc, char** argv) {
    // GLib's slice allocator keeps its own pools (GLib before 2.76); with
    // always-malloc every slice is a malloc, so none goes uncounted. The
    // setting is read when GLib starts, so the program starts again with it.
    const char* slice = std::getenv("G_SLICE");
    if (TESSIVAR_COUNTS_MALLOC && (!slice || std::strstr(slice, "always-malloc") == nullptr)) {
        setenv("G_SLICE", "always-malloc", 1);
        execv("/proc/self/exe", argv);
        std::perror("alloc test: cannot start again with G_SLICE=always-malloc");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);
    return RUN_ALL_TESTS();
}
