// A stream of raw frames rendered one after another: the source is opened
// once, each frame is read (decoded) once, and the engine, its records and
// every work buffer are kept from frame to frame. Results go into buffers
// the caller owns, with strides.
//
// From a file:
//
//   auto input = std::make_shared<Input>(Input::open(path));
//   StreamSettings s;                    // s.render: palette, AGC, alarms, ...
//   s.span = SpanPolicy::per_frame;      // or fixed, camera, recording, growing
//   Stream stream(StreamSource::of(input), s);   // SettingError / Error
//   while (stream.next()) {
//       stream.write_rgb(out, out_stride, PixelFormat::bgrx);   // dst_width() x dst_height()
//       stream.write_nv16(y, y_stride, uv, uv_stride);
//       stream.write_temperatures(t, t_stride, TemperatureUnit::celsius);  // width() x height() of the file
//       use(stream.result().bar, stream.bar_labels(), stream.gray_lut());
//   }
//
// Frames the caller has (live input, arrays): give the size up front, then
//
//   Stream stream(StreamSource::pushed("camera0", w, h, calibration), s);
//   stream.push(pixels, stride_in_samples);   // renders that frame
//
// The span policy decides what the palette spans:
//   per_frame  each frame's own range through the AGC (linear, heq, plateau);
//   fixed      s.render.span_low .. span_high (raw counts or degrees C);
//   camera     the display range saved in the source's first camera record;
//   recording  the raw range over the whole recording. The only policy that
//              reads ahead: every frame is read once before the first is
//              rendered (reads_ahead() says so); pushed streams refuse it;
//   growing    the raw range seen since the stream started (live input): it
//              widens as frames leave it.
// The raw mapping into the engine's 14 bits follows the raw range seen so
// far (one frame's range at the start); when a frame leaves what the mapping
// holds, the mapping is chosen again and the renderer rebuilt (its AGC
// damping starts over). The offset and rescale mappings are defined by the
// recording's range, so for them a file's frames are read ahead as well.
//
// After the first frame a frame costs no allocation when its source fills
// the frame the stream lends it (StreamSource::of does for a sequence's
// plain records and raw files), one when the source hands over a new frame,
// whatever its size. A Stream is used from one
// thread at a time; several streams may share one Input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/temperature.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/input.h"
#include "tessivar_host/render.h"
#include "tessivar_host/yuv_rgb.h"

namespace tessivar_host {

// survey: one span over every frame of a batch of files: the batch reads
// every file ahead once (survey_range in batch_plan.h) and gives each
// file's stream that range as its known_range; a stream on its own (one
// file is the whole survey) spans its recording as `recording` does.
enum class SpanPolicy { per_frame, fixed, camera, recording, growing, survey };

// "frame", "fixed", "camera", "all", "growing", "survey" (the names the
// tool, the element and Python use); SettingError for anything else.
SpanPolicy span_policy_from(const std::string& name);
const char* span_policy_name(SpanPolicy p);

struct StreamSettings {
    RenderSettings render;
    SpanPolicy span = SpanPolicy::per_frame;
};

// Where frames come from: a count and a reader, or nothing (pushed frames).
struct StreamSource {
    std::string name;                      // used in messages
    uint32_t width = 0, height = 0;        // frame size as stored
    size_t count = 0;                      // frames the reader has; 0 when pushed
    std::optional<Calibration> calibration;
    std::function<RawFrame(size_t)> read;  // frame i (0..count-1); empty when pushed
    // Frame i into a frame the stream lends (its last one, whose pixel
    // buffer the reader refills in place): used instead of read when set,
    // so that a frame costs no new buffer.
    std::function<void(size_t, RawFrame*)> fill;
    // The raw range (file units) of every frame to come, when the caller
    // knows it (a pushed stream of a recording scanned before): the mapping
    // and the span over the whole recording start from it, with nothing
    // read ahead. Frames outside it widen it as any frame does.
    std::optional<std::pair<uint16_t, uint16_t>> known_range;

