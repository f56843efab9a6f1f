// The visible photo of a camera record (its embedded-image entry): every
// stored form and byte order, in a JPEG's record, an FFF file and a
// sequence; damaged entries refused with a reason while the thermal frame
// stays readable; the sample JPEG with a photo added.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures.h"
#include "tessivar_host/input.h"
#include "tessivar_host/photo.h"
#include "tessivar_testing/photo_files.h"

using namespace tessivar_host;
using tessivar_testing::PhotoDamage;
using tessivar_testing::PhotoEntry;

namespace {

// Builds a fresh entry on each call, so a caller can set damage on its copy without affecting
// other cases. The declared 24x16 has to stay in step with the sizes the JPEG cases expect below.
PhotoEntry jpeg_entry(bool little_endian = true) {
    PhotoEntry e;
    e.image = tessivar_testing::small_photo_jpeg();
    e.width = 24, e.height = 16;
    e.little_endian = little_endian;
    return e;
}

std::string sample(const std::string& name) { return std::string(TESSIVAR_DATA_DIR) + "/" + name; }

// Opens the file rather than just looking it up, so one that exists but cannot be read counts as
// absent and the test that needs it is skipped.
bool have(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

// Runs each stored form through two containers, the bare FFF bytes and the same bytes wrapped in a
// JPEG, and expects the same photo and the same thermal frame from both.
TEST(Photo, EveryStoredFormInJpegAndFffRecords) {
    PhotoEntry be_jpeg = jpeg_entry(false);
    PhotoEntry png;
    png.image = tessivar_testing::small_photo_png();
    png.width = 20, png.height = 12;
    PhotoEntry raw;  // data of no known format: handed out with the declared size
    // 7 x 5 pixels at two bytes each give 70 bytes counting up from 0. They begin 0, 1, which
    // matches neither the JPEG nor the PNG signature, so the entry has to be reported as raw.
    for (int i = 0; i < 7 * 5 * 2; ++i) raw.image.push_back(uint8_t(i));
    raw.width = 7, raw.height = 5;
    raw.little_endian = false;
    struct Case {
        const char* what;
        PhotoEntry entry;
        PhotoFormat format;
        uint32_t width, height;
    } cases[] = {{"JPEG, little-endian entry", jpeg_entry(), PhotoFormat::jpeg, 24, 16},
                 {"JPEG, big-endian entry", be_jpeg, PhotoFormat::jpeg, 24, 16},
                 {"PNG", png, PhotoFormat::png, 20, 12},
                 {"raw", raw, PhotoFormat::raw, 7, 5}};
    const fixtures::FffSpec layout = fixtures::default_spec();
    const Bytes fff = fixtures::make_fff(layout);  // a directory without a free slot
    // The frame decoded before any photo is added: the reference that every case's pixels are
    // compared with.
    const RawFrame plain = Input::from_memory(fff, "plain.fff").frame(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes with = tessivar_testing::add_photo_entry(fff, c.entry);
        for (const Input& in : {Input::from_memory(with, "p.fff"), Input::from_memory(fixtures::make_jpeg(with), "p.jpg")}) {
            const std::optional<Photo> p = in.photo();
            // Fatal on purpose, because the checks below dereference the optional.
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(p->format, c.format);
            EXPECT_EQ(p->width, c.width);
            EXPECT_EQ(p->height, c.height);
            EXPECT_EQ(p->little_endian, c.entry.little_endian);
            // The stored image comes back byte for byte as it was put in; photo() does not hand
            // out decoded pixels.
            EXPECT_EQ(p->bytes, c.entry.image);
            EXPECT_EQ(in.frame(0).pixels, plain.pixels);  // the frame is untouched
            EXPECT_TRUE(in.damage().empty()) << in.damage();
        }
    }
}

// Having no photo is a normal answer, an empty optional, and not an Error. It covers records
// without the entry as well as PGM and TIFF input.
TEST(Photo, NoneWhereTheFileHasNoEntryOrNoRecord) {
    const Bytes fff = fixtures::make_fff(fixtures::default_spec());
    EXPECT_FALSE(Input::from_memory(fff, "a.fff").photo().has_value());
    EXPECT_FALSE(Input::from_memory(fixtures::make_jpeg(fff), "a.jpg").photo().has_value());
    const auto px = fixtures::ramp(40, 34, 100);
    EXPECT_FALSE(Input::from_memory(fixtures::make_pgm16(40, 34, px), "a.pgm").photo().has_value());
    EXPECT_FALSE(Input::from_memory(fixtures::make_tiff16(40, 34, px), "a.tif").photo().has_value());
}

TEST(Photo, DamagedEntriesAreRefusedWithAReasonAndTheFrameStillReads) {
    PhotoEntry cut_png;
    cut_png.image = tessivar_testing::small_photo_png();
    cut_png.width = 20, cut_png.height = 12;
    cut_png.damage = PhotoDamage::cut_image;
    // 8x8 is 64 pixels, so 10 bytes fall short even at one byte per pixel.
    PhotoEntry short_raw;
    short_raw.image.assign(10, 1);
    short_raw.width = 8, short_raw.height = 8;
    // Width and height are left at PhotoEntry's defaults, the case expected to be refused for
    // having no declared size.
    PhotoEntry sizeless_raw;
    sizeless_raw.image.assign(10, 1);
    struct Case {
        const char* what;
        PhotoEntry entry;
        PhotoDamage damage;
        const char* reason;
    } cases[] = {
        {"entry past the record's end", jpeg_entry(), PhotoDamage::past_end, "runs past the end of the record"},
        {"entry shorter than its header", jpeg_entry(), PhotoDamage::short_entry, "shorter than its header"},
        {"no byte order", jpeg_entry(), PhotoDamage::no_order, "no known byte order"},
        {"JPEG cut short", jpeg_entry(), PhotoDamage::cut_image, "JPEG photo is cut short"},
        {"PNG cut short", cut_png, PhotoDamage::cut_image, "PNG photo is cut short"},
        {"raw data short of its size", short_raw, PhotoDamage::none, "cut short (10 bytes of raw data for 8x8"},
        {"raw data of no size", sizeless_raw, PhotoDamage::none, "raw data of no declared size"},
    };
    const Bytes fff = fixtures::make_fff(fixtures::default_spec());
    const RawFrame plain = Input::from_memory(fff, "plain.fff").frame(0);
    // Taken by value because the body writes the damage into the entry.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // The two raw cases carry PhotoDamage::none: their fault lies in the data length and the
        // declared size, so the entry goes in as built.
        if (c.damage != PhotoDamage::none) c.entry.damage = c.damage;
        const Bytes with = tessivar_testing::add_photo_entry(fff, c.entry);
        // Loading must succeed despite the bad entry; the refusal comes when photo() is called,
        // which leaves the frame readable.
        const Input in = Input::from_memory(fixtures::make_jpeg(with), "d.jpg");
        EXPECT_EQ(in.frame(0).pixels, plain.pixels);
        try {
            in.photo();
            ADD_FAILURE() << "a damaged photo was read";
        } catch (const Error& e) {
            const std::string msg = e.what();
            // rfind with position 0 can match just at the start, so this demands that the message
            // begins with the name given to from_memory.
            EXPECT_EQ(msg.rfind("d.jpg: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        }
    }
}

// Three records laid end to end, with the photo in the middle one, show that the index picks the
// record: 0 and 2 give an empty optional, and 1 gives the JPEG.
TEST(Photo, EachRecordOfASequenceHasItsOwn) {
    const Bytes plain = fixtures::make_fff(fixtures::default_spec());
    const Bytes with = tessivar_testing::add_photo_entry(plain, jpeg_entry());
    Bytes seq = plain;
    seq.insert(seq.end(), with.begin(), with.end());
    seq.insert(seq.end(), plain.begin(), plain.end());
    const Input in = Input::from_memory(seq, "s.seq");
    ASSERT_EQ(in.frame_count(), 3u);
    EXPECT_TRUE(in.damage().empty()) << in.damage();
    EXPECT_FALSE(in.photo(0).has_value());
    ASSERT_TRUE(in.photo(1).has_value());
    EXPECT_EQ(in.photo(1)->bytes, tessivar_testing::small_photo_jpeg());
    EXPECT_FALSE(in.photo(2).has_value());
    // An index past the last frame throws, unlike a valid frame without a photo, which gives an
    // empty optional.
    EXPECT_THROW(in.photo(3), Error);
    // A last record whose photo runs past the end of the file keeps its frame.
    PhotoEntry cut = jpeg_entry();
    cut.damage = PhotoDamage::past_end;
    Bytes tail = plain;
    const Bytes damaged = tessivar_testing::add_photo_entry(plain, cut);
    tail.insert(tail.end(), damaged.begin(), damaged.end());
    const Input t = Input::from_memory(tail, "t.seq");
    ASSERT_EQ(t.frame_count(), 2u);
    // Both records were made from the same plain bytes, so equal pixels show that the damaged
    // record's frame was read intact.
    EXPECT_EQ(t.frame(1).pixels, t.frame(0).pixels);
    try {
        t.photo(1);
        ADD_FAILURE() << "a photo past the end was read";
    } catch (const Error& e) {
        // The message names the record by its zero-based index, so the second of the two is frame
        // 1.
        EXPECT_NE(std::string(e.what()).find("(frame 1)"), std::string::npos) << e.what();
    }
}

// Skipped when the sample file is absent. The whole JPEG, its own thermal record included, is
// embedded as the photo, so the reader must not confuse the inner record with the outer one.
TEST(RealFiles, SampleJpegHasNoPhotoAndOneAddedReadsBack) {
    const std::string path = sample("ir_2412.jpg");
    if (!have(path)) GTEST_SKIP() << "sample files not present";
    const Input in = Input::open(path);
    EXPECT_FALSE(in.photo().has_value());  // the camera has no visible camera
    // The sample's own picture as the photo, in a free slot of its record.
    const Bytes jpeg = tessivar_testing::read_bytes(path);
    PhotoEntry e;
    e.image = jpeg;
    e.width = 640, e.height = 480;
    const Input with = Input::from_memory(tessivar_testing::jpeg_with_photo(jpeg, e), "with.jpg");
    const std::optional<Photo> p = with.photo();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->format, PhotoFormat::jpeg);
    EXPECT_EQ(p->width, 640u);
    EXPECT_EQ(p->height, 480u);
    EXPECT_EQ(p->bytes, jpeg);
    EXPECT_EQ(with.frame(0).pixels, in.frame(0).pixels);
    ASSERT_TRUE(with.calibration().has_value());
    // The frame and calibration must match those of the untouched sample, showing that adding the
    // entry did not disturb the rest of the record.
    EXPECT_EQ(with.calibration()->planck_r1, in.calibration()->planck_r1);
}
