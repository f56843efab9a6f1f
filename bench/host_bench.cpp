// The host's per-frame work as the tool and the element run it: NV16 to
// RGB/BGRx (vector form against the plain form), the raw range of a frame
// (one pass against std::minmax_element), a stream frame (kept, or new for
// each frame as a one-shot call makes it), the raw mapping table, and PNG encoding
// (fast against small). Run pinned: taskset -c N build/bench/tessivar_host_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "tessivar_host/export.h"
#include "tessivar_host/png_encode.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/source_tags.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/yuv_rgb.h"
#include "tessivar_testing/sample.h"

using namespace tessivar_host;

namespace {

// A smooth scene with some noise: what a thermal frame looks like.
std::vector<uint16_t> scene(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[size_t(y) * w + x] = uint16_t(17000 + 2000 * x / w + 1500 * y / h + rng() % 64);
    return px;
}

// An NV16 picture rendered from that scene.
std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
    const std::vector<uint16_t> px = scene(w, h, 1);
    Stream s(StreamSource::pushed("bench", w, h), StreamSettings{});
    s.push(px.data(), w);
    return s.result().yuv;
}

void BM_Nv16ToRgb(benchmark::State& st, YuvRgbForm form, PixelFormat f) {
    const uint32_t w = uint32_t(st.range(0)), h = uint32_t(st.range(1));
    if (!yuv_rgb_form_runs(form)) return st.SkipWithError("form not on this processor");
    const std::vector<uint8_t> yuv = picture(w, h);
    std::vector<uint8_t> out(size_t(w) * h * pixel_bytes(f));
    const Nv16View in = nv16_view(yuv.data(), w, h);
    for (auto _ : st) {
        nv16_to_rgb(in, out.data(), size_t(w) * pixel_bytes(f), f, form);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
}

void BM_FrameRange(benchmark::State& st, bool one_pass) {
    const std::vector<uint16_t> px = scene(uint32_t(st.range(0)), uint32_t(st.range(1)), 2);
    for (auto _ : st) {
        uint16_t lo = 0, hi = 0;
        if (one_pass) {
            frame_range(px.data(), px.size(), &lo, &hi);
        } else {
            auto mm = std::minmax_element(px.begin(), px.end());
            lo = *mm.first;
            hi = *mm.second;
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

// One frame through a stream: mapping, AGC, engine colour map, result;
// uncalibrated, or with the sample camera's calibration (where the mapping
// also marks counts without a temperature), its frames clean or with five
// dead pixels (raw 0), which are then placed at the cold end.
enum class Cal { none, clean, dead };

void BM_StreamFrame(benchmark::State& st, Cal cal) {
    const uint32_t w = uint32_t(st.range(0)), h = uint32_t(st.range(1));
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t i = 0; i < 4; ++i) {
        frames.push_back(scene(w, h, 10 + i));
        if (cal == Cal::dead)
            for (size_t k = 0; k < 5; ++k) frames.back()[k * 9973] = 0;
    }
    std::optional<Calibration> c;
    if (cal != Cal::none) c = tessivar_testing::sample_calibration();
    Stream s(StreamSource::pushed("bench", w, h, c), StreamSettings{});
    size_t i = 0;
    for (auto _ : st) s.push(frames[i++ % frames.size()].data(), w);
}

// A one-shot colorize: a new stream per frame (mapping table, AGC, engine
// set up, then one frame), as Python's colorize() and the tool's single
// picture do; against BM_StreamFrame, a stream kept from frame to frame.
void BM_StreamOneShot(benchmark::State& st, Cal cal) {
    const uint32_t w = uint32_t(st.range(0)), h = uint32_t(st.range(1));
    const std::vector<uint16_t> px = scene(w, h, 10);
    std::optional<Calibration> c;
    if (cal != Cal::none) c = tessivar_testing::sample_calibration();
    for (auto _ : st) {
        Stream s(StreamSource::pushed("bench", w, h, c), StreamSettings{});
        s.push(px.data(), w);
        benchmark::DoNotOptimize(s.result().yuv.data());
    }
}

// The raw mapping over every 16-bit value, the part of a stream's set-up
// that grows with the value range rather than the frame: the whole-number
// form against the plain one (map() per value).
void BM_MappingTable(benchmark::State& st, MapKind kind, bool fast) {
    RawMapping m;
    m.kind = kind;
    m.shift = 2;
    m.offset = 17000;
    m.low = 17000, m.high = 22000;
    std::vector<uint16_t> table;
    for (auto _ : st) {
        if (fast) mapping_table(m, &table);
        else mapping_table_plain(m, &table);
        benchmark::DoNotOptimize(table.data());
    }
}

void BM_PngEncode(benchmark::State& st, PngCompression c) {
    const uint32_t w = uint32_t(st.range(0)), h = uint32_t(st.range(1));
    const std::vector<uint8_t> yuv = picture(w, h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    nv16_to_rgb(nv16_view(yuv.data(), w, h), rgb.data(), size_t(w) * 3, PixelFormat::rgb);
    FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : st) {
        std::string err;
        if (!encode_png_rgb(sink, rgb.data(), w, h, c, &err)) st.SkipWithError(err.c_str());
    }
    std::fclose(sink);
}

// A float temperature TIFF to the null device, plain or with a source's
// tags (a position, camera and capture time) added through libexiv2.
void BM_TemperatureTiff(benchmark::State& st, bool tagged) {
    const uint32_t w = uint32_t(st.range(0)), h = uint32_t(st.range(1));
    std::vector<float> t(size_t(w) * h);
    for (size_t i = 0; i < t.size(); ++i) t[i] = 20.0f + float(i % 977) * 0.01f;
    SourceTags tags;
    tags.add_record(GpsPosition{47.25, 8.5, 512.5, "WGS84"}, "TEST CAM");
    tags.set_capture_time(CaptureTime{1700000000250, 60, "2023-11-14T23:13:20.250+01:00"}, true);
    const Metadata meta{{"source", "bench"}};
    for (auto _ : st) write_temperature_tiff("/dev/null", t, w, h, TemperatureUnit::celsius, meta, tagged ? &tags : nullptr);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * 4));
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 1024}); }

}  // namespace

