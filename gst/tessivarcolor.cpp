#include "tessivarcolor.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calibration_event.h"
#include "stats_message.h"
#include "table_props.h"
#include "tessivar_host/agc.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/frame_stats.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/render.h"
#include "tessivar_host/result_text.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/temperature.h"
#include "tessivar_host/yuv_rgb.h"

// Only declared here; class_init sets it up, before an instance can log to it.
GST_DEBUG_CATEGORY_STATIC(tessivar_color_debug);
// GST_DEBUG_OBJECT, GST_INFO_OBJECT and GST_WARNING_OBJECT log to the category this macro names.
#define GST_CAT_DEFAULT tessivar_color_debug

using namespace tessivar_host;

namespace {

enum SpanUnit { UNIT_RAW, UNIT_CELSIUS };
enum LegendPosition { LEGEND_AUTO, LEGEND_BESIDE, LEGEND_OVER };

// Characters kept for each label of a legend beside the picture, so that its
// width is known when the caps are chosen ("-273.1C", "65535").
constexpr size_t kLegendChars = 7;

// Everything the properties set; copied to the streaming thread whenever
// its version changes.
struct Settings {
    // The host table's settings (table_props.h) as text, and as the stream
    // settings they make.
    tessivar_gst::TableValues table = tessivar_gst::table_defaults();
    StreamSettings applied;
    // The element's own: the ends of a fixed span (span-mode=fixed).
    SpanUnit span_unit = UNIT_RAW;
    double span_low = 0, span_high = 16383;
    bool legend = false;
    LegendPosition legend_position = LEGEND_AUTO;
    bool post_messages = true;
    guint64 interval = 0;
    TemperatureUnit unit = TemperatureUnit::celsius;
    // The element's own calibration, for live cameras: a linear output
    // (kelvin-per-count, kelvin-offset) or Planck constants, with the
    // radiometric parameters; `given` marks the parameters set as properties.
    Calibration own;
    unsigned given = 0;
    guint64 version = 1;
    const std::string& text(const char* gst_name) const {
        return table.text[tessivar_gst::table_index(*find_gst_setting(gst_name))];
    }
};

// How the picture reaches the output buffer, chosen when the caps are set.
enum class OutputForm { nv16, packed };

// What the streaming thread builds from the settings, the calibration and
// the frame size: one host stream, rebuilt when any of them changes.
struct State {
    Settings cfg;
    guint64 cfg_version = 0;
    std::optional<Calibration> event_cal;  // the stream's, from its calibration event
    std::optional<Calibration> cal;        // in use: the stream's or the element's own
    bool rebuild = true;  // calibration or sizes changed
    // Input and output sizes (the engine pairs pixels: an odd width drops
    // its last column).
    uint32_t in_w = 0, in_h = 0, w = 0, h = 0, out_w = 0, out_h = 0;
    OutputForm form = OutputForm::nv16;
    PixelFormat packed = PixelFormat::rgb;
    // The legend beside the picture (a panel right of it): the picture's
    // width, then the panel's.
    bool beside = false;
    uint32_t pic_w = 0, panel_w = 0;
    std::vector<uint8_t> panel;  // an NV16 output's panel, drawn in RGB first
    std::unique_ptr<Stream> stream;
    // Work buffers, kept from frame to frame.
    std::vector<uint16_t> repacked;  // only for a stride that is not whole samples
    std::vector<uint8_t> composed;   // the picture with the legend drawn on it
    std::vector<uint32_t> stats_hist;
    FrameStats frame_stats;  // of the last frame measured
    std::vector<uint64_t> alarm_hist, alarm_counts, alarm_painted;
    tessivar_gst::StatsMessage stats_message;
    // Messages.
    GstClockTime last_post = GST_CLOCK_TIME_NONE;
    guint64 frames = 0;
    std::set<std::string> warned;  // warnings posted in this stream
    std::string refused_sizes;     // the last size refusal posted
};

}  // namespace

// GObject allocates this struct as zeroed memory and runs no C++ constructors, so the members that
// need them sit behind pointers that init creates and finalize deletes. The parent has to stay the
// first member.
struct _TessivarColor {
    GstVideoFilter parent;
    Settings* settings;  // under the object lock
    State* state;        // streaming thread (and set_info)
};

// Declares the static class_init and init functions and defines tessivar_color_parent_class, which
// finalize and sink_event use to chain up. Those functions have to stay outside the unnamed
// namespaces to match the declarations.
G_DEFINE_TYPE(TessivarColor, tessivar_color, GST_TYPE_VIDEO_FILTER)

enum {
    PROP_0,
    PROP_SPAN_LOW,
    PROP_SPAN_HIGH,
    PROP_SPAN_UNIT,
    PROP_LEGEND,
    PROP_LEGEND_POSITION,
    PROP_POST_MESSAGES,
    PROP_INTERVAL,
    PROP_UNIT,
    PROP_CALIBRATION_FIRST,  // the calibration properties of kCalibrationProps follow, then the table's
};

