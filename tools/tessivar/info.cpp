#include <cstdio>
#include <memory>

#include "commands.h"
#include "tessivar_host/input.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

void run_info(const CommonOptions& opt) {
    std::shared_ptr<Input> in;
    Source src = open_source(opt, &in);
    uint16_t lo, hi;
    source_range(src, &lo, &hi);
    RawMapping map = choose_mapping(lo, hi, parse_map_request(opt.raw_map));
    std::printf("file:         %s\n", src.name.c_str());
    std::printf("format:       %s\n", in->format().c_str());
    std::printf("size:         %u x %u\n", src.width, src.height);
    std::printf("frames:       %zu\n", src.count);
    std::printf("raw range:    %u .. %u\n", lo, hi);
    std::printf("mapping:      %s -> %u .. %u\n", map.describe().c_str(), map.map(lo), map.map(hi));
    // A damaged file is described by its complete frames, then fails.
    auto end = [&] {
        if (!src.damage.empty())
            throw Error(src.damage + " (" + std::to_string(src.count) + " complete frame" + (src.count == 1 ? "" : "s") +
                        " before it, described above)");
    };
    if (!src.calibration) {
        std::printf("calibration:  none (temperatures unavailable)\n");
        end();
        return;
    }
    const Calibration& c = *src.calibration;
    if (!c.camera_model.empty()) std::printf("camera:       %s\n", c.camera_model.c_str());
    std::printf("calibration:  Planck R1 %.6g, B %.6g, F %.6g, O %.6g, R2 %.9g\n", c.planck_r1, c.planck_b,
                c.planck_f, c.planck_o, c.planck_r2);
    std::printf("              emissivity %.2f, distance %.2f m, reflected %.1f C, atmosphere %.1f C, humidity %.0f %%\n",
                c.emissivity, c.object_distance, c.reflected_temp, c.atmospheric_temp, c.relative_humidity);
    std::printf("              window %.1f C, transmission %.2f; atmosphere X %.4g, alpha %.6g %.6g, beta %.6g %.6g\n",
                c.window_temp, c.window_transmission, c.trans_x, c.alpha1, c.alpha2, c.beta1, c.beta2);
    std::printf("              atmospheric transmission %.4f over each half of the distance\n", atmospheric_transmission(c));
    std::printf("temperature:  %.1f .. %.1f C\n", raw_to_celsius(c, lo), raw_to_celsius(c, hi));
    end();
}

}  // namespace tool
