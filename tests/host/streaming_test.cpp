// The streaming reader: sequences damaged part way keep their complete
// frames, memory and file inputs read alike, raw frames come on demand, and
// frame sizes meet the pixel budget before anything is decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "fixtures.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/input.h"

using namespace tessivar_host;
using fixtures::Bytes;

namespace {

// Joins the parts in order with nothing between them, so the offset of a part is the sum of the
// sizes before it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The ramp is sized for the default width and height. A caller that changes either afterwards must
// rebuild the pixels, as the 36-wide record below does. The image kind comes in as an int, so that
// tables of cases can hold it, and is cast back to the type of the spec's field.
fixtures::FffSpec record_of(uint16_t base, int image = fixtures::FffSpec::plain) {
    auto s = fixtures::default_spec();
    s.pixels = fixtures::ramp(s.width, s.height, base);
    s.image = decltype(s.image)(image);
    return s;
}

// A source that counts its reads.
class CountingSource final : public ByteSource {
public:
    // Wraps an in-memory source, so a test can bound how often a scan goes back to its input
    // without timing anything.
    explicit CountingSource(const Bytes& b) : mem_(b.data(), b.size()) {}
    uint64_t size() const override { return mem_.size(); }
    size_t read_at(uint64_t offset, void* dst, size_t n) const override {
        // Counted before the call is passed on, so a read that comes back short or throws is
        // counted too. Asking for the size costs nothing.
        ++reads;
        return mem_.read_at(offset, dst, n);
    }
    // Mutable because read_at is const, and public so that tests can compare it with their bound.
    mutable size_t reads = 0;

private:
    MemorySource mem_;
};

}  // namespace

// Damage is always reported, and past a record that cannot be read the
// reader goes on at the next valid one: each row gives the frames (by their
// first raw value) the file opens with.
TEST(Streaming, DamagedSequencesKeepEveryReadableFrame) {
    // The three records differ in their ramp base alone, so the pixels of a decoded frame tell
    // which record it came from.
    const Bytes a = fixtures::make_fff(record_of(17000)), b = fixtures::make_fff(record_of(18000)),
                c = fixtures::make_fff(record_of(19000));
    // Only the width changes and the height stays at 34, hence the 36x34 against 40x34 in the
    // message expected below. The pixels are rebuilt to match the new width.
    auto other = record_of(19000);
    other.width = 36;
    other.pixels = fixtures::ramp(other.width, other.height, 19000);
    const Bytes odd = fixtures::make_fff(other);
    Bytes bad_entry = c;  // a record whose directory points past the file
    bad_entry[31] = 0xFF, bad_entry[30] = 0xFF;
    // The frames are ramp bases in file order. The damage is a fragment that the report must
    // contain, and an empty one means that the report itself must be empty.
    struct Case { const char* what; Bytes bytes; std::vector<uint16_t> frames; const char* damage; };
    const Case cases[] = {
        {"whole, zero padding between records", cat({a, Bytes(100, 0), b, Bytes(7, 0)}), {17000, 18000}, ""},
        {"third record cut short", cat({a, b, Bytes(a.begin(), a.begin() + 700)}), {17000, 18000}, "offset"},
        {"third record's header cut short", cat({a, b, Bytes(a.begin(), a.begin() + 30)}), {17000, 18000}, "64-byte header"},
        {"stray bytes after the records", cat({a, b, Bytes(200, 0x5A)}), {17000, 18000}, "wrong magic"},
        {"a few stray bytes", cat({a, b, Bytes(9, 0x5A)}), {17000, 18000}, "the last 9 bytes"},
        {"a frame of another size", cat({a, odd, b}), {17000, 18000}, "36x34, unlike the 40x34"},
        {"an empty record between good ones", cat({a, b, Bytes(a.begin(), a.begin() + 64), c}), {17000, 18000, 19000},
         "skipped 64 bytes"},
        {"garbage between records", cat({a, Bytes(500, 0x5A), b}), {17000, 18000}, "skipped 500 bytes"},
        {"a corrupt record between good ones", cat({a, bad_entry, b}), {17000, 18000}, "next record"},
        {"two damaged stretches", cat({a, Bytes(10, 0x5A), b, Bytes(20, 0x5A), c}), {17000, 18000, 19000},
         "1 more damaged stretch"},
        {"one record, then a long run of zeros", cat({a, Bytes(size_t(200) << 10, 0)}), {17000}, "bytes of zeros"},
    };
    for (const Case& k : cases) {
        // Each row runs twice, first through a real file and then from memory, so both kinds of
        // input must recover the same frames and report the same damage.
        for (bool memory : {false, true}) {
            std::string path = memory ? "mem.seq" : fixtures::write_temp("damaged.seq", k.bytes);
            Input in = memory ? Input::from_memory(k.bytes, path) : Input::open(path);
            if (!memory) std::remove(path.c_str());  // the open file stays readable
            // Fatal on purpose: with a wrong count, the loop below would ask for frames that do
            // not exist.
            ASSERT_EQ(in.frame_count(), k.frames.size()) << k.what << ": " << in.damage();
            // The whole pixel array is compared with a fresh ramp, so a frame decoded from a wrong
            // offset after a skipped stretch would show up here.
            for (size_t i = 0; i < k.frames.size(); ++i)
                EXPECT_EQ(in.frame(i).pixels, record_of(k.frames[i]).pixels) << k.what << ", frame " << i;
            if (*k.damage) {
                EXPECT_NE(in.damage().find(k.damage), std::string::npos) << k.what << ": " << in.damage();
                EXPECT_EQ(in.damage().rfind(path, 0), 0u) << "the damage names the file: " << in.damage();
            } else {
                EXPECT_EQ(in.damage(), "") << k.what;
            }
        }
    }
    // Not even one complete record: refused as before.
    EXPECT_THROW(Input::from_memory(Bytes(a.begin(), a.begin() + 700), "cut.seq"), Error);
}

