/*
 * Gathers a whole recording from upstream in memory and turns it into timed GRAY16_LE buffers once
 * the input ends. The chain function only appends bytes; the end-of-stream event on the sink pad
 * starts the opening of the file, and the same call then pushes the stream events, the frames and
 * the final end of stream. Queries on the source pad may come from other threads, so the opened
 * input and its timing are published and read under the object lock. The frames go out once from
 * the first to the last, so seeks are refused. Going from PAUSED to READY drops the gathered and
 * opened data.
 */
#include "tessivardemux.h"

#include <memory>
#include <string>
#include <vector>

#include "calibration_event.h"
#include "recording.h"
#include "tessivar_host/input.h"
#include "typefind.h"

GST_DEBUG_CATEGORY_STATIC(tessivar_demux_debug);
#define GST_CAT_DEFAULT tessivar_demux_debug

namespace {

// The most bytes gathered before the file is opened.
constexpr size_t kMaxBytes = size_t(512) << 20;

// What the demuxer holds: the bytes so far, then the opened file.
struct Held {
    // Grows in the chain function and is handed to the parser at end of stream.
    std::vector<uint8_t> bytes;
    std::shared_ptr<const tessivar_host::Input> input;  // under the object lock
    // Set together with input under the same lock, so a query never pairs one file's frames with
    // another's times.
    tessivar_gst::FrameTiming timing;
};

}  // namespace

struct _TessivarDemux {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    // GObject allocates the instance as zeroed C memory and runs no C++ constructors, so the C++
    // members live in a separate object made in init and deleted in finalize.
    Held* held;
};

G_DEFINE_TYPE(TessivarDemux, tessivar_demux, GST_TYPE_ELEMENT)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(TESSIVAR_THERMAL_CAPS));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) GRAY16_LE, width = (int) [ 1, 16384 ], "
                    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, MAX ]"));

// The upstream location for messages (a file's URI), or the element's name.
static std::string stream_name(TessivarDemux* self) {
    std::string name = GST_OBJECT_NAME(self);
    GstQuery* q = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, q)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(q, &uri);
        if (uri) {
            // Gives null for a URI that is not a local file, such as an http one; the name is then
            // the whole URI.
            gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
            name = path ? path : uri;
            g_free(path);
        }
        g_free(uri);
    }
    gst_query_unref(q);
    return name;
}

// Opens the gathered bytes and pushes every frame; false after an error.
static gboolean push_recording(TessivarDemux* self) {
    Held& held = *self->held;
    const std::string name = stream_name(self);
    std::shared_ptr<const tessivar_host::Input> in;
    try {
        in = std::make_shared<tessivar_host::Input>(tessivar_host::Input::from_memory(std::move(held.bytes), name));
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", e.what()), (nullptr));
        return FALSE;
    }
    // A moved-from vector has no specified content, so it is set to empty explicitly.
    held.bytes = {};
    const tessivar_gst::FrameTiming timing(in, 30, 1, true);
    GST_OBJECT_LOCK(self);
    held.input = in;
    held.timing = timing;
    GST_OBJECT_UNLOCK(self);

    // Downstream needs stream-start, caps and segment in this order before the first buffer.
    gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
    gst_pad_push_event(self->srcpad, gst_event_new_stream_start(id));
    g_free(id);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY16_LE", "width", G_TYPE_INT,
                                        gint(in->width()), "height", G_TYPE_INT, gint(in->height()), "framerate",
                                        GST_TYPE_FRACTION, timing.fps_n(), timing.fps_d(), "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    // The default time segment starts at 0 and has no stop, so buffer times serve directly as
    // running time.
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));
    if (in->calibration()) gst_pad_push_event(self->srcpad, tessivar_gst::calibration_event_new(*in->calibration()));

    tessivar_gst::MonotonicStamps stamps;
    bool warned = false;
    for (guint64 i = 0; i < in->frame_count(); ++i) {
        GstBuffer* buf;
        try {
            buf = tessivar_gst::frame_buffer(*in, i);
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", e.what()), ("frame %" G_GUINT64_FORMAT, i));
            return FALSE;
        }
        GstClockTime pts = timing.pts(i), duration = timing.duration(i);
        // hold() may change both times, so it runs before they are written to the buffer. It also
        // stands before the warned test: the other way round, short-circuiting would skip it for
        // every frame after the first warning.
        if (stamps.hold(i, &pts, &duration) && !warned) {
            warned = true;
            GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                                ("%s: the recorded times go backwards at frame %" G_GUINT64_FORMAT
                                 "; such frames keep the previous frame's time stamp.",
                                 name.c_str(), i),
                                (nullptr));
        }
        GST_BUFFER_PTS(buf) = pts;
        GST_BUFFER_DTS(buf) = pts;
        GST_BUFFER_DURATION(buf) = duration;
        // Offsets count frames, not bytes: the first buffer has 0 and 1, the next 1 and 2.
        GST_BUFFER_OFFSET(buf) = i;
        GST_BUFFER_OFFSET_END(buf) = i + 1;
        if (i == 0) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        // The push takes the buffer over whatever it returns, so no path below unrefs it.
        const GstFlowReturn ret = gst_pad_push(self->srcpad, buf);
        // Flushing or a downstream that wants no more data is a normal stop: no error is posted,
        // and the damage report and the end-of-stream event below are skipped.
        if (ret == GST_FLOW_FLUSHING || ret == GST_FLOW_EOS) return TRUE;
        if (ret != GST_FLOW_OK) {
            // Not-linked (-1) lies above EOS (-3) in the enum, so it is named separately; the
            // comparison catches not-negotiated (-4), error (-5) and lower codes.
            if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(self, ret);
            return FALSE;
        }
    }
    // A damaged recording gives its complete frames, then the damage.
    if (!in->damage().empty()) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", in->damage().c_str()),
                          ("after the %" G_GSIZE_FORMAT " complete frame(s)", in->frame_count()));
        return FALSE;
    }
    return gst_pad_push_event(self->srcpad, gst_event_new_eos());
}

