// A recorded file's frames as GStreamer buffers, for tessivarfilesrc and
// tessivardemux alike, and how they are time-stamped: by the capture times in their camera records
// (relative to the first frame's) when the first of several records has
// one, otherwise at a framerate (or not at all for 0/1).
//
// A frame lasts until the next one starts (0 when the next is recorded
// earlier); the last frame of a recording as long as the one before it, or
// one frame at the framerate when it is the only one. The recording's length
// is the last frame's end. Seeks and conversions bisect the recorded times,
// which are taken to increase.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "tessivar_host/input.h"

namespace tessivar_gst {

class FrameTiming {
public:
    FrameTiming() = default;
    // recorded: time by the records when they have times.
    FrameTiming(std::shared_ptr<const tessivar_host::Input> input, gint fps_n, gint fps_d, bool recorded);

    bool by_record() const { return by_record_; }
    bool timed() const { return by_record_ || fps_n_ > 0; }
    gint fps_n() const { return by_record_ ? 0 : fps_n_; }  // caps framerate: 0/1 for recorded times
    gint fps_d() const { return by_record_ ? 1 : fps_d_; }

    GstClockTime pts(guint64 i) const;       // NONE when untimed (or the record has no time)
    GstClockTime duration(guint64 i) const;  // NONE when unknown
    GstClockTime total() const;              // the last frame's end
    guint64 at_or_after(GstClockTime t) const;  // the first frame starting at or after t
    guint64 showing_at(GstClockTime t) const;   // the last frame starting at or before t
    // Time and frames (GST_FORMAT_DEFAULT) both ways: frame i is its time
    // stamp (the frame count is the length); a time is the frame showing then.
    bool convert(GstFormat from, gint64 value, GstFormat to, gint64* out) const;

private:
    GstClockTime recorded(guint64 i) const;
    std::shared_ptr<const tessivar_host::Input> in_;
    gint fps_n_ = 0, fps_d_ = 1;
    bool by_record_ = false;
    gint64 t0_ms_ = 0;
};

// Keeps a stream's time stamps from going back: a frame recorded before the
// one before it keeps that one's time stamp (and lasts 0). True when it had
// to, so that the caller can warn.
struct MonotonicStamps {
    GstClockTime last = GST_CLOCK_TIME_NONE;
    bool hold(guint64 index, GstClockTime* pts, GstClockTime* duration);
};

// Frame i as a GRAY16_LE buffer (rows packed). Throws Error for a corrupt
// frame or one whose size differs from the file's.
GstBuffer* frame_buffer(const tessivar_host::Input& input, guint64 i);

// Answers the duration (in time or frames) and conversion queries; false
// for other queries and formats it cannot answer.
bool answer_query(const tessivar_host::Input& input, const FrameTiming& timing, GstQuery* query);

}  // namespace tessivar_gst