TEST(Streaming, MemoryAndFileInputsReadAlike) {
    const uint32_t w = 40, h = 34;
    auto px = fixtures::ramp(w, h, 30000);
    Bytes raw;
    // Builds headerless 16-bit samples, low byte first. Frame k is the ramp plus k, so the three
    // frames differ and a mix-up of frame offsets is visible. Each frame takes 40 * 34 * 2 = 2720
    // bytes.
    for (int k = 0; k < 3; ++k)
        for (uint16_t v : px) { raw.push_back(uint8_t(v + k)); raw.push_back(uint8_t((v + k) >> 8)); }
    // A raw size is given only for the headerless dump, since its bytes say nothing about width or
    // height. The other formats carry their own.
    struct Case { const char* name; Bytes bytes; std::optional<RawSize> rs; size_t frames; };
    const Case cases[] = {
        {"m.jpg", fixtures::make_jpeg(fixtures::make_fff(record_of(17000, fixtures::FffSpec::png)), 300), {}, 1},
        {"m.seq", cat({fixtures::make_fff(record_of(17000, fixtures::FffSpec::tiff)), fixtures::make_fff(record_of(18000))}), {}, 2},
        {"m.tif", fixtures::make_tiff16(w, h, px), {}, 1},
        {"m.png", fixtures::make_png16(w, h, px), {}, 1},
        {"m.pgm", fixtures::make_pgm16(w, h, px), {}, 1},
        {"m.raw", raw, RawSize{w, h}, 3},
    };
    for (const Case& c : cases) {
        OpenOptions o;
        o.raw_size = c.rs;
        std::string path = fixtures::write_temp(c.name, c.bytes);
        Input f = Input::open(path, o);
        // Removed while the input is still in use: the frames below must come through the file
        // already opened, not by opening the path again.
        std::remove(path.c_str());
        Input m = Input::from_memory(c.bytes, c.name, o);
        ASSERT_EQ(f.frame_count(), c.frames) << c.name;
        ASSERT_EQ(m.frame_count(), c.frames) << c.name;
        EXPECT_EQ(f.format(), m.format());
        // Only the presence of a calibration is compared here, not its values.
        EXPECT_EQ(f.calibration().has_value(), m.calibration().has_value()) << c.name;
        for (size_t i = 0; i < c.frames; ++i) {
            RawFrame ff = f.frame(i);
            EXPECT_EQ(ff.pixels, m.frame(i).pixels) << c.name << " frame " << i;
            // Asks the same input for the same frame again, so a frame kept from the first read
            // must equal the one first handed out.
            EXPECT_EQ(ff.pixels, f.frame(i).pixels) << c.name << ": a second read (kept frames) differs";
        }
    }
    // Raw frames on demand, the last one picked alone; a partial last frame
    // is damage, not a refusal.
    raw.resize(raw.size() + 5);
    Input r = Input::from_memory(raw, "r.raw", OpenOptions{RawSize{w, h}});
    ASSERT_EQ(r.frame_count(), 3u);
    // Frame 2 is the first one asked of this input, so it cannot depend on frames 0 and 1 having
    // been read. Its first sample is the ramp's first plus 2.
    EXPECT_EQ(r.frame(2).pixels[0], uint16_t(px[0] + 2));
    EXPECT_NE(r.damage().find("whole number"), std::string::npos) << r.damage();
    // The count is 3, so index 3 is the first one out of range, and the partial frame must not be
    // reachable through it.
    EXPECT_THROW(r.frame(3), Error);
}

