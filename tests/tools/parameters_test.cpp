// Radiometric parameters per image (a parameter file) and per region
// (emissivity, reflected temperature, a named material): each route gives
// the temperatures the command line's options give for the same values,
// and bad files are refused naming the file, line and key.
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace {

// Fixture whose tests share one synthetic camera JPEG. Each test runs the real command line on it,
// reads the JSON report and compares temperatures between runs instead of against fixed numbers,
// so changing the default image spec doesn't call for new expected values.
class Parameters : public Tool {
protected:
    void SetUp() override {
        Tool::SetUp();
        // The name matters as much as the content: the patterns in the tests (roof_*.jpg, *.jpg,
        // wall_*.jpg) are matched against it, and the directory listing check expects it.
        jpg_ = file("roof_1.jpg", fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec())));
    }
    // The first frame's JSON for a render of jpg_ with these options.
    nlohmann::json frame(const std::string& opts, const std::string& input = "") {
        Outcome o = run("render '" + (input.empty() ? jpg_ : input) + "' -o '" + dir_ + "/o.png' --json " + opts);
        // EXPECT, not ASSERT, because ASSERT macros return without a value and this method returns
        // one. After a failed run the code goes on to the parse, which throws if there is no JSON.
        EXPECT_EQ(o.code, 0) << opts << "\n" << o.err;
        // Cuts off whatever the tool prints after the last closing brace, since the parser rejects
        // trailing text. With no brace at all, npos + 1 wraps to 0 and the parser gets an empty
        // string, which throws.
        const size_t end = o.out.rfind('}');
        return nlohmann::json::parse(o.out.substr(0, end + 1))["frames"][0];
    }
    // Writes the body byte for byte and returns what the fixture's file() gives. No newline is
    // added, so line numbers in the expected errors can be counted straight from the literal.
    std::string text(const std::string& name, const std::string& body) {
        return file(name, fixtures::Bytes(body.begin(), body.end()));
    }
    std::string jpg_;
};

const char* kRegion = "--spot 20,20 --box 4,4,30,20";

double spot_c(const nlohmann::json& f) { return f["spots"][0]["celsius"].get<double>(); }
double box_mean_c(const nlohmann::json& f) { return f["boxes"][0]["mean"]["celsius"].get<double>(); }

}  // namespace

TEST_F(Parameters, FileRowsComeBeforeTheCommandLineWhichComesBeforeTheCamera) {
    const nlohmann::json camera = frame(kRegion);
    const nlohmann::json e07 = frame(std::string(kRegion) + " --emissivity 0.7");
    const nlohmann::json e07_r30 = frame(std::string(kRegion) + " --emissivity 0.7 --reflected 30");
    // Guards the comparisons below: if emissivity 0.7 read the same as the camera's value, they
    // would pass even with the parameter file ignored.
    ASSERT_NE(spot_c(camera), spot_c(e07));

    // CSV: a general row, then a later, more specific one that replaces one key.
    const std::string csv = text("p.csv",
                                 "# per-image values\n"
                                 "file,emissivity,reflected\n"
                                 "*.jpg,0.5,\n"
                                 "\"roof_*.jpg\",0.7,\n");
    // Both rows match roof_1.jpg, so emissivity goes 0.5, then 0.7. The empty last cell must count
    // as "not given", not as zero, or the result would differ from e07.
    EXPECT_DOUBLE_EQ(spot_c(frame(std::string(kRegion) + " --params '" + csv + "'")), spot_c(e07));
    // The row's emissivity wins over --emissivity; --reflected fills what the row leaves.
    EXPECT_DOUBLE_EQ(spot_c(frame(std::string(kRegion) + " --params '" + csv + "' --emissivity 0.9 --reflected 30")),
                     spot_c(e07_r30));
    // JSON, and a material standing for its emissivity.
    const std::string json = text("p.json", R"([{"file": "*", "material": "wood"}, {"file": "roof_1.jpg", "emissivity": 0.7}])");
    // The first entry sets emissivity through a material, the second directly. The later number
    // has to displace the earlier material; giving both in a single region is an error instead.
    EXPECT_DOUBLE_EQ(box_mean_c(frame(std::string(kRegion) + " --params '" + json + "'")), box_mean_c(e07));
    const std::string wood = text("w.json", R"([{"file": "*.jpg", "material": "wood"}])");
    EXPECT_DOUBLE_EQ(spot_c(frame(std::string(kRegion) + " --params '" + wood + "'")),
                     spot_c(frame(std::string(kRegion) + " --emissivity 0.9")));
    // A file no row names keeps the camera's values.
    const std::string other = text("q.csv", "file,emissivity\nwall_*.jpg,0.5\n");
    EXPECT_DOUBLE_EQ(spot_c(frame(std::string(kRegion) + " --params '" + other + "'")), spot_c(camera));
}

