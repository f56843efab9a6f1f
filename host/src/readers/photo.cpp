/*
 * Gets the photo embedded in a record out of its source. read_photo checks the entry's size and
 * place before reading, takes byte order and dimensions from the entry header, then tells JPEG,
 * PNG and raw data apart by their first bytes. check_jpeg and check_png replace those dimensions
 * with the image's own, so the header's count for raw data alone. The code after each call to fail
 * relies on that call not returning.
 */
#include "tessivar_host/photo.h"

#include <cstring>

#include "tessivar_host/containers.h"

namespace tessivar_host {

namespace {

constexpr size_t kEntryHeader = 32;  // byte-order word, width, height, then reserved words

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A JPEG's size from its frame header (SOF0..SOF15 but DHT, JPG and DAC),
// and that the file ends with the end-of-image marker (trailing zero
// padding allowed). Every read is bounded by the bytes.
void check_jpeg(const Bytes& b, const std::string& name, uint32_t* w, uint32_t* h) {
    // From here on end, not b.size(), bounds the walk, so padding is never taken for a segment.
    size_t end = b.size();
    while (end > 2 && b[end - 1] == 0) --end;
    if (end < 4 || b[end - 2] != 0xFF || b[end - 1] != 0xD9)
        fail(name, "the embedded JPEG photo is cut short (it does not end with an end-of-image marker)");
    // Skips the two-byte start marker that read_photo has already matched.
    size_t pos = 2;
    for (;;) {
        if (pos + 4 > end || b[pos] != 0xFF) fail(name, "the embedded JPEG photo is damaged (no frame header found)");
        while (pos < end && b[pos] == 0xFF) ++pos;
        // Fill bytes may have moved pos, so room for the marker code and a two-byte length is
        // checked again.
        if (pos + 3 > end) fail(name, "the embedded JPEG photo is damaged (no frame header found)");
        const uint8_t m = b[pos++];
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // markers without a length
        if (m == 0xD9 || m == 0xDA) fail(name, "the embedded JPEG photo is damaged (no frame header before its data)");
        const size_t len = be16(&b[pos]);
        // The length counts its own two bytes, so less than 2 is invalid, and adding it to pos
        // lands on the next marker.
        if (len < 2 || len > end - pos) fail(name, "the embedded JPEG photo is damaged (a segment runs past its end)");
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // Length (2), precision (1), height (2) and width (2) make 7 bytes; height comes
            // first.
            if (len < 7) fail(name, "the embedded JPEG photo is damaged (short frame header)");
            *h = be16(&b[pos + 3]);
            *w = be16(&b[pos + 5]);
            if (!*w || !*h) fail(name, "the embedded JPEG photo declares no size");
            return;
        }
        pos += len;
    }
}

// A PNG's size from its IHDR chunk, and that it ends with an IEND chunk.
void check_png(const Bytes& b, const std::string& name, uint32_t* w, uint32_t* h) {
    static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // 45 bytes are the signature (8), the IHDR chunk (25) and the IEND chunk (12). This minimum
    // also keeps the fixed offsets below in range.
    if (b.size() < 33 + 12 || std::memcmp(&b[12], "IHDR", 4) != 0)
        fail(name, "the embedded PNG photo is damaged (no IHDR chunk)");
    // IEND ends in a nonzero byte, so trimming zeros cannot eat into it.
    size_t end = b.size();
    while (end > 45 && b[end - 1] == 0) --end;
    if (std::memcmp(&b[end - 12], iend, 12) != 0)
        fail(name, "the embedded PNG photo is cut short (it does not end with an IEND chunk)");
    *w = be32(&b[16]);
    *h = be32(&b[20]);
    if (!*w || !*h) fail(name, "the embedded PNG photo declares no size");
}

}  // namespace

const char* photo_format_name(PhotoFormat f) {
    return f == PhotoFormat::jpeg ? "JPEG" : f == PhotoFormat::png ? "PNG" : "raw";
}

const char* photo_extension(PhotoFormat f) {
    return f == PhotoFormat::jpeg ? "jpg" : f == PhotoFormat::png ? "png" : "raw";
}

// Returns nullopt only for a record without a photo; a damaged one goes to fail, and that is
// tested first.
std::optional<Photo> read_photo(const ByteSource& src, const FffRecord& rec, const std::string& name) {
    if (!rec.photo_damage.empty()) fail(name, rec.photo_damage);
    if (!rec.has_photo) return std::nullopt;
    if (rec.photo_size < kEntryHeader + 4)
        fail(name, "the embedded photo entry is damaged (" + std::to_string(rec.photo_size) +
                       " bytes, shorter than its header and an image)");
    // Tested before read_bytes, so a damaged size cannot ask for a huge buffer.
    if (rec.photo_size - kEntryHeader > kMaxPhotoBytes)
        fail(name, "the embedded photo entry is damaged (" + std::to_string(rec.photo_size) + " bytes, more than " +
                       std::to_string(kMaxPhotoBytes >> 20) + " MB)");
    // Compares with the bytes left after the offset, since offset plus size could overflow.
    if (rec.photo_offset > src.size() || src.size() - rec.photo_offset < rec.photo_size)
        fail(name, "the embedded photo entry runs past the end of the data");
    uint8_t head[kEntryHeader];
    src.read_exact(rec.photo_offset, head, kEntryHeader, name, "read error in the embedded photo entry");
    // The first word is a small number (2 or 3) in the entry's own order.
    Photo p;
    // 02 00 means little-endian and 00 02 big-endian; two zero or two nonzero bytes are refused.
    if (head[0] != 0 && head[1] == 0) p.little_endian = true;
    else if (head[0] == 0 && head[1] != 0) p.little_endian = false;
    else fail(name, "the embedded photo entry is damaged (its header has no known byte order)");
    // Little-endian bytes 80 02 give 640.
    const uint32_t w = p.little_endian ? uint32_t(head[2] | head[3] << 8) : be16(head + 2);
    const uint32_t h = p.little_endian ? uint32_t(head[4] | head[5] << 8) : be16(head + 4);
    p.bytes = src.read_bytes(rec.photo_offset + kEntryHeader, rec.photo_size - kEntryHeader, name,
                             "read error in the embedded photo entry");
    const Bytes& b = p.bytes;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        p.format = PhotoFormat::jpeg;
        check_jpeg(b, name, &p.width, &p.height);
    } else if (is_png(b.data(), b.size())) {
        p.format = PhotoFormat::png;
        check_png(b, name, &p.width, &p.height);
    } else {
        p.format = PhotoFormat::raw;
        p.width = w;
        p.height = h;
        if (!w || !h) fail(name, "the embedded photo entry is damaged (raw data of no declared size)");
        // Requires at least one byte a pixel: for 640x480, 307200 bytes give 1, while 307199 give
        // 479 and then 0. The zero test above must come first, as both sizes are divisors.
        if (b.size() / w / h < 1)
            fail(name, "the embedded photo entry is cut short (" + std::to_string(b.size()) + " bytes of raw data for " +
                           std::to_string(w) + "x" + std::to_string(h) + " pixels)");
    }
    return p;
}

}  // namespace tessivar_host
