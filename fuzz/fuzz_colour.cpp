// Fuzzes the colour pipeline: CE_ColorBarCalc_Process followed by
// CE_ColorMap_Process, then CE_YUVNR_Process on the picture, on engines of
// random (small) sizes, with random colour parameters, alarm modes and styles,
// tables, palettes and frames, over up to three frames with configuration
// changes in between. Every buffer of the frame record and the output record
// is allocated on its own with exactly the length the records promise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "tessivar.h"

using fuzzin::ByteSource;
using fuzzin::Engine;
using fuzzin::Exact;
using fuzzin::fail;

namespace {

// A raw value: mostly inside the 14-bit scale, sometimes anywhere in 16 bits.
uint16_t raw_value(ByteSource& in, bool wide) {
    return wide ? in.u16() : static_cast<uint16_t>(in.u16() & 0x3FFF);
}

void fill_palette(ByteSource& in, uint32_t* p, size_t n) {
    switch (in.range(0, 2)) {
    case 0:  // gray entries with both luma bytes equal
        for (size_t i = 0; i < n; ++i)
            p[i] = 0x80008000u + static_cast<uint32_t>(i & 0xFF) * 0x00010001u;
        break;
    default:
        in.fill(p, n * sizeof(uint32_t));
    }
}

void fill_gray_lut(ByteSource& in, uint8_t* lut) {
    switch (in.range(0, 3)) {
    case 0:  // non-decreasing ramp with a random slope
    {
        const uint32_t shift = in.range(0, 8);
        for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i) lut[i] = static_cast<uint8_t>(std::min<uint32_t>(i >> shift, 255));
        break;
    }
    case 1:  // ramp between two raw points, 0 below and 255 above
    {
        const uint32_t lo = in.u16() & 0x3FFF, hi = in.u16() & 0x3FFF;
        for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
            lut[i] = i <= lo ? 0 : (i >= hi ? 255 : static_cast<uint8_t>((i - lo) * 255u / (hi - lo)));
        break;
    }
    default:
        in.fill(lut, CE_RAW_LEVELS);
    }
}

struct Frame {
    Exact<uint8_t> gray_lut{CE_RAW_LEVELS};
    Exact<uint8_t> gray_image, region_map;
    Exact<uint8_t> lo_index, hi_index, lo_gray, hi_gray;
    Exact<uint16_t> lo_raw, hi_raw, raw_image;
    Exact<int32_t> value_image;
    Exact<uint32_t> gray_palette{CE_PALETTE_ENTRIES}, color_palette{CE_PALETTE_ENTRIES};
    Exact<uint32_t> alarm_palettes;
    Exact<uint8_t> yuv, bar{CE_PALETTE_ENTRIES * CE_BAR_ROW_BYTES}, nr_out;
    Exact<uint32_t> color_lut{CE_RAW_LEVELS};
    CE_FrameData fd;
    CE_ColorMapOut out;
};

void random_param(ByteSource& in, CE_ColorParam& p, uint32_t sw, uint32_t sh, uint32_t dw,
                  uint32_t dh) {
    in.fill(&p, sizeof p);
    static const uint8_t enables[] = {0, 1, 1, 1, 2};
    p.alarm_enable = in.pick(enables);
    static const uint8_t bar_modes[] = {0, 2, 2, 1};
    p.bar_mode = in.pick(bar_modes);
    static const uint8_t sources[] = {0, 0, 1, 2};
    p.source = in.pick(sources);
    static const uint8_t stretches[] = {0, 1, 1, 2};
    p.bar_stretch = in.pick(stretches);
    p.fast_chroma = in.range(0, 2) == 0 ? in.u8() : static_cast<uint8_t>(in.flag());
    if (in.range(0, 3)) {  // ordered bar indices
        p.bar_lower = static_cast<uint8_t>(in.range(0, 255));
        p.bar_upper = static_cast<uint8_t>(in.range(p.bar_lower, 255));
    }
    p.region_total = in.range(0, 7) == 0 ? in.u8() : static_cast<uint8_t>(in.range(0, 5));
    if (in.range(0, 3)) {  // ordered raw points of the bar and the stretch
        uint16_t r[4];
        for (auto& v : r) v = static_cast<uint16_t>(in.range(1, 16383));
        std::sort(r, r + 4);
        p.bar_raw_low = r[0];
        p.mid_raw_low = r[1];
        p.mid_raw_high = r[2];
        p.bar_raw_high = r[3];
    }
    if (in.range(0, 3)) {  // value source within its documented range
        p.value_span = static_cast<uint16_t>(in.range(1, 256));
        p.value_max = static_cast<uint16_t>(in.range(p.value_span - 1, 32767));
    }
    switch (in.range(0, 5)) {  // the gray frame's size for this call
    case 0: p.frame_width = static_cast<uint16_t>(sw); p.frame_height = static_cast<uint16_t>(sh); break;
    case 1: p.frame_width = static_cast<uint16_t>(dw); p.frame_height = static_cast<uint16_t>(dh); break;
    case 2: p.frame_width = static_cast<uint16_t>(in.range(0, dw + 8));
            p.frame_height = static_cast<uint16_t>(in.range(0, dh + 8)); break;
    default: p.frame_width = static_cast<uint16_t>(sw); p.frame_height = static_cast<uint16_t>(sh);
    }
}

