/*
 * Finds and decodes thermal frames held in FFF records, which may stand alone, be split over the
 * APP1 segments of a JPEG or follow one another in a sequence. Parsing and decoding are separate
 * steps: parse_fff reads a record's header, directory and metadata and notes where the image lies,
 * and decode_fff_frame later reads the pixels from there. index_seq steps from record to record by
 * each one's extent and packs their places into a FrameIndex, whose FffFrameRef entries are enough
 * to decode a frame. Bad input ends in fail, which the code relies on not to return; the indexer
 * catches the resulting Error to get past damage.
 */
#include "tessivar_host/flir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tessivar_host {

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kDirEntrySize = 32;
// Bounds what parse_fff allocates and reads for a directory: 4096 entries of 32 bytes are 128 KiB.
constexpr uint32_t kMaxDirEntries = 4096;
constexpr size_t kMaxJpegSegments = 10000;  // markers before the image data
constexpr uint16_t kTypeRawData = 0x0001;
constexpr uint16_t kTypeEmbeddedImage = 0x000E;
constexpr uint16_t kTypeCameraInfo = 0x0020;
constexpr uint16_t kTypeGps = 0x002B;
constexpr size_t kGpsMin = 0x24;   // validity, references, latitude, longitude, altitude
constexpr size_t kGpsFull = 0x54;  // and the map datum
constexpr size_t kRawDataHeader = 32;   // the image follows a 32-byte header
constexpr size_t kCameraInfoMin = 0x314;  // last calibration field ends here
constexpr size_t kCameraInfoFull = 0x38E; // the capture time ends here

