#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/memory_table.h"
#include "tessivar.h"
#include "test_engine.h"

namespace {

using test_support::make_param;

void expect_entry(const CE_MemTab& e, uint32_t size, uint32_t attribute) {
    EXPECT_EQ(e.base, nullptr);
    EXPECT_EQ(e.size, size);
    EXPECT_EQ(e.alignment, 128u);
    EXPECT_EQ(e.space, 2u);
    EXPECT_EQ(e.attribute, attribute);
}

// The allocator's pointer that CE_AllocMemTab keeps below each block.
uintptr_t header_of(const CE_MemTab& e) {
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<const uint8_t*>(e.base) - 8, sizeof raw);
    return reinterpret_cast<uintptr_t>(raw);
}

TEST(Version, IsTheFixedNumber) {
    EXPECT_EQ(CE_GetVersion(), 79835493);
    EXPECT_EQ(CE_GetVersion(), 0x04C23165);
}

struct SizeCase {
    uint32_t sw, sh;
    int32_t dw, dh;
    uint32_t w;
};

TEST(GetMemSize, WorkMemorySizes) {
    const SizeCase cases[] = {
        {0, 0, 32, 32, 63232},
        {160, 120, 640, 480, 2246912},
        {384, 288, 768, 576, 3376384},
        {0, 0, 17514, 17514, 2147307520u},
        // Only the low 16 bits of each size count: 65568 is a width of 32,
        // 65536 + 160 a source width of 160.
        {0, 0, 65568, 32, 63232},
        {65536 + 160, 120, 640, 480, 2246912},
        // Odd sizes round every block up to 128: E=up128(33*33=1089)=1152,
        // D=1152, H=up128(35*35=1225)=1280, M=up128(544)=640.
        {33, 33, 33, 33, 55808 + 2 * 1152 + 4 * 1152 + 1280 + 4 * 640},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        CE_CreateParam p = make_param(c.sw, c.sh, c.dw, c.dh);
        CE_MemTab tab[2];
        std::memset(tab, 0x5A, sizeof tab);
        ASSERT_EQ(CE_GetMemSize(&p, tab), CE_OK);
        expect_entry(tab[0], 384, 1);
        expect_entry(tab[1], c.w, 0);
    }
}

TEST(GetMemSize, LimitRefusesLargeWorkMemory) {
    // 17514^2 fits under 2^31 - 1025; 17515^2 does not. The largest 16-bit
    // sizes would wrap a 32-bit product; they are refused by the limit too.
    const int32_t sizes[] = {17515, 30000, 65535};
    for (int32_t s : sizes) {
        SCOPED_TRACE(s);
        CE_CreateParam p = make_param(0, 0, s, s);
        CE_MemTab tab[2];
        std::memset(tab, 0x5A, sizeof tab);
        ASSERT_EQ(CE_GetMemSize(&p, tab), CE_ERR_MEM_LIMIT);
        expect_entry(tab[0], 384, 1);
        EXPECT_EQ(tab[1].base, nullptr);
        EXPECT_EQ(tab[1].size, 0u);
    }
    // A huge source with a small destination is refused the same way.
    CE_CreateParam p = make_param(65535, 65535, 32, 32);
    CE_MemTab tab[2];
    EXPECT_EQ(CE_GetMemSize(&p, tab), CE_ERR_MEM_LIMIT);
}

TEST(GetMemSize, RefusesNullAndSmallDestinationWithoutWriting) {
    CE_CreateParam ok = make_param(160, 120, 640, 480);
    CE_MemTab tab[2];
    std::memset(tab, 0x5A, sizeof tab);
    CE_MemTab before[2];
    std::memcpy(before, tab, sizeof tab);

    EXPECT_EQ(CE_GetMemSize(nullptr, tab), CE_ERR_NULL);
    EXPECT_EQ(CE_GetMemSize(&ok, nullptr), CE_ERR_NULL);

    const int32_t dims[][2] = {{31, 480}, {640, 31}, {-640, 480}, {640, INT32_MIN}, {0, 0}};
    for (const auto& d : dims) {
        SCOPED_TRACE(testing::Message() << d[0] << "x" << d[1]);
        CE_CreateParam p = make_param(160, 120, d[0], d[1]);
        EXPECT_EQ(CE_GetMemSize(&p, tab), CE_ERR_IMAGE_SIZE);
    }
    EXPECT_EQ(std::memcmp(tab, before, sizeof tab), 0);
}

TEST(AllocMemTab, RefusesNullTableAndBadCount) {
    CE_MemTab tab[1] = {};
    for (int32_t count : {1, 0, -1, INT32_MIN}) {
        EXPECT_EQ(CE_AllocMemTab(nullptr, count), CE_ERR_NULL) << count;
        EXPECT_EQ(CE_FreeMemTab(nullptr, count), CE_ERR_NULL) << count;
    }
    for (int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(CE_AllocMemTab(tab, count), CE_ERR_COUNT) << count;
        EXPECT_EQ(CE_FreeMemTab(tab, count), CE_ERR_COUNT) << count;
    }
    EXPECT_EQ(tab[0].base, nullptr);
}

