/*
 * Builds test input files byte by byte in memory, so that a reader can be checked against values
 * the test chose. make_fff lays out a record from an FffSpec, taking its image raw or from the PNG
 * and TIFF encoders below, and make_jpeg cuts such a record into segments. The put helpers write
 * into a buffer that is already sized, with the byte order given on each call. The results are
 * plain byte vectors; write_temp puts one on disk for readers that need a path.
 */
#include "fixtures.h"

#include "tessivar_testing/sample.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fixtures {

namespace {

void put16(Bytes& b, size_t at, uint32_t v, bool le) {
    if (le) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
    else { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); }
}
// Byte i of the value, counted from the lowest, lands at offset i or 3 - i: 0x11223344 becomes 44
// 33 22 11 in little-endian order and 11 22 33 44 in big-endian.
void put32(Bytes& b, size_t at, uint32_t v, bool le) {
    for (int i = 0; i < 4; ++i) b[at + (le ? i : 3 - i)] = uint8_t(v >> (8 * i));
}
// Copies the float's bits into an integer so that put32 can order them; 1.0f is 0x3F800000.
void putf(Bytes& b, size_t at, float f, bool le) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, at, u, le);
}

}  // namespace

std::vector<uint16_t> ramp(uint32_t w, uint32_t h, uint16_t base) {
    std::vector<uint16_t> px(size_t(w) * h);
    // Steps of 7 across and 3 down make a swapped axis or a wrong stride show up. Sums past 65535
    // wrap. A 40 x 34 ramp from 17000 ends at 17000 + 273 + 99 = 17372.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint16_t(base + x * 7 + y * 3);
    return px;
}

// The pixels fit the default width and height, so a test that changes either must supply new
// pixels as well.
FffSpec default_spec() {
    FffSpec s;
    s.pixels = ramp(s.width, s.height, 17000);
    s.cal = tessivar_testing::sample_calibration();
    s.cal.camera_model = "TEST CAM";
    return s;
}

Bytes make_fff(const FffSpec& s) {
    // Two independent byte orders: hle for the file header and directory, ele for the contents of
    // the records.
    const bool hle = !s.big_endian_header, ele = s.little_endian_entries;
    Bytes image;
    if (s.image == FffSpec::plain) {
        image.resize(s.pixels.size() * 2);
        for (size_t i = 0; i < s.pixels.size(); ++i) put16(image, 2 * i, s.pixels[i], ele);
    } else if (s.image == FffSpec::tiff) {
        image = make_tiff16(s.width, s.height, s.pixels);
    } else {
        std::vector<uint16_t> px = s.pixels;
        // Exchanges the two bytes of each sample, 0x1234 becoming 0x3412, before the PNG encoder
        // sees it.
        if (s.image == FffSpec::png_swapped)
            for (auto& v : px) v = uint16_t(v >> 8 | v << 8);
        image = make_png16(s.width, s.height, px);
    }
    // Records follow the directory without gaps, and an absent one takes no space. With the
    // default spec there are 2 entries, so raw starts at 64 + 64 = 128 and is 32 + 2720 = 2752
    // long, camera info starts at 2880, and GPS data would start at 3904.
    const size_t dir_off = 64, entries = (s.with_camera_info ? 2 : 1) + (s.gps_length ? 1 : 0);
    const size_t raw_off = dir_off + 32 * entries, raw_len = 32 + image.size();
    const size_t ci_off = raw_off + raw_len, ci_len = s.with_camera_info ? 0x400 : 0;
    const size_t gps_off = ci_off + ci_len;
    Bytes b(gps_off + s.gps_length, 0);
    std::memcpy(b.data(), "FFF\0", 4);
    std::memcpy(b.data() + 4, "TestWriter", 10);
    put32(b, 20, 100, hle);
    put32(b, 24, uint32_t(dir_off), hle);
    put32(b, 28, uint32_t(entries), hle);
    // Directory: type, subtype, version, index, offset, length.
    put16(b, dir_off, 1, hle);
    put32(b, dir_off + 12, uint32_t(raw_off), hle);
    put32(b, dir_off + 16, uint32_t(raw_len), hle);
    if (s.with_camera_info) {
        put16(b, dir_off + 32, 0x20, hle);
        put32(b, dir_off + 32 + 12, uint32_t(ci_off), hle);
        put32(b, dir_off + 32 + 16, uint32_t(ci_len), hle);
    }
    if (s.gps_length) {
        // The GPS entry is the last one, so its place depends on whether camera info precedes it:
        // 128 with it, 96 without.
        const size_t e = dir_off + 32 * (entries - 1);
        put16(b, e, 0x2B, hle);
        put32(b, e + 12, uint32_t(gps_off), hle);
        put32(b, e + 16, uint32_t(s.gps_length), hle);
        // Built at full size first, then copied up to gps_length: a shorter length gives a
        // truncated record, a longer one ends in zeros.
        Bytes g(0x58, 0);
        put32(g, 0, s.gps_valid, ele);
        g[8] = uint8_t(s.gps_lat_ref);
        g[10] = uint8_t(s.gps_lon_ref);
        // A double goes out as two 32-bit halves, the low half first for little-endian and the
        // high half first for big-endian.
        for (auto [at, v] : {std::make_pair(0x10, s.gps_latitude), std::make_pair(0x18, s.gps_longitude)}) {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            put32(g, at, uint32_t(ele ? u : u >> 32), ele);
            put32(g, at + 4, uint32_t(ele ? u >> 32 : u), ele);
        }
        putf(g, 0x20, s.gps_altitude, ele);
        // At most 15 characters, which leaves a terminating zero from the cleared buffer.
        std::memcpy(g.data() + 0x44, s.gps_datum.data(), std::min<size_t>(s.gps_datum.size(), 15));
        std::memcpy(b.data() + gps_off, g.data(), std::min(g.size(), s.gps_length));
    }
    put16(b, raw_off, 2, ele);
    put16(b, raw_off + 2, s.width, ele);
    put16(b, raw_off + 4, s.height, ele);
    std::memcpy(b.data() + raw_off + 32, image.data(), image.size());
    if (s.with_camera_info) {
        const auto& c = s.cal;
        size_t o = ci_off;
        put16(b, o, 2, ele);
        putf(b, o + 0x20, float(c.emissivity), ele);
        putf(b, o + 0x24, float(c.object_distance), ele);
        // Temperatures are stored in kelvin, so 20 °C becomes 293.15; humidity below goes from
        // percent to a fraction, 50 to 0.5.
        putf(b, o + 0x28, float(c.reflected_temp + 273.15), ele);
        putf(b, o + 0x2c, float(c.atmospheric_temp + 273.15), ele);
        putf(b, o + 0x30, float(c.window_temp + 273.15), ele);
        putf(b, o + 0x34, float(c.window_transmission), ele);
        putf(b, o + 0x3c, float(c.relative_humidity / 100), ele);
        putf(b, o + 0x58, float(c.planck_r1), ele);
        putf(b, o + 0x5c, float(c.planck_b), ele);
        putf(b, o + 0x60, float(c.planck_f), ele);
        std::memcpy(b.data() + o + 0xd4, c.camera_model.data(), std::min<size_t>(c.camera_model.size(), 31));
        std::memcpy(b.data() + o + 0x170, c.lens_model.data(), std::min<size_t>(c.lens_model.size(), 31));
        putf(b, o + 0x1b4, float(c.field_of_view), ele);
        put32(b, o + 0x384, s.capture_seconds, ele);
        put32(b, o + 0x388, s.capture_ms, ele);
        // A negative offset keeps its two's complement bits: -60 is stored as 0xFFC4.
        put16(b, o + 0x38c, uint16_t(s.capture_tz), ele);
        put16(b, o + 0x338, s.display_median, ele);
        put16(b, o + 0x33c, s.display_range, ele);
        // Stored as a signed integer, so any fraction of planck_o is dropped.
        put32(b, o + 0x308, uint32_t(int32_t(c.planck_o)), ele);
        putf(b, o + 0x30c, float(c.planck_r2), ele);
    }
    return b;
}

