/*
 * Implements a push source that opens the file named by a property and pushes its frames as 16-bit
 * grey buffers in time format. Starting opens the file and publishes it, with its timing, as one
 * shared immutable object. Caps, queries, seeks and frame creation take their own reference to it
 * under the object lock, so a stop can drop the element's reference while one of them is still
 * working. Frame creation walks a counter that a start resets and a seek moves. It sends the
 * calibration event ahead of the first frame, then stamps the frames so that their times do not
 * run backwards.
 */
#include "tessivarfilesrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "calibration_event.h"
#include "recording.h"
#include "tessivar_host/input.h"

GST_DEBUG_CATEGORY_STATIC(tessivar_file_src_debug);
#define GST_CAT_DEFAULT tessivar_file_src_debug

// What start() opens: the file and how its frames are timed. Immutable
// once made; the streaming thread, queries and caps queries each hold a
// reference.
struct Opened {
    std::shared_ptr<const tessivar_host::Input> input;
    tessivar_gst::FrameTiming timing;
};

struct _TessivarFileSrc {
    GstPushSrc parent;
    // Properties (under the object lock).
    gchar* location;
    gint fps_n, fps_d;
    gboolean recorded_times;
    // The open file (under the object lock). A heap cell: the GObject is C
    // memory.
    std::shared_ptr<const Opened>* opened;
    // Streaming state (streaming thread; start/stop and seeks).
    guint64 next_frame;
    gboolean calibration_sent;
    // A pointer for the same reason as opened. hold() depends on the stamps given before, so both
    // start and seek put a fresh value here.
    tessivar_gst::MonotonicStamps* stamps;
    // Cleared by start but not by a seek, so playing the same stretch again does not repeat the
    // warning.
    gboolean warned_backwards;
};

G_DEFINE_TYPE(TessivarFileSrc, tessivar_file_src, GST_TYPE_PUSH_SRC)

enum { PROP_0, PROP_LOCATION, PROP_FRAMERATE, PROP_RECORDED_TIMES };

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) GRAY16_LE, width = (int) [ 1, 16384 ], "
                    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, MAX ]"));

// Changes are refused once the element is past READY, because start() copies the settings on the
// way to PAUSED and would not see later ones. The state is read under the same lock that guards
// the fields.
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
        // start() and get_property copy the string under this same lock, so no reader is left
        // holding the pointer freed here.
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
    // Copies the path under the lock and treats an unset location like an empty one. The file is
    // then opened without the lock, since opening may take long and posting an error message takes
    // the object lock itself.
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
    GST_OBJECT_LOCK(self);
    const gint n = self->fps_n, d = self->fps_d;
    const bool recorded = self->recorded_times;
    GST_OBJECT_UNLOCK(self);
    auto opened = std::make_shared<Opened>();
    // The timing is built before in is moved from; with this line and the next swapped it would be
    // handed a null pointer.
    opened->timing = tessivar_gst::FrameTiming(in, n, d, recorded);
    opened->input = std::move(in);
    // The whole object is replaced in one step under the lock, so current() gives a file together
    // with its own timing and not a mixture of two files.
    GST_OBJECT_LOCK(self);
    *self->opened = std::move(opened);
    GST_OBJECT_UNLOCK(self);
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    *self->stamps = tessivar_gst::MonotonicStamps{};
    self->warned_backwards = FALSE;
    return TRUE;
}

// Copies the shared pointer under the lock, and callers then work on their copy without it. The
// result is null before start and after stop, so callers must check it.
static std::shared_ptr<const Opened> current(TessivarFileSrc* self) {
    GST_OBJECT_LOCK(self);
    std::shared_ptr<const Opened> o = *self->opened;
    GST_OBJECT_UNLOCK(self);
    return o;
}

static gboolean tessivar_file_src_stop(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GST_OBJECT_LOCK(self);
    // Drops the element's own reference; a query or a frame still using the copy from current()
    // keeps the input alive until it is done.
    self->opened->reset();
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

static GstCaps* tessivar_file_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    GstCaps* caps;
    if (const std::shared_ptr<const Opened> o = current(self)) {
        // Recorded times give a variable rate (0/1).
        const tessivar_host::Input& in = *o->input;
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY16_LE", "width", G_TYPE_INT,
                                   gint(in.width()), "height", G_TYPE_INT, gint(in.height()), "framerate",
                                   GST_TYPE_FRACTION, o->timing.fps_n(), o->timing.fps_d(),
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    } else {
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    }
    if (filter) {
        // With the filter first and INTERSECT_FIRST the result keeps the caller's order of
        // preference. The intersection is a new object, so the unfiltered caps are released.
        GstCaps* tmp = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = tmp;
    }
    return caps;
}

