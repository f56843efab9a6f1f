// Every form of the image enhancement against the plain loop, through the
// public call (the form chosen with TESSIVAR_KERNELS), including a mask that
// is the image itself and inputs that overlap the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kernel_forms.h"
#include "random_bytes.h"
#include "tessivar.h"

namespace {

// Runs the call on copies of one buffer holding mask, delta and image at
// the given offsets.
std::vector<uint8_t> run(uint16_t w, uint16_t h, size_t mask_at, size_t delta_at, size_t image_at,
                         const std::string& form) {
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> buf = tessivar_test::random_bytes(4 * n + 64, 9);
    // Every third byte near the protect level (228..231), so that each
    // vector step and each leftover pixel run sees masks on both sides of it.
    for (size_t i = 0; i < buf.size(); i += 3) buf[i] = uint8_t(228 + buf[i] % 4);
    CE_Engine engine{};
    engine.src_width = w;
    engine.src_height = h;
    tessivar_test::ScopedKernels use(form);
    EXPECT_EQ(CE_ImageEnhance_Process(&engine, buf.data() + mask_at,
                                      reinterpret_cast<const int8_t*>(buf.data() + delta_at),
                                      buf.data() + image_at),
              CE_OK);
    return buf;
}

TEST(EnhanceFast, MatchesPlainLoop) {
    for (const auto& s : {std::pair<uint16_t, uint16_t>{160, 120}, {33, 31}, {127, 1}, {1, 5}}) {
        const size_t n = size_t(s.first) * s.second;
        const size_t layouts[][3] = {
            {0, n, 2 * n},          // separate buffers
            {2 * n, n, 2 * n},      // the mask is the image
            {2 * n + 1, n, 2 * n},  // mask overlaps the image, one ahead
            {2 * n - 1, n, 2 * n},  // mask overlaps the image, one behind
            {0, 2 * n + 3, 2 * n},  // delta overlaps the image
            {0, 2 * n, 2 * n},      // delta is the image
        };
        for (const auto& l : layouts) {
            const auto ref = run(s.first, s.second, l[0], l[1], l[2], "plain");
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                ASSERT_EQ(ref, run(s.first, s.second, l[0], l[1], l[2], form.name))
                    << s.first << "x" << s.second << " layout " << l[0] << "," << l[1] << ","
                    << l[2] << " form " << form.name;
            }
        }
    }
}

}  // namespace
