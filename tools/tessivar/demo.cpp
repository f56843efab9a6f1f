/*
 * Creates the output folder, builds one synthetic frame with its calibration and wraps both in a
 * one-frame Source. Three jobs then pass that Source to render_source with different palettes,
 * gain controls and alarms, and a line is printed after each picture.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "tessivar_host/demo_scene.h"

namespace tool {

using namespace tessivar_host;

void run_demo(const std::string& dir, int nr) {
    check_nr_strength(nr);
    // An existing entry of that name passes here, so a second run can reuse the folder. It may
    // also be a plain file, which the stat below catches.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw Error(dir + ": cannot create directory: " + std::strerror(errno));
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Error(dir + ": not a directory");
    Calibration cal;
    RawFrame scene = demo_scene(320, 240, &cal);
    Source src;
    src.name = "demo scene";
    src.count = 1;
    src.width = scene.width;
    src.height = scene.height;
    src.calibration = cal;
    // The lambda refers to the local scene and returns a copy, so src must not be used after this
    // function returns.
    src.frame = [&scene](size_t) { return scene; };

    struct Job {
        const char* file;
        const char* title;
        std::vector<std::string> alarms;
        const char* palette;
        const char* agc;
    };
    const Job jobs[] = {
        {"demo-iron.png", "iron palette, linear AGC", {}, "iron", "linear"},
        {"demo-alarm.png", "alarm above 36 C (the mug and the radiator) in red", {"above:36C"}, "iron", "plateau"},
        {"demo-regions.png", "two alarms: above 36 C red, below 12 C blue", {"above:36C", "below:12C"}, "white-hot", "plateau"},
    };
    std::printf("rendering the built-in demo scene (320x240, shown at 640x480)%s\n",
                nr > 0 ? (" with noise reduction " + std::to_string(nr)).c_str() : "");
    for (const Job& j : jobs) {
        RenderOptions o;
        o.output = dir + "/" + j.file;
        o.palette = j.palette;
        o.agc = j.agc;
        // Doubling 320x240 gives the 640x480 announced above.
        o.scale = 2;
        o.alarms = j.alarms;
        o.nr = nr;
        o.quiet = true;
        render_source(src, o);
        std::printf("  %s: %s\n", o.output.c_str(), j.title);
    }
}

}  // namespace tool
