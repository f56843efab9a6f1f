// The fast scaler against the scalar reference, byte for byte, on random
// images of odd and even sizes, the factors the engine uses and awkward ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "guarded_bytes.h"
#include "guarded_scale_check.h"
#include "imaging/imaging.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

struct Case {
    uint16_t rows, cols;
    float factor;
};

void expect_same(const Case& c, uint32_t seed, const tessivar_test::KernelForm& form,
                 size_t capacity_cut) {
    const auto src = tessivar_test::random_bytes(size_t(c.rows) * c.cols, seed);
    // Room for every position either form may write, plus a guard tail.
    const size_t room = size_t(c.rows * c.factor + 2) * size_t(c.cols * c.factor + 2) + 64;
    const size_t capacity = room - 64 - capacity_cut;
    std::vector<uint8_t> ref(room, 0xA5), fast(room, 0xA5);
    tessivar::bilinear_scale_ref(src.data(), c.factor, c.rows, c.cols, ref.data(), capacity);
    tessivar::bilinear_scale_fast(form.kernels, src.data(), c.factor, c.rows, c.cols, fast.data(),
                                  capacity);
    for (size_t i = 0; i < room; ++i) {
        ASSERT_EQ(ref[i], fast[i]) << "rows " << c.rows << " cols " << c.cols << " factor "
                                   << c.factor << " form " << form.name << " at " << i;
    }
}

const Case kCases[] = {
    {120, 160, 4.0f}, {288, 384, 2.0f}, {480, 640, 1.0f}, {31, 33, 4.0f},  {37, 41, 2.0f},
    {33, 35, 3.0f},   {29, 45, 1.5f},   {17, 23, 2.5f},   {40, 50, 1.25f}, {9, 1027, 2.0f},
    {5, 700, 1.0f},   {30, 31, 1.1f},   {13, 19, 7.0f},   {2, 2, 3.0f},    {25, 3, 4.0f},
    {64, 64, 1.0001f}, {24, 40, 0.5f},  {1, 300, 1.7f},   {1, 256, 0.37f}, {7, 9, 16.0f},
    // Factors 2 and 4 across block boundaries (512 output columns): a block
    // that starts near the clamped last column, three blocks, a row that
    // ends exactly on a block.
    {6, 129, 4.0f},   {5, 257, 2.0f},   {4, 300, 4.0f},   {3, 128, 4.0f},  {3, 513, 2.0f},
    {7, 17, 4.0f},    {6, 9, 2.0f},     {4, 1, 4.0f},     {5, 2, 2.0f},
};

TEST(BilinearScaleFast, MatchesReferenceOnRandomImages) {
    uint32_t seed = 1;
    for (const Case& c : kCases) {
        for (const auto& form : tessivar_test::fast_kernel_forms()) expect_same(c, seed++, form, 0);
    }
}

TEST(BilinearScaleFast, MatchesReferenceWhenTheDestinationIsShort) {
    // The last rows fall partly or wholly past the capacity: both forms drop
    // exactly the same writes.
    uint32_t seed = 100;
    for (const Case& c : {Case{31, 33, 4.0f}, Case{37, 41, 2.0f}, Case{29, 45, 1.5f}}) {
        for (size_t cut : {size_t(1), size_t(77), size_t(1000)}) {
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                expect_same(c, seed++, form, cut);
            }
        }
    }
}

TEST(BilinearScaleFast, MatchesReferenceOnRandomShapes) {
    // Sizes, whole and fractional factors 1..8, and destinations that cut
    // the output anywhere (mid-row, mid-block, or not at all).
    const float kFactors[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f,
                              1.5f, 2.5f, 1.6f, 3.75f, 1.01f, 7.3f};
    std::mt19937 rng(7);
    for (int n = 0; n < 40; ++n) {
        Case c;
        c.factor = kFactors[n % (sizeof(kFactors) / sizeof(kFactors[0]))];
        if (n % 5 == 4) c.factor = 1.0f + float(rng() % 7000) / 1000.0f;
        c.rows = static_cast<uint16_t>(2 + rng() % 20);
        c.cols = static_cast<uint16_t>(1 + rng() % uint32_t(1100 / c.factor));
        // Mostly widths whose destination rows start on whole positions, so
        // the fractional factors reach the vector paths too.
        if (n % 4 != 3) c.cols = static_cast<uint16_t>((c.cols + 3) & ~3u);
        const size_t out = size_t(c.rows * c.factor) * size_t(c.cols * c.factor);
        const size_t cut = n % 3 == 0 ? 0 : size_t(rng() % (out + 1));
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            expect_same(c, 1000 + n, form, cut);
        }
    }
}

