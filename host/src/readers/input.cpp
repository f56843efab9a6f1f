/*
 * Opens an image or a sequence from a file or from memory and hands out its frames as raw samples.
 * The open calls all end in open_source, which picks a reader by the first bytes, or takes the
 * data as headerless frames when a raw size is given. Single images are decoded during opening,
 * while raw and record inputs keep their byte source and decode a frame when it is asked for.
 * Those requests go through frame(), which checks the index, to decode(), which keeps compressed
 * frames in a mutex-guarded store up to a byte budget.
 */
#include "tessivar_host/input.h"

#include <cstring>

namespace tessivar_host {

namespace {

bool is_pgm(const uint8_t* d, size_t n) { return n >= 2 && d[0] == 'P' && d[1] == '5'; }

}  // namespace

Input Input::open(const std::string& path, std::optional<RawSize> raw_size) {
    OpenOptions o;
    o.raw_size = raw_size;
    return open(path, o);
}

Input Input::open(const std::string& path, const OpenOptions& options) {
    return open_source(std::make_shared<FileSource>(path), path, options);
}

Input Input::from_memory(Bytes bytes, const std::string& name, const OpenOptions& options) {
    return open_source(std::make_shared<MemorySource>(std::move(bytes)), name, options);
}

Input Input::open_source(std::shared_ptr<const ByteSource> src, const std::string& path, const OpenOptions& options) {
    Input in;
    in.path_ = path;
    in.max_pixels_ = options.max_pixels < kMaxPixels ? options.max_pixels : kMaxPixels;
    // Held by shared pointer, so copies of this Input use the same store, lock and budget.
    in.kept_ = std::make_shared<Kept>();
    in.kept_->budget = options.keep_bytes;
    const uint64_t n = src->size();
    uint8_t head[16] = {0};
    // A source shorter than 16 bytes fills part of head; got goes to the format tests so that they
    // judge the bytes really read.
    const size_t got = src->read_at(0, head, sizeof head);
    const DecodeLimits limits{in.max_pixels_, 0, 0};
    // The frame size, to the caller before any pixel is decoded; sizes past
    // the pixel budget are refused by the decoders instead.
    bool announced = false;
    // Calls before_decode at most once, although a record input or a decoder's header may offer
    // the size. The product is taken in 64 bits, so two large sides cannot wrap to a small area
    // and slip under the budget.
    auto announce = [&](uint32_t w, uint32_t h) {
        if (announced || !options.before_decode || uint64_t(w) * h > in.max_pixels_ || !w || !h) return;
        announced = true;
        options.before_decode(w, h);
    };
    // A given raw size wins over the signature tests: the bytes are taken as samples even if they
    // begin like a known format.
    if (options.raw_size) {
        in.format_ = "raw 16-bit little-endian";
        in.kind_ = Kind::raw;
        const uint32_t w = options.raw_size->width, h = options.raw_size->height;
        // Must come before the divisions below, as it rules out a zero side and with it a zero
        // frame_bytes.
        check_dimensions(path, w, h, in.max_pixels_);
        const uint64_t frame_bytes = uint64_t(w) * h * 2;
        if (n == 0) fail(path, "file is empty");
        const std::string whole = "size " + std::to_string(n) + " bytes is not a whole number of " + std::to_string(w) +
                                  "x" + std::to_string(h) + " 16-bit frames (" + std::to_string(frame_bytes) +
                                  " bytes each)";
        if (n < frame_bytes) fail(path, whole);
        in.count_ = size_t(n / frame_bytes);
        // A partial last frame is reported as damage rather than refused. At 640x480 a frame takes
        // 614400 bytes, so a file of 1300000 bytes yields 2 frames and a note about the last 71200
        // bytes.
        if (n % frame_bytes) in.damage_ = path + ": " + whole + "; the last " + std::to_string(n % frame_bytes) + " bytes were left out";
        in.width_ = w;
        in.height_ = h;
        in.src_ = std::move(src);
        announce(w, h);
        return in;
    }
    if (n == 0) fail(path, "file is empty");
    if (is_jpeg(head, got)) {
        in.format_ = "radiometric JPEG";
        in.kind_ = Kind::records;
        // The record taken out of the JPEG lives in its own memory source, which becomes src_
        // below. Record offsets therefore count from the start of the extracted bytes, not of the
        // JPEG file.
        auto record = std::make_shared<MemorySource>(extract_jpeg_fff(*src, path));
        FffRecord rec = parse_fff(*record, 0, path);
        in.records_.push_back(frame_ref(rec, path));
        in.width_ = rec.width;
        in.height_ = rec.height;
        if (rec.calibration && rec.calibration->usable()) in.calibration_ = rec.calibration;
        in.gps_ = rec.gps;
        in.src_ = std::move(record);
    } else if (is_fff(head, got)) {
        in.kind_ = Kind::records;
        SeqIndex idx = index_seq(*src, path, SeqLimits{options.min_width, options.min_height});
        in.records_ = std::move(idx.frames);
        in.damage_ = std::move(idx.damage);
        in.format_ = in.records_.size() == 1 && in.damage_.empty() ? "FFF camera record" : "camera sequence (FFF records)";
        // The first record's size stands for the whole sequence: decode() passes it along for
        // whichever frame is asked for.
        in.width_ = idx.first.width;
        in.height_ = idx.first.height;
        if (idx.first.calibration && idx.first.calibration->usable()) in.calibration_ = idx.first.calibration;
        in.gps_ = idx.first.gps;
        in.src_ = std::move(src);
    } else if (is_tiff(head, got)) {
        in.format_ = "TIFF";
        uint32_t w = 0, h = 0;
        // If the size cannot be found here, the announcement is skipped and decode_tiff still has
        // its say on the file.
        if (tiff_dimensions(*src, &w, &h)) announce(w, h);
        in.single_ = decode_tiff(*src, path, limits);
    } else if (is_png(head, got)) {
        in.format_ = "PNG";
        // The header chunk comes first: width and height at bytes 16..23.
        uint8_t ihdr[24] = {0};
        // The short read and the chunk name are checked first, so a malformed header announces
        // nothing. The sizes are big-endian: bytes 00 00 02 80 give 640.
        if (src->read_at(0, ihdr, sizeof ihdr) == sizeof ihdr && std::memcmp(ihdr + 12, "IHDR", 4) == 0)
            announce(uint32_t(ihdr[16]) << 24 | uint32_t(ihdr[17]) << 16 | uint32_t(ihdr[18]) << 8 | ihdr[19],
                     uint32_t(ihdr[20]) << 24 | uint32_t(ihdr[21]) << 16 | uint32_t(ihdr[22]) << 8 | ihdr[23]);
        in.single_ = decode_png_gray(*src, path, limits);
    } else if (is_pgm(head, got)) {
        in.format_ = "PGM";
        const PgmHeader ph = read_pgm_header(*src, path, limits);
        announce(ph.width, ph.height);
        in.single_ = decode_pgm(*src, path, limits);
    } else {
        fail(path, "unrecognised file format (not JPEG, FFF/SEQ, TIFF, PNG or PGM; "
                   "headerless raw needs its size, --raw-size WxH)");
    }
    // Records have had their headers read but no pixels decoded, so the size can still be checked
    // and announced here. The other formats take their size from the decoded image.
    if (in.kind_ == Kind::records) {
        in.count_ = in.records_.size();
        // Sizes before any pixel is decoded.
        check_dimensions(path, in.width_, in.height_, in.max_pixels_);
        announce(in.width_, in.height_);
    } else {
        in.count_ = 1;
        in.width_ = in.single_->width;
        in.height_ = in.single_->height;
    }
    if (in.width_ < options.min_width || in.height_ < options.min_height)
        fail(path, "frame " + std::to_string(in.width_) + "x" + std::to_string(in.height_) + " is below the " +
                       std::to_string(options.min_width) + "x" + std::to_string(options.min_height) + " minimum");
    return in;
}

// Fills *into with one frame. The index is used unchecked, so callers go through frame(), which
// tests it first.
void Input::decode(size_t index, RawFrame* into) const {
    switch (kind_) {
    case Kind::single:
        *into = *single_;
        return;
    case Kind::raw:
        read_raw16_frame(*src_, index, width_, height_, path_, into);
        return;
    case Kind::records:
        break;
    }
    const FffFrameRef ref = records_[index];
    // Plain frames are read again on each request; compressed ones are worth keeping because they
    // cost a decompression.
    const bool compressed = ref.image_kind() != FffImageKind::plain;
    if (compressed) {
        // The lock covers the lookup and the copy but not the decoding below, so a slow frame does
        // not hold up threads that want others.
        std::lock_guard<std::mutex> hold(kept_->lock);
        auto it = kept_->frames.find(index);
        if (it != kept_->frames.end()) {
            *into = it->second;
            return;
        }
    }
    try {
        decode_fff_frame(*src_, ref, width_, height_, path_, max_pixels_, into);
        if (compressed) {
            std::lock_guard<std::mutex> hold(kept_->lock);
            // A 640x480 frame counts as 307200 * 2 + 96 = 614496 bytes.
            const size_t cost = into->pixels.size() * sizeof(uint16_t) + 96;  // with the map node
            // Nothing is evicted. A frame that does not fit the remaining budget is still
            // returned, and is decoded again the next time.
            if (kept_->bytes + cost <= kept_->budget) {
                kept_->frames.emplace(index, *into);
                kept_->bytes += cost;
            }
        }
    } catch (const Error& e) {
        // With a single frame the number would tell the user nothing, so the error passes on
        // unchanged.
        if (count_ == 1) throw;
        throw Error(std::string(e.what()) + " (frame " + std::to_string(index) + ")");
    }
}

std::optional<CaptureTime> Input::frame_time(size_t index) const {
    if (index >= count_) fail(path_, "frame " + std::to_string(index) + " does not exist");
    if (kind_ != Kind::records) return std::nullopt;
    // A lone record's time was already read with its calibration, which saves going back to the
    // source.
    if (count_ == 1 && calibration_) return calibration_->time;
    try {
        return read_fff_time(*src_, records_[index].record_offset, path_);
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + " (frame " + std::to_string(index) + ")");
    }
}

std::optional<Photo> Input::photo(size_t index) const {
    if (index >= count_) fail(path_, "frame " + std::to_string(index) + " does not exist");
    if (kind_ != Kind::records) return std::nullopt;
    try {
        // Opening keeps frame references rather than whole records, so the record is parsed again
        // from its offset to find the photo.
        const FffRecord rec = parse_fff(*src_, records_[index].record_offset, path_, false);
        return read_photo(*src_, rec, path_);
    } catch (const Error& e) {
        if (count_ == 1) throw;
        throw Error(std::string(e.what()) + " (frame " + std::to_string(index) + ")");
    }
}

RawFrame Input::frame(size_t index) const {
    RawFrame f;
    frame(index, &f);
    return f;
}

void Input::frame(size_t index, RawFrame* into) const {
    // The one range check on the way to decode(); without it records_[index] could read past the
    // end.
    if (index >= count_) fail(path_, "frame " + std::to_string(index) + " does not exist");
    decode(index, into);
}

}  // namespace tessivar_host
