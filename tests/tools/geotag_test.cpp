// Georeferenced temperature TIFFs: the source's GPS, attitude, capture time,
// camera and focal length carried into render --temperatures' float TIFF
// (compared through libexiv2 and, where installed, exiftool), the pixels
// exactly the float temperatures, a sequence's position from its camera
// record with each frame's own time, and a missing position said once.
#include "tool_fixture.h"

#include <tiffio.h>

#include <cstring>
#include <map>

#include "tessivar_host/export.h"
#include "tessivar_host/input.h"
#include "tessivar_testing/photo_files.h"

namespace {

// Where a file repeats a key, emplace keeps the first value and drops the later ones, so the tests
// compare first values only.
std::map<std::string, std::string> tags_of(const std::string& path) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : tessivar_testing::file_tags(path)) m.emplace(k, v);
    return m;
}

// Reads the picture row by row, row y landing at px[y * w], which relies on one 32-bit sample per
// pixel. If the file does not open, the result is empty and w and h keep the caller's values;
// callers start them at 0 so that their size checks then fail.
std::vector<float> float_tiff(const std::string& path, uint32_t* w, uint32_t* h) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    std::vector<float> px;
    if (!t) return px;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, h);
    px.resize(size_t(*w) * *h);
    for (uint32_t y = 0; y < *h; ++y) EXPECT_EQ(TIFFReadScanline(t, px.data() + size_t(y) * *w, y, 0), 1);
    TIFFClose(t);
    return px;
}

// The shell's exit status decides: it is zero only where exiftool is found and runs.
bool have_exiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

}  // namespace

TEST_F(Tool, TemperatureTiffKeepsTheSourcesGeotags) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string src = dir_ + "/drone.jpg", tif = dir_ + "/t.tif";
    // The tags are added to a copy in the test's folder, because add_geotags changes the file it
    // is given.
    tessivar_testing::write_bytes(src, tessivar_testing::read_bytes(data("ir_2412.jpg")));
    tessivar_testing::add_geotags(src);
    const Outcome r = run("render '" + src + "' --temperatures '" + tif + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("GPS"), std::string::npos) << r.err;  // it has a position: no note
    const auto a = tags_of(src), b = tags_of(tif);
    size_t gps = 0;
    for (const auto& [k, v] : a) {
        // rfind with position 0 can match only at the start, so these are prefix tests.
        const bool wanted = k.rfind("Exif.GPSInfo.", 0) == 0 || k.rfind("Xmp.Camera.", 0) == 0 ||
                            k == "Exif.Photo.FocalLength" || k == "Exif.Photo.DateTimeOriginal" ||
                            k == "Exif.Image.Model" || k == "Exif.Image.Make";
        if (!wanted) continue;
        // Adds 1 for each GPS tag. The total checked after the loop keeps the test from passing
        // when the source has no GPS tags to compare.
        gps += k.rfind("Exif.GPSInfo.", 0) == 0;
        // Fatal, since b.at(k) on the next line would throw for a missing key.
        ASSERT_TRUE(b.count(k)) << k << " is missing from the TIFF";
        EXPECT_EQ(b.at(k), v) << k;
    }
    EXPECT_EQ(gps, 10u);
    // What describes the JPEG's own pixels stays out; the TIFF's own tags stay.
    EXPECT_FALSE(b.count("Exif.Photo.PixelXDimension"));
    EXPECT_FALSE(b.count("Exif.Thumbnail.JPEGInterchangeFormat"));
    EXPECT_EQ(b.at("Exif.Image.Software"), "tessivar");
    EXPECT_EQ(b.at("Exif.Image.BitsPerSample"), "32");
    EXPECT_EQ(b.at("Exif.Image.ImageDescription").rfind("unit: C\n", 0), 0u);
    // The pixels are the float temperatures, exactly.
    const Input in = Input::open(src);
    // The expected values come from the library in this process, using the file's own calibration
    // and the unit named in the description above.
    const std::vector<float> want = frame_temperatures(in.frame(0), *in.calibration(), TemperatureUnit::celsius);
    uint32_t w = 0, h = 0;
    const std::vector<float> got = float_tiff(tif, &w, &h);
    // The sizes are settled before memcmp, which reads want.size() * 4 bytes from got whatever got
    // holds.
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    // A comparison of bits, not values: equal NaNs match, while 0.0 and -0.0 would differ.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 4), 0);
    // exiftool, an independent reader, shows the same GPS and XMP tags on both.
    if (!have_exiftool()) GTEST_SKIP() << "exiftool not installed (Debian: libimage-exiftool-perl)";
    // One option string serves both files, so that the two listings can be compared as whole texts
    // below.
    const std::string tags = "-a -G1 -s -gps:all -xmp-camera:all -FocalLength -Composite:GPSPosition";
    ASSERT_EQ(std::system(("exiftool " + tags + " '" + src + "' >'" + dir_ + "/a.txt'").c_str()), 0);
    ASSERT_EQ(std::system(("exiftool " + tags + " '" + tif + "' >'" + dir_ + "/b.txt'").c_str()), 0);
    const std::string seen = slurp(dir_ + "/a.txt");
    EXPECT_NE(seen.find("GPSPosition                     : 52 deg 30' 12.35\" N, 1 deg 15' 7.00\" W"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("Yaw"), std::string::npos) << seen;
    EXPECT_EQ(slurp(dir_ + "/b.txt"), seen);
    // The TIFF writer's date and unit tags survive the copy, once each.
    ASSERT_EQ(std::system(("exiftool -a -G1 -s -IFD0:all '" + tif + "' >'" + dir_ + "/c.txt'").c_str()), 0);
    const std::string ifd0 = slurp(dir_ + "/c.txt");
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = ifd0.find(what); at != std::string::npos; at = ifd0.find(what, at + 1)) ++n;
        return n;
    };
    // The newline and group name tie the match to the start of a line, and the trailing space ends
    // the tag's name, so a longer name is not counted.
    EXPECT_EQ(count("\n[IFD0]          GDALMetadata "), 1u) << ifd0;
    EXPECT_EQ(count("ModifyDate                      : 2013:05:09 20:22:23"), 1u) << ifd0;
}

