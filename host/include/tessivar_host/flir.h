// Camera records of FLIR radiometric files: the FFF record (a header, a
// directory of typed entries, a raw-data entry holding the thermal frame and
// a camera-info entry holding the calibration), as carried in the APP1
// "FLIR" segments of a radiometric JPEG or back to back in a .seq file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/containers.h"
#include "tessivar_host/frame.h"

namespace tessivar_host {

// How the thermal frame is stored inside the raw-data entry.
enum class FffImageKind : uint8_t { plain, png, tiff };

// One parsed record. Pixels are decoded only by decode_fff_frame.
struct FffRecord {
    size_t offset = 0;   // start of the record in the containing buffer
    size_t extent = 0;   // bytes from offset to the end of its last entry
    uint32_t width = 0, height = 0;
    FffImageKind kind = FffImageKind::plain;
    bool little_endian = true;  // byte order of the raw-data entry
    size_t image_offset = 0;    // absolute offset of the stored image
    size_t image_size = 0;
    std::optional<Calibration> calibration;
    std::optional<GpsPosition> gps;  // a GPS entry that says it is valid
    // The embedded-image entry (the visible camera's photo): where the
    // whole entry lies, header included (photo.h reads it). An entry that
    // runs past the end of the data leaves the frame readable: photo_damage
    // says what is wrong with it instead.
    bool has_photo = false;
    size_t photo_offset = 0, photo_size = 0;
    std::string photo_damage;
};

// Reassembles the FFF record of a radiometric JPEG from its APP1 "FLIR"
// segments (numbered parts, checked for gaps and duplicates). Only the
// segments before the first scan are read.
Bytes extract_jpeg_fff(const ByteSource& src, const std::string& name);
Bytes extract_jpeg_fff(const uint8_t* data, size_t size, const std::string& name);

// Parses the record that starts at offset (header, directory, raw-data and
// camera-info entries, all bounds checked against the source's size). Reads
// only the header, the directory and the heads of those two entries; the
// camera-info entry is skipped unless want_calibration.
FffRecord parse_fff(const ByteSource& src, uint64_t offset, const std::string& name, bool want_calibration = true);
FffRecord parse_fff(const uint8_t* data, size_t size, size_t offset, const std::string& name);

// Decodes the thermal frame of a parsed record; an embedded PNG or TIFF
// must declare the record's size and fit max_pixels (checked before decoding).
RawFrame decode_fff_frame(const ByteSource& src, const FffRecord& rec, const std::string& name,
                          uint64_t max_pixels = kMaxPixels);
RawFrame decode_fff_frame(const uint8_t* data, size_t size, const FffRecord& rec,
                          const std::string& name);

// Splits a sequence file in memory into its records; every record must be
// complete, and zero padding between them short (SeqIndex::kMaxPadding).
std::vector<FffRecord> index_seq(const uint8_t* data, size_t size, const std::string& name);

// What a sequence's index keeps per frame: 16 bytes, so that millions of
// records index in little memory. The record's own start is kept so that its
// per-frame metadata (the capture time) can be read when the frame is.
struct FffFrameRef {
    uint64_t record_offset : 56;
    uint64_t kind : 2;           // FffImageKind
    uint64_t little_endian : 1;
    uint32_t image_delta;        // image start minus record start
    uint32_t image_size;
    uint64_t image_offset() const { return record_offset + image_delta; }
    FffImageKind image_kind() const { return FffImageKind(kind); }
};
static_assert(sizeof(FffFrameRef) == 16, "the sequence index keeps 16 bytes per record");
// The reference of a parsed record; throws Error when its offsets do not fit.
FffFrameRef frame_ref(const FffRecord& rec, const std::string& name);

// Where each record of a sequence is, kept as runs of records alike (one
// layout, evenly spaced): a camera's recording is a single run, so the index
// stays a few bytes whatever its length; irregular records cost one run
// (32 bytes) each, up to kMaxRuns.
class FrameIndex {
public:
    static constexpr size_t kMaxRuns = size_t(1) << 20;
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t runs() const { return runs_.size(); }
    FffFrameRef operator[](size_t index) const;  // index below size()
    // False (and nothing added) when the record would need a run past kMaxRuns.
    bool push_back(const FffFrameRef& ref);

private:
    struct Run {
        FffFrameRef first;
        uint64_t stride = 0;  // bytes from one record's start to the next
        uint64_t start = 0;   // index of the run's first record
    };
    std::vector<Run> runs_;
    size_t count_ = 0;
};

// A sequence read from a source: every readable record of the first one's
// frame size, and what was damaged. Past a record that cannot be read (cut
// short, corrupt, of another frame size) the reader looks for the next
// valid record and goes on from there; each skipped stretch is damage, as
// are stray bytes at the end and long runs of zeros (writers pad records
// by a few bytes, not by more than kMaxPadding).
struct SeqIndex {
    static constexpr uint64_t kMaxPadding = uint64_t(64) << 10;
    FffRecord first;     // the first record, with its calibration
    FrameIndex frames;   // every readable record
    std::string damage;  // "" when the whole file was read
};

// Frames smaller than min_width x min_height are refused at the first record,
// before the rest of a long file is indexed.
struct SeqLimits {
    uint32_t min_width = 0, min_height = 0;
};

// Throws Error when not even the first record is complete.
SeqIndex index_seq(const ByteSource& src, const std::string& name, const SeqLimits& limits = {});

// The frame of one indexed record (width and height from the index).
RawFrame decode_fff_frame(const ByteSource& src, const FffFrameRef& ref, uint32_t width, uint32_t height,
                          const std::string& name, uint64_t max_pixels = kMaxPixels);
// The same into *frame, whose pixel buffer is reused: a plain record decodes
// without an allocation once the buffer has its size.
void decode_fff_frame(const ByteSource& src, const FffFrameRef& ref, uint32_t width, uint32_t height,
                      const std::string& name, uint64_t max_pixels, RawFrame* frame);

// Capture time of the record that starts at record_offset (its camera-info
// entry), or nothing when the record carries none.
std::optional<CaptureTime> read_fff_time(const ByteSource& src, uint64_t record_offset, const std::string& name);

bool is_fff(const uint8_t* data, size_t size);
bool is_jpeg(const uint8_t* data, size_t size);

}  // namespace tessivar_host
