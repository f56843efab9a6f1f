// tessivar raw-of: the raw count a temperature gives with a file's
// calibration (and any radiometric parameters given), the inverse of the
// temperatures the tool reports.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "commands.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

void run_raw_of(const std::string& temperature, const CommonOptions& in_opt) {
    const std::optional<double> celsius = parse_temperature(temperature);
    if (!celsius)
        throw UsageError("'" + temperature + "' is not a temperature with its unit above absolute zero (31C, 304.15K, 88F)");
    CommonOptions opt = in_opt;
    load_parameter_files(opt);
    std::shared_ptr<Input> in;
    Source src = open_source(opt, &in);
    if (!src.calibration) throw Error(src.name + ": no temperature calibration, so no raw count for a temperature");
    const double raw = celsius_to_raw(*src.calibration, *celsius);
    // Counts a frame of this file can hold: 16-bit.
    const bool held = std::isfinite(raw) && raw >= -0.5 && raw < 65535.5;
    if (opt.json) {
        nlohmann::json j{{"file", src.name}, {"celsius", *celsius}};
        j["raw"] = std::isfinite(raw) ? nlohmann::json(raw) : nlohmann::json(nullptr);
        j["count"] = held ? nlohmann::json(long(std::lround(raw))) : nlohmann::json(nullptr);
        std::printf("%s\n", j.dump(2).c_str());
    } else if (held) {
        std::printf("%.2f C: raw %.2f (count %ld)\n", *celsius, raw, std::lround(raw));
    }
    if (!held) {
        char buf[96];
        if (std::isfinite(raw)) std::snprintf(buf, sizeof buf, "raw %.1f, outside the 16-bit counts 0..65535", raw);
        else std::snprintf(buf, sizeof buf, "no raw count (the calibration has no answer there)");
        throw Error(src.name + ": " + temperature + ": " + buf);
    }
}

}  // namespace tool
