/*
 * Prepares the input and calls for benchmarking the engine: a raw frame, read from a sample file
 * or generated, and a Scene that derives a gray picture, palettes, thresholds and test images from
 * it. The constructor fills the buffers, stores their addresses in frame and out, then applies
 * three settings. Later calls change param and the first threshold entry and pass the same
 * structures again, so the vectors must not be reallocated after construction. color_map writes
 * yuv and noise_reduction reads it, so run them in that order to filter a rendered picture.
 */
#include "bench_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#if TESSIVAR_BENCH_TIFF
#include <tiffio.h>
#endif

namespace bench {

// Source size first, then output size, e.g. "160x120_640x480".
std::string SizePair::name() const {
    return std::to_string(sw) + "x" + std::to_string(sh) + "_" + std::to_string(dw) + "x" +
           std::to_string(dh);
}

const std::vector<SizePair>& size_pairs() {
    // Covers enlargement by 4, by 2, by fractional factors (384 to 640 is 5/3) and no scaling at
    // all.
    static const std::vector<SizePair> pairs = {
        {160, 120, 640, 480}, {384, 288, 768, 576}, {384, 288, 640, 480}, {384, 288, 800, 600},
        {640, 480, 640, 480}};
    return pairs;
}

namespace {

// The camera's 16-bit samples (about 17900..20300) shifted into the 14-bit
// range the engine takes, keeping their noise and detail.
bool read_real_frame(std::vector<uint16_t>& out) {
    const char* env = std::getenv("TESSIVAR_BENCH_FRAME");
    const std::string path = env ? env : std::string(TESSIVAR_BENCH_DATA_DIR) + "/ir_2412_raw.tif";
    std::vector<uint16_t> v(640 * 480);
    bool ok = false;
#if TESSIVAR_BENCH_TIFF
    TIFFSetWarningHandler(nullptr);
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        uint32_t w = 0, h = 0;
        uint16_t bits = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        // The buffer holds exactly 640 x 480 samples and rows are stored at r * w, so other
        // dimensions are refused. A tag that cannot be read leaves its 0 and is refused too.
        if (w == 640 && h == 480 && bits == 16) {
            ok = true;
            for (uint32_t r = 0; r < h && ok; ++r) {
                ok = TIFFReadScanline(tif, v.data() + r * w, r) == 1;
            }
        }
        TIFFClose(tif);
    }
#else
    // Baseline little-endian TIFF with its one strip at offset 204.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char b[2];
        ok = std::fseek(f, 204, SEEK_SET) == 0;
        for (size_t i = 0; ok && i < v.size(); ++i) {
            ok = std::fread(b, 1, 2, f) == 2;
            // Low byte first: bytes 0x20, 0x4E give 0x4E20 = 20000. After a short read this value
            // is meaningless, but ok is false and the whole buffer is dropped.
            v[i] = static_cast<uint16_t>(b[0] | b[1] << 8);
        }
        std::fclose(f);
    }
#endif
    // A failure leaves out untouched.
    if (!ok) return false;
    // A sample of 17900 becomes 5900 and 20300 becomes 8300. The clamp matters because samples
    // later index the gray table directly.
    for (auto& s : v) s = static_cast<uint16_t>(std::clamp<int>(int(s) - 12000, 0, 16383));
    out = std::move(v);
    return true;
}

// A smooth background with a few warm bodies and sensor noise.
std::vector<uint16_t> synthetic_frame(uint32_t w, uint32_t h) {
    // The fixed seed gives the same frame on each run with the same standard library.
    std::mt19937 rng(12345);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    std::vector<uint16_t> v(size_t(w) * h);
    // Each row is centre x, centre y, width and peak height. The first three are fractions of the
    // frame, so the scene keeps its layout at other sizes.
    const float blobs[4][4] = {
        {0.3f, 0.4f, 0.08f, 1800.0f}, {0.7f, 0.6f, 0.12f, 1200.0f},
        {0.5f, 0.2f, 0.05f, 2300.0f}, {0.15f, 0.8f, 0.1f, 900.0f}};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float fx = float(x) / w, fy = float(y) / h;
            float t = 6000.0f + 400.0f * fx + 250.0f * fy;
            for (const auto& b : blobs) {
                const float dx = fx - b[0], dy = fy - b[1];
                // A Gaussian bump: the full b[3] at the centre, about 0.61 of it one width away,
                // so 1800 falls to about 1092.
                t += b[3] * std::exp(-(dx * dx + dy * dy) / (2 * b[2] * b[2]));
            }
            t += noise(rng);
            v[size_t(y) * w + x] = static_cast<uint16_t>(std::clamp(t, 0.0f, 16383.0f));
        }
    }
    return v;
}

