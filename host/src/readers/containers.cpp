/*
 * Decodes TIFF, PNG, binary PGM and headerless 16-bit data into frames of host-order 16-bit
 * samples, and PNG also into 8-bit RGB. libtiff and libpng pull their input from a ByteSource
 * through callbacks, which catch its errors so that no exception crosses C code. Sizes are checked
 * before the pixel buffers are allocated, and rows are stored one after another without padding.
 * The decoders report bad input through fail, while tiff_dimensions answers false for a TIFF it
 * cannot open.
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

Bytes read_file(const std::string& path, uint64_t max_bytes) {
    FileSource f(path);
    // Tested before read_bytes allocates; a file of exactly max_bytes is accepted.
    if (f.size() > max_bytes) fail(path, "file is too large (" + std::to_string(f.size()) + " bytes)");
    return f.read_bytes(0, size_t(f.size()), path, "read error (the file shrank while it was read)");
}

bool is_png(const uint8_t* d, size_t n) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length comes first, so fewer than eight bytes are never compared.
    return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

bool is_tiff(const uint8_t* d, size_t n) {
    // Either byte order of classic TIFF; BigTIFF, which has 43 in place of 42, is not recognised.
    return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

namespace {

void check_expected(const std::string& name, uint32_t w, uint32_t h, const DecodeLimits& limits) {
    // Both limits at 0 mean no expectation. As soon as one is set both must match, so 640 with 0
    // refuses every picture that has rows.
    if ((limits.width || limits.height) && (w != limits.width || h != limits.height))
        fail(name, "embedded image is " + std::to_string(w) + "x" + std::to_string(h) + " but the record says " +
                       std::to_string(limits.width) + "x" + std::to_string(limits.height));
}

}  // namespace

// ---------------------------------------------------------------- TIFF

namespace {

// libtiff's messages for one open file, through handlers given to that file
// alone (libtiff 4.5's per-handle handlers; the process-wide ones are never
// set, so files decoded on several threads at once do not race). The last
// error goes into our own error text instead of stderr; warnings are dropped.
struct TiffMessages {
    // Each error overwrites the one before; decode_tiff quotes the text in its own message.
    std::string last_error;
};

// user is the TiffMessages registered in the open options, so that object has to outlive the TIFF
// handle. Text beyond 511 characters is cut.
int tiff_error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    static_cast<TiffMessages*>(user)->last_error = module ? std::string(module) + ": " + buf : std::string(buf);
    return 1;  // handled: the process-wide handler is not called
}
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What libtiff's client handle points to, one for each open TIFF. pos may lie beyond size, because
// mem_seek permits it.
struct MemStream {
    const ByteSource* src;
    toff_t size;
    toff_t pos;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<MemStream*>(h);
    if (n < 0) return -1;
    // With pos past the end the unsigned subtraction would wrap to an enormous count, so nothing
    // is left in that case.
    toff_t left = s->pos < s->size ? s->size - s->pos : 0;
    toff_t take = toff_t(n) < left ? toff_t(n) : left;
    size_t got = 0;
    // libtiff is C code, so the exception has to stop here and become a return value.
    try {
        got = s->src->read_at(s->pos, buf, size_t(take));
    } catch (const Error&) {
        return -1;  // a read error: libtiff reports the data as truncated
    }
    s->pos += got;
    return tmsize_t(got);
}
// The files are opened for reading only, so a write is refused.
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<MemStream*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
    // toff_t is unsigned: a sum past its maximum would wrap to a small, valid-looking position, so
    // it is refused and pos stays.
    if (off > ~toff_t(0) - base) return toff_t(-1);
    s->pos = base + off;
    return s->pos;
}
// Nothing to release: the stream belongs to the function that opened the TIFF.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemStream*>(h)->size; }
// 0 says that mapping is not available, which sends libtiff to mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

}  // namespace

RawFrame decode_tiff(const uint8_t* data, size_t size, const std::string& name) {
    // The temporary source lives until the call returns, and the frame holds its own copy of the
    // pixels.
    return decode_tiff(MemorySource(data, size), name);
}

// Reads the directory only, no pixels, and does not judge the values. *width may already be set
// when false is returned because the length is missing.
bool tiff_dimensions(const ByteSource& src, uint32_t* width, uint32_t* height) {
    uint8_t magic[4] = {0};
    if (!is_tiff(magic, src.read_at(0, magic, 4))) return false;
    TiffMessages messages;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error_handler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning_handler, &messages);
    // Declared before tif, as messages is, so that both still exist when TIFFClose runs and uses
    // the callbacks.
    MemStream stream{&src, toff_t(src.size()), 0};
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFClientOpenExt("tiff", "rm", &stream, mem_read, mem_write, mem_seek,
                                                                 mem_close, mem_size, mem_map, mem_unmap, options.get()),
                                               &TIFFClose);
    if (!tif) return false;
    return TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, width) == 1 && TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, height) == 1;
}

RawFrame decode_tiff(const ByteSource& src, const std::string& name, const DecodeLimits& limits) {
    uint8_t magic[4] = {0};
    size_t got = src.read_at(0, magic, 4);
    if (!is_tiff(magic, got)) fail(name, "not a TIFF file (wrong magic)");
    TiffMessages messages;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (!options) fail(name, "out of memory opening the TIFF");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error_handler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning_handler, &messages);
    // A reference, not a copy, so it also shows errors raised later by the row reads.
    const std::string& tiff_message = messages.last_error;
    MemStream stream{&src, toff_t(src.size()), 0};
    // "m": no memory mapping; libtiff reads through the callbacks only.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
        TIFFClientOpenExt(name.c_str(), "rm", &stream, mem_read, mem_write, mem_seek, mem_close,
                          mem_size, mem_map, mem_unmap, options.get()),
        &TIFFClose);
    if (!tif) fail(name, "invalid TIFF: " + (tiff_message.empty() ? "cannot open" : tiff_message));
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 1, fmt = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted calls supply the value TIFF assumes for an absent tag: without BitsPerSample
    // the depth is 1 and the file is refused below. Width and length have no such default and stay
    // 0.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &fmt);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // Both size checks precede the allocation of f.pixels, so a header with absurd dimensions
    // costs no memory.
    check_dimensions(name, w, h, limits.max_pixels);
    check_expected(name, w, h, limits);
    if (spp != 1) fail(name, "TIFF has " + std::to_string(spp) + " samples per pixel; one gray sample is needed");
    if (bps != 16 && bps != 8)
        fail(name, "TIFF has " + std::to_string(bps) + " bits per sample; 16 (or 8) is needed");
    if (fmt != SAMPLEFORMAT_UINT) fail(name, "TIFF samples are not unsigned integers");
    // TIFFReadScanline below works on strips only.
    if (TIFFIsTiled(tif.get())) fail(name, "tiled TIFF is not supported");
    tmsize_t line = TIFFScanlineSize(tif.get());
    // The loop below takes w samples from each scanline. For 640 pixels of 16 bits that is 1280
    // bytes, and a shorter line would make it read past the end of buf.
    if (line < tmsize_t(uint64_t(w) * (bps / 8))) fail(name, "invalid TIFF scanline size");
    RawFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * h);
    // Sized by libtiff's figure and not by w, because TIFFReadScanline writes a whole scanline,
    // which may be longer than the part used.
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif.get(), buf.data(), y, 0) < 0)
            fail(name, "TIFF data is truncated or corrupt at row " + std::to_string(y) +
                           (tiff_message.empty() ? "" : " (" + tiff_message + ")"));
        uint16_t* row = f.pixels.data() + size_t(y) * w;
        // Samples are not rescaled: an 8-bit 200 stays 200 in the 16-bit frame.
        if (bps == 16)
            std::memcpy(row, buf.data(), size_t(w) * 2);  // libtiff gives host order
        else
            for (uint32_t x = 0; x < w; ++x) row[x] = buf[x];
    }
    return f;
}

// ---------------------------------------------------------------- PNG

namespace {

// Serves libpng as both its I/O and its error pointer. pos never exceeds size, and message has to
// start empty, since png_decode tells from it whether a reason was given.
struct PngReader {
    const ByteSource* src;
    uint64_t size;
    uint64_t pos;
    uint64_t max_pixels;
    uint32_t want_w, want_h;  // 0: any size
    char message[256];
};

// Called by libpng (a C library): no exception may leave it.
void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // Compared with the bytes left, so a large n cannot overflow. png_error does not return.
    if (n > r->size - r->pos) png_error(png, "file is truncated");
    bool ok = false;
    try {
        // A short count, as from a file that shrank, leaves ok false just as an exception does.
        ok = r->src->read_at(r->pos, out, n) == n;
    } catch (const Error&) {
    }
    // Raised outside the try block: png_error leaves by longjmp, which must not jump out of a
    // handler that still holds an exception.
    if (!ok) png_error(png, "read error");
    r->pos += n;
}

// libpng forbids this handler to return. The text is saved first, then control goes back to the
// setjmp in png_decode.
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
    // Every libpng error and every png_longjmp below lands here with setjmp non-zero. free accepts
    // the null pointers of an early failure, and bytes is reset so that PngPixelsOwner does not
    // free it a second time.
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
    // Bounds each side while the header is parsed; the number of pixels is bounded separately
    // below.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // Ancillary chunks (text, profiles) are bounded too: a compressed text
    // chunk must not expand without limit.
    png_set_chunk_malloc_max(png, 8u << 20);
    // None of the ancillary chunks is needed, and libpng allocates a text
    // or profile chunk's declared length before reading it (2 GB from a
    // 44-byte file): they are skipped unread instead.
    static const png_byte skipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                                      "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
    // Each name takes five bytes, four letters and a NUL, the literal's own terminator closing the
    // last: 18 names make 90 bytes, and 90 / 5 = 18. An added name has to keep this form.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, int(sizeof skipped / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);  // and unknown ones
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int ct = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    // Sizes are checked from the header, before any row is decoded.
    if (uint64_t(w) * h > r->max_pixels) {
        std::snprintf(r->message, sizeof r->message, "image size %ux%u is larger than supported (%llu pixels)",
                      unsigned(w), unsigned(h), static_cast<unsigned long long>(r->max_pixels));
        // Not png_error, whose handler would write over the message just composed.
        png_longjmp(png, 1);
    }
    // The same rule as check_expected, repeated here because fail throws, and an exception would
    // leave without freeing the libpng structures.
    if ((r->want_w || r->want_h) && (w != r->want_w || h != r->want_h)) {
        std::snprintf(r->message, sizeof r->message, "embedded image is %ux%u but the record says %ux%u",
                      unsigned(w), unsigned(h), unsigned(r->want_w), unsigned(r->want_h));
        png_longjmp(png, 1);
    }
    // Brings every colour type to three 8-bit channels. A 16-bit gray picture with alpha, for
    // instance, has its gray repeated in three channels, each sample cut to its high byte and the
    // alpha dropped.
    if (want_rgb8) {
        if (ct == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (depth == 16) png_set_strip_16(png);
        if (depth < 8) png_set_packing(png);
        png_set_strip_alpha(png);
    } else {
        // Gray with alpha is a different colour type and is refused too, so one sample is one
        // pixel.
        if (ct != PNG_COLOR_TYPE_GRAY) png_error(png, "not a grayscale PNG (one channel needed)");
        if (depth < 8) png_error(png, "PNG gray depth below 8 bits is not supported");
    }
    // From here on channels, depth and row size describe the converted rows. Asked earlier, they
    // would give the file's layout, and the buffer could be too small.
    png_read_update_info(png, info);
    out->width = w;
    out->height = h;
    out->channels = png_get_channels(png, info);
    out->depth = png_get_bit_depth(png, info);
    out->rowbytes = png_get_rowbytes(png, info);
    // malloc and not a vector, as a longjmp would skip the destructor. The pointers are stored in
    // out at once so that the error branch above can find them.
    out->bytes = static_cast<uint8_t*>(std::malloc(out->rowbytes * h));
    out->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!out->bytes || !out->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) out->rows[y] = out->bytes + y * out->rowbytes;
    // Reads the whole picture in one call, which also covers the several passes of an interlaced
    // file.
    png_read_image(png, out->rows);
    // Reads on to the closing chunk, so a file cut off after its last row is still an error.
    png_read_end(png, nullptr);
    // Only the row pointers go; bytes stays with the caller's PngPixelsOwner.
    std::free(out->rows);
    out->rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Frees the pixels also when fail throws between decoding and copying. It must not be copied, or
// the same block would be freed twice.
struct PngPixelsOwner {
    PngPixels p;
    ~PngPixelsOwner() { std::free(p.bytes); }
};

void run_png(const ByteSource& src, const std::string& name, bool rgb, const DecodeLimits& limits,
             PngPixelsOwner& o) {
    uint8_t magic[8] = {0};
    size_t got = src.read_at(0, magic, 8);
    if (!is_png(magic, got)) fail(name, "not a PNG file (wrong magic)");
    // The caller can tighten the general maximum but not raise it.
    uint64_t budget = limits.max_pixels < kMaxPixels ? limits.max_pixels : kMaxPixels;
    PngReader r{&src, src.size(), 0, budget, limits.width, limits.height, {0}};
    if (!png_decode(&r, rgb, &o.p)) fail(name, std::string("invalid PNG: ") + r.message);
    check_dimensions(name, o.p.width, o.p.height, budget);
}

}  // namespace

RawFrame decode_png_gray(const uint8_t* data, size_t size, const std::string& name) {
    return decode_png_gray(MemorySource(data, size), name);
}

RawFrame decode_png_gray(const ByteSource& src, const std::string& name, const DecodeLimits& limits) {
    PngPixelsOwner o;
    run_png(src, name, false, limits, o);
    RawFrame f;
    f.width = o.p.width;
    f.height = o.p.height;
    f.pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        // Steps by libpng's row size, which is in bytes, whereas dst steps in samples.
        const uint8_t* row = o.p.bytes + y * o.p.rowbytes;
        uint16_t* dst = f.pixels.data() + size_t(y) * f.width;
        // PNG stores the high byte first, so 0x12 0x34 becomes 0x1234 on any host. 8-bit samples
        // are taken over unscaled.
        for (uint32_t x = 0; x < f.width; ++x)
            dst[x] = o.p.depth == 16 ? uint16_t(row[2 * x] << 8 | row[2 * x + 1]) : row[x];
    }
    return f;
}

RgbImage decode_png_rgb8(const uint8_t* data, size_t size, const std::string& name, const DecodeLimits& limits) {
    PngPixelsOwner o;
    run_png(MemorySource(data, size), name, true, limits, o);
    // The copy below takes three bytes for each pixel, so any other layout must stop here.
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

namespace {

// Reads a source byte by byte through a small buffer (the PGM header).
class Cursor {
public:
    explicit Cursor(const ByteSource& src) : src_(src) {}
    // Also loads the block that holds the current position, which is why it has to precede each
    // peek.
    bool at_end() { return !fill(); }
    uint8_t peek() { return buf_[at_ - start_]; }  // only after !at_end()
    void next() { ++at_; }
    uint64_t pos() const { return at_; }

private:
    bool fill() {
        // len_ starts at 0, so the first call reads. At the end of the source len_ becomes 0 again
        // and further calls keep answering false.
        if (at_ >= start_ && at_ < start_ + len_) return true;
        start_ = at_;
        len_ = src_.read_at(at_, buf_, sizeof buf_);
        return len_ > 0;
    }
    const ByteSource& src_;
    uint8_t buf_[4096];
    uint64_t start_ = 0, len_ = 0, at_ = 0;
};

}  // namespace

PgmHeader read_pgm_header(const ByteSource& src, const std::string& name, const DecodeLimits& limits) {
    uint8_t magic[2] = {0};
    // The header is the magic, then width, height and maxval as decimal text, then one byte before
    // the samples. The result is returned only if the source is long enough for all of them.
    if (src.read_at(0, magic, 2) < 2 || magic[0] != 'P' || magic[1] != '5')
        fail(name, "not a binary PGM file (P5 magic missing)");
    Cursor c(src);
    c.next();
    c.next();
    uint64_t v[3];
    for (int k = 0; k < 3; ++k) {
        // Skip whitespace and comments.
        for (;;) {
            if (c.at_end()) fail(name, "PGM header is truncated");
            uint8_t ch = c.peek();
            // Stops at the newline, which the next turn skips as whitespace. A comment that runs
            // to the end of the data is caught by the at_end test above.
            if (ch == '#') {
                while (!c.at_end() && c.peek() != '\n') c.next();
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
                c.next();
            } else {
                break;
            }
        }
        // Ensures at least one digit, so a sign or a letter is not taken for 0.
        if (c.peek() < '0' || c.peek() > '9') fail(name, "PGM header holds a non-number");
        uint64_t n = 0;
        while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
            n = n * 10 + (c.peek() - '0');
            // Checked after each digit, so n is at most 10^9 before the next multiplication and
            // cannot overflow. It also keeps the byte count computed below within 64 bits: at most
            // 2 * 10^18.
            if (n > 1000000000) fail(name, "PGM header number is too large");
            c.next();
        }
        v[k] = n;
    }
    if (c.at_end()) fail(name, "PGM header is truncated (no pixel data)");
    c.next();  // the single whitespace byte before the samples
    check_dimensions(name, v[0], v[1], limits.max_pixels);
    uint64_t maxval = v[2];
    if (maxval == 0 || maxval > 65535) fail(name, "PGM maxval " + std::to_string(maxval) + " is outside 1..65535");
    PgmHeader h;
    h.width = uint32_t(v[0]);
    h.height = uint32_t(v[1]);
    h.maxval = uint32_t(maxval);
    h.data_offset = c.pos();
    // A maxval above 255 means two bytes for each sample: 640x480 with 65535 needs 614400 bytes.
    uint64_t need = v[0] * v[1] * (maxval > 255 ? 2 : 1);
    // Cannot wrap: the last at_end found a byte before the final step, so data_offset is at most
    // the source's size. Surplus bytes after the samples are ignored.
    uint64_t have = src.size() - h.data_offset;
    if (have < need)
        fail(name, "PGM pixel data is truncated (" + std::to_string(have) + " of " + std::to_string(need) + " bytes)");
    return h;
}

RawFrame decode_pgm(const uint8_t* data, size_t size, const std::string& name) {
    return decode_pgm(MemorySource(data, size), name);
}

RawFrame decode_pgm(const ByteSource& src, const std::string& name, const DecodeLimits& limits) {
    PgmHeader h = read_pgm_header(src, name, limits);
    const size_t n = size_t(h.width) * h.height;
    const size_t bytes_per = h.maxval > 255 ? 2 : 1;
    // The header check already compared the sizes; this still fails if the source delivers less
    // than it announced.
    Bytes p = src.read_bytes(h.data_offset, n * bytes_per, name, "PGM pixel data is truncated");
    RawFrame f;
    f.width = h.width;
    f.height = h.height;
    f.pixels.resize(n);
    // Two-byte PGM samples have the high byte first. Values are neither scaled to maxval nor
    // checked against it.
    for (size_t i = 0; i < n; ++i) f.pixels[i] = bytes_per == 2 ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
    return f;
}

// ---------------------------------------------------------------- raw

std::vector<RawFrame> decode_raw16(const uint8_t* data, size_t size, uint32_t width,
                                   uint32_t height, const std::string& name) {
    // Comes first because frame_bytes, made from these dimensions, is a divisor below.
    check_dimensions(name, width, height);
    uint64_t frame_bytes = uint64_t(width) * height * 2;
    // Needs its own test: 0 is a multiple of every frame size and would otherwise give an empty
    // list.
    if (size == 0) fail(name, "file is empty");
    if (size % frame_bytes != 0)
        fail(name, "size " + std::to_string(size) + " bytes is not a whole number of " +
                       std::to_string(width) + "x" + std::to_string(height) +
                       " 16-bit frames (" + std::to_string(frame_bytes) + " bytes each)");
    // At 640x512 a frame has 655360 bytes, so a file of 1966080 bytes holds three.
    std::vector<RawFrame> frames(size / frame_bytes);
    for (size_t k = 0; k < frames.size(); ++k) {
        RawFrame& f = frames[k];
        f.width = width;
        f.height = height;
        f.pixels.resize(size_t(width) * height);
        const uint8_t* p = data + k * frame_bytes;
        // Raw data has the low byte first, the reverse of PNG and PGM: 0x34 0x12 becomes 0x1234.
        for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    }
    return frames;
}

RawFrame read_raw16_frame(const ByteSource& src, uint64_t index, uint32_t width, uint32_t height,
                          const std::string& name) {
    RawFrame f;
    read_raw16_frame(src, index, width, height, name, &f);
    return f;
}

// Passing the same frame again lets its buffer be reused. If the read fails, pixels may already be
// resized and partly overwritten while width and height still hold their old values.
void read_raw16_frame(const ByteSource& src, uint64_t index, uint32_t width, uint32_t height, const std::string& name,
                      RawFrame* frame) {
    check_dimensions(name, width, height);
    const uint64_t frame_bytes = uint64_t(width) * height * 2;
    // The division rounds down, so an incomplete frame at the end cannot be read, but unlike in
    // decode_raw16 it does not make the file invalid.
    if (index >= src.size() / frame_bytes) fail(name, "frame " + std::to_string(index) + " does not exist");
    // Read into the frame's own buffer and put in the host's order in place.
    RawFrame& f = *frame;
    const size_t count = size_t(width) * height;
    f.pixels.resize(count);
    uint8_t* p = reinterpret_cast<uint8_t*>(f.pixels.data());
    if (src.read_at(index * frame_bytes, p, size_t(frame_bytes)) != size_t(frame_bytes))
        fail(name, "read error in frame " + std::to_string(index));
    f.width = width;
    f.height = height;
    // p points into the same buffer. Pixel i occupies exactly bytes 2i and 2i + 1, and both are
    // read before it is written, so no later pixel is disturbed. On a little-endian host the
    // values stay as they are.
    for (size_t i = 0; i < count; ++i) f.pixels[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
}

}  // namespace tessivar_host
