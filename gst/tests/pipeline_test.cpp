// Whole pipelines with tessivarfilesrc and tessivarcolor: the sample
// sequence against the tool's NV16 output, time stamps and calibration of
// the source, and bad input ending in an error message.
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "calibration_event.h"
#include "../../tests/host/fixtures.h"  // the host file fixtures
#include "support.h"
#include "tessivar_host/input.h"

using namespace gsttest;

namespace {

// Runs whole pipelines from launch lines and checks what arrives at the sink pad of the element
// named "out"; the type finder is also tried directly on byte arrays. A pad probe on the streaming
// thread copies buffers, times and calibration into an Outcome, and the tests compare these with
// fixture data, the tool's file or another pipeline's Outcome. Lines that just play go through
// run_pipeline, while tests that seek pause first, so that preroll is done, and finish with
// play_to_end_and_release. The probe holds a bare pointer to the Outcome, so the Outcome must
// outlive the streaming, and its frames are read only once the pipeline is back in NULL.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The probe fills pts, durations and buffers together, one entry per buffer, so index i means the
// same frame in all three. run_pipeline fills eos, error and warnings from the bus; with a
// hand-built pipeline they keep their defaults. calibration has meaning only when calibration_seen
// is true.
struct Outcome {
    bool eos = false;
    std::string error;  // message and debug text of the first error
    std::vector<GstClockTime> pts, durations;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::string> warnings;
    bool calibration_seen = false;
    tessivar_host::Calibration calibration;
};

// data is the Outcome given to gst_pad_add_probe. Returning OK lets each item go on to the sink
// unchanged, so watching does not alter the run.
GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Outcome* run = static_cast<Outcome*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        run->pts.push_back(GST_BUFFER_PTS(b));
        run->durations.push_back(GST_BUFFER_DURATION(b));
        GstMapInfo m;
        // The mapped bytes may be used only until the unmap, and the buffer may be freed or reused
        // downstream, so they are copied into a vector of their own here.
        gst_buffer_map(b, &m, GST_MAP_READ);
        run->buffers.emplace_back(m.data, m.data + m.size);
        gst_buffer_unmap(b, &m);
    } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info)) {
        // Other downstream events, such as caps and segment, also come this way; they leave
        // calibration_seen as it was. Probes installed for buffers alone never reach this branch.
        if (tessivar_gst::calibration_event_parse(e, &run->calibration)) run->calibration_seen = true;
    }
    return GST_PAD_PROBE_OK;
}

// Runs a launch line to its end (EOS or error), at most 30 s. The element
// named "out" gets a probe on its sink pad.
Outcome run_pipeline(const std::string& line) {
    Outcome run;
    GError* err = nullptr;
    GstElement* pipe = gst_parse_launch(line.c_str(), &err);
    // gst_parse_launch can return a pipeline and an error at once, so both are checked and both
    // are released. The message is copied before the GError that owns it is cleared.
    if (!pipe || err) {  // a line that does not parse cleanly (e.g. an unknown property) is a failure
        run.error = err ? err->message : "parse failed";
        g_clear_error(&err);
        if (pipe) gst_object_unref(pipe);
        return run;
    }
    // The name is optional: the lines for bad input have no "out" and run without a probe. Lookup
    // and pad getter each return a new reference; dropping both is fine because the bin keeps the
    // element, its pad and the probe alive.
    if (GstElement* out = gst_bin_get_by_name(GST_BIN(pipe), "out")) {
        GstPad* pad = gst_element_get_static_pad(out, "sink");
        // The event flag is what makes calibration visible here; with buffers alone
        // calibration_seen would stay false.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), probe,
                          &run, nullptr);
        gst_object_unref(pad);
        gst_object_unref(out);
    }
    // The result is not looked at: a source that cannot start posts an error on the bus, and the
    // loop below picks that up even though it was posted before the first pop.
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipe);
    GstMessage* m = nullptr;
    // Warnings are collected and the wait goes on, with a new 30 s for each pop. The loop leaves m
    // null after a timeout, or else holding the EOS or error message, which is still to be
    // released.
    while ((m = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                           GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) &&
           GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
        GError* e = nullptr;
        gst_message_parse_warning(m, &e, nullptr);
        run.warnings.push_back(e ? e->message : "");
        g_clear_error(&e);
        gst_message_unref(m);
    }
    if (!m) {
        // The bad-input test looks for this exact text to tell a hang from a reported error, so
        // keep the two in step.
        run.error = "timed out";
    } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        run.eos = true;
    } else {
        GError* e = nullptr;
        gchar* dbg = nullptr;
        gst_message_parse_error(m, &e, &dbg);
        // Message and debug text are joined because the expected file name may be in either. Both
        // can be null, and a std::string must not be built from a null pointer.
        run.error = std::string(e ? e->message : "") + " | " + (dbg ? dbg : "");
        g_clear_error(&e);
        g_free(dbg);
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    // Elements must be in NULL before their last reference goes. This also stops the streaming
    // threads, so the probe can no longer write to run when it is returned.
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(pipe);
    return run;
}

