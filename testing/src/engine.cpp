/*
 * Drives the memory-table protocol in the order it needs, size, allocate, then create, and turns a
 * failing result code into an exception, so a constructed OwnedEngine has passed all three calls.
 * Its destructor gives the blocks back. The two wire() methods store the vectors' addresses in the
 * records, so a vector must outlive its record's use and not reallocate in the meantime.
 */
#include "tessivar_testing/engine.h"

#include <stdexcept>
#include <string>

namespace tessivar_testing {

namespace {

void check(int32_t rc, const char* call) {
    if (rc != CE_OK) throw std::runtime_error(std::string(call) + " returned " + std::to_string(rc));
}

}  // namespace

OwnedEngine::OwnedEngine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh) {
    CE_CreateParam p;
    std::memset(&p, 0, sizeof p);
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;
    std::memset(tab_, 0, sizeof tab_);
    check(CE_GetMemSize(&p, tab_), "CE_GetMemSize");
    check(CE_AllocMemTab(tab_, 2), "CE_AllocMemTab");
    const int32_t rc = CE_Create(&p, tab_, &engine_);
    if (rc != CE_OK) {
        // A destructor does not run for an object whose constructor throws, so the blocks are
        // given back here before check() raises.
        CE_FreeMemTab(tab_, 2);
        check(rc, "CE_Create");
    }
}

OwnedEngine::~OwnedEngine() { CE_FreeMemTab(tab_, 2); }

void OwnedEngine::set(int32_t key, int32_t value) {
    CE_ConfigItem item{key, value};
    check(CE_SetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item), "CE_SetConfig");
}

void FrameRecord::wire() {
    // The whole record is cleared first, so its other fields must be set after wire(), not before.
    std::memset(&fd, 0, sizeof fd);
    fd.gray_lut = gray_lut.data();
    fd.gray_image = gray_image.data();
    fd.region_map = region_map.data();
    fd.region_lo_index = lo_index.data();
    fd.region_hi_index = hi_index.data();
    fd.region_lo_gray = lo_gray.data();
    fd.region_hi_gray = hi_gray.data();
    fd.region_lo_raw = lo_raw.data();
    fd.region_hi_raw = hi_raw.data();
    fd.raw_image = raw_image.data();
    fd.value_image = value_image.data();
    fd.gray_palette = gray_palette.data();
    fd.color_palette = color_palette.data();
    fd.alarm_palettes = alarm_palettes.data();
}

void OutputRecord::wire() {
    out.yuv_out = yuv.data();
    out.bar_image = bar.data();
    out.color_lut = color_lut.data();
}

}  // namespace tessivar_testing
