/*
 * Plays a recorded thermal file as GRAY16_LE video, one buffer a frame, timed by the file's own
 * capture times or by a set framerate. Starting opens the file and settles which of the two
 * applies; after that a single index, next_frame, drives playback: create turns the frame it
 * points at into a buffer and advances it, and a seek just moves it. Caps, duration and seeking
 * follow the same choice of timing. Queries can arrive while the element stops, so users of the
 * open file take a counted reference under the object lock and work on it unlocked.
 */
#include "tessivarfilesrc.h"

#include <gst/video/video.h>

#include <memory>
#include <optional>
#include <string>

#include "calibration_event.h"
#include "tessivar_host/input.h"

GST_DEBUG_CATEGORY_STATIC(tessivar_file_src_debug);
// The logging macros below, such as GST_INFO_OBJECT, write to this category, which class_init
// registers.
#define GST_CAT_DEFAULT tessivar_file_src_debug

struct _TessivarFileSrc {
    // Must stay the first field: GObject casts between an instance and its parent by address
    // alone.
    GstPushSrc parent;
    // Properties (under the object lock).
    gchar* location;
    // Frame i is stamped i * fps_d / fps_n seconds; an fps_n of 0 means no time stamps.
    gint fps_n, fps_d;
    gboolean recorded_times;
    // Set at start: the frames are timed by the file's recorded capture times
    // (relative to the first frame's, t0_ms), not by the framerate.
    gboolean timed_by_record;
    // Capture time of the first frame in milliseconds, which recorded_pts subtracts from the
    // others; 0 when there is none.
    gint64 t0_ms;
    // Streaming state (streaming thread; start/stop).
    // The open file (under the object lock; the streaming thread, queries and
    // caps queries each hold their own reference). A heap cell: the GObject
    // is C memory.
    std::shared_ptr<tessivar_host::Input>* input;
    // Index of the frame create reads next. Once it reaches frame_count() the stream ends.
    guint64 next_frame;
    // Set once the calibration step has run since start, whether or not the file had a
    // calibration.
    gboolean calibration_sent;
};

// This also defines tessivar_file_src_parent_class, through which finalize and query chain up.
G_DEFINE_TYPE(TessivarFileSrc, tessivar_file_src, GST_TYPE_PUSH_SRC)

enum { PROP_0, PROP_LOCATION, PROP_FRAMERATE, PROP_RECORDED_TIMES };

// The framerate range begins at 0/1 because both a variable rate and frames without time stamps
// are announced that way.
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) GRAY16_LE, width = (int) [ 1, 16384 ], "
                    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, MAX ]"));

// Settings are refused once the element is paused or playing, because start has by then chosen the
// file and its timing from them. A refused change keeps the old value.
static void tessivar_file_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(object);
    GstState state;
    GST_OBJECT_LOCK(self);
    state = GST_STATE(self);
    if (state != GST_STATE_NULL && state != GST_STATE_READY) {
        GST_OBJECT_UNLOCK(self);
        g_warning("tessivarfilesrc: %s can only be changed in the NULL or READY state", pspec->name);
        return;
    }
    switch (id) {
    case PROP_LOCATION:
        // Readers copy the string under this same lock, so none can still be using the old one
        // when it is freed.
        g_free(self->location);
        self->location = g_value_dup_string(value);
        break;
    case PROP_FRAMERATE:
        self->fps_n = gst_value_get_fraction_numerator(value);
        self->fps_d = gst_value_get_fraction_denominator(value);
        break;
    case PROP_RECORDED_TIMES: self->recorded_times = g_value_get_boolean(value); break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void tessivar_file_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_LOCATION: g_value_set_string(value, self->location); break;
    case PROP_FRAMERATE: gst_value_set_fraction(value, self->fps_n, self->fps_d); break;
    case PROP_RECORDED_TIMES: g_value_set_boolean(value, self->recorded_times); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

static gboolean tessivar_file_src_start(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    // Copied so that the file can be opened without holding the lock; a location that was never
    // set becomes an empty string and is refused below.
    std::string location = self->location ? self->location : "";
    GST_OBJECT_UNLOCK(self);
    if (location.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No file name given (set the location property)."), (nullptr));
        return FALSE;
    }
    // Opened into a local first: if that fails, self->input stays as it was.
    std::shared_ptr<tessivar_host::Input> in;
    try {
        in = std::make_shared<tessivar_host::Input>(tessivar_host::Input::open(location));
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", e.what()), ("opening \"%s\"", location.c_str()));
        return FALSE;
    }
    GST_INFO_OBJECT(self, "%s: %s, %ux%u, %" G_GSIZE_FORMAT " frame(s)", location.c_str(), in->format().c_str(),
                    in->width(), in->height(), in->frame_count());
    // A sequence whose first record has a capture time is timed by its
    // records (unless recorded-times is off); other files by the framerate.
    std::optional<tessivar_host::CaptureTime> t0;
    // A file with a single frame is not asked for its time, so it goes by the framerate. A record
    // that throws counts as having no time.
    try {
        if (in->frame_count() > 1) t0 = in->frame_time(0);
    } catch (const std::exception&) {
    }
    // The file and the timing that belongs to it are replaced in one hold of the lock.
    GST_OBJECT_LOCK(self);
    *self->input = std::move(in);
    self->timed_by_record = self->recorded_times && t0.has_value();
    self->t0_ms = t0 ? t0->unix_ms : 0;
    GST_OBJECT_UNLOCK(self);
    // A restart plays from the first frame and sends the calibration again.
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    return TRUE;
}