void prepare_frame(ByteSource& in, Frame& f, const CE_ColorParam& p, uint32_t src_pixels,
                   uint32_t dst_pixels, bool keep_thresholds) {
    fill_gray_lut(in, f.gray_lut.get());
    f.gray_image.reset(static_cast<size_t>(p.frame_width) * p.frame_height);
    in.fill(f.gray_image.get(), f.gray_image.bytes());
    f.region_map.reset(dst_pixels);
    // Per-region arrays: region_total entries, and entry 0 for the
    // single-region modes.
    const size_t regions = std::max<size_t>(1, p.region_total);
    if (!keep_thresholds || f.lo_raw.size() != regions) {
        f.lo_raw.reset(regions);
        f.hi_raw.reset(regions);
        const bool wide = in.range(0, 7) == 0;
        for (size_t r = 0; r < regions; ++r) {
            uint16_t a = raw_value(in, wide), b = raw_value(in, wide);
            if (in.range(0, 3) && a > b) std::swap(a, b);
            static const uint16_t special[] = {0, 16383, 1, 16382};
            if (in.range(0, 5) == 0) a = in.pick(special);
            if (in.range(0, 5) == 0) b = in.pick(special);
            f.lo_raw[r] = a;
            f.hi_raw[r] = b;
        }
    }
    for (auto* b : {&f.lo_index, &f.hi_index, &f.lo_gray, &f.hi_gray}) b->reset(regions);
    f.raw_image.reset(src_pixels);
    {
        // Raw frames over a random window of the scale, sometimes flat.
        const bool wide = in.range(0, 7) == 0;
        const uint16_t base = raw_value(in, wide);
        const uint32_t spread = in.range(0, 3) == 0 ? 0 : in.range(1, 4096);
        for (uint32_t i = 0; i < src_pixels; ++i) {
            uint32_t v = base + (spread ? in.u16() % (spread + 1) : 0);
            f.raw_image[i] = static_cast<uint16_t>(wide ? v : std::min<uint32_t>(v, 16383));
        }
    }
    f.value_image.reset(dst_pixels);
    for (uint32_t i = 0; i < dst_pixels; ++i)
        f.value_image[i] = in.range(0, 15) == 0 ? static_cast<int32_t>(in.u32() >> 1) - (1 << 30)
                                                : static_cast<int32_t>(in.range(0, 1200)) - 200;
    fill_palette(in, f.color_palette.get(), CE_PALETTE_ENTRIES);
    const size_t palettes = std::max<size_t>(2, p.region_total);
    f.alarm_palettes.reset(palettes * CE_PALETTE_ENTRIES);
    fill_palette(in, f.alarm_palettes.get(), f.alarm_palettes.size());
    f.yuv.reset(2 * static_cast<size_t>(dst_pixels));
    f.nr_out.reset(2 * static_cast<size_t>(dst_pixels));

    std::memset(&f.fd, 0, sizeof f.fd);
    f.fd.gray_lut = f.gray_lut.get();
    f.fd.gray_image = f.gray_image.get();
    f.fd.region_map = f.region_map.get();
    f.fd.region_lo_index = f.lo_index.get();
    f.fd.region_hi_index = f.hi_index.get();
    f.fd.region_lo_gray = f.lo_gray.get();
    f.fd.region_hi_gray = f.hi_gray.get();
    f.fd.region_lo_raw = f.lo_raw.get();
    f.fd.region_hi_raw = f.hi_raw.get();
    f.fd.raw_image = f.raw_image.get();
    f.fd.value_image = f.value_image.get();
    f.fd.gray_palette = f.gray_palette.get();
    f.fd.color_palette = f.color_palette.get();
    f.fd.alarm_palettes = f.alarm_palettes.get();
    f.out.yuv_out = f.yuv.get();
    f.out.bar_image = f.bar.get();
    f.out.color_lut = f.color_lut.get();
    f.out.bar_rows = 0;
}

