/*
 * Carries EXIF and XMP from a source picture into a TIFF made from it. The readers look at the
 * leading bytes, let libexiv2 parse the metadata and keep the tags that two filters admit.
 * Position, camera model and capture time from elsewhere are then added, mostly giving way to what
 * the source said itself, and apply_to_tiff merges the result into an encoded TIFF in memory.
 * Failures while reading end up as text in problem(), so the picture can still be used, whereas
 * failures while writing go through fail.
 */
#include "tessivar_host/source_tags.h"

#include <exiv2/exiv2.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tessivar_host/containers.h"
#include "tessivar_host/flir.h"

namespace tessivar_host {

// A read that fails leaves exif and xmp empty and problem set. add_record can still add tags
// afterwards, so problem and tags may both be present.
struct SourceTags::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    std::string problem;
};

namespace {

// libexiv2's XMP toolkit is set up once, with a lock so that files written
// on several threads at once do not race in it; its messages are muted (a
// problem reaches the caller as an exception or problem()).
std::mutex xmp_mutex;
// data is the pointer handed to XmpParser::initialize, here &xmp_mutex; lock says whether to take
// or release it.
void xmp_lock(void* data, bool lock) {
    auto* m = static_cast<std::mutex*>(data);
    if (lock) m->lock();
    else m->unlock();
}
// Called before tags are parsed, added or written. Later calls cost little, and a thread that
// arrives during the first one waits until the set-up is complete.
void setup_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(xmp_lock, &xmp_mutex);
    });
}

bool listed(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Whether a source tag belongs in the temperature TIFF (see the header).
bool copied_exif(const Exiv2::Exifdatum& d) {
    const std::string group = d.groupName(), name = d.tagName();
    if (group == "GPSInfo") return true;
    // A deny list: the excluded tags describe how the source's own pixels were encoded, or are a
    // maker's private block or a pointer to another directory, and would be wrong in the new TIFF.
    if (group == "Photo")
        return !listed(name, {"MakerNote", "PixelXDimension", "PixelYDimension", "ComponentsConfiguration",
                              "CompressedBitsPerPixel", "ColorSpace", "InteroperabilityTag"});
    // An allow list, because this group also holds structural tags such as strip offsets. One that
    // the TIFF lacks would otherwise be added by apply_to_tiff and describe pixels that are not
    // there.
    if (group == "Image")
        return listed(name, {"Make", "Model", "Orientation", "DateTime", "Artist", "Copyright", "XResolution",
                             "YResolution", "ResolutionUnit"});
    return false;  // thumbnails, maker notes, interoperability
}

// The tiff and exif prefixes mirror EXIF tags, so their structural properties are dropped for the
// same reason as in copied_exif; other prefixes pass whole.
bool copied_xmp(const Exiv2::Xmpdatum& d) {
    const std::string prefix = d.groupName(), name = d.tagName();
    if (prefix == "tiff")
        return !listed(name, {"ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation",
                              "SamplesPerPixel", "PlanarConfiguration", "YCbCrSubSampling", "YCbCrPositioning",
                              "StripOffsets", "RowsPerStrip", "StripByteCounts"});
    if (prefix == "exif")
        return !listed(name, {"PixelXDimension", "PixelYDimension", "ComponentsConfiguration",
                              "CompressedBitsPerPixel", "ColorSpace"});
    return true;
}

// Degrees as EXIF's three rationals: degrees, minutes, seconds in 1/10000.
std::string dms(double degrees) {
    // The sign is dropped here and expressed by the caller's N/S or E/W tag. The value must be
    // finite, as converting NaN or infinity to unsigned is undefined. 48.8583 gives 48, then 51
    // minutes, then 29.88 seconds: "48/1 51/1 298800/10000".
    const double a = std::fabs(degrees);
    unsigned d = unsigned(a);
    unsigned m = unsigned((a - d) * 60);
    double s = ((a - d) * 60 - m) * 60;
    long long s4 = std::llround(s * 10000);
    // Rounding can reach a full minute, so it is carried upwards: 9.999999999 first gives 9, 59
    // and 600000, and ends as 10, 0 and 0.
    if (s4 >= 600000) s4 -= 600000, ++m;
    if (m >= 60) m -= 60, ++d;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%u/1 %u/1 %lld/10000", d, m, s4);
    return buf;
}

}  // namespace