TEST(BilinearScaleFast, MatchesReferenceWhenRowStartsAreNotWhole) {
    // Factors whose destination row starts i * cols * factor have fractional
    // parts, so rows leave a one-pixel gap now and then: 1.6 and 1.25 on
    // widths that give such starts, 2.5 and 640 / 384 on narrow or odd
    // widths, some wider than one 512-column block. 800 / 384, 600 / 288,
    // 720 / 336 and 704 / 333 give rows whose positions round along the row
    // and rows that overlap by a pixel (the later row's write must land
    // last), the 800-wide ones across two blocks. Capacities cut rows
    // anywhere.
    const float k640 = 640.0f / 384.0f;
    // The fixture reaches fractional starts: row 1 of a 384-wide image
    // scaled by 1.6 starts at 614.4.
    ASSERT_NE(384.0f * 1.6f, static_cast<float>(static_cast<uint32_t>(384.0f * 1.6f)));
    const Case cases[] = {
        {36, 384, k640}, {30, 288, k640}, {21, 100, k640}, {19, 333, k640},
        {17, 384, 1.6f}, {23, 288, 1.6f}, {25, 100, 1.6f}, {15, 333, 1.6f},
        {18, 384, 1.25f}, {22, 288, 1.25f}, {27, 100, 1.25f}, {14, 333, 1.25f},
        {12, 333, 2.5f}, {11, 101, 2.5f},  {10, 256, 2.5f},
        {24, 384, 800.0f / 384.0f}, {16, 288, 600.0f / 288.0f}, {24, 336, 720.0f / 336.0f},
        {24, 333, 704.0f / 333.0f}, {30, 250, 800.0f / 384.0f},
    };
    uint32_t seed = 5000;
    for (const Case& c : cases) {
        const size_t out = size_t(c.rows * c.factor) * size_t(c.cols * c.factor);
        for (size_t cut : {size_t(0), size_t(1), out / 3 + 7, out / 2}) {
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                expect_same(c, seed++, form, cut);
            }
        }
    }
}

TEST(BilinearScaleFast, FractionalFactorsOnEveryNarrowWidthEndingOnAnUnreadablePage) {
    // The vector forms read whole groups of source bytes or floats; at the
    // end of the last row those must not pass the image, which here ends
    // where an unreadable page begins (the destination too, so no write
    // past the capacity goes unnoticed). Every width 1..80, so each group
    // of 8 and of 4 output columns meets the row's end in every phase, at
    // the engine's fractional enlargements and ones whose groups spread
    // over more or fewer source columns.
    const float kFactors[] = {640.0f / 384.0f, 800.0f / 384.0f, 641.0f / 160.0f,
                              1.01f,           1.37f,           2.9f,
                              5.7f};
    uint32_t seed = 9000;
    for (float f : kFactors) {
        for (uint16_t cols = 1; cols <= 80; ++cols) {
            for (uint16_t rows : {2, 3}) {
                tessivar_test::expect_guarded_forms_match_plain(f, rows, cols, seed++);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(BilinearScaleFast, FractionalFactorsAtTheEngineSizes) {
    // Whole frames at the sizes the colour map and colour bar run:
    // 384x288 to 640x480 and 800x600 (two blocks of columns, rows that
    // share their source rows or not, rows with fy == 0), 160x120 to
    // 641 wide, and one-column and two-column sources.
    const Case cases[] = {
        {288, 384, 640.0f / 384.0f}, {288, 384, 800.0f / 384.0f}, {120, 160, 641.0f / 160.0f},
        {50, 1, 640.0f / 384.0f},    {50, 2, 800.0f / 384.0f},    {7, 1, 5.7f},
    };
    uint32_t seed = 9500;
    for (const Case& c : cases) {
        for (const auto& form : tessivar_test::fast_kernel_forms()) expect_same(c, seed++, form, 0);
    }
}

TEST(BilinearScaleFast, UniformImageKeepsTheReferenceTruncation) {
    // The known case where weights add up below 1: a flat 200 image scaled
    // by 3 has four 199 pixels; the fast form must reproduce them.
    const std::vector<uint8_t> src(4, 200);
    std::vector<uint8_t> out(36, 0);
    tessivar::bilinear_scale_fast(tessivar::processor_kernels(), src.data(), 3.0f, 2, 2, out.data(),
                                  out.size());
    int low = 0;
    for (uint8_t v : out) low += v == 199;
    EXPECT_EQ(low, 4);
    EXPECT_EQ(out[1 * 6 + 1], 199);
    EXPECT_EQ(out[5 * 6 + 4], 199);
}

}  // namespace
