// The fast noise-reduction pass against the scalar reference, byte for
// byte: every weight row, all-zero and arbitrary weight tables, random and
// low-contrast planes, sizes from 1 x 1 to wider than one column block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "auxiliary/auxiliary.h"
#include "aux_engine.h"
#include "engine/engine.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

struct Size {
    uint32_t w, h;
};

const Size kSizes[] = {{1, 1},  {2, 3},  {3, 3},   {5, 7},    {8, 8},   {9, 13},
                       {16, 3}, {17, 5}, {31, 17}, {33, 40},  {64, 6},  {100, 9},
                       {3, 40}, {520, 6}, {1030, 5}, {1100, 3}};

// Random plane: uniform, or a noisy flat area (differences mostly below 40,
// so every weight entry is used), or sparse edges.
std::vector<uint8_t> make_plane(uint32_t w, uint32_t h, uint32_t seed, int kind) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(size_t(w) * h);
    for (size_t i = 0; i < p.size(); ++i) {
        switch (kind) {
            case 0: p[i] = uint8_t(rng()); break;
            case 1: p[i] = uint8_t(120 + rng() % 45); break;
            default: p[i] = (rng() % 7 == 0) ? uint8_t(rng()) : uint8_t(60 + rng() % 5); break;
        }
    }
    return p;
}

void expect_same(const uint8_t* weights, uint32_t seed, const char* what) {
    CE_Engine engine{};
    std::memcpy(engine.nr_weights, weights, 40);
    for (const Size& s : kSizes) {
        for (int kind = 0; kind < 3; ++kind) {
            const auto in = make_plane(s.w, s.h, seed + kind * 7919 + s.w * 31 + s.h, kind);
            std::vector<uint8_t> ref(in.size() + 32, 0xEE);
            tessivar::nr_filter_plane_ref(&engine, s.w, s.h, in.data(), ref.data());
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                std::vector<uint8_t> fast(in.size() + 32, 0xEE);
                tessivar::nr_filter_plane(form.kernels, &engine, s.w, s.h, in.data(),
                                               fast.data());
                ASSERT_EQ(ref, fast) << what << " " << s.w << "x" << s.h << " kind " << kind
                                     << " form " << form.name;
            }
        }
    }
}

TEST(NrFilterFast, MatchesReferenceForEveryWeightRow) {
    for (int row = 0; row < 21; ++row) {
        expect_same(tessivar::nr_weight_rows[row], 1000 + row, "row");
    }
}

TEST(NrFilterFast, MatchesReferenceForZeroAndArbitraryWeights) {
    const uint8_t zero[40] = {};
    expect_same(zero, 5, "zero");
    std::mt19937 rng(77);
    for (int t = 0; t < 6; ++t) {
        uint8_t w[40];
        // Arbitrary, not monotone; some tables end in a long flat tail,
        // some change right up to entry 39.
        for (auto& v : w) v = uint8_t(rng());
        if (t % 2 == 0) {
            for (int d = 10 + 7 * t; d < 40; ++d) w[d] = w[39];
        }
        if (t == 3) {  // a zero tail after irregular weights (no clamping needed)
            for (int d = 21; d < 40; ++d) w[d] = 0;
        }
        expect_same(w, 200 + t, "arbitrary");
    }
}

// The vector forms divide in float and truncate: for every weight total
// (1 .. 25 * 255) and mean (0 .. 255) that equals the integer quotient, at a
// remainder of 0, 1 and total - 1 (the quotient closest to the next integer).
TEST(NrFilterFast, TruncatedFloatQuotientIsTheIntegerQuotient) {
    for (uint32_t total = 1; total <= 25 * 255; ++total) {
        for (uint32_t q = 0; q <= 255; ++q) {
            for (uint32_t r : {0u, 1u, total - 1}) {
                if (r >= total) continue;
                const uint32_t sum = q * total + r;
                const float f = static_cast<float>(sum) / static_cast<float>(total);
                ASSERT_EQ(static_cast<uint32_t>(f), q) << sum << " / " << total;
            }
        }
    }
}

