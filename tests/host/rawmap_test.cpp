// Mapping raw values into the engine's 14-bit range.
#include <gtest/gtest.h>

#include "tessivar_host/rawmap.h"

using namespace tessivar_host;

TEST(RawMap, AutomaticChoice) {
    RawMapping id = choose_mapping(100, 16383, MapRequest::automatic);
    EXPECT_EQ(id.kind, MapKind::identity);
    EXPECT_EQ(id.map(16383), 16383);
    RawMapping s = choose_mapping(17917, 20218, MapRequest::automatic);
    EXPECT_EQ(s.kind, MapKind::shift);
    EXPECT_EQ(s.shift, 1);
    EXPECT_EQ(s.map(20218), 10109);
    EXPECT_EQ(choose_mapping(0, 65535, MapRequest::automatic).shift, 2);
    EXPECT_EQ(choose_mapping(0, 32767, MapRequest::automatic).shift, 1);
    EXPECT_EQ(choose_mapping(0, 32768, MapRequest::automatic).shift, 2);
}

TEST(RawMap, KeepsOrderAndRangeForEveryKind) {
    for (MapRequest r : {MapRequest::automatic, MapRequest::shift, MapRequest::offset, MapRequest::rescale}) {
        RawMapping m = choose_mapping(17000, 40000, r);
        EXPECT_LE(m.map(40000), 16383);
        uint16_t prev = 0;
        for (uint32_t v = 17000; v <= 40000; v += 37) {
            uint16_t e = m.map(v);
            EXPECT_GE(e, prev);
            prev = e;
            // unmap inverts map up to the mapping's resolution.
            EXPECT_NEAR(m.unmap(e), v, m.kind == MapKind::shift ? (1 << m.shift) : 1.5) << m.describe();
        }
        EXPECT_FALSE(m.describe().empty());
    }
    RawMapping off = choose_mapping(17917, 20218, MapRequest::offset);
    EXPECT_EQ(off.kind, MapKind::offset);
    EXPECT_EQ(off.map(17917), 0);
    EXPECT_EQ(off.map(20218), 2301);
    // A range too wide for an offset falls back to the rescale.
    EXPECT_EQ(choose_mapping(0, 40000, MapRequest::offset).kind, MapKind::rescale);
    RawMapping re = choose_mapping(1000, 2000, MapRequest::rescale);
    EXPECT_EQ(re.map(1000), 0);
    EXPECT_EQ(re.map(2000), 16383);
    EXPECT_EQ(re.map(500), 0);      // clamped below
    EXPECT_EQ(re.map(3000), 16383); // and above
    // A flat frame does not divide by zero.
    RawMapping flat = choose_mapping(5000, 5000, MapRequest::rescale);
    EXPECT_EQ(flat.map(5000), 0);
    EXPECT_EQ(flat.map(5001), 1);
}

// The table a stream maps with is built in whole-number steps; it must hold
// what map() gives for every 16-bit value, for every kind, at random ranges
// and at the edges (an empty, a flat and a reversed range, ends at 0 and
// 65535, every shift the automatic choice can make).
TEST(RawMap, TableEqualsThePlainFormForEveryValue) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 0},         {0, 16383},     {0, 16384},  {0, 65535},
                                                         {65535, 65535}, {5000, 5000},   {5000, 5001}, {40000, 17000},
                                                         {16383, 16384}, {100, 65535},   {1, 2}};
    uint32_t seed = 12345;
    for (int i = 0; i < 12; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t a = (seed >> 8) % 65536;
        seed = seed * 1103515245u + 12345u;
        ranges.emplace_back(a, a + (seed >> 8) % (65536 - a));
    }
    std::vector<uint16_t> fast, plain;
    for (const auto& [lo, hi] : ranges)
        for (MapRequest r : {MapRequest::automatic, MapRequest::shift, MapRequest::offset, MapRequest::rescale}) {
            const RawMapping m = choose_mapping(lo, hi, r);
            mapping_table(m, &fast);
            mapping_table_plain(m, &plain);
            ASSERT_EQ(fast.size(), 65536u);
            EXPECT_TRUE(fast == plain) << lo << ".." << hi << ": " << m.describe();
        }
    // Mappings set by hand, beyond what choose_mapping makes.
    for (RawMapping m : {RawMapping{MapKind::shift, 0, 0, 0, 0}, RawMapping{MapKind::shift, 3, 0, 0, 0},
                         RawMapping{MapKind::shift, 20, 0, 0, 0}, RawMapping{MapKind::offset, 0, 70000, 0, 0},
                         RawMapping{MapKind::rescale, 0, 0, 65535, 70000}, RawMapping{MapKind::rescale, 0, 0, 70000, 80000},
                         RawMapping{MapKind::rescale, 0, 0, 9, 3}}) {
        mapping_table(m, &fast);
        mapping_table_plain(m, &plain);
        EXPECT_TRUE(fast == plain) << m.describe();
    }
}