namespace {

// The calibration properties: a member of the element's own calibration
// each. Parameters (param >= 0) replace the stream's value too once set.
struct CalibrationProp {
    const char* name;
    double Calibration::*member;
    double min, max, fallback;
    int param;  // bit in Settings::given, -1 for the camera's constants
    const char* blurb;
};

constexpr double kMax = G_MAXDOUBLE;
const CalibrationProp kCalibrationProps[] = {
    {"kelvin-per-count", &Calibration::linear_scale, 0, kMax, 0, -1,
     "A camera that outputs temperatures itself (linear radiometric output): kelvin per raw count, e.g. 0.01 or "
     "0.015625 (1/64); 0: none. Replaces the stream's calibration and the Planck constants"},
    {"kelvin-offset", &Calibration::linear_offset, -kMax, kMax, 0, -1,
     "With kelvin-per-count: kelvin at raw count 0 (kelvin = kelvin-per-count x raw + kelvin-offset)"},
    {"planck-r1", &Calibration::planck_r1, -kMax, kMax, 0, -1,
     "The camera's Planck constant R1 (with planck-b and planck-r2 above 0 the element's Planck calibration, with "
     "the radiometric parameters below, replaces the stream's); 0: none"},
    {"planck-b", &Calibration::planck_b, -kMax, kMax, 0, -1, "The camera's Planck constant B"},
    {"planck-f", &Calibration::planck_f, -kMax, kMax, 1, -1, "The camera's Planck constant F"},
    {"planck-o", &Calibration::planck_o, -kMax, kMax, 0, -1, "The camera's Planck constant O (an offset in counts)"},
    {"planck-r2", &Calibration::planck_r2, -kMax, kMax, 0, -1, "The camera's Planck constant R2"},
    {"emissivity", &Calibration::emissivity, 0, 1, 1, 0,
     "Emissivity of the object, above 0 and at most 1; once set it replaces the stream's"},
    {"object-distance", &Calibration::object_distance, 0, kMax, 0, 1,
     "Distance to the object in metres; once set it replaces the stream's"},
    {"reflected-temp", &Calibration::reflected_temp, -kKelvinOffset, kMax, 20, 2,
     "Reflected apparent temperature in degrees Celsius; once set it replaces the stream's"},
    {"atmospheric-temp", &Calibration::atmospheric_temp, -kKelvinOffset, kMax, 20, 3,
     "Air temperature in degrees Celsius (also the dew alarm's); once set it replaces the stream's"},
    {"relative-humidity", &Calibration::relative_humidity, 0, 100, 50, 4,
     "Relative humidity of the air in percent (also the dew alarm's); once set it replaces the stream's"},
    {"window-temp", &Calibration::window_temp, -kKelvinOffset, kMax, 20, 5,
     "Temperature of an external window or optics in degrees Celsius; once set it replaces the stream's"},
    {"window-transmission", &Calibration::window_transmission, 0, 1, 1, 6,
     "Transmission of an external window or optics, above 0 and at most 1; once set it replaces the stream's"},
};
constexpr guint kCalibrationPropCount = sizeof kCalibrationProps / sizeof kCalibrationProps[0];
// The host table's settings: PROP_TABLE_FIRST + the entry's index.
constexpr guint PROP_TABLE_FIRST = PROP_CALIBRATION_FIRST + kCalibrationPropCount;

const CalibrationProp* calibration_prop(guint id) {
    return id >= PROP_CALIBRATION_FIRST && id < PROP_CALIBRATION_FIRST + kCalibrationPropCount
               ? &kCalibrationProps[id - PROP_CALIBRATION_FIRST]
               : nullptr;
}

// The fault of one radiometric parameter, in the element's words; "" when fine.
std::string parameter_fault(const CalibrationProp& p, double v) {
    RadiometryValues values;
    switch (p.param) {
    case 0: values.emissivity = v; break;
    case 1: values.object_distance = v; break;
    case 2: values.reflected_temp = v; break;
    case 3: values.atmospheric_temp = v; break;
    case 4: values.relative_humidity = v; break;
    case 5: values.window_temp = v; break;
    case 6: values.window_transmission = v; break;
    default: return std::isfinite(v) ? "" : "must be a finite number";
    }
    switch (radiometry_fault(values)) {
    case RadiometryFault::none: return "";
    case RadiometryFault::emissivity: return "emissivity must be above 0 and at most 1";
    case RadiometryFault::object_distance: return "object-distance must be 0 or more metres";
    case RadiometryFault::relative_humidity: return "relative-humidity must be 0..100 percent";
    case RadiometryFault::window_transmission: return "window-transmission must be above 0 and at most 1";
    case RadiometryFault::temperature: return std::string(p.name) + " must lie above absolute zero (-273.15 C)";
    }
    return "";
}

}  // namespace

// Registers an enum type on the first call (GLib's thread-safe one-time
// initialisation) and returns it.
static GType enum_type_once(GType* type, const char* name, const GEnumValue* values) {
    // Only the thread that wins the enter call registers; others wait until the leave call has
    // stored the type.
    if (g_once_init_enter(type)) g_once_init_leave(type, g_enum_register_static(name, values));
    return *type;
}

// Enum types of the table's choices, made from the table.
static GType table_type_once(GType* type, const char* gst_name) {
    if (g_once_init_enter(type)) g_once_init_leave(type, tessivar_gst::table_enum_type(*find_gst_setting(gst_name)));
    return *type;
}

GType tessivar_span_mode_get_type(void) {
    static GType type = 0;
    return table_type_once(&type, "span-mode");
}

GType tessivar_span_unit_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {UNIT_RAW, "The file's raw counts (before the raw mapping)", "raw"},
        {UNIT_CELSIUS, "Degrees Celsius (needs the stream's calibration)", "celsius"},
        {0, nullptr, nullptr}};
    return enum_type_once(&type, "TessivarSpanUnit", values);
}

GType tessivar_alarm_band_get_type(void) {
    static GType type = 0;
    return table_type_once(&type, "alarm-band");
}

GType tessivar_legend_position_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {LEGEND_AUTO, "Beside the picture when the output width is free, on it otherwise", "auto"},
        {LEGEND_BESIDE, "Beside the picture, as the tool draws it (the output is wider)", "beside"},
        {LEGEND_OVER, "On the picture's right edge (the output is the picture's size)", "over"},
        {0, nullptr, nullptr}};
    return enum_type_once(&type, "TessivarLegendPosition", values);
}

GType tessivar_unit_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {int(TemperatureUnit::celsius), "Degrees Celsius", "C"},
        {int(TemperatureUnit::fahrenheit), "Degrees Fahrenheit", "F"},
        {int(TemperatureUnit::kelvin), "Kelvin", "K"},
        {0, nullptr, nullptr}};
    return enum_type_once(&type, "TessivarUnit", values);
}

GType tessivar_raw_map_get_type(void) {
    static GType type = 0;
    return table_type_once(&type, "raw-map");
}

