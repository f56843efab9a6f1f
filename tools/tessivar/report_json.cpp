/*
 * Builds JSON values from a calibration, a renderer's colour bar and its alarms. Raw counts are
 * the base: raw_pair_json adds Celsius and the chosen unit when a calibration is given, and both
 * the bar and the alarm entries pass their two ends through it. Without a calibration the
 * temperature keys are absent, not null.
 */
#include "report_json.h"

#include "json_text.h"
#include "tessivar_host/alarm_count.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

nlohmann::json radiometry_json(const Calibration& c) {
    nlohmann::json j{{"emissivity", float_value(c.emissivity)},
                     {"reflected_temp_c", temperature_value(c.reflected_temp)},
                     {"object_distance_m", float_value(c.object_distance)},
                     {"relative_humidity_pct", float_value(c.relative_humidity)},
                     {"atmospheric_temp_c", temperature_value(c.atmospheric_temp)},
                     {"window_temp_c", temperature_value(c.window_temp)},
                     {"window_transmission", float_value(c.window_transmission)}};
    // With a linear calibration the key stays but holds null, and atmospheric_transmission is not
    // called.
    j["atmospheric_transmission"] = c.linear() ? nlohmann::json(nullptr) : ratio_value(atmospheric_transmission(c));
    return j;
}

nlohmann::json raw_pair_json(double a, double b, const Calibration* cal, TemperatureUnit unit) {
    nlohmann::json j{{"raw", {decimals(a, 3), decimals(b, 3)}}};
    if (cal) {
        // Both temperature forms start from the unrounded counts; the cut to three decimals
        // applies to the raw pair.
        const double ca = raw_to_celsius(*cal, a), cb = raw_to_celsius(*cal, b);
        j["celsius"] = {temperature_value(ca), temperature_value(cb)};
        j["temperature"] = {temperature_value(from_celsius(ca, unit)), temperature_value(from_celsius(cb, unit))};
    }
    return j;
}

nlohmann::json bar_json(const Renderer& r, const std::vector<uint8_t>& lut, const Calibration* cal, TemperatureUnit unit) {
    nlohmann::json j = raw_pair_json(r.label_raw(lut, 0), r.label_raw(lut, 255), cal, unit);
    // Looked up at gray 128 through the table, not averaged from the two ends.
    j["middle_raw"] = decimals(r.label_raw(lut, 128), 3);
    return j;
}

nlohmann::json alarms_json(const Renderer& r, const std::vector<std::string>& given, const Calibration* cal,
                           TemperatureUnit unit) {
    nlohmann::json a = nlohmann::json::array();
    const AlarmSetup& alarm = r.pipeline().alarm();
    const std::vector<RawInterval>& raw = r.alarm_intervals();
    // Indexed by the numeric value of rule.kind, so the order must follow that enum.
    static const char* kinds[] = {"above", "below", "between"};
    for (size_t k = 0; k < alarm.rules.size(); ++k) {
        const AlarmRule& rule = alarm.rules[k];
        nlohmann::json e{{"kind", kinds[int(rule.kind)]},
                         {"engine_range", {rule.range.low, rule.range.high}}};
        // Texts pair with rules by position, which holds only when the counts agree: 2 texts for 3
        // rules give null in every entry.
        e["rule"] = k < given.size() && given.size() == alarm.rules.size() ? nlohmann::json(given[k]) : nlohmann::json(nullptr);
        if (k < raw.size() && !raw[k].empty()) e["counted"] = raw_pair_json(raw[k].low, raw[k].high, cal, unit);
        else e["counted"] = nullptr;
        a.push_back(std::move(e));
    }
    return a;
}

}  // namespace tool
