/*
 * Turns raw thermal frames into temperature values and writes them as float TIFF or as CSV, with
 * key and value strings describing the source. frame_temperatures yields values in pixel order and
 * temperature_metadata collects the descriptions; both go to the writers, which check the value
 * count against width times height before encoding. The same metadata text becomes the TIFF image
 * description and the leading comment lines of the CSV. Files go out through AtomicFile, whose
 * commit() comes last, after encoding has succeeded.
 */
#include "tessivar_host/export.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tessivar_host/output.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

// The result depends on the raw value alone, so the conversion runs once per table entry and
// pixels become plain lookups. With raw values from 12000 to 12003 the table has 4 entries, and a
// pixel of 12002 reads table[2].
std::vector<float> frame_temperatures(const RawFrame& f, const Calibration& cal, TemperatureUnit unit) {
    std::vector<float> out(f.pixels.size());
    // minmax_element gives the end iterator for an empty range, and that must not be dereferenced.
    if (f.pixels.empty()) return out;
    // One conversion per raw value that occurs.
    const auto [lo, hi] = std::minmax_element(f.pixels.begin(), f.pixels.end());
    std::vector<float> table(size_t(*hi - *lo) + 1);
    for (size_t v = 0; v < table.size(); ++v)
        table[v] = float(from_celsius(raw_to_celsius(cal, double(*lo + v)), unit));
    for (size_t i = 0; i < out.size(); ++i) out[i] = table[f.pixels[i] - *lo];
    return out;
}

Metadata gps_metadata(const GpsPosition& g) {
    Metadata m;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7f", g.latitude);
    m.emplace_back("gps_latitude", buf);
    std::snprintf(buf, sizeof buf, "%.7f", g.longitude);
    m.emplace_back("gps_longitude", buf);
    // A non-finite altitude counts as unknown and is left out, so no "nan" altitude reaches the
    // output.
    if (std::isfinite(g.altitude)) {
        std::snprintf(buf, sizeof buf, "%.2f", g.altitude);
        m.emplace_back("gps_altitude_m", buf);
    }
    if (!g.map_datum.empty()) m.emplace_back("gps_map_datum", g.map_datum);
    return m;
}

// Empty strings and a field of view that is not positive are left out; the other numbers are
// written whatever their value. The atmospheric transmission is computed from the calibration, not
// copied from a field.
Metadata calibration_metadata(const Calibration& c) {
    auto num = [](double v, const char* fmt) {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, v);
        return std::string(buf);
    };
    Metadata m;
    if (!c.camera_model.empty()) m.emplace_back("camera", c.camera_model);
    if (!c.lens_model.empty()) m.emplace_back("lens", c.lens_model);
    if (c.field_of_view > 0) m.emplace_back("field_of_view_deg", num(c.field_of_view, "%.2f"));
    if (!c.date_time.empty()) m.emplace_back("date_time", c.date_time);
    m.emplace_back("planck_r1", num(c.planck_r1, "%.9g"));
    m.emplace_back("planck_b", num(c.planck_b, "%.9g"));
    m.emplace_back("planck_f", num(c.planck_f, "%.9g"));
    m.emplace_back("planck_o", num(c.planck_o, "%.9g"));
    m.emplace_back("planck_r2", num(c.planck_r2, "%.9g"));
    m.emplace_back("emissivity", num(c.emissivity, "%.4g"));
    m.emplace_back("reflected_temp_c", num(c.reflected_temp, "%.2f"));
    m.emplace_back("object_distance_m", num(c.object_distance, "%.3f"));
    m.emplace_back("atmospheric_temp_c", num(c.atmospheric_temp, "%.2f"));
    m.emplace_back("relative_humidity_pct", num(c.relative_humidity, "%.1f"));
    m.emplace_back("window_temp_c", num(c.window_temp, "%.2f"));
    m.emplace_back("window_transmission", num(c.window_transmission, "%.4g"));
    m.emplace_back("atmospheric_transmission", num(atmospheric_transmission(c), "%.6f"));
    return m;
}

namespace {

std::string metadata_text(const Metadata& meta, TemperatureUnit unit) {
    std::string s = std::string("unit: ") + unit_symbol(unit);
    for (const auto& [k, v] : meta) s += "\n" + k + ": " + v;
    return s;
}

// The writers index values by y * w + x without further checks, so this must run first. The size_t
// cast keeps the product out of 32-bit arithmetic, where 70000 x 70000 would wrap.
void check_size(const std::string& path, const std::vector<float>& values, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0 || values.size() != size_t(w) * h) fail(path, "temperature image does not match its size");
}

