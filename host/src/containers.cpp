/*
 * Loads whole files into memory and decodes TIFF, PNG, PGM and headerless 16-bit data into raw
 * gray frames, with one extra path that turns a PNG into 8-bit RGB. Each decoder works on a
 * caller's byte buffer and uses the name for its messages. It refuses input it cannot represent
 * through fail, which must not return because the code after it relies on the check. Sample values
 * are kept as stored, without scaling to 16 bits. libtiff and libpng read through small in-memory
 * readers, and their error texts are captured and put into the message given to fail.
 */
#include "tessivar_host/containers.h"

#include <png.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace tessivar_host {

// Finds the size by seeking to the end, so pipes and other unseekable inputs are refused. The size
// is compared with max_bytes before the buffer is allocated; a file of exactly max_bytes passes.
Bytes read_file(const std::string& path, uint64_t max_bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) fail(path, std::string("cannot open: ") + std::strerror(errno));
    if (std::fseek(f.get(), 0, SEEK_END) != 0) fail(path, "cannot seek (not a regular file?)");
    long end = std::ftell(f.get());
    if (end < 0) fail(path, "cannot tell the file size (not a regular file?)");
    if (uint64_t(end) > max_bytes) fail(path, "file is too large (" + std::to_string(end) + " bytes)");
    std::rewind(f.get());
    Bytes out(static_cast<size_t>(end));
    // An empty file skips fread and gives an empty buffer. A short read counts as an error, so a
    // file that shrinks between the size query and the read is not returned half filled.
    if (end > 0 && std::fread(out.data(), 1, out.size(), f.get()) != out.size())
        fail(path, "read error");
    return out;
}

bool is_png(const uint8_t* d, size_t n) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

// Accepts both byte orders of classic TIFF: 42 follows as 2A 00 after II and as 00 2A after MM.
// BigTIFF, which has 43 there, is refused.
bool is_tiff(const uint8_t* d, size_t n) {
    return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

// ---------------------------------------------------------------- TIFF

namespace {

// libtiff reports through global handlers; keep the last message of this
// thread so that it can go into our own error text instead of stderr.
thread_local std::string tiff_message;

// Each error overwrites the one before, and a text longer than 511 characters is cut. decode_tiff
// clears the string first, so a message from an earlier file cannot end up in a later error.
void tiff_error_handler(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    tiff_message = module ? std::string(module) + ": " + buf : std::string(buf);
}
void tiff_warning_handler(const char*, const char*, va_list) {}

// The handle libtiff passes back to the callbacks. It borrows the caller's bytes, so closing it
// frees nothing.
struct MemStream {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

// Returns fewer bytes than asked near the end and 0 at or past it: with size 100 and pos 90, a
// request for 64 gives 10. libtiff sees the short count and reports the error itself.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<MemStream*>(h);
    if (n < 0) return -1;
    toff_t left = s->pos < s->size ? s->size - s->pos : 0;
    toff_t take = toff_t(n) < left ? toff_t(n) : left;
    std::memcpy(buf, s->data + s->pos, size_t(take));
    s->pos += take;
    return tmsize_t(take);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<MemStream*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
    // toff_t is unsigned, so the sum is tested against the largest value before adding. A position
    // past the end is accepted here; mem_read then delivers nothing.
    if (off > ~toff_t(0) - base) return toff_t(-1);
    s->pos = base + off;
    return s->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemStream*>(h)->size; }
// Returning 0 tells libtiff that no mapping is available.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

}  // namespace

// Decodes the first image of the file only, by scanlines. The layout checks come before any pixel
// is read, because the row copy below assumes one unsigned sample of 8 or 16 bits per pixel.
RawFrame decode_tiff(const uint8_t* data, size_t size, const std::string& name) {
    if (!is_tiff(data, size)) fail(name, "not a TIFF file (wrong magic)");
    TIFFSetErrorHandler(tiff_error_handler);
    TIFFSetWarningHandler(tiff_warning_handler);
    tiff_message.clear();
    // Declared before tif so that it is destroyed after it: TIFFClose still uses this handle.
    MemStream stream{data, toff_t(size), 0};
    // "m": no memory mapping; libtiff reads through the callbacks only.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
        TIFFClientOpen(name.c_str(), "rm", &stream, mem_read, mem_write, mem_seek, mem_close,
                       mem_size, mem_map, mem_unmap),
        &TIFFClose);
    if (!tif) fail(name, "invalid TIFF: " + (tiff_message.empty() ? "cannot open" : tiff_message));
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 1, fmt = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getters supply the standard's value for an absent tag; a file without
    // BitsPerSample counts as 1 bit and is refused below.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &fmt);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    check_dimensions(name, w, h);
    if (spp != 1) fail(name, "TIFF has " + std::to_string(spp) + " samples per pixel; one gray sample is needed");
    if (bps != 16 && bps != 8)
        fail(name, "TIFF has " + std::to_string(bps) + " bits per sample; 16 (or 8) is needed");
    if (fmt != SAMPLEFORMAT_UINT) fail(name, "TIFF samples are not unsigned integers");
    if (TIFFIsTiled(tif.get())) fail(name, "tiled TIFF is not supported");
    tmsize_t line = TIFFScanlineSize(tif.get());
    // The copy takes w * bps / 8 bytes from each row buffer, 1280 for 640 pixels of 16 bits, so a
    // shorter scanline would be read past its end.
    if (line < tmsize_t(uint64_t(w) * (bps / 8))) fail(name, "invalid TIFF scanline size");
    RawFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * h);
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif.get(), buf.data(), y, 0) < 0)
            fail(name, "TIFF data is truncated or corrupt at row " + std::to_string(y) +
                           (tiff_message.empty() ? "" : " (" + tiff_message + ")"));
        uint16_t* row = f.pixels.data() + size_t(y) * w;
        if (bps == 16)
            std::memcpy(row, buf.data(), size_t(w) * 2);  // libtiff gives host order
        else
            for (uint32_t x = 0; x < w; ++x) row[x] = buf[x];
    }
    return f;
}

