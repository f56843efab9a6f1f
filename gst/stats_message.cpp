/*
 * Builds the per-frame statistics structure by copying a prepared template and overwriting its
 * values. Each call first lets layout() rebuild the template if the alarm count, calibration or
 * unit changed, then fills the copy through quarks made beforehand. Alarm counts go out twice, as
 * array items and as plain fields. The template and its per-alarm quarks are shared state without
 * a lock, so calls on one object must not overlap.
 */
#include "stats_message.h"

#include <cmath>
#include <cstdio>

namespace tessivar_gst {

using tessivar_host::TemperatureUnit;

// GLib keeps the pointer given to the static variant instead of copying the text, so these have to
// be string literals or otherwise live as long as the process.
StatsMessage::StatsMessage()
    : name_(g_quark_from_static_string("tessivar-stats")),
      timestamp_(g_quark_from_static_string("timestamp")),
      stream_time_(g_quark_from_static_string("stream-time")),
      running_time_(g_quark_from_static_string("running-time")),
      duration_(g_quark_from_static_string("duration")),
      frame_(g_quark_from_static_string("frame")),
      min_(g_quark_from_static_string("min")),
      max_(g_quark_from_static_string("max")),
      mean_(g_quark_from_static_string("mean")),
      hot_x_(g_quark_from_static_string("hot-x")),
      hot_y_(g_quark_from_static_string("hot-y")),
      alarm_count_(g_quark_from_static_string("alarm-count")),
      alarm_pixels_(g_quark_from_static_string("alarm-pixels")),
      undefined_(g_quark_from_static_string("undefined-pixels")),
      unit_q_(g_quark_from_static_string("unit")),
      min_c_(g_quark_from_static_string("min-celsius")),
      max_c_(g_quark_from_static_string("max-celsius")),
      mean_c_(g_quark_from_static_string("mean-celsius")),
      min_t_(g_quark_from_static_string("min-temperature")),
      max_t_(g_quark_from_static_string("max-temperature")),
      mean_t_(g_quark_from_static_string("mean-temperature")) {}

StatsMessage::~StatsMessage() {
    // Still null when structure() was never called. Structures already handed out are separate
    // copies and are not affected.
    if (template_) gst_structure_free(template_);
}

void StatsMessage::layout(size_t alarms, bool calibrated, TemperatureUnit unit) {
    // Frames with an unchanged layout leave here. Anything that later decides which fields exist
    // has to join this comparison, or an old template would be reused.
    if (template_ && alarms == alarms_ && calibrated == calibrated_ && unit == unit_) return;
    if (template_) gst_structure_free(template_);
    alarms_ = alarms;
    calibrated_ = calibrated;
    unit_ = unit;
    // Every field the message can hold, in the documented order; the
    // values are set per frame.
    GstStructure* s = gst_structure_new_id(
        name_, timestamp_, G_TYPE_UINT64, guint64(0), stream_time_, G_TYPE_UINT64, guint64(0), running_time_,
        G_TYPE_UINT64, guint64(0), duration_, G_TYPE_UINT64, guint64(0), frame_, G_TYPE_UINT64, guint64(0), min_,
        G_TYPE_UINT, 0u, max_, G_TYPE_UINT, 0u, mean_, G_TYPE_DOUBLE, 0.0, hot_x_, G_TYPE_UINT, 0u, hot_y_,
        G_TYPE_UINT, 0u, alarm_count_, G_TYPE_UINT, guint(alarms), nullptr);
    // One slot per alarm in the array; the frame's copy is written in place.
    GValue arr = G_VALUE_INIT, item = G_VALUE_INIT;
    gst_value_array_init(&arr, guint(alarms));
    g_value_init(&item, G_TYPE_UINT64);
    // Appending copies the item, so one zero item fills all the slots and is unset once.
    for (size_t i = 0; i < alarms; ++i) gst_value_array_append_value(&arr, &item);
    g_value_unset(&item);
    // The structure takes over the array's contents, so arr must not be unset afterwards.
    gst_structure_id_take_value(s, alarm_pixels_, &arr);
    pixels_q_.resize(alarms);
    painted_q_.resize(alarms);
    // Large enough for any index: "alarm-", up to 20 digits of a 64-bit number, "-painted" and the
    // terminator make 35 bytes.
    char name[48];
    for (size_t i = 0; i < alarms; ++i) {
        // The same counts as plain fields, readable without GStreamer's
        // Python overrides (reading a GstValueArray needs python3-gst-1.0).
        std::snprintf(name, sizeof name, "alarm-%zu-pixels", i);
        // The copying variant is needed here, since the buffer is overwritten for the next name.
        pixels_q_[i] = g_quark_from_string(name);
        std::snprintf(name, sizeof name, "alarm-%zu-painted", i);
        painted_q_[i] = g_quark_from_string(name);
        gst_structure_id_set(s, pixels_q_[i], G_TYPE_UINT64, guint64(0), painted_q_[i], G_TYPE_UINT64, guint64(0), nullptr);
    }
    if (calibrated) {
        // An interned string is shared by the copies rather than duplicated.
        GValue u = G_VALUE_INIT;
        g_value_init(&u, G_TYPE_STRING);
        g_value_set_interned_string(&u, g_intern_static_string(tessivar_host::unit_symbol(unit)));
        gst_structure_id_set(s, min_c_, G_TYPE_DOUBLE, 0.0, max_c_, G_TYPE_DOUBLE, 0.0, mean_c_, G_TYPE_DOUBLE, 0.0,
                             undefined_, G_TYPE_UINT64, guint64(0), nullptr);
        gst_structure_id_take_value(s, unit_q_, &u);
        gst_structure_id_set(s, min_t_, G_TYPE_DOUBLE, 0.0, max_t_, G_TYPE_DOUBLE, 0.0, mean_t_, G_TYPE_DOUBLE, 0.0,
                             nullptr);
    }
    template_ = s;
}

GstStructure* StatsMessage::structure(const StatsValues& v, TemperatureUnit unit) {
    // No alarm list means no alarms: alarm-count is 0 and alarm-pixels an empty array. The size
    // taken here also bounds the loop below, so template slots and values match.
    const size_t alarms = v.alarm_pixels ? v.alarm_pixels->size() : 0;
    layout(alarms, v.calibrated, unit);
    const tessivar_host::FrameStats& fs = v.stats;
    GstStructure* s = gst_structure_copy(template_);  // one allocation for every field
    // Times are sent even when they are NONE, which a reader sees as the largest guint64.
    gst_structure_id_set(s, timestamp_, G_TYPE_UINT64, guint64(v.timestamp), stream_time_, G_TYPE_UINT64,
                         guint64(v.stream_time), running_time_, G_TYPE_UINT64, guint64(v.running_time), duration_,
                         G_TYPE_UINT64, guint64(v.duration), frame_, G_TYPE_UINT64, v.frame, min_, G_TYPE_UINT,
                         guint(fs.min), max_, G_TYPE_UINT, guint(fs.max), mean_, G_TYPE_DOUBLE, fs.mean, hot_x_,
                         G_TYPE_UINT, guint(fs.hot_x), hot_y_, G_TYPE_UINT, guint(fs.hot_y), nullptr);
    // The copy's array is this structure's alone: its items are set in place.
    const GValue* arr = gst_structure_id_get_value(s, alarm_pixels_);
    for (size_t i = 0; i < alarms; ++i) {
        const guint64 n = (*v.alarm_pixels)[i];
        // The painted list may be absent or shorter; the alarms it does not cover report 0. With
        // three alarms and two painted entries, the third has its pixel count and a painted count
        // of 0.
        const guint64 painted = v.alarm_painted && i < v.alarm_painted->size() ? (*v.alarm_painted)[i] : 0;
        g_value_set_uint64(const_cast<GValue*>(gst_value_array_get_value(arr, guint(i))), n);
        // arr points into s, so sets in this loop have to stay with fields the template already
        // holds; adding one could move what it points to.
        gst_structure_id_set(s, pixels_q_[i], G_TYPE_UINT64, n, painted_q_[i], G_TYPE_UINT64, painted, nullptr);
    }
    // Without a calibration the template has none of these fields, and setting one here would add
    // it.
    if (v.calibrated) {
        gst_structure_id_set(s, undefined_, G_TYPE_UINT64, guint64(fs.undefined), nullptr);
        // The minimum decides for all three: maximum and mean are dereferenced on its strength, so
        // they have to be filled together with it. The fields are removed from the copy only, so
        // the next frame with a temperature has them again without a new layout.
        const bool any = fs.min_celsius && std::isfinite(*fs.min_celsius);
        if (any) {
            // Celsius values go out unconverted beside those in the chosen unit: with Fahrenheit,
            // 20 degrees appears as 20 and as 68.
            gst_structure_id_set(s, min_c_, G_TYPE_DOUBLE, *fs.min_celsius, max_c_, G_TYPE_DOUBLE, *fs.max_celsius,
                                 mean_c_, G_TYPE_DOUBLE, *fs.mean_celsius, min_t_, G_TYPE_DOUBLE,
                                 tessivar_host::from_celsius(*fs.min_celsius, unit), max_t_, G_TYPE_DOUBLE,
                                 tessivar_host::from_celsius(*fs.max_celsius, unit), mean_t_, G_TYPE_DOUBLE,
                                 tessivar_host::from_celsius(*fs.mean_celsius, unit), nullptr);
        } else {
            // No pixel has a temperature: no temperature fields rather than NaN.
            gst_structure_remove_fields(s, "min-celsius", "max-celsius", "mean-celsius", "min-temperature",
                                        "max-temperature", "mean-temperature", nullptr);
        }
    }
    return s;
}

}  // namespace tessivar_gst