TEST_F(Parameters, RegionsMeasureWithTheirOwnEmissivity) {
    const nlohmann::json e07_r30 = frame("--spot 20,20 --box 4,4,30,20 --emissivity 0.7 --reflected 30");
    const nlohmann::json camera = frame("--spot 20,20 --box 4,4,30,20");
    // The two boxes cover the same rectangle and differ only in their own values, so boxes[0] must
    // follow the camera and boxes[1] the image-wide run with 0.7 and 30.
    const nlohmann::json own = frame("--spot 20,20:emissivity=0.7:reflected=30 --box 4,4,30,20 "
                                     "--box 4,4,30,20:emissivity=0.7:reflected=30");
    EXPECT_DOUBLE_EQ(spot_c(own), spot_c(e07_r30));
    EXPECT_DOUBLE_EQ(own["boxes"][1]["max"]["celsius"].get<double>(), e07_r30["boxes"][0]["max"]["celsius"].get<double>());
    EXPECT_DOUBLE_EQ(own["boxes"][1]["mean"]["celsius"].get<double>(), box_mean_c(e07_r30));
    // The report carries an emissivity key just for a region that was given its own; the check on
    // boxes[0] below covers the other half.
    EXPECT_EQ(own["boxes"][1]["emissivity"], 0.7);
    // The box without its own values keeps the image's.
    EXPECT_DOUBLE_EQ(box_mean_c(own), box_mean_c(camera));
    EXPECT_FALSE(own["boxes"][0].contains("emissivity"));
    // A user material file adds names; regions name them.
    const std::string mats = text("m.csv", "# site materials\nbus-bar,0.7\n");
    const nlohmann::json named =
        frame("--materials '" + mats + "' --spot 20,20:material=bus-bar:reflected=30 --box 4,4,30,20");
    EXPECT_DOUBLE_EQ(spot_c(named), spot_c(e07_r30));
}

TEST_F(Parameters, BadFilesAndRegionsAreRefusedNamingWhere) {
    struct Case {
        std::string name, body, expect;
    };
    const std::vector<Case> cases = {
        {"a.csv", "file,emisivity\n*.jpg,0.9\n", "a.csv:1: unknown key 'emisivity'"},
        {"b.csv", "file,emissivity\n*.jpg,0.9\n*.jpg,1.5\n", "b.csv:3: emissivity: 1.5 is outside (0, 1]"},
        {"c.csv", "file,distance\n*.jpg,far\n", "c.csv:2: distance: 'far' is not a finite number"},
        {"d.csv", "emissivity\n0.9\n", "d.csv:1: the header needs a 'file' column"},
        {"e.csv", "file,emissivity\n*.jpg,0.9,3\n", "e.csv:2: 3 cells, the header has 2"},
        {"f.csv", "file,material\n*.jpg,gold\n", "f.csv:2: material: unknown material 'gold'"},
        {"g.csv", "file,atm-humidity\n*.jpg,120\n", "g.csv:2: atm-humidity: 120 is outside 0..100"},
        {"h.json", R"([{"file": "*.jpg", "reflected": -300}])", "h.json: entry 1: reflected: -300 C is below absolute zero"},
        {"i.json", R"([{"file": "*.jpg"}, {"emissivity": 0.9}])", "i.json: entry 2: file: a pattern string is needed"},
        {"j.json", R"([{"file": "*.jpg", "window": 0.9}])", "j.json: entry 1: unknown key 'window'"},
        {"k.json", R"([{"file": "*.jpg", "emissivity": "0.9"}])", "k.json: entry 1: emissivity: '\"0.9\"' is not"},
        {"l.json", "[{\"file\": ", "l.json: not JSON"},
        {"m.txt", "file,emissivity\n", "m.txt: a parameter file ends in .csv or .json"},
    };
    for (const Case& c : cases) {
        const std::string p = text(c.name, c.body);
        // Both commands must refuse the same file with the same message, though info writes no
        // image.
        for (const std::string& cmd : {"render '" + jpg_ + "' -o '" + dir_ + "/x.png'", "info '" + jpg_ + "'"}) {
            Outcome o = run(cmd + " --params '" + p + "'");
            EXPECT_EQ(o.code, 2) << c.name << " " << cmd;
            EXPECT_NE(o.err.find(c.expect), std::string::npos) << c.name << ": " << o.err;
        }
    }
    // Proves that no refused render left an x.png behind. The list is exact, so a new case needs
    // its file name here, and the check must stay ahead of the writing of bad.csv.
    EXPECT_EQ(listing(), std::vector<std::string>({"a.csv", "b.csv", "c.csv", "d.csv", "e.csv", "f.csv", "g.csv",
                                                   "h.json", "i.json", "j.json", "k.json", "l.json", "m.txt",
                                                   "roof_1.jpg"}));
    // Regions take fewer keys than files: distance is a known key in a parameter file (c.csv fails
    // on its value) but an unknown one here.
    const std::vector<std::pair<std::string, std::string>> regions = {
        {"--spot 1,1:emissivity=0", "emissivity: 0 is outside (0, 1]"},
        {"--box 1,1,4,4:distance=3", "unknown key 'distance'"},
        {"--box 1,1,4,4:material=wood:emissivity=0.9", "material and emissivity both given"},
        {"--spot 1,1:emissivity", "'emissivity' is not KEY=VALUE"},
        {"--spot 1,1:material=gold", "unknown material 'gold'"},
    };
    for (const auto& [opt, expect] : regions) {
        Outcome o = run("render '" + jpg_ + "' -o '" + dir_ + "/x.png' " + opt);
        EXPECT_EQ(o.code, 2) << opt;
        EXPECT_NE(o.err.find(expect), std::string::npos) << opt << ": " << o.err;
    }
    const std::string bad_mats = text("bad.csv", "bus-bar,1.2\n");
    Outcome o = run("info '" + jpg_ + "' --materials '" + bad_mats + "'");
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("bad.csv:1: bus-bar: emissivity '1.2' is not in (0, 1]"), std::string::npos) << o.err;
    // A folder is not an empty table.
    for (const std::string opt : {"--materials", "--params"}) {
        Outcome f = run("info '" + jpg_ + "' " + opt + " '" + dir_ + "'");
        EXPECT_EQ(f.code, 2) << opt;
        EXPECT_NE(f.err.find("is a folder, not a file"), std::string::npos) << opt << ": " << f.err;
    }
}

