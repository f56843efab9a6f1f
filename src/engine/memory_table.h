// Internal helper of the memory-table protocol.
#ifndef TESSIVAR_MEMORY_TABLE_H
#define TESSIVAR_MEMORY_TABLE_H

#include <cstdint>

namespace tessivar {

// Bytes to step on from an address whose low 32 bits are `low` until the
// low 32 bits are a multiple of `alignment` (at least 1), counting one byte
// at a time: at most alignment - 1.
uint32_t align_skip(uint32_t low, uint32_t alignment);

}  // namespace tessivar

#endif  // TESSIVAR_MEMORY_TABLE_H
