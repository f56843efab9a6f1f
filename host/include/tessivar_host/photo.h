// The visible camera's photo that a camera record can carry beside the
// thermal frame (its embedded-image entry). The photo is handed out as
// stored: a whole JPEG or PNG file, or, for any other data, the raw bytes
// with the size the entry declares. A radiometric JPEG's own main image is
// the camera's rendering of the thermal frame, not this photo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tessivar_host/byte_source.h"
#include "tessivar_host/flir.h"

namespace tessivar_host {

enum class PhotoFormat : uint8_t { jpeg, png, raw };

struct Photo {
    PhotoFormat format = PhotoFormat::jpeg;
    // The picture's size: from the JPEG's frame header or the PNG's IHDR
    // chunk; for raw data, what the entry declares.
    uint32_t width = 0, height = 0;
    bool little_endian = true;  // byte order of the entry (raw data is in it)
    Bytes bytes;                // the stored image, without the entry's header
};

// "JPEG", "PNG", "raw".
const char* photo_format_name(PhotoFormat f);
// The usual file extension: "jpg", "png", "raw".
const char* photo_extension(PhotoFormat f);

// Largest photo read (bytes); a larger entry is refused as damaged.
constexpr size_t kMaxPhotoBytes = size_t(256) << 20;

// The photo of a parsed record; nothing when it has no embedded-image
// entry. Throws Error naming the file when the entry is damaged: it runs
// past the end of the record, its header is short or of no known byte
// order, or a JPEG or PNG inside it is cut short or has no size.
std::optional<Photo> read_photo(const ByteSource& src, const FffRecord& rec, const std::string& name);

}  // namespace tessivar_host
