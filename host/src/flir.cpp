/*
 * Reads the thermal records of FLIR cameras, which arrive as bare FFF data or cut into APP1
 * segments of a JPEG. extract_jpeg_fff joins such segments into one buffer; parse_fff checks a
 * record's header, directory and entries against the buffer's end and fills an FffRecord, and
 * index_seq repeats that for each record of a sequence. An FffRecord holds offsets and sizes but
 * no pixels, so decode_fff_frame must later get the same buffer that was parsed. The code after
 * each failed check relies on fail not returning.
 */
#include "tessivar_host/flir.h"

#include <cmath>
#include <cstring>
#include <map>

namespace tessivar_host {

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kDirEntrySize = 32;
// Bounds the entry loop in parse_fff: at most 4096 * 32 = 131072 bytes of directory are walked.
constexpr uint32_t kMaxDirEntries = 4096;
constexpr uint16_t kTypeRawData = 0x0001;
constexpr uint16_t kTypeCameraInfo = 0x0020;
constexpr size_t kRawDataHeader = 32;   // the image follows a 32-byte header
constexpr size_t kCameraInfoMin = 0x314;  // last field used ends here

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// bytes 34 12 give 0x1234 with le set and 0x3412 without.
uint16_t get16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p, bool le) {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
float getf(const uint8_t* p, bool le) {
    uint32_t u = get32(p, le);
    float f;
    // Copying the bits avoids the aliasing and alignment trouble of a pointer cast; it needs a
    // 32-bit float in the format the camera wrote.
    std::memcpy(&f, &u, 4);
    return f;
}

std::string hex_offset(size_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%zx", v);
    return buf;
}

// Byte order of an entry whose first 16-bit word is 2 in its own order.
bool entry_order(const uint8_t* p, bool* le) {
    if (p[0] == 2 && p[1] == 0) { *le = true; return true; }
    if (p[0] == 0 && p[1] == 2) { *le = false; return true; }
    return false;
}

std::string fixed_string(const uint8_t* p, size_t n) {
    // The field need not be terminated: a string that fills all n bytes ends at n. Bytes outside
    // printable ASCII become '?', so control characters never reach the caller.
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    std::string s(reinterpret_cast<const char*>(p), len);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return s;
}

// Reads fixed offsets without checks, so the caller must have made sure of kCameraInfoMin bytes;
// the furthest read ends at 0x310. Temperatures go from kelvin to Celsius (293.15 becomes 20) and
// humidity from a fraction to percent (0.5 becomes 50).
Calibration parse_camera_info(const uint8_t* p, bool le) {
    const double k = 273.15;
    Calibration c;
    c.emissivity = getf(p + 0x20, le);
    c.object_distance = getf(p + 0x24, le);
    c.reflected_temp = getf(p + 0x28, le) - k;
    c.atmospheric_temp = getf(p + 0x2c, le) - k;
    c.window_temp = getf(p + 0x30, le) - k;
    c.window_transmission = getf(p + 0x34, le);
    c.relative_humidity = getf(p + 0x3c, le) * 100.0;
    c.planck_r1 = getf(p + 0x58, le);
    c.planck_b = getf(p + 0x5c, le);
    c.planck_f = getf(p + 0x60, le);
    c.alpha1 = getf(p + 0x70, le);
    c.alpha2 = getf(p + 0x74, le);
    c.beta1 = getf(p + 0x78, le);
    c.beta2 = getf(p + 0x7c, le);
    c.trans_x = getf(p + 0x80, le);
    c.camera_model = fixed_string(p + 0xd4, 32);
    // Unlike its neighbours this field is an integer, and signed: the cast turns 0xFFFFE4A8 into
    // -7000.
    c.planck_o = int32_t(get32(p + 0x308, le));
    c.planck_r2 = getf(p + 0x30c, le);
    return c;
}

// Sum of horizontal steps: real thermal frames are smooth, so the byte
// order that gives the smaller sum is the right one.
uint64_t roughness(const std::vector<uint16_t>& px, uint32_t w, bool swapped) {
    uint64_t s = 0;
    for (size_t i = 0; i + 1 < px.size(); ++i) {
        // Skips the pair that spans two rows, as its step says nothing about smoothness: with w =
        // 4, i = 3 would compare the end of row 0 with the start of row 1.
        if ((i + 1) % w == 0) continue;
        uint16_t a = px[i], b = px[i + 1];
        // Pixels 0x0100 and 0x0101 differ by 1 as stored, but by 256 once swapped to 0x0001 and
        // 0x0101.
        if (swapped) { a = uint16_t(a >> 8 | a << 8); b = uint16_t(b >> 8 | b << 8); }
        s += a > b ? a - b : b - a;
    }
    return s;
}

}  // namespace

bool is_fff(const uint8_t* d, size_t n) {
    return n >= 4 && (d[0] == 'F' || d[0] == 'A') && d[1] == 'F' && d[2] == 'F' && d[3] == 0;
}

