/*
 * Gives each frame of a recording its time stamp and duration, packs its pixels into a buffer and
 * answers duration and conversion queries. The constructor settles once whether recorded times or
 * the framerate rule, and the other timing methods branch on that choice. Positions in time and
 * frame numbers are turned into each other by exact integer scaling at a framerate, or by
 * bisection over recorded times. MonotonicStamps works on the resulting stamps and carries the
 * last one from frame to frame.
 */
#include "recording.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tessivar_gst {

FrameTiming::FrameTiming(std::shared_ptr<const tessivar_host::Input> input, gint fps_n, gint fps_d, bool recorded)
    : in_(std::move(input)), fps_n_(fps_n), fps_d_(fps_d > 0 ? fps_d : 1) {
    std::optional<tessivar_host::CaptureTime> t0;
    try {
        // A single record gives no spacing between frames, so it is timed by the framerate. A
        // record that throws counts as one without a time. Recorded timing is chosen only with a
        // non-null input, which is why the methods can use in_ unchecked once by_record_ is set.
        if (recorded && in_ && in_->frame_count() > 1) t0 = in_->frame_time(0);
    } catch (const std::exception&) {
    }
    by_record_ = t0.has_value();
    t0_ms_ = t0 ? t0->unix_ms : 0;
}

// Frame i's recorded time relative to the first frame's; NONE when the
// record has none (or one before the first frame's).
GstClockTime FrameTiming::recorded(guint64 i) const {
    std::optional<tessivar_host::CaptureTime> t;
    try {
        t = in_->frame_time(size_t(i));
    } catch (const std::exception&) {
    }
    // The stamp is unsigned: a time before the first frame's would wrap to a huge value if it were
    // subtracted.
    if (!t || t->unix_ms < t0_ms_) return GST_CLOCK_TIME_NONE;
    return GstClockTime(t->unix_ms - t0_ms_) * GST_MSECOND;
}

GstClockTime FrameTiming::pts(guint64 i) const {
    if (by_record_) return recorded(i);
    // Scaled from the frame number each time, so rounding does not add up. At 30000/1001, frame 30
    // starts at 30 x 1001 / 30000 s, which is 1.001 s.
    if (fps_n_ > 0) return gst_util_uint64_scale(i, GST_SECOND * guint64(fps_d_), guint64(fps_n_));
    return GST_CLOCK_TIME_NONE;
}

GstClockTime FrameTiming::duration(guint64 i) const {
    // The difference of two rounded stamps, so that a frame ends exactly where the next begins. At
    // 30/1 frames 0 and 1 last 33333333 ns and frame 2 lasts 33333334 ns.
    if (!by_record_) return fps_n_ > 0 ? pts(i + 1) - pts(i) : GST_CLOCK_TIME_NONE;
    const GstClockTime at = pts(i);
    if (!GST_CLOCK_TIME_IS_VALID(at)) return GST_CLOCK_TIME_NONE;
    if (i + 1 < in_->frame_count()) {
        const GstClockTime next = pts(i + 1);
        if (!GST_CLOCK_TIME_IS_VALID(next)) return GST_CLOCK_TIME_NONE;
        return next >= at ? next - at : 0;
    }
    // Only the last frame gets here. It borrows the gap before it, unless the earlier frame has no
    // time or a later one.
    if (i > 0) {
        const GstClockTime prev = pts(i - 1);
        if (GST_CLOCK_TIME_IS_VALID(prev) && prev <= at) return at - prev;
    }
    return fps_n_ > 0 ? gst_util_uint64_scale(GST_SECOND, guint64(fps_d_), guint64(fps_n_)) : GST_CLOCK_TIME_NONE;
}

GstClockTime FrameTiming::total() const {
    const guint64 count = in_ ? in_->frame_count() : 0;
    if (count == 0) return 0;
    const GstClockTime last = pts(count - 1), d = duration(count - 1);
    if (!GST_CLOCK_TIME_IS_VALID(last)) return GST_CLOCK_TIME_NONE;
    // With an unknown last duration the length is the last frame's start.
    return GST_CLOCK_TIME_IS_VALID(d) ? last + d : last;
}

