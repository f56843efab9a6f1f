// Allocations per frame of the readers and of a stream over a file, counted
// by replacing operator new: a file of 30 frames against one of 10, so that
// what opening costs once cancels out. Each frame refilled in place must
// hold what a fresh read gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "fixtures.h"
#include "tessivar_host/input.h"
#include "tessivar_host/stream.h"

#include "alloc_counter.h"

using namespace tessivar_host;

namespace {

constexpr long kMostPerFrame = 4;

struct Layout {
    const char* what;
    bool big_endian_header, little_endian_entries;
};
constexpr Layout kLayouts[] = {{"big-endian header, little-endian entries", true, true},
                               {"little-endian header, big-endian entries", false, false}};

// A sequence of n plain records, frame i a ramp from 17000 + 40 i.
fixtures::Bytes sequence(size_t n, const Layout& l) {
    fixtures::Bytes out;
    for (size_t i = 0; i < n; ++i) {
        fixtures::FffSpec s = fixtures::default_spec();
        s.big_endian_header = l.big_endian_header;
        s.little_endian_entries = l.little_endian_entries;
        s.pixels = fixtures::ramp(s.width, s.height, uint16_t(17000 + 40 * i));
        s.pixels[i % s.pixels.size()] = uint16_t(21000 + i);  // each frame its own
        const fixtures::Bytes r = fixtures::make_fff(s);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Headerless raw: n frames of 40x34.
fixtures::Bytes raw_file(size_t n) {
    fixtures::Bytes out;
    for (size_t i = 0; i < n; ++i)
        for (uint16_t v : fixtures::ramp(40, 34, uint16_t(3000 + 25 * i))) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
    return out;
}

// Allocations of work() with counting on.
template <class F>
long count(F&& work) {
    g_allocations = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_allocations.load();
}

}  // namespace

// Opening a file and reading every frame into one kept frame: the frames
// past the first cost nothing per frame, from a file as from memory.
TEST(ReaderAllocations, OpenAndEveryFrameIntoOneBuffer) {
    struct Case {
        std::string what;
        fixtures::Bytes small, large;  // 10 and 30 frames
        OpenOptions options;
    };
    std::vector<Case> cases;
    for (const Layout& l : kLayouts) cases.push_back({l.what, sequence(10, l), sequence(30, l), {}});
    OpenOptions raw;
    raw.raw_size = RawSize{40, 34};
    cases.push_back({"headerless raw", raw_file(10), raw_file(30), raw});
    for (const Case& c : cases) {
        for (bool on_disk : {false, true}) {
            SCOPED_TRACE(c.what + (on_disk ? ", file" : ", memory"));
            long cost[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const fixtures::Bytes& bytes = k ? c.large : c.small;
                const std::string path = on_disk ? fixtures::write_temp(k ? "large.seq" : "small.seq", bytes) : "";
                RawFrame f;
                size_t frames = 0;
                cost[k] = count([&] {
                    const Input in = on_disk ? Input::open(path, c.options) : Input::from_memory(bytes, "mem", c.options);
                    frames = in.frame_count();
                    for (size_t i = 0; i < frames; ++i) in.frame(i, &f);
                });
                ASSERT_EQ(frames, k ? 30u : 10u);
                // The last frame refilled in place is the one a fresh read gives.
                const Input again = Input::from_memory(bytes, "mem", c.options);
                EXPECT_EQ(f.pixels, again.frame(frames - 1).pixels);
                EXPECT_EQ(f.width, 40u);
                EXPECT_EQ(f.height, 34u);
            }
            EXPECT_LE(cost[1] - cost[0], kMostPerFrame * 20) << cost[0] << " allocations for 10 frames, " << cost[1] << " for 30";
        }
    }
}

// Every frame refilled into one buffer reads as a fresh frame does, and a
// buffer of another size (or none) is made to fit.
TEST(ReaderAllocations, RefilledFramesMatchFreshReads) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.what);
        const Input in = Input::from_memory(sequence(6, l), "mem");
        RawFrame f{3, 1, {1, 2, 3}};  // a stale frame of another size
        for (size_t i = 0; i < in.frame_count(); ++i) {
            in.frame(i, &f);
            const RawFrame fresh = in.frame(i);
            ASSERT_EQ(f.width, fresh.width);
            ASSERT_EQ(f.height, fresh.height);
            ASSERT_EQ(f.pixels, fresh.pixels) << "frame " << i;
            EXPECT_EQ(f.pixels[i], 21000 + i);
        }
        EXPECT_THROW(in.frame(in.frame_count(), &f), Error);
    }
}

// A stream over a file end to end (open, every frame read and rendered, the
// picture converted): at most a few allocations per frame past the first.
TEST(ReaderAllocations, StreamOverAFile) {
    struct Case {
        const char* what;
        SpanPolicy span;
        void (*edit)(RenderSettings&);
    } cases[] = {
        {"per frame", SpanPolicy::per_frame, [](RenderSettings&) {}},
        {"span over the recording (reads ahead)", SpanPolicy::recording, [](RenderSettings&) {}},
        {"alarms, noise reduction, scale 2", SpanPolicy::per_frame,
         [](RenderSettings& s) {
             s.alarms = {AlarmSpec{AlarmSpec::above, {18000, false}, {}}};
             s.nr = 30;
             s.scale = 2;
         }},
    };
    for (const Layout& l : kLayouts) {
        const fixtures::Bytes small = sequence(10, l), large = sequence(30, l);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.what) + ", " + c.what);
            StreamSettings st;
            st.span = c.span;
            c.edit(st.render);
            long cost[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const fixtures::Bytes& bytes = k ? large : small;
                std::vector<uint8_t> rgb;
                size_t frames = 0;
                // The buffers the caller owns are made before counting.
                rgb.resize(size_t(40 * 2) * 34 * 2 * 4);
                cost[k] = count([&] {
                    Stream s(StreamSource::of(std::make_shared<Input>(Input::from_memory(bytes, "mem"))), st);
                    while (s.next()) {
                        s.write_rgb(rgb.data(), size_t(s.dst_width()) * 4, PixelFormat::bgrx);
                        ++frames;
                    }
                    EXPECT_EQ(s.frames_read(), c.span == SpanPolicy::recording ? 2 * frames : frames);
                });
                ASSERT_EQ(frames, k ? 30u : 10u);
            }
            EXPECT_LE(cost[1] - cost[0], kMostPerFrame * 20) << cost[0] << " allocations for 10 frames, " << cost[1] << " for 30";
        }
    }
}
