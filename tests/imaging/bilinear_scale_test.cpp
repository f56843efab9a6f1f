// Bilinear scaler: 2-D enlargement, one-row resampling, destination guard.
// Every case runs on the plain reference form, the portable and the
// processor-specific fast form, and the dispatched entry point.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/imaging.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

using ScaleFn = void (*)(const uint8_t*, float, uint16_t, uint16_t, uint8_t*, size_t);

void fast_portable(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t cap) {
    tessivar::bilinear_scale_fast(tessivar::kPortableKernels, s, f, r, c, d, cap);
}
void fast_native(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t cap) {
    tessivar::bilinear_scale_fast(tessivar::processor_kernels(), s, f, r, c, d, cap);
}
void dispatched(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t cap) {
    tessivar::bilinear_scale(tessivar::processor_kernels(), s, f, r, c, d, cap);
}

struct Form {
    const char* name;
    ScaleFn fn;
};

class BilinearScale : public ::testing::TestWithParam<Form> {
protected:
    std::vector<uint8_t> scale(const std::vector<uint8_t>& src, float factor, uint16_t rows,
                               uint16_t cols, size_t room, size_t capacity) const {
        std::vector<uint8_t> dst(room, kUntouched);
        GetParam().fn(src.data(), factor, rows, cols, dst.data(), capacity);
        return dst;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Forms, BilinearScale,
                         ::testing::Values(Form{"reference", tessivar::bilinear_scale_ref},
                                           Form{"fast_portable", fast_portable},
                                           Form{"fast_native", fast_native},
                                           Form{"dispatched", dispatched}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(BilinearScale, TwoByTwoByTwo) {
    const std::vector<uint8_t> src = {0, 100, 200, 255};
    const auto dst = scale(src, 2.0f, 2, 2, 20, 20);
    const std::vector<uint8_t> want = {0,   50,  100, 100,  //
                                       100, 138, 177, 177,  // 138.75 truncated
                                       200, 227, 255, 255,  //
                                       200, 227, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 16), want);
    for (size_t k = 16; k < dst.size(); ++k) EXPECT_EQ(dst[k], kUntouched) << k;
}

TEST_P(BilinearScale, UniformImageLosesOneLevelWhereWeightsFallShort) {
    const std::vector<uint8_t> src(4, 200);
    const auto dst = scale(src, 3.0f, 2, 2, 40, 40);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            const bool low = (r == 1 && c == 1) || (r == 4 && c == 1) || (r == 5 && c == 1) ||
                             (r == 5 && c == 4);
            EXPECT_EQ(dst[r * 6 + c], low ? 199 : 200) << "row " << r << " col " << c;
        }
    }
    for (size_t k = 36; k < dst.size(); ++k) EXPECT_EQ(dst[k], kUntouched) << k;
}

// One-row tables: the output length is cols * factor rounded half away from
// zero, and the values are linear interpolation along the row.
TEST_P(BilinearScale, OneRowTables) {
    struct Case {
        std::vector<uint8_t> src;
        float factor;
        std::vector<uint8_t> want;
    };
    const std::vector<Case> cases = {
        {{0, 255}, 2.0f, {0, 127, 255, 255}},        // 127.5 truncated, last repeats
        {{10, 20, 30}, 1.5f, {10, 16, 23, 30, 30}},  // 4.5 rounds up to 5
        {{7, 1, 250, 33, 90}, 1.0f, {7, 1, 250, 33, 90}},  // factor 1 copies
        {{0, 100, 200, 255}, 0.5f, {0, 200}},        // shrink: samples 0 and 2
        {{0, 255, 0}, 0.5f, {0, 0}},                 // 1.5 rounds to 2
        {{9, 9}, 0.2f, {}},                          // 0.4 rounds to 0: nothing written
    };
    for (const auto& c : cases) {
        const auto dst = scale(c.src, c.factor, 1, static_cast<uint16_t>(c.src.size()), 16, 16);
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(dst[k], c.want[k]) << "factor " << c.factor << " index " << k;
        for (size_t k = c.want.size(); k < dst.size(); ++k)
            EXPECT_EQ(dst[k], kUntouched) << "factor " << c.factor << " index " << k;
    }
}

