// Decoders for the plain image containers (16-bit grayscale TIFF, PNG, PGM,
// headerless raw). Each reads from a ByteSource (a file piece by piece, or
// memory) or from a block of memory, takes a name used in error messages and
// throws Error on any malformed or unsupported input. Declared sizes are
// checked against a pixel budget before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessivar_host/byte_source.h"
#include "tessivar_host/frame.h"

namespace tessivar_host {

// Reads a whole (small) file. Refuses files above max_bytes, directories and
// anything that is not a regular file.
Bytes read_file(const std::string& path, uint64_t max_bytes = uint64_t(4) << 30);

// What a decoder may produce: at most max_pixels, and when width and height
// are not 0, exactly that size (checked from the header, before decoding).
struct DecodeLimits {
    uint64_t max_pixels = kMaxPixels;
    uint32_t width = 0, height = 0;
};

// One-sample 16-bit (or 8-bit, widened) TIFF through libtiff.
RawFrame decode_tiff(const ByteSource& src, const std::string& name, const DecodeLimits& limits = {});
RawFrame decode_tiff(const uint8_t* data, size_t size, const std::string& name);
// The size a TIFF declares, read from its first directory alone; false when
// it cannot be read.
bool tiff_dimensions(const ByteSource& src, uint32_t* width, uint32_t* height);

// Grayscale PNG, 16-bit (or 8-bit, widened), through libpng. Samples are
// returned in PNG byte order (big-endian), as the standard defines.
RawFrame decode_png_gray(const ByteSource& src, const std::string& name, const DecodeLimits& limits = {});
RawFrame decode_png_gray(const uint8_t* data, size_t size, const std::string& name);

// Any PNG as 8-bit RGB (palettes, gray and alpha expanded or stripped).
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};
RgbImage decode_png_rgb8(const uint8_t* data, size_t size, const std::string& name,
                         const DecodeLimits& limits = {});

// Binary PGM (P5); maxval above 255 means big-endian 16-bit samples.
RawFrame decode_pgm(const ByteSource& src, const std::string& name, const DecodeLimits& limits = {});
RawFrame decode_pgm(const uint8_t* data, size_t size, const std::string& name);

// Header of a PGM: size, sample width and where the samples start.
struct PgmHeader {
    uint32_t width = 0, height = 0;
    uint32_t maxval = 0;
    uint64_t data_offset = 0;
};
PgmHeader read_pgm_header(const ByteSource& src, const std::string& name, const DecodeLimits& limits = {});

// Frame index of headerless little-endian 16-bit raw, read from src.
RawFrame read_raw16_frame(const ByteSource& src, uint64_t index, uint32_t width, uint32_t height,
                          const std::string& name);
// The same into *frame, whose pixel buffer is reused.
void read_raw16_frame(const ByteSource& src, uint64_t index, uint32_t width, uint32_t height, const std::string& name,
                      RawFrame* frame);

// Headerless little-endian 16-bit frames of width x height; the size must
// be a whole number of frames. Returns every frame.
std::vector<RawFrame> decode_raw16(const uint8_t* data, size_t size, uint32_t width,
                                   uint32_t height, const std::string& name);

// Magic-number tests (on the first bytes of a file).
bool is_png(const uint8_t* data, size_t size);
bool is_tiff(const uint8_t* data, size_t size);

}  // namespace tessivar_host