// Weight tables at the quotient's edges: the largest total (every weight
// 255, so the sum reaches 25 * 255 * 255 on bright planes), a total of 1
// (only the centre weighs), and a heavy centre beside light neighbours.
TEST(NrFilterFast, MatchesReferenceAtTheQuotientEdges) {
    uint8_t w[40];
    std::memset(w, 255, sizeof w);
    expect_same(w, 31, "all 255");
    std::memset(w, 0, sizeof w);
    w[0] = 1;
    expect_same(w, 32, "centre only");
    std::memset(w, 1, sizeof w);
    w[0] = 255;
    expect_same(w, 33, "heavy centre");

    // Bright and dark two-level planes with every weight 255.
    CE_Engine engine{};
    std::memset(engine.nr_weights, 255, 40);
    std::mt19937 rng(34);
    for (uint8_t base : {uint8_t(0), uint8_t(254)}) {
        std::vector<uint8_t> in(71 * 9);
        for (auto& v : in) v = uint8_t(base + rng() % 2);
        std::vector<uint8_t> ref(in.size());
        tessivar::nr_filter_plane_ref(&engine, 71, 9, in.data(), ref.data());
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            std::vector<uint8_t> fast(in.size());
            tessivar::nr_filter_plane(form.kernels, &engine, 71, 9, in.data(), fast.data());
            ASSERT_EQ(ref, fast) << "base " << int(base) << " form " << form.name;
        }
    }
}

TEST(NrFilterFast, FlatPlaneStaysFlat) {
    // Sanity anchor independent of the reference: a flat plane is unchanged.
    CE_Engine engine{};
    std::memcpy(engine.nr_weights, tessivar::nr_weight_rows[10], 40);
    const std::vector<uint8_t> in(37 * 29, 93);
    std::vector<uint8_t> out(in.size(), 0);
    tessivar::nr_filter_plane(tessivar::processor_kernels(), &engine, 37, 29, in.data(),
                                   out.data());
    EXPECT_EQ(in, out);
}

}  // namespace

namespace {

// Chroma split and merge of every form against the plain ones, at pair
// counts around each vector width (16 on SSE/NEON, 32 on AVX2, up to 256 on
// SVE), with guard bytes after each output.
TEST(NrFilterFast, ChromaSplitAndMergeMatchPlainForms) {
    for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 255u, 257u, 1001u}) {
        const auto src = tessivar_test::random_bytes(2 * size_t(n), n + 61);
        std::vector<uint8_t> ra(n + 8, 0xEE), rb(n + 8, 0xEE), rm(2 * size_t(n) + 8, 0xEE);
        tessivar::split_pairs_ref(src.data(), n, ra.data(), rb.data());
        tessivar::merge_pairs_ref(ra.data(), rb.data(), n, rm.data());
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            std::vector<uint8_t> a(n + 8, 0xEE), b(n + 8, 0xEE), m(2 * size_t(n) + 8, 0xEE);
            tessivar::split_pairs(form.kernels, src.data(), n, a.data(), b.data());
            tessivar::merge_pairs(form.kernels, a.data(), b.data(), n, m.data());
            ASSERT_EQ(ra, a) << n << " " << form.name;
            ASSERT_EQ(rb, b) << n << " " << form.name;
            ASSERT_EQ(rm, m) << n << " " << form.name;
        }
    }
}

TEST(NrFilterFast, WholeFrameMatchesScalarForms) {
    // Split, three passes and merge, with the scalar forms forced or not.
    for (uint32_t w : {32u, 66u, 640u}) {
        const uint32_t h = 37, n = w * h;
        const auto src = tessivar_test::random_bytes(2 * size_t(n), w, 60);
        std::vector<uint8_t> u_in(n / 2), v_in(n / 2), u_out(n / 2), v_out(n / 2);
        CE_Engine engine{};
        engine.dst_width = uint16_t(w);
        engine.dst_height = uint16_t(h);
        engine.nr_u_in = u_in.data();
        engine.nr_v_in = v_in.data();
        engine.nr_u_out = u_out.data();
        engine.nr_v_out = v_out.data();
        std::memcpy(engine.nr_weights, tessivar::nr_weight_rows[12], 40);
        std::vector<uint8_t> ref(2 * size_t(n)), fast(2 * size_t(n));
        tessivar::nr_filter_frame(tessivar::kPlainKernels, &engine, src.data(), ref.data());
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            tessivar::nr_filter_frame(form.kernels, &engine, src.data(), fast.data());
            ASSERT_EQ(ref, fast) << w << " " << form.name;
        }
    }
}

}  // namespace