// The chunk must be from 1 to 65525 bytes to fit the 16-bit segment length, and the record must
// need no more than 256 chunks, since index and last index take one byte each.
Bytes make_jpeg(const Bytes& fff, size_t chunk) {
    Bytes j = {0xFF, 0xD8};
    const uint8_t app0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    j.insert(j.end(), app0, app0 + sizeof app0);
    // Rounds up: 2500 bytes in chunks of 1000 make 3 parts, the last of 500 bytes. An empty record
    // makes none.
    size_t parts = (fff.size() + chunk - 1) / chunk;
    for (size_t i = 0; i < parts; ++i) {
        size_t n = std::min(chunk, fff.size() - i * chunk);
        // The length counts itself (2) and the 8-byte header but not the marker: 1000 data bytes
        // give 1010, or 0x03F2.
        size_t len = n + 8 + 2;
        j.push_back(0xFF); j.push_back(0xE1);
        j.push_back(uint8_t(len >> 8)); j.push_back(uint8_t(len));
        const uint8_t hdr[] = {'F', 'L', 'I', 'R', 0, 1, uint8_t(i), uint8_t(parts - 1)};
        j.insert(j.end(), hdr, hdr + 8);
        j.insert(j.end(), fff.begin() + i * chunk, fff.begin() + i * chunk + n);
    }
    // A minimal start of scan and end of image: the readers stop at SOS.
    const uint8_t tail[] = {0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9};
    j.insert(j.end(), tail, tail + sizeof tail);
    return j;
}

namespace {

// Encodes a w x h image of the given simplified-API format into memory.
Bytes encode_png(uint32_t w, uint32_t h, png_uint_32 format, const void* pixels) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    png_alloc_size_t size = 0;
    // With no buffer this call just reports the size needed; the second call encodes and sets the
    // size actually used. The zero stride means tightly packed rows.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr)) throw std::runtime_error("png size");
    Bytes out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr)) throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

}  // namespace

Bytes make_png16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
    return encode_png(w, h, PNG_FORMAT_LINEAR_Y, px.data());
}

Bytes make_png_rgb8(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
    return encode_png(w, h, PNG_FORMAT_RGB, rgb.data());
}

Bytes make_tiff16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
    char name[] = "/tmp/tessivar-fixture-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    // mkstemp serves to reserve a unique name; libtiff opens the file again by path.
    close(fd);
    TIFF* t = TIFFOpen(name, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    for (uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint16_t*>(px.data() + size_t(y) * w), y, 0);
    // Closing writes out the directory, so it has to come before the file is read back.
    TIFFClose(t);
    FILE* f = std::fopen(name, "rb");
    Bytes out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    unlink(name);
    return out;
}

Bytes make_pgm16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px, uint32_t maxval) {
    std::string hdr = "P5\n# test\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    Bytes b(hdr.begin(), hdr.end());
    // PGM stores 16-bit samples high byte first. Values are written as given, not scaled to
    // maxval.
    for (uint16_t v : px) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
    return b;
}

std::string write_temp(const std::string& name, const Bytes& b) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test programs running side by side apart; the same name used twice in
    // one process overwrites the earlier file.
    std::string path = std::string(dir ? dir : "/tmp") + "/tessivar-test-" + std::to_string(getpid()) + "-" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace fixtures