template <typename T>
void copy_into(Exact<T>& dst, const Exact<T>& src) {
    dst.reset(src.size());
    if (src.size()) std::memcpy(dst.get(), src.get(), src.bytes());
}

// A copy of the host's buffers of a prepared frame, in blocks of its own.
void copy_frame(const Frame& a, Frame& b) {
    copy_into(b.gray_lut, a.gray_lut);
    copy_into(b.gray_image, a.gray_image);
    copy_into(b.region_map, a.region_map);
    copy_into(b.lo_index, a.lo_index);
    copy_into(b.hi_index, a.hi_index);
    copy_into(b.lo_gray, a.lo_gray);
    copy_into(b.hi_gray, a.hi_gray);
    copy_into(b.lo_raw, a.lo_raw);
    copy_into(b.hi_raw, a.hi_raw);
    copy_into(b.raw_image, a.raw_image);
    copy_into(b.value_image, a.value_image);
    copy_into(b.gray_palette, a.gray_palette);
    copy_into(b.color_palette, a.color_palette);
    copy_into(b.alarm_palettes, a.alarm_palettes);
    copy_into(b.yuv, a.yuv);
    copy_into(b.bar, a.bar);
    copy_into(b.nr_out, a.nr_out);
    copy_into(b.color_lut, a.color_lut);
    b.fd = a.fd;
    b.fd.gray_lut = b.gray_lut.get();
    b.fd.gray_image = b.gray_image.get();
    b.fd.region_map = b.region_map.get();
    b.fd.region_lo_index = b.lo_index.get();
    b.fd.region_hi_index = b.hi_index.get();
    b.fd.region_lo_gray = b.lo_gray.get();
    b.fd.region_hi_gray = b.hi_gray.get();
    b.fd.region_lo_raw = b.lo_raw.get();
    b.fd.region_hi_raw = b.hi_raw.get();
    b.fd.raw_image = b.raw_image.get();
    b.fd.value_image = b.value_image.get();
    b.fd.gray_palette = b.gray_palette.get();
    b.fd.color_palette = b.color_palette.get();
    b.fd.alarm_palettes = b.alarm_palettes.get();
    b.out = a.out;
    b.out.yuv_out = b.yuv.get();
    b.out.bar_image = b.bar.get();
    b.out.color_lut = b.color_lut.get();
}

template <typename T>
bool same(const Exact<T>& a, const Exact<T>& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.get(), b.get(), a.bytes()) == 0);
}