namespace {

// Adversarial planes: extreme 0/255 patterns, differences straddling the
// clamp at 39 and the 16-entry lookup slices, binary noise.
std::vector<uint8_t> adversarial_plane(uint32_t w, uint32_t h, int kind, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            switch (kind) {
                case 0: v = (x + y) % 2 ? 255 : 0; break;              // checkerboard
                case 1: v = ((x / 2) + (y / 2)) % 2 ? 0 : 255; break;  // 2x2 checkerboard
                case 2: v = x % 3 == 0 ? 255 : 0; break;               // columns
                case 3: {  // centre 100, neighbours 100 +- 14..17, 30..33, 38..41
                    static const int kOff[] = {0, 14, 15, 16, 17, 30, 31, 32, 33, 38, 39, 40, 41};
                    const int off = kOff[rng() % 13];
                    v = uint8_t(rng() % 2 ? 100 + off : 100 - off);
                    break;
                }
                case 4: v = rng() % 2 ? 255 : 0; break;  // binary noise
                case 5: v = uint8_t(rng()); break;
                default: v = 255; break;
            }
            p[size_t(y) * w + x] = v;
        }
    }
    return p;
}

// Weight tables beyond the 21 rows: zero, all 255, a flat non-zero tail
// from difference 3 on, only difference 39 weighted, steps at the slice
// boundaries 15/16 and 31/32.
std::vector<std::vector<uint8_t>> weight_tables() {
    std::vector<std::vector<uint8_t>> t;
    for (int r = 0; r < 21; ++r) {
        t.emplace_back(tessivar::nr_weight_rows[r], tessivar::nr_weight_rows[r] + 40);
    }
    t.emplace_back(40, 0);
    t.emplace_back(40, 255);
    std::vector<uint8_t> tail(40, 7);
    tail[0] = 255, tail[1] = 200, tail[2] = 90;
    t.push_back(tail);
    std::vector<uint8_t> last(40, 0);
    last[39] = 255;
    t.push_back(last);
    std::vector<uint8_t> steps(40, 0);
    for (int d = 0; d < 40; ++d) steps[d] = uint8_t(d < 16 ? 250 : d < 32 ? 120 : 3);
    steps[15] = 1, steps[31] = 255;
    t.push_back(steps);
    return t;
}

void expect_fast_matches(const CE_Engine& engine, uint32_t w, uint32_t h, int kind,
                         const char* what) {
    const auto in = adversarial_plane(w, h, kind, w * 131 + h * 7 + kind);
    std::vector<uint8_t> ref(in.size(), 0xEE);
    tessivar::nr_filter_plane_ref(&engine, w, h, in.data(), ref.data());
    for (const auto& form : tessivar_test::fast_kernel_forms()) {
        std::vector<uint8_t> fast(in.size(), 0x11);
        tessivar::nr_filter_plane(form.kernels, &engine, w, h, in.data(), fast.data());
        ASSERT_EQ(ref, fast) << what << " " << w << "x" << h << " kind " << kind << " form "
                             << form.name;
    }
}

