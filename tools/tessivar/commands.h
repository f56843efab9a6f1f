// The tool's subcommands. Each throws UsageError (exit 2) or
// tessivar_host::Error (exit 1) and returns normally on success.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/input.h"
#include "tessivar_host/photo.h"
#include "tessivar_host/rawmap.h"

namespace tool {

// Frames to render, from a file or generated.
struct Source {
    std::string name;
    size_t count = 0;
    uint32_t width = 0, height = 0;
    std::function<tessivar_host::RawFrame(size_t)> frame;
    // Frame i into a frame whose buffer is reused; may be unset (frame is used).
    std::function<void(size_t, tessivar_host::RawFrame*)> fill;
    std::optional<tessivar_host::Calibration> calibration;
    std::optional<tessivar_host::GpsPosition> gps;  // the (first) camera record's position
    // When frame i was taken (read from its camera record); may be unset.
    std::function<std::optional<tessivar_host::CaptureTime>(size_t)> frame_time;
    std::string damage;  // what was wrong past the last complete frame ("" for a whole file)
    // The visible photo of frame i's camera record (nothing without one;
    // throws Error for a damaged entry); may be unset.
    std::function<std::optional<tessivar_host::Photo>(size_t)> photo;
};

Source open_source(const CommonOptions& opt, std::shared_ptr<tessivar_host::Input>* keep,
                   tessivar_host::OpenOptions options = {});
// How render opens its inputs: frames below the engine's minimum are refused
// at open.
tessivar_host::OpenOptions render_open_options();
tessivar_host::MapRequest parse_map_request(const std::string& text);
// Raw range over every frame of the source.
void source_range(const Source& src, uint16_t* lo, uint16_t* hi);
// Capture time of frame i, when the source knows it.
std::optional<tessivar_host::CaptureTime> frame_time(const Source& src, size_t i);

// Renders every frame; prints what it wrote unless quiet.
void render_source(const Source& src, const RenderOptions& opt);

void run_render(const RenderOptions& opt);
void run_info(const CommonOptions& opt);
// The raw count of a temperature ("31C") with the file's calibration.
void run_raw_of(const std::string& temperature, const CommonOptions& opt);
void run_demo(const std::string& dir, int nr);

// tessivar photo: the visible photo of frame `frame`'s camera record.
struct PhotoOptions {
    std::string input;
    std::string output;  // "" : STEM-photo.EXT in the current folder; "-": standard output
    size_t frame = 0;
};
// The file carries no visible photo (exit 3, so that scripts tell it from a
// file that cannot be read).
class NoPhoto : public tessivar_host::Error {
public:
    using tessivar_host::Error::Error;
};
void run_photo(const PhotoOptions& opt);

}  // namespace tool