namespace {

// Refuses a property value: the old value stays, a warning goes on the bus.
void refuse(TessivarColor* self, const char* prop, const std::string& why) {
    g_warning("%s: %s refused: %s", GST_OBJECT_NAME(self), prop, why.c_str());
    // Posting on the bus takes the object lock, which is not recursive, so this must be called
    // with the lock released.
    GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s refused: %s", prop, why.c_str()), ("the previous value stays"));
}

// A setting of the host's table: checked and applied with every other
// table value, so that the stream settings always hold all of them.
void set_table_property(TessivarColor* self, const SettingSpec& e, const GValue* value) {
    tessivar_gst::TableValues values;
    StreamSettings applied;
    GST_OBJECT_LOCK(self);
    values = self->settings->table;
    GST_OBJECT_UNLOCK(self);
    try {
        values.text[tessivar_gst::table_index(e)] = tessivar_gst::value_text(e, value);
        applied = tessivar_gst::apply_table(values, &e);
    } catch (const std::exception& err) {  // SettingError, or a palette file that cannot be read
        refuse(self, e.gst_name, err.what());
        return;
    }
    GST_OBJECT_LOCK(self);
    Settings& s = *self->settings;
    // A new scale changes the output size: negotiate again before the next frame.
    const bool reconfigure = s.applied.render.scale != applied.render.scale;
    s.table = std::move(values);
    s.applied = std::move(applied);
    ++s.version;
    GST_OBJECT_UNLOCK(self);
    if (reconfigure) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
}

}  // namespace

static void tessivar_color_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    TessivarColor* self = TESSIVAR_COLOR(object);
    if (const SettingSpec* e = tessivar_gst::table_entry(id, PROP_TABLE_FIRST)) return set_table_property(self, *e, value);
    if (const CalibrationProp* c = calibration_prop(id)) {
        const std::string fault = parameter_fault(*c, g_value_get_double(value));
        if (!fault.empty()) {
            refuse(self, c->name, fault);
            return;
        }
    }
    bool reconfigure = false;
    GST_OBJECT_LOCK(self);
    Settings& s = *self->settings;
    switch (id) {
    case PROP_SPAN_LOW: s.span_low = g_value_get_double(value); break;
    case PROP_SPAN_HIGH: s.span_high = g_value_get_double(value); break;
    case PROP_SPAN_UNIT: s.span_unit = SpanUnit(g_value_get_enum(value)); break;
    case PROP_LEGEND:
        reconfigure = s.legend != bool(g_value_get_boolean(value));
        s.legend = g_value_get_boolean(value);
        break;
    case PROP_LEGEND_POSITION:
        reconfigure = s.legend_position != LegendPosition(g_value_get_enum(value));
        s.legend_position = LegendPosition(g_value_get_enum(value));
        break;
    case PROP_POST_MESSAGES: s.post_messages = g_value_get_boolean(value); break;
    case PROP_INTERVAL: s.interval = g_value_get_uint64(value); break;
    case PROP_UNIT: s.unit = TemperatureUnit(g_value_get_enum(value)); break;
    default:
        if (const CalibrationProp* c = calibration_prop(id)) {
            s.own.*c->member = g_value_get_double(value);
            if (c->param >= 0) s.given |= 1u << c->param;
            break;
        }
        GST_OBJECT_UNLOCK(self);
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    ++s.version;
    GST_OBJECT_UNLOCK(self);
    // A new legend layout changes the output size: negotiate again before the next frame.
    if (reconfigure) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
}

static void tessivar_color_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    TessivarColor* self = TESSIVAR_COLOR(object);
    GST_OBJECT_LOCK(self);
    const Settings& s = *self->settings;
    if (const SettingSpec* e = tessivar_gst::table_entry(id, PROP_TABLE_FIRST)) {
        tessivar_gst::set_value(*e, s.table.text[tessivar_gst::table_index(*e)], value);
        GST_OBJECT_UNLOCK(self);
        return;
    }
    switch (id) {
    case PROP_SPAN_LOW: g_value_set_double(value, s.span_low); break;
    case PROP_SPAN_HIGH: g_value_set_double(value, s.span_high); break;
    case PROP_SPAN_UNIT: g_value_set_enum(value, s.span_unit); break;
    case PROP_LEGEND: g_value_set_boolean(value, s.legend); break;
    case PROP_LEGEND_POSITION: g_value_set_enum(value, s.legend_position); break;
    case PROP_POST_MESSAGES: g_value_set_boolean(value, s.post_messages); break;
    case PROP_INTERVAL: g_value_set_uint64(value, s.interval); break;
    case PROP_UNIT: g_value_set_enum(value, int(s.unit)); break;
    default:
        if (const CalibrationProp* c = calibration_prop(id)) {
            g_value_set_double(value, s.own.*c->member);
            break;
        }
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

namespace {

// Applies f to an int or int-range field value; false when nothing is left.
template <typename F>
bool map_dimension(const GValue* v, GValue* out, F f) {
    // f gets the bounds a..b of the input and gives those of the result. A fixed value is passed
    // as a range of one.
    if (G_VALUE_HOLDS_INT(v)) {
        gint lo, hi;
        if (!f(g_value_get_int(v), g_value_get_int(v), &lo, &hi)) return false;
        // One value can map to several: going upstream with scale 2, width 1280 becomes the range
        // 640..641.
        if (lo == hi) {
            g_value_init(out, G_TYPE_INT);
            g_value_set_int(out, lo);
        } else {
            g_value_init(out, GST_TYPE_INT_RANGE);
            gst_value_set_int_range(out, lo, hi);
        }
        return true;
    }
    if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        gint lo, hi;
        if (!f(gst_value_get_int_range_min(v), gst_value_get_int_range_max(v), &lo, &hi)) return false;
        g_value_init(out, GST_TYPE_INT_RANGE);
        gst_value_set_int_range(out, lo, hi);
        return true;
    }
    // Any other value type gives false, and the caller then drops the caps structure. In each
    // false case out is left uninitialised.
    return false;
}

}  // namespace

