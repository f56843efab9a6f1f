// PNG pictures in memory, for the viewer's downloads and thumbnails: the
// host's fast encoder writing into a memory stream, so nothing touches the
// disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view {

// 8-bit RGB, width x height, rows packed.
std::string png_bytes(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);

}  // namespace view
