/*
 * Feeds a sequence of raw frames, read from a source or pushed by the caller, through a Renderer.
 * The constructor finds the raw range it can know in advance and build() makes the renderer from
 * it; with nothing known, that waits for the first frame. next() and push() both end in
 * render_frame(), which widens the range and rebuilds the renderer when the span or raw mapping
 * depends on it. The last result stays in the object for picture() and the write methods until
 * exchange_result() hands it over.
 */
#include "tessivar_host/stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tessivar.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

namespace {

struct PolicyName {
    SpanPolicy policy;
    const char* name;
};
// Serves both directions, name to policy and back. The recording policy goes by the name "all".
constexpr PolicyName kPolicies[] = {{SpanPolicy::per_frame, "frame"},
                                    {SpanPolicy::fixed, "fixed"},
                                    {SpanPolicy::camera, "camera"},
                                    {SpanPolicy::recording, "all"},
                                    {SpanPolicy::growing, "growing"},
                                    {SpanPolicy::survey, "survey"}};

// Tells render_frame() whether a wider raw range really changes the mapping or the present
// renderer can stay.
bool same_mapping(const RawMapping& a, const RawMapping& b) {
    return a.kind == b.kind && a.shift == b.shift && a.offset == b.offset && a.low == b.low && a.high == b.high;
}

// Minimum and maximum of width x height samples with rows stride apart.
void range_of(const uint16_t* px, uint32_t w, uint32_t h, size_t stride, uint16_t* lo, uint16_t* hi) {
    if (stride == w) return frame_range(px, size_t(w) * h, lo, hi);
    *lo = 65535;
    *hi = 0;
    // Row by row, so that the padding between rows does not count towards the range. The limits
    // start reversed, so the first row replaces both.
    for (uint32_t y = 0; y < h; ++y) {
        uint16_t a, b;
        frame_range(px + size_t(y) * stride, w, &a, &b);
        *lo = std::min(*lo, a);
        *hi = std::max(*hi, b);
    }
}

}  // namespace

SpanPolicy span_policy_from(const std::string& name) {
    for (const PolicyName& p : kPolicies)
        if (name == p.name) return p.policy;
    throw SettingError("span policy '" + name + "': choose frame, fixed, camera, all, growing or survey");
}

const char* span_policy_name(SpanPolicy p) {
    for (const PolicyName& n : kPolicies)
        if (n.policy == p) return n.name;
    // Reached only for a value outside the table.
    return "frame";
}

StreamSource StreamSource::of(std::shared_ptr<const Input> input) {
    StreamSource s;
    s.name = input->path();
    s.width = input->width();
    s.height = input->height();
    s.count = input->frame_count();
    s.calibration = input->calibration();
    // Both functions hold the shared pointer by value, which keeps the input alive as long as the
    // source or a copy of it. take() prefers fill, which writes into an existing frame.
    s.read = [input](size_t i) { return input->frame(i); };
    s.fill = [input](size_t i, RawFrame* f) { input->frame(i, f); };
    return s;
}

StreamSource StreamSource::pushed(std::string name, uint32_t width, uint32_t height, std::optional<Calibration> cal) {
    StreamSource s;
    s.name = std::move(name);
    s.width = width;
    s.height = height;
    s.calibration = std::move(cal);
    return s;
}