TEST(Streaming, PixelBudgetRefusesBeforeDecoding) {
    const uint32_t w = 40, h = 34;  // 1360 pixels
    auto px = fixtures::ramp(w, h, 1000);
    const Bytes files[] = {fixtures::make_tiff16(w, h, px), fixtures::make_png16(w, h, px), fixtures::make_pgm16(w, h, px),
                           fixtures::make_jpeg(fixtures::make_fff(record_of(17000, fixtures::FffSpec::png))),
                           fixtures::make_fff(record_of(17000))};
    OpenOptions tight;
    // Below the 1360 pixels of each file, so each of them is over the budget whatever its format.
    tight.max_pixels = 1000;
    for (const Bytes& b : files) {
        try {
            // Opened first with the default options, which must accept it. This shows that the
            // file is good and that the budget alone causes the refusal in the next call. An error
            // thrown here would land in the same catch, where the check for "1000 pixels" is meant
            // to tell the two apart.
            Input::from_memory(b, "big");
            Input::from_memory(b, "big", tight);
            ADD_FAILURE() << "a frame above the budget was accepted";
        } catch (const Error& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("larger than supported"), std::string::npos) << m;
            EXPECT_NE(m.find("1000 pixels"), std::string::npos) << m;
        }
    }
    OpenOptions raw = tight;
    raw.raw_size = RawSize{w, h};
    // The data is exactly one frame of 2720 bytes, so its length gives no reason to refuse it.
    EXPECT_THROW(Input::from_memory(Bytes(size_t(w) * h * 2, 0), "big.raw", raw), Error);
    // A record whose embedded PNG declares another size than the record is
    // refused from the PNG header.
    auto lying = record_of(17000, fixtures::FffSpec::png);
    Bytes rec = fixtures::make_fff(lying);
    // The bound keeps i + 7 inside the record. In a PNG the four bytes after "IHDR" are the width,
    // high byte first, so its lowest byte is at i + 7.
    for (size_t i = 0; i + 8 < rec.size(); ++i)
        if (std::memcmp(&rec[i], "IHDR", 4) == 0) { rec[i + 7] = 41; break; }  // width 40 -> 41 (CRC now wrong too)
    // Outside the try block because opening must succeed: the mismatch is found only when the
    // frame is asked for.
    Input in = Input::from_memory(rec, "lying.fff");
    try {
        in.frame(0);
        ADD_FAILURE() << "a PNG of another size was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("PNG"), std::string::npos) << e.what();
    }
}

TEST(Streaming, InputsThatAreNotFiles) {
    std::string dir = ::testing::TempDir();
    // A directory and a device both exist, so opening them must fail because of what they are.
    // Each message has to begin with the path and name its own reason.
    for (const std::string& p : {dir, std::string("/dev/null")}) {
        try {
            Input::open(p);
            ADD_FAILURE() << p << " was accepted";
        } catch (const Error& e) {
            std::string m = e.what();
            EXPECT_EQ(m.rfind(p, 0), 0u) << m;
            EXPECT_NE(m.find(p == dir ? "is a directory" : "not a regular file"), std::string::npos) << m;
        }
    }
}

