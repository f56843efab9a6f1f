#include "tessivar_host/png_encode.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tessivar_host/render.h"

#if TESSIVAR_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <libdeflate.h>
#endif

namespace tessivar_host {

namespace {

struct PngErr {
    char message[256];
};

void png_write_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngErr*>(png_get_error_ptr(png));
    // libpng's "Write Error" comes from a failed fwrite: say why.
    const int why = errno;
    if (why && std::strcmp(msg, "Write Error") == 0)
        std::snprintf(e->message, sizeof e->message, "write failed: %s", std::strerror(why));
    else std::snprintf(e->message, sizeof e->message, "%s", msg);
    png_longjmp(png, 1);
}
void png_write_warning(png_structp, png_const_charp) {}

// small: libpng writes and compresses the rows itself. No C++ objects with
// destructors are created between setjmp and the libpng calls that may
// jump back.
bool encode_small(FILE* f, const uint8_t* rgb, size_t stride, uint32_t w, uint32_t h, PngErr* err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, png_write_error, png_write_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// fast: the file is framed here (signature, IHDR, IDAT, IEND, each chunk
// with its length and CRC-32) around one zlib stream of the rows at the
// compressor's fastest level: ISA-L's igzip where the build found it (about
// twice libdeflate's speed on these pictures, for files about 15 % larger),
// else libdeflate. The CRCs come from the same library's vector form.
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The CRC-32 of n bytes at p after those with CRC crc (0 to start).
uint32_t crc32_of(uint32_t crc, const uint8_t* p, size_t n) {
    if (n == 0) return crc;
#if TESSIVAR_HAVE_ISAL
    return crc32_gzip_refl(crc, p, n);
#else
    return uint32_t(libdeflate_crc32(crc, p, n));
#endif
}

bool put(FILE* f, const void* p, size_t n, PngErr* err) {
    if (n == 0 || std::fwrite(p, 1, n, f) == n) return true;
    std::snprintf(err->message, sizeof err->message, "write failed: %s", std::strerror(errno ? errno : EIO));
    return false;
}

// One chunk: length, type, data, CRC of type and data.
bool put_chunk(FILE* f, const char* type, const uint8_t* data, size_t n, PngErr* err) {
    uint8_t head[8], tail[4];
    put_be32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    put_be32(tail, crc32_of(crc32_of(0, head + 4, 4), data, n));
    return put(f, head, 8, err) && put(f, data, n, err) && put(f, tail, 4, err);
}

bool encode_fast(FILE* f, const uint8_t* idat, size_t idat_size, uint32_t w, uint32_t h, PngErr* err) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put_be32(ihdr, w);
    put_be32(ihdr + 4, h);
    ihdr[8] = 8;   // bits per sample
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering (each row says its filter)
    ihdr[12] = 0;  // not interlaced
    if (!put(f, kSignature, 8, err) || !put_chunk(f, "IHDR", ihdr, sizeof ihdr, err)) return false;
    // A chunk holds at most 2^31 - 1 bytes.
    const size_t kChunk = size_t(1) << 30;
    for (size_t at = 0; at < idat_size; at += kChunk)
        if (!put_chunk(f, "IDAT", idat + at, std::min(kChunk, idat_size - at), err)) return false;
    if (!put_chunk(f, "IEND", nullptr, 0, err)) return false;
    if (std::fflush(f) == 0) return true;
    std::snprintf(err->message, sizeof err->message, "write failed: %s", std::strerror(errno ? errno : EIO));
    return false;
}

#if TESSIVAR_HAVE_ISAL
// Per thread: igzip's level-1 working memory, the rows of a packed picture
// and the stream, kept between pictures.
struct FastState {
    std::vector<uint8_t> level_buf, rows, packed;
};

// The zlib stream of n bytes at in, into state.packed (grown as needed);
// its size, or 0 when igzip fails.
size_t zlib_compress(FastState& state, const uint8_t* in, size_t n) {
    state.level_buf.resize(ISAL_DEF_LVL1_DEFAULT);
    // Room for the stream of nearly every picture at once; stored blocks of
    // incompressible data take a little more, and the buffer then grows.
    if (state.packed.size() < n / 2 + 1024) state.packed.resize(n / 2 + 1024);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = state.level_buf.data();
    z.level_buf_size = uint32_t(state.level_buf.size());
    z.gzip_flag = IGZIP_ZLIB;
    z.flush = NO_FLUSH;
    z.end_of_stream = 1;
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = uint32_t(n);
    z.next_out = state.packed.data();
    z.avail_out = uint32_t(state.packed.size());
    while (true) {
        const uint32_t room = z.avail_out;
        if (isal_deflate(&z) != COMP_OK) return 0;
        if (z.internal_state.state == ZSTATE_END) return z.total_out;
        if (z.avail_out != 0 && z.avail_out == room) return 0;  // no progress
        if (z.avail_out == 0) {
            const size_t done = z.total_out;
            state.packed.resize(state.packed.size() * 2);
            z.next_out = state.packed.data() + done;
            z.avail_out = uint32_t(std::min<size_t>(state.packed.size() - done, UINT32_MAX));
        }
    }
}
#else
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Per thread: the compressor, the rows of a packed picture and the stream,
// kept between pictures.
struct FastState {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor{libdeflate_alloc_compressor(1)};
    std::vector<uint8_t> rows, packed;
};

// The zlib stream of n bytes at in, into state.packed; its size, or 0 when
// libdeflate fails.
size_t zlib_compress(FastState& state, const uint8_t* in, size_t n) {
    if (!state.compressor) return 0;
    state.packed.resize(libdeflate_zlib_compress_bound(state.compressor.get(), n));
    return libdeflate_zlib_compress(state.compressor.get(), in, n, state.packed.data(), state.packed.size());
}
#endif

}  // namespace

