// RGB24 pictures to PNG: fast (the default: no row filter, one zlib stream
// at the compressor's fastest level, ISA-L's igzip where the build has it,
// else libdeflate; about 1.2-1.4x the size of small) or small
// (libpng's own adaptive filters and zlib level 6, the smallest of the two
// and many times slower).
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
