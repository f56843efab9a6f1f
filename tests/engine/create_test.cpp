/*
 * Exercises CE_Create, which builds an engine inside two blocks the host supplies: entry 0 of the
 * table becomes the engine record and entry 1 the work memory its buffers are carved from. A
 * typical test makes a parameter set, gets the work size from CE_GetMemSize or states it as a
 * number, wraps both blocks in Blocks and calls CE_Create. It then checks the return code, the
 * handle and, for refusals, the raw bytes of the instance block. The handle points into that
 * block, so an engine lives no longer than the Blocks or allocated table behind it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/work_layout.h"
#include "tessivar.h"
#include "test_engine.h"

namespace {

using test_support::make_param;

// Host-side blocks: 128-aligned storage with a size the test chooses.
struct Blocks {
    // Larger than any instance size claimed in these tests, so a write just past the record lands
    // in storage the test owns and can inspect.
    alignas(128) uint8_t instance[512];
    std::vector<uint8_t> work_store;
    CE_MemTab tab[2];

    // The spare 128 bytes cover the alignment step, which skips at most 127, so work_size bytes
    // remain after the aligned base. The table stores addresses inside this object, so build it in
    // place rather than copying it.
    Blocks(uint32_t instance_size, uint32_t work_size) : work_store(work_size + 128u) {
        std::memset(instance, 0xA5, sizeof instance);
        std::memset(tab, 0, sizeof tab);
        tab[0].base = instance;
        tab[0].size = instance_size;
        tab[0].alignment = 128;
        uintptr_t w = reinterpret_cast<uintptr_t>(work_store.data());
        // Rounds up to the next multiple of 128: an address of 130 gives 257 and, with the low
        // seven bits cleared, 256. An aligned address stays put.
        tab[1].base = reinterpret_cast<void*>((w + 127u) & ~uintptr_t{127u});
        tab[1].size = work_size;
        tab[1].alignment = 128;
    }
    uint8_t* work() const { return static_cast<uint8_t*>(tab[1].base); }
};

// Returns the work size CE_GetMemSize reports. EXPECT is used because the ASSERT macros need a
// function returning void. Pass only parameters that sizing accepts.
uint32_t work_size(const CE_CreateParam& p) {
    CE_MemTab tab[2];
    EXPECT_EQ(CE_GetMemSize(&p, tab), CE_OK);
    return tab[1].size;
}

TEST(Create, FreshEngineHoldsSizesAndNothingElse) {
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    Blocks b(384, work_size(p));
    const CE_MemTab before[2] = {b.tab[0], b.tab[1]};
    CE_Engine* handle = nullptr;
    ASSERT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
    ASSERT_EQ(static_cast<void*>(handle), b.tab[0].base);
    EXPECT_EQ(std::memcmp(before, b.tab, sizeof before), 0);  // the table is not changed

    const CE_Engine& e = *handle;
    EXPECT_EQ(e.src_width, 160);
    EXPECT_EQ(e.src_height, 120);
    EXPECT_EQ(e.active_width, 160);
    EXPECT_EQ(e.active_height, 120);
    EXPECT_EQ(e.dst_width, 640);
    EXPECT_EQ(e.dst_height, 480);
    // The block was filled with 0xA5, so every zero from here on was written by CE_Create and not
    // left over.
    EXPECT_EQ(e.default_width, 0);
    EXPECT_EQ(e.default_height, 0);
    EXPECT_EQ(e.alarm_mode, 0);
    EXPECT_EQ(e.alarm_style, 0);
    EXPECT_EQ(e.nr_strength, 0);
    EXPECT_EQ(e.region_count, 0);
    EXPECT_EQ(e.frame_width, 0);
    EXPECT_EQ(e.raw_max, 0);
    EXPECT_EQ(e.src_pixels, 0u);
    EXPECT_EQ(e.dst_pixels, 0u);
    EXPECT_EQ(e.enhance_pixels, 0u);
    EXPECT_EQ(e.scale, 0.0f);
    for (uint8_t w : e.nr_weights) EXPECT_EQ(w, 0);
}

TEST(Create, CarvesTheWorkMemoryInBlockOrder) {
    // E = 19200, D = 307200, H = 309504, M = 153600.
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    Blocks b(384, 2246912);
    CE_Engine* handle = nullptr;
    ASSERT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
    const CE_Engine& e = *handle;
    const uint8_t* w = b.work();
    auto at = [w](const void* ptr) {
        return static_cast<const uint8_t*>(ptr) - w;
    };
    // E is 160 x 120 and D is 640 x 480. H is the destination with a one-pixel border, 642 x 482 =
    // 309444, rounded up to a multiple of 128. M is half of D.
    const uint64_t E = 19200, D = 307200, H = 309504, M = 153600;
    struct Expect {
        const char* name;
        const void* ptr;
        uint64_t offset;
    };
    // Comes to 93184. The 2 * E bytes in front of region_enable are checked only through the
    // offsets that follow them.
    const uint64_t q = 54528 + 2 * E + 256;  // quant_image, after region_enable
    const Expect table[] = {
        {"stretch_out_low", e.stretch_out_low, 0},
        {"stretch_out_mid", e.stretch_out_mid, 256},
        {"stretch_out_high", e.stretch_out_high, 512},
        {"stretch_joined", e.stretch_joined, 768},
        {"stretch_map", e.stretch_map, 1024},
        {"stretch_in_low", e.stretch_in_low, 1280},
        {"stretch_in_mid", e.stretch_in_mid, 17664},
        {"stretch_in_high", e.stretch_in_high, 34048},
        {"bar_palette", e.bar_palette, 50432},
        {"map_palette", e.map_palette, 51456},
        {"region_enable", e.region_enable, 54528 + 2 * E},
        {"quant_image", e.quant_image, q},
        {"scaled_quant", e.scaled_quant, q + D},
        {"bordered_image", e.bordered_image, q + 2 * D},
        {"smoothed_image", e.smoothed_image, q + 2 * D + H},
        {"scaled_gray", e.scaled_gray, q + 3 * D + H},
        {"region_lo_level", e.region_lo_level, q + 4 * D + H},
        {"region_hi_level", e.region_hi_level, q + 4 * D + H + 128},
        {"yuv_planes", e.yuv_planes, q + 4 * D + H + 256},
        {"nr_u_in", e.nr_u_in, q + 4 * D + H + 1024},
        {"nr_v_in", e.nr_v_in, q + 4 * D + H + 1024 + M},
        {"nr_u_out", e.nr_u_out, q + 4 * D + H + 1024 + 2 * M},
        {"nr_v_out", e.nr_v_out, q + 4 * D + H + 1024 + 3 * M},
    };
    // Offsets are relative to the aligned base, so they hold wherever the vector was allocated.
    // The name tells which buffer moved.
    for (const Expect& x : table) {
        EXPECT_EQ(at(x.ptr), static_cast<ptrdiff_t>(x.offset)) << x.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(x.ptr) % 128, 0u) << x.name;
    }
    // The last buffer ends exactly at the end of the work memory.
    EXPECT_EQ(at(e.nr_v_out) + static_cast<ptrdiff_t>(M), 2246912);
}

TEST(Create, LayoutAgreesWithSizingForManyShapes) {
    // The same computation sizes and carves: the last buffer always ends at W.
    const uint16_t dims[] = {0, 1, 31, 32, 33, 127, 129, 160, 641, 1000};
    for (uint16_t sw : dims) {
        for (uint16_t dw : dims) {
            const tessivar::WorkOffsets o = tessivar::work_offsets(sw, sw / 2, dw, dw + 3);
            // The expected size of the last buffer: for dw = 33, 33 * 36 / 2 = 594 rounds up to
            // 640. For dw = 0 it is 0, and nr_v_out equals the total.
            const uint64_t m = ((uint64_t{dw} * (dw + 3u) / 2) + 127u) & ~uint64_t{127};
            EXPECT_EQ(o.nr_v_out + m, o.total) << sw << " " << dw;
            EXPECT_EQ(o.total % 128, 0u);
        }
    }
}

TEST(Create, WorkMemoryMustHoldW) {
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    {
        Blocks b(384, 2246912 - 1);
        // A recognisable non-null value shows that a refusal leaves the caller's handle as it was,
        // rather than setting it to null.
        CE_Engine* handle = reinterpret_cast<CE_Engine*>(uintptr_t{0x1234});
        EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_ERR_MEM_SIZE);
        EXPECT_EQ(handle, reinterpret_cast<CE_Engine*>(uintptr_t{0x1234}));
    }
    {
        Blocks b(384, 2246912);
        CE_Engine* handle = nullptr;
        EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
        EXPECT_NE(handle, nullptr);
    }
}

// Two thresholds matter, the record's own size and 384. Between them the call still fails, but
// only after the record has been written.
TEST(Create, InstanceBlockSizes) {
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    const uint32_t w = work_size(p);
    {
        // Smaller than the record: nothing is written at all.
        Blocks b(sizeof(CE_Engine) - 1, w);
        CE_Engine* handle = nullptr;
        EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_ERR_MEM_SIZE);
        EXPECT_EQ(handle, nullptr);
        for (uint8_t byte : b.instance) ASSERT_EQ(byte, 0xA5);
    }
    {
        // Room for the record but below 384: cleared, sizes stored, no handle.
        Blocks b(383, w);
        CE_Engine* handle = nullptr;
        EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_ERR_MEM_SIZE);
        EXPECT_EQ(handle, nullptr);
        const CE_Engine* e = reinterpret_cast<const CE_Engine*>(b.instance);
        EXPECT_EQ(e->src_width, 160);
        EXPECT_EQ(e->dst_height, 480);
        EXPECT_EQ(e->alarm_mode, 0);
        // Null because the call failed before any buffer was carved, although the work block was
        // large enough.
        EXPECT_EQ(e->bar_palette, nullptr);
        EXPECT_EQ(b.instance[sizeof(CE_Engine)], 0xA5);  // nothing past the record
    }
    {
        Blocks b(384, w);
        CE_Engine* handle = nullptr;
        EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(b.instance[sizeof(CE_Engine)], 0xA5);
    }
}

TEST(Create, RefusesNullsAndSmallDestinationWithoutWriting) {
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    Blocks b(384, work_size(p));
    CE_Engine* handle = nullptr;
    EXPECT_EQ(CE_Create(nullptr, b.tab, &handle), CE_ERR_NULL);
    EXPECT_EQ(CE_Create(&p, nullptr, &handle), CE_ERR_NULL);
    EXPECT_EQ(CE_Create(&p, b.tab, nullptr), CE_ERR_NULL);
    for (int entry = 0; entry < 2; ++entry) {
        // A fresh copy on each pass, so exactly one base is null at a time.
        CE_MemTab tab[2] = {b.tab[0], b.tab[1]};
        tab[entry].base = nullptr;
        EXPECT_EQ(CE_Create(&p, tab, &handle), CE_ERR_NULL) << entry;
    }
    // The full signed value is checked, not its low 16 bits: -1 would otherwise read as 65535 and
    // pass the minimum of 32.
    const int32_t dims[][2] = {{31, 480}, {640, 31}, {-1, 480}, {640, -65536}};
    for (const auto& d : dims) {
        const CE_CreateParam small = make_param(160, 120, d[0], d[1]);
        EXPECT_EQ(CE_Create(&small, b.tab, &handle), CE_ERR_IMAGE_SIZE) << d[0] << "x" << d[1];
    }
    EXPECT_EQ(handle, nullptr);
    // All the refused calls shared this block, so one look at the end covers every one of them.
    for (uint8_t byte : b.instance) ASSERT_EQ(byte, 0xA5);
}

TEST(Create, KeepsLow16BitsOfSizes) {
    // 65568 = 65536 + 32 passes the check and works as 32.
    const CE_CreateParam p = make_param(65536 + 200, 0x12340000u + 100, 65568, 65536 + 40);
    const uint32_t w = work_size(p);
    // Sizing cuts the values down in the same way as creation; if the two differed, a block sized
    // by one would not fit the other.
    EXPECT_EQ(w, work_size(make_param(200, 100, 32, 40)));
    Blocks b(384, w);
    CE_Engine* handle = nullptr;
    ASSERT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
    EXPECT_EQ(handle->src_width, 200);
    EXPECT_EQ(handle->src_height, 100);
    EXPECT_EQ(handle->active_width, 200);
    EXPECT_EQ(handle->active_height, 100);
    EXPECT_EQ(handle->dst_width, 32);
    EXPECT_EQ(handle->dst_height, 40);
}

TEST(Create, EmptySourceIsAccepted) {
    const CE_CreateParam p = make_param(0, 0, 32, 32);
    // With E = 0 the fixed blocks take 55808 bytes, D = 1024 counts four times, H = 34 x 34 = 1156
    // rounds to 1280 and M = 512 counts four times: 63232 in all.
    Blocks b(384, 63232);
    CE_Engine* handle = nullptr;
    ASSERT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
    EXPECT_EQ(handle->src_width, 0);
    EXPECT_EQ(handle->dst_width, 32);
}

TEST(Create, TooLargeIsTheLimitNotTheBlock) {
    // A 17515 x 17515 destination exceeds the limit whatever block is given.
    const CE_CreateParam p = make_param(0, 0, 17515, 17515);
    Blocks b(384, 1024);
    b.tab[1].size = 0xFFFFFFFFu;  // claims enough room; the limit refuses first
    CE_Engine* handle = nullptr;
    EXPECT_EQ(CE_Create(&p, b.tab, &handle), CE_ERR_MEM_LIMIT);
    EXPECT_EQ(handle, nullptr);
}

TEST(Create, AgainOnTheSameTableStartsFresh) {
    const CE_CreateParam p = make_param(160, 120, 640, 480);
    Blocks b(384, work_size(p));
    CE_Engine* handle = nullptr;
    ASSERT_EQ(CE_Create(&p, b.tab, &handle), CE_OK);
    // Dirty a few fields so the second call has something to clear.
    handle->alarm_mode = 7;
    handle->nr_strength = 3;
    handle->raw_max = 999;
    // Smaller than p in both source and destination, so the block sized for p is still large
    // enough.
    const CE_CreateParam q = make_param(100, 50, 64, 48);
    CE_Engine* again = nullptr;
    ASSERT_EQ(CE_Create(&q, b.tab, &again), CE_OK);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(again->alarm_mode, 0);
    EXPECT_EQ(again->nr_strength, 0);
    EXPECT_EQ(again->raw_max, 0);
    EXPECT_EQ(again->src_width, 100);
    EXPECT_EQ(again->dst_height, 48);
}

// The full host sequence: size, allocate, create, free. Freeing the table also ends the engine, so
// the handle must not be used afterwards.
TEST(Create, WithAllocatedTable) {
    const CE_CreateParam p = make_param(384, 288, 768, 576);
    CE_MemTab tab[2];
    ASSERT_EQ(CE_GetMemSize(&p, tab), CE_OK);
    EXPECT_EQ(tab[1].size, 3376384u);
    ASSERT_EQ(CE_AllocMemTab(tab, 2), CE_OK);
    CE_Engine* handle = nullptr;
    EXPECT_EQ(CE_Create(&p, tab, &handle), CE_OK);
    EXPECT_EQ(static_cast<void*>(handle), tab[0].base);
    // Every buffer lies in the work block; the last one ends at its end.
    const uint8_t* w = static_cast<const uint8_t*>(tab[1].base);
    EXPECT_EQ(handle->stretch_out_low, w);
    // 768 * 576 / 2 = 221184 is already a multiple of 128, so no padding follows the last buffer.
    EXPECT_EQ(handle->nr_v_out + (768 * 576 / 2), w + tab[1].size);
    EXPECT_EQ(CE_FreeMemTab(tab, 2), CE_OK);
}

}  // namespace