namespace {

// What the caps depend on, read under the object lock.
struct Layout {
    gint k = 1;
    bool legend = false;
    LegendPosition position = LEGEND_AUTO;
};

Layout current_layout(TessivarColor* self) {
    GST_OBJECT_LOCK(self);
    Layout l{gint(self->settings->applied.render.scale), self->settings->legend, self->settings->legend_position};
    GST_OBJECT_UNLOCK(self);
    return l;
}

// Width of the legend beside a picture h rows high.
gint panel_width(gint h) { return gint(bar_panel_width(uint32_t(std::max(h, 1)), kLegendChars)); }

// The least and greatest value of an int or int-range field.
bool bounds(const GValue* v, gint* lo, gint* hi) {
    if (G_VALUE_HOLDS_INT(v)) return *lo = *hi = g_value_get_int(v), true;
    if (GST_VALUE_HOLDS_INT_RANGE(v)) return *lo = gst_value_get_int_range_min(v), *hi = gst_value_get_int_range_max(v), true;
    return false;
}

}  // namespace

static GstCaps* tessivar_color_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                              GstCaps* filter) {
    TessivarColor* self = TESSIVAR_COLOR(trans);
    const Layout layout = current_layout(self);
    const gint k = layout.k;
    // The widths offered: the legend beside the picture first (the default
    // when the output width is free), then the picture alone.
    const bool offer_beside = layout.legend && layout.position != LEGEND_OVER;
    const bool offer_plain = !layout.legend || layout.position != LEGEND_BESIDE;
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* in = gst_caps_get_structure(caps, i);
        const GValue* wv = gst_structure_get_value(in, "width");
        const GValue* hv = gst_structure_get_value(in, "height");
        gint h_lo, h_hi;
        if (!wv || !hv || !bounds(hv, &h_lo, &h_hi)) continue;
        // The panel's width follows the output height.
        const gint64 out_h_lo = direction == GST_PAD_SINK ? gint64(h_lo) * k : h_lo;
        const gint64 out_h_hi = direction == GST_PAD_SINK ? gint64(h_hi) * k : h_hi;
        const gint p_lo = panel_width(gint(std::min<gint64>(out_h_lo, 65535)));
        const gint p_hi = panel_width(gint(std::min<gint64>(out_h_hi, 65535)));
        for (int option = 0; option < 2; ++option) {
            const bool beside = option == 0;
            if (beside ? !offer_beside : !offer_plain) continue;
            const gint add_lo = beside ? p_lo : 0, add_hi = beside ? p_hi : 0;
            GValue wo = G_VALUE_INIT, ho = G_VALUE_INIT;
            bool ok;
            if (direction == GST_PAD_SINK) {
                // Input to output: the even part of the width, both sides times k,
                // and the panel.
                auto wf = [&](gint a, gint b, gint* lo, gint* hi) {
                    *lo = gint(std::min<gint64>(G_MAXINT, std::max<gint64>(1, gint64(a & ~1) * k + add_lo)));
                    *hi = gint(std::min<gint64>(G_MAXINT, gint64(b & ~1) * k + add_hi));
                    return *lo <= *hi;
                };
                auto hf = [k](gint a, gint b, gint* lo, gint* hi) {
                    *lo = std::max(1, a * k);
                    *hi = gint(std::min<gint64>(G_MAXINT, gint64(b) * k));
                    return *lo <= *hi;
                };
                ok = map_dimension(wv, &wo, wf) && map_dimension(hv, &ho, hf);
            } else {
                // Output to input: an output width W comes from (W - panel)/k or
                // (W - panel)/k + 1.
                auto wf = [&](gint a, gint b, gint* lo, gint* hi) {
                    *lo = std::max(1, (a - add_hi + k - 1) / k);
                    *hi = b == G_MAXINT ? G_MAXINT : std::max(0, b - add_lo) / k + 1;
                    return *lo <= *hi;
                };
                auto hf = [k](gint a, gint b, gint* lo, gint* hi) {
                    *lo = (a + k - 1) / k;
                    *hi = b == G_MAXINT ? G_MAXINT : b / k;
                    return *lo <= *hi;
                };
                ok = map_dimension(wv, &wo, wf) && map_dimension(hv, &ho, hf);
            }
            if (!ok) {
                if (G_IS_VALUE(&wo)) g_value_unset(&wo);
                if (G_IS_VALUE(&ho)) g_value_unset(&ho);
                continue;
            }
            const char* formats[] = {"NV16", "RGB", "BGRx"};
            const int n_formats = direction == GST_PAD_SINK ? 3 : 1;
            for (int f = 0; f < n_formats; ++f) {
                GstStructure* out = gst_structure_copy(in);
                gst_structure_remove_fields(out, "format", "colorimetry", "chroma-site", nullptr);
                gst_structure_set_value(out, "width", &wo);
                gst_structure_set_value(out, "height", &ho);
                if (direction == GST_PAD_SINK) {
                    gst_structure_set(out, "format", G_TYPE_STRING, formats[f], nullptr);
                    if (f == 0)  // full-range BT.601 luma/chroma, chroma centred on each pixel pair
                        gst_structure_set(out, "colorimetry", G_TYPE_STRING, "1:4:0:0", "chroma-site", G_TYPE_STRING,
                                          "jpeg", nullptr);
                } else {
                    gst_structure_set(out, "format", G_TYPE_STRING, "GRAY16_LE", nullptr);
                }
                result = gst_caps_merge_structure(result, out);
            }
            g_value_unset(&wo);
            g_value_unset(&ho);
        }
    }
    if (filter) {
        GstCaps* tmp = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = tmp;
    }
    GST_DEBUG_OBJECT(self, "transformed %" GST_PTR_FORMAT " into %" GST_PTR_FORMAT, caps, result);
    return result;
}