// Plays a pipeline that is set up (and possibly seeked) until its end,
// expecting end of stream rather than an error, then releases it.
void play_to_end_and_release(GstElement* pipe) {
    // Takes over the caller's reference: pipe must not be used after this call.
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipe);
    // Warnings are not in the filter, so they are passed over and do not end the wait.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // EXPECT rather than ASSERT, so that a timeout still reaches the clean-up below. Returning
    // early would leave a running pipeline whose probe points at the caller's Outcome.
    EXPECT_NE(m, nullptr);
    if (m != nullptr) {
        EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(pipe);
}

// Creates an empty file and returns its path, for a program or filesink to overwrite later.
std::string temp_path(const std::string& name) {
    return fixtures::write_temp(name, {});
}

}  // namespace

TEST(SamplePipeline, SequenceThroughSourceAndFilterMatchesTheTool) {
    const std::string seq = data_dir() + "/sample.seq";
    // Skips before any temporary file is made, so there is nothing to remove.
    if (!file_exists(seq)) GTEST_SKIP() << "sample files not present (" << seq << ")";
    const std::string ours = temp_path("gst.nv16"), tool = temp_path("tool.nv16");
    for (const char* opts : {"", "palette=rainbow alarms=above:31C alarm-exact=true noise-reduction=20 scale=2"}) {
        // The same settings as opts in the tool's spelling; a change to one needs the same change
        // in the other. The leading space separates them from the file name before them.
        std::string tool_args = std::string(opts).empty()
                                    ? ""
                                    : " --palette rainbow --alarm above:31C --alarm-exact --nr 20 --scale 2";
        const std::string cmd = std::string(TESSIVAR_TOOL) + " render " + seq + " --yuv " + tool + tool_args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Outcome r = run_pipeline("tessivarfilesrc location=" + seq + " ! tessivarcolor " + opts +
                                   " ! filesink name=out location=" + ours);
        ASSERT_TRUE(r.eos) << r.error;
        const auto a = read_all(ours), b = read_all(tool);
        // NV16 has one luma byte per pixel and as many chroma bytes again: 640 * 480 * 2 = 614400
        // bytes. With scale=2 both sides double, so a frame takes four times that, 2457600 bytes.
        const size_t frame = size_t(640) * 480 * 2 * (std::string(opts).empty() ? 1 : 4);
        EXPECT_EQ(r.buffers.size(), 2u);
        // Both sizes are asserted before the comparison, since std::equal below reads a full frame
        // from each vector without checking its end.
        ASSERT_EQ(a.size(), 2 * frame) << opts;
        ASSERT_EQ(b.size(), a.size());
        // Compared apart from the whole so that a failure tells which frame differs: if this
        // passes and the next check fails, the difference is in the second frame.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + frame, b.begin())) << "first frame, options: " << opts;
        EXPECT_TRUE(a == b) << opts;
        EXPECT_TRUE(r.calibration_seen);
    }
    std::remove(ours.c_str());
    std::remove(tool.c_str());
}

