/*
 * Builds radiometric test files in memory and tags files on disk. For a photo, jpeg_with_photo
 * takes the camera record out of a JPEG, add_photo_entry appends the photo's data and enters it in
 * the record's directory, and replace_jpeg_fff splits the longer record back into segments. These
 * builders leave their inputs untouched and return new bytes. The geotag functions work on a path
 * through libexiv2 instead.
 */
#include "tessivar_testing/photo_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tessivar_host/flir.h"
#include "tessivar_host/png_encode.h"

namespace tessivar_testing {

namespace {

const uint8_t kSmallJpeg[] = {
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
  0x00, 0x14, 0x0e, 0x0f, 0x12, 0x0f, 0x0d, 0x14, 0x12, 0x10, 0x12, 0x17,
  0x15, 0x14, 0x18, 0x1e, 0x32, 0x21, 0x1e, 0x1c, 0x1c, 0x1e, 0x3d, 0x2c,
  0x2e, 0x24, 0x32, 0x49, 0x40, 0x4c, 0x4b, 0x47, 0x40, 0x46, 0x45, 0x50,
  0x5a, 0x73, 0x62, 0x50, 0x55, 0x6d, 0x56, 0x45, 0x46, 0x64, 0x88, 0x65,
  0x6d, 0x77, 0x7b, 0x81, 0x82, 0x81, 0x4e, 0x60, 0x8d, 0x97, 0x8c, 0x7d,
  0x96, 0x73, 0x7e, 0x81, 0x7c, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x15, 0x17,
  0x17, 0x1e, 0x1a, 0x1e, 0x3b, 0x21, 0x21, 0x3b, 0x7c, 0x53, 0x46, 0x53,
  0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
  0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
  0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
  0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
  0x7c, 0x7c, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x18, 0x03,
  0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
  0x16, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x05, 0xff, 0xc4, 0x00,
  0x18, 0x10, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x43, 0x81, 0xc1, 0xff,
  0xc4, 0x00, 0x17, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x04, 0x05,
  0xff, 0xc4, 0x00, 0x1e, 0x11, 0x00, 0x01, 0x03, 0x04, 0x03, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
  0x11, 0x03, 0x04, 0x05, 0x13, 0x12, 0x61, 0xe1, 0xff, 0xda, 0x00, 0x0c,
  0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0xd3, 0x43,
  0x25, 0x5e, 0xf1, 0x08, 0x36, 0xf8, 0xfd, 0x35, 0x11, 0xfc, 0xa6, 0x3a,
  0xf4, 0x45, 0x4b, 0x9d, 0x8d, 0x56, 0xc0, 0x01, 0xa6, 0x48, 0x7f, 0xff,
  0xd9
};

// Reads n bytes, at most 4, as an unsigned number; at() throws std::out_of_range when the buffer
// is too short. Bytes 00 64 with le false give 0 << 8 | 0x64 = 100.
uint32_t get(const Bytes& b, size_t at, int n, bool le) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b.at(at + size_t(i))) << (8 * (le ? i : n - 1 - i));
    return v;
}
// The mirror of get(): writes the low n bytes of v and drops the higher ones. It overwrites in
// place and never grows b, so the field must already exist.
void put(Bytes& b, size_t at, uint32_t v, int n, bool le) {
    for (int i = 0; i < n; ++i) b.at(at + size_t(le ? i : n - 1 - i)) = uint8_t(v >> (8 * i));
}

}  // namespace

Bytes small_photo_jpeg() { return Bytes(kSmallJpeg, kSmallJpeg + sizeof kSmallJpeg); }

Bytes small_photo_png() {
    const uint32_t w = 20, h = 12;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The pattern wraps modulo 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    std::string error;
    const bool ok = f && tessivar_host::encode_png_rgb(f, rgb.data(), w, h, tessivar_host::PngCompression::fast, &error);
    // open_memstream settles buf and len only at a flush or close, so the stream is closed before
    // they are read.
    if (f) std::fclose(f);
    Bytes out(reinterpret_cast<uint8_t*>(buf), reinterpret_cast<uint8_t*>(buf) + (ok ? len : 0));
    std::free(buf);
    if (!ok) throw std::runtime_error("small_photo_png: " + error);
    return out;
}

