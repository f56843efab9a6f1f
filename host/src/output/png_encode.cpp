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
bool encode_small(FILE* f, const uint8_t* rgb, uint32_t w, uint32_t h, PngErr* err) {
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
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// fast: libpng frames the file (signature, IHDR, chunk lengths and CRCs),
// the image data is one zlib stream at the compressor's fastest level:
// ISA-L's igzip where the build found it (about twice libdeflate's speed
// on these pictures, for files about 15 % larger), else libdeflate.
bool encode_fast(FILE* f, const uint8_t* idat, size_t idat_size, uint32_t w, uint32_t h, PngErr* err) {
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
    static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0}, kIend[5] = {'I', 'E', 'N', 'D', 0};
    // A chunk holds at most 2^31 - 1 bytes.
    const size_t kChunk = size_t(1) << 30;
    for (size_t at = 0; at < idat_size; at += kChunk)
        png_write_chunk(png, kIdat, idat + at, std::min(kChunk, idat_size - at));
    png_write_chunk(png, kIend, nullptr, 0);
    png_write_flush(png);
    png_destroy_write_struct(&png, &info);
    return true;
}

#if TESSIVAR_HAVE_ISAL
// Per thread: igzip's level-1 working memory and the two buffers, kept
// between pictures.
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

// Per thread: the compressor and the two buffers, kept between pictures.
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

bool encode_png_rgb(FILE* f, const uint8_t* rgb, uint32_t w, uint32_t h, PngCompression c, std::string* error) {
    PngErr err{{0}};
    bool ok = false;
    if (c == PngCompression::small) {
        ok = encode_small(f, rgb, w, h, &err);
    } else {
        thread_local FastState state;
        // Each row after its filter byte (0: none).
        const size_t row = size_t(w) * 3, raw = (row + 1) * h;
        // igzip takes up to 4 GiB at once.
        if (raw > UINT32_MAX) {
            *error = "picture too large for one PNG stream";
            return false;
        }
        state.rows.resize(raw);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = state.rows.data() + size_t(y) * (row + 1);
            o[0] = 0;
            std::memcpy(o + 1, rgb + size_t(y) * row, row);
        }
        const size_t n = zlib_compress(state, state.rows.data(), raw);
        if (n == 0) {
            *error = "PNG compression failed";
            return false;
        }
        ok = encode_fast(f, state.packed.data(), n, w, h, &err);
    }
    if (!ok) *error = err.message[0] ? err.message : std::strerror(errno);
    return ok;
}

}  // namespace tessivar_host