// Returns a counted reference, null when the element is not started, that keeps the file alive
// even if stop runs meanwhile. It takes the object lock, which is not recursive, so the caller
// must not hold it.
static std::shared_ptr<tessivar_host::Input> current_input(TessivarFileSrc* self) {
    GST_OBJECT_LOCK(self);
    std::shared_ptr<tessivar_host::Input> in = *self->input;
    GST_OBJECT_UNLOCK(self);
    return in;
}

// Frame i's time from its record, relative to the first frame's; NONE when
// the record has no time (or one before the first frame's).
static GstClockTime recorded_pts(TessivarFileSrc* self, const tessivar_host::Input& in, guint64 i) {
    std::optional<tessivar_host::CaptureTime> t;
    try {
        t = in.frame_time(size_t(i));
    } catch (const std::exception&) {
    }
    if (!t || t->unix_ms < self->t0_ms) return GST_CLOCK_TIME_NONE;
    // With t0_ms at 1000, a record at 1040 gives 40 ms, stored as 40000000 ns. The check above
    // keeps out negative differences, which would wrap to huge unsigned times.
    return GstClockTime(t->unix_ms - self->t0_ms) * GST_MSECOND;
}

static gboolean tessivar_file_src_stop(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    // Drops the element's own reference; a query that still holds one keeps the file open until it
    // finishes.
    self->input->reset();
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// With an open file the caps are fixed to its size; without one the pad template's full ranges are
// returned.
static GstCaps* tessivar_file_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GstCaps* caps;
    if (const std::shared_ptr<tessivar_host::Input> in = current_input(self)) {
        GST_OBJECT_LOCK(self);
        gint n = self->fps_n, d = self->fps_d;
        if (self->timed_by_record) n = 0, d = 1;  // recorded times: a variable rate
        GST_OBJECT_UNLOCK(self);
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY16_LE", "width", G_TYPE_INT,
                                   gint(in->width()), "height", G_TYPE_INT, gint(in->height()), "framerate",
                                   GST_TYPE_FRACTION, n, d,
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    } else {
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    }
    if (filter) {
        // The result follows the filter's order of preference. It is a new reference, so the
        // unfiltered caps are released here.
        GstCaps* tmp = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = tmp;
    }
    return caps;
}

