#include "tessivar_host/png_encode.h"

#include <libdeflate.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "tessivar_host/render.h"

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
// the image data is one zlib stream from libdeflate at level 1.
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

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Per thread: the compressor and the two buffers, kept between pictures.
struct FastState {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor{libdeflate_alloc_compressor(1)};
    std::vector<uint8_t> rows, packed;
};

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
        if (!state.compressor) {
            *error = "out of memory for the PNG compressor";
            return false;
        }
        // Each row after its filter byte (0: none).
        const size_t row = size_t(w) * 3, raw = (row + 1) * h;
        state.rows.resize(raw);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = state.rows.data() + size_t(y) * (row + 1);
            o[0] = 0;
            std::memcpy(o + 1, rgb + size_t(y) * row, row);
        }
        state.packed.resize(libdeflate_zlib_compress_bound(state.compressor.get(), raw));
        const size_t n =
            libdeflate_zlib_compress(state.compressor.get(), state.rows.data(), raw, state.packed.data(), state.packed.size());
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
