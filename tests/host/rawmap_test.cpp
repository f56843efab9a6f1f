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
