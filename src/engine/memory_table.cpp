// Memory-table protocol: sizing the two blocks of an engine and, for hosts
// that want it, allocating and releasing them with the system allocator.
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/memory_table.h"
#include "engine/work_layout.h"
#include "tessivar.h"

namespace {

constexpr uint32_t kBlockAlignment = 128;
constexpr uint32_t kSpace = 2;
constexpr uint32_t kAttrInstance = 1;
constexpr uint32_t kAttrWork = 0;

// Bytes below each allocated block that hold the allocator's own pointer.
constexpr uintptr_t kHeaderBytes = sizeof(void*);

// A request of size + alignment at or above this cannot be met.
constexpr uint64_t kMaxRequest = uint64_t{1} << 31;

void fill_entry(CE_MemTab& entry, uint32_t size, uint32_t attribute) {
    entry.base = nullptr;
    entry.size = size;
    entry.alignment = kBlockAlignment;
    entry.space = kSpace;
    entry.attribute = attribute;
}

}  // namespace

namespace tessivar {

uint32_t align_skip(uint32_t low, uint32_t alignment) {
    const uint32_t rem = low % alignment;
    if (rem == 0) return 0;
    const uint32_t skip = alignment - rem;
    // Stepping past a 4 GiB boundary wraps the low 32 bits to 0, a multiple
    // of every alignment; for alignments that do not divide 2^32 that comes
    // before the next multiple. (low != 0 here, so 0u - low is 2^32 - low.)
    const uint32_t to_wrap = 0u - low;
    return skip < to_wrap ? skip : to_wrap;
}

}  // namespace tessivar

namespace tessivar {

int32_t size_memory_table(const CE_CreateParam* param, CE_MemTab* tab) {
    // A scratch record prepared exactly as CE_Create prepares the real one.
    CE_Engine scratch;
    std::memset(&scratch, 0, sizeof scratch);
    scratch.src_width = static_cast<uint16_t>(param->src_width);
    scratch.src_height = static_cast<uint16_t>(param->src_height);
    scratch.dst_width = static_cast<uint16_t>(param->dst_width);
    scratch.dst_height = static_cast<uint16_t>(param->dst_height);

    fill_entry(tab[0], kInstanceBytes, kAttrInstance);

    uint64_t total = 0;
    const int32_t rc = layout_work_memory(scratch, nullptr, CE_MEM_LIMIT, &total);
    if (rc != CE_OK) {
        // Too large: entry 1 is cleared so that it describes no block.
        std::memset(&tab[1], 0, sizeof tab[1]);
        return rc;
    }
    fill_entry(tab[1], static_cast<uint32_t>(total), kAttrWork);
    return CE_OK;
}

int32_t allocate_memory_table(CE_MemTab* tab, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        CE_MemTab& entry = tab[i];
        // An alignment of 0 means no alignment requirement, as 1 does.
        const uint32_t alignment = entry.alignment == 0 ? 1u : entry.alignment;
        const uint64_t request = uint64_t{entry.size} + alignment;
        if (request >= kMaxRequest) return CE_ERR_ALLOC;

        void* raw = std::malloc(static_cast<size_t>(request + kHeaderBytes));
        if (raw == nullptr) return CE_ERR_ALLOC;

        // First address at or above raw + 8 whose low 32 bits are a multiple
        // of the alignment; at most alignment - 1 bytes further on, so the
        // block of `size` bytes lies inside the allocation.
        const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + kHeaderBytes;
        const uint32_t skip = align_skip(static_cast<uint32_t>(first), alignment);
        uint8_t* const block = static_cast<uint8_t*>(raw) + kHeaderBytes + skip;

        std::memcpy(block - kHeaderBytes, &raw, sizeof raw);
        entry.base = block;
    }
    return CE_OK;
}

int32_t free_memory_table(CE_MemTab* tab, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        CE_MemTab& entry = tab[i];
        if (entry.base == nullptr) continue;
        void* raw = nullptr;
        std::memcpy(&raw, static_cast<uint8_t*>(entry.base) - kHeaderBytes, sizeof raw);
        std::free(raw);
        entry.base = nullptr;
    }
    return CE_OK;
}

}  // namespace tessivar