// The bounds are long because std::clamp needs one common type and lround returns long.
uint8_t clamp8(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Packs one palette entry as U, Y, V, Y from the top byte down, in full range. White gives Y 255
// and U and V 128, so the word is 0x80FF80FF.
uint32_t pack_rgb(float r, float g, float b) {
    const uint8_t y = clamp8(0.299f * r + 0.587f * g + 0.114f * b);
    const uint8_t u = clamp8(128.0f - 0.169f * r - 0.331f * g + 0.5f * b);
    const uint8_t v = clamp8(128.0f + 0.5f * r - 0.419f * g - 0.081f * b);
    return uint32_t(u) << 24 | uint32_t(y) << 16 | uint32_t(v) << 8 | y;
}

}  // namespace

std::vector<uint16_t> make_raw(uint32_t sw, uint32_t sh, bool real, bool* got_real) {
    std::vector<uint16_t> v;
    // The file is tried only for a 640 x 480 request. Other sizes get the synthetic frame even
    // when real is set, and got_real tells the caller which one it received.
    const bool ok = real && sw == 640 && sh == 480 && read_real_frame(v);
    if (got_real) *got_real = ok;
    return ok ? v : synthetic_frame(sw, sh);
}

// raw_frame must hold sw * sh samples and must not be empty: its minimum and maximum are
// dereferenced, and gray reads one sample per source pixel.
Scene::Scene(const SizePair& s, std::vector<uint16_t> raw_frame) : size(s), raw(std::move(raw_frame)) {
    try {
        owner = std::make_unique<tessivar_testing::OwnedEngine>(s.sw, s.sh, int32_t(s.dw), int32_t(s.dh));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine creation failed for %s: %s\n", s.name().c_str(), e.what());
        std::abort();
    }
    engine = owner->get();
    const size_t sn = size_t(s.sw) * s.sh, dn = size_t(s.dw) * s.dh;

    raw_min = *std::min_element(raw.begin(), raw.end());
    raw_max = *std::max_element(raw.begin(), raw.end());
    // A linear automatic gain over the frame's range, as a host would build.
    gray_lut_master.resize(CE_RAW_LEVELS);
    for (int r = 0; r < CE_RAW_LEVELS; ++r) {
        const int c = std::clamp(r, int(raw_min), int(raw_max));
        // With a range of 6000..8000, level 7000 gives 1000 * 255 / 2000 = 127. Levels outside the
        // range take the end values, and a flat frame maps to 0 instead of dividing by zero.
        gray_lut_master[r] =
            static_cast<uint8_t>(raw_max > raw_min ? (c - raw_min) * 255 / (raw_max - raw_min) : 0);
    }
    gray_lut = gray_lut_master;
    gray.resize(sn);
    for (size_t i = 0; i < sn; ++i) gray[i] = gray_lut_master[raw[i]];

    gray_palette.assign(256, 0);
    color_palette.resize(256);
    for (int i = 0; i < 256; ++i) {  // an "iron" ramp: black, purple, red, yellow, white
        // Red is full from t = 0.625, green climbs between 0.4 and 0.9, and blue returns last to
        // reach white at t = 1.
        const float t = i / 255.0f;
        color_palette[i] = pack_rgb(255 * std::min(1.0f, 1.6f * t),
                                    255 * std::clamp(2.0f * t - 0.8f, 0.0f, 1.0f),
                                    255 * (t < 0.3f ? t / 0.3f * 0.6f : std::clamp(3.0f * t - 2.0f, 0.0f, 1.0f)));
    }
    alarm_palettes.resize(CE_MAX_REGIONS * 256);
    for (int p = 0; p < CE_MAX_REGIONS; ++p) {
        for (int i = 0; i < 256; ++i) {
            // Palettes lie end to end, 256 entries each. Even ones go from yellow to orange, odd
            // ones from blue towards cyan.
            alarm_palettes[p * 256 + i] =
                p % 2 == 0 ? pack_rgb(255, 255 - i * 0.5f, 0) : pack_rgb(0, 128 + i * 0.5f, 255);
        }
    }
    region_map.assign(dn, 0);
    lo_index.assign(CE_MAX_REGIONS, 0);
    hi_index.assign(CE_MAX_REGIONS, 0);
    lo_gray.assign(CE_MAX_REGIONS, 0);
    hi_gray.assign(CE_MAX_REGIONS, 0);
    lo_raw.assign(CE_MAX_REGIONS, 0);
    hi_raw.assign(CE_MAX_REGIONS, 0);
    // The hottest quarter of the frame's range raises the alarm.
    thr_lo = static_cast<uint16_t>(raw_min + (raw_max - raw_min) * 3 / 4);
    thr_hi = raw_max;
    reset_thresholds();

    value_image.resize(dn);
    std::mt19937 rng(7);
    // Values run from -100 to 399, so they fall on both sides of value_threshold (50) and
    // value_max (300).
    for (auto& v : value_image) v = int32_t(rng() % 500) - 100;
    yuv.assign(2 * dn, 0);
    yuv_nr.assign(2 * dn, 0);
    bar.assign(256 * CE_BAR_ROW_BYTES, 0);
    color_lut.assign(CE_RAW_LEVELS, 0);
    mask.resize(sn);
    delta.resize(sn);
    image.resize(sn);
    for (size_t i = 0; i < sn; ++i) {
        mask[i] = static_cast<uint8_t>(rng());
        // The remainder is unsigned, so 5 - 20 wraps round, and the narrowing cast brings it back
        // to -15. Results lie in -20..20.
        delta[i] = static_cast<int8_t>(rng() % 41 - 20);
        image[i] = gray[i];
    }

    // These are bare pointers into the vectors, so they are taken only after every buffer has its
    // final size.
    frame.gray_lut = gray_lut.data();
    frame.gray_image = gray.data();
    frame.region_map = region_map.data();
    frame.region_lo_index = lo_index.data();
    frame.region_hi_index = hi_index.data();
    frame.region_lo_gray = lo_gray.data();
    frame.region_hi_gray = hi_gray.data();
    frame.region_lo_raw = lo_raw.data();
    frame.region_hi_raw = hi_raw.data();
    frame.raw_image = raw.data();
    frame.value_image = value_image.data();
    frame.gray_palette = gray_palette.data();
    frame.color_palette = color_palette.data();
    frame.alarm_palettes = alarm_palettes.data();

    param.bar_mode = 0;
    param.source = 0;
    param.bar_upper = 255;
    param.bar_lower = 0;
    param.region_total = 1;
    param.value_threshold = 50;
    param.value_max = 300;
    param.value_span = 256;
    param.bar_raw_high = raw_max;
    param.bar_raw_low = raw_min;
    // Marks the middle third of the range: 6000..8000 gives 6666 and 7333.
    param.mid_raw_low = static_cast<uint16_t>(raw_min + (raw_max - raw_min) / 3);
    param.mid_raw_high = static_cast<uint16_t>(raw_min + (raw_max - raw_min) * 2 / 3);
    param.frame_width = static_cast<uint16_t>(s.sw);
    param.frame_height = static_cast<uint16_t>(s.sh);

    out.yuv_out = yuv.data();
    out.bar_image = bar.data();
    out.color_lut = color_lut.data();

    set_config(CE_KEY_ALARM_MODE, 3);  // between two thresholds
    set_config(CE_KEY_ALARM_STYLE, 0);
    set_config(CE_KEY_NR_STRENGTH, 0);
}