TEST(FileSource, FramesTimeStampsAndCalibration) {
    // The three specs differ in their pixels only, so a frame that is repeated or out of order
    // shows up in the comparison.
    auto a = fixtures::default_spec(), b = a, c = a;
    b.pixels = fixtures::ramp(a.width, a.height, 18000);
    c.pixels = fixtures::ramp(a.width, a.height, 19000);
    fixtures::Bytes seq;
    for (const auto* s : {&a, &b, &c}) {
        const fixtures::Bytes rec = fixtures::make_fff(*s);
        // A sequence is simply its records one after another, with nothing between them.
        seq.insert(seq.end(), rec.begin(), rec.end());
    }
    const std::string path = fixtures::write_temp("three.seq", seq);
    const Outcome r = run_pipeline("tessivarfilesrc location=" + path + " framerate=25/1 ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    ASSERT_EQ(r.buffers.size(), 3u);
    // At 25/1 a frame lasts 40 ms, which gives 0, 40 and 80 ms.
    EXPECT_EQ(r.pts, (std::vector<GstClockTime>{0, GST_SECOND / 25, 2 * GST_SECOND / 25}));
    const std::vector<uint16_t>* want[] = {&a.pixels, &b.pixels, &c.pixels};
    for (size_t i = 0; i < 3; ++i) {
        // Two bytes per pixel; the size is asserted first because the loop indexes up to 2 * k +
        // 1. Samples are little-endian: 18000 is 0x4650 and arrives as 0x50, 0x46.
        ASSERT_EQ(r.buffers[i].size(), want[i]->size() * 2);
        bool same = true;
        for (size_t k = 0; k < want[i]->size(); ++k)
            same = same && (r.buffers[i][2 * k] | (r.buffers[i][2 * k + 1] << 8)) == (*want[i])[k];
        EXPECT_TRUE(same) << "frame " << i;
    }
    // The record's values (stored as floats) arrive unchanged.
    ASSERT_TRUE(r.calibration_seen);
    // The host library reads the same file, so both sides start from the same stored floats and
    // can be compared exactly. The spec's own number has not been through that rounding, hence the
    // tolerance further down.
    const tessivar_host::Calibration want_cal = *tessivar_host::Input::open(path).calibration();
    EXPECT_EQ(r.calibration.planck_r1, want_cal.planck_r1);
    EXPECT_EQ(r.calibration.planck_o, want_cal.planck_o);
    EXPECT_EQ(r.calibration.emissivity, want_cal.emissivity);
    EXPECT_EQ(r.calibration.reflected_temp, want_cal.reflected_temp);
    EXPECT_NEAR(r.calibration.planck_r1, a.cal.planck_r1, 0.01);
    EXPECT_EQ(r.calibration.camera_model, "TEST CAM");
    // A record without calibration sends none.
    auto plain = fixtures::default_spec();
    plain.with_camera_info = false;
    const std::string jpg = fixtures::write_temp("plain.jpg", fixtures::make_jpeg(fixtures::make_fff(plain)));
    const Outcome p = run_pipeline("tessivarfilesrc location=" + jpg + " ! fakesink name=out");
    ASSERT_TRUE(p.eos) << p.error;
    EXPECT_EQ(p.buffers.size(), 1u);
    EXPECT_FALSE(p.calibration_seen);
    std::remove(path.c_str());
    std::remove(jpg.c_str());
}

TEST(FileSource, SeekGoesToTheFrameAtThatTime) {
    auto a = fixtures::default_spec();
    fixtures::Bytes seq;
    std::vector<std::vector<uint16_t>> frames;
    for (uint16_t k = 0; k < 4; ++k) {
        // Bases of 17000, 17500, 18000 and 18500 give each frame its own values, so the first
        // pixel is enough to identify a frame after the seek.
        a.pixels = fixtures::ramp(a.width, a.height, uint16_t(17000 + 500 * k));
        frames.push_back(a.pixels);
        const fixtures::Bytes rec = fixtures::make_fff(a);
        seq.insert(seq.end(), rec.begin(), rec.end());
    }
    const std::string path = fixtures::write_temp("four.seq", seq);
    Outcome run;
    GstElement* pipe =
        gst_parse_launch(("tessivarfilesrc location=" + path + " framerate=10/1 ! fakesink name=out").c_str(), nullptr);
    ASSERT_NE(pipe, nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipe), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, &run, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
    ASSERT_NE(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    // PAUSED is reached asynchronously. Waiting for it means preroll is complete: the pipeline can
    // take the seek, and the first buffer has passed the probe, which is why the expected list
    // starts with 0.
    ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    // To 0.15 s: the first frame starting at or after it is frame 2 (0.2 s).
    ASSERT_TRUE(gst_element_seek_simple(pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), GST_SECOND * 15 / 100));
    play_to_end_and_release(pipe);
    // The preroll frame, then frames 2 and 3.
    ASSERT_EQ(run.pts, (std::vector<GstClockTime>{0, GST_SECOND / 5, GST_SECOND * 3 / 10}));
    // Buffer 0 is the preroll frame and frame 1 is jumped over, so buffer i holds frame i + 1:
    // buffer 1 is frame 2 and buffer 2 is frame 3.
    for (size_t i = 1; i < 3; ++i) {
        const std::vector<uint16_t>& want = frames[i + 1];
        ASSERT_EQ(run.buffers[i].size(), want.size() * 2);
        EXPECT_EQ(run.buffers[i][0] | (run.buffers[i][1] << 8), want[0]) << "buffer " << i;
    }
    std::remove(path.c_str());
}

// A sequence whose records carry capture times is timed by them (relative
// to the first frame's; each frame lasts until the next, the last as long as
// the one before it), seeks by them, and reports the last frame's end as its
// duration; recorded-times=false goes back to the framerate.
TEST(FileSource, RecordedTimesTimeTheFrames) {
    // Uneven gaps of 250, 750 and 100 ms, so no fixed framerate could produce these time stamps.
    const uint32_t ms[] = {0, 250, 1000, 1100};
    fixtures::Bytes seq;
    for (uint32_t t : ms) {
        auto s = fixtures::default_spec();
        s.pixels = fixtures::ramp(s.width, s.height, uint16_t(17000 + t));
        // The time is split over two fields: 1100 ms becomes one more second and 100 ms. The step
        // from 250 to 1000 crosses a second, so the source has to combine both fields.
        s.capture_seconds = 1339617128 + t / 1000;
        s.capture_ms = t % 1000;
        const fixtures::Bytes rec = fixtures::make_fff(s);
        seq.insert(seq.end(), rec.begin(), rec.end());
    }
    const std::string path = fixtures::write_temp("timed.seq", seq);
    const Outcome r = run_pipeline("tessivarfilesrc location=" + path + " ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    EXPECT_EQ(r.pts, (std::vector<GstClockTime>{0, 250 * GST_MSECOND, 1000 * GST_MSECOND, 1100 * GST_MSECOND}));
    EXPECT_EQ(r.durations,
              (std::vector<GstClockTime>{250 * GST_MSECOND, 750 * GST_MSECOND, 100 * GST_MSECOND, 100 * GST_MSECOND}));
    // Times that only increase must not raise the warning about going backwards.
    EXPECT_TRUE(r.warnings.empty());
    const Outcome f = run_pipeline("tessivarfilesrc location=" + path + " recorded-times=false framerate=10/1 ! fakesink name=out");
    ASSERT_TRUE(f.eos) << f.error;
    EXPECT_EQ(f.pts, (std::vector<GstClockTime>{0, GST_SECOND / 10, GST_SECOND / 5, GST_SECOND * 3 / 10}));

    Outcome run;
    GstElement* pipe = gst_parse_launch(("tessivarfilesrc location=" + path + " ! fakesink name=out").c_str(), nullptr);
    ASSERT_NE(pipe, nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipe), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, &run, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
    ASSERT_NE(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    ASSERT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    gint64 duration = -1;
    EXPECT_TRUE(gst_element_query_duration(pipe, GST_FORMAT_TIME, &duration));
    // The last frame starts at 1100 ms and takes over the 100 ms of the one before it, so the end
    // is at 1200 ms.
    EXPECT_EQ(duration, gint64(1200 * GST_MSECOND));
    // To 0.3 s: the first frame recorded at or after it is frame 2 (1.0 s).
    ASSERT_TRUE(gst_element_seek_simple(pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 300 * GST_MSECOND));
    play_to_end_and_release(pipe);
    // The preroll frame, then frames 2 and 3.
    EXPECT_EQ(run.pts, (std::vector<GstClockTime>{0, 1000 * GST_MSECOND, 1100 * GST_MSECOND}));
    // Removed before the sample part, which may skip or fail and return early.
    std::remove(path.c_str());

    // The sample sequence's two records, 3.967 s apart.
    const std::string sample = data_dir() + "/sample.seq";
    if (!file_exists(sample)) GTEST_SKIP() << "sample files not present (" << sample << ")";
    const Outcome b = run_pipeline("tessivarfilesrc location=" + sample + " ! fakesink name=out");
    ASSERT_TRUE(b.eos) << b.error;
    EXPECT_EQ(b.pts, (std::vector<GstClockTime>{0, 3967 * GST_MSECOND}));
    // Two records have a single gap, so the last frame's length repeats the first's.
    EXPECT_EQ(b.durations, (std::vector<GstClockTime>{3967 * GST_MSECOND, 3967 * GST_MSECOND}));
}

namespace {

// A sequence of records with the given capture times (ms after a start).
std::string timed_sequence(const std::string& name, const std::vector<uint32_t>& ms) {
    fixtures::Bytes seq;
    for (size_t k = 0; k < ms.size(); ++k) {
        auto s = fixtures::default_spec();
        // Pixels depend on the index rather than the time, so frames stay distinct even when two
        // capture times are equal.
        s.pixels = fixtures::ramp(s.width, s.height, uint16_t(17000 + 100 * k));
        s.capture_seconds = 1339617128 + ms[k] / 1000;
        s.capture_ms = ms[k] % 1000;
        const fixtures::Bytes rec = fixtures::make_fff(s);
        seq.insert(seq.end(), rec.begin(), rec.end());
    }
    return fixtures::write_temp(name, seq);
}

// A pipeline from the launch line, paused (prerolled), with a buffer probe
// on the element named "out".
GstElement* paused(const std::string& line, Outcome* run) {
    // The caller owns the returned pipeline and normally hands it to play_to_end_and_release; run
    // must live until then. The probe sees buffers only, so calibration is not recorded.
    GstElement* pipe = gst_parse_launch(line.c_str(), nullptr);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the caller checks for null.
    EXPECT_NE(pipe, nullptr);
    if (!pipe) return nullptr;
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipe), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, run, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
    EXPECT_NE(gst_element_set_state(pipe, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    return pipe;
}

}  // namespace

// Frames and time convert both ways (the frame showing at a time; a frame's
// start), and a seek in frames goes to that frame, for both timings.
TEST(FileSource, FrameSeeksAndConversions) {
    const std::string path = timed_sequence("conv.seq", {0, 250, 1000, 1100});
    struct Case {
        const char* props;
        // The frame count itself is also a valid frame number here: frame 4 of four maps to the
        // end of the stream, 1200 ms by recorded times and 400 ms at 10/1.
        std::vector<std::pair<gint64, gint64>> frame_to_time;  // frame, time (ms)
        // The pairs sit on both sides of a frame's start: 249 ms still shows frame 0 and 250 ms
        // shows frame 1. The stream's end gives the frame count, 4.
        std::vector<std::pair<gint64, gint64>> time_to_frame;  // time (ms), frame
        std::vector<GstClockTime> after_seek_to_2;            // pts after the preroll frame
    } cases[] = {
        {"", {{0, 0}, {1, 250}, {3, 1100}, {4, 1200}}, {{0, 0}, {249, 0}, {250, 1}, {999, 1}, {1150, 3}, {1200, 4}},
         {1000 * GST_MSECOND, 1100 * GST_MSECOND}},
        {"recorded-times=false framerate=10/1", {{0, 0}, {1, 100}, {3, 300}, {4, 400}},
         {{0, 0}, {99, 0}, {100, 1}, {350, 3}, {400, 4}}, {200 * GST_MSECOND, 300 * GST_MSECOND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props);
        Outcome run;
        GstElement* pipe = paused("tessivarfilesrc location=" + path + " " + c.props + " ! fakesink name=out", &run);
        ASSERT_NE(pipe, nullptr);
        for (auto [frame, ms] : c.frame_to_time) {
            gint64 t = -1;
            // The DEFAULT format counts frames for this source. The query goes to the whole
            // pipeline, which passes it on.
            EXPECT_TRUE(gst_element_query_convert(pipe, GST_FORMAT_DEFAULT, frame, GST_FORMAT_TIME, &t));
            EXPECT_EQ(t, ms * gint64(GST_MSECOND)) << "frame " << frame;
        }
        for (auto [ms, frame] : c.time_to_frame) {
            gint64 f = -1;
            EXPECT_TRUE(gst_element_query_convert(pipe, GST_FORMAT_TIME, ms * gint64(GST_MSECOND), GST_FORMAT_DEFAULT, &f));
            EXPECT_EQ(f, frame) << ms << " ms";
        }
        ASSERT_TRUE(gst_element_seek_simple(pipe, GST_FORMAT_DEFAULT, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 2));
        play_to_end_and_release(pipe);
        // Must hold before the next line, as begin() + 1 is not valid on an empty vector.
        ASSERT_FALSE(run.pts.empty());
        EXPECT_EQ(std::vector<GstClockTime>(run.pts.begin() + 1, run.pts.end()), c.after_seek_to_2);
    }
    std::remove(path.c_str());
}

// Recorded times that go backwards: one warning naming the frame, and time
// stamps that never go back (such a frame keeps the previous one's).
TEST(FileSource, RecordedTimesGoingBackwardsAreHeldWithOneWarning) {
    // Frames 2 and 3, at 300 and 200 ms, both lie behind the 500 ms of frame 1 and are held there;
    // frame 4 at 800 ms moves on. Two frames are late but one warning is expected, for the first
    // of them.
    const std::string path = timed_sequence("backwards.seq", {0, 500, 300, 200, 800});
    const Outcome r = run_pipeline("tessivarfilesrc location=" + path + " ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    const GstClockTime ms = GST_MSECOND;
    EXPECT_EQ(r.pts, (std::vector<GstClockTime>{0, 500 * ms, 500 * ms, 500 * ms, 800 * ms}));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("recorded times go backwards at frame 2"), std::string::npos) << r.warnings[0];
    std::remove(path.c_str());
}

// The type finder: sequences, FFF records and radiometric JPEGs are ours;
// a JPEG without camera data and other bytes are not.
TEST(TypeFind, ClaimsRecordedThermalFilesOnly) {
    const fixtures::Bytes rec = fixtures::make_fff(fixtures::default_spec());
    fixtures::Bytes seq = rec;
    seq.insert(seq.end(), rec.begin(), rec.end());
    // A plain JPEG's segments: JFIF, a quantisation table, the scan.
    const fixtures::Bytes plain = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
                                   0,    0,    0xFF, 0xDB, 0x00, 0x04, 0,   0,   0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    const fixtures::Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'm', 'a', 'l'};
    struct Case {
        const char* name;
        fixtures::Bytes bytes;
        const char* container;  // nullptr: not ours
    } cases[] = {{"sequence", seq, "fff"},
                 {"record", rec, "fff"},
                 {"radiometric JPEG", fixtures::make_jpeg(rec), "jpeg"},
                 {"plain JPEG", plain, nullptr},
                 {"text", text, nullptr}};
    for (const Case& c : cases) {
        GstTypeFindProbability prob;
        // Runs the registered type finders over the bytes and returns the best match, or null when
        // none claims them. Another finder may claim the plain JPEG, so the test compares the caps
        // name instead of expecting null.
        GstCaps* caps = gst_type_find_helper_for_data(nullptr, c.bytes.data(), c.bytes.size(), &prob);
        const GstStructure* st = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool ours = st && gst_structure_has_name(st, "application/x-tessivar-thermal");
        EXPECT_EQ(ours, c.container != nullptr) << c.name << ": " << (caps ? gst_caps_to_string(caps) : g_strdup("none"));
        // The string belongs to the caps, so it has to be read before they are released.
        if (ours) EXPECT_STREQ(gst_structure_get_string(st, "container"), c.container) << c.name;
        if (caps) gst_caps_unref(caps);
    }
}

// decodebin, uridecodebin and playbin open sequences and radiometric JPEGs
// through tessivardemux: the same frames, time stamps and calibration as
// tessivarfilesrc gives.
TEST(TypeFind, DecodebinUridecodebinAndPlaybinOpenThermalFiles) {
    auto a = fixtures::default_spec(), b = a;
    b.pixels = fixtures::ramp(a.width, a.height, 19000);
    a.capture_seconds = b.capture_seconds = 1339617128;
    a.capture_ms = 0;
    // Same second, 400 ms later: the sequence gets a recorded gap that the other ways of opening
    // it must reproduce.
    b.capture_ms = 400;
    fixtures::Bytes seq = fixtures::make_fff(a);
    const fixtures::Bytes second = fixtures::make_fff(b);
    seq.insert(seq.end(), second.begin(), second.end());
    const std::string files[] = {fixtures::write_temp("opened.seq", seq),
                                 fixtures::write_temp("opened.jpg", fixtures::make_jpeg(fixtures::make_fff(a)))};
    for (const std::string& path : files) {
        // The reference for all three ways of opening the file; it is made anew for each file.
        const Outcome want = run_pipeline("tessivarfilesrc location=" + path + " ! fakesink name=out");
        ASSERT_TRUE(want.eos) << want.error;
        // The path is appended directly, so it must be absolute to form a valid file URI.
        const std::string uri = "file://" + path;
        for (const std::string& line : {"filesrc location=" + path + " ! decodebin ! fakesink name=out",
                                        "uridecodebin uri=" + uri + " ! fakesink name=out"}) {
            const Outcome got = run_pipeline(line);
            ASSERT_TRUE(got.eos) << line << ": " << got.error;
            EXPECT_EQ(got.buffers, want.buffers) << line;
            EXPECT_EQ(got.pts, want.pts) << line;
            EXPECT_EQ(got.durations, want.durations) << line;
            EXPECT_TRUE(got.calibration_seen) << line;
            EXPECT_EQ(got.calibration.planck_r1, want.calibration.planck_r1) << line;
        }
        // playbin, with a fakesink as its video sink.
        GstElement* play = gst_element_factory_make("playbin", nullptr);
        ASSERT_NE(play, nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without sync the sink does not hold buffers back until their time stamps, so the run
        // goes as fast as the data comes.
        g_object_set(sink, "sync", FALSE, nullptr);
        g_object_set(play, "uri", uri.c_str(), "video-sink", sink, nullptr);
        Outcome run;
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        // Put on the sink itself, as the test has that pointer at hand and needs no lookup by name
        // inside playbin.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, &run, nullptr);
        gst_object_unref(pad);
        play_to_end_and_release(play);
        EXPECT_EQ(run.buffers, want.buffers) << "playbin " << path;
        std::remove(path.c_str());
    }
}

TEST(BadInput, EndsInAnErrorNamingTheProblem) {
    const fixtures::Bytes rec = fixtures::make_fff(fixtures::default_spec());
    fixtures::Bytes truncated = rec;
    // One whole record and half of another, so the file starts out valid and the fault is met in
    // its second record.
    truncated.insert(truncated.end(), rec.begin(), rec.begin() + rec.size() / 2);
    fixtures::Bytes jpeg = fixtures::make_jpeg(rec, 1000);
    // Half of the JPEG: its start is still there, but the data breaks off part way.
    fixtures::Bytes corrupt(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    const std::string seq_path = fixtures::write_temp("truncated.seq", truncated);
    const std::string jpg_path = fixtures::write_temp("corrupt.jpg", corrupt);
    struct Case {
        // expect is a piece of text that must occur somewhere in the joined message and debug
        // text, not the whole of it.
        std::string line, expect;
    } cases[] = {
        {"tessivarfilesrc location=" + seq_path + " ! tessivarcolor ! fakesink", "truncated.seq"},
        {"tessivarfilesrc location=" + jpg_path + " ! tessivarcolor ! fakesink", "corrupt.jpg"},
        {"tessivarfilesrc location=/nonexistent/x.seq ! tessivarcolor ! fakesink", "/nonexistent/x.seq"},
        {"tessivarfilesrc ! fakesink", "No file name given"},
        // Refused when the line is linked (the pad template holds the minimum).
        {"videotestsrc num-buffers=3 ! video/x-raw,format=GRAY16_LE,width=16,height=16 ! tessivarcolor ! fakesink",
         "can't handle caps video/x-raw, format=(string)GRAY16_LE, width=(int)16, height=(int)16"},
    };
    for (const Case& c : cases) {
        const Outcome r = run_pipeline(c.line);
        EXPECT_FALSE(r.eos) << c.line;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.line << ": " << r.error;
        // A timeout also leaves eos false with an error text, so it is ruled out by name: bad
        // input has to be reported, not just stall.
        EXPECT_EQ(r.error.find("timed out"), std::string::npos) << c.line;
    }
    std::remove(seq_path.c_str());
    std::remove(jpg_path.c_str());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);
    // The environment's SetUp runs inside this call, ahead of the first test, so GStreamer is
    // initialised and the elements are registered by then. GoogleTest owns the environment object
    // and deletes it.
    return RUN_ALL_TESTS();
}
