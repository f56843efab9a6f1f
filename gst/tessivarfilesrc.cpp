#include "tessivarfilesrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "calibration_event.h"
#include "tessivar_host/input.h"

GST_DEBUG_CATEGORY_STATIC(tessivar_file_src_debug);
#define GST_CAT_DEFAULT tessivar_file_src_debug

struct _TessivarFileSrc {
    GstPushSrc parent;
    // Properties (under the object lock).
    gchar* location;
    gint fps_n, fps_d;
    gboolean recorded_times;
    // Set at start: the frames are timed by the file's recorded capture times
    // (relative to the first frame's, t0_ms), not by the framerate.
    gboolean timed_by_record;
    gint64 t0_ms;
    // Streaming state (streaming thread; start/stop).
    // The open file (under the object lock; the streaming thread, queries and
    // caps queries each hold their own reference). A heap cell: the GObject
    // is C memory.
    std::shared_ptr<tessivar_host::Input>* input;
    guint64 next_frame;
    gboolean calibration_sent;
    // The last buffer's time stamp, and whether the warning about recorded
    // times going backwards was posted (streaming thread).
    GstClockTime last_pts;
    gboolean warned_backwards;
};

G_DEFINE_TYPE(TessivarFileSrc, tessivar_file_src, GST_TYPE_PUSH_SRC)

enum { PROP_0, PROP_LOCATION, PROP_FRAMERATE, PROP_RECORDED_TIMES };

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) GRAY16_LE, width = (int) [ 1, 16384 ], "
                    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, MAX ]"));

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
    std::string location = self->location ? self->location : "";
    GST_OBJECT_UNLOCK(self);
    if (location.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No file name given (set the location property)."), (nullptr));
        return FALSE;
    }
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
    try {
        if (in->frame_count() > 1) t0 = in->frame_time(0);
    } catch (const std::exception&) {
    }
    GST_OBJECT_LOCK(self);
    *self->input = std::move(in);
    self->timed_by_record = self->recorded_times && t0.has_value();
    self->t0_ms = t0 ? t0->unix_ms : 0;
    GST_OBJECT_UNLOCK(self);
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    self->last_pts = GST_CLOCK_TIME_NONE;
    self->warned_backwards = FALSE;
    return TRUE;
}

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
    return GstClockTime(t->unix_ms - self->t0_ms) * GST_MSECOND;
}

// How the frames are timed, read under the object lock.
struct Timing {
    gint fps_n = 0, fps_d = 1;
    gboolean by_record = FALSE;
};

static Timing timing(TessivarFileSrc* self) {
    GST_OBJECT_LOCK(self);
    Timing t{self->fps_n, self->fps_d, self->timed_by_record};
    GST_OBJECT_UNLOCK(self);
    return t;
}

// Frame i's time stamp as the file gives it: its recorded time, or i /
// framerate; NONE when the frames are not timed (or the record has none).
static GstClockTime frame_pts(TessivarFileSrc* self, const tessivar_host::Input& in, const Timing& t, guint64 i) {
    if (t.by_record) return recorded_pts(self, in, i);
    if (t.fps_n > 0) return gst_util_uint64_scale(i, GST_SECOND * guint64(t.fps_d), guint64(t.fps_n));
    return GST_CLOCK_TIME_NONE;
}

// How long frame i lasts: until the next frame's time (0 when the next is
// recorded earlier); the last frame of a recording as long as the one
// before it, or one frame at the framerate when it is the only one.
static GstClockTime frame_duration(TessivarFileSrc* self, const tessivar_host::Input& in, const Timing& t, guint64 i) {
    const guint64 count = in.frame_count();
    if (!t.by_record) {
        if (t.fps_n <= 0) return GST_CLOCK_TIME_NONE;
        return frame_pts(self, in, t, i + 1) - frame_pts(self, in, t, i);
    }
    const GstClockTime at = frame_pts(self, in, t, i);
    if (!GST_CLOCK_TIME_IS_VALID(at)) return GST_CLOCK_TIME_NONE;
    if (i + 1 < count) {
        const GstClockTime next = frame_pts(self, in, t, i + 1);
        if (!GST_CLOCK_TIME_IS_VALID(next)) return GST_CLOCK_TIME_NONE;
        return next >= at ? next - at : 0;
    }
    if (i > 0) {
        const GstClockTime prev = frame_pts(self, in, t, i - 1);
        if (GST_CLOCK_TIME_IS_VALID(prev) && prev <= at) return at - prev;
    }
    return t.fps_n > 0 ? gst_util_uint64_scale(GST_SECOND, guint64(t.fps_d), guint64(t.fps_n)) : GST_CLOCK_TIME_NONE;
}