TEST_F(Tool, SequenceTiffsTakeTheRecordsPositionAndEachFramesTime) {
    fixtures::FffSpec s = fixtures::default_spec();
    s.gps_length = 0x54;
    s.gps_latitude = 47.25;
    s.gps_longitude = 8.5;
    s.gps_lon_ref = 'W';
    s.gps_altitude = 512.5f;
    s.gps_datum = "WGS84";
    // The zone is in minutes with the sign opposite to EXIF's offset: -60 here becomes +01:00
    // below.
    s.capture_seconds = 1700000000, s.capture_ms = 250, s.capture_tz = -60;
    fixtures::Bytes seq = fixtures::make_fff(s);
    // The first record is already built, so only the second frame moves, by 2 s.
    s.capture_seconds += 2;
    const fixtures::Bytes second = fixtures::make_fff(s);
    seq.insert(seq.end(), second.begin(), second.end());
    const std::string in = file("flight.seq", seq);
    const Outcome r = run("render '" + in + "' --temperatures '" + dir_ + "/t.tif'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("GPS"), std::string::npos) << r.err;
    // Two frames turn the single name t.tif into numbered files, one per frame.
    const auto a = tags_of(dir_ + "/t-0000.tif"), b = tags_of(dir_ + "/t-0001.tif");
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSLatitudeRef"), "N");
    // 47.25 degrees is 47 degrees and 0.25 * 60 = 15 minutes, leaving 0 seconds, written in
    // ten-thousandths.
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSLatitude"), "47/1 15/1 0/10000");
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSLongitude"), "8/1 30/1 0/10000");
    // Altitude is written in hundredths: 512.5 * 100 = 51250.
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSAltitude"), "51250/100");
    EXPECT_EQ(a.at("Exif.GPSInfo.GPSMapDatum"), "WGS84");
    EXPECT_EQ(a.at("Exif.Image.Model"), "TEST CAM");
    // 1700000000 s is 2023-11-14 22:13:20 UTC; the camera is an hour ahead.
    EXPECT_EQ(a.at("Exif.Photo.DateTimeOriginal"), "2023:11:14 23:13:20");
    EXPECT_EQ(a.at("Exif.Photo.SubSecTimeOriginal"), "250");
    EXPECT_EQ(a.at("Exif.Photo.OffsetTimeOriginal"), "+01:00");
    EXPECT_EQ(b.at("Exif.Photo.DateTimeOriginal"), "2023:11:14 23:13:22");
    EXPECT_EQ(b.at("Exif.Image.DateTime"), "2023:11:14 23:13:22");  // the TIFF writer's own, the frame's time
}

TEST_F(Tool, MissingPositionIsSaidOncePerRunAndBatch) {
    // The spec is used unchanged: this test depends on the default record having no position.
    fixtures::FffSpec s = fixtures::default_spec();
    fixtures::Bytes seq = fixtures::make_fff(s);
    // A separate copy, because a vector must not insert a range of its own elements into itself.
    const fixtures::Bytes again = seq;
    seq.insert(seq.end(), again.begin(), again.end());
    file("a.seq", seq);
    file("b.seq", seq);
    auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("no GPS position"); at != std::string::npos; at = text.find("no GPS position", at + 1)) ++n;
        return n;
    };
    const Outcome one = run("render '" + dir_ + "/a.seq' --temperatures '" + dir_ + "/t.tif'");
    ASSERT_EQ(one.code, 0) << one.err;
    // The sequence has two frames, so a note for each frame would count 2.
    EXPECT_EQ(count(one.err), 1u) << one.err;
    EXPECT_NE(one.err.find("a.seq has no GPS position; its temperature TIFFs are not georeferenced"), std::string::npos)
        << one.err;
    // {stem} gives each input its own output name, so the two jobs do not write to the same files.
    const Outcome batch = run("render '" + dir_ + "/a.seq' '" + dir_ + "/b.seq' --out-dir '" + dir_ +
                              "/out' --temperatures '{stem}.tif' -j 2");
    ASSERT_EQ(batch.code, 0) << batch.err;
    // The summary contains the counted phrase too, so a count of 1 means that it replaces the
    // notes for single files rather than following them.
    EXPECT_EQ(count(batch.err), 1u) << batch.err;
    EXPECT_NE(batch.err.find("2 of 2 files have no GPS position"), std::string::npos) << batch.err;
    // CSV files carry no tags, so nothing is said.
    const Outcome csv = run("render '" + dir_ + "/a.seq' --temperatures '" + dir_ + "/t.csv'");
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(count(csv.err), 0u) << csv.err;
}
