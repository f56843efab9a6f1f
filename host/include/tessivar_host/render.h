// Rendering a stream of raw frames the way the tessivar tool does: raw
// mapping chosen from the stream's range, AGC, fixed spans and alarm
// thresholds in raw counts or degrees Celsius, alarm colours, the dew-point
// check, scaling and noise reduction, all set up once from RenderSettings;
// then one call per frame. The tool and the Python module both render
// through this, so the same settings give the same bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessivar_host/agc.h"
#include "tessivar_host/alarm_count.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/number_text.h"  // parse_number, which levels are read with
#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/units.h"

namespace tessivar_host {

// A threshold or span end: raw counts in the file's units, or degrees Celsius.
struct Level {
    double value = 0;
    bool celsius = false;
};

// A level as a user writes it: raw counts ("18000") or a temperature with
// its unit's suffix ("31.5C", "-4c", "304.65K", "88.7F"), held in degrees
// Celsius. SettingError for anything else and for a negative raw count.
Level parse_level(const std::string& text);

struct AlarmSpec {
    enum Kind { above, below, between, dew } kind = above;
    Level a, b;  // above/below: a; between: a..b (either order); dew: none
};

struct RenderSettings {
    Palette palette = builtin_palette("iron");
    MapRequest raw_map = MapRequest::automatic;
    AgcMode agc = AgcMode::linear;  // linear, heq or plateau (span comes from `span`)
    double clip = 0;                // percent per end, linear AGC, [0, 50)
    double plateau = 0;             // plateau AGC bin limit; 0 = automatic
    double damping = 0;             // [0, 1)
    std::optional<Level> span_low, span_high;  // both or neither: fixed span
    uint32_t scale = 1;             // output = frame size x scale, 1..16
    std::vector<AlarmSpec> alarms;
    bool alarm_stretched = false;   // band on the bar: solid or stretched
    int alarm_style = -1;           // 0, 1, or -1: 0 for one alarm, 1 for several
    std::vector<Palette> alarm_palettes;  // per alarm, in order; the rest get distinct colours
    // Decide alarms per pixel from its own raw value (repaint_exact_alarm in
    // legend.h) instead of the engine's smoothed, pairwise mask, which
    // misses small targets.
    bool alarm_exact = false;
    // Dew-point check: air temperature (C) and humidity (%) default to the
    // calibration's (NaN = take the file's).
    double air_temp = std::numeric_limits<double>::quiet_NaN();
    double humidity = std::numeric_limits<double>::quiet_NaN();
    double target_humidity = 100;
    int nr = 0;                     // noise-reduction strength 0..kMaxNrStrength (104)
};

// What the renderer needs to know of the stream before its first frame.
struct StreamInfo {
    std::string name;                     // used in messages
    uint32_t width = 0, height = 0;       // frame size as stored
    uint16_t raw_low = 0, raw_high = 0;   // raw range over every frame (file units)
    std::optional<Calibration> calibration;
};

// Dew point (C) of air at the given temperature (C) and relative humidity
// (%), for the target surface humidity (%), with the engine's calculator.
// Throws SettingError for a humidity outside (0, 100] or an air temperature
// that is not finite, Error when the calculator has no answer.
double dew_point(double air_temp, double humidity, double target_humidity);

// An alarm colour: a colour name or #RRGGBB (a solid palette), or the name
// of a built-in palette. Throws SettingError for anything else.
Palette alarm_palette_from(const std::string& text);

// Built-in palette by name; SettingError listing the names when unknown.
Palette palette_by_name(const std::string& name);

class Renderer {
public:
    // Throws SettingError for bad or contradictory settings, Error for a
    // stream the engine cannot take (below 32x32) and EngineError when the
    // engine refuses its sizes or memory.
    Renderer(const StreamInfo& info, const RenderSettings& settings);

