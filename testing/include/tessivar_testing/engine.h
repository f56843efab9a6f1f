// An engine of given sizes in blocks from the library's own memory-table
// protocol, released with the owner; and the host buffers of a frame record
// and of a colour-map output record with the records wired to them. No test
// framework: failures throw std::runtime_error naming the call and its
// result code, so fuzzers and benchmarks can use them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tessivar.h"

namespace tessivar_testing {

class OwnedEngine {
public:
    OwnedEngine(uint32_t src_width, uint32_t src_height, int32_t dst_width, int32_t dst_height);
    ~OwnedEngine();
    OwnedEngine(const OwnedEngine&) = delete;
    OwnedEngine& operator=(const OwnedEngine&) = delete;

    CE_Engine* get() const { return engine_; }
    // One configuration key; throws when the engine refuses it.
    void set(int32_t key, int32_t value);

private:
    CE_MemTab tab_[2];
    CE_Engine* engine_ = nullptr;
};

// The host buffers of one frame record. Owners size and fill them, then
// call wire(); a buffer never given storage leaves its pointer null.
struct FrameRecord {
    std::vector<uint8_t> gray_lut, gray_image, region_map, lo_index, hi_index, lo_gray, hi_gray;
    std::vector<uint16_t> lo_raw, hi_raw, raw_image;
    std::vector<int32_t> value_image;
    std::vector<uint32_t> gray_palette, color_palette, alarm_palettes;
    CE_FrameData fd;

    FrameRecord() { std::memset(&fd, 0, sizeof fd); }
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // Points the record at the buffers (again after any buffer was replaced).
    void wire();
};

// The buffers of one colour-map output record.
struct OutputRecord {
    std::vector<uint8_t> yuv, bar;
    std::vector<uint32_t> color_lut;
    CE_ColorMapOut out;

    OutputRecord() { std::memset(&out, 0, sizeof out); }
    OutputRecord(const OutputRecord&) = delete;
    OutputRecord& operator=(const OutputRecord&) = delete;

    // Points the record at the buffers; bar_rows is kept.
    void wire();
};

}  // namespace tessivar_testing