uint16_t get16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24
// would not fit the signed int it is otherwise promoted to.
uint32_t get32(const uint8_t* p, bool le) {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
// The bits go through an integer put in host order and are then copied, so neither the alignment
// of p nor the aliasing rules matter.
float getf(const uint8_t* p, bool le) {
    uint32_t u = get32(p, le);
    float f;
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
    // The word 2 is 02 00 in little-endian and 00 02 in big-endian order. Anything else returns
    // false and leaves le unset, so callers must test the result before using it.
    if (p[0] == 2 && p[1] == 0) { *le = true; return true; }
    if (p[0] == 0 && p[1] == 2) { *le = false; return true; }
    return false;
}

// Ends at the first zero byte or after n bytes, so a field that fills its whole width needs no
// terminator. Bytes outside printable ASCII become '?', which keeps the text fit for messages and
// metadata.
std::string fixed_string(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    std::string s(reinterpret_cast<const char*>(p), len);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return s;
}

// Capture time: seconds since 1970 (UTC), milliseconds, and the camera's
// offset from UTC in minutes, as "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" local time.
std::optional<CaptureTime> capture_time(const uint8_t* p, bool le) {
    // Only the low 16 bits of the second word are milliseconds; the upper half is masked off
    // before the range check.
    const uint32_t secs = get32(p, le), ms = get32(p + 4, le) & 0xffff;
    const int16_t tz = int16_t(get16(p + 8, le));
    // A zero second count means no time was stored, not the start of 1970.
    if (secs == 0 || ms > 999 || tz <= -24 * 60 || tz >= 24 * 60) return std::nullopt;  // offsets under a day
    // The stored offset is UTC minus local time.
    const int64_t local = int64_t(secs) - int64_t(tz) * 60;
    // With secs 3600 and tz -60, local is 7200, and the text becomes
    // 1970-01-01T02:00:00.000+01:00.
    int64_t days = local / 86400, rem = local % 86400;
    // Division truncates towards zero, so a local time before 1970 leaves a negative remainder.
    // With secs 60 and tz 60, local is -3540, which becomes day -1 and second 82860, or 23:01:00
    // on 1969-12-31.
    if (rem < 0) rem += 86400, --days;
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    // Years are counted from 1 March, which puts the leap day at the end of the year, in eras of
    // 400 years or 146097 days. For day 0, z is 719468, era 4, doe 135080 and yoe 369.
    int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Continuing day 0: y is 1969, doy 306 and mp 10, where mp counts months from March.
    int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    // For mp 10 and doy 306 this gives day 1 of month 1.
    int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1969 becomes 1970 in the
    // example.
    if (m <= 2) ++y;
    const int off = -tz;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03u%c%02d:%02d", (long long)y, (long long)m,
                  (long long)d, (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60), ms,
                  off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
    // The milliseconds stay in UTC while the text is local time; the offset, now local minus UTC,
    // links the two.
    return CaptureTime{int64_t(secs) * 1000 + ms, off, buf};
}

Calibration parse_camera_info(const uint8_t* p, bool le, size_t size = kCameraInfoMin) {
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
    if (size >= 0x190) c.lens_model = fixed_string(p + 0x170, 32);
    if (size >= 0x1b8) c.field_of_view = getf(p + 0x1b4, le);
    if (size >= kCameraInfoFull) {
        // An unusable capture time leaves both time and date_time unset, and the rest of the
        // calibration still counts.
        c.time = capture_time(p + 0x384, le);
        if (c.time) c.date_time = c.time->text;
    }
    if (size >= 0x33e) {
        // Raw median and raw range of the saved display; a range that leaves
        // the 16-bit scale is no range.
        const uint32_t median = get16(p + 0x338, le), range = get16(p + 0x33c, le);
        // The low end is found first and the whole range added to it, so an odd range keeps its
        // width: median 12000 and range 5 give 11998 to 12003. Testing median against range / 2
        // keeps the unsigned subtraction from wrapping.
        if (range > 0 && median >= range / 2 && median - range / 2 + range <= 65535)
            c.display_raw = std::make_pair(uint16_t(median - range / 2), uint16_t(median - range / 2 + range));
    }
    // Unlike its neighbours this constant is stored as an integer, and the cast to int32_t
    // restores its sign.
    c.planck_o = int32_t(get32(p + 0x308, le));
    c.planck_r2 = getf(p + 0x30c, le);
    return c;
}

// get32 orders the bytes within each half; the byte order also decides which half is the high one,
// the second in little-endian data and the first in big-endian data.
double getd(const uint8_t* p, bool le) {
    uint64_t lo = get32(p, le), hi = get32(p + 4, le);
    const uint64_t u = le ? (hi << 32 | lo) : (lo << 32 | hi);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The GPS entry: a 32-bit validity flag (1), version, latitude and longitude
// references ('N'/'S', 'E'/'W'), latitude and longitude as doubles in degrees,
// altitude as a float, map datum at 0x44. The entry has no byte-order word:
// the flag, 1 in one order, tells it. Positions off the globe are none.
std::optional<GpsPosition> parse_gps(const uint8_t* p, size_t size) {
    // Needs at least kGpsMin bytes at p, which parse_fff checks beforehand; the datum beyond them
    // is read only when size covers it.
    bool le;
    if (get32(p, true) == 1) le = true;
    else if (get32(p, false) == 1) le = false;
    else return std::nullopt;
    GpsPosition g;
    g.latitude = getd(p + 0x10, le);
    g.longitude = getd(p + 0x18, le);
    g.altitude = getf(p + 0x20, le);
    // The finite test is needed beside the range test, since a NaN compares false with 90 and 180
    // and would pass as a position.
    if (!std::isfinite(g.latitude) || !std::isfinite(g.longitude) || std::fabs(g.latitude) > 90 ||
        std::fabs(g.longitude) > 180)
        return std::nullopt;
    // Only a positive value is negated, so both ways of storing a southern latitude work: 33.9
    // with 'S' becomes -33.9, and -33.9 with 'S' stays as it is. Longitude follows the same rule
    // with 'W'.
    if (p[8] == 'S' && g.latitude > 0) g.latitude = -g.latitude;
    if (p[10] == 'W' && g.longitude > 0) g.longitude = -g.longitude;
    // An unusable altitude does not void the position; an infinite one becomes NaN, so there is
    // one value for unknown.
    if (!std::isfinite(g.altitude)) g.altitude = std::nan("");
    if (size >= kGpsFull) g.map_datum = fixed_string(p + 0x44, 16);
    return g;
}

// Sum of horizontal steps: real thermal frames are smooth, so the byte
// order that gives the smaller sum is the right one.
uint64_t roughness(const std::vector<uint16_t>& px, uint32_t w, bool swapped) {
    // w must not be zero when there are pixels, as it divides the index. For neighbours 100 and
    // 101 the step is 1 in the right order, but swapped they read 25600 and 25856, a step of 256.
    uint64_t s = 0;
    for (size_t i = 0; i + 1 < px.size(); ++i) {
        // Skips the pair that joins the end of one row to the start of the next. With w 4, i = 3
        // would compare pixels 3 and 4, which are not neighbours in the picture.
        if ((i + 1) % w == 0) continue;
        uint16_t a = px[i], b = px[i + 1];
        if (swapped) { a = uint16_t(a >> 8 | a << 8); b = uint16_t(b >> 8 | b << 8); }
        s += a > b ? a - b : b - a;
    }
    return s;
}

}  // namespace

bool is_fff(const uint8_t* d, size_t n) {
    return n >= 4 && (d[0] == 'F' || d[0] == 'A') && d[1] == 'F' && d[2] == 'F' && d[3] == 0;
}

// The third byte already belongs to the first marker after the start-of-image code, which is why
// the segment scan begins at offset 2.
bool is_jpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

Bytes extract_jpeg_fff(const uint8_t* d, size_t n, const std::string& name) {
    return extract_jpeg_fff(MemorySource(d, n), name);
}

// Walks the segments up to the image data and notes where each numbered piece of the FFF data
// lies, then joins the pieces by number, whatever their order in the file. The result is the data
// parse_fff expects. A missing, repeated or surplus piece is an error, as the offsets inside the
// joined data would no longer fit.
Bytes extract_jpeg_fff(const ByteSource& src, const std::string& name) {
    const uint64_t n = src.size();
    uint8_t magic[3] = {0};
    if (!is_jpeg(magic, src.read_at(0, magic, 3))) fail(name, "not a JPEG file (wrong magic)");
    // The markers are scanned through a window of the file; a real picture
    // has a few dozen segments before its image data.
    WindowReader window(src);
    auto byte_at = [&](uint64_t at) { return window.byte_at(at); };
    std::map<int, std::pair<uint64_t, size_t>> parts;  // index -> (offset, length) of payload
    int last_index = -1;
    uint64_t pos = 2;
    for (size_t segments = 0;; ++segments) {
        if (pos >= n) fail(name, "JPEG is truncated (no image data after the header segments)");
        if (segments >= kMaxJpegSegments)
            fail(name, "corrupt JPEG: more than " + std::to_string(kMaxJpegSegments) + " segments before the image data");
        // A marker may be preceded by any number of 0xFF fill bytes; the loop below passes them
        // all, so pos ends on the marker code.
        if (byte_at(pos) != 0xFF) fail(name, "corrupt JPEG: no segment marker at offset " + hex_offset(pos));
        while (pos < n && byte_at(pos) == 0xFF) ++pos;
        if (pos >= n) fail(name, "JPEG is truncated");
        // From here pos points just past the marker code, at the length field if the marker has
        // one.
        uint8_t m = uint8_t(byte_at(pos++));
        if (m == 0xD9 || m == 0xDA) break;                  // end of image / start of scan
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // markers without length
        if (n - pos < 2) fail(name, "JPEG is truncated inside a segment header");
        // Holds the two length bytes and the eight-byte FLIR header. Near the end of the file
        // fewer bytes may arrive, so the buffer starts zeroed and got is checked before the header
        // is trusted.
        uint8_t head[2 + 8] = {0};
        size_t got = window.read_at(pos, head, sizeof head);
        size_t len = size_t(head[0]) << 8 | head[1];
        // The length counts its own two bytes, so a value below 2 is impossible and would make
        // body_len wrap.
        if (len < 2) fail(name, "corrupt JPEG: segment length below 2 at offset " + hex_offset(pos));
        if (len > n - pos)
            fail(name, "JPEG segment at offset " + hex_offset(pos - 2) + " runs past the end of the file");
        const uint8_t* body = head + 2;
        size_t body_len = len - 2;
        // Other APP1 segments, such as Exif, fail this comparison and are passed over by their
        // length.
        if (m == 0xE1 && body_len >= 8 && got == sizeof head && std::memcmp(body, "FLIR\0", 5) == 0) {
            // Both numbers start at zero and last is the number of the final piece, not a count:
            // three pieces are numbered 0 to 2 and each carries last = 2.
            int index = body[6], last = body[7];
            if (last_index >= 0 && last != last_index)
                fail(name, "FLIR segments disagree about their count");
            last_index = last;
            if (index > last) fail(name, "FLIR segment number " + std::to_string(index) + " is above the last (" + std::to_string(last) + ")");
            // emplace leaves an existing entry alone and reports it, which is how a repeated
            // number is caught. The payload starts 10 bytes after pos, past the length and the
            // FLIR header, and is len - 10 bytes long.
            if (!parts.emplace(index, std::make_pair(pos + 2 + 8, body_len - 8)).second)
                fail(name, "FLIR segment " + std::to_string(index) + " appears twice");
        }
        pos += len;
    }
    if (parts.empty()) fail(name, "no radiometric data: the JPEG carries no APP1 \"FLIR\" segments");
    Bytes out;
    for (int i = 0; i <= last_index; ++i) {
        auto it = parts.find(i);
        if (it == parts.end())
            fail(name, "FLIR segment " + std::to_string(i) + " of " + std::to_string(last_index + 1) + " is missing");
        size_t at = out.size();
        // The buffer grows by one piece at a time and each is read straight into its new tail, so
        // no second copy is held.
        out.resize(at + it->second.second);
        src.read_exact(it->second.first, out.data() + at, it->second.second, name, "read error in a FLIR segment");
    }
    return out;
}

FffRecord parse_fff(const uint8_t* d, size_t n, size_t offset, const std::string& name) {
    return parse_fff(MemorySource(d, n), offset, name);
}

// Offsets in the file count from the start of the record, while rec.offset, image_offset and
// photo_offset count from the start of the source; extent is a length from the record's start. The
// first raw-data entry is used and later ones only add to the extent. Without want_calibration,
// camera and GPS entries are checked for bounds but not read.
FffRecord parse_fff(const ByteSource& src, uint64_t offset, const std::string& name, bool want_calibration) {
    const uint64_t n = src.size();
    // The record's place in messages, spelt out only when one is given: a
    // sequence's records are parsed without building a string each.
    auto where = [offset] { return offset ? " (record at offset " + hex_offset(offset) + ")" : std::string(); };
    // Exactly n bytes at at, or Error naming the record.
    auto read = [&](uint64_t at, void* dst, size_t len) {
        // Comparing len with what remains after at, rather than adding the two, keeps a huge
        // offset from wrapping round the check.
        if (at > src.size() || src.size() - at < len || src.read_at(at, dst, len) != len) fail(name, "read error" + where());
    };
    if (offset > n || n - offset < kHeaderSize) fail(name, "FFF record is truncated" + where() + ": shorter than its 64-byte header");
    uint8_t h[kHeaderSize];
    read(offset, h, kHeaderSize);
    const uint64_t avail = n - offset;
    if (!is_fff(h, kHeaderSize)) fail(name, "not an FFF record" + where() + " (wrong magic)");
    // The header's byte order is told by its format version (100..199).
    bool le;
    uint32_t ver_be = get32(h + 20, false), ver_le = get32(h + 20, true);
    // The two readings cannot both fall in the range: 100 stored big-endian reads as 0x64000000
    // the other way round.
    if (ver_be >= 100 && ver_be < 200) le = false;
    else if (ver_le >= 100 && ver_le < 200) le = true;
    else fail(name, "unsupported FFF record version" + where());
    uint32_t dir_off = get32(h + 24, le), dir_count = get32(h + 28, le);
    if (dir_count == 0 || dir_count > kMaxDirEntries)
        fail(name, "FFF directory has an implausible entry count " + std::to_string(dir_count) + where());
    // The sum is taken in 64 bits, since an offset near the 32-bit limit plus the directory size
    // would wrap and seem to fit.
    if (dir_off < kHeaderSize || uint64_t(dir_off) + uint64_t(dir_count) * kDirEntrySize > avail)
        fail(name, "FFF directory lies past the end of the data" + where());
    // The directory: on the stack for the few entries records have.
    uint8_t dir_small[64 * kDirEntrySize];
    Bytes dir_large;
    uint8_t* dir = dir_small;
    // Up to 64 entries, 2048 bytes, fit the stack buffer; dir then points to whichever buffer is
    // in use.
    if (dir_count > 64) {
        dir_large.resize(size_t(dir_count) * kDirEntrySize);
        dir = dir_large.data();
    }
    read(offset + dir_off, dir, size_t(dir_count) * kDirEntrySize);

    FffRecord rec;
    rec.offset = size_t(offset);
    // Starts at the end of the directory and grows to the furthest entry end. Ten entries at
    // offset 64 give 384, and an entry of 1000 bytes at 512 raises it to 1512. index_seq looks for
    // the next record from there.
    rec.extent = size_t(dir_off) + size_t(dir_count) * kDirEntrySize;
    bool have_raw = false;
    for (uint32_t i = 0; i < dir_count; ++i) {
        const uint8_t* e = dir + size_t(i) * kDirEntrySize;
        uint16_t type = get16(e, le);
        if (type == 0) continue;  // free slot
        uint32_t eoff = get32(e + 12, le), elen = get32(e + 16, le);
        if (type == kTypeEmbeddedImage) {
            // The photo is not needed for the frame: damage to it is kept for
            // the photo's reader to report, and the record still opens.
            if (rec.has_photo || !rec.photo_damage.empty()) continue;
            // A photo entry that overruns the record does not touch the extent, so a wild length
            // cannot push a sequence's next record out of place.
            if (uint64_t(eoff) + elen > avail) {
                rec.photo_damage = "the embedded photo entry (" + std::to_string(elen) + " bytes at offset " +
                                   hex_offset(eoff) + ") runs past the end of the record" + where();
                continue;
            }
            rec.has_photo = true;
            rec.photo_offset = size_t(offset + eoff);
            rec.photo_size = elen;
            if (size_t(eoff) + elen > rec.extent) rec.extent = size_t(eoff) + elen;
            continue;
        }
        // Applies to every used entry other than the photo, even of types not read here, because
        // each one counts towards the extent.
        if (uint64_t(eoff) + elen > avail)
            fail(name, "FFF entry " + std::to_string(i) + " (type " + std::to_string(type) +
                           ") lies past the end of the data" + where());
        if (size_t(eoff) + elen > rec.extent) rec.extent = size_t(eoff) + elen;
        if (type == kTypeRawData && !have_raw) {
            // Eight bytes beyond the header are needed to tell a PNG or TIFF from plain samples.
            if (elen < kRawDataHeader + 8) fail(name, "FFF raw-data entry is too short" + where());
            uint8_t p[kRawDataHeader + 8];
            read(offset + eoff, p, sizeof p);
            bool rle;
            // The entry carries its own byte order, which may differ from the header's; it governs
            // the size fields and, for plain images, the samples.
            if (!entry_order(p, &rle)) fail(name, "FFF raw-data entry has an unknown byte order" + where());
            rec.little_endian = rle;
            rec.width = get16(p + 2, rle);
            rec.height = get16(p + 4, rle);
            check_dimensions(name, rec.width, rec.height);
            rec.image_offset = size_t(offset + eoff + kRawDataHeader);
            rec.image_size = elen - kRawDataHeader;
            const uint8_t* img = p + kRawDataHeader;
            if (is_png(img, 8)) rec.kind = FffImageKind::png;
            else if (is_tiff(img, 8)) rec.kind = FffImageKind::tiff;
            else {
                rec.kind = FffImageKind::plain;
                // Dividing avoids a product that might overflow. A 640x480 frame needs 614400
                // bytes; with 614398 the division gives 479, below 480, and the record is refused.
                if (rec.image_size / 2 / rec.width < rec.height)
                    fail(name, "FFF raw image is truncated: " + std::to_string(rec.image_size) + " bytes for " +
                                   std::to_string(rec.width) + "x" + std::to_string(rec.height) + " pixels" + where());
            }
            have_raw = true;
        } else if (type == kTypeGps && !rec.gps && want_calibration && elen >= kGpsMin) {
            const size_t want = std::min<size_t>(elen, kGpsFull);
            uint8_t p[kGpsFull];
            read(offset + eoff, p, want);
            // An entry without a usable position leaves rec.gps empty, so a later GPS entry may
            // still fill it.
            rec.gps = parse_gps(p, want);
        } else if (type == kTypeCameraInfo && !rec.calibration && want_calibration) {
            bool cle;
            // A camera entry that is too short or has an unknown byte order is passed over, not
            // refused: the frame can be decoded without calibration.
            if (elen >= kCameraInfoMin) {
                const size_t want = std::min<size_t>(elen, kCameraInfoFull);
                uint8_t p[kCameraInfoFull];
                read(offset + eoff, p, want);
                if (entry_order(p, &cle)) rec.calibration = parse_camera_info(p, cle, want);
            }
        }
    }
    if (!have_raw) fail(name, "FFF record holds no raw thermal image" + where());
    return rec;
}

// Packs a parsed record into the compact form the index stores. The image is kept as a 32-bit
// distance from its record, so records of the same layout have equal deltas and can share a run.
// Testing the order of the offsets first keeps the subtraction from wrapping.
FffFrameRef frame_ref(const FffRecord& rec, const std::string& name) {
    if (rec.image_offset < rec.offset || rec.image_offset - rec.offset > UINT32_MAX || rec.image_size > UINT32_MAX ||
        uint64_t(rec.offset) >> 56)
        fail(name, "FFF record at offset " + hex_offset(rec.offset) + " holds its image out of reach");
    FffFrameRef ref;
    ref.record_offset = rec.offset;
    ref.kind = uint64_t(rec.kind);
    ref.little_endian = rec.little_endian;
    ref.image_delta = uint32_t(rec.image_offset - rec.offset);
    ref.image_size = uint32_t(rec.image_size);
    return ref;
}

// Parses the record afresh, since index_seq reads calibration for the first frame only. No camera
// entry or no valid time gives nullopt, while a record that does not parse still raises an error.
std::optional<CaptureTime> read_fff_time(const ByteSource& src, uint64_t record_offset, const std::string& name) {
    const FffRecord rec = parse_fff(src, record_offset, name, true);
    return rec.calibration ? rec.calibration->time : std::nullopt;
}

RawFrame decode_fff_frame(const uint8_t* d, size_t n, const FffRecord& rec, const std::string& name) {
    return decode_fff_frame(MemorySource(d, n), rec, name);
}

RawFrame decode_fff_frame(const ByteSource& src, const FffRecord& rec, const std::string& name, uint64_t max_pixels) {
    // Size and position are checked before frame_ref narrows them to 32 bits.
    if (rec.image_offset > src.size() || src.size() - rec.image_offset < rec.image_size || rec.image_size > UINT32_MAX)
        fail(name, "FFF raw image lies past the end of the data");
    const FffFrameRef ref = frame_ref(rec, name);
    return decode_fff_frame(src, ref, rec.width, rec.height, name, max_pixels);
}

RawFrame decode_fff_frame(const ByteSource& src, const FffFrameRef& ref, uint32_t width, uint32_t height,
                          const std::string& name, uint64_t max_pixels) {
    RawFrame f;
    decode_fff_frame(src, ref, width, height, name, max_pixels, &f);
    return f;
}

// Fills the caller's frame, so a loop over plain frames can reuse one pixel buffer. That branch
// sets pixels, width and height and leaves anything else in the frame as it was, whereas the TIFF
// and PNG branches replace the whole frame. After an error the contents may be partly written.
void decode_fff_frame(const ByteSource& src, const FffFrameRef& ref, uint32_t width, uint32_t height,
                      const std::string& name, uint64_t max_pixels, RawFrame* frame) {
    if (ref.image_offset() > src.size() || src.size() - ref.image_offset() < ref.image_size)
        fail(name, "FFF raw image lies past the end of the data");
    check_dimensions(name, width, height, max_pixels);
    RawFrame& f = *frame;
    // Confines the decoders to this record's image bytes, with offset 0 at the image's start, so
    // they cannot run on into the following record.
    const SliceSource img(src, ref.image_offset(), ref.image_size);
    const DecodeLimits limits{max_pixels, width, height};
    switch (ref.image_kind()) {
    case FffImageKind::plain: {
        const size_t count = size_t(width) * height;
        if (ref.image_size / 2 < count) fail(name, "FFF raw image is truncated");
        // The samples straight into the frame's own buffer, then put in the
        // host's order in place (each sample's two bytes are its own slot).
        f.pixels.resize(count);
        uint8_t* b = reinterpret_cast<uint8_t*>(f.pixels.data());
        if (img.read_at(0, b, count * 2) != count * 2) fail(name, "FFF raw image lies past the end of the data");
        f.width = width;
        f.height = height;
        for (size_t i = 0; i < count; ++i) f.pixels[i] = get16(b + 2 * i, ref.little_endian);
        // The size comparison after the switch is not needed here, as width and height were just
        // set from the arguments.
        return;
    }
    case FffImageKind::tiff:
        f = decode_tiff(img, name, limits);
        break;
    case FffImageKind::png: {
        // On a tie, such as a flat frame where both sums are zero, the decoded order stays.
        f = decode_png_gray(img, name, limits);
        // Cameras commonly write the PNG's 16-bit samples in the wrong byte
        // order; pick the order that gives the smoother frame.
        if (roughness(f.pixels, f.width, true) < roughness(f.pixels, f.width, false))
            for (uint16_t& v : f.pixels) v = uint16_t(v >> 8 | v << 8);
        break;
    }
    }
    // PNG and TIFF data carry their own dimensions; a frame that differs from the record's would
    // break callers that size their work by the index.
    if (f.width != width || f.height != height)
        fail(name, "embedded image is " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                       " but the record says " + std::to_string(width) + "x" + std::to_string(height));
}

// The strict form for data in memory: a bad record or overlong padding ends the whole call with an
// error, where the ByteSource form notes the damage and goes on.
std::vector<FffRecord> index_seq(const uint8_t* d, size_t n, const std::string& name) {
    if (n == 0) fail(name, "file is empty");
    std::vector<FffRecord> out;
    size_t pos = 0;
    while (pos < n) {
        FffRecord r = parse_fff(d, n, pos, name);
        out.push_back(r);
        // The extent is at least 96 bytes, a header and one directory entry, so the loop moves
        // forward each time; it never exceeds the data left, so pos stays within n.
        pos += r.extent;
        // Some writers pad between records by a few bytes of zeros.
        const size_t zeros_from = pos;
        while (pos < n && d[pos] == 0) ++pos;
        if (pos - zeros_from > SeqIndex::kMaxPadding)
            fail(name, std::to_string(pos - zeros_from) + " bytes of zeros from offset " + hex_offset(zeros_from));
    }
    return out;
}

// Finds the first run that starts after index and steps back one. With runs starting at 0 and 5,
// index 7 falls in the second, two strides past its first record. The index must be below the
// number of frames, as nothing here checks it and an empty list has no run to step back to.
FffFrameRef FrameIndex::operator[](size_t index) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), uint64_t(index),
                               [](uint64_t i, const Run& r) { return i < r.start; });
    const Run& r = *(it - 1);
    FffFrameRef ref = r.first;
    ref.record_offset = r.first.record_offset + r.stride * (index - r.start);
    return ref;
}

