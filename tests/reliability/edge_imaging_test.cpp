// The bilinear scaler outside its defined inputs: factors of 0, negative,
// tiny, huge, infinite or NaN, one-row and one-column images, and
// destinations shorter than the scaled size. Every form (dispatched,
// reference, fast, portable fast) must write only inside the destination it
// is given; source and destination are exactly sized.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/imaging.h"

namespace {

using Scaler = void (*)(const uint8_t*, float, uint16_t, uint16_t, uint8_t*, size_t);

void fast_portable(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t n) {
    tessivar::bilinear_scale_fast(tessivar::kPortableKernels, s, f, r, c, d, n);
}
void fast_native(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t n) {
    tessivar::bilinear_scale_fast(tessivar::processor_kernels(), s, f, r, c, d, n);
}
void dispatched(const uint8_t* s, float f, uint16_t r, uint16_t c, uint8_t* d, size_t n) {
    tessivar::bilinear_scale(tessivar::processor_kernels(), s, f, r, c, d, n);
}

TEST(EdgeScaler, AnyFactorStaysInsideTheDestination) {
    const float inf = std::numeric_limits<float>::infinity();
    const float factors[] = {0.0f, -0.0f, -1.0f, -2.5f, 1e-30f, 0.001f, 0.5f, 1.0f, 1.5f, 3.0f,
                             255.0f, 1e30f, inf, -inf, std::nanf("")};
    const struct { uint16_t rows, cols; } shapes[] = {{1, 1}, {1, 3}, {1, 256}, {2, 2}, {7, 1}, {5, 33}};
    const Scaler forms[] = {dispatched, tessivar::bilinear_scale_ref, fast_portable,
                            fast_native};
    for (const auto& sh : shapes) {
        std::vector<uint8_t> src(size_t{sh.rows} * sh.cols);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29);
        for (float f : factors) {
            for (size_t capacity : {size_t{0}, size_t{1}, size_t{17}, size_t{4096}}) {
                std::vector<uint8_t> ref;
                for (int k = 0; k < 4; ++k) {
                    SCOPED_TRACE(testing::Message() << sh.rows << "x" << sh.cols << " factor " << f
                                                    << " capacity " << capacity << " form " << k);
                    std::vector<uint8_t> dst(capacity, 0xCD);
                    uint8_t dummy = 0xCD;
                    forms[k](src.data(), f, sh.rows, sh.cols, capacity ? dst.data() : &dummy, capacity);
                    EXPECT_EQ(dummy, 0xCD);
                    // All forms agree wherever the factor is a real enlargement
                    // or reduction.
                    if (std::isfinite(f) && f > 0.0f && f < 1e6f) {
                        if (k == 0) ref = dst;
                        else EXPECT_EQ(dst, ref);
                    }
                }
            }
        }
    }
}

}  // namespace