// The first frame that starts at or after time `at` (bisection over the
// recorded times, which are taken to increase; a frame without a time
// counts as later).
static guint64 frame_at_or_after(TessivarFileSrc* self, const tessivar_host::Input& in, const Timing& t,
                                 GstClockTime at) {
    if (!t.by_record)
        return t.fps_n > 0 ? gst_util_uint64_scale_ceil(at, guint64(t.fps_n), GST_SECOND * guint64(t.fps_d)) : 0;
    guint64 lo = 0, hi = in.frame_count();
    while (lo < hi) {
        const guint64 mid = lo + (hi - lo) / 2;
        const GstClockTime m = recorded_pts(self, in, mid);
        if (GST_CLOCK_TIME_IS_VALID(m) && m < at) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The frame showing at time `at`: the last one starting at or before it.
static guint64 frame_showing_at(TessivarFileSrc* self, const tessivar_host::Input& in, const Timing& t,
                                GstClockTime at) {
    if (!t.by_record) return t.fps_n > 0 ? gst_util_uint64_scale(at, guint64(t.fps_n), GST_SECOND * guint64(t.fps_d)) : 0;
    const guint64 next = frame_at_or_after(self, in, t, at);
    if (next < in.frame_count() && recorded_pts(self, in, next) == at) return next;
    return next > 0 ? next - 1 : 0;
}

// The whole recording's length: the last frame's time plus its duration.
static GstClockTime total_duration(TessivarFileSrc* self, const tessivar_host::Input& in, const Timing& t) {
    const guint64 count = in.frame_count();
    if (count == 0) return 0;
    const GstClockTime last = frame_pts(self, in, t, count - 1), d = frame_duration(self, in, t, count - 1);
    if (!GST_CLOCK_TIME_IS_VALID(last)) return GST_CLOCK_TIME_NONE;
    return GST_CLOCK_TIME_IS_VALID(d) ? last + d : last;
}

static gboolean tessivar_file_src_stop(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    self->input->reset();
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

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
        GstCaps* tmp = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = tmp;
    }
    return caps;
}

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
    if (f.width != in->width() || f.height != in->height() || f.pixels.size() != size_t(f.width) * f.height) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s: frame %" G_GUINT64_FORMAT " changes size", in->path().c_str(), self->next_frame),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    const gsize bytes = f.pixels.size() * 2;
    GstBuffer* buf = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        map.data[2 * i] = uint8_t(f.pixels[i] & 0xFF);
        map.data[2 * i + 1] = uint8_t(f.pixels[i] >> 8);
    }
    gst_buffer_unmap(buf, &map);
    const Timing t = timing(self);
    const guint64 i = self->next_frame;
    GstClockTime pts = frame_pts(self, *in, t, i);
    GstClockTime duration = frame_duration(self, *in, t, i);
    if (t.by_record && i > 0 && GST_CLOCK_TIME_IS_VALID(self->last_pts) &&
        (!GST_CLOCK_TIME_IS_VALID(pts) || pts < self->last_pts)) {
        // Time stamps must not go back: the frame is held at the previous
        // frame's time, and the recording's fault is reported once.
        if (!self->warned_backwards) {
            self->warned_backwards = TRUE;
            GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                                ("%s: the recorded times go backwards at frame %" G_GUINT64_FORMAT
                                 "; such frames keep the previous frame's time stamp.",
                                 in->path().c_str(), i),
                                ("frame %" G_GUINT64_FORMAT " recorded at %" GST_TIME_FORMAT ", the frame before at %"
                                 GST_TIME_FORMAT, i, GST_TIME_ARGS(pts), GST_TIME_ARGS(self->last_pts)));
        }
        pts = self->last_pts;
        duration = 0;
    }
    GST_BUFFER_PTS(buf) = pts;
    GST_BUFFER_DURATION(buf) = duration;
    self->last_pts = pts;
    GST_BUFFER_DTS(buf) = GST_BUFFER_PTS(buf);
    GST_BUFFER_OFFSET(buf) = self->next_frame;
    GST_BUFFER_OFFSET_END(buf) = self->next_frame + 1;
    if (self->next_frame == 0) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    ++self->next_frame;
    *out = buf;
    return GST_FLOW_OK;
}

