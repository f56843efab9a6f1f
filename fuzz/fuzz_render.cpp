// Fuzzes the whole path of a render, as the tessivar tool runs it, on small
// frames: the input opened from memory (format told by its first bytes, or
// headerless raw), the raw range over its frames, the host renderer set up
// from settings taken from the input (palette, AGC, span, alarms in raw
// counts or degrees, exact alarms, dew check, scale, noise reduction), then
// every frame rendered, converted to RGB and composed with its colour bar.
//
// Input layout: the first kSettings bytes are the settings, the rest is the
// file. A refusal must be tessivar_host::Error or SettingError; any other
// exception, a crash, a sanitizer report or an allocation above the fuzzer's
// -malloc_limit_mb is a finding.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/input.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/render.h"

using namespace tessivar_host;

namespace {

constexpr size_t kSettings = 24;
constexpr size_t kMaxFrames = 6;
const std::string kName = "fuzz-input";

Level level(fuzzin::ByteSource& in) {
    Level l;
    l.celsius = in.flag();
    l.value = l.celsius ? double(int(in.range(0, 120)) - 20) + in.u8() / 256.0 : double(in.u16());
    return l;
}

void run(const uint8_t* data, size_t size) {
    if (size < kSettings) return;
    fuzzin::ByteSource in(data, kSettings);
    OpenOptions open;
    open.max_pixels = 96 * 96;  // small frames keep each run short
    open.keep_bytes = 1 << 20;
    if (in.range(0, 3) == 3) open.raw_size = RawSize{in.range(1, 96), in.range(1, 96)};
    Input input = Input::from_memory(Bytes(data + kSettings, data + size), kName, open);
    if (!input.damage().empty() && input.damage().rfind(kName, 0) != 0) fuzzin::fail("damage does not name the input");
    const size_t frames = std::min(input.frame_count(), kMaxFrames);
    if (frames == 0) fuzzin::fail("an input opened without frames");

    StreamInfo stream;
    stream.name = kName;
    stream.width = input.width();
    stream.height = input.height();
    stream.calibration = input.calibration();
    stream.raw_low = 65535;
    stream.raw_high = 0;
    std::vector<RawFrame> kept;
    for (size_t i = 0; i < frames; ++i) {
        RawFrame f = input.frame(i);
        if (f.width != input.width() || f.height != input.height() || f.pixels.size() != size_t(f.width) * f.height)
            fuzzin::fail("frame size", long(f.width), long(f.height));
        for (uint16_t v : f.pixels) {
            stream.raw_low = std::min(stream.raw_low, v);
            stream.raw_high = std::max(stream.raw_high, v);
        }
        kept.push_back(std::move(f));
    }

    // Palettes are converted once per process (the exact YUV inverse is a
    // search, far slower than a render of these small frames).
    static const RenderSettings base;
    static const char* const names[] = {"iron", "white-hot", "black-hot", "rainbow", "inferno", "magma"};
    static const std::vector<Palette> palettes = [] {
        std::vector<Palette> v;
        for (const char* n : names) v.push_back(palette_by_name(n));
        return v;
    }();
    static const Palette green = alarm_palette_from("#00ff00");
    RenderSettings set = base;
    set.palette = palettes[in.range(0, uint32_t(palettes.size()) - 1)];
    static const MapRequest maps[] = {MapRequest::automatic, MapRequest::shift, MapRequest::offset, MapRequest::rescale};
    set.raw_map = in.pick(maps);
    static const AgcMode agcs[] = {AgcMode::linear, AgcMode::heq, AgcMode::plateau};
    set.agc = in.pick(agcs);
    set.clip = in.range(0, 60);
    set.plateau = in.range(0, 3) == 0 ? 0 : in.u16();
    set.damping = in.range(0, 99) / 100.0;
    if (in.range(0, 3) == 0) {
        set.span_low = level(in);
        set.span_high = level(in);
    }
    set.scale = in.range(1, 2);
    const uint32_t alarms = in.range(0, 3);
    for (uint32_t k = 0; k < alarms; ++k) {
        AlarmSpec a;
        static const AlarmSpec::Kind kinds[] = {AlarmSpec::above, AlarmSpec::below, AlarmSpec::between, AlarmSpec::dew};
        a.kind = in.pick(kinds);
        a.a = level(in);
        a.b = level(in);
        set.alarms.push_back(a);
    }
    set.alarm_stretched = in.flag();
    set.alarm_style = int(in.range(0, 2)) - 1;
    set.alarm_exact = in.flag();
    if (in.flag()) set.alarm_palettes.push_back(in.flag() ? palettes[3] : green);
    set.nr = int(in.range(0, 104));
    if (in.flag()) {
        set.air_temp = double(in.range(0, 40));
        set.humidity = double(in.range(1, 100));
    }

    Renderer renderer(stream, set);
    const uint32_t dw = renderer.dst_width(), dh = renderer.dst_height();
    for (const RawFrame& f : kept) {
        FrameResult r;
        std::vector<uint8_t> lut;
        renderer.render(f, &r, &lut);
        if (r.yuv.size() != size_t(dw) * dh * 2) fuzzin::fail("NV16 size", long(r.yuv.size()), long(dw) * dh * 2);
        if (lut.size() != CE_RAW_LEVELS) fuzzin::fail("gray table size", long(lut.size()));
        std::vector<uint8_t> rgb = nv16_to_rgb(r.yuv, dw, dh);
        uint32_t W = 0;
        std::vector<uint8_t> composed = compose_with_bar(rgb, dw, dh, r.bar, r.bar_rows, renderer.bar_labels(lut), &W);
        if (W < dw || composed.size() != size_t(W) * dh * 3) fuzzin::fail("composed picture size", long(W), long(composed.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        run(data, size);
    } catch (const Error&) {
        // The file or the engine refused it with a message.
    } catch (const SettingError&) {
        // Settings that cannot work: a usage error in the tool.
    }
    return 0;
}
