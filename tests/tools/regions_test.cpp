// Named regions, spot averaging and temperature differences in the tool:
// what is refused, how names are found, and what the regions draw on the
// picture (the values themselves are checked against numpy in regions_check.py).
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace {

// Runs render with region options on one generated camera file and checks the outcome in three
// ways: the exit status and message, the JSON of the first frame, and the pixels that differ from
// a picture drawn without regions. SetUp writes the input that the tests share; frame() and
// picture() each run the tool once and hand back parsed JSON or decoded pixels, and changed()
// reduces two pictures to a bounding box and a count.
class Regions : public Tool {
protected:
    void SetUp() override {
        // Has to come first: it creates dir_, into which file() writes.
        Tool::SetUp();
        jpg_ = file("panel.jpg", fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec())));
    }
    // Parses standard output up to its last '}', so summary text after the document does no harm
    // as long as it holds no brace. With no brace at all, rfind gives npos, npos + 1 wraps to 0,
    // and parsing the empty text throws, which fails the test. EXPECT is used because ASSERT
    // cannot return from a function that yields a value.
    nlohmann::json frame(const std::string& opts) {
        Outcome o = run("render '" + jpg_ + "' -o '" + dir_ + "/o.png' --json " + opts);
        EXPECT_EQ(o.code, 0) << opts << "\n" << o.err;
        return nlohmann::json::parse(o.out.substr(0, o.out.rfind('}') + 1))["frames"][0];
    }
    // Without the colour bar the picture holds frame pixels only, so its coordinates are frame
    // coordinates times the scale. Each call overwrites p.png, but the result is already decoded
    // in memory, so earlier pictures stay usable.
    RgbImage picture(const std::string& opts) {
        Outcome o = run("render '" + jpg_ + "' -o '" + dir_ + "/p.png' --no-bar " + opts);
        EXPECT_EQ(o.code, 0) << opts << "\n" << o.err;
        return load_png(dir_ + "/p.png");
    }
    std::string jpg_;
};

// The smallest rectangle holding the pixels where two pictures differ, and
// how many there are.
std::array<uint32_t, 5> changed(const RgbImage& a, const RgbImage& b) {
    // Left, top, right, bottom and count, with right and bottom exclusive. The minima start at the
    // picture's size and the maxima at 0, so the first difference sets all four: a lone one at
    // (3,5) gives {3,5,4,6,1}. Equal pictures leave the start values. b must be as large as a,
    // since a's indices are used for both.
    std::array<uint32_t, 5> r{a.width, a.height, 0, 0, 0};
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const size_t i = (size_t(y) * a.width + x) * 3;
            if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
                r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x + 1), std::max(r[3], y + 1), r[4] + 1};
        }
    return r;
}

}  // namespace