// libtiff writes into memory through these callbacks; the bytes then go out
// through AtomicFile, so TIFFs are atomic like every other output and can
// go to a stream as well.
struct MemoryTiff {
    std::vector<uint8_t> bytes;
    toff_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    // A seek may have left pos beyond the end. That reads as end of file, and the subtraction
    // below cannot wrap.
    if (m->pos >= m->bytes.size()) return 0;
    tmsize_t k = std::min<tmsize_t>(n, tmsize_t(m->bytes.size() - m->pos));
    std::memcpy(buf, m->bytes.data() + m->pos, size_t(k));
    m->pos += toff_t(k);
    return k;
}

tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    // Grows the buffer only when a write passes its end, so libtiff can go back and patch earlier
    // bytes such as the directory offset in the header. After a seek past the end, resize fills
    // the gap with zeros.
    if (m->pos + toff_t(n) > m->bytes.size()) m->bytes.resize(size_t(m->pos + toff_t(n)));
    std::memcpy(m->bytes.data() + m->pos, buf, size_t(n));
    m->pos += toff_t(n);
    return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? toff_t(m->bytes.size()) : 0;
    m->pos = base + off;
    return m->pos;
}

// The buffer belongs to the caller's MemoryTiff and is still needed after TIFFClose, so closing
// releases nothing.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return toff_t(static_cast<MemoryTiff*>(h)->bytes.size()); }
// Returning 0 declines memory mapping, which leaves libtiff with the read and seek callbacks.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

// TIFF DateTime ("YYYY:MM:DD HH:MM:SS", the camera's local time) of a
// capture time as the readers write it ("2013-05-09T20:22:23.335-06:00");
// "" for anything else.
std::string tiff_date_time(const std::string& iso) {
    // The first 19 characters are the date, the T and the time; a fraction or zone offset after
    // them is dropped. The example above gives "2013:05:09 20:22:23".
    if (iso.size() < 19) return "";
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(iso[i]))) return "";
    if (iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':') return "";
    std::string t = iso.substr(0, 19);
    t[4] = t[7] = ':';
    t[10] = ' ';
    return t;
}

// The unit in GDAL's metadata tag (42112), as GDAL and the GIS tools that
// read it take a band's unit; declared to libtiff per file.
constexpr ttag_t kGdalMetadataTag = 42112;
// The two -1 counts declare a variable length, and the 0 before the name means that TIFFSetField
// takes just the string, without a count. libtiff must be given this entry before the tag can be
// set.
const TIFFFieldInfo kGdalMetadataField[] = {
    {kGdalMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")}};

std::string gdal_metadata(TemperatureUnit unit) {
    const char* name = unit == TemperatureUnit::kelvin ? "kelvin" : unit == TemperatureUnit::fahrenheit ? "fahrenheit" : "celsius";
    return std::string("<GDALMetadata><Item name=\"unit\">") + unit_symbol(unit) +
           "</Item><Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">" + name +
           "</Item></GDALMetadata>";
}

}  // namespace

void write_temperature_tiff(const std::string& path, const std::vector<float>& values, uint32_t w, uint32_t h,
                            TemperatureUnit unit, const Metadata& meta, const SourceTags* tags) {
    check_size(path, values, w, h);
    // Must outlive t, whose callbacks use its address until TIFFClose.
    MemoryTiff mem;
    // libtiff's messages go to handlers of this file alone (never the
    // process-wide ones, which threads writing at once would race on).
    std::string message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) fail(path, "cannot create the TIFF encoder");
    // Keeps the latest message, formatted at once because ap is valid only during the call. The
    // nonzero return tells libtiff not to pass the message on to the process-wide handler.
    auto keep = [](TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        *static_cast<std::string*>(user) = module ? std::string(module) + ": " + buf : std::string(buf);
        return 1;
    };
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; },
                                         nullptr);
    TIFF* t = TIFFClientOpenExt("temperatures", "w", &mem, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                                mem_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!t) fail(path, "cannot create the TIFF encoder" + (message.empty() ? "" : ": " + message));
    const std::string desc = metadata_text(meta, unit);
    // The layout fields must be set before the first scanline is written. One uncompressed strip
    // holds the whole image. The chain stops at the first field refused, and ok carries that down
    // to the common TIFFClose.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h) && TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, desc.c_str()) &&
              TIFFSetField(t, TIFFTAG_SOFTWARE, "tessivar");
    // When the frame was taken, and the unit in a tag of its own.
    for (const auto& [k, v] : meta)
        if (k == "date_time")
            if (const std::string dt = tiff_date_time(v); ok && !dt.empty()) ok = TIFFSetField(t, TIFFTAG_DATETIME, dt.c_str());
    const std::string gdal = gdal_metadata(unit);
    ok = ok && TIFFMergeFieldInfo(t, kGdalMetadataField, 1) == 0 && TIFFSetField(t, kGdalMetadataTag, gdal.c_str());
    for (uint32_t y = 0; ok && y < h; ++y)
        ok = TIFFWriteScanline(t, const_cast<float*>(values.data() + size_t(y) * w), y, 0) == 1;
    ok = ok && TIFFWriteDirectory(t);
    // Closed before ok is examined, so the handle is released on failure too and mem.bytes is
    // final before tags edit it.
    TIFFClose(t);
    if (!ok) fail(path, "TIFF encoding failed" + (message.empty() ? "" : ": " + message));
    if (tags) tags->apply_to_tiff(&mem.bytes, path);
    AtomicFile f(path);
    f.write(mem.bytes.data(), mem.bytes.size());
    f.commit();
}

