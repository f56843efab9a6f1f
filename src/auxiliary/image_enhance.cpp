// CE_ImageEnhance_Process: adds a signed offset image to an 8-bit image in
// place, skipping protected pixels and saturating to 0..255.
#include <cstdint>

#include "engine/engine.h"
#include "simd/dispatch.h"
#include "simd/loops.h"
#include "tessivar.h"

namespace {

// Mask values at or above this level protect their pixel.
constexpr uint8_t kEnhanceProtectLevel = 230;

// The vectorised loop reads ahead of its writes, so it needs inputs that
// either are the image itself or lie wholly outside it.
bool separate_or_same(const uint8_t* in, const uint8_t* image, uint32_t count) {
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(image);
    return a == b || a + count <= b || b + count <= a;
}

}  // namespace

extern "C" CE_API int32_t CE_ImageEnhance_Process(CE_Engine* engine, const uint8_t* mask,
                                                  const int8_t* delta, uint8_t* image) {
    if (engine == nullptr) return CE_ERR_PARAM;

    // The count is recorded before the buffers are checked.
    const uint32_t count =
        static_cast<uint32_t>(engine->src_width) * static_cast<uint32_t>(engine->src_height);
    engine->enhance_pixels = count;

    if (mask == nullptr || delta == nullptr || image == nullptr) return CE_ERR_PARAM;

    if (tessivar::use_fast_paths() && separate_or_same(mask, image, count) &&
        separate_or_same(reinterpret_cast<const uint8_t*>(delta), image, count)) {
        tessivar::enhance_fast(mask, delta, image, count);
        return CE_OK;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (mask[i] >= kEnhanceProtectLevel) continue;
        int32_t s = static_cast<int32_t>(image[i]) + static_cast<int32_t>(delta[i]);
        if (s < 0) s = 0;
        if (s > 255) s = 255;
        image[i] = static_cast<uint8_t>(s);
    }
    return CE_OK;
}
