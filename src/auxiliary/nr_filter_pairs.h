// Plain parts shared by the vector forms of the noise-reduction row kernel:
// why their float quotient is exact, the flat weight tail, the pair planes,
// the weight slices, the test for the x86 forms' narrow sums, and the choice
// of their template instance.
#ifndef TESSIVAR_AUXILIARY_NR_FILTER_PAIRS_H
#define TESSIVAR_AUXILIARY_NR_FILTER_PAIRS_H

#include <cstdint>
#include <type_traits>

#include "auxiliary/auxiliary.h"

namespace tessivar {

// The quotient of the vector forms. sum < 25 * 255 * 255 < 2^24 and
// 1 <= total <= 25 * 255 < 2^13 are exact as floats, and the IEEE quotient
// fl(sum / total) truncated equals the integer quotient q = floor(sum / total):
//  - sum = q * total + r with 0 <= r < total, and q <= 255 (a weighted mean
//    of bytes);
//  - r = 0: sum / total = q exactly;
//  - else q < sum / total <= q + 1 - 1/total, at least 1/total > 2^-13 below
//    q + 1 <= 256, while the floats near q + 1 are at most 2^-15 apart, so
//    correct rounding lands on a float >= q (q itself is a float) and < q + 1.
// Division is IEEE-exact on x86 (divps) and NEON (fdiv).

// Difference K from which every weight of the 40-entry row w equals the
// weight at 39.
inline uint32_t nr_flat_tail_start(const uint8_t* w) {
    uint32_t k = 39;
    while (k > 0 && w[k - 1] == w[39]) --k;
    return k;
}

// Window rows of a block interleaved as byte pairs (on x86 each byte XOR
// 0x80, the sample minus 128 as a signed byte): pair k of b01 holds rows 0
// and 1 at column k, b34 rows 3 and 4, b22 row 2 at columns k and k + 1.
// The 12 pair vectors at columns k .. k + 4 of b01 and b34 and k, k + 3 of
// b22 cover the 24 window positions around the centre.
struct NrBytePlanes {
    uint8_t b01[2 * (kNrBlock + kNrRowPad)];
    uint8_t b34[2 * (kNrBlock + kNrRowPad)];
    uint8_t b22[2 * (kNrBlock + kNrRowPad)];
};

// Whether the x86 forms may keep the weighted differences of the 40-entry
// row w in 16 bits (their narrow sums): the weights
// from some difference K <= 39 on are 0, and no 12 window positions can
// carry a weighted difference sum sum(w(|e|) * e) beyond 16 signed bits
// (12 * max_d w(d) * d <= 32767). Then every position with a non-zero weight
// has |v - c| < 40, and the weighted differences of one output, gathered in
// two signed 16-bit sums of 12 positions each, are exact modulo 2^16 and
// within the signed range, so exact. True for the rows of strengths 0..79.
inline bool nr_byte_path_fits(const uint8_t* w) {
    if (w[39] != 0) return false;
    uint32_t m = 0;
    for (uint32_t d = 1; d < 40; ++d) {
        if (w[d] * d > m) m = w[d] * d;
    }
    return 12 * m <= 32767;
}

// The three 16-entry slices of the weight row (differences 0 .. 47, those
// past 39 at the weight of 39), repeated in every 16-byte lane of Width.
template <int Width>
inline void nr_weight_slices(const uint8_t* w40, uint8_t (*slice)[Width]) {
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t d = static_cast<uint32_t>(16 * s + i);
            const uint8_t v = w40[d <= 39 ? d : 39];
            for (int lane = 0; lane < Width; lane += 16) slice[s][lane + i] = v;
        }
    }
}

// Calls block(slices, clamp) with the number of slices the differences up
// to K need (1 .. 3) and whether they are clamped to K (not needed when the
// flat tail is 0), both as std::integral_constant.
template <class Block>
inline void nr_pair_instance(const uint8_t* w40, uint32_t flat_k, Block block) {
    using std::integral_constant;
    const bool clamp = w40[39] != 0;
    if (flat_k < 16) {
        if (clamp) block(integral_constant<int, 1>{}, std::true_type{});
        else block(integral_constant<int, 1>{}, std::false_type{});
    } else if (flat_k < 32) {
        if (clamp) block(integral_constant<int, 2>{}, std::true_type{});
        else block(integral_constant<int, 2>{}, std::false_type{});
    } else {
        if (clamp) block(integral_constant<int, 3>{}, std::true_type{});
        else block(integral_constant<int, 3>{}, std::false_type{});
    }
}

// Calls block(slices, wide) with the number of slices the differences up
// to K need (1 .. 3) and whether the sums are the wide 32-bit ones (!narrow),
// both as std::integral_constant.
template <class Block>
inline void nr_slice_instance(uint32_t flat_k, bool narrow, Block block) {
    using std::integral_constant;
    if (flat_k < 16) {
        if (narrow) block(integral_constant<int, 1>{}, std::false_type{});
        else block(integral_constant<int, 1>{}, std::true_type{});
    } else if (flat_k < 32) {
        if (narrow) block(integral_constant<int, 2>{}, std::false_type{});
        else block(integral_constant<int, 2>{}, std::true_type{});
    } else {
        if (narrow) block(integral_constant<int, 3>{}, std::false_type{});
        else block(integral_constant<int, 3>{}, std::true_type{});
    }
}

}  // namespace tessivar

#endif  // TESSIVAR_AUXILIARY_NR_FILTER_PAIRS_H