TEST_F(Regions, BadNamesAveragesAndDifferencesAreRefused) {
    // Options and a part of the message expected. The cases show that labels clash regardless of
    // case (A and a), and that an automatic name such as Bx1 is taken even when the label using it
    // comes before the box.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--spot 5,5:average=4", "not an odd N"},
        {"--box 1,1,4,4:average=3", "only a spot takes average=N"},
        {"--spot 5,5:label=a.b", "must be 1..24 letters"},
        {"--spot 5,5:label=A --box 1,1,4,4:label=a", "two regions are named 'a'"},
        {"--spot 5,5:label=atm", "'atm' names the atmosphere"},
        {"--spot 5,5 --box 1,1,4,4:label=Sp1", "'Sp1' is given to another region"},
        {"--spot 5,5:label=Bx1 --box 1,1,4,4", "'Bx1' is given to another region"},
        {"--spot 5,5 --delta Sp1,Sp2", "no region is named 'Sp2'"},
        {"--spot 5,5 --delta Sp1", "is not A,B"},
        {"--spot 5,5 --delta Sp1.median,atm", "'median' is not min, max or mean"},
        {"--spot 5,5 --delta Sp1,25", "not a temperature with its unit"},
        {"--spot 5,5 --reference Bx9", "no region is named 'Bx9'"},
        {"--profile 1,1,9,9:emissivity=0.5", "a profile takes only label=NAME"},
    };
    for (const auto& [opts, message] : cases) {
        Outcome o = run("render '" + jpg_ + "' -o '" + dir_ + "/x.png' " + opts);
        EXPECT_EQ(o.code, 2) << opts;
        EXPECT_NE(o.err.find(message), std::string::npos) << opts << ": " << o.err;
    }
    // Checked before plain.tif is added below, while the input from SetUp is still the only file
    // that belongs here.
    EXPECT_EQ(listing(), std::vector<std::string>({"panel.jpg"})) << "nothing written";
    // A file without calibration has raw differences between regions only.
    std::vector<uint16_t> px(64 * 48, 1000);
    // The one pixel at (10,10) that differs, 1500 against 1000 elsewhere. The raw difference is
    // exactly 500 only if a plain spot reads its own pixel; a 3x3 mean would give about 56.
    px[10 * 64 + 10] = 1500;
    const std::string tif = file("plain.tif", fixtures::make_tiff16(64, 48, px));
    Outcome o = run("render '" + tif + "' -o '" + dir_ + "/y.png' --spot 10,10 --spot 1,1 --delta Sp1,Sp2 --json");
    ASSERT_EQ(o.code, 0) << o.err;
    const auto d = nlohmann::json::parse(o.out.substr(0, o.out.rfind('}') + 1))["frames"][0]["deltas"][0];
    EXPECT_EQ(d["raw"], 500.0);
    EXPECT_FALSE(d.contains("celsius"));
    // atm stands for a temperature, so it cannot be compared with a raw value, unlike the two
    // spots above.
    o = run("render '" + tif + "' -o '" + dir_ + "/y.png' --spot 10,10 --delta Sp1,atm");
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("has no calibration"), std::string::npos) << o.err;
}

TEST_F(Regions, NamesAreFoundWhateverTheirCaseAndTheReferenceCoversEveryOther) {
    // The second spot keeps the automatic name Sp2, as the number counts spots whether or not they
    // have a label. The names in --delta and --reference are typed in another case on purpose.
    const nlohmann::json f = frame("--spot 10,10:label=Ref --spot 30,20 --box 4,4,30,20 --profile 0,0,39,33 "
                                   "--delta bx1.MIN,REF --reference ref");
    // One from --delta, then one for each of the three regions that are not the reference. The
    // indexing below relies on this count.
    ASSERT_EQ(f["deltas"].size(), 4u);
    // Results carry the region's own spelling, not the bx1 and REF typed in the option.
    EXPECT_EQ(f["deltas"][0]["of"], "Bx1");
    EXPECT_EQ(f["deltas"][0]["reference"], "Ref");
    EXPECT_EQ(f["deltas"][0]["statistic"], "min");
    std::vector<std::string> of;
    for (size_t i = 1; i < 4; ++i) of.push_back(f["deltas"][i]["of"]);
    EXPECT_EQ(of, std::vector<std::string>({"Sp2", "Bx1", "Li1"})) << "region order, the reference left out";
    // deltas[2] is the box's difference from the reference, for which a box counts with its
    // maximum. Rounding three values to 0.001 can put them off by 0.0015 at most; as multiples of
    // 0.001 they then differ by no more than 0.001, and the rest of the tolerance covers binary
    // fractions.
    const double box_max = f["boxes"][0]["max"]["celsius"], ref = f["spots"][0]["celsius"];
    EXPECT_NEAR(f["deltas"][2]["celsius"].get<double>(), box_max - ref, 1.1e-3) << "three decimals each";
}