// Extends the last run if the record has the same layout and lies one stride further on, otherwise
// opens a new run. Offsets 0, 1000 and 2000 share a run with stride 1000; 3500 is not 3000 and
// starts another at index 3. False means the run limit was reached and the index is unchanged.
bool FrameIndex::push_back(const FffFrameRef& ref) {
    if (!runs_.empty()) {
        Run& r = runs_.back();
        const uint64_t in_run = count_ - r.start;
        const bool alike = r.first.kind == ref.kind && r.first.little_endian == ref.little_endian &&
                           r.first.image_delta == ref.image_delta && r.first.image_size == ref.image_size &&
                           ref.record_offset > r.first.record_offset;
        // The second member fixes the stride, so any two alike records in rising order form a run;
        // from the third on, the spacing must match.
        if (alike && in_run == 1) r.stride = ref.record_offset - r.first.record_offset;
        if (alike && ref.record_offset == r.first.record_offset + r.stride * in_run) {
            ++count_;
            return true;
        }
    }
    if (runs_.size() >= kMaxRuns) return false;
    // The stride stays 0 until a second record joins, and count_ is the new run's first frame
    // index.
    runs_.push_back(Run{ref, 0, count_});
    ++count_;
    return true;
}

namespace {

// Reads of a file through one window, for stepping through record headers:
// a few system calls per window instead of several per record.
class WindowSource final : public ByteSource {
public:
    explicit WindowSource(const ByteSource& src) : reader_(src) {}
    uint64_t size() const override { return reader_.size(); }
    size_t read_at(uint64_t offset, void* dst, size_t n) const override { return reader_.read_at(offset, dst, n); }
    int byte_at(uint64_t offset) const { return reader_.byte_at(offset); }

private:
    mutable WindowReader reader_;  // used by one thread, the indexer's
};

constexpr size_t kMaxResyncTries = 4096;  // candidate records tried past damage

}  // namespace

