// The region marks and labels drawn on pictures (draw_annotations), the
// region option grammar (labels, spot averaging) and the regions' names.
#include <gtest/gtest.h>

#include <algorithm>

#include "tessivar_host/annotate.h"
#include "tessivar_host/parameters.h"
#include "tessivar_host/region_names.h"

using namespace tessivar_host;

namespace {

// A small RGB picture, three bytes per pixel with no row padding, that the tests draw on and then
// probe. It starts at an even 100, which is neither the 255 of the marks' white nor the 16 of
// their dark rim, so an untouched pixel can be told from a drawn one.
struct Canvas {
    uint32_t w, h;
    std::vector<uint8_t> rgb;
    Canvas(uint32_t w_, uint32_t h_) : w(w_), h(h_), rgb(size_t(w_) * h_ * 3, 100) {}
    // Reads only the first of the pixel's three bytes, so any() and changed() judge a pixel by
    // that channel alone. Widening y first keeps the index from wrapping in 32 bits.
    uint8_t at(uint32_t x, uint32_t y) const { return rgb[(size_t(y) * w + x) * 3]; }
    // Whether any pixel of the rectangle [x0, x1) x [y0, y1) has the value.
    bool any(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v) const {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if (at(x, y) == v) return true;
        return false;
    }
    // The smallest rectangle holding every changed pixel: x0, y0, x1, y1 (exclusive).
    std::array<uint32_t, 4> changed() const {
        // Starts inside out, so the first changed pixel sets all four bounds. A picture with no
        // change returns {w, h, 0, 0}, whose start lies beyond its end.
        std::array<uint32_t, 4> b{w, h, 0, 0};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (at(x, y) != 100) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
        return b;
    }
};

// Sets the kind alone; each test then fills in the fields that kind is drawn from: area, corners,
// or x and y with x1 and y1.
Mark mark(MarkKind kind) {
    Mark m;
    m.kind = kind;
    return m;
}

}  // namespace

TEST(Annotate, ShapesFollowTheirRegionsAtTheScale) {
    // 80x60 frame pixels drawn at scale 2.
    {
        Canvas c(160, 120);
        Mark e = mark(MarkKind::ellipse);
        e.area = Region{10, 10, 40, 20};  // 80x40 picture pixels from (20, 20)
        draw_annotations(c.rgb, c.w, c.h, 2, {e}, nullptr);
        EXPECT_EQ(c.at(60, 40), 100) << "the ellipse's middle stays";
        EXPECT_EQ(c.at(20, 40), 255) << "left end";
        EXPECT_EQ(c.at(100, 40), 255) << "right end";
        EXPECT_EQ(c.at(60, 20), 255) << "top";
        EXPECT_EQ(c.at(60, 60), 255) << "bottom";
        EXPECT_EQ(c.at(22, 22), 100) << "the box's corner is outside the ellipse";
        // The outline runs along columns 20 to 100 and rows 20 to 60, and its thickness may add
        // two pixels on each side. The upper bounds are exclusive, so 103 and 63 allow column 102
        // and row 62 as the last.
        const auto b = c.changed();
        EXPECT_GE(b[0], 18u);
        EXPECT_GE(b[1], 18u);
        EXPECT_LE(b[2], 103u);
        EXPECT_LE(b[3], 63u);
    }
    {
        Canvas c(160, 120);
        Mark p = mark(MarkKind::polygon);
        // Corners are points on the pixel grid, so they scale without a half-pixel shift: (10,
        // 10), (60, 10) and (30, 50) land on (20, 20), (120, 20) and (60, 100). The fourth probe,
        // (70, 20), is halfway along the top edge.
        p.corners = {{10, 10}, {60, 10}, {30, 50}};
        draw_annotations(c.rgb, c.w, c.h, 2, {p}, nullptr);
        for (auto [x, y] : {std::pair{20u, 20u}, {120u, 20u}, {60u, 100u}, {70u, 20u}}) EXPECT_EQ(c.at(x, y), 255) << x << "," << y;
        EXPECT_EQ(c.at(60, 40), 100) << "inside stays";
        EXPECT_EQ(c.at(40, 21), 16) << "a dark rim beside the white";
    }
    {
        Canvas c(160, 120);
        Mark l = mark(MarkKind::line);
        // Line ends name pixels, unlike polygon corners, so each lands in the middle of its scaled
        // pixel: 5 * 2 + 1 = 11 and 50 * 2 + 1 = 101. The last two probes are the opposite corners
        // of the line's bounding box, which would turn white if the line were mirrored.
        l.x = 5, l.y = 50, l.x1 = 70, l.y1 = 5;  // centres (11, 101) to (141, 11)
        draw_annotations(c.rgb, c.w, c.h, 2, {l}, nullptr);
        EXPECT_EQ(c.at(11, 101), 255);
        EXPECT_EQ(c.at(141, 11), 255);
        EXPECT_EQ(c.at(76, 56), 255) << "the middle";
        EXPECT_EQ(c.at(11, 11), 100);
        EXPECT_EQ(c.at(141, 101), 100);
    }
}

