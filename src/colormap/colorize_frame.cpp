// The picture without alarm colouring: NV16, a Y plane of W x H bytes
// followed by a chroma plane of the same size in which every two
// horizontally adjacent pixels share one U (first) and one V byte.
//
// Pixels are coloured in horizontal pairs. When the width is odd, the last
// pixel of each row has no partner; it is coloured on its own: its Y byte
// from its own colour and its one chroma byte (the U position) from its own
// U. Nothing outside the 2 x W x H bytes of the picture is touched.
#include <cstdint>
#include <cstring>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/kernels.h"
#include "tessivar.h"

namespace tessivar {

namespace {

struct Picture {
    uint8_t* y;   // Y plane
    uint8_t* uv;  // chroma plane: byte p of a pair is U, byte p + 1 is V
    uint32_t width;
    uint32_t height;
};

}  // namespace

// Pair chroma (the fast_chroma mode): one palette lookup per pixel, chroma
// averaged over the pair.
void colorize_gray_pair_chroma_row_ref(const uint8_t* g, uint32_t n, const uint32_t* palette,
                                       uint8_t* y, uint8_t* uv) {
    uint32_t c = 0;
    for (; c + 1 < n; c += 2) {
        const uint32_t e1 = palette[g[c]];
        const uint32_t e2 = palette[g[c + 1]];
        y[c] = entry_y(e1);
        y[c + 1] = entry_y(e2);
        uv[c] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[c + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
    }
    if (c < n) {
        const uint32_t e = palette[g[c]];
        y[c] = entry_y(e);
        uv[c] = entry_u(e);
    }
}

void colorize_gray_pair_chroma_ref(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                   uint32_t height, const uint8_t* g, const uint32_t* palette) {
    for (uint32_t r = 0; r < height; ++r) {
        const size_t row = size_t(r) * width;
        colorize_gray_pair_chroma_row_ref(g + row, width, palette, y_plane + row, uv_plane + row);
    }
}

void split_palette(const uint32_t* palette, uint8_t* planes) {
    for (int i = 0; i < 256; ++i) {
        planes[i] = entry_y(palette[i]);
        planes[256 + i] = entry_u(palette[i]);
        planes[512 + i] = entry_v(palette[i]);
    }
}

// Normal chroma: the palette split into Y, U and V byte tables; the chroma of
// a pair is the mean over the pair and the two pixels above and below it,
// or over the pair alone in the first and the last row.
void colorize_gray_normal_ref(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                              uint32_t height, const uint8_t* g, const uint32_t* palette,
                              uint8_t* planes) {
    const Picture pic{y_plane, uv_plane, width, height};
    split_palette(palette, planes);
    const uint8_t* const yt = planes;
    const uint8_t* const ut = planes + 256;
    const uint8_t* const vt = planes + 512;

    const uint32_t w = pic.width;
    for (uint32_t r = 0; r < pic.height; ++r) {
        const bool edge_row = r == 0 || r + 1 == pic.height;
        const uint32_t row = r * w;
        uint32_t c = 0;
        for (; c + 1 < w; c += 2) {
            const uint32_t p = row + c;
            pic.y[p] = yt[g[p]];
            pic.y[p + 1] = yt[g[p + 1]];
            if (edge_row) {
                pic.uv[p] = static_cast<uint8_t>((ut[g[p]] + ut[g[p + 1]]) / 2);
                pic.uv[p + 1] = static_cast<uint8_t>((vt[g[p]] + vt[g[p + 1]]) / 2);
            } else {
                const uint32_t below = p + w;
                const uint32_t above = p - w;
                const uint32_t su = ut[g[below + 1]] + ut[g[above + 1]] + ut[g[below]] +
                                    ut[g[above]] + ut[g[p]] + ut[g[p + 1]];
                const uint32_t sv = vt[g[below + 1]] + vt[g[above + 1]] + vt[g[below]] +
                                    vt[g[above]] + vt[g[p]] + vt[g[p + 1]];
                pic.uv[p] = static_cast<uint8_t>(su / 6);
                pic.uv[p + 1] = static_cast<uint8_t>(sv / 6);
            }
        }
        if (c < w) {
            const uint32_t p = row + c;
            pic.y[p] = yt[g[p]];
            pic.uv[p] = ut[g[p]];
        }
    }
}

// Value source: the values index color_palette from the lowest value shown
// in colour on; pairs whose mean lies below the threshold show the gray
// frame instead.
namespace {

class ValueMapper {
public:
    ValueMapper(const uint32_t* palette, int32_t lo, int32_t hi, int32_t threshold)
        : palette_(palette), hi_(hi), lo_(lo), threshold_(threshold) {}
    ValueMapper(const CE_ColorParam* param, const uint32_t* palette)
        : palette_(palette),
          hi_(param->value_max),
          // value_max - value_span + 1, in 16 bits, read as a signed number.
          lo_(static_cast<int16_t>(
              static_cast<uint16_t>(param->value_max - value_entries(param) + 1))),
          threshold_(param->value_threshold) {}

    // Limits a value to lo .. hi (lo first, then hi).
    int32_t clamp(int32_t v) const {
        if (v < lo_) v = lo_;
        if (v > hi_) v = hi_;
        return v;
    }

    bool shown_gray(int64_t mean) const { return mean < threshold_; }

    int32_t lo() const { return lo_; }
    int32_t hi() const { return hi_; }
    int32_t threshold() const { return threshold_; }

    // Palette entry of a clamped value. The index lies in 0 .. span - 1 for
    // every supported parameter set; otherwise it is held to the palette.
    uint32_t entry(int32_t clamped) const {
        int64_t idx = int64_t{clamped} - lo_;
        if (idx < 0) idx = 0;
        if (idx > 255) idx = 255;
        return palette_[idx];
    }

private:
    const uint32_t* palette_;
    int32_t hi_;
    int32_t lo_;
    int32_t threshold_;
};

}  // namespace

void colorize_value_row_ref(const uint8_t* g, int32_t* v, uint32_t n, const uint32_t* palette,
                            int32_t lo, int32_t hi, int32_t threshold, uint8_t* y, uint8_t* uv) {
    const ValueMapper map(palette, lo, hi, threshold);
    uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
        // Mean of the values as read, truncated toward zero.
        const int64_t mean = (int64_t{v[k]} + v[k + 1]) / 2;
        const int32_t a = map.clamp(v[k]);
        const int32_t b = map.clamp(v[k + 1]);
        v[k] = a;
        v[k + 1] = b;
        if (map.shown_gray(mean)) {
            y[k] = g[k];
            y[k + 1] = g[k + 1];
            uv[k] = 128;
            uv[k + 1] = 128;
        } else {
            const uint32_t e1 = map.entry(a);
            const uint32_t e2 = map.entry(b);
            y[k] = entry_y(e1);
            y[k + 1] = entry_y(e2);
            uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
            uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
        }
    }
    if (k < n) {
        const int64_t mean = v[k];
        const int32_t a = map.clamp(v[k]);
        v[k] = a;
        if (map.shown_gray(mean)) {
            y[k] = g[k];
            uv[k] = 128;
        } else {
            const uint32_t e = map.entry(a);
            y[k] = entry_y(e);
            uv[k] = entry_u(e);
        }
    }
}

void colorize_value_ref(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width, uint32_t height,
                        const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                        int32_t hi, int32_t threshold) {
    for (uint32_t r = 0; r < height; ++r) {
        const size_t row = size_t(r) * width;
        colorize_value_row_ref(g + row, v + row, width, palette, lo, hi, threshold, y_plane + row,
                               uv_plane + row);
    }
}

// Dispatchers: the fast forms take even widths only.
void colorize_gray_pair_chroma(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette) {
    if (width % 2 == 0) {
        return k.forms().colorize_gray_pair_chroma(y, uv, width, height, g, palette);
    }
    colorize_gray_pair_chroma_ref(y, uv, width, height, g, palette);
}

void colorize_gray_normal(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                          const uint8_t* g, const uint32_t* palette, uint8_t* planes) {
    if (width % 2 == 0) {
        return k.forms().colorize_gray_normal(y, uv, width, height, g, palette, planes);
    }
    colorize_gray_normal_ref(y, uv, width, height, g, palette, planes);
}

void colorize_value(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                    const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo, int32_t hi,
                    int32_t threshold) {
    if (width % 2 == 0) {
        return k.forms().colorize_value(y, uv, width, height, g, v, palette, lo, hi, threshold);
    }
    colorize_value_ref(y, uv, width, height, g, v, palette, lo, hi, threshold);
}

void colorize_value_copy(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, uint8_t* g_copy, int32_t* v, const uint32_t* palette,
                         int32_t lo, int32_t hi, int32_t threshold) {
    const auto fused = k.forms().colorize_value_copy;
    if (width % 2 == 0 && fused != nullptr) {
        return fused(y, uv, width, height, g, g_copy, v, palette, lo, hi, threshold);
    }
    std::memcpy(g_copy, g, size_t(width) * height);
    colorize_value(k, y, uv, width, height, g_copy, v, palette, lo, hi, threshold);
}

int32_t colorize_frame(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                       CE_FrameData* frame, uint8_t* yuv_out, const uint8_t* unscaled) {
    if (engine == nullptr || yuv_out == nullptr) return CE_ERR_NULL;

    const uint32_t pixels = uint32_t{engine->dst_width} * engine->dst_height;
    uint8_t* const y = yuv_out;
    uint8_t* const uv = yuv_out + pixels;
    const uint32_t w = engine->dst_width;
    const uint32_t h = engine->dst_height;
    const uint8_t* const g = engine->scaled_gray;

    if (param->source == 0) {
        if (param->fast_chroma == 1 && w > 96) {
            colorize_gray_pair_chroma(k, y, uv, w, h, g, frame->color_palette);
        } else {
            colorize_gray_normal(k, y, uv, w, h, g, frame->color_palette, engine->yuv_planes);
        }
    } else if (param->source == 1) {
        const ValueMapper map(param, frame->color_palette);
        if (unscaled != nullptr) {
            colorize_value_copy(k, y, uv, w, h, unscaled, engine->scaled_gray, frame->value_image,
                                frame->color_palette, map.lo(), map.hi(), map.threshold());
        } else {
            colorize_value(k, y, uv, w, h, g, frame->value_image, frame->color_palette, map.lo(),
                           map.hi(), map.threshold());
        }
    }
    // Any other source: no picture.
    return CE_OK;
}

}  // namespace tessivar