// Each frame of a sequence has its own capture time, read from its record
// when asked for (file and memory inputs alike, records of every image kind,
// records without a camera-info entry or a time); a single record's time is
// its calibration's.
TEST(Streaming, EachFrameHasItsOwnCaptureTime) {
    // The zone is in minutes with the sign opposite to the printed offset: 300 gives -05:00 and
    // -60 gives +01:00. For the first row, 1339617128 is 19:52:08 UTC, and five hours less gives
    // 14:52:08. A row with zero seconds stands for a record without a time.
    struct Rec {
        int image;
        bool camera_info;
        uint32_t seconds, ms;
        int16_t tz;
        const char* want;  // "" = no time
    } recs[] = {
        {fixtures::FffSpec::plain, true, 1339617128, 699, 300, "2012-06-13T14:52:08.699-05:00"},
        {fixtures::FffSpec::tiff, true, 1339617132, 666, 300, "2012-06-13T14:52:12.666-05:00"},
        {fixtures::FffSpec::plain, false, 0, 0, 0, ""},
        {fixtures::FffSpec::png, true, 1339617133, 5, -60, "2012-06-13T20:52:13.005+01:00"},
        {fixtures::FffSpec::plain, true, 0, 0, 0, ""},
    };
    // All five records go into one sequence, so records with and without a time are neighbours and
    // a time carried over from the previous frame would be caught.
    Bytes seq;
    for (const Rec& r : recs) {
        auto s = record_of(17000, r.image);
        s.with_camera_info = r.camera_info;
        s.capture_seconds = r.seconds;
        s.capture_ms = r.ms;
        s.capture_tz = r.tz;
        const Bytes b = fixtures::make_fff(s);
        seq.insert(seq.end(), b.begin(), b.end());
    }
    const std::string path = fixtures::write_temp("times.seq", seq);
    for (const Input& in : {Input::open(path), Input::from_memory(seq, "times.seq")}) {
        ASSERT_EQ(in.frame_count(), std::size(recs));
        for (size_t i = 0; i < std::size(recs); ++i) {
            const auto t = in.frame_time(i);
            EXPECT_EQ(t ? t->text : "", recs[i].want) << "frame " << i;
            if (t) {
                // Widened to 64 bits before multiplying, as 1339617128 * 1000 does not fit in 32.
                // The zone plays no part in this value, which stays in UTC.
                EXPECT_EQ(t->unix_ms, int64_t(recs[i].seconds) * 1000 + recs[i].ms);
                EXPECT_EQ(t->utc_offset_minutes, -recs[i].tz);
            }
        }
        // An index past the end is an error, unlike a valid frame without a time, which gives an
        // empty result.
        EXPECT_THROW(in.frame_time(std::size(recs)), Error);
    }
    // Milliseconds and zone keep the spec's defaults, and the text expected below shows both as
    // zero.
    auto one = record_of(17000);
    one.capture_seconds = 1339617128;
    const Input jpeg = Input::from_memory(fixtures::make_jpeg(fixtures::make_fff(one)), "one.jpg");
    ASSERT_TRUE(jpeg.frame_time(0));
    EXPECT_EQ(jpeg.frame_time(0)->text, "2012-06-13T19:52:08.000+00:00");
    // A plain TIFF has no camera record to take a time from, so the result is empty and nothing is
    // thrown.
    const Input tiff = Input::from_memory(fixtures::make_tiff16(4, 3, fixtures::ramp(4, 3, 100)), "p.tif");
    EXPECT_FALSE(tiff.frame_time(0));
}

