// Opening any supported input file: the format is told by its magic number
// (JPEG, FFF record or sequence, TIFF, PNG, PGM); headerless raw needs an
// explicit size. Sequence frames are decoded on demand.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tessivar_host/containers.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/frame.h"

namespace tessivar_host {

struct RawSize {
    uint32_t width = 0, height = 0;
};

class Input {
public:
    // Throws Error naming the file when it cannot be read or is malformed.
    static Input open(const std::string& path, std::optional<RawSize> raw_size = std::nullopt);

    const std::string& path() const { return path_; }
    const std::string& format() const { return format_; }  // e.g. "radiometric JPEG"
    size_t frame_count() const;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    RawFrame frame(size_t index) const;  // throws Error on a corrupt frame
    // Calibration of the first frame, when the file carries a usable one.
    const std::optional<Calibration>& calibration() const { return calibration_; }

private:
    std::string path_, format_;
    uint32_t width_ = 0, height_ = 0;
    Bytes bytes_;                      // whole file, or the reassembled FFF record
    std::vector<FffRecord> records_;   // camera records
    std::vector<RawFrame> frames_;     // already decoded frames (plain containers)
    std::optional<Calibration> calibration_;
};

}  // namespace tessivar_host