Bytes add_photo_entry(const Bytes& fff, const PhotoEntry& e) {
    // The header's byte order is told by its version word (100..199).
    const uint32_t ver_be = get(fff, 20, 4, false);
    // A version of 101 stored little-endian reads as 0x65000000 above, far outside the range, so
    // the record is taken as little-endian.
    const bool le = !(ver_be >= 100 && ver_be < 200);
    Bytes out = fff;
    const uint32_t dir_off = get(fff, 24, 4, le), dir_count = get(fff, 28, 4, le);
    // The record's end: past its directory and every entry.
    size_t end = size_t(dir_off) + size_t(dir_count) * 32;
    size_t slot = SIZE_MAX;
    for (uint32_t i = 0; i < dir_count; ++i) {
        const size_t at = dir_off + size_t(i) * 32;
        // A type word of 0 marks a free slot. The first one is kept for the photo, and the offset
        // and length of a free slot do not count towards the end.
        if (get(fff, at, 2, le) == 0) {
            if (slot == SIZE_MAX) slot = at;
            continue;
        }
        end = std::max(end, size_t(get(fff, at + 12, 4, le)) + get(fff, at + 16, 4, le));
    }
    // Bytes behind the last used one are cut off, and a record shorter than its entries claim is
    // padded with zeros, so whatever is appended next starts exactly at end.
    out.resize(end);
    if (slot == SIZE_MAX) {  // no free slot: the directory moves after the data, one entry longer
        // With end = 1000 and two used entries, the directory is copied to 1000..1063, the new
        // slot is 1064..1095 and the photo's data starts at 1096. The old directory's bytes stay
        // where they were, but the header no longer points to them.
        const size_t new_dir = out.size();
        out.insert(out.end(), fff.begin() + dir_off, fff.begin() + dir_off + size_t(dir_count) * 32);
        out.resize(out.size() + 32);
        put(out, 24, uint32_t(new_dir), 4, le);
        put(out, 28, dir_count + 1, 4, le);
        slot = new_dir + size_t(dir_count) * 32;
    }
    // The entry: a 32-byte header (byte-order word 3, width, height), then the image.
    Bytes entry(32, 0);
    // The entry has its own byte order, independent of the record's (le), so a test can mix the
    // two.
    const bool ele = e.little_endian;
    put(entry, 0, e.damage == PhotoDamage::no_order ? 0 : 3, 2, ele);
    put(entry, 2, e.width, 2, ele);
    put(entry, 4, e.height, 2, ele);
    Bytes image = e.image;
    // The 325-byte JPEG keeps 325 * 2 / 3 = 216 bytes. The directory's length is taken after this
    // cut, so the entry itself still lies within the record.
    if (e.damage == PhotoDamage::cut_image) image.resize(image.size() * 2 / 3);
    entry.insert(entry.end(), image.begin(), image.end());
    // Only half of the header is left, and none of the image.
    if (e.damage == PhotoDamage::short_entry) entry.resize(16);
    const size_t data_off = out.size();
    out.insert(out.end(), entry.begin(), entry.end());
    uint32_t length = uint32_t(entry.size());
    // Just the declared length grows; no bytes are added behind the data.
    if (e.damage == PhotoDamage::past_end) length += 4096;
    // A reused slot may hold leftovers, and the fields below fill only its first 20 bytes.
    std::memset(&out[slot], 0, 32);
    put(out, slot, 0x000E, 2, le);       // embedded image
    put(out, slot + 2, 1, 2, le);        // subtype
    put(out, slot + 4, 100, 4, le);      // version
    put(out, slot + 8, 1, 4, le);        // index
    put(out, slot + 12, uint32_t(data_off), 4, le);
    put(out, slot + 16, length, 4, le);
    return out;
}