static gboolean tessivar_color_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                                        GstVideoInfo* out_info) {
    TessivarColor* self = TESSIVAR_COLOR(filter);
    State& st = *self->state;
    const uint32_t iw = GST_VIDEO_INFO_WIDTH(in_info), ih = GST_VIDEO_INFO_HEIGHT(in_info);
    const uint32_t w = iw & ~1u, h = ih;
    const uint32_t ow = GST_VIDEO_INFO_WIDTH(out_info), oh = GST_VIDEO_INFO_HEIGHT(out_info);
    // Negotiation is retried on every buffer; the refusal is posted once.
    auto refuse_sizes = [&](const std::string& text) {
        if (st.refused_sizes != text) GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", text.c_str()), (nullptr));
        st.refused_sizes = text;
        return FALSE;
    };
    const std::string sizes = std::to_string(iw) + "x" + std::to_string(ih);
    if (w < CE_MIN_DIMENSION || h < CE_MIN_DIMENSION)
        return refuse_sizes("Frame " + sizes + " is below the 32x32 minimum the engine processes.");
    // The picture is the frame times k; the output is the picture, or the
    // picture with the legend beside it.
    const uint32_t k = oh / h;
    const Layout layout = current_layout(self);
    const uint32_t panel = layout.legend && layout.position != LEGEND_OVER ? uint32_t(panel_width(gint(oh))) : 0;
    const bool beside = panel && ow == w * k + panel;
    if (w > 65535 || h > 65535 || ow > 65535 || oh > 65535 || oh % h || k < 1 || (ow != w * k && !beside))
        return refuse_sizes("Output " + std::to_string(ow) + "x" + std::to_string(oh) +
                            " is not a size the engine can make from " + sizes + ".");
    CE_CreateParam p{};
    p.src_width = w;
    p.src_height = h;
    p.dst_width = int32_t(w * k);
    p.dst_height = int32_t(oh);
    CE_MemTab tab[2] = {};
    const int32_t rc = CE_GetMemSize(&p, tab);
    if (rc != CE_OK)
        return refuse_sizes("The engine cannot make " + std::to_string(ow) + "x" + std::to_string(oh) +
                            " pictures from " + sizes + " frames: " + result_text(rc) + ".");
    st.refused_sizes.clear();
    st.beside = beside;
    st.pic_w = w * k;
    st.panel_w = beside ? panel : 0;
    if (st.in_w != iw || st.h != h || st.out_w != ow || st.out_h != oh) {
        st.stream.reset();  // another frame size: the raw range starts over too
        st.rebuild = true;
    }
    st.in_w = iw;
    st.in_h = ih;
    st.w = w;
    st.h = h;
    st.out_w = ow;
    st.out_h = oh;
    // The conversion for the negotiated format, as stock video filters choose
    // theirs: NV16 is the engine's own picture, copied plane by plane; RGB
    // and BGRx go through the host's vectorised conversion.
    switch (GST_VIDEO_INFO_FORMAT(out_info)) {
    case GST_VIDEO_FORMAT_NV16: st.form = OutputForm::nv16; break;
    case GST_VIDEO_FORMAT_RGB: st.form = OutputForm::packed, st.packed = PixelFormat::rgb; break;
    case GST_VIDEO_FORMAT_BGRx: st.form = OutputForm::packed, st.packed = PixelFormat::bgrx; break;
    default:
        return refuse_sizes("Output format " + std::string(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(out_info))) +
                            " is not one the element makes.");
    }
    if (iw != w) GST_INFO_OBJECT(self, "odd frame width %u: the last column is left out", iw);
    return TRUE;
}

namespace {

void warn_once(TessivarColor* self, State& st, const std::string& text) {
    // insert reports whether the text is new. Without this, a setting that cannot work would put a
    // warning on the bus at each rebuild.
    if (!st.warned.insert(text).second) return;
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, ("%s", text.c_str()), (nullptr));
}

// The element's properties as the host's stream settings: the table's
// values as applied, and the spans only the element offers (span-mode
// fixed, with span-low, span-high and span-unit, and growing).
StreamSettings stream_settings(const Settings& c, uint32_t scale) {
    StreamSettings st = c.applied;
    const std::string& mode = c.text("span-mode");
    if (mode == "fixed") {
        st.span = SpanPolicy::fixed;
        st.render.span_low = Level{c.span_low, c.span_unit == UNIT_CELSIUS};
        st.render.span_high = Level{c.span_high, c.span_unit == UNIT_CELSIUS};
    } else if (mode == "growing") {
        st.span = SpanPolicy::growing;
    }
    st.render.scale = scale;
    st.render.alarm_palettes.resize(std::min(st.render.alarm_palettes.size(), st.render.alarms.size()));
    return st;
}

bool needs_calibration(const AlarmSpec& a) {
    // The second level counts only for between; the other kinds leave it unset.
    return a.kind == AlarmSpec::dew || a.a.celsius || (a.kind == AlarmSpec::between && a.b.celsius);
}

// The calibration in use: the element's own constants (a linear output, or
// Planck constants) in place of the stream's, and the radiometric
// parameters set as properties in place of those of either.
std::optional<Calibration> calibration_in_use(TessivarColor* self, State& st) {
    const Settings& c = st.cfg;
    std::optional<Calibration> cal = st.event_cal;
    const Calibration& own = c.own;
    const bool planck_given = own.planck_r1 != 0 || own.planck_b != 0 || own.planck_r2 != 0;
    if (own.linear()) {
        Calibration l = cal ? *cal : Calibration{};
        l.linear_scale = own.linear_scale;
        l.linear_offset = own.linear_offset;
        cal = l;
    } else if (planck_given) {
        Calibration p = own;
        p.linear_scale = p.linear_offset = 0;
        if (p.usable()) {
            if (cal) p.camera_model = cal->camera_model;
            cal = p;
            cal->linear_scale = 0;
        } else {
            warn_once(self, st, "the element's Planck constants are not usable (planck-r1, planck-b and planck-r2 "
                                "must be above 0): " + std::string(cal ? "the stream's calibration is used"
                                                                        : "no temperatures"));
        }
    }
    if (cal)
        for (const CalibrationProp& p : kCalibrationProps)
            if (p.param >= 0 && (c.given & (1u << p.param))) (*cal).*p.member = own.*p.member;
    if (cal && !cal->usable()) cal.reset();
    // Beyond the atmosphere model the temperatures have no meaning: none
    // rather than wrong ones, said once in the host's words.
    if (cal) {
        const std::string beyond = atmosphere_fault_text(*cal);
        if (!beyond.empty()) {
            warn_once(self, st, beyond + ": no temperatures");
            cal.reset();
        }
    }
    return cal;
}

