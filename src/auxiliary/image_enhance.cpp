// Image enhancement: adds a signed offset image to an 8-bit image in place,
// skipping protected pixels and saturating to 0..255.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "engine/engine.h"
#include "simd/kernel_table.h"
#include "tessivar.h"

namespace tessivar {
namespace {

// The vector forms read ahead of their writes, so they need inputs that
// either are the image itself or lie wholly outside it.
bool separate_or_same(const uint8_t* in, const uint8_t* image, uint32_t count) {
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(image);
    return a == b || a + count <= b || b + count <= a;
}

}  // namespace

int32_t image_enhance(Kernels k, CE_Engine* engine, const uint8_t* mask, const int8_t* delta,
                      uint8_t* image) {
    // The count is recorded before the buffers are checked.
    const uint32_t count =
        static_cast<uint32_t>(engine->src_width) * static_cast<uint32_t>(engine->src_height);
    engine->enhance_pixels = count;

    if (mask == nullptr || delta == nullptr || image == nullptr) return CE_ERR_PARAM;

    const bool apart = separate_or_same(mask, image, count) &&
                       separate_or_same(reinterpret_cast<const uint8_t*>(delta), image, count);
    (apart ? k.forms().enhance : enhance_ref)(mask, delta, image, count);
    return CE_OK;
}

}  // namespace tessivar