TEST(AllocMemTab, AlignsEachBlockAboveItsHeader) {
    struct AlignCase {
        uint32_t alignment;
        uint32_t step;  // the alignment actually searched for
    };
    const AlignCase cases[] = {{1, 1}, {0, 1}, {2, 2}, {3, 3}, {8, 8}, {100, 100},
                               {128, 128}, {4096, 4096}};
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.alignment);
        CE_MemTab tab[1] = {};
        tab[0].size = 1000;
        tab[0].alignment = c.alignment;
        ASSERT_EQ(CE_AllocMemTab(tab, 1), CE_OK);
        ASSERT_NE(tab[0].base, nullptr);
        const uintptr_t base = reinterpret_cast<uintptr_t>(tab[0].base);
        const uintptr_t raw = header_of(tab[0]);
        // The first address at or above raw + 8 whose low 32 bits are a
        // multiple of the alignment.
        EXPECT_EQ(static_cast<uint32_t>(base) % c.step, 0u);
        EXPECT_GE(base, raw + 8);
        EXPECT_LT(base, raw + 8 + c.step);
        // The descriptor fields are the host's and are not touched.
        EXPECT_EQ(tab[0].size, 1000u);
        EXPECT_EQ(tab[0].alignment, c.alignment);
        std::memset(tab[0].base, 0xEE, tab[0].size);  // the whole block is usable
        EXPECT_EQ(CE_FreeMemTab(tab, 1), CE_OK);
        EXPECT_EQ(tab[0].base, nullptr);
    }
}

TEST(AllocMemTab, StepCountFollowsTheLow32Bits) {
    // Stepping one byte at a time until the low 32 bits are a multiple of
    // the alignment. Near 2^32 the low bits wrap to 0, which every
    // alignment divides: for 7 from 0xFFFFFFFE (= 2 mod 7) that is 2 steps,
    // not the 5 to the next multiple of 7 in 64-bit terms.
    struct StepCase {
        uint32_t low, alignment, steps;
    };
    const StepCase cases[] = {
        {0, 7, 0},           {96, 32, 0},           {97, 1, 0},
        {100, 3, 2},         {0x1008, 128, 120},    {0xFFFFFFFEu, 128, 2},
        {0xFFFFFFFEu, 7, 2}, {0xFFFFFFF0u, 100, 16}, {0xFFFFFFFFu, 3, 0},
        {0xFFFFFFFDu, 5, 2},  // 2^32 - 3 = 3 mod 5: 2^32 - 1 comes first
        {0x80000001u, 0x80000000u, 0x7FFFFFFFu},
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(tessivar::align_skip(c.low, c.alignment), c.steps)
            << std::hex << c.low << " align " << std::dec << c.alignment;
    }
}

TEST(AllocMemTab, SizedTableGivesUsableBlocksAndFreesTwice) {
    CE_CreateParam p = make_param(160, 120, 640, 480);
    CE_MemTab tab[2];
    ASSERT_EQ(CE_GetMemSize(&p, tab), CE_OK);
    ASSERT_EQ(CE_AllocMemTab(tab, 2), CE_OK);
    for (const CE_MemTab& e : tab) {
        ASSERT_NE(e.base, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e.base) % 128, 0u);
        std::memset(e.base, 0, e.size);
    }
    EXPECT_NE(tab[0].base, tab[1].base);
    EXPECT_EQ(CE_FreeMemTab(tab, 2), CE_OK);
    EXPECT_EQ(tab[0].base, nullptr);
    EXPECT_EQ(tab[1].base, nullptr);
    EXPECT_EQ(CE_FreeMemTab(tab, 2), CE_OK);  // only null bases left: nothing to do
}

TEST(AllocMemTab, FailedEntryStopsAndLeavesTheRestUntouched) {
    // size + alignment of 2^31 or more can never be met.
    CE_MemTab tab[3] = {};
    tab[0].size = 64;
    tab[0].alignment = 128;
    tab[1].size = 0x80000000u - 128;
    tab[1].alignment = 128;
    tab[2].size = 64;
    tab[2].alignment = 128;
    ASSERT_EQ(CE_AllocMemTab(tab, 3), CE_ERR_ALLOC);
    EXPECT_NE(tab[0].base, nullptr);  // kept, and recorded for freeing
    EXPECT_EQ(tab[1].base, nullptr);
    EXPECT_EQ(tab[2].base, nullptr);
    EXPECT_EQ(CE_FreeMemTab(tab, 3), CE_OK);
    EXPECT_EQ(tab[0].base, nullptr);

    // Exactly 2^31, and sums that would wrap in 32 bits, are refused too.
    const uint32_t big[][2] = {{0x7FFFFFFFu, 1}, {0xFFFFFFFFu, 1}, {1, 0xFFFFFFFFu}};
    for (const auto& b : big) {
        CE_MemTab edge[1] = {};
        edge[0].size = b[0];
        edge[0].alignment = b[1];
        EXPECT_EQ(CE_AllocMemTab(edge, 1), CE_ERR_ALLOC) << b[0] << " " << b[1];
        EXPECT_EQ(edge[0].base, nullptr);
    }
}

TEST(FreeMemTab, SkipsNullEntries) {
    CE_MemTab tab[3] = {};
    tab[1].size = 16;
    tab[1].alignment = 16;
    ASSERT_EQ(CE_AllocMemTab(tab + 1, 1), CE_OK);
    EXPECT_EQ(CE_FreeMemTab(tab, 3), CE_OK);
    for (const CE_MemTab& e : tab) EXPECT_EQ(e.base, nullptr);
}

}  // namespace
