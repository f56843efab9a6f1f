// tessivar photo: the visible photo written as stored, the exit status and
// message of a file without one, damaged entries, and outputs refused
// before anything is written.
#include "tool_fixture.h"

#include <nlohmann/json.hpp>

#include "tessivar_testing/photo_files.h"

using tessivar_testing::PhotoDamage;
using tessivar_testing::PhotoEntry;

namespace {

// Builds small camera files in memory, writes them into the test's own folder, runs the tool on
// them through the shell and compares exit status, output text and file bytes with what went in. A
// PhotoEntry describes the photo to embed; a test that wants damage sets it there first and then
// passes the entry to jpeg_with, which builds the file. Each test starts from a new folder, so no
// files pass from one to the next.
PhotoEntry small_jpeg() {
    PhotoEntry e;
    e.image = tessivar_testing::small_photo_jpeg();
    e.width = 24, e.height = 16;
    return e;
}

// Nests from the inside out: a default camera record, the photo entry added to it, then the JPEG
// around both. Set e.damage before the call, as the bytes are built here and a later change to the
// entry has no effect on them.
fixtures::Bytes jpeg_with(const PhotoEntry& e) {
    return fixtures::make_jpeg(tessivar_testing::add_photo_entry(fixtures::make_fff(fixtures::default_spec()), e));
}

}  // namespace

