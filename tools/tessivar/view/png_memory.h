// PNG encoding into memory (libpng), fast compression: the viewer sends
// thumbnails and exported pictures without touching the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view {

// 8-bit RGB, width x height, row by row.
std::string encode_png_rgb(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);

}  // namespace view
