// The "tessivar-stats" element message of tessivarcolor, one per frame. Its
// structure is laid out once per layout (alarm count, calibration, unit) as
// a template that holds every field; a frame's message is a copy of it with
// the frame's values set in place, so a message costs three allocations
// (the message, its structure with all its fields, the alarm-pixels array)
// whatever the number of alarms, and no field name is looked up or built
// per frame.
//
// Fields: timestamp, stream-time, running-time, duration, frame (guint64);
// min, max (guint, raw counts), mean (double), hot-x, hot-y (guint);
// alarm-count (guint), alarm-pixels (array of guint64), alarm-N-pixels and
// alarm-N-painted (guint64) per alarm; with a calibration undefined-pixels
// (guint64), unit (string: C, F or K) and, when at least one pixel has a
// temperature, min-celsius, max-celsius, mean-celsius and min-temperature,
// max-temperature, mean-temperature (double, in unit).
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <vector>

#include "tessivar_host/frame_stats.h"
#include "tessivar_host/temperature.h"

namespace tessivar_gst {

struct StatsValues {
    GstClockTime timestamp = GST_CLOCK_TIME_NONE, stream_time = GST_CLOCK_TIME_NONE,
                 running_time = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
    guint64 frame = 0;
    tessivar_host::FrameStats stats;
    bool calibrated = false;  // stats holds temperatures (it may still have no defined pixel)
    const std::vector<uint64_t>* alarm_pixels = nullptr;   // per alarm: pixels whose value meets the rule
    const std::vector<uint64_t>* alarm_painted = nullptr;  // per alarm: pixels the picture paints
};

class StatsMessage {
public:
    StatsMessage();
    ~StatsMessage();
    StatsMessage(const StatsMessage&) = delete;
    StatsMessage& operator=(const StatsMessage&) = delete;

    // The message's structure for one frame (the caller owns it).
    GstStructure* structure(const StatsValues& v, tessivar_host::TemperatureUnit unit);

private:
    void layout(size_t alarms, bool calibrated, tessivar_host::TemperatureUnit unit);

    GstStructure* template_ = nullptr;
    size_t alarms_ = 0;
    bool calibrated_ = false;
    tessivar_host::TemperatureUnit unit_ = tessivar_host::TemperatureUnit::celsius;
    std::vector<GQuark> pixels_q_, painted_q_;
    // Names made once.
    GQuark name_, timestamp_, stream_time_, running_time_, duration_, frame_, min_, max_, mean_, hot_x_, hot_y_,
        alarm_count_, alarm_pixels_, undefined_, unit_q_, min_c_, max_c_, mean_c_, min_t_, max_t_, mean_t_;
};

}  // namespace tessivar_gst
