// Camera records: FFF records, radiometric JPEG (APP1 "FLIR" segments) and
// sequences, on synthetic records in every storage form, on hostile variants
// and on the real sample files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fixtures.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/input.h"
#include "tessivar_host/temperature.h"

using namespace tessivar_host;
using fixtures::Bytes;

namespace {

// Returns the reason a file was refused or, if it opened, what the reader reports as damage. An
// intact file is expected to give an empty string, so callers search the result for the words they
// expect.
std::string open_error(const std::string& name, const Bytes& b) {
    std::string path = fixtures::write_temp(name, b);
    std::string msg;
    try {
        Input in = Input::open(path);
        // Every frame is decoded because a fault in the pixel data may show up only here and not
        // while opening.
        for (size_t i = 0; i < in.frame_count(); ++i) in.frame(i);
        msg = in.damage();  // a file damaged past its complete frames opens with those
    } catch (const Error& e) {
        msg = e.what();
        // Every error has to begin with the path, so that a user who opens several files can tell
        // which one failed.
        EXPECT_EQ(msg.rfind(path, 0), 0u) << msg;
    }
    std::remove(path.c_str());
    return msg;
}

// The file is deleted before the caller decodes a frame, so these tests also require that an Input
// never opens its path again.
Input open_bytes(const std::string& name, const Bytes& b) {
    std::string path = fixtures::write_temp(name, b);
    Input in = Input::open(path);
    std::remove(path.c_str());
    return in;
}

// Patches header and directory fields, which are big-endian in the default record.
void put32be(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Looks for one file only and takes it as a sign that the whole sample set is there; a partial set
// makes the tests below fail instead of skipping them.
bool have_samples() {
    std::string p = std::string(TESSIVAR_DATA_DIR) + "/ir_2412.jpg";
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

TEST(Fff, EveryStorageFormAndByteOrderDecodes) {
    // The image form is held as an int because the enum in FffSpec has no name; decltype supplies
    // the type for the cast back.
    struct Case { const char* what; bool be_header, le_entries; int image; };
    const Case cases[] = {{"plain LE in BE record", true, true, fixtures::FffSpec::plain},
                          {"plain BE entries", true, false, fixtures::FffSpec::plain},
                          {"LE header", false, true, fixtures::FffSpec::plain},
                          {"PNG", true, true, fixtures::FffSpec::png},
                          {"PNG, swapped samples", true, true, fixtures::FffSpec::png_swapped},
                          {"TIFF", true, true, fixtures::FffSpec::tiff}};
    for (const Case& c : cases) {
        auto s = fixtures::default_spec();
        s.big_endian_header = c.be_header;
        s.little_endian_entries = c.le_entries;
        s.image = decltype(s.image)(c.image);
        // Chunks of 700 bytes spread the plain record over six segments, so joining the segments
        // is tested along with the decoding.
        Input in = open_bytes("r.jpg", fixtures::make_jpeg(fixtures::make_fff(s), 700));
        // Stops the test at once, as the checks below read frame 0.
        ASSERT_EQ(in.frame_count(), 1u) << c.what;
        EXPECT_EQ(in.format(), "radiometric JPEG");
        EXPECT_EQ(in.frame(0).pixels, s.pixels) << c.what;
        ASSERT_TRUE(in.calibration().has_value()) << c.what;
        // The constant passes through a 32-bit float, whose steps near 21106 are about 0.002, so
        // an exact match cannot be expected.
        EXPECT_NEAR(in.calibration()->planck_r1, 21106.77, 0.01);
        // Stored as an integer, hence no tolerance.
        EXPECT_NEAR(in.calibration()->planck_o, -7340, 0);
        // Reading back subtracts 273.15 from a float near 293, where the steps are about 0.00003;
        // the tolerance leaves room for that rounding.
        EXPECT_NEAR(in.calibration()->reflected_temp, 20.0, 1e-4);
        EXPECT_NEAR(in.calibration()->relative_humidity, 50.0, 1e-4);
        EXPECT_EQ(in.calibration()->camera_model, "TEST CAM");
    }
}

TEST(Fff, SequenceOfRecords) {
    auto a = fixtures::default_spec();
    auto b = fixtures::default_spec();
    b.pixels = fixtures::ramp(b.width, b.height, 20000);
    // The two records differ in header byte order, so a reader that settles the order once for the
    // whole file fails on the second. The different ramp base shows which record a frame came
    // from.
    b.big_endian_header = false;
    Bytes seq = fixtures::make_fff(a), second = fixtures::make_fff(b);
    seq.insert(seq.end(), second.begin(), second.end());
    Input in = open_bytes("s.seq", seq);
    ASSERT_EQ(in.frame_count(), 2u);
    EXPECT_EQ(in.frame(0).pixels, a.pixels);
    EXPECT_EQ(in.frame(1).pixels, b.pixels);
}

// A missing camera info entry is not an error: the frame still decodes and only the calibration is
// absent.
TEST(Fff, RecordWithoutCameraInfoHasNoCalibration) {
    auto s = fixtures::default_spec();
    s.with_camera_info = false;
    Input in = open_bytes("n.jpg", fixtures::make_jpeg(fixtures::make_fff(s)));
    EXPECT_FALSE(in.calibration().has_value());
    EXPECT_EQ(in.frame(0).pixels, s.pixels);
}

TEST(Fff, HostileRecordsAreRefusedWithAReason) {
    // The patches below rely on the default layout: version at 20, directory offset at 24, entry
    // count at 28, the raw entry's directory slot at 64 with its offset at 76 and length at 80,
    // and the raw entry itself at 128.
    const Bytes good = fixtures::make_fff(fixtures::default_spec());
    // Each change is applied to a fresh copy, so the cases cannot affect one another.
    auto with = [&](auto change) { Bytes b = good; change(b); return b; };
    // Bytes 130 to 133 hold width and height, so this asks for 65535 x 65535 pixels. The "pixels"
    // case below sets only the width, to 0x1000 = 4096: that size is accepted, but needs 4096 * 34
    // * 2 = 278528 bytes where 2720 are stored.
    Bytes huge = with([](Bytes& b) { b[130] = 0xFF; b[131] = 0xFF; b[132] = 0xFF; b[133] = 0xFF; });
    struct Case { const char* name; Bytes bytes; const char* expect; };
    const Case cases[] = {
        {"magic.seq", with([](Bytes& b) { b[1] = 'X'; }), "unrecognised"},
        {"short.seq", Bytes(good.begin(), good.begin() + 40), "shorter than its 64-byte header"},
        {"version.seq", with([](Bytes& b) { put32be(b, 20, 7); }), "version"},
        {"count.seq", with([](Bytes& b) { put32be(b, 28, 0x7FFFFFFF); }), "entry count"},
        {"dir.seq", with([](Bytes& b) { put32be(b, 24, 0xFFFFFFF0); }), "directory lies past the end"},
        {"entry.seq", with([](Bytes& b) { put32be(b, 64 + 12, 0xFFFFFF00); }), "past the end"},
        {"length.seq", with([](Bytes& b) { put32be(b, 64 + 16, 0x7FFFFFFF); }), "past the end"},
        {"order.seq", with([](Bytes& b) { b[128] = 7; }), "byte order"},
        {"dims.seq", huge, "larger than supported"},
        {"pixels.seq", with([](Bytes& b) { b[130] = 0x00; b[131] = 0x10; }), "truncated"},
        {"noraw.seq", with([](Bytes& b) { b[64 + 1] = 0x05; }), "no raw thermal image"},
        {"trunc.seq", Bytes(good.begin(), good.begin() + good.size() - 100), "past the end"},
    };
    for (const Case& c : cases) {
        // The name is part of the temporary path, and its extension matches the kind of content.
        std::string msg = open_error(c.name, c.bytes);
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.name << ": '" << msg << "'";
    }
    // A second record cut short is reported, not silently dropped.
    Bytes two = good;
    // 500 bytes cover the second record's header and directory but end inside its raw entry, which
    // runs from 128 to 2880. The first record stays whole, so the report may come from damage()
    // and not from an exception.
    two.insert(two.end(), good.begin(), good.begin() + 500);
    EXPECT_NE(open_error("second.seq", two).find("offset"), std::string::npos);
}

TEST(Jpeg, BrokenSegmentsAreRefusedWithAReason) {
    const Bytes fff = fixtures::make_fff(fixtures::default_spec());
    // At 1000 bytes a chunk the 3904-byte record fills four segments. The first starts at 20,
    // after the 2-byte start marker and the 18-byte APP0 segment, and the others follow at steps
    // of 1012.
    const Bytes good = fixtures::make_jpeg(fff, 1000);
    // Offsets of the FLIR segments in the JPEG made by the fixture.
    std::vector<size_t> seg;
    // The search starts behind the start marker, and the bound keeps the four compared bytes at i
    // + 4 inside the buffer.
    for (size_t i = 2; i + 9 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xE1 && std::memcmp(&good[i + 4], "FLIR", 4) == 0) seg.push_back(i);
    // The cases index seg[0] to seg[2], so fewer segments would read past the vector.
    ASSERT_GE(seg.size(), 3u);
    auto with = [&](auto change) { Bytes b = good; change(b); return b; };
    Bytes missing = good;
    // Cuts out exactly segment 1, marker included, so the file is still a well-formed chain of
    // JPEG segments and only the numbering has a gap.
    missing.erase(missing.begin() + seg[1], missing.begin() + seg[2]);
    Bytes dup = good;
    // Puts a second copy of segment 1 right behind the first. Its index repeats while every length
    // stays valid.
    dup.insert(dup.begin() + seg[2], good.begin() + seg[1], good.begin() + seg[2]);
    // Offsets within a segment, as used by the patches: marker at 0, length at 2, "FLIR" at 4,
    // index at 10, last index at 11. The "count" case therefore makes segment 0 claim to be the
    // only one while the others still give 3 as the last index. A length of 1 is impossible
    // because the field counts its own two bytes.
    struct Case { const char* name; Bytes bytes; const char* expect; };
    const Case cases[] = {
        {"plain.jpg", fixtures::make_jpeg(Bytes{}, 10), "no radiometric data"},
        {"missing.jpg", missing, "segment 1 of"},
        {"dup.jpg", dup, "appears twice"},
        {"length.jpg", with([&](Bytes& b) { b[seg[0] + 2] = 0xFF; b[seg[0] + 3] = 0xFF; }), "runs past the end"},
        {"tiny.jpg", with([&](Bytes& b) { b[seg[0] + 2] = 0; b[seg[0] + 3] = 1; }), "length below 2"},
        {"count.jpg", with([&](Bytes& b) { b[seg[0] + 11] = 0; }), "disagree"},
        {"cut.jpg", Bytes(good.begin(), good.begin() + seg[2] + 100), "past the end"},
        {"marker.jpg", with([&](Bytes& b) { b[seg[1]] = 0x00; }), "no segment marker"},
        {"head.jpg", Bytes{0xFF, 0xD8, 0xFF}, "truncated"},
    };
    for (const Case& c : cases) {
        std::string msg = open_error(c.name, c.bytes);
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.name << ": '" << msg << "'";
    }
}

TEST(RealFiles, RadiometricJpegFrameAndCalibration) {
    if (!have_samples()) GTEST_SKIP() << "sample files not present";
    std::string dir = TESSIVAR_DATA_DIR;
    Input in = Input::open(dir + "/ir_2412.jpg");
    ASSERT_EQ(in.frame_count(), 1u);
    RawFrame f = in.frame(0);
    // Fatal checks, so that a wrong size ends the test before the pixel comparison.
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 480u);
    // Same pixels as the extracted raw TIFF.
    EXPECT_EQ(f.pixels, Input::open(dir + "/ir_2412_raw.tif").frame(0).pixels);
    ASSERT_TRUE(in.calibration().has_value());
    const Calibration& c = *in.calibration();
    EXPECT_NEAR(c.planck_r1, 21106.77, 0.005);
    // 1501, 1 and -7340 have exact binary forms, so these are compared for equality; fractional
    // constants get a tolerance.
    EXPECT_EQ(c.planck_b, 1501);
    EXPECT_EQ(c.planck_f, 1);
    EXPECT_EQ(c.planck_o, -7340);
    EXPECT_NEAR(c.planck_r2, 0.012545258, 1e-9);
    EXPECT_NEAR(c.emissivity, 0.95, 1e-6);
    EXPECT_NEAR(c.object_distance, 1.0, 1e-6);
    EXPECT_NEAR(c.reflected_temp, 20.0, 1e-4);
    EXPECT_NEAR(c.atmospheric_temp, 20.0, 1e-4);
    EXPECT_NEAR(c.window_temp, 20.0, 1e-4);
    EXPECT_NEAR(c.window_transmission, 1.0, 1e-6);
    EXPECT_NEAR(c.relative_humidity, 50.0, 1e-4);
    // make_fff does not write the fields from alpha1 to trans_x, so among these tests only the
    // real file shows that they are read correctly.
    EXPECT_NEAR(c.alpha1, 0.006569, 1e-7);
    EXPECT_NEAR(c.alpha2, 0.012620, 1e-7);
    EXPECT_NEAR(c.beta1, -0.002276, 1e-7);
    EXPECT_NEAR(c.beta2, -0.006670, 1e-7);
    EXPECT_NEAR(c.trans_x, 1.9, 1e-6);
    EXPECT_EQ(c.camera_model, "FLIR SC660");
    // The data README's temperatures ignore the atmosphere (distance 0).
    Calibration plain = c;
    plain.object_distance = 0;
    EXPECT_NEAR(raw_to_celsius(plain, 17917), 22.7, 0.1);
    EXPECT_NEAR(raw_to_celsius(plain, 18899), 28.2, 0.1);
    EXPECT_NEAR(raw_to_celsius(plain, 20218), 35.1, 0.1);
    // The file's 1 m of air at 50 % transmits about 99.6 % each half: the
    // bird's eye reads a little warmer than the camera's raw signal alone says.
    EXPECT_NEAR(atmospheric_transmission(c), 0.99572, 1e-5);
    EXPECT_GT(raw_to_celsius(c, 20218), raw_to_celsius(plain, 20218) + 0.1);
}

TEST(RealFiles, SequenceFrames) {
    if (!have_samples()) GTEST_SKIP() << "sample files not present";
    std::string dir = TESSIVAR_DATA_DIR;
    Input in = Input::open(dir + "/sample.seq");
    ASSERT_EQ(in.frame_count(), 2u);
    EXPECT_EQ(in.width(), 640u);
    EXPECT_EQ(in.height(), 480u);
    RawFrame f0 = in.frame(0);
    EXPECT_EQ(f0.pixels, Input::open(dir + "/sample_seq_frame0_raw.tif").frame(0).pixels);
    // The extremes are checked against fixed numbers as well, so the test does not depend on the
    // TIFF reader alone.
    auto mm = std::minmax_element(f0.pixels.begin(), f0.pixels.end());
    EXPECT_EQ(*mm.first, 17220);
    EXPECT_EQ(*mm.second, 20817);
    // Catches a reader that returns the first frame for every index.
    EXPECT_NE(in.frame(1).pixels, f0.pixels);
    ASSERT_TRUE(in.calibration().has_value());
    EXPECT_NEAR(in.calibration()->planck_r1, 21106.77, 0.005);
}

// The camera record's capture time in local time with its UTC offset (the
// expected strings from Python's datetime), its lens and field of view;
// times that cannot be right are left out.
TEST(CameraRecord, CaptureTimeLensAndFieldOfView) {
    // tz is UTC minus local time, so its sign is the reverse of the one printed: 360 gives -06:00.
    // For the first case 1368152543 is 02:22:23 UTC on 10 May 2013, and taking off 360 minutes
    // lands on 20:22:23 the day before. The other valid cases cover a leap day, a change of year
    // and a zero offset.
    struct Case {
        uint32_t seconds, ms;
        int16_t tz;
        const char* want;
    } cases[] = {
        {1368152543, 335, 360, "2013-05-09T20:22:23.335-06:00"},
        {1456747200, 7, -330, "2016-02-29T17:30:00.007+05:30"},
        {1609457400, 999, -60, "2021-01-01T00:30:00.999+01:00"},
        {951782400, 0, 0, "2000-02-29T00:00:00.000+00:00"},
        {0, 0, 0, ""},                // none stored
        {1368152543, 1000, 0, ""},    // milliseconds out of range
        {1368152543, 0, 2000, ""},    // offset beyond a day
        {1368152543, 0, 1440, ""},    // a whole day is no time zone
    };
    for (const Case& c : cases) {
        fixtures::FffSpec s = fixtures::default_spec();
        s.capture_seconds = c.seconds;
        s.capture_ms = c.ms;
        // A negative offset is written as its 16-bit pattern, -330 as 0xFEB6, so the reader has to
        // take the field as signed.
        s.capture_tz = c.tz;
        s.cal.lens_model = "FOL38";
        // 23.75 has an exact binary form, so storing it as a float loses nothing.
        s.cal.field_of_view = 23.75;
        for (bool le : {true, false}) {
            s.little_endian_entries = le;
            Input in = Input::from_memory(fixtures::make_fff(s), "t.fff");
            ASSERT_TRUE(in.calibration());
            EXPECT_EQ(in.calibration()->date_time, c.want) << c.seconds << (le ? " LE" : " BE");
            EXPECT_EQ(in.calibration()->lens_model, "FOL38");
            EXPECT_FLOAT_EQ(float(in.calibration()->field_of_view), 23.75f);
        }
    }
}

// The display range saved in the camera record (raw median and range) in
// both byte orders; a zero range, or one leaving the 16-bit scale, is none.
TEST(CameraRecord, SavedDisplayRange) {
    // The low end is the median minus half the range, rounded down, and the high end is the low
    // end plus the full range. For 18605 and 1305 that is 18605 - 652 = 17953 and 17953 + 1305 =
    // 19258. Computing the high end as median plus half would give 19257.
    struct Case {
        uint16_t median, range;
        int lo, hi;  // -1: none
    } cases[] = {
        {18604, 1304, 17952, 19256},  // the heron's
        {18605, 1305, 17953, 19258},  // odd range: the low end takes the smaller half
        {1000, 2000, 0, 2000},
        {0, 0, -1, -1},
        {500, 0, -1, -1},
        {100, 300, -1, -1},           // below 0
        {65000, 2000, -1, -1},        // above 65535
    };
    for (const Case& c : cases)
        for (bool le : {true, false}) {
            fixtures::FffSpec s = fixtures::default_spec();
            s.little_endian_entries = le;
            s.display_median = c.median;
            s.display_range = c.range;
            Input in = Input::from_memory(fixtures::make_fff(s), "t.fff");
            ASSERT_TRUE(in.calibration());
            const auto& d = in.calibration()->display_raw;
            EXPECT_EQ(d.has_value(), c.lo >= 0) << c.median << "/" << c.range;
            // The presence check above does not end the test, so this guard keeps a missing range
            // from being dereferenced.
            if (d && c.lo >= 0) {
                EXPECT_EQ(d->first, c.lo) << c.median << "/" << c.range;
                EXPECT_EQ(d->second, c.hi) << c.median << "/" << c.range;
            }
        }
}

// The GPS entry of a camera record, in both byte orders: references turn
// the signs, a flag other than 1, a position off the globe or an entry too
// short for the position is no position; the datum is read when present.
TEST(CameraRecord, GpsPosition) {
    // Comparisons with NaN are false, so a range check that merely looks for values above 90 or
    // below -90 would let it through.
    const double nan = std::nan("");
    // The lengths follow the entry's layout: latitude at 0x10, longitude at 0x18, altitude at
    // 0x20, datum at 0x44. An entry of 0x30 bytes therefore ends before the datum, and one of 0x20
    // bytes ends just where the altitude would begin.
    struct Case {
        size_t length;
        uint32_t valid;
        char lat_ref, lon_ref;
        double lat, lon;
        bool want;
        double want_lat, want_lon;
        const char* datum;
    } cases[] = {
        {0x58, 1, 'N', 'E', 47.3769, 8.5417, true, 47.3769, 8.5417, "WGS84"},
        {0x58, 1, 'S', 'W', 33.8688, 151.2093, true, -33.8688, -151.2093, "WGS84"},
        {0x58, 1, 'S', 'W', -33.8688, -151.2093, true, -33.8688, -151.2093, "WGS84"},  // signed already
        {0x30, 1, 'N', 'E', 1.5, 2.5, true, 1.5, 2.5, ""},                               // no datum stored
        {0x58, 0, 'N', 'E', 47.3769, 8.5417, false, 0, 0, ""},                           // not valid
        {0x58, 7, 'N', 'E', 47.3769, 8.5417, false, 0, 0, ""},
        {0x58, 1, 'N', 'E', 95.0, 8.5, false, 0, 0, ""},
        {0x58, 1, 'N', 'E', 45.0, -181.0, false, 0, 0, ""},
        {0x58, 1, 'N', 'E', nan, 8.5, false, 0, 0, ""},
        {0x20, 1, 'N', 'E', 47.3769, 8.5417, false, 0, 0, ""},                           // too short
    };
    for (const Case& c : cases)
        for (bool le : {true, false}) {
            fixtures::FffSpec s = fixtures::default_spec();
            s.little_endian_entries = le;
            s.gps_length = c.length;
            s.gps_valid = c.valid;
            s.gps_lat_ref = c.lat_ref;
            s.gps_lon_ref = c.lon_ref;
            s.gps_latitude = c.lat;
            s.gps_longitude = c.lon;
            s.gps_altitude = 412.5f;
            // Set for every case, so the empty datum expected for the 0x30 entry comes from the
            // cut length and not from an unset field.
            s.gps_datum = "WGS84";
            const std::string what = std::to_string(c.lat) + "," + std::to_string(c.lon) + (le ? " LE" : " BE");
            // The same record is read bare and wrapped in JPEG segments, since the position has to
            // come through on both paths.
            for (const Input& in : {Input::from_memory(fixtures::make_fff(s), "g.fff"),
                                    Input::from_memory(fixtures::make_jpeg(fixtures::make_fff(s)), "g.jpg")}) {
                // Fatal on purpose: the lines below dereference the position.
                ASSERT_EQ(in.gps().has_value(), c.want) << what;
                if (!c.want) continue;
                EXPECT_DOUBLE_EQ(in.gps()->latitude, c.want_lat) << what;
                EXPECT_DOUBLE_EQ(in.gps()->longitude, c.want_lon) << what;
                EXPECT_DOUBLE_EQ(in.gps()->altitude, 412.5) << what;
                EXPECT_EQ(in.gps()->map_datum, c.datum) << what;
            }
        }
}