// A 4 x 3 gradient at factor 2.5: cols * factor = 7.5 is not whole, so row i
// starts at trunc(i * 3 * 2.5) and one byte between some rows is never
// written. Rows 3 and 8 (y = 1.2 and 3.2) lose one level in the last column,
// where the float weights (1 - fy) and fy add up to slightly less than 1.
TEST_P(BilinearScale, FractionalRowStartFollowsSourceOffset) {
    const std::vector<uint8_t> src = {0, 40, 80,  //
                                      0, 40, 80,  //
                                      0, 40, 80,  //
                                      0, 40, 80};
    // out 10 x 7; row i starts at trunc(7.5 i): 0, 7, 15, 22, ...
    const auto dst = scale(src, 2.5f, 4, 3, 100, 100);
    // Row values (every source row is equal): x = j / 2.5.
    const std::vector<uint8_t> row = {0, 16, 32, 48, 64, 80, 80};
    const uint32_t starts[10] = {0, 7, 15, 22, 30, 37, 45, 52, 60, 67};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 7; ++j) {
            const uint8_t want = ((i == 3 || i == 8) && j == 6) ? 79 : row[j];
            EXPECT_EQ(dst[starts[i] + j], want) << i << "," << j;
        }
    // Bytes between row 1 (7..13) and row 2 (15..21) and so on: never written.
    for (size_t k : {14u, 29u, 44u, 59u, 74u}) EXPECT_EQ(dst[k], kUntouched) << k;
    for (size_t k = 75; k < dst.size(); ++k) EXPECT_EQ(dst[k], kUntouched) << k;
}

TEST_P(BilinearScale, WritesAtOrPastCapacityAreDropped) {
    const std::vector<uint8_t> src = {0, 100, 200, 255};
    // Room for 16, but only 10 may be written.
    const auto dst = scale(src, 2.0f, 2, 2, 16, 10);
    const std::vector<uint8_t> head = {0, 50, 100, 100, 100, 138, 177, 177, 200, 227};
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 10), head);
    for (size_t k = 10; k < 16; ++k) EXPECT_EQ(dst[k], kUntouched) << k;
}

TEST_P(BilinearScale, HugeFactorIntoSmallDestinationStopsAtItsEnd) {
    // A 2 x 2 source at factor 65535 implies 65534 x 65534 output positions;
    // only the first 64 fit. The walk must stop at the destination's end
    // (otherwise this call takes billions of steps) and write exactly those:
    // position 0 is the corner sample, the next ones lean just below it.
    const std::vector<uint8_t> src = {200, 100, 50, 25};
    const auto dst = scale(src, 65535.0f, 2, 2, 96, 64);
    EXPECT_EQ(dst[0], 200);
    for (size_t k = 1; k < 64; ++k) EXPECT_EQ(dst[k], 199) << k;
    for (size_t k = 64; k < dst.size(); ++k) EXPECT_EQ(dst[k], kUntouched) << k;
}

TEST_P(BilinearScale, FactorsThatCannotResampleWriteNothing) {
    const std::vector<uint8_t> src = {1, 2, 3, 4};
    for (float f : {0.0f, -1.0f, -2.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        const auto two_d = scale(src, f, 2, 2, 32, 32);
        const auto one_row = scale(src, f, 1, 4, 32, 32);
        for (size_t k = 0; k < 32; ++k) {
            EXPECT_EQ(two_d[k], kUntouched) << "factor " << f;
            EXPECT_EQ(one_row[k], kUntouched) << "factor " << f;
        }
    }
    // Empty sources give empty outputs.
    const auto empty = scale(src, 2.0f, 0, 2, 8, 8);
    for (uint8_t b : empty) EXPECT_EQ(b, kUntouched);
}