bool is_jpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Walks the marker segments from behind the two-byte start marker up to the start of scan.
// Payloads are noted by index first and joined afterwards, so the segments may stand in any order
// in the file.
Bytes extract_jpeg_fff(const uint8_t* d, size_t n, const std::string& name) {
    if (!is_jpeg(d, n)) fail(name, "not a JPEG file (wrong magic)");
    std::map<int, std::pair<size_t, size_t>> parts;  // index -> (offset, length) of payload
    int last_index = -1;
    size_t pos = 2;
    for (;;) {
        if (pos >= n) fail(name, "JPEG is truncated (no image data after the header segments)");
        if (d[pos] != 0xFF) fail(name, "corrupt JPEG: no segment marker at offset " + hex_offset(pos));
        while (pos < n && d[pos] == 0xFF) ++pos;
        if (pos >= n) fail(name, "JPEG is truncated");
        uint8_t m = d[pos++];
        if (m == 0xD9 || m == 0xDA) break;                  // end of image / start of scan
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // markers without length
        if (n - pos < 2) fail(name, "JPEG is truncated inside a segment header");
        // The length is big-endian and counts its own two bytes but not the marker: 00 10 means 16
        // bytes, 14 of them body. As pos stays on the length field, adding len at the end of the
        // loop lands on the next marker.
        size_t len = size_t(d[pos]) << 8 | d[pos + 1];
        if (len < 2) fail(name, "corrupt JPEG: segment length below 2 at offset " + hex_offset(pos));
        if (len > n - pos)
            fail(name, "JPEG segment at offset " + hex_offset(pos - 2) + " runs past the end of the file");
        const uint8_t* body = d + pos + 2;
        size_t body_len = len - 2;
        // The five compared bytes include the zero after the tag. Eight bytes are required because
        // the index and last number are read from bytes 6 and 7, and the payload starts behind
        // them.
        if (m == 0xE1 && body_len >= 8 && std::memcmp(body, "FLIR\0", 5) == 0) {
            // The second number is the index of the final segment, not a count: 2 means segments
            // 0, 1 and 2.
            int index = body[6], last = body[7];
            if (last_index >= 0 && last != last_index)
                fail(name, "FLIR segments disagree about their count");
            last_index = last;
            if (index > last) fail(name, "FLIR segment number " + std::to_string(index) + " is above the last (" + std::to_string(last) + ")");
            if (!parts.emplace(index, std::make_pair(pos + 2 + 8, body_len - 8)).second)
                fail(name, "FLIR segment " + std::to_string(index) + " appears twice");
        }
        pos += len;
    }
    if (parts.empty()) fail(name, "no radiometric data: the JPEG carries no APP1 \"FLIR\" segments");
    Bytes out;
    // Both numbers come from single bytes, so this runs at most 256 times. A gap must fail,
    // because joining around it would shift the record's offsets.
    for (int i = 0; i <= last_index; ++i) {
        auto it = parts.find(i);
        if (it == parts.end())
            fail(name, "FLIR segment " + std::to_string(i) + " of " + std::to_string(last_index + 1) + " is missing");
        out.insert(out.end(), d + it->second.first, d + it->second.first + it->second.second);
    }
    return out;
}