// Takes a new copy of the properties when they changed; true when it did.
bool take_settings(TessivarColor* self, State& st) {
    GST_OBJECT_LOCK(self);
    const bool changed = st.cfg_version != self->settings->version;
    if (changed) {
        st.cfg = *self->settings;
        st.cfg_version = st.cfg.version;
    }
    GST_OBJECT_UNLOCK(self);
    return changed;
}

// Renders one frame through the host stream, building it first when the
// settings, the calibration or the sizes changed. Settings that cannot work
// with this stream (degrees Celsius without a calibration, a span with its
// ends the wrong way round) are left out with a warning: first what needs a
// calibration, then the span, then the alarms.
void render(TessivarColor* self, State& st, const uint16_t* px, size_t stride) {
    // New settings or a new calibration build a new stream, which carries on
    // from the raw range seen so far (the mapping and a growing span stay).
    std::optional<std::pair<uint16_t, uint16_t>> seen;
    if (take_settings(self, st) || st.rebuild) {
        if (st.stream) seen = std::make_pair(st.stream->raw_low(), st.stream->raw_high());
        st.stream.reset();
    }
    if (st.stream) {
        st.stream->push(px, stride);
        return;
    }
    st.rebuild = false;
    st.cal = calibration_in_use(self, st);
    StreamSettings ss = stream_settings(st.cfg, st.out_h / st.h);
    bool stripped_cal = false;
    while (true) {
        try {
            StreamSource src = StreamSource::pushed(GST_OBJECT_NAME(self), st.in_w, st.in_h, st.cal);
            src.known_range = seen;
            st.stream = std::make_unique<Stream>(std::move(src), ss);
            st.stream->push(px, stride);  // the renderer is built with the first frame
            break;
        } catch (const SettingError& e) {
            st.stream.reset();
            RenderSettings& rs = ss.render;
            const bool span_c = ss.span == SpanPolicy::fixed && (rs.span_low->celsius || rs.span_high->celsius);
            const bool alarm_c = std::any_of(rs.alarms.begin(), rs.alarms.end(), needs_calibration);
            std::string left_out;
            if (!st.cal && !stripped_cal && (span_c || alarm_c)) {
                stripped_cal = true;
                if (span_c) {
                    ss.span = SpanPolicy::per_frame;
                    rs.span_low.reset();
                    rs.span_high.reset();
                }
                std::vector<AlarmSpec> kept;
                std::vector<Palette> kept_pal;
                for (size_t i = 0; i < rs.alarms.size(); ++i)
                    if (!needs_calibration(rs.alarms[i])) {
                        kept.push_back(rs.alarms[i]);
                        if (i < rs.alarm_palettes.size()) kept_pal.push_back(rs.alarm_palettes[i]);
                    }
                rs.alarms = kept;
                rs.alarm_palettes = kept_pal;
                left_out = std::string(span_c ? "the fixed span" : "") + (span_c && alarm_c ? " and " : "") +
                           (alarm_c ? "the alarms in degrees Celsius" : "") +
                           " left out until the stream brings a calibration";
            } else if (ss.span == SpanPolicy::fixed) {
                ss.span = SpanPolicy::per_frame;
                rs.span_low.reset();
                rs.span_high.reset();
                left_out = "the fixed span left out, the linear span used";
            } else if (!rs.alarms.empty()) {
                rs.alarms.clear();
                rs.alarm_palettes.clear();
                left_out = "the alarms left out";
            } else {
                throw;
            }
            warn_once(self, st, std::string(e.what()) + ": " + left_out + ".");
        }
    }
    for (const std::string& w : st.stream->renderer().warnings()) warn_once(self, st, w);
}

// Whether this frame's statistics are posted (post-messages, interval).
bool posts_stats(const State& st, GstBuffer* inbuf) {
    const GstClockTime ts = GST_BUFFER_PTS(inbuf);
    if (!st.cfg.post_messages) return false;
    return !(st.cfg.interval > 0 && GST_CLOCK_TIME_IS_VALID(ts) && GST_CLOCK_TIME_IS_VALID(st.last_post) &&
             ts >= st.last_post && ts - st.last_post < st.cfg.interval);
}

// The frame's statistics, over the pixels the picture shows (an odd width's
// last column is not): for the message and the legend's note.
void measure(State& st) {
    const Stream& stream = *st.stream;
    st.frame_stats =
        frame_stats(stream.raw(), st.w, st.h, stream.raw_stride(), st.cal ? &*st.cal : nullptr, &st.stats_hist);
}

