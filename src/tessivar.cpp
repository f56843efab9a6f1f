// The library's front door: the 13 CE_ entry points, in the order of
// include/tessivar.h. Each checks its arguments in the documented order and
// hands over to its step. The entry points that run hot steps make the
// kernel choice for the call here (simd/kernels.h) and pass it down.
#include "tessivar.h"

#include "auxiliary/auxiliary.h"
#include "colorbar/colorbar.h"
#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/kernels.h"

using tessivar::kernels_for_call;

extern "C" {

CE_API int32_t CE_GetVersion(void) { return CE_VERSION; }

CE_API int32_t CE_GetMemSize(const CE_CreateParam* param, CE_MemTab* tab) {
    if (param == nullptr || tab == nullptr) return CE_ERR_NULL;
    if (param->dst_width < CE_MIN_DIMENSION || param->dst_height < CE_MIN_DIMENSION) {
        return CE_ERR_IMAGE_SIZE;
    }
    return tessivar::size_memory_table(param, tab);
}

CE_API int32_t CE_AllocMemTab(CE_MemTab* tab, int32_t count) {
    if (tab == nullptr) return CE_ERR_NULL;
    if (count < 1) return CE_ERR_COUNT;
    return tessivar::allocate_memory_table(tab, count);
}

CE_API int32_t CE_FreeMemTab(CE_MemTab* tab, int32_t count) {
    if (tab == nullptr) return CE_ERR_NULL;
    if (count < 1) return CE_ERR_COUNT;
    return tessivar::free_memory_table(tab, count);
}

CE_API int32_t CE_Create(const CE_CreateParam* param, const CE_MemTab* tab, CE_Engine** handle) {
    if (param == nullptr || tab == nullptr || handle == nullptr) return CE_ERR_NULL;
    if (tab[0].base == nullptr || tab[1].base == nullptr) return CE_ERR_NULL;
    if (param->dst_width < CE_MIN_DIMENSION || param->dst_height < CE_MIN_DIMENSION) {
        return CE_ERR_IMAGE_SIZE;
    }
    if (tab[0].size < sizeof(CE_Engine)) return CE_ERR_MEM_SIZE;
    return tessivar::create_engine(param, tab, handle);
}

CE_API int32_t CE_SetConfig(CE_Engine* handle, int32_t type, const void* buffer, int32_t size) {
    if (handle == nullptr) return CE_ERR_NULL;
    return tessivar::set_config(*handle, type, buffer, size);
}

CE_API int32_t CE_GetConfig(CE_Engine* handle, int32_t type, void* buffer, int32_t size) {
    if (handle == nullptr || buffer == nullptr) return CE_ERR_NULL;
    return tessivar::get_config(*handle, type, buffer, size);
}

CE_API int32_t CE_ColorBarCalc_Process(CE_Engine* engine, const CE_ColorParam* param,
                                       CE_FrameData* frame) {
    if (engine == nullptr || param == nullptr || frame == nullptr) return CE_ERR_PARAM;
    if (engine->src_height < CE_MIN_DIMENSION || engine->src_width < CE_MIN_DIMENSION ||
        engine->dst_height < CE_MIN_DIMENSION || engine->dst_width < CE_MIN_DIMENSION) {
        return CE_ERR_FRAME_SIZE;
    }
    // Only frames with the alarm run hot steps here (the raw range and the
    // region mask); the others skip the choice and its environment reads.
    const tessivar::Kernels k =
        param->alarm_enable == 1 ? kernels_for_call() : tessivar::kPlainKernels;
    return tessivar::colorbar_calc(k, engine, param, frame);
}

CE_API int32_t CE_ColorMap_Process(CE_Engine* engine, const CE_ColorParam* param,
                                   CE_FrameData* frame, CE_ColorMapOut* out) {
    if (engine == nullptr || param == nullptr || frame == nullptr || out == nullptr) {
        return CE_ERR_PARAM;
    }
    // A gray frame without columns has no scale; refused before anything is written.
    if (param->frame_width == 0) return CE_ERR_PARAM;
    return tessivar::colormap_process(kernels_for_call(), engine, param, frame, out);
}

CE_API int32_t CE_PC_8bitToRGB(int32_t mode, const int32_t* indices, uint32_t count,
                               const uint32_t* palette, uint32_t* out) {
    if (indices == nullptr || palette == nullptr || out == nullptr) return CE_ERR_PARAM;
    return tessivar::palette_to_rgb(mode, indices, count, palette, out);
}

CE_API int32_t CE_PD_Process(const CE_PDParam* param, CE_PDOut* out) {
    if (param == nullptr || out == nullptr) return CE_ERR_PARAM;
    tessivar::pd_process(param, out);
    return CE_OK;
}

CE_API int32_t CE_ImageEnhance_Process(CE_Engine* engine, const uint8_t* mask,
                                       const int8_t* delta, uint8_t* image) {
    if (engine == nullptr) return CE_ERR_PARAM;
    // The pixel count is recorded before the buffers are checked (in the step).
    return tessivar::image_enhance(kernels_for_call(), engine, mask, delta, image);
}

CE_API int32_t CE_YUVNR_Process(CE_Engine* engine, const uint8_t* src, uint8_t* dst) {
    if (engine == nullptr || src == nullptr || dst == nullptr) return CE_ERR_NULL;
    tessivar::nr_select_weights(engine, engine->nr_strength);
    tessivar::nr_filter_frame(kernels_for_call(), engine, src, dst);
    return CE_OK;
}

}  // extern "C"
