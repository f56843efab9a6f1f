// CE_ColorMap_Process: the displayed picture, the colour-bar image and the
// raw-to-colour table of one frame.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {

namespace {

// Whether the n bytes from a and the m bytes from b share a byte.
bool overlaps(const void* a, size_t n, const void* b, size_t m) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + m && y < x + n;
}

}  // namespace

int32_t colormap_process(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                         CE_FrameData* frame, CE_ColorMapOut* out) {
    engine->frame_width = param->frame_width;
    engine->frame_height = param->frame_height;
    engine->src_pixels = uint32_t{engine->src_width} * engine->src_height;
    engine->dst_pixels = uint32_t{engine->dst_width} * engine->dst_height;
    // Only the widths enter the scale; the same factor applies to the height.
    engine->scale = static_cast<float>(engine->dst_width) / static_cast<float>(param->frame_width);

    const int32_t rc = assemble_palette(engine, param, frame, out);
    if (rc != CE_OK) return rc;

    // The gray frame at output size. Scaled rows that would fall below the
    // output are dropped; a frame smaller than the output leaves the rest of
    // scaled_gray as it was. The value source's picture reads each gray byte
    // once, so where the frame fills the output unscaled it copies the frame
    // into scaled_gray itself, as it reads it (the same bytes end there),
    // unless the frame shares bytes with the picture or the values, which
    // that pass writes while it reads: then the frame is copied first, as
    // before the pass.
    const uint8_t* unscaled = nullptr;  // left for the value source to copy
    if (engine->scale > 1.0f) {
        bilinear_scale(k, frame->gray_image, engine->scale, param->frame_height, param->frame_width,
                       engine->scaled_gray, engine->dst_pixels);
    } else {
        const uint32_t frame_pixels = uint32_t{param->frame_width} * param->frame_height;
        const uint32_t count = frame_pixels < engine->dst_pixels ? frame_pixels : engine->dst_pixels;
        if (param->alarm_enable == 0 && param->source == 1 && out->yuv_out != nullptr &&
            count == engine->dst_pixels &&
            !overlaps(frame->gray_image, count, out->yuv_out, 2 * size_t{count}) &&
            !overlaps(frame->gray_image, count, frame->value_image, 4 * size_t{count})) {
            unscaled = frame->gray_image;
        } else {
            std::memcpy(engine->scaled_gray, frame->gray_image, count);
        }
    }

    const int32_t crc = param->alarm_enable == 0
                            ? colorize_frame(k, engine, param, frame, out->yuv_out, unscaled)
                            : colorize_alarm(k, engine, param, frame, out);
    if (crc != CE_OK) return crc;

    return build_color_lut(k, engine, param, frame, out);
}

}  // namespace tessivar
