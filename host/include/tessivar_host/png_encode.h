// RGB24 pictures to PNG: fast (the default: no row filter, one zlib stream
// at the compressor's fastest level, ISA-L's igzip where the build has it,
// else libdeflate, the file framed here; about 1.15-1.3x the size of small)
// or small (libpng's own adaptive filters and zlib level 6, the smallest of
// the two and many times slower).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessivar_host {

enum class PngCompression { fast, small };

// "fast" or "small"; SettingError otherwise.
PngCompression png_compression_from(const std::string& name);

// Writes the PNG of width x height RGB24 pixels (rows packed) to f. False
// with a message in *error when encoding or writing fails.
bool encode_png_rgb(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height, PngCompression compression,
                    std::string* error);

// A picture laid out as a PNG holds its rows: each row's RGB24 after a
// filter byte of 0 (none), rows png_row_bytes(width) apart. Drawn that way,
// the fast form compresses it where it lies, with no copy.
inline size_t png_row_bytes(uint32_t width) { return 1 + size_t(width) * 3; }
// Sizes rows for width x height, sets every filter byte to 0 and returns
// where the first row's pixels go (rows.data() + 1); draw with a stride of
// png_row_bytes(width), within each row's width * 3 bytes.
uint8_t* png_rows_canvas(std::vector<uint8_t>& rows, uint32_t width, uint32_t height);
// The PNG of such rows; false with a message, as encode_png_rgb, also where
// a filter byte is not 0.
bool encode_png_rows(FILE* f, const uint8_t* rows, uint32_t width, uint32_t height, PngCompression compression,
                     std::string* error);

}  // namespace tessivar_host
