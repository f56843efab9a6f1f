/*
 * Opens a picture or camera file, picks the reader by its first bytes and serves frames by index.
 * An Input is filled in one of two ways: camera files keep their bytes and a list of records, and
 * frame() decodes on each call, while the other formats are decoded at once into frames_. Whether
 * records_ is empty tells the two apart everywhere.
 */
#include "tessivar_host/input.h"

namespace tessivar_host {

Input Input::open(const std::string& path, std::optional<RawSize> raw_size) {
    Input in;
    in.path_ = path;
    Bytes file = read_file(path);
    const uint8_t* d = file.data();
    size_t n = file.size();
    // A given size overrides detection, so even a file that starts like a known format is read as
    // raw pixels.
    if (raw_size) {
        in.format_ = "raw 16-bit little-endian";
        in.frames_ = decode_raw16(d, n, raw_size->width, raw_size->height, path);
    } else if (n == 0) {
        fail(path, "file is empty");
    } else if (is_jpeg(d, n)) {
        in.format_ = "radiometric JPEG";
        // The record's offsets refer to these joined payloads, not to the JPEG file, so the
        // payloads are what is kept.
        in.bytes_ = extract_jpeg_fff(d, n, path);
        in.records_.push_back(parse_fff(in.bytes_.data(), in.bytes_.size(), 0, path));
    } else if (is_fff(d, n)) {
        in.bytes_ = std::move(file);
        in.records_ = index_seq(in.bytes_.data(), in.bytes_.size(), path);
        in.format_ = in.records_.size() == 1 ? "FFF camera record" : "camera sequence (FFF records)";
    } else if (is_tiff(d, n)) {
        in.format_ = "TIFF";
        in.frames_.push_back(decode_tiff(d, n, path));
    } else if (is_png(d, n)) {
        in.format_ = "PNG";
        in.frames_.push_back(decode_png_gray(d, n, path));
    } else if (n >= 2 && d[0] == 'P' && d[1] == '5') {
        in.format_ = "PGM";
        in.frames_.push_back(decode_pgm(d, n, path));
    } else {
        fail(path, "unrecognised file format (not JPEG, FFF/SEQ, TIFF, PNG or PGM; "
                   "headerless raw needs its size, --raw-size WxH)");
    }
    if (!in.records_.empty()) {
        in.width_ = in.records_[0].width;
        in.height_ = in.records_[0].height;
        // One width and height stand for the whole input, so each later record must match the
        // first.
        for (size_t i = 1; i < in.records_.size(); ++i)
            if (in.records_[i].width != in.width_ || in.records_[i].height != in.height_)
                fail(path, "frame " + std::to_string(i) + " has a different size from frame 0");
        // Only the first record's calibration is used, for all frames, and only if it is usable.
        const auto& cal = in.records_[0].calibration;
        if (cal && cal->usable()) in.calibration_ = cal;
    } else {
        in.width_ = in.frames_[0].width;
        in.height_ = in.frames_[0].height;
    }
    return in;
}

size_t Input::frame_count() const { return records_.empty() ? frames_.size() : records_.size(); }

RawFrame Input::frame(size_t index) const {
    if (index >= frame_count()) fail(path_, "frame " + std::to_string(index) + " does not exist");
    if (records_.empty()) return frames_[index];
    try {
        return decode_fff_frame(bytes_.data(), bytes_.size(), records_[index], path_);
    } catch (const Error& e) {
        // With a single record the frame number would add nothing, so the error passes unchanged.
        if (records_.size() == 1) throw;
        throw Error(std::string(e.what()) + " (frame " + std::to_string(index) + ")");
    }
}

}  // namespace tessivar_host