TEST_F(Tool, PhotoIsWrittenAsStored) {
    PhotoEntry png;
    png.image = tessivar_testing::small_photo_png();
    png.width = 20, png.height = 12;
    PhotoEntry raw;
    // Two bytes for each of the 6x4 pixels make the 48 bytes the summary must report. Bytes of
    // 0x55 match neither the JPEG nor the PNG signature.
    raw.image.assign(6 * 4 * 2, 0x55);
    raw.width = 6, raw.height = 4;
    struct Case {
        const char* what;
        PhotoEntry entry;
        const char* output;
        // Part of the summary to look for. The JPEG and raw texts fix the byte count; the PNG text
        // stops before it.
        const char* summary;
    } cases[] = {{"JPEG", small_jpeg(), "out.jpg", "(JPEG photo, 24x16, 325 bytes)"},
                 {"PNG", png, "out.png", "(PNG photo, 20x12, "},
                 {"raw", raw, "out.raw", "(raw photo, 6x4, 48 bytes, little-endian entry)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output's extension has to fit the photo's format, since a mismatch is refused with
        // status 2, as the next test shows.
        const std::string in = file("p.jpg", jpeg_with(c.entry)), out = dir_ + "/" + c.output;
        const Outcome r = run("photo '" + in + "' -o '" + out + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        const std::string got = slurp(out);
        // Equality over all bytes shows that the photo is copied, not decoded and encoded again.
        EXPECT_EQ(fixtures::Bytes(got.begin(), got.end()), c.entry.image);
        std::remove(out.c_str());
    }
    // Without -o: STEM-photo.EXT in the current folder; - is standard output.
    const std::string in = file("cam.jpg", jpeg_with(small_jpeg()));
    // run() does not change folder, so this command does it itself; otherwise the default name
    // would land outside dir_.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + tool_command() + " photo cam.jpg >/dev/null").c_str()), 0);
    EXPECT_EQ(slurp(dir_ + "/cam-photo.jpg").size(), 325u);
    const Outcome piped = run("photo '" + in + "' -o -");
    ASSERT_EQ(piped.code, 0) << piped.err;
    // Summary text on standard output would add bytes and break this equality.
    EXPECT_EQ(fixtures::Bytes(piped.out.begin(), piped.out.end()), tessivar_testing::small_photo_jpeg());
}

TEST_F(Tool, PhotoMissingDamagedOrMisnamedWritesNothing) {
    const fixtures::Bytes fff = fixtures::make_fff(fixtures::default_spec());
    PhotoEntry cut = small_jpeg(), past = small_jpeg();
    cut.damage = PhotoDamage::cut_image;
    past.damage = PhotoDamage::past_end;
    const std::string none = file("none.jpg", fixtures::make_jpeg(fff));
    const std::string tiff = file("frame.tif", fixtures::make_tiff16(40, 34, fixtures::ramp(40, 34, 9)));
    const std::string cut_in = file("cut.jpg", jpeg_with(cut)), past_in = file("past.jpg", jpeg_with(past));
    const std::string good = file("good.jpg", jpeg_with(small_jpeg()));
    const std::string good_bytes = slurp(good);
    struct Case {
        std::string args;
        // 3 for a readable file without a photo, 1 for a damaged photo, 2 for a refused command.
        // The status 2 cases use the intact file, so only their arguments can cause the refusal.
        // Frames count from 0, which makes --frame 1 one too many for a file with 1 frame.
        int code;
        const char* message;
    } cases[] = {
        {"'" + none + "'", 3, "no visible photo: the camera record holds no embedded image"},
        {"'" + tiff + "'", 3, "no visible photo: a TIFF file carries none"},
        {"'" + cut_in + "'", 1, "the embedded JPEG photo is cut short"},
        {"'" + past_in + "'", 1, "runs past the end of the record"},
        {"'" + good + "' -o '" + dir_ + "/photo.png'", 2, "this output is JPEG (use .jpg)"},
        {"'" + good + "' -o '" + good + "'", 2, "is the input file"},
        {"'" + good + "' --frame 1", 2, "has 1 frame(s)"},
    };
    // Taken after the last input is written and before the first run. run() deletes its own two
    // capture files, so a new name in the folder can only be an output.
    const std::vector<std::string> before = listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome s = run("photo " + c.args);
        EXPECT_EQ(s.code, c.code) << s.err;
        EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    }
    EXPECT_EQ(listing(), before);
    // The listing compares names only, so an input overwritten in place would pass it; the bytes
    // are compared as well.
    EXPECT_EQ(slurp(good), good_bytes);
}

TEST_F(Tool, PhotoOfASequenceFrame) {
    const fixtures::Bytes plain = fixtures::make_fff(fixtures::default_spec());
    fixtures::Bytes seq = plain;
    const fixtures::Bytes with = tessivar_testing::add_photo_entry(plain, small_jpeg());
    // Two whole records back to back form the sequence: frame 0 without a photo, frame 1 with one.
    seq.insert(seq.end(), with.begin(), with.end());
    const std::string in = file("two.seq", seq);
    // Without --frame the tool takes frame 0 and reports its missing photo, rather than searching
    // on into frame 1.
    EXPECT_EQ(run("photo '" + in + "' -o '" + dir_ + "/a.jpg'").code, 3);
    const Outcome r = run("photo '" + in + "' --frame 1 -o '" + dir_ + "/b.jpg'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(dir_ + "/b.jpg").size(), 325u);
}

TEST_F(Tool, InfoNamesThePhoto) {
    PhotoEntry cut = small_jpeg();
    cut.damage = PhotoDamage::cut_image;
    const std::string good = file("good.jpg", jpeg_with(small_jpeg())), bad = file("bad.jpg", jpeg_with(cut));
    const Outcome text = run("info '" + good + "'");
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("photo:        JPEG, 24 x 16, 325 bytes"), std::string::npos) << text.out;
    const Outcome json = run("info '" + good + "' --json");
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    // Comparing the whole object also fails on an extra or missing key, which single lookups could
    // overlook.
    EXPECT_EQ(j.at("photo"), (nlohmann::json{{"format", "JPEG"}, {"width", 24}, {"height", 16}, {"bytes", 325}}));
    // A damaged photo is described; the file's frames are still reported.
    const Outcome damaged = run("info '" + bad + "' --json");
    // Status 0 here, though the photo command gives 1 for an image cut in the same way.
    ASSERT_EQ(damaged.code, 0) << damaged.err;
    const nlohmann::json d = nlohmann::json::parse(damaged.out);
    EXPECT_FALSE(d.contains("photo"));
    EXPECT_NE(d.at("photo_error").get<std::string>().find("cut short"), std::string::npos);
    const Outcome none = run("info '" + file("none.jpg", fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec()))) + "'");
    EXPECT_EQ(none.out.find("photo:"), std::string::npos) << none.out;
}
