/*
 * Checks the noise-filter weight table against the Gaussian formula it must follow, then how a
 * strength picks one of its 21 rows of 40 weights. The selection tests build an engine, call
 * nr_select_weights and compare the engine's nr_weights with the expected row. Those weights stay
 * in the engine between calls, which strengths above 104 rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "auxiliary/auxiliary.h"
#include "aux_engine.h"

namespace {

using auxtest::AuxEngine;
using tessivar::nr_select_weights;
using tessivar::nr_weight_rows;

// Standard deviation of each row; row r serves strengths 5r to 5r+4, so row 20 ends at 104.
const double kSigma[21] = {2,   3,   4,   4.5, 5,    5.5, 6,  6.5, 7,  7.5, 8,
                           8.5, 9,   9.5, 10,  11,   12,  13, 14,  15, 16};

TEST(NrWeightRows, FollowGaussianRule) {
    for (int r = 0; r < 21; ++r) {
        for (int d = 0; d < 40; ++d) {
            // Row 0, difference 1: 255 * exp(-1/8) = 225.03, stored as 225.
            const double exact = 255.0 * std::exp(-double(d * d) / (2.0 * kSigma[r] * kSigma[r]));
            EXPECT_EQ(int(nr_weight_rows[r][d]), int(std::round(exact)))
                << "row " << r << " difference " << d;
        }
    }
}

TEST(NrSelectWeights, EveryStrengthUpTo104CopiesItsRow) {
    AuxEngine eng(32, 32, 32, 32);
    for (int s = 0; s <= 104; ++s) {
        // Refilled before each call, because neighbouring strengths share a row and leftover
        // weights would hide a selection that copied nothing.
        std::memset(eng.get()->nr_weights, 0x5A, 40);
        nr_select_weights(eng.get(), uint8_t(s));
        EXPECT_EQ(std::memcmp(eng.get()->nr_weights, nr_weight_rows[s / 5], 40), 0) << s;
    }
}

TEST(NrSelectWeights, RowBoundaries) {
    AuxEngine eng(32, 32, 32, 32);
    CE_Engine* e = eng.get();
    const uint8_t row0[9] = {255, 225, 155, 83, 35, 11, 3, 1, 0};
    nr_select_weights(e, 0);
    EXPECT_EQ(std::memcmp(e->nr_weights, row0, 9), 0);
    for (int d = 8; d < 40; ++d) EXPECT_EQ(e->nr_weights[d], 0) << d;

    nr_select_weights(e, 4);
    EXPECT_EQ(e->nr_weights[1], 225);  // row 0
    nr_select_weights(e, 5);
    EXPECT_EQ(e->nr_weights[1], 241);  // row 1
    nr_select_weights(e, 100);
    EXPECT_EQ(e->nr_weights[1], 255);  // row 20
    EXPECT_EQ(e->nr_weights[39], 13);
    nr_select_weights(e, 104);
    EXPECT_EQ(std::memcmp(e->nr_weights, nr_weight_rows[20], 40), 0);
}

TEST(NrSelectWeights, StrengthsAbove104KeepPreviousWeights) {
    AuxEngine eng(32, 32, 32, 32);
    CE_Engine* e = eng.get();
    // Fresh engine: weights stay all zero.
    for (int s = 105; s <= 255; ++s) nr_select_weights(e, uint8_t(s));
    for (int d = 0; d < 40; ++d) EXPECT_EQ(e->nr_weights[d], 0) << d;

    nr_select_weights(e, 50);
    // 105 / 5 would be row 21, one past the table.
    for (int s = 105; s <= 255; ++s) {
        nr_select_weights(e, uint8_t(s));
        ASSERT_EQ(std::memcmp(e->nr_weights, nr_weight_rows[10], 40), 0) << s;
    }
}

}  // namespace