Stream::Stream(StreamSource source, const StreamSettings& settings) : src_(std::move(source)), set_(settings) {
    // The width is rounded down to even before the test, so 33 counts as 32 and passes, while 31
    // counts as 30 and is refused.
    if ((src_.width & ~1u) < CE_MIN_DIMENSION || src_.height < CE_MIN_DIMENSION)
        throw Error(src_.name + ": frame " + std::to_string(src_.width) + "x" + std::to_string(src_.height) +
                    " is below the 32x32 minimum the engine processes");
    if (src_.count > 0 && !src_.read && !src_.fill) throw Error(src_.name + ": a source with frames needs a reader");
    // A survey's stream spans what the batch read ahead, or its own recording.
    const SpanPolicy span = set_.span == SpanPolicy::survey ? SpanPolicy::recording : set_.span;
    const bool known = src_.known_range.has_value();
    if (known && src_.known_range->first > src_.known_range->second)
        throw SettingError(src_.name + ": the known raw range has its low end above its high end");
    if (span == SpanPolicy::recording && src_.count == 0 && !known)
        throw SettingError("a span over the whole recording needs a source with frames; use the growing span for live input");
    const MapRequest map = set_.render.raw_map;
    // A full pass is needed when the span covers the recording, or when offset or rescale must map
    // several frames alike. A known range makes it unnecessary.
    const bool whole = !known && (span == SpanPolicy::recording ||
                                  (src_.count > 1 && (map == MapRequest::offset || map == MapRequest::rescale)));
    if (whole) {
        read_ahead_ = span == SpanPolicy::recording
                          ? "every frame is read once before the first is rendered, for the raw range of the whole recording"
                          : "every frame is read once before the first is rendered: the offset and rescale mappings "
                            "follow the raw range of the whole recording";
        // The pass leaves the last frame in frame_, so first_ready_ is not set and next() reads
        // frame 0 again.
        for (size_t i = 0; i < src_.count; ++i) {
            take(i, &frame_);  // one buffer for every frame
            const RawFrame& f = frame_;
            uint16_t a, b;
            frame_range(f.pixels.data(), f.pixels.size(), &a, &b);
            seen_lo_ = have_range_ ? std::min(seen_lo_, a) : a;
            seen_hi_ = have_range_ ? std::max(seen_hi_, b) : b;
            have_range_ = true;
        }
    } else if (known) {
        seen_lo_ = src_.known_range->first;
        seen_hi_ = src_.known_range->second;
        have_range_ = true;
    } else if (src_.count > 0) {
        take(0, &frame_);
        // Frame 0 was read for its range; the flag lets next() render it without a second read.
        first_ready_ = true;
        frame_range(frame_.pixels.data(), frame_.pixels.size(), &seen_lo_, &seen_hi_);
        have_range_ = true;
    }
    // A source with neither frames nor a known range gets its renderer in render_frame(), from the
    // first pushed frame.
    if (have_range_) build();
}

void Stream::take(size_t i, RawFrame* into) {
    if (src_.fill) src_.fill(i, into);
    else *into = src_.read(i);
    ++reads_;
    // Later code walks the pixels by the source's width and height, so a frame of another size
    // would be read out of bounds.
    if (into->width != src_.width || into->height != src_.height || into->pixels.size() != size_t(into->width) * into->height)
        throw Error(src_.name + ": frame " + std::to_string(i) + " changes size");
}

void Stream::build() {
    StreamInfo info;
    info.name = src_.name;
    info.width = src_.width;
    info.height = src_.height;
    info.raw_low = seen_lo_;
    info.raw_high = seen_hi_;
    info.calibration = src_.calibration;
    // Works on a copy: the span ends filled in below belong to this renderer only, and a later
    // rebuild starts from the caller's settings again.
    RenderSettings rs = set_.render;
    switch (set_.span) {
    case SpanPolicy::per_frame: break;  // ends given anyway: a fixed span
    case SpanPolicy::fixed:
        if (!rs.span_low || !rs.span_high) throw SettingError("a fixed span needs both ends, LO and HI");
        break;
    case SpanPolicy::camera:
        if (!src_.calibration || !src_.calibration->display_raw)
            throw Error(src_.name + ": the camera's span needs a camera record with a saved display range; this file has none");
        // The false marks the level as raw counts, not degrees.
        rs.span_low = Level{double(src_.calibration->display_raw->first), false};
        rs.span_high = Level{double(src_.calibration->display_raw->second), false};
        break;
    case SpanPolicy::recording:
    case SpanPolicy::survey:
    case SpanPolicy::growing:
        // A flat range has no span: each frame through the AGC instead.
        if (seen_lo_ < seen_hi_) {
            rs.span_low = Level{double(seen_lo_), false};
            rs.span_high = Level{double(seen_hi_), false};
        } else {
            rs.span_low.reset();
            rs.span_high.reset();
        }
        break;
    }
    renderer_ = std::make_unique<Renderer>(info, rs);
}

void Stream::render_frame(const uint16_t* px, size_t stride) {
    uint16_t lo, hi;
    range_of(px, src_.width, src_.height, stride, &lo, &hi);
    if (!have_range_) {
        seen_lo_ = lo;
        seen_hi_ = hi;
        have_range_ = true;
        build();
    } else if (lo < seen_lo_ || hi > seen_hi_) {
        // The range only ever widens; a later, narrower frame does not shrink it.
        seen_lo_ = std::min(seen_lo_, lo);
        seen_hi_ = std::max(seen_hi_, hi);
        // A growing span is the seen range itself, so it needs a new renderer each time. Other
        // policies need one only if the mapping changes, as when the peak rises from 16000 to
        // 20000 under auto and no longer fits 0..16383.
        if (set_.span == SpanPolicy::growing ||
            !same_mapping(renderer_->mapping(), choose_mapping(seen_lo_, seen_hi_, set_.render.raw_map)))
            build();
    }
    // Only the pointer is kept. write_temperatures() reads through it, so pushed pixels must stay
    // valid until then.
    raw_ = px;
    renderer_->render(px, stride, &result_, &lut_);
}