// ---------------------------------------------------------------- PNG

namespace {

// Passed to libpng both as the input source and as the error context, so one object holds the read
// position and the failure text. pos stays at or below size, which keeps size - pos from wrapping.
struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[256];
};

void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "file is truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// libpng requires that an error handler does not return. The text is copied first, since the jump
// lands in png_decode's cleanup block, which reports through this buffer.
void png_error_fn(png_structp png, png_const_charp msg) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", msg);
    png_longjmp(png, 1);
}
void png_warning_fn(png_structp, png_const_charp) {}

// Decoded PNG: 8 or 16 bits, 1 (gray) or 3 (RGB) channels.
struct PngPixels {
    uint32_t width = 0, height = 0;
    int channels = 0, depth = 0;
    uint8_t* bytes = nullptr;  // malloc'ed, height * rowbytes
    size_t rowbytes = 0;
    // Row pointers live here, not in a local: a local changed after setjmp
    // has no defined value once libpng jumps back.
    png_bytep* rows = nullptr;
};

// Plain C-style routine: no C++ objects with destructors live across the
// setjmp, so libpng's longjmp on error is safe here.
bool png_decode(PngReader* r, bool want_rgb8, PngPixels* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_error_fn, png_warning_fn);
    if (!png) {
        std::snprintf(r->message, sizeof r->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Every later png_error comes back here with a nonzero setjmp. Freed pointers are set to null
    // because PngPixelsOwner frees bytes again in its destructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(out->rows);
        out->rows = nullptr;
        std::free(out->bytes);
        out->bytes = nullptr;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (!r->message[0]) std::snprintf(r->message, sizeof r->message, "cannot decode");
        return false;
    }
    png_set_read_fn(png, r, png_read_mem);
    // Set before png_read_info so that an oversized header is refused while it is parsed. Together
    // with the area test below, this bounds the allocation; check_dimensions runs only after
    // decoding.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int ct = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (uint64_t(w) * h > kMaxPixels) png_error(png, "image is larger than supported");
    // The transforms bring palette, gray, 16-bit and alpha pictures to three 8-bit channels.
    // Without want_rgb8 nothing is converted, so raw counts are never altered; gray with alpha is
    // refused too.
    if (want_rgb8) {
        if (ct == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (depth == 16) png_set_strip_16(png);
        if (depth < 8) png_set_packing(png);
        png_set_strip_alpha(png);
    } else {
        if (ct != PNG_COLOR_TYPE_GRAY) png_error(png, "not a grayscale PNG (one channel needed)");
        if (depth < 8) png_error(png, "PNG gray depth below 8 bits is not supported");
    }
    // Must follow the transforms and precede the queries below: only then do channels, depth and
    // rowbytes describe the converted rows.
    png_read_update_info(png, info);
    out->width = w;
    out->height = h;
    out->channels = png_get_channels(png, info);
    out->depth = png_get_bit_depth(png, info);
    out->rowbytes = png_get_rowbytes(png, info);
    out->bytes = static_cast<uint8_t*>(std::malloc(out->rowbytes * h));
    out->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!out->bytes || !out->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) out->rows[y] = out->bytes + y * out->rowbytes;
    png_read_image(png, out->rows);
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    std::free(out->rows);
    out->rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Takes over the malloc'ed pixels, so they are released even when a later check or allocation
// throws.
struct PngPixelsOwner {
    PngPixels p;
    ~PngPixelsOwner() { std::free(p.bytes); }
};

void run_png(const uint8_t* data, size_t size, const std::string& name, bool rgb, PngPixelsOwner& o) {
    if (!is_png(data, size)) fail(name, "not a PNG file (wrong magic)");
    PngReader r{data, size, 0, {0}};
    if (!png_decode(&r, rgb, &o.p)) fail(name, std::string("invalid PNG: ") + r.message);
    check_dimensions(name, o.p.width, o.p.height);
}

}  // namespace