// Everything the two colour operations write into the host's buffers.
bool same_results(const Frame& a, const Frame& b) {
    return same(a.gray_lut, b.gray_lut) && same(a.region_map, b.region_map) &&
           same(a.lo_index, b.lo_index) && same(a.hi_index, b.hi_index) && same(a.lo_gray, b.lo_gray) &&
           same(a.hi_gray, b.hi_gray) && same(a.lo_raw, b.lo_raw) && same(a.hi_raw, b.hi_raw) &&
           same(a.value_image, b.value_image) && same(a.gray_palette, b.gray_palette) &&
           same(a.yuv, b.yuv) && same(a.bar, b.bar) && same(a.color_lut, b.color_lut) &&
           std::memcmp(&a.fd, &b.fd, 3) == 0 && a.out.bar_rows == b.out.bar_rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    uint32_t sw, sh, dw, dh;
    if (in.range(0, 15) == 0) {  // sizes below the minimum
        sw = in.range(0, 40);
        sh = in.range(0, 40);
    } else {
        sw = in.range(32, 72);
        sh = in.range(32, 72);
    }
    switch (in.range(0, 3)) {
    case 0: dw = sw; dh = sh; break;
    case 1: dw = 2 * sw; dh = 2 * sh; break;
    case 2: { const uint32_t k = in.range(1, 3); dw = k * sw; dh = k * sh; break; }
    default: dw = in.range(32, 160); dh = in.range(32, 160);
    }
    Engine engine;
    if (!engine.create(sw, sh, static_cast<int32_t>(dw), static_cast<int32_t>(dh), 4u << 20))
        return 0;
    const uint32_t src_pixels = sw * sh, dst_pixels = (dw & 0xFFFF) * (dh & 0xFFFF);

    Frame f, twin;
    CE_ColorParam p;
    // With a whole enlargement (the set-up the region mask presumes) a twin
    // engine, whose work memory starts with other bytes and which runs the
    // plain scalar forms, processes every frame beside the engine, which runs
    // one of the machine's fast forms (a different one from frame to frame
    // and input to input: portable, AVX2, ...). On each
    // frame whose gray frame has source or output size (so that every work
    // buffer a result depends on is rewritten), both must give the same
    // bytes; otherwise the library read work memory it had not written, or a
    // fast form differs from its scalar form.
    const bool whole = sw >= 32 && sh >= 32 && dw % sw == 0 && dh % sh == 0 && dw / sw == dh / sh;
    Engine twin_engine;
    if (whole) twin_engine.create(sw, sh, static_cast<int32_t>(dw), static_cast<int32_t>(dh), 4u << 20, 0x5A);
    auto configure = [&](int32_t key, int32_t value) {
        engine.set(key, value);
        if (whole) twin_engine.set(key, value);
    };

    const int frames = static_cast<int>(in.range(1, 3));
    for (int n = 0; n < frames; ++n) {
        static const int32_t modes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 10};
        configure(CE_KEY_ALARM_MODE, in.pick(modes));
        static const int32_t styles[] = {0, 1, 1, 2};
        configure(CE_KEY_ALARM_STYLE, in.pick(styles));
        configure(CE_KEY_NR_STRENGTH, in.u8());

        random_param(in, p, sw, sh, dw, dh);
        prepare_frame(in, f, p, src_pixels, dst_pixels, n > 0 && in.flag());
        const bool compare = whole && ((p.frame_width == sw && p.frame_height == sh) ||
                                       (p.frame_width == dw && p.frame_height == dh));
        const bool run_nr = in.range(0, 2) == 0;
        if (whole) copy_frame(f, twin);

        const char* form = fuzzin::fast_form(static_cast<uint32_t>(n) + sw + dh);
        int32_t rc_bar, rc_map;
        bool nr;
        {
            fuzzin::UseForm use(form);
            rc_bar = CE_ColorBarCalc_Process(engine.handle, &p, &f.fd);
            if (!fuzzin::known_code(rc_bar)) fail("ColorBarCalc code", rc_bar);
            if (rc_bar == CE_ERR_FRAME_SIZE && sw >= 32 && sh >= 32) fail("size refused", sw, sh);
            // A host would not colour a frame whose calculation failed.
            rc_map = rc_bar == CE_OK ? CE_ColorMap_Process(engine.handle, &p, &f.fd, &f.out) : 1;
            if (rc_bar == CE_OK && !fuzzin::known_code(rc_map)) fail("ColorMap code", rc_map);
            nr = rc_map == CE_OK && run_nr;
            if (nr && CE_YUVNR_Process(engine.handle, f.yuv.get(), f.nr_out.get()) != CE_OK)
                fail("YUVNR code");
        }

        if (whole) {
            fuzzin::UseForm use("plain");
            const int32_t twin_bar = CE_ColorBarCalc_Process(twin_engine.handle, &p, &twin.fd);
            const int32_t twin_map =
                twin_bar == CE_OK ? CE_ColorMap_Process(twin_engine.handle, &p, &twin.fd, &twin.out) : 1;
            if (nr) CE_YUVNR_Process(twin_engine.handle, twin.yuv.get(), twin.nr_out.get());
            if (twin_bar != rc_bar || twin_map != rc_map) fail("twin engine codes", twin_bar, twin_map);
            if (compare && !same_results(f, twin))
                fail("twin engine (plain forms, other work-memory bytes) gave other results than", form, n);
            if (compare && nr && !same(f.nr_out, twin.nr_out))
                fail("twin engine gave another noise reduction than", form, n);
        }
    }
    return 0;
}