// Offsets inside a record count from its own first byte, so they are checked against avail, the
// bytes left from there. Only image_offset is turned into a position in the whole buffer.
FffRecord parse_fff(const uint8_t* d, size_t n, size_t offset, const std::string& name) {
    const std::string where = offset ? " (record at offset " + hex_offset(offset) + ")" : "";
    if (offset > n || n - offset < kHeaderSize) fail(name, "FFF record is truncated" + where + ": shorter than its 64-byte header");
    const uint8_t* h = d + offset;
    const size_t avail = n - offset;
    if (!is_fff(h, avail)) fail(name, "not an FFF record" + where + " (wrong magic)");
    // The header's byte order is told by its format version (100..199).
    bool le;
    // Both readings cannot be in range at once: bytes 00 00 00 65 are 101 in big-endian order and
    // 0x65000000 in little-endian order.
    uint32_t ver_be = get32(h + 20, false), ver_le = get32(h + 20, true);
    if (ver_be >= 100 && ver_be < 200) le = false;
    else if (ver_le >= 100 && ver_le < 200) le = true;
    else fail(name, "unsupported FFF record version" + where);
    uint32_t dir_off = get32(h + 24, le), dir_count = get32(h + 28, le);
    if (dir_count == 0 || dir_count > kMaxDirEntries)
        fail(name, "FFF directory has an implausible entry count " + std::to_string(dir_count) + where);
    // The sum is taken in 64 bits, since in 32 bits an offset of 0xFFFFFFF0 plus one 32-byte entry
    // would wrap to 16 and pass.
    if (dir_off < kHeaderSize || uint64_t(dir_off) + uint64_t(dir_count) * kDirEntrySize > avail)
        fail(name, "FFF directory lies past the end of the data" + where);

    FffRecord rec;
    rec.offset = offset;
    // Starts at the end of the directory and grows to the furthest end of any used entry. It is at
    // least 64 + 32 = 96, so index_seq moves forward with each record.
    rec.extent = size_t(dir_off) + size_t(dir_count) * kDirEntrySize;
    bool have_raw = false;
    for (uint32_t i = 0; i < dir_count; ++i) {
        const uint8_t* e = h + dir_off + size_t(i) * kDirEntrySize;
        uint16_t type = get16(e, le);
        if (type == 0) continue;  // free slot
        uint32_t eoff = get32(e + 12, le), elen = get32(e + 16, le);
        if (uint64_t(eoff) + elen > avail)
            fail(name, "FFF entry " + std::to_string(i) + " (type " + std::to_string(type) +
                           ") lies past the end of the data" + where);
        if (size_t(eoff) + elen > rec.extent) rec.extent = size_t(eoff) + elen;
        const uint8_t* p = h + eoff;
        // The first raw-data entry supplies the image; later ones only count towards the extent.
        if (type == kTypeRawData && !have_raw) {
            // This makes the order word, width and height below readable and leaves at least 8
            // bytes for the image tests.
            if (elen < kRawDataHeader + 8) fail(name, "FFF raw-data entry is too short" + where);
            bool rle;
            if (!entry_order(p, &rle)) fail(name, "FFF raw-data entry has an unknown byte order" + where);
            rec.little_endian = rle;
            rec.width = get16(p + 2, rle);
            rec.height = get16(p + 4, rle);
            check_dimensions(name, rec.width, rec.height);
            rec.image_offset = offset + eoff + kRawDataHeader;
            rec.image_size = elen - kRawDataHeader;
            const uint8_t* img = p + kRawDataHeader;
            if (is_png(img, rec.image_size)) rec.kind = FffImageKind::png;
            else if (is_tiff(img, rec.image_size)) rec.kind = FffImageKind::tiff;
            else {
                rec.kind = FffImageKind::plain;
                // Counts whole rows, so the width must not be zero here. A 640x480 frame needs
                // 614400 bytes; with 614398 the division gives 479 rows and the record is refused.
                // Surplus bytes are accepted.
                if (rec.image_size / 2 / rec.width < rec.height)
                    fail(name, "FFF raw image is truncated: " + std::to_string(rec.image_size) + " bytes for " +
                                   std::to_string(rec.width) + "x" + std::to_string(rec.height) + " pixels" + where);
            }
            have_raw = true;
        } else if (type == kTypeCameraInfo && !rec.calibration) {
            bool cle;
            // Calibration is optional: an entry that is too short or has an unknown order is
            // passed over, and a later one may still fill it.
            if (elen >= kCameraInfoMin && entry_order(p, &cle)) rec.calibration = parse_camera_info(p, cle);
        }
    }
    if (!have_raw) fail(name, "FFF record holds no raw thermal image" + where);
    return rec;
}

RawFrame decode_fff_frame(const uint8_t* d, size_t n, const FffRecord& rec, const std::string& name) {
    // Record and buffer come in separately, so the range is checked again. Comparing the offset
    // first keeps the subtraction from wrapping.
    if (rec.image_offset > n || n - rec.image_offset < rec.image_size) fail(name, "FFF raw image lies past the end of the data");
    const uint8_t* img = d + rec.image_offset;
    RawFrame f;
    switch (rec.kind) {
    case FffImageKind::plain: {
        f.width = rec.width;
        f.height = rec.height;
        f.pixels.resize(size_t(f.width) * f.height);
        for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = get16(img + 2 * i, rec.little_endian);
        return f;
    }
    case FffImageKind::tiff:
        f = decode_tiff(img, rec.image_size, name);
        break;
    case FffImageKind::png: {
        // On a tie, as with a uniform frame where both sums are 0, the decoder's order stays.
        f = decode_png_gray(img, rec.image_size, name);
        // Cameras commonly write the PNG's 16-bit samples in the wrong byte
        // order; pick the order that gives the smoother frame.
        if (roughness(f.pixels, f.width, true) < roughness(f.pixels, f.width, false))
            for (uint16_t& v : f.pixels) v = uint16_t(v >> 8 | v << 8);
        break;
    }
    }
    // An embedded PNG or TIFF brings its own dimensions, which must match those already reported
    // from the record.
    if (f.width != rec.width || f.height != rec.height)
        fail(name, "embedded image is " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                       " but the record says " + std::to_string(rec.width) + "x" + std::to_string(rec.height));
    return f;
}

std::vector<FffRecord> index_seq(const uint8_t* d, size_t n, const std::string& name) {
    if (n == 0) fail(name, "file is empty");
    std::vector<FffRecord> out;
    size_t pos = 0;
    while (pos < n) {
        FffRecord r = parse_fff(d, n, pos, name);
        out.push_back(r);
        // Anything but zeros after the extent is taken as the next record, so stray bytes end in
        // parse_fff's error with their offset.
        pos += r.extent;
        // Some writers pad between records; tolerate zero padding only.
        while (pos < n && d[pos] == 0) ++pos;
    }
    return out;
}

}  // namespace tessivar_host
