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

}  // namespace tessivar_test

#endif  // TESSIVAR_TEST_RANDOM_BYTES_H