SourceTags::SourceTags() : d_(new Data) {}
SourceTags::~SourceTags() = default;
// A deep copy: for_frame depends on it to give one frame its own time without touching the shared
// tags.
SourceTags::SourceTags(const SourceTags& o) : d_(new Data(*o.d_)) {}
SourceTags& SourceTags::operator=(const SourceTags& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}

namespace {

// The first bytes say whether libexiv2 is asked at all: only the formats
// whose metadata it reads and this system also reads.
bool tagged_format(const uint8_t* head, size_t n) { return is_jpeg(head, n) || is_tiff(head, n) || is_png(head, n); }

}  // namespace

// Needs setup_exiv2 to have run and a non-null image. If libexiv2 throws midway, the tags gathered
// so far are discarded, so a half-read set is not mistaken for the whole.
void SourceTags::read_from(Exiv2::Image* image, const std::string& name) {
    try {
        image->readMetadata();
        for (const Exiv2::Exifdatum& d : image->exifData())
            if (copied_exif(d)) d_->exif.add(d);
        for (const Exiv2::Xmpdatum& d : image->xmpData())
            if (copied_xmp(d)) d_->xmp.add(d);
    } catch (const std::exception& e) {
        d_->exif.clear();
        d_->xmp.clear();
        d_->problem = name + ": its EXIF and XMP could not be read (" + e.what() + ")";
    }
}

SourceTags SourceTags::read_file(const std::string& path) {
    SourceTags tags;
    // Eight bytes suffice for is_png, which needs all of them, and is_tiff, which needs four. A
    // file that cannot be opened leaves got at 0 and raises no error here.
    uint8_t head[8] = {0};
    size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    if (!tagged_format(head, got)) return tags;
    setup_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (image.get()) tags.read_from(image.get(), path);
    } catch (const std::exception& e) {
        tags.d_->problem = path + ": its EXIF and XMP could not be read (" + e.what() + ")";
    }
    return tags;
}

SourceTags SourceTags::read_memory(const uint8_t* data, size_t size, const std::string& name) {
    SourceTags tags;
    // libexiv2 takes the size as a long, so a larger buffer is treated like a format without tags.
    if (!tagged_format(data, size) || size > size_t(LONG_MAX)) return tags;
    setup_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(data, long(size));
        if (image.get()) tags.read_from(image.get(), name);
    } catch (const std::exception& e) {
        tags.d_->problem = name + ": its EXIF and XMP could not be read (" + e.what() + ")";
    }
    return tags;
}

SourceTags SourceTags::for_source(const std::string& path, const uint8_t* data, size_t size,
                                  const std::optional<GpsPosition>& gps, const std::string& camera_model) {
    SourceTags t = data ? read_memory(data, size, path) : read_file(path);
    // Runs even when reading failed, so the recorded position and model survive unreadable
    // metadata.
    t.add_record(gps, camera_model);
    return t;
}

SourceTags SourceTags::for_frame(const std::optional<CaptureTime>& taken, bool sequence) const {
    SourceTags t = *this;
    // For a sequence the source's single time cannot fit each frame, so it is replaced; otherwise
    // the source's own time wins.
    if (taken) t.set_capture_time(*taken, sequence);
    return t;
}

bool SourceTags::empty() const { return d_->exif.empty() && d_->xmp.empty(); }

// Both coordinates are required: a latitude alone counts as no position, and add_record then
// writes a full one.
bool SourceTags::has_gps() const {
    const Exiv2::ExifData& e = d_->exif;
    return e.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != e.end() &&
           e.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude")) != e.end();
}

const std::string& SourceTags::problem() const { return d_->problem; }

