// The one work-memory layout of an engine. CE_GetMemSize sizes the work
// memory with it and CE_Create carves the block with it, so the size asked
// for and the size carved always agree.
#ifndef TESSIVAR_WORK_LAYOUT_H
#define TESSIVAR_WORK_LAYOUT_H

#include <cstdint>

#include "engine/engine.h"

namespace tessivar {

// Byte offset of every named work buffer from the start of the work memory,
// and the total size. All sums are 64-bit so that no product or sum wraps,
// whatever 16-bit sizes the engine holds.
struct WorkOffsets {
    uint64_t stretch_out_low;
    uint64_t stretch_out_mid;
    uint64_t stretch_out_high;
    uint64_t stretch_joined;
    uint64_t stretch_map;
    uint64_t stretch_in_low;
    uint64_t stretch_in_mid;
    uint64_t stretch_in_high;
    uint64_t bar_palette;
    uint64_t map_palette;
    uint64_t region_enable;
    uint64_t quant_image;
    uint64_t scaled_quant;
    uint64_t bordered_image;
    uint64_t smoothed_image;
    uint64_t scaled_gray;
    uint64_t region_lo_level;
    uint64_t region_hi_level;
    uint64_t yuv_planes;
    uint64_t nr_u_in;
    uint64_t nr_v_in;
    uint64_t nr_u_out;
    uint64_t nr_v_out;
    uint64_t total;  // W: bytes of work memory the engine needs
};

// Offsets for an engine of these source and destination sizes.
WorkOffsets work_offsets(uint16_t src_width, uint16_t src_height, uint16_t dst_width,
                         uint16_t dst_height);

// Lays the engine's work buffers out in the block at `base` of `size` bytes,
// using the sizes stored in `engine`. Writes the needed size to `*total`
// (when not null) and returns CE_OK, CE_ERR_MEM_LIMIT when it exceeds
// CE_MEM_LIMIT, or CE_ERR_MEM_SIZE when it exceeds `size`. The buffer
// pointers are set only on success and only when `base` is not null (a null
// base just sizes).
int32_t layout_work_memory(CE_Engine& engine, void* base, uint32_t size, uint64_t* total);

}  // namespace tessivar

#endif  // TESSIVAR_WORK_LAYOUT_H
