// The source's EXIF and XMP carried into the temperature TIFFs made from
// it, so that a survey's float TIFFs keep where and when each picture was
// taken (GPS position, altitude, attitude, capture time, camera, focal
// length) for orthomosaic and GIS tools. Read and written with libexiv2.
//
// What is copied: every GPS tag; the EXIF tags of the picture (the Exif
// IFD's, but the maker note and those that describe the JPEG's own pixels:
// pixel dimensions, components, compression, colour space); of the first
// IFD only Make, Model, Orientation, DateTime, Artist, Copyright and the
// resolution; all XMP but the tiff: and exif: properties that describe the
// pixels. Tags the TIFF writer set itself (size, samples, description, unit,
// software, date) are never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"

namespace Exiv2 {
class Image;
}

namespace tessivar_host {

class SourceTags {
public:
    SourceTags();
    ~SourceTags();
    SourceTags(const SourceTags& other);
    SourceTags& operator=(const SourceTags& other);

    // The EXIF and XMP of a JPEG, TIFF or PNG file; nothing for the other
    // formats (sequences, FFF records, PGM, raw). Metadata libexiv2 cannot
    // parse is left out and said in problem(): the frames never depend on it.
    static SourceTags read_file(const std::string& path);
    static SourceTags read_memory(const uint8_t* data, size_t size, const std::string& name);

    // The camera record's position where the EXIF has none (GPS latitude,
    // longitude, altitude and map datum), and its camera model where the
    // EXIF names none.
    void add_record(const std::optional<GpsPosition>& gps, const std::string& camera_model);
    // The capture time as DateTimeOriginal, SubSecTimeOriginal and
    // OffsetTimeOriginal: replacing the source's (each frame of a sequence
    // has its own) or only where it has none.
    void set_capture_time(const CaptureTime& time, bool replace);

    // What the temperature TIFFs of a source carry: its EXIF and XMP (read
    // from data when not null, else from the file at path) with the camera
    // record's position and camera model added.
    static SourceTags for_source(const std::string& path, const uint8_t* data, size_t size,
                                 const std::optional<GpsPosition>& gps, const std::string& camera_model);
    // A copy for one frame taken at `taken`: a sequence frame's own time
    // replaces the source's; a single picture's only fills in where its
    // EXIF has none.
    SourceTags for_frame(const std::optional<CaptureTime>& taken, bool sequence) const;

    bool empty() const;
    bool has_gps() const;  // a GPS latitude and longitude
    const std::string& problem() const;

    // Adds the tags to the TIFF in bytes (as written by libtiff), in place;
    // the image data is left as it is. Throws Error naming path.
    void apply_to_tiff(std::vector<uint8_t>* bytes, const std::string& path) const;

    // The tags as "key value" lines, for tests and diagnostics.
    std::vector<std::string> describe() const;

private:
    void read_from(Exiv2::Image* image, const std::string& name);
    struct Data;
    std::unique_ptr<Data> d_;
};

}  // namespace tessivar_host