guint64 FrameTiming::at_or_after(GstClockTime at) const {
    if (!by_record_)
        return fps_n_ > 0 ? gst_util_uint64_scale_ceil(at, guint64(fps_n_), GST_SECOND * guint64(fps_d_)) : 0;
    // Bisection; a frame without a time counts as later.
    guint64 lo = 0, hi = in_->frame_count();
    // Frames below lo start before at, and those from hi on do not. With frames at 0, 40 and 80 ms
    // and at = 50 ms, frame 1 moves lo to 2, frame 2 moves hi to 2, and the result is 2. When no
    // frame qualifies the result is the frame count, which is not a valid index.
    while (lo < hi) {
        const guint64 mid = lo + (hi - lo) / 2;
        const GstClockTime m = recorded(mid);
        if (GST_CLOCK_TIME_IS_VALID(m) && m < at) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

guint64 FrameTiming::showing_at(GstClockTime at) const {
    if (!by_record_)
        return fps_n_ > 0 ? gst_util_uint64_scale(at, guint64(fps_n_), GST_SECOND * guint64(fps_d_)) : 0;
    const guint64 next = at_or_after(at);
    // An exact hit is the frame itself, otherwise the one before it is still showing: in the 0,
    // 40, 80 ms example, 50 ms gives frame 1. The bound comes first because next may equal the
    // frame count.
    if (next < in_->frame_count() && recorded(next) == at) return next;
    return next > 0 ? next - 1 : 0;
}

bool FrameTiming::convert(GstFormat from, gint64 value, GstFormat to, gint64* out) const {
    // GStreamer uses -1 for an unknown position, which stays unknown in any format.
    if (from == to || value == -1) {
        *out = value;
        return true;
    }
    if (!in_) return false;
    const guint64 count = in_->frame_count();
    if (from == GST_FORMAT_DEFAULT && to == GST_FORMAT_TIME) {
        const GstClockTime c = guint64(value) >= count ? total() : pts(guint64(value));
        if (!GST_CLOCK_TIME_IS_VALID(c)) return false;
        *out = gint64(c);
        return true;
    }
    if (from == GST_FORMAT_TIME && to == GST_FORMAT_DEFAULT) {
        if (!timed()) return false;
        const GstClockTime end = total();
        // Mirrors the other direction: the end of the recording and the frame count stand for each
        // other.
        if (GST_CLOCK_TIME_IS_VALID(end) && guint64(value) >= end) *out = gint64(count);
        else *out = gint64(std::min<guint64>(showing_at(GstClockTime(value)), count));
        return true;
    }
    return false;
}

bool MonotonicStamps::hold(guint64 index, GstClockTime* pts, GstClockTime* duration) {
    bool held = false;
    // Frame 0 is never held, so a stream that starts over at 0 may go back. With last at 80 ms, a
    // later frame stamped 60 ms becomes 80 ms with duration 0. A missing stamp is held too, but a
    // stream without any stamps stays untimed because last is NONE.
    if (index > 0 && GST_CLOCK_TIME_IS_VALID(last) && (!GST_CLOCK_TIME_IS_VALID(*pts) || *pts < last)) {
        *pts = last;
        *duration = 0;
        held = true;
    }
    last = *pts;
    return held;
}

GstBuffer* frame_buffer(const tessivar_host::Input& in, guint64 i) {
    const tessivar_host::RawFrame f = in.frame(size_t(i));
    // Checked before the buffer is allocated, so the throw has nothing to release.
    if (f.width != in.width() || f.height != in.height() || f.pixels.size() != size_t(f.width) * f.height)
        throw tessivar_host::Error(in.path() + ": frame " + std::to_string(i) + " changes size");
    const gsize bytes = f.pixels.size() * 2;
    GstBuffer* buf = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    // Split by hand so the low byte comes first on any host: 0x1234 is stored as 34 12.
    for (size_t k = 0; k < f.pixels.size(); ++k) {
        map.data[2 * k] = uint8_t(f.pixels[k] & 0xFF);
        map.data[2 * k + 1] = uint8_t(f.pixels[k] >> 8);
    }
    gst_buffer_unmap(buf, &map);
    return buf;
}

bool answer_query(const tessivar_host::Input& in, const FrameTiming& timing, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        // The frame count is known even when the recording has no timing.
        if (format == GST_FORMAT_DEFAULT) {  // frames
            gst_query_set_duration(query, format, gint64(in.frame_count()));
            return true;
        }
        if (format != GST_FORMAT_TIME) return false;
        const GstClockTime d = timing.total();
        if (!GST_CLOCK_TIME_IS_VALID(d)) return false;
        gst_query_set_duration(query, format, gint64(d));
        return true;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONVERT) {
        GstFormat from, to;
        gint64 value, out;
        gst_query_parse_convert(query, &from, &value, &to, nullptr);
        if (!timing.convert(from, value, to, &out)) return false;
        gst_query_set_convert(query, from, value, to, out);
        return true;
    }
    return false;
}

}  // namespace tessivar_gst