static gboolean tessivar_file_src_is_seekable(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    const gboolean timed = self->fps_n > 0 || self->timed_by_record;
    GST_OBJECT_UNLOCK(self);
    return timed;
}

// A seek in time goes to the first frame that starts at or after it. A
// seek in frames (GST_FORMAT_DEFAULT) reaches here in time, converted by the
// base class through the conversion query below.
static gboolean tessivar_file_src_do_seek(GstBaseSrc* base, GstSegment* segment) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    if (segment->format != GST_FORMAT_TIME) return FALSE;
    const Timing t = timing(self);
    const std::shared_ptr<tessivar_host::Input> in = current_input(self);
    self->next_frame = in ? frame_at_or_after(self, *in, t, segment->start) : 0;
    self->last_pts = GST_CLOCK_TIME_NONE;
    segment->time = segment->start;
    segment->position = segment->start;
    return TRUE;
}

// Converts between time and frames (GST_FORMAT_DEFAULT): frame i is its
// time stamp; a time is the frame showing then; the frame count is the
// recording's length.
static gboolean convert(TessivarFileSrc* self, const tessivar_host::Input& in, GstFormat from, gint64 value,
                        GstFormat to, gint64* out) {
    const Timing t = timing(self);
    if (from == to || value == -1) {
        *out = value;
        return TRUE;
    }
    const guint64 count = in.frame_count();
    if (from == GST_FORMAT_DEFAULT && to == GST_FORMAT_TIME) {
        const GstClockTime c = guint64(value) >= count ? total_duration(self, in, t) : frame_pts(self, in, t, guint64(value));
        if (!GST_CLOCK_TIME_IS_VALID(c)) return FALSE;
        *out = gint64(c);
        return TRUE;
    }
    if (from == GST_FORMAT_TIME && to == GST_FORMAT_DEFAULT) {
        if (!t.by_record && t.fps_n <= 0) return FALSE;
        const GstClockTime end = total_duration(self, in, t);
        if (GST_CLOCK_TIME_IS_VALID(end) && guint64(value) >= end) *out = gint64(count);
        else *out = gint64(std::min<guint64>(frame_showing_at(self, in, t, GstClockTime(value)), count));
        return TRUE;
    }
    return FALSE;
}

static gboolean tessivar_file_src_query(GstBaseSrc* base, GstQuery* query) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    const std::shared_ptr<tessivar_host::Input> in = current_input(self);
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION && in) {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format == GST_FORMAT_DEFAULT) {  // frames
            gst_query_set_duration(query, format, gint64(in->frame_count()));
            return TRUE;
        }
        if (format == GST_FORMAT_TIME) {
            const GstClockTime d = total_duration(self, *in, timing(self));
            if (!GST_CLOCK_TIME_IS_VALID(d)) return FALSE;
            gst_query_set_duration(query, format, gint64(d));
            return TRUE;
        }
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONVERT && in) {
        GstFormat from, to;
        gint64 value, out;
        gst_query_parse_convert(query, &from, &value, &to, nullptr);
        if (!convert(self, *in, from, value, to, &out)) return FALSE;
        gst_query_set_convert(query, from, value, to, out);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(tessivar_file_src_parent_class)->query(base, query);
}

static void tessivar_file_src_finalize(GObject* object) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(object);
    g_free(self->location);
    delete self->input;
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
    self->input = new std::shared_ptr<tessivar_host::Input>();
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    self->last_pts = GST_CLOCK_TIME_NONE;
    self->warned_backwards = FALSE;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    gst_base_src_set_live(GST_BASE_SRC(self), FALSE);
}
