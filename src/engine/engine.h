// The engine record that lives in the instance block of the memory table.
// Its address is the handle the host passes to every call.
#ifndef TESSIVAR_ENGINE_H
#define TESSIVAR_ENGINE_H

#include <cstdint>

#include "tessivar.h"

struct CE_Engine {
    uint8_t  alarm_mode;     // key 16
    uint8_t  alarm_style;    // key 17
    uint8_t  region_count;   // regions inside the raw range (multi-region mode)
    uint16_t default_width;  // key 0
    uint16_t default_height; // key 1
    uint16_t active_width;   // key 2
    uint16_t active_height;  // key 3
    uint16_t src_width;
    uint16_t src_height;
    uint16_t frame_width;    // gray_image width of the current colour-map call
    uint16_t frame_height;
    uint16_t dst_width;
    uint16_t dst_height;
    uint16_t raw_max;        // raw range of the current frame
    uint16_t raw_min;
    uint32_t src_pixels;
    uint32_t dst_pixels;
    uint32_t enhance_pixels;
    float    scale;          // horizontal up-scale factor of the current call

    // Work buffers, all inside the work memory (block order of the layout).
    uint8_t*  stretch_out_low;
    uint8_t*  stretch_out_mid;
    uint8_t*  stretch_out_high;
    uint8_t*  stretch_joined;
    uint8_t*  stretch_map;
    uint8_t*  stretch_in_low;
    uint8_t*  stretch_in_mid;
    uint8_t*  stretch_in_high;
    uint32_t* bar_palette;
    uint32_t* map_palette;
    uint8_t*  region_enable;
    uint8_t*  quant_image;
    uint8_t*  scaled_quant;
    uint8_t*  bordered_image;
    uint8_t*  smoothed_image;
    uint8_t*  region_lo_level;
    uint8_t*  region_hi_level;
    uint8_t*  scaled_gray;
    uint8_t*  yuv_planes;

    uint8_t nr_strength;     // key 18
    uint8_t nr_weights[40];  // range weights of the noise reduction
    uint8_t* nr_u_in;
    uint8_t* nr_v_in;
    uint8_t* nr_u_out;
    uint8_t* nr_v_out;
};

namespace tessivar {

// Size of the instance block that CE_GetMemSize asks for.
constexpr uint32_t kInstanceBytes = 384;
static_assert(sizeof(CE_Engine) <= kInstanceBytes, "engine record must fit its block");

// Steps of the engine entry points, after the argument checks of
// src/tessivar.cpp.
int32_t size_memory_table(const CE_CreateParam* param, CE_MemTab* tab);
int32_t allocate_memory_table(CE_MemTab* tab, int32_t count);
int32_t free_memory_table(CE_MemTab* tab, int32_t count);
int32_t create_engine(const CE_CreateParam* param, const CE_MemTab* tab, CE_Engine** handle);
int32_t set_config(CE_Engine& e, int32_t type, const void* buffer, int32_t size);
int32_t get_config(const CE_Engine& e, int32_t type, void* buffer, int32_t size);

}  // namespace tessivar

#endif  // TESSIVAR_ENGINE_H
