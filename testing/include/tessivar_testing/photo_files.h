// Radiometric files that carry a visible photo, for the photo tests of the
// host, the tool and Python: an embedded-image entry added to a camera
// record (sound, or damaged in the ways the reader must refuse), and the
// record put back into a radiometric JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessivar_testing {

using Bytes = std::vector<uint8_t>;

// A 24x16 baseline JPEG (a yellow quarter on blue), 325 bytes.
Bytes small_photo_jpeg();
// A 20x12 RGB PNG.
Bytes small_photo_png();

enum class PhotoDamage {
    none,
    past_end,      // the entry's length runs past the end of the record
    short_entry,   // the entry is shorter than its 32-byte header
    no_order,      // the header's byte-order word is neither 2 nor 3 in either order
    cut_image,     // the image inside ends early (a JPEG without its end marker)
};

struct PhotoEntry {
    Bytes image;                  // stored as is after the entry's header
    uint16_t width = 0, height = 0;  // as the header declares them
    bool little_endian = true;
    PhotoDamage damage = PhotoDamage::none;
};

// The FFF record with an embedded-image entry in its directory's first free
// slot (a new directory after the data when there is none) and the entry's
// data appended to the record.
Bytes add_photo_entry(const Bytes& fff, const PhotoEntry& entry);

// A radiometric JPEG whose FLIR segments hold fff instead: the file's other
// segments and its own image stay as they are.
Bytes replace_jpeg_fff(const Bytes& jpeg, const Bytes& fff);

// The sample-style JPEG with a photo added: the record of jpeg plus entry.
Bytes jpeg_with_photo(const Bytes& jpeg, const PhotoEntry& entry);

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

}  // namespace tessivar_testing

namespace tessivar_testing {

// Geotags as a drone camera writes them, for the georeferenced TIFF tests:
// EXIF GPS position, altitude and heading, and the attitude in XMP
// (Xmp.Camera.Yaw, Pitch, Roll).
void add_geotags(const std::string& path);

// Every EXIF and XMP tag of a file as key -> value text, read with libexiv2.
std::vector<std::pair<std::string, std::string>> file_tags(const std::string& path);

}  // namespace tessivar_testing