// Hands one frame to the base class, which owns the buffer after GST_FLOW_OK. The index advances
// only at the end, so a failed read leaves it on the failing frame.
static GstFlowReturn tessivar_file_src_create(GstPushSrc* push, GstBuffer** out) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(push);
    const std::shared_ptr<tessivar_host::Input> in = current_input(self);
    if (!in) return GST_FLOW_FLUSHING;
    if (self->next_frame >= in->frame_count()) {
        // A damaged recording gives its complete frames, then the damage.
        if (in->damage().empty()) return GST_FLOW_EOS;
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", in->damage().c_str()),
                          ("after the %" G_GSIZE_FORMAT " complete frame(s) of %s", in->frame_count(), in->path().c_str()));
        return GST_FLOW_ERROR;
    }
    // A seek does not reset this flag, as the event stays on the pad.
    if (!self->calibration_sent) {
        // Sticky: it is stored on the pad and reaches every element linked
        // downstream, before the first frame.
        if (in->calibration()) gst_pad_push_event(GST_BASE_SRC_PAD(push), tessivar_gst::calibration_event_new(*in->calibration()));
        self->calibration_sent = TRUE;
    }
    tessivar_host::RawFrame f;
    try {
        f = in->frame(size_t(self->next_frame));
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", e.what()),
                          ("frame %" G_GUINT64_FORMAT " of %s", self->next_frame, in->path().c_str()));
        return GST_FLOW_ERROR;
    }
    // The caps promised one size for the whole stream, and the buffer is sized from pixels.size(),
    // so a frame of another size or with too few pixels stops playback.
    if (f.width != in->width() || f.height != in->height() || f.pixels.size() != size_t(f.width) * f.height) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s: frame %" G_GUINT64_FORMAT " changes size", in->path().c_str(), self->next_frame),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    const gsize bytes = f.pixels.size() * 2;
    GstBuffer* buf = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    // Low byte first whatever the host's byte order: a count of 0x1234 is stored as 0x34, 0x12.
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        map.data[2 * i] = uint8_t(f.pixels[i] & 0xFF);
        map.data[2 * i + 1] = uint8_t(f.pixels[i] >> 8);
    }
    gst_buffer_unmap(buf, &map);
    GST_OBJECT_LOCK(self);
    gint n = self->fps_n, d = self->fps_d;
    const gboolean by_record = self->timed_by_record;
    GST_OBJECT_UNLOCK(self);
    if (by_record) {
        // Each frame lasts until the next one's recorded time.
        GST_BUFFER_PTS(buf) = recorded_pts(self, *in, self->next_frame);
        // Frames recorded at 0, 40 and 90 ms last 40 ms, 50 ms and an unset time. The duration
        // also stays unset when either time is missing or the next one is earlier.
        if (self->next_frame + 1 < in->frame_count()) {
            const GstClockTime next = recorded_pts(self, *in, self->next_frame + 1);
            if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buf)) && GST_CLOCK_TIME_IS_VALID(next) && next >= GST_BUFFER_PTS(buf))
                GST_BUFFER_DURATION(buf) = next - GST_BUFFER_PTS(buf);
        }
    } else if (n > 0) {
        GST_BUFFER_PTS(buf) = gst_util_uint64_scale(self->next_frame, GST_SECOND * d, n);
        // Taken as the difference of two rounded starts so that frames meet without gaps: at 30/1
        // the starts are 0, 33333333, 66666666 and 100000000 ns, and the third frame lasts
        // 33333334 ns.
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(self->next_frame + 1, GST_SECOND * d, n) - GST_BUFFER_PTS(buf);
    }
    // With no time stamp set above, both stay GST_CLOCK_TIME_NONE, the value a new buffer begins
    // with.
    GST_BUFFER_DTS(buf) = GST_BUFFER_PTS(buf);
    // Offsets count frames, the same unit the duration query uses for GST_FORMAT_DEFAULT.
    GST_BUFFER_OFFSET(buf) = self->next_frame;
    GST_BUFFER_OFFSET_END(buf) = self->next_frame + 1;
    if (self->next_frame == 0) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    ++self->next_frame;
    *out = buf;
    return GST_FLOW_OK;
}

// Seeking needs a way from time to frame, either a framerate above zero or recorded times.
static gboolean tessivar_file_src_is_seekable(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    const gboolean timed = self->fps_n > 0 || self->timed_by_record;
    GST_OBJECT_UNLOCK(self);
    return timed;
}

// A seek in time goes to the first frame that starts at or after it.
static gboolean tessivar_file_src_do_seek(GstBaseSrc* base, GstSegment* segment) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    const gint n = self->fps_n, d = self->fps_d;
    const gboolean by_record = self->timed_by_record;
    GST_OBJECT_UNLOCK(self);
    if (segment->format != GST_FORMAT_TIME) return FALSE;
    const std::shared_ptr<tessivar_host::Input> in = current_input(self);
    if (by_record && in) {
        // The first frame whose recorded time is at or after the start, by
        // bisection (recorded times are taken to increase; a frame without
        // a time counts as later).
        guint64 lo = 0, hi = in->frame_count();
        // For frames at 0, 100, 250 and 400 ms and a start of 200 ms: mid 2 is late enough, so hi
        // becomes 2; mid 1 is too early, so lo becomes 2 and the search ends there. A start after
        // the last frame gives frame_count(), and create then ends the stream.
        while (lo < hi) {
            const guint64 mid = lo + (hi - lo) / 2;
            const GstClockTime t = recorded_pts(self, *in, mid);
            if (GST_CLOCK_TIME_IS_VALID(t) && t < segment->start) lo = mid + 1;
            else hi = mid;
        }
        self->next_frame = lo;
    } else {
        // Rounding up matches the rounded-down stamps: at 30/1, 50 ms is 1.5 frames and goes to
        // frame 2, while 33333333 ns, the stamp of frame 1, still goes to frame 1.
        self->next_frame = n > 0 ? gst_util_uint64_scale_ceil(segment->start, n, GST_SECOND * guint64(d)) : 0;
    }
    segment->time = segment->start;
    segment->position = segment->start;
    return TRUE;
}

