// The integer scaler of the factors 2, 4 and 8 against the plain float
// form: every byte pair of every phase whose output depends on two samples,
// the clamped last rows and columns, narrow and odd widths, sources that
// end on an unreadable page and destinations cut anywhere, for the plain
// integer rows (the portable forms) and every fast form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "guarded_scale_check.h"
#include "imaging/imaging.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

constexpr float kFactors[] = {2.0f, 4.0f, 8.0f};

// ref and every form on one image, the whole output compared.
void expect_all_forms_equal(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                            size_t capacity, const std::string& what) {
    const size_t out = size_t(rows * factor) * size_t(cols * factor);
    std::vector<uint8_t> ref(out + 64, 0x5A);
    tessivar::bilinear_scale_ref(src, factor, rows, cols, ref.data(), capacity);
    for (const auto& form : tessivar_test::fast_kernel_forms()) {
        std::vector<uint8_t> got(out + 64, 0x5A);
        tessivar::bilinear_scale_fast(form.kernels, src, factor, rows, cols, got.data(), capacity);
        size_t first = 0;
        while (first < got.size() && got[first] == ref[first]) ++first;
        ASSERT_EQ(first, got.size()) << what << " factor " << factor << " form " << form.name
                                     << ": first difference at " << first << " (row "
                                     << first / size_t(cols * factor) << "), ref "
                                     << int(ref[first]) << " got " << int(got[first]);
    }
}

// The sequence a, a, a, a + 1, ..., a, 255 for a = 0 .. 255, then 0, has
// every ordered byte pair as neighbours, cut into rows of 512 that overlap by one, so that
// every pair is a horizontal neighbour pair somewhere; the transposed image
// does the same for vertical pairs. Output rows at whole source rows
// (fy == 0) blend one horizontal pair per output, output columns at whole
// source columns one vertical pair: those phases see every pair; the other
// phases see the mixes of neighbouring rows.
TEST(BilinearScalePow2, EveryBytePairOfTheTwoSamplePhases) {
    std::vector<uint8_t> seq;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = a; b < 256; ++b) {
            seq.push_back(uint8_t(a));
            seq.push_back(uint8_t(b));
        }
    }
    seq.push_back(0);  // (255, 0), the one pair the runs above leave out
    const uint16_t w = 512, h = uint16_t((seq.size() - 1 + w - 2) / (w - 1));
    std::vector<uint8_t> across(size_t(h) * w), down(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            const size_t i = size_t(r) * (w - 1) + c;
            const uint8_t v = seq[i < seq.size() ? i : seq.size() - 1];
            across[r * w + c] = v;
            down[c * h + r] = v;
        }
    }
    for (float f : kFactors) {
        const size_t out = size_t(h * f) * size_t(w * f);
        expect_all_forms_equal(across.data(), f, h, w, out, "horizontal pairs");
        expect_all_forms_equal(down.data(), f, w, h, out, "vertical pairs");
    }
}

TEST(BilinearScalePow2, RandomImagesOfEveryNarrowAndOddWidth) {
    // Widths around the vector steps (16, 32, 64 outputs from 16 / K,
    // 32 / K, 64 / K columns, loads of 16 to 33 bytes), so that rows end
    // in the padded step, the step aligned to the row's end, or both; few
    // levels as well, for flat areas.
    uint32_t seed = 1;
    for (float f : kFactors) {
        for (uint16_t cols : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 63,
                              64, 65, 100, 160, 161, 383}) {
            for (uint16_t rows : {2, 3, 7}) {
                const auto src = tessivar_test::random_bytes(size_t(rows) * cols, seed, seed % 3 ? 256 : 3);
                ++seed;
                const size_t out = size_t(rows * f) * size_t(cols * f);
                expect_all_forms_equal(src.data(), f, rows, cols, out,
                                       "cols " + std::to_string(cols) + " rows " + std::to_string(rows));
            }
        }
    }
}

TEST(BilinearScalePow2, SourceEndingOnAnUnreadablePage) {
    // No form reads past the image, whose last row ends where the page
    // does; the destination ends on such a page too, so no write past the
    // capacity (here exactly the output) goes unnoticed either.
    uint32_t seed = 50;
    for (float f : kFactors) {
        for (uint16_t cols : {1, 5, 15, 16, 17, 24, 33, 70, 161}) {
            for (uint16_t rows : {2, 5}) {
                tessivar_test::expect_guarded_forms_match_plain(f, rows, cols, seed++);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(BilinearScalePow2, DestinationCutAnywhere) {
    // Capacities that end in the first row, mid-row, one short of a row's
    // end, on a row's end, and in the clamped last rows; nothing is written
    // at or past them (the guard bytes after the capacity keep their value).
    uint32_t seed = 90;
    for (float f : kFactors) {
        for (uint16_t cols : {9, 40, 130}) {
            const uint16_t rows = 6;
            const auto src = tessivar_test::random_bytes(size_t(rows) * cols, seed++);
            const size_t w = size_t(cols * f), out = size_t(rows * f) * w;
            for (size_t cap : {size_t(1), w / 2 + 3, w - 1, w, 3 * w + 17, out - w + 5, out - 1}) {
                expect_all_forms_equal(src.data(), f, rows, cols, cap,
                                       "cols " + std::to_string(cols) + " capacity " +
                                           std::to_string(cap));
            }
        }
    }
}

TEST(BilinearScalePow2, FactorOneCopies) {
    const auto src = tessivar_test::random_bytes(7 * 13, 3);
    expect_all_forms_equal(src.data(), 1.0f, 7, 13, 7 * 13, "factor 1");
    expect_all_forms_equal(src.data(), 1.0f, 7, 13, 40, "factor 1, cut");
}

}  // namespace
