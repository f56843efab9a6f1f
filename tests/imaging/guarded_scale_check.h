// Every fast form of the scaler against the plain form, with the source and
// the destination each ending on an unreadable page, so that a form reading
// or writing one byte past either traps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guarded_bytes.h"
#include "imaging/imaging.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace tessivar_test {

inline void expect_guarded_forms_match_plain(float f, uint16_t rows, uint16_t cols, uint32_t seed) {
    const size_t n = size_t(rows) * cols;
    // The scaler's own sizes: rows * factor and cols * factor, truncated.
    const size_t out = size_t(float(rows) * f) * size_t(float(cols) * f);
    if (out == 0) return;
    GuardedBytes src(n);
    const auto bytes = random_bytes(n, seed);
    std::memcpy(src.data(), bytes.data(), n);
    std::vector<uint8_t> ref(out);
    tessivar::bilinear_scale_ref(src.data(), f, rows, cols, ref.data(), out);
    for (const auto& form : fast_kernel_forms()) {
        GuardedBytes dst(out);
        tessivar::bilinear_scale_fast(form.kernels, src.data(), f, rows, cols, dst.data(), out);
        ASSERT_EQ(0, std::memcmp(ref.data(), dst.data(), out))
            << "factor " << f << " cols " << cols << " rows " << rows << " form " << form.name;
    }
}

}  // namespace tessivar_test
