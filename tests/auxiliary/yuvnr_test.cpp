/*
 * Tests the YUV noise filter by comparing its output with a slow reference or with values worked
 * out by hand. A frame holds w*h Y bytes followed by w*h bytes of interleaved U and V samples.
 * Filter sets the strength, runs CE_YUVNR_Process into a pre-patterned destination and returns it,
 * while FrameRef splits the planes and passes them to FilterPlaneRef. The engine keeps its
 * selected weights between runs, so the order of strengths matters where a test reuses one engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kernel_forms.h"
#include "auxiliary/auxiliary.h"
#include "aux_engine.h"
#include "tessivar.h"

namespace {

using auxtest::AuxEngine;
using Bytes = std::vector<uint8_t>;

// ---- Independent reference, transcribed directly -------------------------

int MirrorRef(int k, int n) {
    // Reflects a window coordinate about the edge sample without repeating it: with n = 32, -2
    // becomes 2 and 33 becomes 29. Needs n of 3 or more; with n = 2, -2 would map to 2, outside
    // the plane.
    if (k == -1) return 1;
    if (k == -2) return 2;
    if (k == n) return n - 2;
    if (k == n + 1) return n - 3;
    return k;
}

// Weighted mean over a 5x5 window, where a neighbour's weight depends on how far its value is from
// the centre, not on its position. in and out must be different buffers, since later samples still
// read unfiltered neighbours.
void FilterPlaneRef(const uint8_t* weight, int w, int h, const uint8_t* in, uint8_t* out) {
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int c = in[y * w + x];
            unsigned sum = 0, total = 0;
            for (int ky = y - 2; ky <= y + 2; ky++) {
                for (int kx = x - 2; kx <= x + 2; kx++) {
                    int v = in[MirrorRef(ky, h) * w + MirrorRef(kx, w)];
                    int d = v > c ? v - c : c - v;
                    // The table has 40 entries, so larger differences share the last one, which is
                    // not zero at high strengths (13 in row 20).
                    if (d > 39) d = 39;
                    total += weight[d];
                    sum += weight[d] * v;
                }
            }
            // With a loaded row the centre alone adds 255 to total. The floor of 1 matters for an
            // all-zero table, where the result becomes 0 instead of a division by zero.
            out[y * w + x] = uint8_t(sum / std::max(total, 1u));
        }
    }
}

// Whole frame: Y filtered at full width; the first (W/2) x H pairs filtered
// as U and V planes; any chroma byte past them copied from src.
Bytes FrameRef(const uint8_t* weight, int w, int h, const Bytes& src) {
    // At odd widths cw rounds down: 33x32 gives n = 1056 and 512 pairs, leaving 1056 - 1024 = 32
    // chroma bytes unpaired.
    const int n = w * h, cw = w / 2, pairs = cw * h;
    Bytes dst(src.size(), 0);
    FilterPlaneRef(weight, w, h, src.data(), dst.data());
    Bytes u(pairs), v(pairs), uo(pairs), vo(pairs);
    for (int j = 0; j < pairs; j++) {
        u[j] = src[n + 2 * j];
        v[j] = src[n + 2 * j + 1];
    }
    FilterPlaneRef(weight, cw, h, u.data(), uo.data());
    FilterPlaneRef(weight, cw, h, v.data(), vo.data());
    for (int j = 0; j < pairs; j++) {
        dst[n + 2 * j] = uo[j];
        dst[n + 2 * j + 1] = vo[j];
    }
    for (int b = n + 2 * pairs; b < 2 * n; b++) dst[b] = src[b];
    return dst;
}

// ---- Frame helpers -------------------------------------------------------

struct Frame {
    int w, h;
    Bytes data;
    Frame(int w_, int h_, uint8_t fill = 0) : w(w_), h(h_), data(size_t(2) * w_ * h_, fill) {}
    int n() const { return w * h; }
    int cw() const { return w / 2; }
    uint8_t& y(int x, int r) { return data[size_t(r) * w + x]; }
    // Chroma rows are packed at cw() pairs each, so at odd widths a row takes w - 1 bytes and the
    // leftover bytes collect at the end of the frame.
    uint8_t& u(int x, int r) { return data[n() + 2 * (size_t(r) * cw() + x)]; }
    uint8_t& v(int x, int r) { return data[n() + 2 * (size_t(r) * cw() + x) + 1]; }
};

// Runs the filter on a copy of src; dst starts out as a pattern.
Frame Filter(AuxEngine& eng, int strength, const Frame& src) {
    // The weights are selected inside CE_YUVNR_Process, not here, so a strength above 104 leaves
    // the row of the previous run in force.
    eng.set_strength(strength);
    Frame dst(src.w, src.h, 0xEE);
    EXPECT_EQ(CE_YUVNR_Process(eng.get(), src.data.data(), dst.data.data()), CE_OK);
    return dst;
}

// Valid for strengths 0 to 104 only, since row 20 is the last.
const uint8_t* Row(int strength) { return tessivar::nr_weight_rows[strength / 5]; }

// ---- Behaviour -----------------------------------------------------------

TEST(YuvNr, FlatFrameUnchangedAtEveryStrength) {
    AuxEngine eng(32, 32, 32, 32);
    // With every difference 0, the mean equals the sample whatever the row. Distinct Y, U and V
    // levels expose mixed-up planes.
    Frame src(32, 32);
    for (int r = 0; r < 32; r++)
        for (int x = 0; x < 32; x++) src.y(x, r) = 77;
    for (int r = 0; r < 32; r++)
        for (int x = 0; x < 16; x++) {
            src.u(x, r) = 140;
            src.v(x, r) = 90;
        }
    for (int s = 0; s <= 104; s++) {
        Frame dst = Filter(eng, s, src);
        ASSERT_EQ(dst.data, src.data) << "strength " << s;
    }
}

TEST(YuvNr, CheckerboardTruncatesTheMean) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32);
    auto board = [](int x, int r) { return uint8_t((x + r) % 2 ? 104 : 100); };
    for (int r = 0; r < 32; r++) {
        for (int x = 0; x < 32; x++) src.y(x, r) = board(x, r);
        for (int x = 0; x < 16; x++) src.u(x, r) = src.v(x, r) = board(x, r);
    }
    // Mirroring keeps parity, so each window holds 13 samples of the centre's value and 12 that
    // differ by 4. Row 0 weighs those 35: the shift is 4 * 420 / 3735 = 0.45, so 100.45 gives 100
    // and 103.55 gives 103. Row 20 weighs them 247: the shift is 1.89, giving 101 and 102.
    struct Case {
        int strength, low, high;
    } cases[] = {{0, 100, 103}, {100, 101, 102}};
    for (const Case& c : cases) {
        Frame dst = Filter(eng, c.strength, src);
        for (int r = 0; r < 32; r++) {
            for (int x = 0; x < 32; x++)
                ASSERT_EQ(dst.y(x, r), board(x, r) == 100 ? c.low : c.high)
                    << "strength " << c.strength << " y at " << x << "," << r;
            for (int x = 0; x < 16; x++) {
                const int want = board(x, r) == 100 ? c.low : c.high;
                ASSERT_EQ(dst.u(x, r), want) << "u at " << x << "," << r;
                ASSERT_EQ(dst.v(x, r), want) << "v at " << x << "," << r;
            }
        }
    }
}

TEST(YuvNr, SpikeSurvivesOrIsPulledDown) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32, 50);
    src.y(16, 16) = 100;
    src.y(0, 0) = 100;  // a corner spike sees itself once, like an inner one
    // At strength 100 the 24 neighbours differ by 50, clamped to 39 with weight 13: (100 * 255 +
    // 24 * 50 * 13) / (255 + 24 * 13) = 41100 / 567 = 72.49, cut to 72. Row 0 weighs them 0, so
    // the spike stays. Flat samples near a spike rise by about 0.1, which truncation removes.
    struct Case {
        int strength, spike;
    } cases[] = {{0, 100}, {100, 72}};
    for (const Case& c : cases) {
        Frame dst = Filter(eng, c.strength, src);
        for (int r = 0; r < 32; r++)
            for (int x = 0; x < 32; x++) {
                const bool spike = (x == 16 && r == 16) || (x == 0 && r == 0);
                ASSERT_EQ(dst.y(x, r), spike ? c.spike : 50)
                    << "strength " << c.strength << " at " << x << "," << r;
            }
        for (int i = 32 * 32; i < 2 * 32 * 32; i++) ASSERT_EQ(dst.data[i], 50);
    }
}

TEST(YuvNr, RampEdgeIsPulledUpByMirroredColumns) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32, 128);
    for (int r = 0; r < 32; r++)
        for (int x = 0; x < 16; x++) src.u(x, r) = uint8_t(10 * x);

    // Neighbouring columns differ by 10, which row 0 weighs 0.
    Frame dst = Filter(eng, 0, src);
    EXPECT_EQ(dst.data, src.data);

    dst = Filter(eng, 50, src);
    // Column 0 sees 20, 10, 0, 10, 20 in each window row. Table row 10 weighs difference 10 as 117
    // and 20 as 11: (2 * 10 * 117 + 2 * 20 * 11) / (255 + 234 + 22) = 2780 / 511 = 5.44, cut to 5.
    for (int r = 0; r < 32; r++) EXPECT_EQ(dst.u(0, r), 5) << r;
    EXPECT_EQ(dst.data, FrameRef(Row(50), 32, 32, src.data));
}

TEST(YuvNr, HighStrengthOnFreshEngineGivesZeros) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32);
    std::mt19937 rng(5);
    for (uint8_t& b : src.data) b = uint8_t(rng());
    // No row has been loaded on this engine, so the weights are still zero and both the weighted
    // sum and the total are 0.
    Frame dst = Filter(eng, 200, src);
    EXPECT_EQ(dst.data, Bytes(src.data.size(), 0));
}

TEST(YuvNr, HighStrengthKeepsPreviousWeights) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32);
    std::mt19937 rng(6);
    for (uint8_t& b : src.data) b = uint8_t(100 + rng() % 20);
    const Frame at50 = Filter(eng, 50, src);
    const Frame at200 = Filter(eng, 200, src);
    EXPECT_EQ(at200.data, at50.data);
    EXPECT_EQ(std::memcmp(eng.get()->nr_weights, Row(50), 40), 0);
    // Proves the equality above means something: another row does change this frame.
    const Frame at0 = Filter(eng, 0, src);
    EXPECT_NE(at0.data, at50.data);
}

TEST(YuvNr, NullArgumentsChangeNothing) {
    AuxEngine eng(32, 32, 32, 32);
    Frame src(32, 32, 9), dst(32, 32, 0xEE);
    ASSERT_EQ(CE_YUVNR_Process(eng.get(), src.data.data(), dst.data.data()), CE_OK);
    std::fill(dst.data.begin(), dst.data.end(), 0xEE);

    eng.set_strength(0);  // would select row 0 if it got that far
    EXPECT_EQ(CE_YUVNR_Process(eng.get(), src.data.data(), nullptr), CE_ERR_NULL);
    EXPECT_EQ(CE_YUVNR_Process(eng.get(), nullptr, dst.data.data()), CE_ERR_NULL);
    EXPECT_EQ(CE_YUVNR_Process(nullptr, src.data.data(), dst.data.data()), CE_ERR_NULL);
    // Row 0 was already loaded by the successful call, so this check alone could not reveal a
    // selection by the failing ones; the second half repeats it with row 10 in place.
    EXPECT_EQ(std::memcmp(eng.get()->nr_weights, tessivar::nr_weight_rows[0], 40), 0);
    EXPECT_EQ(dst.data, Bytes(dst.data.size(), 0xEE));

    // Same with weights from a different row in place.
    eng.set_strength(50);
    ASSERT_EQ(CE_YUVNR_Process(eng.get(), src.data.data(), dst.data.data()), CE_OK);
    eng.set_strength(0);
    EXPECT_EQ(CE_YUVNR_Process(eng.get(), src.data.data(), nullptr), CE_ERR_NULL);
    EXPECT_EQ(std::memcmp(eng.get()->nr_weights, Row(50), 40), 0);
}

// ---- Against the reference on random frames -----------------------------

void FillNoisy(Bytes& data, std::mt19937& rng) {
    // Mostly small fluctuations around slowly varying levels, with some
    // outliers, so that every weight of the table gets used.
    int level = 128;
    for (uint8_t& b : data) {
        if (rng() % 64 == 0) level = int(rng() % 256);
        // Offsets run from -20 to 20, so two samples on one level can differ by up to 40, just
        // past the last table index.
        int v = level + int(rng() % 41) - 20;
        if (rng() % 50 == 0) v = int(rng() % 256);
        b = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

TEST(YuvNr, MatchesReferenceOnRandomFrames) {
    const int sizes[][2] = {{32, 32}, {34, 32}, {33, 32}, {33, 33}, {47, 35}, {64, 48}, {161, 37}};
    // A strength up to 104 has to come first: a fresh engine has zero weights, which Row cannot
    // express. 180 comes after 104 and must reuse its row 20.
    const int strengths[] = {0, 7, 23, 50, 77, 99, 104, 180};
    std::mt19937 rng(2024);
    for (const auto& sz : sizes) {
        AuxEngine eng(32, 32, sz[0], sz[1]);
        int last = -1;
        for (int s : strengths) {
            SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " strength " << s);
            Frame src(sz[0], sz[1]);
            FillNoisy(src.data, rng);
            if (s <= 104) last = s;
            Frame dst = Filter(eng, s, src);
            ASSERT_EQ(dst.data, FrameRef(Row(last), sz[0], sz[1], src.data));
        }
    }
}

TEST(YuvNr, WidePlaneMatchesReference) {
    // Wider or taller than a signed 16-bit window position can address;
    // handled the same way as any other plane.
    const int sizes[][2] = {{32771, 32}, {32, 32771}};
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1];
        AuxEngine eng(32, 32, w, h);
        Frame src(w, h);
        std::mt19937 rng(77);
        FillNoisy(src.data, rng);
        Frame dst = Filter(eng, 60, src);
        ASSERT_EQ(dst.data, FrameRef(Row(60), w, h, src.data)) << w << "x" << h;
    }
}

// ---- Odd widths: bounds and what the unpaired samples get ---------------

TEST(YuvNr, OddWidthStaysInsideBuffersAndPassesUnfilteredChromaThrough) {
    const int sizes[][2] = {{33, 32}, {33, 33}, {35, 37}, {63, 41}};
    std::mt19937 rng(31);
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1], n = w * h, filtered = (w / 2) * h;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        AuxEngine eng(32, 32, w, h);
        eng.set_strength(40);

        const size_t guard = 64;
        Bytes src(2 * n + 2 * guard, 0x11), dst(2 * n + 2 * guard, 0x22);
        for (int i = 0; i < 2 * n; i++) src[guard + i] = uint8_t(rng());
        const Bytes src_before = src;
        ASSERT_EQ(CE_YUVNR_Process(eng.get(), src.data() + guard, dst.data() + guard), CE_OK);

        EXPECT_EQ(src, src_before);
        for (size_t i = 0; i < guard; i++) {
            ASSERT_EQ(dst[i], 0x22) << "before dst " << i;
            ASSERT_EQ(dst[guard + 2 * n + i], 0x22) << "after dst " << i;
        }
        const Bytes frame_src(src.begin() + guard, src.end() - guard);
        const Bytes frame_dst(dst.begin() + guard, dst.end() - guard);
        EXPECT_EQ(frame_dst, FrameRef(Row(40), w, h, frame_src));
        // Pairs past the (W/2) x H chroma planes, and a lone last byte, come
        // straight from src.
        for (int b = n + 2 * filtered; b < 2 * n; b++)
            ASSERT_EQ(frame_dst[b], frame_src[b]) << b;

        // In the work memory only the first (W/2) x H bytes of each chroma
        // plane may change.
        const CE_Engine* e = eng.get();
        const uint8_t* planes[] = {e->nr_u_in, e->nr_v_in, e->nr_u_out, e->nr_v_out};
        // Scans the whole work area, so a write between or beyond the four planes is caught too.
        // For 33x32 each plane may change in 16 * 32 = 512 bytes.
        for (size_t i = 0; i < eng.work_size(); i++) {
            const uint8_t* p = eng.work() + i;
            bool in_plane = false;
            for (const uint8_t* q : planes) in_plane |= (p >= q && p < q + filtered);
            if (!in_plane) ASSERT_EQ(*p, AuxEngine::kPattern) << "work byte " << i;
        }
    }
}

// ---- Planes narrower than the window -------------------------------------

TEST(NrFilterPlane, TinyPlanesNeverLeaveThePlane) {
    // The plane sits between zero guards; any read outside it would pull
    // the flat value down at strength 100, where difference 39 weighs 13.
    const int dims[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 7}, {7, 1}, {2, 5}, {5, 2}, {3, 3}};
    AuxEngine eng(32, 32, 32, 32);
    // nr_filter_plane is given no strength and works with the weights already in the engine, so
    // they must be selected first.
    tessivar::nr_select_weights(eng.get(), 100);
    for (const auto& form : tessivar_test::all_kernel_forms()) {
    const tessivar::Kernels k = form.kernels;
    for (const auto& d : dims) {
        const int w = d[0], h = d[1], guard = 64;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << form.name);
        Bytes in(w * h + 2 * guard, 0), out(w * h + 2 * guard, 0x33);
        // A single zero read from the guard would give 24 * 255 * 200 / (24 * 255 + 13) = 199.6,
        // cut to 199, so even one stray read fails the test.
        for (int i = 0; i < w * h; i++) in[guard + i] = 200;
        tessivar::nr_filter_plane(k, eng.get(), w, h, in.data() + guard, out.data() + guard);
        for (int i = 0; i < w * h; i++) ASSERT_EQ(out[guard + i], 200) << i;
        for (int i = 0; i < guard; i++) {
            ASSERT_EQ(out[i], 0x33);
            ASSERT_EQ(out[guard + w * h + i], 0x33);
        }
    }
    // Exactly sized planes of random content, for memory checkers.
    std::mt19937 rng(9);
    for (const auto& d : dims) {
        Bytes in(d[0] * d[1]), out(d[0] * d[1]);
        for (uint8_t& b : in) b = uint8_t(rng());
        tessivar::nr_filter_plane(k, eng.get(), d[0], d[1], in.data(), out.data());
        // MirrorRef needs at least 3 samples each way, so of these sizes only 3x3 is compared; the
        // others run just for their memory accesses.
        if (d[0] >= 3 && d[1] >= 3) {
            Bytes want(in.size());
            FilterPlaneRef(eng.get()->nr_weights, d[0], d[1], in.data(), want.data());
            EXPECT_EQ(out, want);
        }
    }
    // A single sample is its own mean whatever its value.
    uint8_t one = 17, result = 0;
    tessivar::nr_filter_plane(k, eng.get(), 1, 1, &one, &result);
    EXPECT_EQ(result, 17);
    }
}

TEST(YuvNr, OneColumnFrameCopiesAllChroma) {
    // A destination width of 1 leaves no chroma plane: every chroma byte
    // passes through, the Y column is filtered on its own.
    // Only the low 16 bits of the width are kept: 65537 becomes 1.
    AuxEngine eng(32, 32, 65536 + 1, 40);
    ASSERT_EQ(eng.get()->dst_width, 1);
    // Laid out for the kept width of 1: 40 Y bytes, then 40 chroma bytes.
    Frame src(1, 40);
    std::mt19937 rng(3);
    for (uint8_t& b : src.data) b = uint8_t(rng());
    // A flat Y column must come back as 90, while the random chroma after it would show any
    // filtering.
    for (int r = 0; r < 40; r++) src.data[r] = 90;
    Frame dst = Filter(eng, 20, src);
    for (int r = 0; r < 40; r++) EXPECT_EQ(dst.data[r], 90);
    for (int i = 40; i < 80; i++) EXPECT_EQ(dst.data[i], src.data[i]);
}

}  // namespace