TEST_F(Regions, EllipsesPolygonsAndLinesAreDrawnWhereTheyAre) {
    struct Case {
        std::string opts;
        std::array<uint32_t, 4> within;  // x0, y0, x1, y1 (exclusive) the changes must lie in
    };
    // The 40x34 frame at 2x: each frame pixel is 2x2 picture pixels; a rim
    // pixel around each outline.
    const RgbImage base = picture("--scale 2");
    // The bounds are frame coordinates doubled, plus a small margin. The polygon's rightmost
    // corner at x 30 covers picture columns 60 and 61, within the limit of 63. The spot averages 4
    // pixels to each side of x 20, so frame columns 16 to 24 become 32 to 49, within 28 to 54.
    for (const Case& c : {Case{"--ellipse 5,4,20,14", {8, 6, 53, 39}},
                          Case{"--polygon 2,2,30,5,10,25", {2, 2, 63, 53}},
                          Case{"--profile 1,2,30,25", {1, 3, 64, 54}},
                          Case{"--spot 20,15:average=9", {28, 18, 54, 44}}}) {
        const auto b = changed(base, picture("--scale 2 " + c.opts));
        // Needed besides the bounds: if nothing were drawn, changed() would return {80,68,0,0,0},
        // which passes all four checks below.
        EXPECT_GT(b[4], 20u) << c.opts << " drew next to nothing";
        EXPECT_GE(b[0], c.within[0]) << c.opts;
        EXPECT_GE(b[1], c.within[1]) << c.opts;
        EXPECT_LE(b[2], c.within[2]) << c.opts;
        EXPECT_LE(b[3], c.within[3]) << c.opts;
        // --labels adds the region's name beside it; so does its own label=.
        const auto l = changed(base, picture("--scale 2 --labels " + c.opts));
        // Only the count is compared, because the name stands beside the region and may lie
        // outside the bounds.
        EXPECT_GT(l[4], b[4] + 20) << c.opts;
        EXPECT_GT(changed(base, picture("--scale 2 " + c.opts + ":label=X1"))[4], b[4] + 20) << c.opts;
    }
}

// A region's own reflected temperature is written in the document's unit,
// in the text lines as in the JSON (where `reflected` stays in degrees
// Celsius and `reflected_temperature` is in the unit).
TEST_F(Regions, OwnReflectedTemperatureFollowsTheUnit) {
    struct Case {
        const char* unit;
        const char* text;
        double value;
    };
    // 25 C is 298.15 K, shown with one decimal in the text, and 25 * 9 / 5 + 32 = 77 F.
    for (const Case& c : {Case{"C", "(emissivity 0.80, reflected 25.0 C)", 25}, Case{"K", "(reflected 298.1 K)", 298.15},
                          Case{"F", "(emissivity 0.80, reflected 77.0 F)", 77}}) {
        SCOPED_TRACE(c.unit);
        // The option is given in degrees Celsius whatever --unit says. The K case leaves out the
        // emissivity to cover the text for a region that sets only its reflected temperature.
        const std::string own = std::string(c.unit) == "K" ? ":reflected=25" : ":emissivity=0.8:reflected=25";
        const std::string regions = "--spot 10,10" + own + " --box 2,2,8,8" + own + " --ellipse 4,4,20,14" + own;
        Outcome o = run("render '" + jpg_ + "' -o '" + dir_ + "/t.png' --unit " + c.unit + " " + regions);
        ASSERT_EQ(o.code, 0) << o.err;
        size_t lines = 0;
        // Counts the occurrences, resuming one character after each hit; the spot, the box and the
        // ellipse must contribute one each.
        for (size_t at = o.out.find(c.text); at != std::string::npos; at = o.out.find(c.text, at + 1)) ++lines;
        EXPECT_EQ(lines, 3u) << o.out;
        // A second run with the same regions, since the first one printed text without --json.
        const nlohmann::json f = frame("--unit " + std::string(c.unit) + " " + regions);
        for (const nlohmann::json& r : {f["spots"][0], f["boxes"][0], f["ellipses"][0]}) {
            EXPECT_EQ(r["reflected"], 25.0) << r;
            // The tolerance is tight enough that the text's rounded 298.1 would fail here.
            EXPECT_NEAR(r["reflected_temperature"].get<double>(), c.value, 1e-9) << r;
        }
    }
}
