// Fuzzes one file reader of the host library on arbitrary bytes. The reader
// is chosen at build time (TESSIVAR_READER_*), giving one harness per format:
// radiometric JPEG (FLIR APP1 segments -> FFF record -> thermal frame),
// camera sequence (.seq, FFF records back to back), TIFF, PNG, PGM and
// headerless raw. A malformed file must end in tessivar_host::Error; any other
// exception, a crash or a sanitizer report is a finding. Decoded frames must
// hold exactly width x height samples.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tessivar_host/containers.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/frame.h"

using namespace tessivar_host;

namespace {

const std::string kName = "fuzz-input";

void check(const RawFrame& f) {
    if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
        fuzzin::fail("frame size and sample count differ", static_cast<long>(f.pixels.size()),
                     static_cast<long>(f.width) * f.height);
}

void read_records(const uint8_t* data, size_t size, const std::vector<FffRecord>& records) {
    for (const auto& rec : records) {
        if (rec.offset > size || rec.extent > size - rec.offset) fuzzin::fail("record outside the file");
        try {
            check(decode_fff_frame(data, size, rec, kName));
        } catch (const Error&) {
        }
    }
}

void run(const uint8_t* data, size_t size) {
#if defined(TESSIVAR_READER_JPEG)
    const Bytes fff = extract_jpeg_fff(data, size, kName);
    const FffRecord rec = parse_fff(fff.data(), fff.size(), 0, kName);
    read_records(fff.data(), fff.size(), {rec});
#elif defined(TESSIVAR_READER_SEQ)
    std::vector<FffRecord> records = index_seq(data, size, kName);
    if (records.size() > 4) records.resize(4);  // enough to reach every path, keeps runs short
    read_records(data, size, records);
#elif defined(TESSIVAR_READER_TIFF)
    check(decode_tiff(data, size, kName));
#elif defined(TESSIVAR_READER_PNG)
    try {
        check(decode_png_gray(data, size, kName));
    } catch (const Error&) {
    }
    const RgbImage img = decode_png_rgb8(data, size, kName);
    if (img.rgb.size() != size_t{img.width} * img.height * 3) fuzzin::fail("RGB size");
#elif defined(TESSIVAR_READER_PGM)
    check(decode_pgm(data, size, kName));
#elif defined(TESSIVAR_READER_RAW)
    // The first four bytes give the frame size the host would pass.
    if (size < 4) return;
    const uint32_t w = data[0] | (data[1] & 0x3F) << 8, h = data[2] | (data[3] & 0x3F) << 8;
    for (const auto& f : decode_raw16(data + 4, size - 4, w, h, kName)) check(f);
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