TEST(Annotate, LabelsSitBesideTheirMarksInsideThePicture) {
    // Room on the right: the label starts right of the box.
    Canvas c(320, 240);
    Mark b = mark(MarkKind::box);
    b.area = Region{100, 100, 20, 20};
    b.label = "bx1";
    draw_annotations(c.rgb, c.w, c.h, 1, {b}, nullptr);
    // The box spans columns 100 to 119, so the search starts at 121 to keep its own outline from
    // passing for label text. The check to the left stops before column 98 for the same reason.
    EXPECT_TRUE(c.any(121, 100, 145, 108, 255)) << "label right of the box";
    EXPECT_FALSE(c.any(0, 0, 98, 240, 255)) << "nothing left of it";
    // At the right edge: left of the mark; at the bottom: held inside.
    Canvas d(320, 240);
    Mark s = mark(MarkKind::spot);
    s.x = 318, s.y = 239;
    s.label = "EDGE";
    Mark p = mark(MarkKind::polygon);
    p.corners = {{0, 0}, {320, 0}, {320, 240}};  // corners on the frame's far edges
    draw_annotations(d.rgb, d.w, d.h, 1, {p, s}, nullptr);
    EXPECT_TRUE(d.any(280, 232, 312, 240, 255)) << "label left of the spot, inside the bottom";
    EXPECT_EQ(d.rgb.size(), size_t(320) * 240 * 3);
    // Without labels, the same marks draw nothing beside them.
    Canvas e(320, 240);
    b.label.clear();
    draw_annotations(e.rgb, e.w, e.h, 1, {b}, nullptr);
    // The same rectangle held white on the first canvas, so that white came from the label and not
    // from the box.
    EXPECT_FALSE(e.any(121, 100, 145, 108, 255));
    // The hot and cold spots' labels only when asked for.
    Measurement hc;
    // The hottest pixel is at (50, 50) and the coldest at (200, 200). Both search rectangles start
    // 8 columns to the right of their spot, past the arms of its mark.
    hc.max_x = 50, hc.max_y = 50, hc.min_x = 200, hc.min_y = 200;
    Canvas f(320, 240), g(320, 240);
    draw_annotations(f.rgb, f.w, f.h, 1, {}, &hc, false);
    draw_annotations(g.rgb, g.w, g.h, 1, {}, &hc, true);
    EXPECT_FALSE(f.any(58, 40, 90, 60, 255));
    EXPECT_TRUE(g.any(58, 40, 90, 60, 255)) << "HOT beside the +";
    EXPECT_TRUE(g.any(208, 190, 240, 210, 255)) << "COLD beside the x";
}

TEST(Annotate, SpotAndBoxMarksAreThoseOfDrawMarks) {
    Canvas a(200, 150), b(200, 150);
    draw_marks(a.rgb, a.w, a.h, 2, {Region{10, 10, 1, 1}}, {Region{20, 20, 30, 15}}, nullptr);
    Mark box = mark(MarkKind::box), spot = mark(MarkKind::spot);
    box.area = Region{20, 20, 30, 15};
    spot.x = spot.y = 10;
    draw_annotations(b.rgb, b.w, b.h, 2, {box, spot}, nullptr);
    // Compares the whole buffers, so all three channels and every untouched pixel must agree, not
    // just the one at() reads.
    EXPECT_EQ(a.rgb, b.rgb);
    // An averaged spot outlines its square too.
    Canvas c(200, 150);
    // An 11 x 11 square centred on pixel 10 covers 5 to 15. At scale 2 it starts at (10, 10), so
    // white at (9, 9) shows the outline running just outside the averaged pixels.
    spot.area = Region{5, 5, 11, 11};
    draw_annotations(c.rgb, c.w, c.h, 2, {spot}, nullptr);
    EXPECT_EQ(c.at(9, 9), 255) << "the square's corner";
    EXPECT_EQ(c.at(20, 20), 100) << "its inside, away from the spot's own mark";
}