static GstFlowReturn tessivar_file_src_create(GstPushSrc* push, GstBuffer** out) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(push);
    const std::shared_ptr<const Opened> o = current(self);
    if (!o) return GST_FLOW_FLUSHING;
    const tessivar_host::Input& in = *o->input;
    const guint64 i = self->next_frame;
    // The counter starts at zero: in a file of 100 frames the values 0 to 99 give buffers, and 100
    // ends the stream, as EOS or as an error when the file is damaged.
    if (i >= in.frame_count()) {
        // A damaged recording gives its complete frames, then the damage.
        if (in.damage().empty()) return GST_FLOW_EOS;
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", in.damage().c_str()),
                          ("after the %" G_GSIZE_FORMAT " complete frame(s) of %s", in.frame_count(), in.path().c_str()));
        return GST_FLOW_ERROR;
    }
    if (!self->calibration_sent) {
        // Sticky: it is stored on the pad and reaches every element linked
        // downstream, before the first frame.
        if (in.calibration()) gst_pad_push_event(GST_BASE_SRC_PAD(push), tessivar_gst::calibration_event_new(*in.calibration()));
        self->calibration_sent = TRUE;
    }
    GstBuffer* buf = nullptr;
    try {
        // When this throws, the counter has not moved yet, since the increment comes at the very
        // end.
        buf = tessivar_gst::frame_buffer(in, i);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", e.what()), ("frame %" G_GUINT64_FORMAT " of %s", i, in.path().c_str()));
        return GST_FLOW_ERROR;
    }
    // Local copies, because hold() may change both. The warning below asks the timing again in
    // order to show the time as recorded.
    GstClockTime pts = o->timing.pts(i), duration = o->timing.duration(i);
    // hold() stands first in the condition so that it runs for each frame, also after the warning
    // has been given. With the flag tested first, later backward times would go out uncorrected.
    if (self->stamps->hold(i, &pts, &duration) && !self->warned_backwards) {
        // Time stamps must not go back; the recording's fault is reported once.
        self->warned_backwards = TRUE;
        GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                            ("%s: the recorded times go backwards at frame %" G_GUINT64_FORMAT
                             "; such frames keep the previous frame's time stamp.",
                             in.path().c_str(), i),
                            ("frame %" G_GUINT64_FORMAT " recorded at %" GST_TIME_FORMAT, i,
                             GST_TIME_ARGS(o->timing.pts(i))));
    }
    GST_BUFFER_PTS(buf) = pts;
    GST_BUFFER_DTS(buf) = pts;
    GST_BUFFER_DURATION(buf) = duration;
    GST_BUFFER_OFFSET(buf) = i;
    GST_BUFFER_OFFSET_END(buf) = i + 1;
    if (i == 0) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    ++self->next_frame;
    *out = buf;
    return GST_FLOW_OK;
}

static gboolean tessivar_file_src_is_seekable(GstBaseSrc* base) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    const std::shared_ptr<const Opened> o = current(self);
    if (o) return o->timing.timed();
    // Without an open file the properties answer, and FALSE comes out for just one setting: a
    // framerate of 0/1 with recorded-times off.
    GST_OBJECT_LOCK(self);
    const gboolean timed = self->fps_n > 0 || self->recorded_times;
    GST_OBJECT_UNLOCK(self);
    return timed;
}

// A seek in time goes to the first frame that starts at or after it. A
// seek in frames (GST_FORMAT_DEFAULT) reaches here in time, converted by the
// base class through the conversion query below.
static gboolean tessivar_file_src_do_seek(GstBaseSrc* base, GstSegment* segment) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    if (segment->format != GST_FORMAT_TIME) return FALSE;
    const std::shared_ptr<const Opened> o = current(self);
    // The base class calls this with the streaming thread held off, so the counter and the stamps
    // need no lock of their own. At 30/1 a seek to 0.05 s goes to frame 2, which starts at 0.067
    // s, since frame 1 starts at 0.033 s.
    self->next_frame = o ? o->timing.at_or_after(segment->start) : 0;
    *self->stamps = tessivar_gst::MonotonicStamps{};
    segment->time = segment->start;
    segment->position = segment->start;
    return TRUE;
}

static gboolean tessivar_file_src_query(GstBaseSrc* base, GstQuery* query) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(base);
    const std::shared_ptr<const Opened> o = current(self);
    // The file and its timing answer first. What answer_query declines, and any query while no
    // file is open, goes on to the base class.
    if (o && tessivar_gst::answer_query(*o->input, o->timing, query)) return TRUE;
    return GST_BASE_SRC_CLASS(tessivar_file_src_parent_class)->query(base, query);
}

static void tessivar_file_src_finalize(GObject* object) {
    TessivarFileSrc* self = TESSIVAR_FILE_SRC(object);
    g_free(self->location);
    delete self->opened;
    delete self->stamps;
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
    // The cell exists from here to finalize and holds a null pointer while no file is open, so
    // current() can dereference it in any state.
    self->opened = new std::shared_ptr<const Opened>();
    self->next_frame = 0;
    self->calibration_sent = FALSE;
    self->stamps = new tessivar_gst::MonotonicStamps();
    self->warned_backwards = FALSE;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    gst_base_src_set_live(GST_BASE_SRC(self), FALSE);
}
