// Palette assembly and the colour-bar image without alarm.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "pipe_engine.h"
#include "tessivar.h"

using namespace pipe_test;

namespace {

// Calls assemble_palette directly instead of going through CE_ColorMap_Process. Each test starts
// with a new engine, frame and marked output.
class PaletteAssembly : public ::testing::Test {
protected:
    Engine eng{32, 32, 32, 32};
    Frame f{32 * 32, 32 * 32, 32 * 32};
    Output o{32 * 32};

    // Gray level i has its own gray entry, and each colour entry has Y = i, so no two colour
    // entries are equal and a wrong index shows up in map().
    void SetUp() override {
        for (uint32_t i = 0; i < 256; ++i) {
            f.gray_palette[i] = gray(i);
            f.color_palette[i] = entry(40 + i / 2, i, 200 - i / 2);
        }
    }

    // Only the source 1 tests depend on the span; the gray source runs with span 0 and still has
    // to draw 256 rows.
    int32_t run(uint8_t source, uint16_t value_span = 0) {
        CE_ColorParam p = plain_param();
        p.source = source;
        p.value_span = value_span;
        return tessivar::assemble_palette(eng.get(), &p, &f.fd, &o.out);
    }

    std::vector<uint32_t> map() const {
        return std::vector<uint32_t>(eng->map_palette, eng->map_palette + 256);
    }

    // Checks that bar row `row` (of `rows`) shows `e` in all 20 pixels.
    void expect_row(uint32_t row, uint32_t e) const {
        // The expected bytes come from the library's own yuv_to_rgb, so this checks which entry a
        // row shows, not the conversion.
        const tessivar::Rgb c = tessivar::yuv_to_rgb(e);
        for (int x = 0; x < CE_BAR_WIDTH; ++x) {
            const uint8_t* px = &o.bar[row * CE_BAR_ROW_BYTES + 3 * x];
            ASSERT_EQ(px[0], c.r) << "row " << row;
            ASSERT_EQ(px[1], c.g) << "row " << row;
            ASSERT_EQ(px[2], c.b) << "row " << row;
        }
    }

    // Relies on the bar still holding kMark8 where nothing was drawn, so a test that draws
    // repeatedly must refill it.
    void expect_untouched_from(size_t row) const {
        for (size_t i = row * CE_BAR_ROW_BYTES; i < o.bar.size(); ++i)
            ASSERT_EQ(o.bar[i], kMark8) << "byte " << i;
    }
};

}  // namespace

// The default gray palette as gray_palette gives map_palette = color_palette.
TEST_F(PaletteAssembly, GraySourceWithDefaultGrayShowsTheColourPalette) {
    f.fd.region_count = 9;
    ASSERT_EQ(run(0), CE_OK);
    EXPECT_EQ(map(), f.color_palette);
    EXPECT_EQ(o.out.bar_rows, 256u);
    EXPECT_EQ(eng->region_count, 9);
    for (uint32_t i = 0; i < 256; ++i) expect_row(255 - i, f.color_palette[i]);
}

// A stretched gray palette: each level shows the colour of its gray level.
TEST_F(PaletteAssembly, GraySourceFollowsTheGrayPaletteLevels) {
    // Four neighbouring levels share one gray: levels 252 .. 255 hold gray 63, so the top bar row
    // shows colour entry 63.
    for (uint32_t i = 0; i < 256; ++i) f.gray_palette[i] = gray(i / 4);
    ASSERT_EQ(run(0), CE_OK);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(map()[i], f.color_palette[i / 4]) << i;
    expect_row(0, f.color_palette[63]);
    expect_row(255, f.color_palette[0]);
}

TEST_F(PaletteAssembly, ValueSourceDrawsSpanRowsFromTheColourPalette) {
    struct Case {
        uint16_t span;
        uint32_t rows;  // drawn and reported
    };
    // Spans above the 256 palette entries use all 256.
    const Case cases[] = {{100, 100}, {1, 1}, {256, 256}, {300, 256}, {65535, 256}};
    for (const Case& c : cases) {
        // Without the refill, rows of the span 100 case would still be there when span 1 draws a
        // single row.
        o.bar.assign(o.bar.size(), kMark8);
        ASSERT_EQ(run(1, c.span), CE_OK);
        EXPECT_EQ(o.out.bar_rows, c.rows) << c.span;
        for (uint32_t i = 0; i < c.rows; ++i) expect_row(c.rows - 1 - i, f.color_palette[i]);
        expect_untouched_from(c.rows);
        // map_palette keeps the gray copy.
        EXPECT_EQ(map(), f.gray_palette);
    }
}

TEST_F(PaletteAssembly, NoRowsWithoutEntriesOrWithoutPicture) {
    ASSERT_EQ(run(1, 0), CE_OK);  // value source, no entries
    EXPECT_EQ(o.out.bar_rows, 0u);
    expect_untouched_from(0);
    for (uint8_t source : {2, 7, 255}) {
        // The mark proves that the 0 read back was written by this run.
        o.out.bar_rows = kMark32;
        ASSERT_EQ(run(source, 100), CE_OK);
        EXPECT_EQ(o.out.bar_rows, 0u);
        expect_untouched_from(0);
        EXPECT_EQ(map(), f.gray_palette);
    }
}