RawFrame decode_png_gray(const uint8_t* data, size_t size, const std::string& name) {
    PngPixelsOwner o;
    run_png(data, size, name, false, o);
    RawFrame f;
    f.width = o.p.width;
    f.height = o.p.height;
    f.pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = o.p.bytes + y * o.p.rowbytes;
        uint16_t* dst = f.pixels.data() + size_t(y) * f.width;
        // PNG stores 16-bit samples high byte first: 12 34 (hex) becomes 0x1234 on any host. An
        // 8-bit sample of 200 stays 200.
        for (uint32_t x = 0; x < f.width; ++x)
            dst[x] = o.p.depth == 16 ? uint16_t(row[2 * x] << 8 | row[2 * x + 1]) : row[x];
    }
    return f;
}

RgbImage decode_png_rgb8(const uint8_t* data, size_t size, const std::string& name) {
    PngPixelsOwner o;
    run_png(data, size, name, true, o);
    // Row copies below take exactly three bytes per pixel, so the outcome of the transforms is
    // verified first.
    if (o.p.channels != 3 || o.p.depth != 8) fail(name, "PNG could not be converted to 8-bit RGB");
    RgbImage img;
    img.width = o.p.width;
    img.height = o.p.height;
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (uint32_t y = 0; y < img.height; ++y)
        std::memcpy(img.rgb.data() + size_t(y) * img.width * 3, o.p.bytes + y * o.p.rowbytes,
                    size_t(img.width) * 3);
    return img;
}

// ---------------------------------------------------------------- PGM

RawFrame decode_pgm(const uint8_t* data, size_t size, const std::string& name) {
    if (size < 2 || data[0] != 'P' || data[1] != '5') fail(name, "not a binary PGM file (P5 magic missing)");
    size_t pos = 2;
    // Width, height and maxval, in the order the header gives them.
    uint64_t v[3];
    for (int k = 0; k < 3; ++k) {
        // Skip whitespace and comments.
        for (;;) {
            if (pos >= size) fail(name, "PGM header is truncated");
            uint8_t c = data[pos];
            if (c == '#') {
                while (pos < size && data[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos;
            } else {
                break;
            }
        }
        if (data[pos] < '0' || data[pos] > '9') fail(name, "PGM header holds a non-number");
        uint64_t n = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            n = n * 10 + (data[pos] - '0');
            // Checked after every digit, so n is at most 1000000000 before the next multiplication
            // and cannot overflow 64 bits.
            if (n > 1000000000) fail(name, "PGM header number is too large");
            ++pos;
        }
        v[k] = n;
    }
    if (pos >= size) fail(name, "PGM header is truncated (no pixel data)");
    // Exactly one byte is skipped: a sample may itself equal a space or newline, and skipping more
    // would shift the picture.
    ++pos;  // the single whitespace byte before the samples
    check_dimensions(name, v[0], v[1]);
    uint64_t maxval = v[2];
    if (maxval == 0 || maxval > 65535) fail(name, "PGM maxval " + std::to_string(maxval) + " is outside 1..65535");
    // A maxval of 255 means one byte per sample, 256 already two, high byte first. Samples are not
    // rescaled by maxval.
    uint64_t bytes_per = maxval > 255 ? 2 : 1;
    uint64_t need = v[0] * v[1] * bytes_per;
    if (size - pos < need)
        fail(name, "PGM pixel data is truncated (" + std::to_string(size - pos) + " of " +
                       std::to_string(need) + " bytes)");
    RawFrame f;
    f.width = uint32_t(v[0]);
    f.height = uint32_t(v[1]);
    f.pixels.resize(size_t(v[0] * v[1]));
    const uint8_t* p = data + pos;
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = bytes_per == 2 ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
    return f;
}

// ---------------------------------------------------------------- raw

std::vector<RawFrame> decode_raw16(const uint8_t* data, size_t size, uint32_t width,
                                   uint32_t height, const std::string& name) {
    check_dimensions(name, width, height);
    uint64_t frame_bytes = uint64_t(width) * height * 2;
    // Tested separately because 0 is a whole multiple of any frame size and would otherwise give
    // an empty list.
    if (size == 0) fail(name, "file is empty");
    // The only consistency check headerless data allows: at 640x480 a frame is 614400 bytes, so
    // 1228800 bytes give two frames and 1228801 are refused.
    if (size % frame_bytes != 0)
        fail(name, "size " + std::to_string(size) + " bytes is not a whole number of " +
                       std::to_string(width) + "x" + std::to_string(height) +
                       " 16-bit frames (" + std::to_string(frame_bytes) + " bytes each)");
    std::vector<RawFrame> frames(size / frame_bytes);
    for (size_t k = 0; k < frames.size(); ++k) {
        RawFrame& f = frames[k];
        f.width = width;
        f.height = height;
        f.pixels.resize(size_t(width) * height);
        const uint8_t* p = data + k * frame_bytes;
        // Low byte first, unlike PNG and PGM: 34 12 (hex) becomes 0x1234. Assembling from bytes
        // makes the result independent of host order and alignment.
        for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    }
    return frames;
}

}  // namespace tessivar_host
