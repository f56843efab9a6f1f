// Camera records of FLIR radiometric files: the FFF record (a header, a
// directory of typed entries, a raw-data entry holding the thermal frame and
// a camera-info entry holding the calibration), as carried in the APP1
// "FLIR" segments of a radiometric JPEG or back to back in a .seq file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/containers.h"
#include "tessivar_host/frame.h"

namespace tessivar_host {

// How the thermal frame is stored inside the raw-data entry.
enum class FffImageKind { plain, png, tiff };

// One parsed record. Pixels are decoded only by decode_fff_frame.
struct FffRecord {
    size_t offset = 0;   // start of the record in the containing buffer
    size_t extent = 0;   // bytes from offset to the end of its last entry
    uint32_t width = 0, height = 0;
    FffImageKind kind = FffImageKind::plain;
    bool little_endian = true;  // byte order of the raw-data entry
    size_t image_offset = 0;    // absolute offset of the stored image
    size_t image_size = 0;
    std::optional<Calibration> calibration;
};

// Reassembles the FFF record of a radiometric JPEG from its APP1 "FLIR"
// segments (numbered parts, checked for gaps and duplicates).
Bytes extract_jpeg_fff(const uint8_t* data, size_t size, const std::string& name);

// Parses the record that starts at offset (header, directory, raw-data and
// camera-info entries, all bounds checked against size).
FffRecord parse_fff(const uint8_t* data, size_t size, size_t offset, const std::string& name);

// Decodes the thermal frame of a parsed record.
RawFrame decode_fff_frame(const uint8_t* data, size_t size, const FffRecord& rec,
                          const std::string& name);

// Splits a sequence file into its records; every record must be complete.
std::vector<FffRecord> index_seq(const uint8_t* data, size_t size, const std::string& name);

bool is_fff(const uint8_t* data, size_t size);
bool is_jpeg(const uint8_t* data, size_t size);

}  // namespace tessivar_host
