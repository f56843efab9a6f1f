// NV16 pictures to RGB, BGR, RGBx and BGRx, with the engine's YUV-to-RGB
// conversion (full-range BT.601 with coefficients in 64ths):
//   R = y + 88/64 v,  G = y - 22/64 u - 45/64 v,  B = y + 111/64 u,
//   u = U - 128, v = V - 128, each clamped to 0..255 and rounded half up.
// Every intermediate is a whole number of 64ths, so the integer form below
// gives exactly the bytes of the same expression in double precision.
//
//   Nv16View in{y_plane, y_stride, uv_plane, uv_stride, width, height};
//   nv16_to_rgb(in, out, out_stride, PixelFormat::bgrx);
//
// The chroma of pixel x comes from the pair x & ~1 (U at the even byte, V at
// the odd one); an odd width's last pixel has no V byte and takes V = 128.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessivar_host {

// The conversion's coefficients, in 64ths.
constexpr int kYuvRv = 88, kYuvGu = 22, kYuvGv = 45, kYuvBu = 111;

// One channel from its value in 64ths: rounded half up, clamped to 0..255.
constexpr uint8_t yuv_channel(int sixty_fourths) {
    const int v = (sixty_fourths + 32) >> 6;  // arithmetic shift: floor
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

constexpr uint8_t yuv_red(int y, int v) { return yuv_channel(64 * y + kYuvRv * (v - 128)); }
constexpr uint8_t yuv_green(int y, int u, int v) { return yuv_channel(64 * y - kYuvGu * (u - 128) - kYuvGv * (v - 128)); }
constexpr uint8_t yuv_blue(int y, int u) { return yuv_channel(64 * y + kYuvBu * (u - 128)); }

// Byte orders of the packed outputs; x is written as 255 (opaque, so the
// same bytes serve as RGBA/BGRA).
enum class PixelFormat { rgb, bgr, rgbx, bgrx };
constexpr unsigned pixel_bytes(PixelFormat f) { return f == PixelFormat::rgb || f == PixelFormat::bgr ? 3 : 4; }

// An NV16 picture in memory: the Y plane and the interleaved U,V plane, each
// with its own stride in bytes.
struct Nv16View {
    const uint8_t* y = nullptr;
    size_t y_stride = 0;
    const uint8_t* uv = nullptr;
    size_t uv_stride = 0;
    uint32_t width = 0, height = 0;
};

// A packed NV16 buffer (Y plane, then U,V plane, both width bytes a row).
inline Nv16View nv16_view(const uint8_t* data, uint32_t width, uint32_t height) {
    return Nv16View{data, width, data + size_t(width) * height, width, width, height};
}

// Converts the picture into dst (rows dst_stride bytes apart, at least
// width * pixel_bytes(format)). Vectorised, the fastest form the processor
// runs; bytes identical to the plain form.
void nv16_to_rgb(const Nv16View& src, uint8_t* dst, size_t dst_stride, PixelFormat format);
// The plain per-pixel form the fast ones are tested against.
void nv16_to_rgb_plain(const Nv16View& src, uint8_t* dst, size_t dst_stride, PixelFormat format);

// The forms, for their tests and benchmarks: plain; sse (x86: SSE2, the
// 3-byte orders packed with SSSE3 where the processor has it; elsewhere the
// compiler's vectors); avx2 (x86: 32 pixels a step for every order), what
// nv16_to_rgb runs where the processor has AVX2 and sse where it has not.
enum class YuvRgbForm { plain, sse, avx2 };
// False for a form this processor cannot run (AVX2 without AVX2, and on
// other architectures).
bool yuv_rgb_form_runs(YuvRgbForm form);
// The conversion in that form (one the processor cannot run gives the
// next form down).
void nv16_to_rgb(const Nv16View& src, uint8_t* dst, size_t dst_stride, PixelFormat format, YuvRgbForm form);

// The other way, for drawings made in RGB (legend panels): each pixel's
// entry of rgb_to_yuv (palette.h: the engine's conversion gives its colour
// back), its luma as Y and each pixel pair's U and V the mean of the pair's
// two, rounded half up (an odd width's last pixel keeps its own U and has no
// V byte). Rows `stride` bytes apart in, the planes' own strides out.
void rgb_to_nv16(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height, uint8_t* y, size_t y_stride,
                 uint8_t* uv, size_t uv_stride);

}  // namespace tessivar_host
