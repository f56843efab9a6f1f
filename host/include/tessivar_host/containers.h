// Decoders for the plain image containers (16-bit grayscale TIFF, PNG, PGM,
// headerless raw). All take the whole file in memory and a name used in
// error messages; all throw Error on any malformed or unsupported input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"

namespace tessivar_host {

using Bytes = std::vector<uint8_t>;

// Reads a whole file. Refuses files above max_bytes.
Bytes read_file(const std::string& path, uint64_t max_bytes = uint64_t(4) << 30);

// One-sample 16-bit (or 8-bit, widened) TIFF through libtiff.
RawFrame decode_tiff(const uint8_t* data, size_t size, const std::string& name);

// Grayscale PNG, 16-bit (or 8-bit, widened), through libpng. Samples are
// returned in PNG byte order (big-endian), as the standard defines.
RawFrame decode_png_gray(const uint8_t* data, size_t size, const std::string& name);

// Any PNG as 8-bit RGB (palettes, gray and alpha expanded or stripped).
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};
RgbImage decode_png_rgb8(const uint8_t* data, size_t size, const std::string& name);

// Binary PGM (P5); maxval above 255 means big-endian 16-bit samples.
RawFrame decode_pgm(const uint8_t* data, size_t size, const std::string& name);

// Headerless little-endian 16-bit frames of width x height; the size must
// be a whole number of frames. Returns every frame.
std::vector<RawFrame> decode_raw16(const uint8_t* data, size_t size, uint32_t width,
                                   uint32_t height, const std::string& name);

// Magic-number tests.
bool is_png(const uint8_t* data, size_t size);
bool is_tiff(const uint8_t* data, size_t size);

}  // namespace tessivar_host
