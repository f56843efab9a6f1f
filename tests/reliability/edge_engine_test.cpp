// Memory tables and configuration at their edges, with every host buffer of
// exactly the size the call is told: under the address sanitizer these show
// that the library writes only inside what it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reliability_support.h"

namespace {

TEST(EdgeMemTab, EveryAlignmentGivesAWritableAlignedBlock) {
    // Alignment 0 has no search of its own; it is taken as 1.
    const uint32_t alignments[] = {0, 1, 3, 7, 100, 128, 4096};
    const uint32_t sizes[] = {0, 1, 127, 384, 5000};
    for (uint32_t a : alignments) {
        for (uint32_t size : sizes) {
            std::vector<CE_MemTab> tab(1);  // exactly one entry
            tab[0] = CE_MemTab{nullptr, size, a, 0, 0};
            ASSERT_EQ(CE_AllocMemTab(tab.data(), 1), CE_OK) << a << " " << size;
            auto* base = static_cast<uint8_t*>(tab[0].base);
            ASSERT_NE(base, nullptr);
            const uint32_t step = a ? a : 1;
            EXPECT_EQ((reinterpret_cast<uintptr_t>(base) & 0xFFFFFFFFu) % step, 0u) << a;
            std::memset(base, 0x5A, size);  // the whole block is the caller's
            ASSERT_EQ(CE_FreeMemTab(tab.data(), 1), CE_OK);
            EXPECT_EQ(tab[0].base, nullptr);
        }
    }
}

TEST(EdgeMemTab, OversizedRequestFailsWithoutTouchingLaterEntries) {
    std::vector<CE_MemTab> tab(3);
    tab[0] = CE_MemTab{nullptr, 64, 16, 0, 0};
    tab[1] = CE_MemTab{nullptr, 0x7FFFFFF0u, 0x100u, 0, 0};  // size + alignment >= 2^31
    tab[2] = CE_MemTab{nullptr, 64, 16, 7, 7};
    EXPECT_EQ(CE_AllocMemTab(tab.data(), 3), CE_ERR_ALLOC);
    EXPECT_NE(tab[0].base, nullptr);
    EXPECT_EQ(tab[1].base, nullptr);
    EXPECT_EQ(tab[2].base, nullptr);
    EXPECT_EQ(tab[2].space, 7u);
    EXPECT_EQ(CE_FreeMemTab(tab.data(), 3), CE_OK);
    EXPECT_EQ(tab[0].base, nullptr);
}

TEST(EdgeCreate, EngineLivesInsideExactBlocks) {
    // Smallest engines, odd destination widths and a destination size that
    // wraps at 16 bits: creation and configuration stay inside both blocks.
    const struct { uint32_t sw, sh; int32_t dw, dh; } sizes[] = {
        {0, 0, 32, 32}, {33, 31, 33, 35}, {32, 32, 65536 + 32, 32}, {1, 70000, 32, 33}};
    for (const auto& s : sizes) {
        rel::Engine e(s.sw, s.sh, s.dw, s.dh);
        ASSERT_NE(e.handle, nullptr);
        e.set(CE_KEY_ALARM_MODE, 9);
        e.set(CE_KEY_NR_STRENGTH, 255);
    }
}

TEST(EdgeCreate, TooSmallBlocksAreRefusedWithoutWritingPastThem) {
    CE_CreateParam p;
    std::memset(&p, 0, sizeof p);
    p.src_width = 40;
    p.src_height = 40;
    p.dst_width = 80;
    p.dst_height = 80;
    CE_MemTab tab[2];
    ASSERT_EQ(CE_GetMemSize(&p, tab), CE_OK);
    for (uint32_t inst : {0u, 1u, 200u, 383u}) {
        std::vector<uint8_t> a(inst), b(tab[1].size);
        uint8_t dummy = 0;
        CE_MemTab t[2] = {tab[0], tab[1]};
        t[0].base = inst ? a.data() : &dummy;
        t[0].size = inst;
        t[1].base = b.data();
        CE_Engine* h = nullptr;
        EXPECT_EQ(CE_Create(&p, t, &h), CE_ERR_MEM_SIZE) << inst;
        EXPECT_EQ(h, nullptr);
    }
    std::vector<uint8_t> a(384), b(tab[1].size - 1);
    CE_MemTab t[2] = {tab[0], tab[1]};
    t[0].base = a.data();
    t[1].base = b.data();
    t[1].size = tab[1].size - 1;
    CE_Engine* h = nullptr;
    EXPECT_EQ(CE_Create(&p, t, &h), CE_ERR_MEM_SIZE);
    EXPECT_EQ(h, nullptr);
}

TEST(EdgeConfig, AnswersFitTheirBuffersExactly) {
    rel::Engine e(32, 32, 64, 64);
    {
        std::vector<uint8_t> version(4);
        ASSERT_EQ(CE_GetConfig(e.handle, CE_CFG_DEFAULTS, version.data(), 4), CE_OK);
        int32_t v;
        std::memcpy(&v, version.data(), 4);
        EXPECT_EQ(v, CE_VERSION);
    }
    {
        std::vector<uint8_t> defsize(24, 0xEE);
        ASSERT_EQ(CE_GetConfig(e.handle, CE_CFG_DEFSIZE, defsize.data(), 24), CE_OK);
        for (int i = 8; i < 24; ++i) EXPECT_EQ(defsize[i], 0xEE) << i;  // reserved bytes kept
    }
    {
        // A full list of 256 entries in a buffer of exactly 2052 bytes.
        std::vector<uint8_t> buf(sizeof(CE_ConfigList));
        CE_ConfigList list;
        list.count = 256;
        const int32_t keys[] = {0, 1, 2, 3, 16, 17, 18};
        for (int i = 0; i < 256; ++i) list.entries[i] = CE_ConfigItem{keys[i % 7], i * 1000};
        std::memcpy(buf.data(), &list, sizeof list);
        ASSERT_EQ(CE_SetConfig(e.handle, CE_CFG_LIST, buf.data(), 2052), CE_OK);
        ASSERT_EQ(CE_GetConfig(e.handle, CE_CFG_LIST, buf.data(), 2052), CE_OK);
        std::memcpy(&list, buf.data(), sizeof list);
        // Every entry reads the last value written to its key, in its width.
        for (int i = 0; i < 256; ++i) {
            const int k = i % 7;
            int last = k;
            while (last + 7 < 256) last += 7;
            const int32_t mask = keys[k] >= 16 ? 0xFF : 0xFFFF;
            EXPECT_EQ(list.entries[i].value, (last * 1000) & mask) << i;
        }
    }
    {
        // Wrong sizes and unknown types on small exact buffers.
        const int32_t types[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 1000};
        for (int32_t type : types) {
            for (int32_t size : {0, 1, 4, 7, 8}) {
                std::vector<uint8_t> buf(static_cast<size_t>(size));
                uint8_t* p = size ? buf.data() : nullptr;
                const int32_t set = CE_SetConfig(e.handle, type, p, size);
                const int32_t get = CE_GetConfig(e.handle, type, p, size);
                EXPECT_LE(set, 0);
                EXPECT_LE(get, 0);
            }
        }
    }
}

}  // namespace
