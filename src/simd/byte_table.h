// 256-byte tables laid out for pshufb lookups (16-byte slices), shared by
// the SSE4 and AVX2 colourisation forms.
#ifndef TESSIVAR_SIMD_BYTE_TABLE_H
#define TESSIVAR_SIMD_BYTE_TABLE_H

#include <cstdint>

namespace tessivar {
namespace simd {

// A 256-byte table for pshufb lookups: its sixteen 16-byte slices, and each
// slice XORed with the one before it (diff[0] is unused).
struct alignas(16) ByteTable {
    uint8_t slice[16][16];
    uint8_t diff[16][16];
};

inline void fill_byte_table(const uint8_t* t, ByteTable* bt) {
    for (int s = 0; s < 16; ++s) {
        for (int i = 0; i < 16; ++i) {
            bt->slice[s][i] = t[16 * s + i];
            bt->diff[s][i] = static_cast<uint8_t>(s == 0 ? 0 : t[16 * s + i] ^ t[16 * s - 16 + i]);
        }
    }
}

}  // namespace simd
}  // namespace tessivar

#endif  // TESSIVAR_SIMD_BYTE_TABLE_H
