// RGB24 pictures to PNG: fast (the default: no row filter, one libdeflate
// stream at its fastest level; about 1.1-1.3x the size of small) or small
// (libpng's own adaptive filters and zlib level 6, the smallest of the two
// and several times slower).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tessivar_host {

enum class PngCompression { fast, small };

// "fast" or "small"; SettingError otherwise.
PngCompression png_compression_from(const std::string& name);

// Writes the PNG of width x height RGB24 pixels (rows packed) to f. False
// with a message in *error when encoding or writing fails.
bool encode_png_rgb(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height, PngCompression compression,
                    std::string* error);

}  // namespace tessivar_host
