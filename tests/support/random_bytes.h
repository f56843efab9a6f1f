// Deterministic pseudo-random test data (fixed seeds, same on every run).
#ifndef TESSIVAR_TEST_RANDOM_BYTES_H
#define TESSIVAR_TEST_RANDOM_BYTES_H

#include <cstdint>
#include <random>
#include <vector>

namespace tessivar_test {

// n bytes, uniformly random when `levels` is 256, else in 0..levels-1
// (a small level count makes ties and flat areas common).
inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, uint32_t levels = 256) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % levels);
    return v;
}

// n bytes like the rows of a smooth image: a random walk of small steps
// with now and then a jump to any level, a wider stretch or a spike, and
// runs held at 0 and 255. Spans of 32 bytes then cover one, two, a few or
// all sixteen 16-level slices of a byte table, at every position.
inline std::vector<uint8_t> smooth_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    int level = static_cast<int>(rng() % 256);
    int spread = 2;
    for (auto& b : v) {
        const uint32_t r = rng() % 200;
        if (r == 0) level = static_cast<int>(rng() % 256);
        if (r == 1) spread = static_cast<int>(1 + rng() % 24);
        if (r == 2) spread = 2;
        if (r == 3) level = (rng() % 2) ? 0 : 255;
        level += static_cast<int>(rng() % (2 * spread + 1)) - spread;
        level = level < 0 ? 0 : (level > 255 ? 255 : level);
        int out = level;
        if (r == 4) out = static_cast<int>(rng() % 256);  // a spike
        b = static_cast<uint8_t>(out);
    }
    return v;
}

}  // namespace tessivar_test

#endif  // TESSIVAR_TEST_RANDOM_BYTES_H