// The tolerant form: the first record must parse and sets the frame size for all others, and later
// damage is described in out.damage and skipped. Headers are read through the window, while the
// searches for zeros and magics read file directly in large chunks.
SeqIndex index_seq(const ByteSource& file, const std::string& name, const SeqLimits& limits) {
    const WindowSource src(file);
    const uint64_t n = src.size();
    if (n == 0) fail(name, "file is empty");
    SeqIndex out;
    size_t damaged = 0;  // stretches skipped; the first is described
    uint64_t damaged_bytes = 0;
    // Keeps the text of the first problem only and totals the bytes of all, so a badly damaged
    // file does not build an endless message.
    auto note = [&](const std::string& what, uint64_t from, uint64_t to) {
        if (damaged++ == 0) out.damage = what;
        damaged_bytes += to - from;
    };
    // The next record from pos on: one that parses and has the first one's
    // frame size; n when there is none.
    size_t tries = 0;
    // Shared by next_record and skip_zeros, which never run inside one another. The try count
    // above it is not reset between calls, so the limit on candidates holds for the whole file.
    Bytes chunk(size_t(1) << 16);
    auto next_record = [&](uint64_t from, FffRecord* rec) -> uint64_t {
        // The magic "FFF\0" or "AFF\0", searched chunk by chunk (chunks
        // overlap by the magic's length).
        static const char tail[3] = {'F', 'F', 0};
        // Stepping by three bytes less than the chunk lets a magic that straddles the edge appear
        // whole in the next one. With 65536-byte chunks, a magic at 65533 is cut off in the first
        // and found at position 0 of the second.
        for (uint64_t base = from; base + 4 <= n && tries < kMaxResyncTries; base += chunk.size() - 3) {
            const size_t got = file.read_at(base, chunk.data(), chunk.size());
            if (got < 4) break;
            const uint8_t* p = chunk.data();
            // The search is for the last three bytes of the magic, so it starts at p + 1 to leave
            // a byte before the hit to test for 'F' or 'A'.
            for (const uint8_t* hit = p + 1; tries < kMaxResyncTries; ++hit) {
                hit = static_cast<const uint8_t*>(memmem(hit, size_t(p + got - hit), tail, 3));
                if (!hit) break;
                if (hit[-1] != 'F' && hit[-1] != 'A') continue;
                const uint64_t at = base + uint64_t(hit - 1 - p);
                ++tries;
                try {
                    *rec = parse_fff(src, at, name, false);
                } catch (const Error&) {
                    continue;
                }
                // The magic can also occur by chance inside pixel data, so a candidate must both
                // parse and have the first record's frame size. When n is returned, rec may hold a
                // rejected candidate.
                if (rec->width == out.first.width && rec->height == out.first.height) return at;
            }
            if (got < chunk.size()) break;
        }
        return n;
    };
    // Past a run of zeros from pos.
    auto skip_zeros = [&](uint64_t pos) {
        if (src.byte_at(pos) != 0) return pos;  // the usual case: no padding
        for (;;) {
            const size_t got = file.read_at(pos, chunk.data(), chunk.size());
            const uint8_t* begin = chunk.data();
            const uint8_t* end = begin + got;
            const uint8_t* nz = std::find_if(begin, end, [](uint8_t b) { return b != 0; });
            pos += uint64_t(nz - begin);
            // A chunk of nothing but zeros leads to another read; an empty read marks the end and
            // stops the loop.
            if (nz != end || got == 0) return pos;
        }
    };
    uint64_t pos = 0;
    while (pos < n) {
        FffRecord r;
        std::string problem;
        try {
            // Calibration is read while no frame is indexed yet, that is for the first record; the
            // others are parsed for their layout alone.
            r = parse_fff(src, pos, name, out.frames.empty());
        } catch (const Error& e) {
            // With no good record before it there is no frame size to resynchronise on, so the
            // error goes to the caller.
            if (out.frames.empty()) throw;
            problem = e.what();
        }
        if (out.frames.empty()) {
            out.first = r;
            if (r.width < limits.min_width || r.height < limits.min_height)
                fail(name, "frame " + std::to_string(r.width) + "x" + std::to_string(r.height) + " is below the " +
                               std::to_string(limits.min_width) + "x" + std::to_string(limits.min_height) +
                               " minimum (the rest of the file was not read)");
        } else if (problem.empty() && (r.width != out.first.width || r.height != out.first.height)) {
            problem = name + ": frame " + std::to_string(out.frames.size()) + " (record at offset " + hex_offset(pos) +
                      ") is " + std::to_string(r.width) + "x" + std::to_string(r.height) + ", unlike the " +
                      std::to_string(out.first.width) + "x" + std::to_string(out.first.height) + " frames before it";
        }
        if (problem.empty()) {
            try {
                if (!out.frames.push_back(frame_ref(r, name)))
                    problem = name + ": more than " + std::to_string(FrameIndex::kMaxRuns) +
                              " irregularly placed records (record at offset " + hex_offset(pos) + ")";
            } catch (const Error& e) {  // cannot happen: entry offsets and lengths are 32-bit
                problem = e.what();
            }
            if (!problem.empty()) {
                // A full index ends the scan, but the frames collected so far are still returned.
                note(problem + "; the last " + std::to_string(n - pos) + " bytes were left out", pos, n);
                break;
            }
        }
        if (!problem.empty()) {
            // Go on at the next valid record, if there is one.
            FffRecord next;
            // Starts one byte on, or the search could return the record just rejected. The found
            // record is not kept: the loop parses it again at its new position.
            const uint64_t at = next_record(pos + 1, &next);
            if (at >= n) {
                note(problem + "; the last " + std::to_string(n - pos) + " bytes (from offset " + hex_offset(pos) +
                         ") were left out",
                     pos, n);
                break;
            }
            note(problem + "; skipped " + std::to_string(at - pos) + " bytes to the next record at offset " +
                     hex_offset(at),
                 pos, at);
            pos = at;
            continue;
        }
        pos += r.extent;
        // Some writers pad between records by a few bytes of zeros.
        const uint64_t zeros_from = pos;
        pos = skip_zeros(pos);
        // Overlong padding is noted as damage although nothing is lost by it, and indexing
        // continues with the record after it.
        if (pos - zeros_from > SeqIndex::kMaxPadding)
            note(name + ": " + std::to_string(pos - zeros_from) + " bytes of zeros from offset " + hex_offset(zeros_from) +
                     (pos < n ? " before the next record" : " at the end of the file"),
                 zeros_from, pos);
    }
    // The byte total includes the first stretch while the count leaves it out: with three
    // stretches the text says 2 more damaged stretches and gives the bytes of all three.
    if (damaged > 1)
        out.damage += "; " + std::to_string(damaged - 1) + " more damaged stretch" + (damaged > 2 ? "es" : "") + " (" +
                      std::to_string(damaged_bytes) + " bytes in all) were skipped";
    return out;
}

}  // namespace tessivar_host
