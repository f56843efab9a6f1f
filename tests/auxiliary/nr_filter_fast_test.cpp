// The fast noise-reduction pass against the scalar reference, byte for
// byte: every weight row, all-zero and arbitrary weight tables, random and
// low-contrast planes, sizes from 1 x 1 to wider than one column block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "auxiliary/auxiliary.h"
#include "engine/engine.h"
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
            std::vector<uint8_t> fast(in.size() + 32, 0xEE);
            std::vector<uint8_t> portable(in.size() + 32, 0xEE);
            tessivar::nr_filter_plane_reference(&engine, s.w, s.h, in.data(), ref.data());
            tessivar::nr_filter_plane_fast(&engine, s.w, s.h, in.data(), fast.data());
            tessivar::nr_filter_plane_fast(&engine, s.w, s.h, in.data(), portable.data(), true);
            ASSERT_EQ(ref, fast) << what << " " << s.w << "x" << s.h << " kind " << kind;
            ASSERT_EQ(ref, portable) << what << " " << s.w << "x" << s.h << " kind " << kind;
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

TEST(NrFilterFast, FlatPlaneStaysFlat) {
    // Sanity anchor independent of the reference: a flat plane is unchanged.
    CE_Engine engine{};
    std::memcpy(engine.nr_weights, tessivar::nr_weight_rows[10], 40);
    const std::vector<uint8_t> in(37 * 29, 93);
    std::vector<uint8_t> out(in.size(), 0);
    tessivar::nr_filter_plane_fast(&engine, 37, 29, in.data(), out.data());
    EXPECT_EQ(in, out);
}

}  // namespace

namespace {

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
        setenv("TESSIVAR_FORCE_SCALAR", "1", 1);
        tessivar::nr_filter_frame(&engine, src.data(), ref.data());
        unsetenv("TESSIVAR_FORCE_SCALAR");
        tessivar::nr_filter_frame(&engine, src.data(), fast.data());
        ASSERT_EQ(ref, fast) << w;
    }
}

}  // namespace
