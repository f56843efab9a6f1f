/*
 * Encodes packed RGB rows to PNG through a memory stream and returns the bytes as a string; a
 * wrong size or a failed encoding throws.
 */
#include "png_memory.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tessivar_host/png_encode.h"

namespace view {

std::string png_bytes(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    if (rgb.size() != size_t(w) * h * 3 || w == 0 || h == 0) throw std::invalid_argument("PNG picture size mismatch");
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    if (!f) throw std::runtime_error("PNG encoder: out of memory");
    std::string error;
    const bool ok = tessivar_host::encode_png_rgb(f, rgb.data(), w, h, tessivar_host::PngCompression::fast, &error);
    // Closing the stream brings data and size up to date, so it must come before they are read,
    // and also on failure.
    const bool closed = std::fclose(f) == 0;
    std::string out = ok && closed ? std::string(data, size) : std::string();
    std::free(data);
    if (!ok || !closed) throw std::runtime_error("PNG encoder: " + (error.empty() ? std::string("failed") : error));
    return out;
}

}  // namespace view