void post_stats(TessivarColor* self, State& st, GstBuffer* inbuf) {
    const GstClockTime ts = GST_BUFFER_PTS(inbuf);
    st.last_post = ts;
    const Stream& stream = *st.stream;
    tessivar_gst::StatsValues v;
    v.stats = st.frame_stats;
    v.calibrated = bool(st.cal);
    const Renderer& r = stream.renderer();
    // Pixels meeting each rule by their own value, and pixels painted in its
    // colour (the engine's decision on the mapped frame, unless alarm-exact).
    count_in_intervals(stream.raw(), st.w, st.h, stream.raw_stride(), r.alarm_intervals(), &st.alarm_hist,
                       &st.alarm_counts);
    count_painted(stream.result().region_map, r.width(), r.height(), r.dst_width() / std::max(r.width(), 1u),
                  r.alarm_count(), &st.alarm_painted);
    v.alarm_pixels = &st.alarm_counts;
    v.alarm_painted = &st.alarm_painted;
    const GstSegment* seg = &GST_BASE_TRANSFORM(self)->segment;
    v.timestamp = ts;
    v.stream_time = gst_segment_to_stream_time(seg, GST_FORMAT_TIME, ts);
    v.running_time = gst_segment_to_running_time(seg, GST_FORMAT_TIME, ts);
    v.duration = GST_BUFFER_DURATION(inbuf);
    v.frame = st.frames;
    GstStructure* s = st.stats_message.structure(v, st.cfg.unit);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// The legend beside the picture, as the tool draws it, at x = pic_w of the
// output, straight in the output's format.
void write_panel(State& st, GstVideoFrame* out) {
    const Stream& stream = *st.stream;
    const FrameResult& r = stream.result();
    const uint32_t W = st.panel_w, h = st.out_h;
    const BarLabels labels = stream.bar_labels(st.cfg.unit);
    uint8_t* p0 = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    const size_t s0 = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
    if (st.form == OutputForm::packed) {
        draw_bar_panel(p0 + size_t(st.pic_w) * pixel_bytes(st.packed), s0, st.packed, W, h, r.bar, r.bar_rows, labels);
        return;
    }
    uint8_t* uv = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 1));
    draw_bar_panel_nv16(p0 + st.pic_w, s0, uv + st.pic_w, size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 1)), W, h, r.bar,
                        r.bar_rows, labels, &st.panel);
}

// The picture into the mapped output frame: planes copied (NV16) or
// converted (RGB, BGRx) straight into it, with the frame's strides.
void write_picture(State& st, GstVideoFrame* out) {
    const Stream& stream = *st.stream;
    Nv16View pic = stream.picture();
    if (st.cfg.legend && !st.beside) {
        // The legend is drawn on a copy: the stream's picture stays as rendered.
        const FrameResult& r = stream.result();
        st.composed.assign(r.yuv.begin(), r.yuv.end());
        overlay_bar_nv16(st.composed, st.pic_w, st.out_h, r.bar, r.bar_rows, stream.bar_labels(st.cfg.unit));
        pic = nv16_view(st.composed.data(), st.pic_w, st.out_h);
    }
    if (st.form == OutputForm::nv16) {
        uint8_t* y = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
        uint8_t* uv = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 1));
        const size_t ys = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
        const size_t uvs = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 1));
        for (uint32_t r = 0; r < pic.height; ++r) {
            std::memcpy(y + r * ys, pic.y + r * pic.y_stride, pic.width);
            std::memcpy(uv + r * uvs, pic.uv + r * pic.uv_stride, pic.width);
        }
    } else {
        nv16_to_rgb(pic, static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
                    size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0)), st.packed);
    }
    if (st.beside) write_panel(st, out);
    // Pixels without a temperature are named on the legend, in the report
    // footer's words, across the bottom of the whole output.
    if (st.cfg.legend && st.cal && st.frame_stats.undefined > 0) {
        const std::string note = undefined_note(st.frame_stats.undefined, uint64_t(st.w) * st.h);
        uint8_t* p0 = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
        const size_t s0 = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
        if (st.form == OutputForm::packed)
            draw_note(p0, s0, st.packed, st.out_w, st.out_h, note);
        else
            draw_note_nv16(p0, s0, static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 1)),
                           size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 1)), st.out_w, st.out_h, note);
    }
}

}  // namespace

static GstFlowReturn tessivar_color_transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    TessivarColor* self = TESSIVAR_COLOR(filter);
    State& st = *self->state;
    try {
        // The mapped input as it lies, rows a stride apart; repacked only for
        // a stride that is not a whole number of samples.
        const uint8_t* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
        const size_t in_stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(in, 0));
        const uint16_t* px = reinterpret_cast<const uint16_t*>(src);
        size_t stride = in_stride / 2;
        if (in_stride % 2 || reinterpret_cast<uintptr_t>(src) % alignof(uint16_t)) {
            st.repacked.resize(size_t(st.in_w) * st.in_h);
            for (uint32_t y = 0; y < st.in_h; ++y)
                std::memcpy(st.repacked.data() + size_t(y) * st.in_w, src + y * in_stride, size_t(st.in_w) * 2);
            px = st.repacked.data();
            stride = st.in_w;
        }
        render(self, st, px, stride);
        const bool post = posts_stats(st, in->buffer);
        if (post || (st.cfg.legend && st.cal)) measure(st);
        write_picture(st, out);
        if (post) post_stats(self, st, in->buffer);
        ++st.frames;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", e.what()), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// A new stream (or a flush) starts over: raw range, AGC state, messages.
static void reset_stream(State& st) {
    st.stream.reset();
    st.rebuild = true;
    st.last_post = GST_CLOCK_TIME_NONE;
    st.warned.clear();
    st.refused_sizes.clear();
}

static gboolean tessivar_color_sink_event(GstBaseTransform* trans, GstEvent* event) {
    TessivarColor* self = TESSIVAR_COLOR(trans);
    State& st = *self->state;
    Calibration cal;
    if (tessivar_gst::calibration_event_parse(event, &cal)) {
        if (cal.usable()) {
            st.event_cal = cal;
        } else {
            st.event_cal.reset();
            GST_WARNING_OBJECT(self, "calibration event without usable constants; temperatures are off");
        }
        st.rebuild = true;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
        // A new stream brings its own calibration, if any.
        st.event_cal.reset();
        reset_stream(st);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        reset_stream(st);
    }
    return GST_BASE_TRANSFORM_CLASS(tessivar_color_parent_class)->sink_event(trans, event);
}

static gboolean tessivar_color_stop(GstBaseTransform* trans) {
    TessivarColor* self = TESSIVAR_COLOR(trans);
    State& st = *self->state;
    st.event_cal.reset();
    reset_stream(st);
    return TRUE;
}