    // Every frame of an Input, with its calibration.
    static StreamSource of(std::shared_ptr<const Input> input);
    static StreamSource pushed(std::string name, uint32_t width, uint32_t height,
                               std::optional<Calibration> calibration = std::nullopt);
};

class Stream {
public:
    // Reads the first frame (every frame for a span over the recording) to
    // choose the raw mapping. Throws SettingError for settings that cannot
    // work with this source, Error for a source that cannot be read or is
    // below the engine's 32x32 minimum, EngineError when the engine refuses.
    Stream(StreamSource source, const StreamSettings& settings);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads and renders the next frame of the source; false after the last.
    bool next();
    // Renders a frame the caller holds: width x height samples (file units),
    // rows `stride` samples apart. Any source may be pushed to.
    void push(const uint16_t* pixels, size_t stride);

    // What the stream reads before its first frame, in words ("" when it
    // reads each frame only as it renders it).
    const std::string& read_ahead() const { return read_ahead_; }
    bool reads_ahead() const { return !read_ahead_.empty(); }
    size_t frames_read() const { return reads_; }  // frames taken from the source so far

    const StreamSource& source() const { return src_; }
    size_t frame_count() const { return src_.count; }
    size_t index() const { return index_; }        // of the last frame rendered
    uint32_t width() const { return src_.width; }  // the source's frame size
    uint32_t height() const { return src_.height; }
    uint32_t dst_width() const { return renderer_->dst_width(); }
    uint32_t dst_height() const { return renderer_->dst_height(); }

    // The last frame: as read (file units, width() x height(), rows
    // raw_stride() samples apart; a pushed frame is the caller's memory), its
    // rendering, its raw-to-gray table and the labels of its colour bar.
    const uint16_t* raw() const { return raw_; }
    size_t raw_stride() const { return raw_stride_; }
    // The last frame read from the source (empty after a push).
    const RawFrame& frame() const { return frame_; }
    const FrameResult& result() const { return result_; }
    const std::vector<uint8_t>& gray_lut() const { return lut_; }
    BarLabels bar_labels(TemperatureUnit unit = TemperatureUnit::celsius) const {
        return renderer_->bar_labels(lut_, unit);
    }
    // Mapping, alarm set-up, dew note and warnings of the current renderer.
    const Renderer& renderer() const { return *renderer_; }
    // The raw range the mapping follows (file units).
    uint16_t raw_low() const { return seen_lo_; }
    uint16_t raw_high() const { return seen_hi_; }

    // Hands the last frame's result and gray table to the caller and takes
    // the caller's buffers for the frames to come (their contents are
    // overwritten, their capacity reused): a caller that keeps every frame's
    // results gets them without a copy and, handing back the buffers of
    // results it is done with, without an allocation. Until the next frame
    // the stream then holds no picture: the writers below throw Error.
    void exchange_result(FrameResult* result, std::vector<uint8_t>* gray_lut);

    // The last picture (dst_width() x dst_height()) into caller buffers.
    void write_nv16(uint8_t* y, size_t y_stride, uint8_t* uv, size_t uv_stride) const;
    void write_rgb(uint8_t* dst, size_t stride, PixelFormat format) const;
    Nv16View picture() const;
    // The last frame's temperatures (width() x height(), rows `stride`
    // floats apart). Error when the source has no calibration.
    void write_temperatures(float* dst, size_t stride, TemperatureUnit unit);

private:
    void build();
    void render_frame(const uint16_t* pixels, size_t stride);
    void take(size_t i, RawFrame* into);  // frame i of the source, read once

    StreamSource src_;
    StreamSettings set_;
    std::string read_ahead_;
    std::unique_ptr<Renderer> renderer_;
    size_t next_ = 0, index_ = 0, reads_ = 0;
    bool have_range_ = false, first_ready_ = false;
    uint16_t seen_lo_ = 0, seen_hi_ = 0;
    RawFrame frame_;  // the frame last read from the source
    const uint16_t* raw_ = nullptr;
    size_t raw_stride_ = 0;
    FrameResult result_;
    std::vector<uint8_t> lut_;
    // Temperature of each raw value in temp_lo_ .. temp_lo_ + size - 1.
    std::vector<float> temps_;
    uint16_t temp_lo_ = 0;
    TemperatureUnit temp_unit_ = TemperatureUnit::celsius;
};

}  // namespace tessivar_host
