// Opening any supported input: the format is told by the first bytes
// (JPEG, FFF record or sequence, TIFF, PNG, PGM); headerless raw needs an
// explicit size. Nothing is read whole: a sequence or raw file is indexed
// (16 bytes per record) and each frame is read from the file when asked for,
// so memory stays flat whatever the file's length. Frame sizes are checked
// against a pixel budget before anything is decoded.
//
// A sequence (or raw file) damaged part way (a truncated or corrupt record,
// stray trailing bytes, a frame of another size) opens with its readable
// frames: a sequence goes on at the next valid record past the damage, a
// raw file keeps the whole frames before its stray end; damage() says what
// was wrong.
//
// An Input may be shared between threads: frame() is safe to call from
// several at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/byte_source.h"
#include "tessivar_host/containers.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/photo.h"

namespace tessivar_host {

struct RawSize {
    uint32_t width = 0, height = 0;
};

struct OpenOptions {
    std::optional<RawSize> raw_size;          // headerless raw of this frame size
    uint64_t max_pixels = kDefaultPixelBudget;  // per frame; larger frames are refused at open
    // Decoded frames of compressed records (PNG, TIFF) kept for a second
    // pass over the file, so that each is decoded once; frames past the
    // budget are decoded again when asked for.
    size_t keep_bytes = size_t(64) << 20;
    // Frames below this size are refused at open, before a long sequence is
    // indexed (0: any size).
    uint32_t min_width = 0, min_height = 0;
    // Called once with the frame size, after the headers are read and before
    // any pixel is decoded (a job reserves its memory here; it may wait, and
    // may throw to give up). Not called when the size cannot be told.
    std::function<void(uint32_t width, uint32_t height)> before_decode;
};

class Input {
public:
    // Throws Error naming the file when it cannot be read or is malformed.
    static Input open(const std::string& path, std::optional<RawSize> raw_size = std::nullopt);
    static Input open(const std::string& path, const OpenOptions& options);
    // The same readers on bytes in memory; name is used in messages.
    static Input from_memory(Bytes bytes, const std::string& name, const OpenOptions& options = {});

    const std::string& path() const { return path_; }
    const std::string& format() const { return format_; }  // e.g. "radiometric JPEG"
    size_t frame_count() const { return count_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    RawFrame frame(size_t index) const;  // throws Error on a corrupt frame
    // The same into *into, whose pixel buffer is reused: a reader that keeps
    // one frame reads a sequence's plain records and raw files without an
    // allocation per frame. After an Error *into holds nothing usable.
    void frame(size_t index, RawFrame* into) const;
    // When frame index was taken, read from its camera record on each call
    // (the index keeps only where the record starts); nothing for files
    // without camera records or records without a time.
    std::optional<CaptureTime> frame_time(size_t index) const;
    // Calibration of the first frame, when the file carries a usable one.
    const std::optional<Calibration>& calibration() const { return calibration_; }
    // The visible photo of frame index's camera record (photo.h), read from
    // the file on each call; nothing for files without camera records or
    // records without one. Throws Error when the photo's entry is damaged
    // (the frame itself stays readable).
    std::optional<Photo> photo(size_t index = 0) const;
    // Position from the first camera record's GPS entry, when it has one.
    const std::optional<GpsPosition>& gps() const { return gps_; }
    // What was damaged (and skipped or left out); "" for a whole file.
    const std::string& damage() const { return damage_; }

private:
    static Input open_source(std::shared_ptr<const ByteSource> src, const std::string& name, const OpenOptions& options);
    void decode(size_t index, RawFrame* into) const;

    std::string path_, format_, damage_;
    uint32_t width_ = 0, height_ = 0;
    size_t count_ = 0;
    uint64_t max_pixels_ = kDefaultPixelBudget;
    enum class Kind { records, raw, single } kind_ = Kind::single;
    std::shared_ptr<const ByteSource> src_;  // the file, or the reassembled JPEG record
    FrameIndex records_;                     // camera records
    std::optional<RawFrame> single_;         // a plain container's only frame, until taken
    std::optional<Calibration> calibration_;
    std::optional<GpsPosition> gps_;

    // Frames of compressed records kept after their first decode.
    struct Kept {
        std::mutex lock;
        std::map<size_t, RawFrame> frames;
        size_t bytes = 0, budget = 0;
    };
    std::shared_ptr<Kept> kept_;
};

}  // namespace tessivar_host