    // Renders one frame of the stream (the size given in StreamInfo). The
    // AGC state carries over between calls (damping). gray_lut receives the
    // raw-to-gray table of the frame (16384 entries, engine units).
    void render(const RawFrame& frame, FrameResult* out, std::vector<uint8_t>* gray_lut);
    // The same for samples already in memory (width x height, row by row).
    void render(const uint16_t* pixels, FrameResult* out, std::vector<uint8_t>* gray_lut);
    // The same with rows `stride` samples apart (at least the width). The
    // renderer keeps its work buffers, and out and gray_lut are refilled in
    // place: after the first frame this allocates only for an alarm legend.
    void render(const uint16_t* pixels, size_t stride, FrameResult* out, std::vector<uint8_t>* gray_lut);
    // The last frame rendered as the engine took it: mapped into 14 bits
    // (width() x height(), packed), and its gray frame. With a calibration,
    // pixels whose count has no temperature are drawn at the nearest end of
    // the frame's pixels that have one (the coldest, for dead pixels of raw
    // 0): the span follows the temperatures.
    const std::vector<uint16_t>& mapped() const { return mapped_; }
    const std::vector<uint8_t>& gray() const { return gray_; }

    // Labels of the colour bar for a frame's gray table: the values at gray
    // 255, 128 and 0, in the unit ("22.7C", "72.9F", "295.8K") with a
    // calibration ("--" at a value that has no temperature), raw file
    // counts otherwise: never both on one bar.
    BarLabels bar_labels(const std::vector<uint8_t>& gray_lut,
                         TemperatureUnit unit = TemperatureUnit::celsius) const;
    // File raw count of each engine raw level at gray 255, 128 and 0.
    double label_raw(const std::vector<uint8_t>& gray_lut, int gray) const;

    const RawMapping& mapping() const { return map_; }
    uint32_t width() const { return w_; }    // frame width used (odd widths lose the last column)
    uint32_t height() const { return h_; }
    uint32_t dst_width() const { return w_ * scale_; }
    uint32_t dst_height() const { return h_ * scale_; }
    const Pipeline& pipeline() const { return *pipe_; }
    size_t alarm_count() const { return alarm_.rules.size(); }
    // Each alarm as the file raw counts whose own value meets its rule
    // (alarm_count.h): what the alarm statistics count and alarm_exact
    // paints. The engine's own decision (pipeline().alarm()) is on the
    // mapped frame and can differ by a step at the threshold.
    const std::vector<RawInterval>& alarm_intervals() const { return alarm_raw_; }
    // A sentence on the condensation check when a dew alarm is set, else empty.
    const std::string& dew_note() const { return dew_note_; }
    const StreamInfo& info() const { return info_; }
    // Sentences on settings that work but are probably not what was meant:
    // a bare raw count outside a calibrated stream's raw range, a level
    // beyond the engine's 14-bit scale (clipped there).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    uint16_t to_engine(const Level& l, const char* what);
    void place_undefined(uint16_t least, uint16_t greatest);
    // Marks in the mapping table of counts without a temperature, below or
    // above those that have one (above every engine value, 0..16383).
    static constexpr uint16_t kUndefinedMark = 0x8000, kBelowDefined = 0xFFFE, kAboveDefined = 0xFFFF;
    bool undefined_possible_ = false;
    std::vector<std::string> warnings_;
    StreamInfo info_;
    RenderSettings set_;
    uint32_t w_ = 0, h_ = 0, scale_ = 1;
    RawMapping map_;
    AlarmSetup alarm_;
    std::vector<RawInterval> alarm_raw_;
    std::string dew_note_;
    std::optional<Agc> agc_;
    std::optional<Pipeline> pipe_;
    std::vector<uint16_t> map_table_;  // the mapping over every 16-bit value
    std::vector<uint16_t> mapped_;
    std::vector<uint8_t> gray_;
    std::vector<int16_t> labels_;  // exact alarm: per source pixel
};

}  // namespace tessivar_host