bool Stream::next() {
    if (next_ >= src_.count) return false;
    if (first_ready_) {
        first_ready_ = false;
    } else {
        take(next_, &frame_);
    }
    // Advanced only after the read succeeded, so a read that throws leaves the position where it
    // was.
    index_ = next_++;
    raw_stride_ = src_.width;
    render_frame(frame_.pixels.data(), src_.width);
    return true;
}

// The stride counts samples, not bytes. Pushing shares the counter with next(), so on a source
// with frames it also moves the reading position on.
void Stream::push(const uint16_t* pixels, size_t stride) {
    if (!pixels || stride < src_.width) throw Error(src_.name + ": a pushed frame needs its pixels and a stride of at least its width");
    index_ = next_++;
    first_ready_ = false;
    frame_.width = frame_.height = 0;
    frame_.pixels.clear();  // its buffer kept for frames read later
    render_frame(pixels, stride);
    raw_stride_ = stride;
}

// Swaps buffers instead of copying them: the caller gets the picture, and the stream reuses the
// memory handed in. picture() throws from then until another frame is rendered.
void Stream::exchange_result(FrameResult* result, std::vector<uint8_t>* gray_lut) {
    std::swap(result_, *result);
    lut_.swap(*gray_lut);
    // The buffers taken in are emptied, their capacity kept.
    for (std::vector<uint8_t>* v : {&result_.yuv, &result_.bar, &result_.region_low_gray, &result_.region_high_gray,
                                    &result_.region_map, &lut_})
        v->clear();
    result_.color_lut.clear();
    result_.bar_rows = 0;
}

Nv16View Stream::picture() const {
    // NV16 takes two bytes per pixel, a luma plane and an equally large chroma plane: 614400 bytes
    // for 640x480.
    if (result_.yuv.size() < 2 * size_t(dst_width()) * dst_height())
        throw Error(src_.name + ": no picture: no frame rendered since the last was handed over");
    return nv16_view(result_.yuv.data(), dst_width(), dst_height());
}

void Stream::write_nv16(uint8_t* y, size_t y_stride, uint8_t* uv, size_t uv_stride) const {
    const Nv16View p = picture();
    for (uint32_t r = 0; r < p.height; ++r) {
        std::memcpy(y + size_t(r) * y_stride, p.y + size_t(r) * p.y_stride, p.width);
        std::memcpy(uv + size_t(r) * uv_stride, p.uv + size_t(r) * p.uv_stride, p.width);
    }
}

void Stream::write_rgb(uint8_t* dst, size_t stride, PixelFormat format) const { nv16_to_rgb(picture(), dst, stride, format); }

// Looks temperatures up in a table with one entry per raw value, so the conversion runs once per
// value, not per pixel. The stride counts floats.
void Stream::write_temperatures(float* dst, size_t stride, TemperatureUnit unit) {
    if (!src_.calibration) throw Error(src_.name + ": temperatures need a file with temperature calibration");
    if (!raw_) throw Error(src_.name + ": no frame rendered yet");
    const uint32_t w = src_.width, h = src_.height;
    uint16_t lo, hi;
    range_of(raw_, w, h, raw_stride_, &lo, &hi);
    // One conversion per raw value, kept while the frames stay in range.
    const bool covered = !temps_.empty() && temp_unit_ == unit && lo >= temp_lo_ && hi < temp_lo_ + temps_.size();
    if (!covered) {
        // In the same unit the table grows to cover old and new ranges together, so alternating
        // frames do not rebuild it each time: 7000..7999 and a frame of 7500..8200 give
        // 7000..8200, 1201 entries. A new unit starts afresh.
        if (!temps_.empty() && temp_unit_ == unit) {
            lo = std::min<uint16_t>(lo, temp_lo_);
            hi = std::max<uint16_t>(hi, uint16_t(temp_lo_ + temps_.size() - 1));
        }
        temps_.resize(size_t(hi - lo) + 1);
        for (size_t v = 0; v < temps_.size(); ++v)
            temps_[v] = float(from_celsius(raw_to_celsius(*src_.calibration, double(lo + v)), unit));
        temp_lo_ = lo;
        temp_unit_ = unit;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t* row = raw_ + size_t(y) * raw_stride_;
        float* out = dst + size_t(y) * stride;
        // The table covers this frame's lowest to highest value, so the index stays inside it.
        for (uint32_t x = 0; x < w; ++x) out[x] = temps_[row[x] - temp_lo_];
    }
}

}  // namespace tessivar_host