// raw-of inverts the chain: a spot's temperature gives back the spot's raw
// count, with the camera's parameters and with others given.
TEST_F(Parameters, RawOfGivesBackTheCountOfAMeasuredTemperature) {
    // The same options go to both the render and raw-of; inverting with other parameters would
    // give another count. The leading space separates them from the argument before.
    for (const std::string& opts : {std::string(), std::string(" --emissivity 0.6 --distance 20 --atm-humidity 70")}) {
        const nlohmann::json f = frame("--spot 3,3 --spot 20,17 --spot 39,33" + opts);
        for (const nlohmann::json& s : f["spots"]) {
            char t[64];
            // Twelve decimals keep the formatting from adding rounding of its own to the reported
            // value.
            std::snprintf(t, sizeof t, "%.12fC", s["celsius"].get<double>());
            Outcome o = run("raw-of " + std::string(t) + " '" + jpg_ + "' --json" + opts);
            ASSERT_EQ(o.code, 0) << o.err;
            const nlohmann::json j = nlohmann::json::parse(o.out);
            // The report's temperatures (to a thousandth of a degree) are
            // finer than a count.
            EXPECT_NEAR(j["raw"].get<double>(), s["raw"].get<double>(), 0.25) << t << opts;
            // The fractional raw may be off by up to 0.25, less than the half count at which
            // rounding would reach a neighbour, so the whole count must match exactly.
            EXPECT_EQ(j["count"], s["raw"]);
        }
    }
    // Units: the same temperature in K and F gives the same count.
    const Outcome c = run("raw-of 30C '" + jpg_ + "'"), k = run("raw-of 303.15K '" + jpg_ + "'"),
                  fa = run("raw-of 86F '" + jpg_ + "'");
    EXPECT_EQ(c.code, 0);
    // Compares from the first colon on, leaving out the leading text, which may differ with the
    // unit typed. 30 C is 30 + 273.15 = 303.15 K and 30 * 9 / 5 + 32 = 86 F.
    EXPECT_EQ(c.out.substr(c.out.find(':')), k.out.substr(k.out.find(':')));
    EXPECT_EQ(c.out.substr(c.out.find(':')), fa.out.substr(fa.out.find(':')));
    const std::string tif = file("plain.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    // The middle value is the exit code: 2 when the temperature argument itself is unacceptable, 1
    // when it is valid but this image can't turn it into a count.
    const std::vector<std::tuple<std::string, int, std::string>> refused = {
        {"raw-of 31 '" + jpg_ + "'", 2, "'31' is not a temperature with its unit"},
        {"raw-of -300C '" + jpg_ + "'", 2, "above absolute zero"},
        {"raw-of 9000C '" + jpg_ + "'", 1, "outside the 16-bit counts"},
        {"raw-of 31C '" + tif + "'", 1, "no temperature calibration"},
    };
    for (const auto& [cmd, code, expect] : refused) {
        Outcome o = run(cmd);
        EXPECT_EQ(o.code, code) << cmd;
        // A refusal must leave standard output empty, so a script reading it never takes an error
        // for a count.
        EXPECT_TRUE(o.out.empty()) << cmd;
        EXPECT_NE(o.err.find(expect), std::string::npos) << cmd << ": " << o.err;
    }
}