TEST(RegionOptions, LabelsAndAveragingBesideTheParameters) {
    const MaterialTable mats = MaterialTable::builtin();
    // The last argument says whether the region is a spot, the one kind that may take average.
    // Keys other than label and average end up in values.
    const RegionOptions o = parse_region_options("label=bus_bar-2:average=5:emissivity=0.9", mats, true);
    EXPECT_EQ(o.label, "bus_bar-2");
    EXPECT_EQ(o.average, 5u);
    EXPECT_DOUBLE_EQ(*o.values.emissivity, 0.9);
    EXPECT_EQ(parse_region_options("material=brick", mats, false).label, "");
    struct Bad {
        const char* text;
        bool spot;
        const char* message;
    };
    // 257 is odd but over the limit, and +3 is refused for its sign. A dash is refused only at the
    // start of a label, since bus_bar-2 passes above.
    for (const Bad& b : {Bad{"average=4", true, "not an odd N"}, Bad{"average=257", true, "not an odd N"},
                         Bad{"average=+3", true, "not an odd N"}, Bad{"average=3", false, "only a spot"},
                         Bad{"label=", true, "must be 1..24"}, Bad{"label=-x", true, "must be 1..24"},
                         Bad{"label=a b", true, "must be 1..24"}, Bad{"label=<b>", true, "must be 1..24"},
                         Bad{"label=aaaaaaaaaaaaaaaaaaaaaaaaa", true, "must be 1..24"},
                         Bad{"label=a:label=b", true, "given twice"}, Bad{"size=3", true, "unknown key 'size'"}}) {
        try {
            parse_region_options(b.text, mats, b.spot);
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << b.text << " was taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.text << ": " << e.what();
        }
    }
}

// The regions' names every front end takes: given labels kept, the others
// numbered by kind in order (a labelled region keeps its place in the
// count), and the names that would make a difference ambiguous refused.
TEST(RegionNames, DefaultsByKindAndOrderAndNoNameTwice) {
    using K = MarkKind;
    const std::vector<RegionLabel> set = {{K::spot, ""},      {K::spot, "Ref"}, {K::spot, ""},    {K::box, ""},
                                          {K::ellipse, ""},   {K::polygon, ""}, {K::ellipse, "e"}, {K::ellipse, ""},
                                          {K::line, ""}};
    // Each kind has its own count, so the eighth region is El3: the third ellipse, after an
    // unnamed one and "e".
    const std::vector<std::string> names = region_names(set);
    EXPECT_EQ(names, std::vector<std::string>({"Sp1", "Ref", "Sp3", "Bx1", "El1", "Po1", "e", "El3", "Li1"}));
    // The lookup ignores case but yields the stored spelling. Sp2 is not found because the second
    // spot is called Ref.
    EXPECT_EQ(*find_region_name(names, "REF"), "Ref");
    EXPECT_EQ(*find_region_name(names, "el3"), "El3");
    EXPECT_EQ(find_region_name(names, "Sp2"), nullptr);
    EXPECT_TRUE(region_names({}).empty());
    struct Bad {
        std::vector<RegionLabel> regions;
        const char* message;
    };
    // Names clash without regard to case, and default names count too: in the last case the first
    // unlabelled box is second in the count, so it would become Bx2, which the first box already
    // has.
    for (const Bad& b : {Bad{{{K::spot, "A"}, {K::box, "a"}}, "two regions are named 'a'"},
                         Bad{{{K::line, "ATM"}}, "'atm' names the atmosphere, not a region"},
                         Bad{{{K::spot, ""}, {K::box, "sp1"}}, "region name 'Sp1' is given to another region; name both"},
                         Bad{{{K::box, "Bx2"}, {K::box, ""}, {K::box, ""}}, "region name 'Bx2' is given to another region"}}) {
        try {
            region_names(b.regions);
            ADD_FAILURE() << b.message << ": taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}