Bytes replace_jpeg_fff(const Bytes& jpeg, const Bytes& fff) {
    // Walk the header segments: the FLIR ones go, the first one's place takes the new record.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // flir_at is a position in out, not in jpeg, because dropped segments shift everything after
    // them.
    size_t pos = 2, flir_at = SIZE_MAX;
    while (pos < jpeg.size()) {  // (a header-only JPEG ends after its segments)
        if (pos + 2 > jpeg.size() || jpeg[pos] != 0xFF) throw std::runtime_error("replace_jpeg_fff: not a JPEG");
        const uint8_t m = jpeg[pos + 1];
        // The walk stops at the start of scan or the end marker: the compressed data after a scan
        // header is not made of length-prefixed segments.
        if (m == 0xDA || m == 0xD9) break;
        if (pos + 4 > jpeg.size()) throw std::runtime_error("replace_jpeg_fff: not a JPEG");
        // The length counts its own two bytes but not the marker's, hence the step of 2 + len:
        // bytes 00 10 give len 16 and a segment of 18 bytes.
        const size_t len = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        const bool flir = m == 0xE1 && len >= 10 && std::memcmp(&jpeg[pos + 4], "FLIR\0", 5) == 0;
        if (flir) {
            if (flir_at == SIZE_MAX) flir_at = out.size();
        } else {
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + len);
        }
        pos += 2 + len;
    }
    // A file without a record gets it after its last header segment.
    if (flir_at == SIZE_MAX) flir_at = out.size();
    Bytes segments;
    // A segment's length field has 16 bits. A full chunk gives 2 + 8 + 65000 = 65010, which fits.
    const size_t chunk = 65000;
    // Rounds up: 130001 bytes need 3 parts, of 65000, 65000 and 1. An empty record gives none.
    const size_t parts = (fff.size() + chunk - 1) / chunk;
    // The part's index and the last index (parts - 1) are stored in one byte each, so 256 parts is
    // the limit.
    if (parts > 256) throw std::runtime_error("replace_jpeg_fff: record too large");
    for (size_t i = 0; i < parts; ++i) {
        const size_t n = std::min(chunk, fff.size() - i * chunk), len = 2 + 8 + n;
        const uint8_t head[] = {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len), 'F', 'L', 'I', 'R', 0, 1,
                                uint8_t(i), uint8_t(parts - 1)};
        segments.insert(segments.end(), head, head + sizeof head);
        segments.insert(segments.end(), fff.begin() + i * chunk, fff.begin() + i * chunk + n);
    }
    // Everything appended to out since flir_at was set lies behind it, so the position still
    // holds.
    out.insert(out.begin() + flir_at, segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + std::min(pos, jpeg.size()), jpeg.end());
    return out;
}

Bytes jpeg_with_photo(const Bytes& jpeg, const PhotoEntry& entry) {
    const Bytes fff = tessivar_host::extract_jpeg_fff(jpeg.data(), jpeg.size(), "fixture");
    return replace_jpeg_fff(jpeg, add_photo_entry(fff, entry));
}

Bytes read_bytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error(path + ": cannot open");
    Bytes b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

void write_bytes(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // The close is checked too, since buffered bytes may fail to reach the file only then.
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0)
        throw std::runtime_error(path + ": cannot write");
}

}  // namespace tessivar_testing

#include <exiv2/exiv2.hpp>

namespace tessivar_testing {

void add_geotags(const std::string& path) {
    // The prefix must be registered before the Xmp.Camera keys below are used, or libexiv2 rejects
    // them.
    Exiv2::XmpProperties::registerNs("http://pix4d.com/camera/1.0/", "Camera");
    auto image = Exiv2::ImageFactory::open(path);
    // Reading first keeps the tags the file already has, as writeMetadata() stores the whole set
    // held in memory.
    image->readMetadata();
    Exiv2::ExifData& e = image->exifData();
    auto version = Exiv2::Value::create(Exiv2::unsignedByte);
    version->read("2 3 0 0");
    e.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), version.get());
    e["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Degrees, minutes and seconds as fractions: 52 + 30/60 + 12.3456/3600 = 52.503429 north. The
    // longitude below is 1 + 15/60 + 7/3600 = 1.251944 west, which is negative in signed degrees.
    e["Exif.GPSInfo.GPSLatitude"].setValue("52/1 30/1 123456/10000");
    e["Exif.GPSInfo.GPSLongitudeRef"] = "W";
    e["Exif.GPSInfo.GPSLongitude"].setValue("1/1 15/1 70000/10000");
    auto ref = Exiv2::Value::create(Exiv2::unsignedByte);
    ref->read("0");
    e.add(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"), ref.get());
    e["Exif.GPSInfo.GPSAltitude"].setValue("12345/100");
    e["Exif.GPSInfo.GPSImgDirectionRef"] = "T";
    // 5421/20 = 271.05 degrees, the same heading as the XMP yaw below.
    e["Exif.GPSInfo.GPSImgDirection"].setValue("5421/20");
    e["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
    Exiv2::XmpData& x = image->xmpData();
    x["Xmp.Camera.Yaw"] = "271.05";
    x["Xmp.Camera.Pitch"] = "-89.9";
    x["Xmp.Camera.Roll"] = "0.4";
    image->writeMetadata();
}

// Keeps the library's order, EXIF before XMP, and a list rather than a map, so a key that occurs
// twice shows up twice.
std::vector<std::pair<std::string, std::string>> file_tags(const std::string& path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    std::vector<std::pair<std::string, std::string>> out;
    for (const Exiv2::Exifdatum& d : image->exifData()) out.emplace_back(d.key(), d.toString());
    for (const Exiv2::Xmpdatum& d : image->xmpData()) out.emplace_back(d.key(), d.toString());
    return out;
}

}  // namespace tessivar_testing
