// Fuzzes the self-contained operations: CE_YUVNR_Process on engines of random
// destination sizes (odd widths included) with random strengths and frames,
// CE_ImageEnhance_Process at random source sizes, CE_PC_8bitToRGB and
// CE_PD_Process. Frames and images are separately allocated at exactly the
// sizes the engine promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "tessivar.h"

using fuzzin::ByteSource;
using fuzzin::Engine;
using fuzzin::Exact;
using fuzzin::fail;

namespace {

// Runs one to three calls under a single fast form, then repeats the last one under the plain form
// and requires the same bytes. The source frame stays the same throughout, so only the strength
// varies between calls.
void noise_reduction(ByteSource& in) {
    // Mostly small frames (each sample costs a 25-tap window), odd widths often.
    const bool large = in.range(0, 15) == 0;
    const uint32_t dw = large ? in.range(32, 200) : in.range(32, 48);
    const uint32_t dh = large ? in.range(32, 120) : in.range(32, 40);
    Engine engine;
    // Source sizes start at 0, so the engine may be refused. That ends the input quietly and does
    // not count as a failure.
    if (!engine.create(in.range(0, 64), in.range(0, 64), static_cast<int32_t>(dw),
                       static_cast<int32_t>(dh), 8u << 20))
        return;
    // Two bytes per pixel: a 33 x 32 frame takes 2112 bytes.
    const size_t bytes = 2 * static_cast<size_t>(dw) * dh;
    Exact<uint8_t> src(bytes), dst(bytes);
    const bool flat = in.range(0, 7) == 0;
    if (flat) {
        // Each half of the frame gets its own constant byte, so neither has any detail.
        std::memset(src.get(), in.u8(), bytes / 2);
        std::memset(src.get() + bytes / 2, in.u8(), bytes / 2);
    } else {
        in.fill(src.get(), bytes);
    }
    const int calls = static_cast<int>(in.range(1, 3));
    const char* form = fuzzin::fast_form(dw + dh);
    for (int c = 0; c < calls; ++c) {
        // The strength set in the last round stays in the engine and also governs the plain run
        // below. Each round overwrites dst, so the comparison sees the last frame only.
        engine.set(CE_KEY_NR_STRENGTH, in.u8());
        fuzzin::UseForm use(form);
        if (CE_YUVNR_Process(engine.handle, src.get(), dst.get()) != CE_OK) fail("YUVNR code");
    }
    // The plain scalar form gives the same frame (strengths of 105 and above
    // reuse the weights the engine holds, so the same engine runs it).
    {
        Exact<uint8_t> scalar(bytes);
        int32_t rc;
        {
            // The form is chosen through an environment variable that the destructor clears, so
            // this scope must enclose the call.
            fuzzin::UseForm use("plain");
            rc = CE_YUVNR_Process(engine.handle, src.get(), scalar.get());
        }
        if (rc != CE_OK) fail("YUVNR code (scalar)");
        if (std::memcmp(scalar.get(), dst.get(), bytes) != 0) fail("YUVNR: the plain forms differ from", form);
    }
    if (CE_YUVNR_Process(engine.handle, nullptr, dst.get()) != CE_ERR_NULL) fail("YUVNR null src");
    if (CE_YUVNR_Process(nullptr, src.get(), dst.get()) != CE_ERR_NULL) fail("YUVNR null engine");
}

void enhancement(ByteSource& in) {
    // A quarter of the byte values lead to widths of 0 to 4, which exercise very short rows.
    const uint32_t sw = in.range(0, 3) == 0 ? in.range(0, 4) : in.range(1, 120);
    const uint32_t sh = in.range(0, 100);
    Engine engine;
    if (!engine.create(sw, sh, 32, 32, 8u << 20)) return;
    const size_t n = static_cast<size_t>(sw) * sh;
    Exact<uint8_t> mask(n), image(n), before(n);
    Exact<int8_t> delta(n);
    in.fill(mask.get(), n);
    in.fill(delta.get(), n);
    in.fill(image.get(), n);
    // The call changes image in place, so the expected values need this earlier copy.
    std::memcpy(before.get(), image.get(), n);
    {
        fuzzin::UseForm use(fuzzin::fast_form(sw + sh));
        if (CE_ImageEnhance_Process(engine.handle, mask.get(), delta.get(), image.get()) != CE_OK)
            fail("ImageEnhance code");
    }
    for (size_t i = 0; i < n; ++i) {
        // An int holds the sum before clamping: 250 + 10 gives 260 and becomes 255, while 5 - 20
        // gives -15 and becomes 0. Pixels whose mask is 230 or more must stay unchanged.
        int expect = before[i];
        if (mask[i] < 230) {
            expect += delta[i];
            expect = expect < 0 ? 0 : (expect > 255 ? 255 : expect);
        }
        if (image[i] != expect) fail("ImageEnhance value", static_cast<long>(i), image[i]);
    }
    if (CE_ImageEnhance_Process(engine.handle, mask.get(), nullptr, image.get()) != CE_ERR_PARAM)
        fail("ImageEnhance null delta");
}

void palette_to_rgb(ByteSource& in) {
    const int32_t mode = in.range(0, 3) == 0 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(in.range(0, 1));
    const uint32_t count = in.range(0, 300);
    // Mode 1 reads 20 entries further on; the palette is long enough for both.
    Exact<uint32_t> palette(CE_PALETTE_ENTRIES + 20);
    in.fill(palette.get(), palette.bytes());
    Exact<int32_t> indices(count);
    for (uint32_t i = 0; i < count; ++i) indices[i] = static_cast<int32_t>(in.range(0, 255));
    Exact<uint32_t> out(count);
    const int32_t rc = CE_PC_8bitToRGB(mode, indices.get(), count, palette.get(), out.get());
    // Only the low byte of the mode counts, so 256 is expected to work as mode 0, while 2 must
    // give CE_ERR_MODE.
    const uint8_t m = static_cast<uint8_t>(mode);
    if (rc != (m <= 1 ? CE_OK : CE_ERR_MODE)) fail("PC_8bitToRGB code", rc, mode);
    // Exact presets out to 0xA5 bytes, so an entry the call never wrote fails here too.
    for (uint32_t i = 0; rc == CE_OK && i < count; ++i)
        if (out[i] >> 24) fail("RGB word high byte", static_cast<long>(i));
}

void dew_point(ByteSource& in) {
    CE_PDParam p;
    in.fill(&p, sizeof p);
    static const uint8_t modes[] = {1, 2, 0, 3};
    p.mode = in.pick(modes);
    CE_PDOut out;
    // The preset bytes match neither valid direction, so mode 2 fails if direction is left
    // unwritten.
    std::memset(&out, 0x5C, sizeof out);
    if (CE_PD_Process(&p, &out) != CE_OK) fail("PD_Process code");
    if (p.mode == 2 && out.direction != 1 && out.direction != 2) fail("direction", out.direction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    // The first byte modulo 4 selects the operation: 6 runs palette_to_rgb, and an empty input
    // reads as 0 and runs noise_reduction.
    switch (in.range(0, 3)) {
    case 0: noise_reduction(in); break;
    case 1: enhancement(in); break;
    case 2: palette_to_rgb(in); break;
    default: dew_point(in);
    }
    return 0;
}