static gboolean tessivar_file_src_query(GstBaseSrc* base, GstQuery* query) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    const std::shared_ptr<tessivar_host::Input> in = current_input(self);
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION && in) {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        GST_OBJECT_LOCK(self);
        const gint n = self->fps_n, d = self->fps_d;
        const gboolean by_record = self->timed_by_record;
        GST_OBJECT_UNLOCK(self);
        const guint64 count = in->frame_count();
        // start sets timed_by_record only for files with more than one frame, so count - 1 cannot
        // wrap.
        if (format == GST_FORMAT_TIME && by_record) {
            // Up to the last frame's recorded time (its own length is unknown).
            const GstClockTime last = recorded_pts(self, *in, count - 1);
            if (!GST_CLOCK_TIME_IS_VALID(last)) return FALSE;
            gst_query_set_duration(query, format, gint64(last));
            return TRUE;
        }
        // For example, 90 frames at 30/1 give 3 seconds.
        if (format == GST_FORMAT_TIME && n > 0) {
            gst_query_set_duration(query, format, gint64(gst_util_uint64_scale(count, GST_SECOND * guint64(d), n)));
            return TRUE;
        }
        if (format == GST_FORMAT_DEFAULT) {  // frames
            gst_query_set_duration(query, format, gint64(count));
            return TRUE;
        }
    }
    // Other queries go to the base class, as does a duration in time when the frames have none.
    return GST_BASE_SRC_CLASS(tessivar_file_src_parent_class)->query(base, query);
}

static void tessivar_file_src_finalize(GObject* object) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(object);
    g_free(self->location);
    delete self->input;
    // Chained last, because the parent ends by releasing the rest of the object.
    G_OBJECT_CLASS(tessivar_file_src_parent_class)->finalize(object);
}

static void tessivar_file_src_class_init(TessivarFileSrcClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push_class = GST_PUSH_SRC_CLASS(klass);
    gobject_class->set_property = tessivar_file_src_set_property;
    gobject_class->get_property = tessivar_file_src_get_property;
    gobject_class->finalize = tessivar_file_src_finalize;

    g_object_class_install_property(
        gobject_class, PROP_LOCATION,
        g_param_spec_string("location", "File location",
                            "Thermal file to read: .seq camera sequence, radiometric JPEG, FFF record, 16-bit TIFF, "
                            "PNG or PGM",
                            nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    // GObject does not apply these defaults to a new instance, so they must agree with the values
    // in tessivar_file_src_init.
    g_object_class_install_property(
        gobject_class, PROP_FRAMERATE,
        gst_param_spec_fraction("framerate", "Frame rate",
                                "Frame rate of the time stamps (frame i at i / framerate); 0/1 leaves the frames "
                                "without time stamps",
                                0, 1, G_MAXINT, 1, 30, 1, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobject_class, PROP_RECORDED_TIMES,
        g_param_spec_boolean("recorded-times", "Recorded times",
                             "Time-stamp a sequence's frames by the capture times recorded in its camera records "
                             "(relative to the first frame's; caps framerate 0/1) when the first record has one; "
                             "false, or a file without them: by the framerate",
                             TRUE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(
        element_class, "Tessivar thermal file source", "Source/File/Video",
        "Reads recorded thermal camera files (.seq sequences one frame a buffer, radiometric JPEGs one frame) as "
        "GRAY16_LE raw counts and passes the file's calibration downstream as a sticky \"tessivar/calibration\" event",
        "Tessivar developers");
    // GstBaseSrc builds its pad from the template called "src", so it must be on the class before
    // an instance is made.
    gst_element_class_add_static_pad_template(element_class, &src_template);

    base_class->start = tessivar_file_src_start;
    base_class->stop = tessivar_file_src_stop;
    base_class->get_caps = tessivar_file_src_get_caps;
    base_class->is_seekable = tessivar_file_src_is_seekable;
    base_class->do_seek = tessivar_file_src_do_seek;
    base_class->query = tessivar_file_src_query;
    push_class->create = tessivar_file_src_create;
    GST_DEBUG_CATEGORY_INIT(tessivar_file_src_debug, "tessivarfilesrc", 0, "Tessivar thermal file source");
}

static void tessivar_file_src_init(TessivarFileSrc* self) {
    self->location = nullptr;
    self->fps_n = 30;
    self->fps_d = 1;
    self->recorded_times = TRUE;
    self->timed_by_record = FALSE;
    self->t0_ms = 0;
    // The empty cell must exist from the start, since current_input dereferences it even before a
    // file is open. finalize deletes it.
    self->input = new std::shared_ptr<tessivar_host::Input>();
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    // The base class works in bytes unless told otherwise, and do_seek accepts only time.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    gst_base_src_set_live(GST_BASE_SRC(self), FALSE);
}
