// CE_YUVNR_Process: edge-preserving noise reduction of a YUV 4:2:2 frame of
// the engine's destination size, at the configured strength.
#include "auxiliary/auxiliary.h"
#include "tessivar.h"

extern "C" CE_API int32_t CE_YUVNR_Process(CE_Engine* engine, const uint8_t* src,
                                           uint8_t* dst) {
    if (engine == nullptr || src == nullptr || dst == nullptr) return CE_ERR_NULL;
    tessivar::nr_select_weights(engine, engine->nr_strength);
    tessivar::nr_filter_frame(engine, src, dst);
    return CE_OK;
}