static void tessivar_color_finalize(GObject* object) {
    TessivarColor* self = TESSIVAR_COLOR(object);
    delete self->settings;
    delete self->state;
    G_OBJECT_CLASS(tessivar_color_parent_class)->finalize(object);
}

// The engine takes frames of 32x32 and more (an odd width loses its last
// column, so 32 is the narrowest) and makes pictures of at least that size.
#define TESSIVAR_SIZES "width = (int) [ 32, 65535 ], height = (int) [ 32, 65535 ], "
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) GRAY16_LE, " TESSIVAR_SIZES "framerate = (fraction) [ 0/1, MAX ]"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) NV16, " TESSIVAR_SIZES
                    "framerate = (fraction) [ 0/1, MAX ], colorimetry = (string) 1:4:0:0, chroma-site = (string) jpeg; "
                    "video/x-raw, format = (string) { RGB, BGRx }, " TESSIVAR_SIZES "framerate = (fraction) [ 0/1, MAX ]"));
#undef TESSIVAR_SIZES

static void tessivar_color_class_init(TessivarColorClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);
    gobject_class->set_property = tessivar_color_set_property;
    gobject_class->get_property = tessivar_color_get_property;
    gobject_class->finalize = tessivar_color_finalize;

    const GParamFlags rw =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING | GST_PARAM_CONTROLLABLE);
    const GParamFlags rw_plain = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    // The settings the tool and Python share: one property per entry of the
    // host's table, with its name, range, default and help text.
    tessivar_gst::install_table_properties(gobject_class, PROP_TABLE_FIRST, rw_plain);
    g_object_class_install_property(
        gobject_class, PROP_SPAN_LOW,
        g_param_spec_double("span-low", "Span low", "Bottom of the fixed span, in span-unit", -G_MAXDOUBLE,
                            G_MAXDOUBLE, 0, rw));
    g_object_class_install_property(
        gobject_class, PROP_SPAN_HIGH,
        g_param_spec_double("span-high", "Span high", "Top of the fixed span, in span-unit", -G_MAXDOUBLE, G_MAXDOUBLE,
                            16383, rw));
    g_object_class_install_property(
        gobject_class, PROP_SPAN_UNIT,
        g_param_spec_enum("span-unit", "Span unit", "Unit of span-low and span-high", TESSIVAR_TYPE_SPAN_UNIT, UNIT_RAW,
                          rw_plain));
    g_object_class_install_property(
        gobject_class, PROP_LEGEND,
        g_param_spec_boolean("legend", "Legend",
                             "Draw the colour bar with its top, middle and bottom values (where: legend-position; "
                             "renegotiates)",
                             FALSE, rw_plain));
    g_object_class_install_property(
        gobject_class, PROP_LEGEND_POSITION,
        g_param_spec_enum("legend-position", "Legend position",
                          "Where the legend goes: auto (beside the picture, as the tool draws it, when the output "
                          "width is free; on the picture otherwise), beside or over (renegotiates)",
                          TESSIVAR_TYPE_LEGEND_POSITION, LEGEND_AUTO, rw_plain));
    g_object_class_install_property(
        gobject_class, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "Post \"tessivar-stats\" element messages (min, max, mean, hot-x, hot-y, alarm-pixels "
                             "in raw counts; min-celsius, max-celsius, mean-celsius with a calibration)",
                             TRUE, rw_plain));
    g_object_class_install_property(
        gobject_class, PROP_INTERVAL,
        g_param_spec_uint64("interval", "Interval",
                            "Least time between two statistics messages in nanoseconds (0: every frame)", 0,
                            G_MAXUINT64, 0, rw_plain));

    g_object_class_install_property(
        gobject_class, PROP_UNIT,
        g_param_spec_enum("unit", "Unit",
                          "Temperature unit of the legend's labels and of the statistics message's min-temperature, "
                          "max-temperature and mean-temperature (the *-celsius fields stay in degrees Celsius): C, F "
                          "or K",
                          TESSIVAR_TYPE_UNIT, int(TemperatureUnit::celsius), rw_plain));

    for (guint i = 0; i < kCalibrationPropCount; ++i) {
        const CalibrationProp& c = kCalibrationProps[i];
        g_object_class_install_property(gobject_class, PROP_CALIBRATION_FIRST + i,
                                        g_param_spec_double(c.name, c.name, c.blurb, c.min, c.max, c.fallback, rw_plain));
    }

    gst_element_class_set_static_metadata(
        element_class, "Tessivar thermal colour", "Filter/Effect/Converter/Video",
        "Turns 16-bit thermal frames (GRAY16_LE raw counts) into pseudo-colour pictures (NV16, RGB or BGRx) with AGC, "
        "palettes, isotherm alarms, noise reduction and an optional colour-bar legend; posts per-frame statistics",
        "Tessivar developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    trans_class->transform_caps = tessivar_color_transform_caps;
    trans_class->sink_event = tessivar_color_sink_event;
    trans_class->stop = tessivar_color_stop;
    trans_class->passthrough_on_same_caps = FALSE;
    filter_class->set_info = tessivar_color_set_info;
    filter_class->transform_frame = tessivar_color_transform_frame;

    gst_type_mark_as_plugin_api(TESSIVAR_TYPE_SPAN_UNIT, GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(TESSIVAR_TYPE_LEGEND_POSITION, GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(TESSIVAR_TYPE_UNIT, GstPluginAPIFlags(0));
    GST_DEBUG_CATEGORY_INIT(tessivar_color_debug, "tessivarcolor", 0, "Tessivar thermal colour");
}

static void tessivar_color_init(TessivarColor* self) {
    self->settings = new Settings();
    for (const CalibrationProp& c : kCalibrationProps) self->settings->own.*c.member = c.fallback;
    self->settings->applied = tessivar_gst::apply_table(self->settings->table, nullptr);
    self->state = new State();
}