// A long sequence of small records indexes with a few reads per window of
// the file and, its records being alike, into one run whatever its length;
// frames below a minimum size are refused at the first record. A JPEG's
// markers are scanned through a window too, and their number is bounded.
TEST(Streaming, IndexAndMarkerScansAreBoundedByWindowsNotRecords) {
    auto tiny = fixtures::default_spec();
    tiny.width = tiny.height = 2;
    tiny.pixels = fixtures::ramp(2, 2, 100);
    // Leaving out the camera info keeps each record small, so many of them share one 64 KiB
    // window.
    tiny.with_camera_info = false;
    const Bytes one = fixtures::make_fff(tiny);
    Bytes seq;
    for (int i = 0; i < 20000; ++i) seq.insert(seq.end(), one.begin(), one.end());
    {
        CountingSource src(seq);
        const SeqIndex idx = index_seq(src, "tiny.seq");
        EXPECT_EQ(idx.frames.size(), 20000u);
        EXPECT_EQ(idx.frames.runs(), 1u) << "records alike are one run";
        // A lookup in the last place of the single run: the offset must come out as 19999 whole
        // records, although no run was stored for that frame alone.
        EXPECT_EQ(idx.frames[19999].record_offset, uint64_t(19999) * one.size());
        EXPECT_EQ(idx.damage, "");
        // The shift counts whole 64 KiB windows: eight reads are allowed for each, plus 16 for the
        // ends. One read per record would already be 20000.
        EXPECT_LE(src.reads, 8 * (seq.size() >> 16) + 16) << "reads per window, not per record";
    }
    {
        CountingSource src(seq);
        // The limits ask for at least 32 by 32 and the records are 2 by 2. The bound on reads
        // below is a constant, so the refusal may not wait for the rest of the file.
        EXPECT_THROW(index_seq(src, "tiny.seq", SeqLimits{32, 32}), Error);
        EXPECT_LE(src.reads, 16u) << "refused at the first record";
    }
    // Records placed irregularly (zero padding of varying length) still index,
    // one run each.
    Bytes uneven;
    // The gaps run from 0 to 6 zero bytes and then repeat, so no single step between records fits
    // the whole sequence.
    for (int i = 0; i < 50; ++i) {
        uneven.insert(uneven.end(), one.begin(), one.end());
        uneven.insert(uneven.end(), size_t(i % 7), 0);
    }
    // The source is a temporary that is gone after this statement. The offset checks below use the
    // index alone.
    const SeqIndex idx = index_seq(MemorySource(uneven.data(), uneven.size()), "uneven.seq");
    ASSERT_EQ(idx.frames.size(), 50u);
    EXPECT_EQ(Input::from_memory(uneven, "uneven.seq").frame(49).pixels, tiny.pixels);
    // Rebuilds the expected offsets from the same rule as the padding. Record 2, for example,
    // starts at two record sizes plus 0 + 1 bytes of zeros.
    uint64_t at = 0;
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(idx.frames[i].record_offset, at) << i;
        at += one.size() + i % 7;
    }

    struct Jpeg { const char* what; Bytes bytes; const char* message; };
    // JPEG allows any number of 0xFF bytes before a marker code, so after the start marker this is
    // one very long run of fill that ends in the end marker. A scan that read it byte by byte
    // would need about two million reads.
    Bytes fill = {0xFF, 0xD8};
    fill.insert(fill.end(), size_t(2) << 20, 0xFF);
    fill.push_back(0xD9);
    Bytes empty = {0xFF, 0xD8};
    // Each group is a comment segment whose length of 2 counts only the length field itself, so it
    // has no content. The scan moves on just four bytes per segment, and the number of segments
    // has to be limited rather than their size.
    for (int i = 0; i < 200000; ++i) empty.insert(empty.end(), {0xFF, 0xFE, 0x00, 0x02});
    empty.insert(empty.end(), {0xFF, 0xD9});
    const Jpeg jpegs[] = {{"2 MB of fill bytes", fill, "no radiometric data"},
                          {"200000 empty segments", empty, "segments before the image data"}};
    for (const Jpeg& j : jpegs) {
        CountingSource src(j.bytes);
        try {
            extract_jpeg_fff(src, "x.jpg");
            ADD_FAILURE() << j.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(j.message), std::string::npos) << j.what << ": " << e.what();
        }
        // Checked after the exception, as the source lives outside the try block. The 2 MB file
        // spans 32 whole windows and may take 272 reads, the file of empty segments 12 windows and
        // 112 reads.
        EXPECT_LE(src.reads, 8 * (j.bytes.size() >> 16) + 16) << j.what << ": reads per window, not per byte";
    }
}