PngCompression png_compression_from(const std::string& name) {
    if (name == "fast") return PngCompression::fast;
    if (name == "small") return PngCompression::small;
    throw SettingError("png-compression '" + name + "': choose fast or small");
}

uint8_t* png_rows_canvas(std::vector<uint8_t>& rows, uint32_t w, uint32_t h) {
    const size_t stride = png_row_bytes(w);
    rows.resize(stride * h);
    for (uint32_t y = 0; y < h; ++y) rows[size_t(y) * stride] = 0;
    return rows.data() + 1;
}

namespace {

// What a PNG and one igzip stream can hold.
bool size_fits(uint32_t w, uint32_t h, std::string* error) {
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) {
        *error = "a PNG holds 1 to 2^31 - 1 pixels each way, not " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    if (png_row_bytes(w) * h > UINT32_MAX) {
        *error = "picture too large for one PNG stream";
        return false;
    }
    return true;
}

// This thread's fast state, kept between its pictures.
FastState& fast_state() {
    thread_local FastState state;
    return state;
}

// The fast PNG of rows laid out as png_rows_canvas makes them.
bool encode_fast_rows(FILE* f, FastState& state, const uint8_t* rows, uint32_t w, uint32_t h, std::string* error) {
    const size_t n = zlib_compress(state, rows, png_row_bytes(w) * h);
    if (n == 0) {
        *error = "PNG compression failed";
        return false;
    }
    PngErr err{{0}};
    if (encode_fast(f, state.packed.data(), n, w, h, &err)) return true;
    *error = err.message[0] ? err.message : std::strerror(errno);
    return false;
}

bool encode_small_rows(FILE* f, const uint8_t* rgb, size_t stride, uint32_t w, uint32_t h, std::string* error) {
    PngErr err{{0}};
    if (encode_small(f, rgb, stride, w, h, &err)) return true;
    *error = err.message[0] ? err.message : std::strerror(errno);
    return false;
}

}  // namespace

bool encode_png_rows(FILE* f, const uint8_t* rows, uint32_t w, uint32_t h, PngCompression c, std::string* error) {
    if (!size_fits(w, h, error)) return false;
    const size_t stride = png_row_bytes(w);
    if (c == PngCompression::small) return encode_small_rows(f, rows + 1, stride, w, h, error);
    // Each row's first byte is its filter: 0 (none) is what the rows hold.
    for (uint32_t y = 0; y < h; ++y)
        if (rows[size_t(y) * stride] != 0) {
            *error = "internal error: row " + std::to_string(y) + " has a filter byte";
            return false;
        }
    return encode_fast_rows(f, fast_state(), rows, w, h, error);
}

bool encode_png_rgb(FILE* f, const uint8_t* rgb, uint32_t w, uint32_t h, PngCompression c, std::string* error) {
    if (!size_fits(w, h, error)) return false;
    if (c == PngCompression::small) return encode_small_rows(f, rgb, size_t(w) * 3, w, h, error);
    // Packed rows are copied into the PNG's row layout first.
    FastState& state = fast_state();
    const size_t row = size_t(w) * 3;
    uint8_t* px = png_rows_canvas(state.rows, w, h);
    for (uint32_t y = 0; y < h; ++y) std::memcpy(px + size_t(y) * (row + 1), rgb + size_t(y) * row, row);
    return encode_fast_rows(f, state, state.rows.data(), w, h, error);
}

}  // namespace tessivar_host
