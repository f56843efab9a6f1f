/*
 * Throws errors that open with the input's name, and refuses image sizes that are zero or past the
 * supported limits.
 */
#include "tessivar_host/frame.h"

namespace tessivar_host {

void fail(const std::string& name, const std::string& what) {
    throw Error(name + ": " + what);
}

void check_dimensions(const std::string& name, uint64_t width, uint64_t height, uint64_t max_pixels) {
    if (width == 0 || height == 0)
        fail(name, "image has zero width or height");
    // A caller can lower the pixel limit but not raise it above kMaxPixels.
    if (max_pixels > kMaxPixels) max_pixels = kMaxPixels;
    // The sides are tested first, so the product is formed from bounded values.
    if (width > kMaxSide || height > kMaxSide || width * height > max_pixels)
        fail(name, "image size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is larger than supported (" + std::to_string(kMaxSide) +
                       " per side, " + std::to_string(max_pixels) + " pixels)");
}

}  // namespace tessivar_host
