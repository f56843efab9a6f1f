// Fuzzes one file reader of the host library on arbitrary bytes. The reader
// is chosen at build time (TESSIVAR_READER_*), giving one harness per format:
// radiometric JPEG (FLIR APP1 segments -> FFF record -> thermal frame),
// camera sequence (.seq, FFF records back to back), TIFF, PNG, PGM and
// headerless raw. A malformed file must end in tessivar_host::Error; any other
// exception, a crash, a sanitizer report or an allocation above the fuzzer's
// -malloc_limit_mb is a finding. Decoded frames must hold exactly width x
// height samples. The decoders get the pixel budget the tool's reader uses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tessivar_host/containers.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/input.h"
#include "tessivar_host/photo.h"

using namespace tessivar_host;

namespace {

const std::string kName = "fuzz-input";
const DecodeLimits kBudget{kDefaultPixelBudget, 0, 0};
constexpr size_t kMaxSeqFrames = 64;

void check(const RawFrame& f) {
    if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
        fuzzin::fail("frame size and sample count differ", static_cast<long>(f.pixels.size()),
                     static_cast<long>(f.width) * f.height);
}

void read_records(const uint8_t* data, size_t size, const std::vector<FffRecord>& records) {
    for (const auto& rec : records) {
        if (rec.offset > size || rec.extent > size - rec.offset) fuzzin::fail("record outside the file");
        // The visible photo: read within the record's data, or refused.
        try {
            const std::optional<Photo> p = read_photo(MemorySource(data, size), rec, kName);
            if (p && (rec.photo_offset > size || rec.photo_size > size - rec.photo_offset ||
                      p->bytes.size() + 32 != rec.photo_size))
                fuzzin::fail("photo outside its entry", long(rec.photo_offset), long(rec.photo_size));
        } catch (const Error&) {
        }
        try {
            check(decode_fff_frame(MemorySource(data, size), rec, kName, kDefaultPixelBudget));
        } catch (const Error&) {
        }
    }
}

void run(const uint8_t* data, size_t size) {
#if defined(TESSIVAR_READER_JPEG)
    const Bytes fff = extract_jpeg_fff(MemorySource(data, size), kName);
    const FffRecord rec = parse_fff(fff.data(), fff.size(), 0, kName);
    read_records(fff.data(), fff.size(), {rec});
#elif defined(TESSIVAR_READER_SEQ)
    // The streaming reader (index, damage, frames on demand) against the
    // reader of whole files in memory: a sequence without damage is one the
    // whole-file reader takes, with the same records and frames.
    std::vector<FffRecord> whole;
    bool whole_ok = true;
    try {
        whole = index_seq(data, size, kName);
    } catch (const Error&) {
        whole_ok = false;
    }
    Input in = Input::from_memory(Bytes(data, data + size), kName);
    if (in.damage().empty() && whole_ok && whole.size() != in.frame_count())
        fuzzin::fail("record counts differ", long(whole.size()), long(in.frame_count()));
    if (whole_ok && !whole.empty()) {
        bool same_size = true;
        for (const FffRecord& r : whole) same_size = same_size && r.width == whole[0].width && r.height == whole[0].height;
        if (same_size && !in.damage().empty()) fuzzin::fail("damage reported on a whole sequence");
    }
    const size_t n = std::min(in.frame_count(), kMaxSeqFrames);
    for (size_t i = 0; i < n; ++i) {
        try {
            in.photo(i);
        } catch (const Error&) {
        }
        try {
            RawFrame f = in.frame(i);
            check(f);
            if (f.width != in.width() || f.height != in.height()) fuzzin::fail("frame size differs from the index");
            if (whole_ok && i < whole.size()) {
                RawFrame g = decode_fff_frame(data, size, whole[i], kName);
                if (g.pixels != f.pixels) fuzzin::fail("streamed frame differs", long(i));
            }
        } catch (const Error&) {
        }
    }
#elif defined(TESSIVAR_READER_TIFF)
    check(decode_tiff(MemorySource(data, size), kName, kBudget));
#elif defined(TESSIVAR_READER_PNG)
    try {
        check(decode_png_gray(MemorySource(data, size), kName, kBudget));
    } catch (const Error&) {
    }
    const RgbImage img = decode_png_rgb8(data, size, kName, kBudget);
    if (img.rgb.size() != size_t{img.width} * img.height * 3) fuzzin::fail("RGB size");
#elif defined(TESSIVAR_READER_PGM)
    check(decode_pgm(MemorySource(data, size), kName, kBudget));
#elif defined(TESSIVAR_READER_RAW)
    // The first four bytes give the frame size the host would pass.
    if (size < 4) return;
    const uint32_t w = data[0] | (data[1] & 0x3F) << 8, h = data[2] | (data[3] & 0x3F) << 8;
    // Frames on demand through the streaming reader, the last one too.
    OpenOptions o;
    o.raw_size = RawSize{w, h};
    Input in = Input::from_memory(Bytes(data + 4, data + size), kName, o);
    for (size_t i = 0; i < std::min<size_t>(in.frame_count(), 8); ++i) check(in.frame(i));
    check(in.frame(in.frame_count() - 1));
#else
#error "define one TESSIVAR_READER_* for this harness"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        run(data, size);
    } catch (const Error&) {
        // The reader refused the file with a message: the expected outcome.
    }
    return 0;
}