static GstFlowReturn tessivar_demux_chain(GstPad*, GstObject* parent, GstBuffer* buf) {
    TessivarDemux* self = TESSIVAR_DEMUX(parent);
    Held& held = *self->held;
    const gsize n = gst_buffer_get_size(buf);
    // Checked before the vector grows. Exactly 512 MiB still passes: 510 MiB held plus a 2 MiB
    // buffer is accepted, plus 3 MiB is refused.
    if (held.bytes.size() + n > kMaxBytes) {
        gst_buffer_unref(buf);
        GST_ELEMENT_ERROR(self, STREAM, TOO_LAZY,
                          ("The recording is larger than the %zu MiB this element gathers; read it with tessivarfilesrc, "
                           "which reads files of any length.", kMaxBytes >> 20),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    const size_t at = held.bytes.size();
    // With 4096 bytes held and 1000 arriving, the vector grows to 5096 and the copy starts at
    // 4096.
    held.bytes.resize(at + n);
    gst_buffer_extract(buf, 0, held.bytes.data() + at, n);
    gst_buffer_unref(buf);
    return GST_FLOW_OK;
}

static gboolean tessivar_demux_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    TessivarDemux* self = TESSIVAR_DEMUX(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        // The incoming event is not forwarded, since it would reach downstream ahead of the
        // frames; push_recording sends its own after the last one.
        gst_event_unref(event);
        return push_recording(self);
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
        // The frames get their own stream, caps and segment.
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        // Bytes from before a flush must not be joined to those that follow it.
        self->held->bytes.clear();
        return gst_pad_event_default(pad, parent, event);
    default: return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean tessivar_demux_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    TessivarDemux* self = TESSIVAR_DEMUX(parent);
    GST_OBJECT_LOCK(self);
    // The copied pointer keeps the input alive if a state change resets the member meanwhile, so
    // the lock need not be held while the query is answered.
    std::shared_ptr<const tessivar_host::Input> in = self->held->input;
    const tessivar_gst::FrameTiming timing = self->held->timing;
    GST_OBJECT_UNLOCK(self);
    // Until the file is opened the input is null, and the query falls through to the answers
    // below.
    if (in && tessivar_gst::answer_query(*in, timing, query)) return TRUE;
    if (GST_QUERY_TYPE(query) == GST_QUERY_SEEKING) {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        gst_query_set_seeking(query, format, FALSE, 0, -1);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

static gboolean tessivar_demux_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {  // the frames go out once, in order
        gst_event_unref(event);
        return FALSE;
    }
    return gst_pad_event_default(pad, parent, event);
}

static GstStateChangeReturn tessivar_demux_change_state(GstElement* element, GstStateChange transition) {
    TessivarDemux* self = TESSIVAR_DEMUX(element);
    // The parent goes first: on the way down to READY it deactivates the pads, which waits for the
    // streaming thread to leave the chain and event functions before their data is cleared.
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(tessivar_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        GST_OBJECT_LOCK(self);
        self->held->bytes = {};
        self->held->input.reset();
        self->held->timing = {};
        GST_OBJECT_UNLOCK(self);
    }
    return ret;
}

static void tessivar_demux_finalize(GObject* object) {
    delete TESSIVAR_DEMUX(object)->held;
    G_OBJECT_CLASS(tessivar_demux_parent_class)->finalize(object);
}

static void tessivar_demux_class_init(TessivarDemuxClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gobject_class->finalize = tessivar_demux_finalize;
    element_class->change_state = tessivar_demux_change_state;
    gst_element_class_set_static_metadata(
        element_class, "Tessivar thermal file demuxer", "Codec/Demuxer/Video",
        "Recorded thermal camera files (.seq sequences, FFF records, radiometric JPEGs) from upstream bytes to "
        "GRAY16_LE raw counts, one frame a buffer, with the file's calibration as a sticky \"tessivar/calibration\" "
        "event; so that decodebin, uridecodebin and playbin open them",
        "Tessivar developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    GST_DEBUG_CATEGORY_INIT(tessivar_demux_debug, "tessivardemux", 0, "Tessivar thermal file demuxer");
}

static void tessivar_demux_init(TessivarDemux* self) {
    // Made before the pads, whose functions dereference it without a null check.
    self->held = new Held();
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, tessivar_demux_chain);
    gst_pad_set_event_function(self->sinkpad, tessivar_demux_sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_query_function(self->srcpad, tessivar_demux_src_query);
    gst_pad_set_event_function(self->srcpad, tessivar_demux_src_event);
    // Once caps are set, caps queries on this pad answer with those instead of the wider template,
    // so downstream cannot negotiate another size or rate.
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}
