/*
 * Exercises CE_SetConfig and CE_GetConfig on an engine that is built anew for each test. Requests
 * carry a type, a buffer and its size; the tests send single items, lists and the special
 * requests, then read the fields back to see what changed. Refused requests are checked as closely
 * as accepted ones, both for their error code and for leaving the engine or the caller's buffer
 * alone. Within one test the engine keeps its state, so later expectations can build on earlier
 * calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "tessivar.h"

namespace {

// A real engine (160 x 120 source, 640 x 480 output) in allocated blocks.
class Config : public testing::Test {
protected:
    // The order is fixed: CE_GetMemSize fills the table from the sizes, CE_AllocMemTab provides
    // the blocks, and CE_Create builds the engine in them. A failed ASSERT here makes googletest
    // skip the test body, but TearDown still runs.
    void SetUp() override {
        CE_CreateParam p;
        std::memset(&p, 0, sizeof p);
        p.src_width = 160;
        p.src_height = 120;
        p.dst_width = 640;
        p.dst_height = 480;
        ASSERT_EQ(CE_GetMemSize(&p, tab_), CE_OK);
        ASSERT_EQ(CE_AllocMemTab(tab_, 2), CE_OK);
        ASSERT_EQ(CE_Create(&p, tab_, &engine_), CE_OK);
    }
    // Freeing the blocks is the only teardown, so engine_ must not be used after this.
    void TearDown() override { CE_FreeMemTab(tab_, 2); }

    // Returns the status unchecked so that tests can expect errors as well as success.
    int32_t set(int32_t key, int32_t value) {
        CE_ConfigItem item{key, value};
        return CE_SetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item);
    }
    // The preset -12345 cannot come from a field, since they read back as 0 .. 65535, so a call
    // that reports success without writing is noticed. EXPECT is used because ASSERT does not
    // compile in a function that returns a value.
    int32_t get(int32_t key) {
        CE_ConfigItem item{key, -12345};
        EXPECT_EQ(CE_GetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item), CE_OK) << key;
        return item.value;
    }
    // All seven keys, in key order.
    void expect_all(std::initializer_list<int32_t> values) {
        // Keys 0 and 1 are the default size, 2 and 3 the active size, 16 the alarm mode, 17 the
        // style and 18 the strength. Values are matched by position, so pass no more than seven.
        const int32_t keys[] = {0, 1, 2, 3, 16, 17, 18};
        size_t i = 0;
        for (int32_t v : values) {
            EXPECT_EQ(get(keys[i]), v) << "key " << keys[i];
            ++i;
        }
    }
    // count doubles as the write index and ends as the number of items. Entries past it stay zero
    // until a test fills them by hand.
    static CE_ConfigList list(std::initializer_list<std::pair<int32_t, int32_t>> items) {
        CE_ConfigList l;
        std::memset(&l, 0, sizeof l);
        for (const auto& kv : items) l.entries[l.count++] = CE_ConfigItem{kv.first, kv.second};
        return l;
    }

    CE_MemTab tab_[2];
    CE_Engine* engine_ = nullptr;
};

TEST_F(Config, FreshEngine) {
    // default 0 x 0, active = source size, alarm mode, style and strength 0
    expect_all({0, 0, 160, 120, 0, 0, 0});
}

TEST_F(Config, ValuesAreTruncatedToTheirField) {
    struct Case {
        int32_t key, value, read_back;
    };
    // Keys 0 .. 3 keep the low 16 bits: 65536 + 7 gives 7 and -1 gives 65535. Keys 16 .. 18 keep
    // the low 8 bits: 300 - 256 = 44, and 256 gives 0. Out-of-range values are neither refused nor
    // clamped.
    const Case cases[] = {
        {0, -1, 65535},     {0, 640, 640},      {1, 65536 + 7, 7},  {2, 0x7FFFFFFF, 65535},
        {3, -65536, 0},     {16, 300, 44},      {16, 9, 9},         {16, -1, 255},
        {17, 1, 1},         {17, 0x101, 1},     {18, 256, 0},       {18, 255, 255},
        {18, 5, 5},         {16, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(c.key, c.value), CE_OK) << c.key << " = " << c.value;
        EXPECT_EQ(get(c.key), c.read_back) << c.key << " = " << c.value;
    }
}

TEST_F(Config, UnsupportedKeysChangeNothing) {
    // 4, 15 and 19 lie right next to the valid ranges 0 .. 3 and 16 .. 18.
    for (int32_t key : {4, 5, 15, 19, 255, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(set(key, 1), CE_ERR_CFG_KEY) << key;
        CE_ConfigItem item{key, 777};
        EXPECT_EQ(CE_GetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item), CE_ERR_CFG_KEY) << key;
        EXPECT_EQ(item.value, 777) << key;  // nothing written
    }
    expect_all({0, 0, 160, 120, 0, 0, 0});
}

TEST_F(Config, RequestErrors) {
    struct Case {
        const char* what;
        bool is_set;
        int32_t type;
        bool null_buffer;
        int32_t size;
        int32_t expect;
    };
    // The same type number means different things to the two calls: 3 restores defaults in a set
    // but reads the version in a get. The order of checks differs too: with type 99 and a null
    // buffer, set reports the type and get reports the null.
    const Case cases[] = {
        {"set single wrong size", true, 1, false, 4, CE_ERR_CFG_SIZE},
        {"set single null", true, 1, true, 8, CE_ERR_NULL},
        {"set list wrong size", true, 2, false, 2048, CE_ERR_CFG_SIZE},
        {"set list null", true, 2, true, 2052, CE_ERR_NULL},
        {"set defaults null size 0", true, 3, true, 0, CE_OK},
        {"set type 4", true, 4, false, 24, CE_ERR_CFG_TYPE},
        {"set type 5", true, 5, false, 8, CE_ERR_CFG_TYPE},
        {"set nop", true, 6, false, 8, CE_OK},
        {"set nop wrong size", true, 6, false, 4, CE_ERR_CFG_SIZE},
        {"set nop null", true, 6, true, 8, CE_ERR_NULL},
        {"set type 99 null", true, 99, true, 8, CE_ERR_CFG_TYPE},
        {"set type 0", true, 0, false, 8, CE_ERR_CFG_TYPE},
        {"set type -1", true, -1, false, 8, CE_ERR_CFG_TYPE},
        {"get single wrong size", false, 1, false, 16, CE_ERR_CFG_SIZE},
        {"get list wrong size", false, 2, false, 2048, CE_ERR_CFG_SIZE},
        {"get version wrong size", false, 3, false, 8, CE_ERR_CFG_SIZE},
        {"get defsize wrong size", false, 4, false, 8, CE_ERR_CFG_SIZE},
        {"get type 5", false, 5, false, 8, CE_ERR_CFG_TYPE},
        {"get type 6", false, 6, false, 8, CE_ERR_CFG_TYPE},
        {"get type 99 null", false, 99, true, 8, CE_ERR_NULL},
        {"get version null", false, 3, true, 4, CE_ERR_NULL},
    };
    // All rows share one engine. The restore-defaults row copies the default size 0 x 0 over the
    // active 160 x 120 and sets key 16 to 1, which explains the values expected at the end.
    for (const Case& c : cases) {
        // A valid single item / list at the front of a large buffer.
        alignas(8) uint8_t buf[4096];
        std::memset(buf, 0, sizeof buf);
        const int32_t one = 1, key16 = 16;
        std::memcpy(buf, &key16, 4);    // as an item: key 16
        std::memcpy(buf + 4, &one, 4);  // as a list: count 1, or item value 1
        // Every get in the table fails, so the whole buffer must come back unchanged.
        uint8_t before[sizeof buf];
        std::memcpy(before, buf, sizeof buf);
        void* b = c.null_buffer ? nullptr : buf;
        const int32_t rc = c.is_set ? CE_SetConfig(engine_, c.type, b, c.size)
                                    : CE_GetConfig(engine_, c.type, b, c.size);
        EXPECT_EQ(rc, c.expect) << c.what;
        if (!c.is_set) EXPECT_EQ(std::memcmp(buf, before, sizeof buf), 0) << c.what;
    }
    // Only the restore-defaults request above changed anything.
    expect_all({0, 0, 0, 0, 1, 0, 0});
}

// The handle is tested before the type: type 99 gives CE_ERR_NULL here, not CE_ERR_CFG_TYPE. Even
// type 3, which ignores its buffer, needs an engine.
TEST_F(Config, NullHandle) {
    CE_ConfigItem item{16, 1};
    EXPECT_EQ(CE_SetConfig(nullptr, 1, &item, 8), CE_ERR_NULL);
    EXPECT_EQ(CE_SetConfig(nullptr, 3, nullptr, 0), CE_ERR_NULL);
    EXPECT_EQ(CE_SetConfig(nullptr, 99, &item, 8), CE_ERR_NULL);
    EXPECT_EQ(CE_GetConfig(nullptr, 1, &item, 8), CE_ERR_NULL);
    EXPECT_EQ(CE_GetConfig(nullptr, 99, &item, 8), CE_ERR_NULL);
    EXPECT_EQ(item.value, 1);
}

TEST_F(Config, ListCountOutOfRange) {
    for (int32_t count : {0, 257, -1, INT32_MIN, INT32_MAX}) {
        CE_ConfigList l = list({{16, 3}});
        // The entry itself stays valid, so only the count, which must be 1 .. 256, can cause the
        // refusal.
        l.count = count;
        EXPECT_EQ(CE_SetConfig(engine_, 2, &l, sizeof l), CE_ERR_CFG_COUNT) << count;
        EXPECT_EQ(CE_GetConfig(engine_, 2, &l, sizeof l), CE_ERR_CFG_COUNT) << count;
        // The engine holds 0 for key 16, so a get that wrote anything would have replaced the 3.
        EXPECT_EQ(l.entries[0].value, 3);
        // The size test comes first.
        EXPECT_EQ(CE_SetConfig(engine_, 2, &l, 2048), CE_ERR_CFG_SIZE) << count;
        EXPECT_EQ(CE_GetConfig(engine_, 2, &l, 2048), CE_ERR_CFG_SIZE) << count;
    }
    EXPECT_EQ(get(16), 0);
}

// A failing list is not rolled back: entries ahead of the bad key stay in force.
TEST_F(Config, SetListAppliesInOrderUpToABadKey) {
    CE_ConfigList l = list({{16, 3}, {5, 1}, {17, 1}});
    EXPECT_EQ(CE_SetConfig(engine_, 2, &l, sizeof l), CE_ERR_CFG_KEY);
    EXPECT_EQ(get(16), 3);  // before the bad key: applied
    EXPECT_EQ(get(17), 0);  // after it: not looked at

    // A repeated key: the later entry wins. Entries past count are ignored.
    CE_ConfigList r = list({{18, 4}, {0, 640}, {18, 9}, {1, 480}});
    // Reading these two would show: the first would set the active width to 1, the second has an
    // unsupported key and would fail the call.
    r.entries[4] = CE_ConfigItem{2, 1};
    r.entries[5] = CE_ConfigItem{99, 1};
    ASSERT_EQ(CE_SetConfig(engine_, 2, &r, sizeof r), CE_OK);
    // The 3 for key 16 is left from the first list.
    expect_all({640, 480, 160, 120, 3, 0, 9});

    // A full list of 256 entries.
    CE_ConfigList full;
    full.count = 256;
    // All entries write key 17, so reading 255 back shows that the last one was reached.
    for (int i = 0; i < 256; ++i) full.entries[i] = CE_ConfigItem{17, i};
    ASSERT_EQ(CE_SetConfig(engine_, 2, &full, sizeof full), CE_OK);
    EXPECT_EQ(get(17), 255);
}

// Unlike a set, a list get is all or nothing: key 16 is valid and holds 7, yet its entry keeps -5
// because a later key is bad.
TEST_F(Config, GetListChecksEveryKeyBeforeWriting) {
    ASSERT_EQ(set(16, 7), CE_OK);
    CE_ConfigList l = list({{16, -5}, {5, -6}});
    EXPECT_EQ(CE_GetConfig(engine_, 2, &l, sizeof l), CE_ERR_CFG_KEY);
    EXPECT_EQ(l.entries[0].value, -5);
    EXPECT_EQ(l.entries[1].value, -6);

    ASSERT_EQ(set(0, -1), CE_OK);
    // Keys may come in any order and repeat; both entries for key 16 receive 7.
    CE_ConfigList ok = list({{18, -1}, {16, -1}, {0, -1}, {3, -1}, {16, -1}});
    ok.entries[5] = CE_ConfigItem{16, -7};  // past count: untouched
    ASSERT_EQ(CE_GetConfig(engine_, 2, &ok, sizeof ok), CE_OK);
    EXPECT_EQ(ok.count, 5);
    EXPECT_EQ(ok.entries[0].value, 0);
    EXPECT_EQ(ok.entries[1].value, 7);
    EXPECT_EQ(ok.entries[2].value, 65535);
    EXPECT_EQ(ok.entries[3].value, 120);
    EXPECT_EQ(ok.entries[4].value, 7);
    EXPECT_EQ(ok.entries[5].value, -7);
}

TEST_F(Config, RestoreDefaults) {
    ASSERT_EQ(set(0, 640), CE_OK);
    ASSERT_EQ(set(1, 480), CE_OK);
    ASSERT_EQ(set(16, 5), CE_OK);
    ASSERT_EQ(set(17, 1), CE_OK);
    ASSERT_EQ(set(18, 12), CE_OK);
    // Buffer and size are not examined.
    ASSERT_EQ(CE_SetConfig(engine_, 3, nullptr, 0), CE_OK);
    // The default size became the active size and the alarm mode went from 5 to 1; style and
    // strength are kept.
    expect_all({640, 480, 640, 480, 1, 1, 12});
    // Taken as an item, this would set the default width to 0.
    CE_ConfigItem junk{0, 0};
    ASSERT_EQ(CE_SetConfig(engine_, 3, &junk, -7), CE_OK);
    expect_all({640, 480, 640, 480, 1, 1, 12});
}

// The item is valid and would set key 16 to 9 in a single request, but the 4 must survive.
TEST_F(Config, NopChangesNothing) {
    ASSERT_EQ(set(16, 4), CE_OK);
    CE_ConfigItem item{16, 9};
    ASSERT_EQ(CE_SetConfig(engine_, 6, &item, 8), CE_OK);
    expect_all({0, 0, 160, 120, 4, 0, 0});
}

TEST_F(Config, VersionAndDefaultSize) {
    int32_t version = 0;
    ASSERT_EQ(CE_GetConfig(engine_, 3, &version, 4), CE_OK);
    EXPECT_EQ(version, 79835493);
    EXPECT_EQ(version, CE_GetVersion());

    ASSERT_EQ(set(0, 1280), CE_OK);
    // Stored in 16 bits, -2 reads back as 65534.
    ASSERT_EQ(set(1, -2), CE_OK);
    CE_DefaultSize ds;
    std::memset(&ds, 0xCC, sizeof ds);
    ASSERT_EQ(CE_GetConfig(engine_, 4, &ds, sizeof ds), CE_OK);
    EXPECT_EQ(ds.width, 1280);
    EXPECT_EQ(ds.height, 65534);
    for (uint8_t b : ds.reserved) EXPECT_EQ(b, 0xCC);  // not written
}

TEST_F(Config, UnalignedBuffers) {
    alignas(8) uint8_t raw[16] = {};
    // One byte past an 8-aligned address, so the item's fields are misaligned and the library must
    // not need an aligned buffer.
    uint8_t* p = raw + 1;
    const CE_ConfigItem item{18, 33};
    std::memcpy(p, &item, sizeof item);
    ASSERT_EQ(CE_SetConfig(engine_, 1, p, 8), CE_OK);
    // Value 0 overwrites the 33 in the buffer, so the 33 read back must come from the engine.
    CE_ConfigItem back{18, 0};
    std::memcpy(p, &back, sizeof back);
    ASSERT_EQ(CE_GetConfig(engine_, 1, p, 8), CE_OK);
    std::memcpy(&back, p, sizeof back);
    EXPECT_EQ(back.value, 33);
}

}  // namespace