Scene::~Scene() = default;

void Scene::set_config(int32_t key, int32_t value) {
    CE_ConfigItem item{key, value};
    // A refused setting ends the process, so nothing is measured under a configuration the engine
    // did not accept.
    if (CE_SetConfig(engine, CE_CFG_SINGLE, &item, sizeof item) != CE_OK) {
        std::fprintf(stderr, "CE_SetConfig(%d, %d) failed\n", key, value);
        std::abort();
    }
}

void Scene::reset_thresholds() {
    // Written in place, so the pointers in frame stay valid. Only entry 0 is set, matching
    // region_total = 1.
    lo_raw[0] = thr_lo;
    hi_raw[0] = thr_hi;
}

int32_t Scene::color_bar(uint8_t alarm) {
    // Each call starts from the same thresholds, whatever the arrays held before.
    reset_thresholds();
    param.alarm_enable = alarm;
    return CE_ColorBarCalc_Process(engine, &param, &frame);
}

int32_t Scene::color_map(uint8_t alarm, uint8_t source, uint8_t fast_chroma) {
    // These values stay in param, so a later color_bar still sees the source chosen here.
    param.alarm_enable = alarm;
    param.source = source;
    param.fast_chroma = fast_chroma;
    return CE_ColorMap_Process(engine, &param, &frame, &out);
}

// The result goes to yuv_nr, so repeated calls filter the same input. The constructor sets the
// strength to 0; set CE_KEY_NR_STRENGTH first to measure another.
int32_t Scene::noise_reduction() { return CE_YUVNR_Process(engine, yuv.data(), yuv_nr.data()); }

}  // namespace bench
