/*
 * Turns the engine's numeric result codes into messages for people. Known codes get fixed wording
 * followed by the number in brackets, so a message can still be matched to the code that caused
 * it.
 */
#include "tessivar_host/result_text.h"

#include "tessivar.h"

namespace tessivar_host {

std::string result_text(int32_t rc) {
    const char* words = nullptr;
    switch (rc) {
        case CE_OK: words = "success"; break;
        case CE_ERR_ALLOC: words = "the system allocator returned no memory"; break;
        case CE_ERR_IMAGE_SIZE: words = "the output is smaller than 32x32"; break;
        case CE_ERR_PARAM: words = "a required argument is missing or out of range"; break;
        case CE_ERR_MEM_SIZE: words = "a memory block is too small for the engine"; break;
        case CE_ERR_FRAME_SIZE: words = "a frame or output side is below 32 pixels"; break;
        case CE_ERR_CFG_TYPE: words = "the configuration request type is not supported"; break;
        case CE_ERR_CFG_SIZE: words = "the configuration buffer has the wrong size for its type"; break;
        case CE_ERR_CFG_KEY: words = "the configuration key is not supported"; break;
        case CE_ERR_MODE: words = "a mode or style value is outside the supported set"; break;
        case CE_ERR_CFG_COUNT: words = "the configuration list count is outside 1..256"; break;
        case CE_ERR_NULL: words = "a handle, table, record or buffer is missing"; break;
        case CE_ERR_MEM_LIMIT: words = "the engine would need more work memory than allowed"; break;
        case CE_ERR_COUNT: words = "the memory table has no entries"; break;
        // Codes without a case of their own leave here, so words is set whenever the last return
        // is reached. A new case has to set it too: building a std::string from a null pointer is
        // undefined.
        default: return "unknown engine result " + std::to_string(rc);
    }
    return std::string(words) + " (" + std::to_string(rc) + ")";
}

}  // namespace tessivar_host
