// A host's view of one camera: an engine plus every buffer the per-frame
// calls exchange, filled with a real or synthetic thermal frame.
#ifndef TESSIVAR_BENCH_SCENE_H
#define TESSIVAR_BENCH_SCENE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessivar.h"
#include "tessivar_testing/engine.h"

namespace bench {

struct SizePair {
    uint32_t sw, sh, dw, dh;
    std::string name() const;
};

// The three size pairs every call is measured at.
const std::vector<SizePair>& size_pairs();

// A 14-bit raw frame of sw x sh: the real sample frame when `real` and the
// file is there (then only 640 x 480), otherwise a synthetic scene.
std::vector<uint16_t> make_raw(uint32_t sw, uint32_t sh, bool real, bool* got_real);

struct Scene {
    SizePair size{};
    std::unique_ptr<tessivar_testing::OwnedEngine> owner;
    CE_Engine* engine = nullptr;  // owner's

    std::vector<uint16_t> raw;
    uint16_t raw_min = 0, raw_max = 0;
    std::vector<uint8_t> gray_lut_master, gray_lut, gray;  // gray at source size
    std::vector<uint32_t> gray_palette, color_palette, alarm_palettes;
    std::vector<uint8_t> region_map, lo_index, hi_index, lo_gray, hi_gray;
    std::vector<uint16_t> lo_raw, hi_raw;
    std::vector<int32_t> value_image;
    std::vector<uint8_t> yuv, yuv_nr, bar;
    std::vector<uint32_t> color_lut;
    std::vector<uint8_t> mask, image;  // image enhancement (source size)
    std::vector<int8_t> delta;
    uint16_t thr_lo = 0, thr_hi = 0;

    CE_FrameData frame{};
    CE_ColorParam param{};
    CE_ColorMapOut out{};

    Scene(const SizePair& s, std::vector<uint16_t> raw_frame);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void set_config(int32_t key, int32_t value);
    // Writes the alarm thresholds afresh, as a host does before every frame.
    void reset_thresholds();
    int32_t color_bar(uint8_t alarm);
    int32_t color_map(uint8_t alarm, uint8_t source, uint8_t fast_chroma);
    int32_t noise_reduction();
};

}  // namespace bench

#endif  // TESSIVAR_BENCH_SCENE_H