void SourceTags::add_record(const std::optional<GpsPosition>& gps, const std::string& camera_model) {
    setup_exiv2();
    Exiv2::ExifData& e = d_->exif;
    if (gps && !has_gps()) {
        auto version = Exiv2::Value::create(Exiv2::unsignedByte);
        // read parses the text into the value's type, giving four bytes and not a string of digits
        // and blanks.
        version->read("2 2 0 0");
        e.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), version.get());
        // EXIF coordinates are unsigned: -33.5 becomes "S" with "33/1 30/1 0/10000".
        e["Exif.GPSInfo.GPSLatitudeRef"] = gps->latitude < 0 ? "S" : "N";
        e["Exif.GPSInfo.GPSLatitude"].setValue(dms(gps->latitude));
        e["Exif.GPSInfo.GPSLongitudeRef"] = gps->longitude < 0 ? "W" : "E";
        e["Exif.GPSInfo.GPSLongitude"].setValue(dms(gps->longitude));
        // A NaN or infinite altitude leaves out the altitude tags but keeps the position.
        if (std::isfinite(gps->altitude)) {
            auto ref = Exiv2::Value::create(Exiv2::unsignedByte);
            // 1 means below sea level. An altitude of -12.34 is written as 1 here and "1234/100"
            // below.
            ref->read(gps->altitude < 0 ? "1" : "0");
            e.add(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"), ref.get());
            char buf[48];
            std::snprintf(buf, sizeof buf, "%lld/100", std::llround(std::fabs(gps->altitude) * 100));
            e["Exif.GPSInfo.GPSAltitude"].setValue(buf);
        }
        if (!gps->map_datum.empty()) e["Exif.GPSInfo.GPSMapDatum"] = gps->map_datum;
    }
    if (!camera_model.empty() && e.findKey(Exiv2::ExifKey("Exif.Image.Model")) == e.end())
        e["Exif.Image.Model"] = camera_model;
}

void SourceTags::set_capture_time(const CaptureTime& t, bool replace) {
    setup_exiv2();
    Exiv2::ExifData& e = d_->exif;
    if (!replace && e.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")) != e.end()) return;
    // "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" into EXIF's three fields.
    const std::string& s = t.text;
    // The cuts below need all 29 characters; shorter text adds no time at all.
    // "2024-05-06T07:08:09.123+02:00" yields "2024:05:06 07:08:09", "123" and "+02:00".
    if (s.size() < 29) return;
    std::string when = s.substr(0, 19);
    when[4] = when[7] = ':';
    when[10] = ' ';
    e["Exif.Photo.DateTimeOriginal"] = when;
    e["Exif.Photo.SubSecTimeOriginal"] = s.substr(20, 3);
    e["Exif.Photo.OffsetTimeOriginal"] = s.substr(23, 6);
}

// bytes must hold a complete TIFF; path serves only the error texts. The vector is exchanged for
// the new file only after that has been read back in full.
void SourceTags::apply_to_tiff(std::vector<uint8_t>* bytes, const std::string& path) const {
    if (empty()) return;
    setup_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(bytes->data(), long(bytes->size()));
        if (!image.get()) fail(path, "cannot add the source's EXIF and XMP: the TIFF was not recognised");
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        // The TIFF's own tags win, since they describe its real layout. As exif grows in the loop,
        // a key that occurs twice in the source is added once.
        for (const Exiv2::Exifdatum& d : d_->exif)
            if (exif.findKey(Exiv2::ExifKey(d.key())) == exif.end()) exif.add(d);
        image->setExifData(exif);
        // Unlike EXIF, the XMP is not merged: it replaces whatever the TIFF held.
        image->setXmpData(d_->xmp);
        image->writeMetadata();
        // The rewritten file sits in the image's own io object and may differ in size from bytes,
        // so its size is asked for only now.
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) fail(path, "cannot add the source's EXIF and XMP: the written TIFF cannot be read back");
        std::vector<uint8_t> out(io.size());
        const long got = io.read(out.data(), long(out.size()));
        io.close();
        if (got != long(out.size())) fail(path, "cannot add the source's EXIF and XMP: short read of the written TIFF");
        bytes->swap(out);
    } catch (const Error&) {
        // Errors from fail already name the path and the cause, so they pass on unwrapped.
        throw;
    } catch (const std::exception& e) {
        fail(path, std::string("cannot add the source's EXIF and XMP: ") + e.what());
    }
}

std::vector<std::string> SourceTags::describe() const {
    std::vector<std::string> out;
    for (const Exiv2::Exifdatum& d : d_->exif) out.push_back(d.key() + " " + d.toString());
    for (const Exiv2::Xmpdatum& d : d_->xmp) out.push_back(d.key() + " " + d.toString());
    return out;
}

}  // namespace tessivar_host