TEST(NrFilterFast, AdversarialPlanesEveryWidthFrom32To70) {
    const auto tables = weight_tables();
    for (size_t t = 0; t < tables.size(); ++t) {
        CE_Engine engine{};
        std::memcpy(engine.nr_weights, tables[t].data(), 40);
        for (uint32_t w = 32; w <= 70; ++w) {
            for (uint32_t h : {5u, 8u}) {
                for (int kind = 0; kind < 7; ++kind) {
                    expect_fast_matches(engine, w, h, kind, "table");
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(NrFilterFast, AdversarialTallNarrowAndBlockEdgePlanes) {
    const auto tables = weight_tables();
    const Size sizes[] = {{3, 300}, {4, 257}, {7, 300}, {8, 200}, {15, 301}, {16, 300},
                          {17, 129}, {23, 64}, {511, 4}, {512, 5}, {513, 3}, {517, 4},
                          {519, 3}, {1024, 3}, {1025, 3}};
    for (size_t t = 0; t < tables.size(); t += 2) {
        CE_Engine engine{};
        std::memcpy(engine.nr_weights, tables[t].data(), 40);
        for (const Size& s : sizes) {
            for (int kind = 0; kind < 7; ++kind) {
                expect_fast_matches(engine, s.w, s.h, kind, "table");
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The public call with the fast forms and with the scalar forms forced by
// the environment, over a strength sequence that includes 105 and above
// (previous weights kept) and, on a new engine, a first call at 200.
TEST(NrFilterFast, PublicCallForcedScalarMatchesFastOnAdversarialFrames) {
    struct Shape {
        int32_t w, h;
    };
    std::vector<Shape> shapes;
    for (int32_t w = 32; w <= 70; ++w) shapes.push_back({w, 33});
    shapes.push_back({32, 400});
    shapes.push_back({33, 257});
    const int strengths[] = {200, 0, 105, 4, 5, 23, 255, 50, 77, 130, 99, 104, 180};
    for (const Shape& s : shapes) {
        const size_t n = size_t(s.w) * s.h;
        for (int kind : {0, 3, 4}) {
            // Y and chroma from the same kind of pattern, with different seeds.
            auto y = adversarial_plane(uint32_t(s.w), uint32_t(s.h), kind, 1);
            auto c = adversarial_plane(uint32_t(s.w), uint32_t(s.h), kind, 2);
            std::vector<uint8_t> src(y);
            src.insert(src.end(), c.begin(), c.end());
            auxtest::AuxEngine fast_eng(32, 32, s.w, s.h), ref_eng(32, 32, s.w, s.h);
            for (size_t i = 0; i < sizeof strengths / sizeof strengths[0]; ++i) {
                const int strength = strengths[i];
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " kind " << kind
                                                << " strength " << strength);
                fast_eng.set_strength(strength);
                ref_eng.set_strength(strength);
                std::vector<uint8_t> fast(2 * n, 0x5A), ref(2 * n, 0xA5);
                ASSERT_EQ(CE_YUVNR_Process(fast_eng.get(), src.data(), fast.data()), CE_OK);
                setenv("TESSIVAR_FORCE_SCALAR", "1", 1);
                const int32_t rc = CE_YUVNR_Process(ref_eng.get(), src.data(), ref.data());
                unsetenv("TESSIVAR_FORCE_SCALAR");
                ASSERT_EQ(rc, CE_OK);
                ASSERT_EQ(fast, ref);
                if (i == 0) {
                    // First call on new engines: no weights yet, every filtered
                    // sample is 0 (odd widths pass their unpaired chroma through).
                    const size_t filtered = n + 2 * size_t(s.w / 2) * s.h;
                    for (size_t b = 0; b < 2 * n; ++b) {
                        ASSERT_EQ(fast[b], b < filtered ? 0 : src[b]) << b;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// The 16-bit sums of weighted differences in the byte-pair forms: a table
// whose largest w(d) * d brings 12 window positions to 32760 (just inside
// 16 signed bits) and one that brings them to 32928 (just past, so those
// forms must leave it to their wider path). Each plane is flat with
// isolated samples d below or above it, so the 24 positions around such a
// sample all differ from it by +d or by -d.
TEST(NrFilterFast, WeightedDifferenceSumsAtTheSixteenBitEdge) {
    for (uint8_t weight : {uint8_t(195), uint8_t(196)}) {  // 195 * 14 * 12 = 32760
        uint8_t w[40] = {};
        w[0] = 255;
        w[1] = 9;
        w[14] = weight;
        CE_Engine engine{};
        std::memcpy(engine.nr_weights, w, 40);
        for (int sign : {-1, 1}) {
            for (uint8_t base : {uint8_t(14), uint8_t(120), uint8_t(241)}) {
                const uint32_t width = 77, height = 23;
                std::vector<uint8_t> in(size_t(width) * height, base);
                for (uint32_t y = 2; y < height; y += 5) {
                    for (uint32_t x = (y * 3) % 5; x < width; x += 5) {
                        in[size_t(y) * width + x] = uint8_t(base + sign * 14);
                    }
                }
                std::vector<uint8_t> ref(in.size());
                tessivar::nr_filter_plane_ref(&engine, width, height, in.data(), ref.data());
                for (const auto& form : tessivar_test::fast_kernel_forms()) {
                    std::vector<uint8_t> fast(in.size(), 0x11);
                    tessivar::nr_filter_plane(form.kernels, &engine, width, height,
                                                   in.data(), fast.data());
                    ASSERT_EQ(ref, fast) << "weight " << int(weight) << " sign " << sign
                                         << " base " << int(base) << " form " << form.name;
                }
            }
        }
    }
}

}  // namespace
