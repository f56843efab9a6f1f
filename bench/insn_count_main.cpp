// One public call on a small scene (64x48 -> 128x96, or the size pair
// given as SWxSH:DWxDH), for counting the instructions it executes under an
// emulator (scripts/arm-insn-count.sh). "none", "nr50_setonly",
// "alarm_style1_setonly" and "alarm_multi_setonly" run everything but the
// call, as baselines.
#include <cstdio>
#include <cstring>

#include "bench_scene.h"

int main(int argc, char** argv) {
    const char* step = argc > 1 ? argv[1] : "none";
    bench::SizePair sp{64, 48, 128, 96};
    if (argc > 2 && std::sscanf(argv[2], "%ux%u:%ux%u", &sp.sw, &sp.sh, &sp.dw, &sp.dh) != 4) {
        std::fprintf(stderr, "size pair %s: expected SWxSH:DWxDH\n", argv[2]);
        return 2;
    }
    bench::Scene s(sp, bench::make_raw(sp.sw, sp.sh, false, nullptr));
    // The alarm picture in style 1, one band (mode 3) or a band per region
    // (mode 9), set before the colour bar that finds the regions.
    const bool style1 = !std::strncmp(step, "colormap_alarm_style1", 21) ||
                        !std::strcmp(step, "alarm_style1_setonly");
    const bool multi = !std::strncmp(step, "colormap_alarm_multi", 20) ||
                       !std::strcmp(step, "alarm_multi_setonly");
    if (style1 || multi) s.set_config(CE_KEY_ALARM_STYLE, 1);
    if (multi) s.set_config(CE_KEY_ALARM_MODE, 9);
    s.color_bar(1);
    s.color_map(0, 0, 0);
    int32_t rc = 0;
    if (!std::strcmp(step, "colorbar_alarm")) rc = s.color_bar(1);
    if (!std::strcmp(step, "colormap_gray")) rc = s.color_map(0, 0, 0);
    if (!std::strcmp(step, "colormap_gray_fast")) rc = s.color_map(0, 0, 1);
    if (!std::strcmp(step, "colormap_value")) rc = s.color_map(0, 1, 0);
    if (!std::strncmp(step, "colormap_alarm", 14)) rc = s.color_map(1, 0, 0);
    if (!std::strncmp(step, "nr50", 4)) s.set_config(CE_KEY_NR_STRENGTH, 50);
    if (!std::strcmp(step, "nr50")) rc = s.noise_reduction();
    std::printf("%s rc=%d\n", step, rc);
    return rc == CE_OK ? 0 : 1;
}