BENCHMARK_CAPTURE(BM_Nv16ToRgb, rgb_plain, YuvRgbForm::plain, PixelFormat::rgb)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, rgb_sse, YuvRgbForm::sse, PixelFormat::rgb)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, rgb_avx2, YuvRgbForm::avx2, PixelFormat::rgb)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, bgrx_plain, YuvRgbForm::plain, PixelFormat::bgrx)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, bgrx_sse, YuvRgbForm::sse, PixelFormat::bgrx)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, bgrx_avx2, YuvRgbForm::avx2, PixelFormat::bgrx)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, rgbx_sse, YuvRgbForm::sse, PixelFormat::rgbx)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Nv16ToRgb, rgbx_avx2, YuvRgbForm::avx2, PixelFormat::rgbx)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameRange, minmax_element, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FrameRange, one_pass, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_StreamFrame, uncalibrated, Cal::none)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamFrame, calibrated, Cal::clean)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamFrame, calibrated_dead_pixels, Cal::dead)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamOneShot, uncalibrated, Cal::none)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamOneShot, calibrated, Cal::clean)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, identity_plain, MapKind::identity, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, identity_fast, MapKind::identity, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, shift_plain, MapKind::shift, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, shift_fast, MapKind::shift, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, offset_plain, MapKind::offset, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, offset_fast, MapKind::offset, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, rescale_plain, MapKind::rescale, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MappingTable, rescale_fast, MapKind::rescale, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PngEncode, fast, PngCompression::fast)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngEncode, small, PngCompression::small)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemperatureTiff, plain, false)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemperatureTiff, tagged, true)->Apply(sizes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