// Hands the CSV to out in pieces that end at a row boundary, each at least 64 KiB except possibly
// the last. When out returns false, the work stops and false is returned.
bool temperature_csv(const std::vector<float>& values, uint32_t w, uint32_t h, TemperatureUnit unit,
                     const Metadata& meta, const std::function<bool(const char*, size_t)>& out) {
    check_size("temperatures", values, w, h);
    constexpr size_t kPiece = size_t(64) << 10;
    std::string text;
    text.reserve(kPiece + 64);
    text += "# temperatures, " + std::to_string(w) + " columns x " + std::to_string(h) + " rows, one line per pixel row\n";
    char buf[64];
    const std::string desc = metadata_text(meta, unit);
    size_t start = 0;
    // Puts "# " before each line, so a newline inside a metadata value stays within the comments.
    // For "a\nb" the first round takes 0 to 1 and the second 2 to 3; start is then 4, past the
    // size of 3, and the loop ends.
    while (start <= desc.size()) {
        size_t end = desc.find('\n', start);
        if (end == std::string::npos) end = desc.size();
        text += "# ";
        text.append(desc, start, end - start);
        text += '\n';
        start = end + 1;
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float v = values[size_t(y) * w + x];
            if (x) text += ',';
            // Infinities are written as nan too. The longest finite float takes 44 characters in
            // this format, so buf holds it and n is the number of characters stored.
            if (std::isfinite(v)) {
                const int n = std::snprintf(buf, sizeof buf, "%.3f", double(v));
                text.append(buf, size_t(n));
            } else {
                text += "nan";
            }
        }
        text += '\n';
        if (text.size() >= kPiece) {
            if (!out(text.data(), text.size())) return false;
            text.clear();
        }
    }
    return text.empty() || out(text.data(), text.size());
}

std::string temperature_csv(const std::vector<float>& values, uint32_t w, uint32_t h, TemperatureUnit unit,
                            const Metadata& meta) {
    std::string s;
    temperature_csv(values, w, h, unit, meta, [&](const char* d, size_t n) {
        s.append(d, n);
        return true;
    });
    return s;
}

void write_temperature_csv(const std::string& path, const std::vector<float>& values, uint32_t w, uint32_t h,
                           TemperatureUnit unit, const Metadata& meta) {
    check_size(path, values, w, h);
    AtomicFile f(path);
    // Write errors leave through fail() in AtomicFile::write, so the callback has no failure to
    // return.
    temperature_csv(values, w, h, unit, meta, [&](const char* d, size_t n) {
        f.write(d, n);
        return true;
    });
    f.commit();
}

// In a sequence the calibration's date_time is renamed to sequence_start_time, and date_time holds
// the frame's own time, which write_temperature_tiff picks up for its DateTime tag. Without a
// frame_time a sequence gets no date_time, so the start time is not mistaken for the frame's. A
// single frame keeps the calibration's date_time and gets no frame number.
Metadata temperature_metadata(const std::string& source, size_t frame, size_t frame_count, const Calibration& cal,
                              const std::optional<CaptureTime>& frame_time, const std::optional<GpsPosition>& gps) {
    Metadata meta{{"source", source}};
    if (frame_count > 1) meta.emplace_back("frame", std::to_string(frame));
    for (auto& kv : calibration_metadata(cal)) {
        // A sequence's calibration is its first record's; each frame has
        // its own time.
        if (kv.first == "date_time" && frame_count > 1) {
            kv.first = "sequence_start_time";
            if (frame_time) meta.emplace_back("date_time", frame_time->text);
        }
        meta.push_back(kv);
    }
    if (gps)
        for (auto& kv : gps_metadata(*gps)) meta.push_back(kv);
    return meta;
}

}  // namespace tessivar_host
