// The tool on hostile and huge inputs, on awkward outputs and under
// interruption: exit status, the message, the peak memory of the child
// (from wait4), and what is left in the folder afterwards.
//
// TESSIVAR_TOOL_UNDER_TEST=/path/to/tessivar runs these cases against
// another build of the tool. TESSIVAR_BIG_SEQUENCE_MB sets the size of the
// long-recording case (default 250; the big_sequence target runs it above
// 4 GiB).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tool_fixture.h"

using fixtures::Bytes;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with the macro tested above, Clang through __has_feature. The two
// conditions are nested because a preprocessor that lacks __has_feature could not parse the call
// in a combined one.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A variable that is set but empty counts as unset. Both argv[0] and the path given to execv come
// from here, so they agree.
const char* tool() {
    const char* t = std::getenv("TESSIVAR_TOOL_UNDER_TEST");
    return t && *t ? t : TESSIVAR_TOOL;
}

// The tool's fixture (folder, files, listing), with the tool started
// directly so that its peak memory is measured.
class Hostile : public Tool {
protected:
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy rather than the string itself. dir_ is set only once the folder exists.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessivar-hostile-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }

    // stdout_path: where standard output goes (default: a file the outcome reads).
    // setup runs in the child before the tool starts (limits, descriptors).
    pid_t spawn(const std::vector<std::string>& args, const std::string& stdout_path = "",
                const std::function<void()>& setup = nullptr) {
        const std::string o = stdout_path.empty() ? dir_ + "/.stdout" : stdout_path, e = dir_ + "/.stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY), out = open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                err = open(e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (setup) setup();
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(tool()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(tool(), argv.data());
            _exit(127);
        }
        return pid;
    }
    Outcome wait_for(pid_t pid) {
        int st = 0;
        struct rusage ru;
        std::memset(&ru, 0, sizeof ru);
        Outcome r;
        if (wait4(pid, &st, 0, &ru) != pid) return r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        r.peak_mb = ru.ru_maxrss / 1024;  // kilobytes on Linux
        r.out = slurp(dir_ + "/.stdout");
        r.err = slurp(dir_ + "/.stderr");
        std::remove((dir_ + "/.stdout").c_str());
        std::remove((dir_ + "/.stderr").c_str());
        return r;
    }
    Outcome run(const std::vector<std::string>& args, const std::string& stdout_path = "") {
        return wait_for(spawn(args, stdout_path));
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // One readable file stands for the whole sample set.
    static bool have_data() { return access(data("sample.seq").c_str(), R_OK) == 0; }
};

// Most significant byte first, as PNG stores its integers: 0x01020304 is appended as 01 02 03 04.
void put32be(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// The length field counts the body alone, while the CRC covers the type and the body but not the
// length. For the 3-byte palette the length is 3 and the CRC runs over 7 bytes, starting at the
// type.
void chunk(Bytes& png, const char* type, const Bytes& body) {
    put32be(png, uint32_t(body.size()));
    size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    put32be(png, uint32_t(crc32(0, png.data() + at, uInt(body.size() + 4))));
}

// A valid 8-bit PNG of zero samples (gray, or palette with one entry), its
// rows deflated in pieces: large pictures in a few hundred kilobytes.
Bytes zero_png(uint32_t w, uint32_t h, bool palette) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    // Bit depth 8, colour type 3 for a palette or 0 for gray, then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, uint8_t(palette ? 3 : 0), 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    // PNG requires the palette before the image data. One entry is enough because each sample is
    // index 0.
    if (palette) chunk(png, "PLTE", Bytes{10, 20, 30});
    z_stream z;
    std::memset(&z, 0, sizeof z);
    deflateInit(&z, Z_BEST_COMPRESSION);
    // The extra byte in front of each row is its PNG filter type; 0 means unfiltered, so a row of
    // zeros is valid as it stands.
    Bytes row(size_t(w) + 1, 0), idat, out(1 << 16);
    // Runs deflate until it has taken the current input. A completely filled output buffer means
    // more may be pending, so the loop goes round again; with Z_FINISH it also continues until
    // zlib reports the end of the stream.
    auto pump = [&](int flush) {
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = deflate(&z, flush);
            idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    // The same row is fed h times, so the picture is never held uncompressed. deflate advances
    // next_in and counts avail_in down, which is why both are set again for each row.
    for (uint32_t y = 0; y < h; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

// Width, height and pixels are replaced together, because the pixel count has to match the stated
// size.
fixtures::FffSpec record_spec(uint32_t w, uint32_t h, uint16_t base) {
    auto s = fixtures::default_spec();
    s.width = w;
    s.height = h;
    s.pixels = fixtures::ramp(w, h, base);
    return s;
}

// Sequence files here are whole records placed back to back, so copies of one record make a
// sequence of n frames.
Bytes repeat(const Bytes& b, size_t n) {
    Bytes out;
    out.reserve(b.size() * n);
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

// Each row: the command, its exit status, a fragment of its message and a
// ceiling on the child's peak memory. The ceilings are far below what
// reading a file whole, decoding a frame before checking its size, or
// indexing records in large structures would cost.
TEST_F(Hostile, FilesAreRefusedOrReadWithinAMemoryCeiling) {
    const Bytes small_tif = fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000));
    const std::string tif = file("small.tif", small_tif);
    // 600 MB of an unknown format (sparse: no disk used).
    const std::string sparse = path("unknown.bin");
    {
        int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(ftruncate(fd, off_t(600) << 20), 0);
        close(fd);
    }
    Bytes noise(20u << 20);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
    const std::string raw = file("noise.raw", noise);
    noise.clear();
    noise.shrink_to_fit();
    auto tiny = record_spec(2, 2, 100);  // the smallest record: 8 bytes of pixels
    tiny.with_camera_info = false;
    const std::string tiny_seq = file("tiny.seq", repeat(fixtures::make_fff(tiny), 200000));
    const std::string wide_png = file("wide.png", zero_png(16384, 4096, false));
    const std::string big_palette = file("palette.png", zero_png(8192, 8192, true));
    const Bytes rec = fixtures::make_fff(record_spec(64, 48, 17000));
    const std::string cut_seq = file("cut.seq", [&] {
        Bytes b = repeat(rec, 3);
        b.resize(b.size() - 200);
        return b;
    }());
    const std::string tail_seq = file("tail.seq", [&] {
        Bytes b = repeat(rec, 2);
        b.insert(b.end(), 300, 0x5A);
        return b;
    }());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
        long ceiling_mb;
        std::vector<std::string> outputs;  // files the run must leave
    };
    const Case cases[] = {
        {"unknown format, 600 MB", {"info", sparse}, 1, "unrecognised file format", 40, {}},
        {"raw 1x1 frames over 20 MB", {"render", raw, "--raw-size", "1x1", "-o", path("r.png")}, 1, "below the 32x32", 40, {}},
        {"200000 tiny records", {"info", tiny_seq}, 0, "frames:       200000", 40, {}},
        {"PNG of 16384x4096", {"render", wide_png, "-o", path("w.png")}, 1, "larger than supported", 40, {}},
        {"palette PNG of 8192x8192", {"render", tif, "--palette-file", big_palette, "-o", path("p.png")}, 1, "256x1", 40, {}},
        {"sequence cut in its third record", {"render", cut_seq, "-o", path("c.png")}, 1, "past the end", 60,
         {"c-0000.png", "c-0001.png"}},
        {"sequence with stray trailing bytes", {"render", tail_seq, "-o", path("t.png"), "--yuv", path("t.nv16")}, 1,
         "wrong magic", 60, {"t-0000.png", "t-0001.png", "t.nv16"}},
        {"info on a cut sequence", {"info", cut_seq}, 1, "2 readable frames", 40, {}},
        {"render of 200000 tiny records", {"render", tiny_seq, "-o", path("tiny.png")}, 1, "the rest of the file was not read", 40, {}},
        {"a folder as input", {"info", dir_}, 1, "is a directory", 40, {}},
    };
    const std::vector<std::string> inputs = listing();
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        const std::string& text = c.code == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        if (c.code != 0) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        if (kAddressSanitizer)
            std::printf("[ note ] %s: peak memory not checked under the address sanitizer (its shadow memory "
                        "dominates the figure), %ld MB\n", c.what, r.peak_mb);
        else
            EXPECT_LE(r.peak_mb, c.ceiling_mb) << c.what;
        std::vector<std::string> want = inputs;
        want.insert(want.end(), c.outputs.begin(), c.outputs.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listing(), want) << c.what;
        for (const std::string& o : c.outputs) std::remove(path(o).c_str());
    }
    // The complete frames before the damage are rendered in full.
    Outcome r = run({"render", tail_seq, "--yuv", path("t.nv16")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(slurp(path("t.nv16")).size(), size_t(64) * 48 * 2 * 2);
}

// Outputs that would lose data or cannot work are refused before any work,
// and nothing is left behind.
TEST_F(Hostile, OutputsAreCheckedBeforeTheWork) {
    const Bytes png = fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 1000));
    const std::string in = file("in.png", png);
    // The link has another name but leads to the same file, so comparing path strings alone would
    // not reveal that the output is the input.
    ASSERT_EQ(symlink(in.c_str(), path("link.png").c_str()), 0);
    const Bytes two = repeat(fixtures::make_fff(record_spec(64, 48, 17000)), 2);
    const std::string seq = file("two.seq", two);
    struct Case { const char* what; std::vector<std::string> args; int code; const char* message; };
    const Case cases[] = {
        {"the input as output", {"render", in, "-o", in}, 2, "is the input file"},
        {"the input through a link", {"render", in, "-o", path("link.png")}, 2, "is the input file"},
        {"the input as the table", {"render", in, "-o", path("o.png"), "--lut", path("link.png")}, 2, "extension"},
        {"another format's extension", {"render", in, "-o", path("o.jpg")}, 2, "extension names another format"},
        {"a picture in a TIFF name", {"render", in, "-o", path("o.tif")}, 2, "use .png"},
        {"one file for two outputs", {"render", in, "-o", path("same"), "--yuv", path("same")}, 2, "name the same file"},
        {"two streams on standard output", {"render", in, "-o", "-", "--yuv", "-"}, 2, "standard output"},
        {"a numbered picture on another output", {"render", seq, "-o", path("s"), "--yuv", path("s-0001")}, 2, "numbered"},
        {"a missing folder for the last output",
         {"render", in, "-o", path("o.png"), "--yuv", path("o.nv16"), "--lut", "/nonexistent/x.csv"}, 1, "/nonexistent/x.csv"},
        {"a new file in /dev", {"render", in, "-o", "/dev/tessivar-hostile-test.png"}, 2, "/dev"},
    };
    const std::vector<std::string> before = listing();
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(listing(), before) << c.what << ": something was left behind or removed";
        // The listing shows only names; comparing the bytes also catches an input that was
        // truncated or overwritten, directly or through the link.
        EXPECT_TRUE(slurp(in) == std::string(png.begin(), png.end())) << c.what << ": the input changed";
    }
    // This path lies outside the test folder, where the listing cannot see it.
    EXPECT_NE(access("/dev/tessivar-hostile-test.png", F_OK), 0);
}

// A sequence to a pipe is one stream of pictures, never numbered files
// beside the pipe.
TEST_F(Hostile, SequenceToAPipeIsOneStream) {
    const Bytes three = repeat(fixtures::make_fff(record_spec(64, 48, 17000)), 3);
    const std::string seq = file("three.seq", three);
    for (const char* option : {"-o", "--yuv"}) {
        const std::string fifo = path("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string got;
        std::atomic<bool> done{false};
        // Opening a pipe for reading blocks until a writer opens it, and the other way round, so
        // the reader needs its own thread while run waits for the tool.
        std::thread reader([&] {
            std::ifstream f(fifo, std::ios::binary);
            std::stringstream s;
            s << f.rdbuf();
            got = s.str();
            done = true;
        });
        Outcome r = run({"render", seq, option, fifo});
        // A tool that never opened the pipe must not leave the reader waiting.
        for (int k = 0; k < 1000 && !done; ++k) {
            // A non-blocking open for writing succeeds only while a reader has the pipe open or is
            // waiting in its open. Opening and closing it lets a stuck reader go on to end of
            // file. The loop gives up after 1000 tries, about a second.
            int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (release >= 0) close(release);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Only after the join may this thread read got, which the reader fills.
        reader.join();
        EXPECT_EQ(r.code, 0) << option << ": " << r.err;
        EXPECT_EQ(listing(), (std::vector<std::string>{"fifo", "three.seq"})) << option;
        // Pictures are counted by their PNG signature; the raw stream has no headers, so its
        // length is checked instead: 64 * 48 * 2 * 3 = 18432 bytes.
        if (std::string(option) == "-o")
            EXPECT_EQ(count_of(got, "\x89PNG\r\n"), 3u) << "three pictures in the stream";
        else
            EXPECT_EQ(got.size(), size_t(64) * 48 * 2 * 3);
        // mkfifo fails on an existing name, so the pipe must go before the next option is tried.
        std::remove(fifo.c_str());
    }
}

// SIGINT or SIGTERM during a sequence: the run stops at a frame boundary,
// keeps the completed pictures whole, removes every unfinished file and
// exits 130 or 143.
TEST_F(Hostile, InterruptionKeepsCompletedPicturesAndLeavesNoTemporaries) {
    const Bytes frames = repeat(fixtures::make_fff(record_spec(320, 240, 17000)), 60);
    const std::string seq = file("long.seq", frames);
    for (int sig : {SIGINT, SIGTERM}) {
        pid_t pid = spawn({"render", seq, "-o", path("f.png"), "--scale", "4", "--yuv", path("f.nv16"), "--lut",
                           path("f.csv")});
        // Wait for the second picture, then interrupt.
        auto start = std::chrono::steady_clock::now();
        // The limit of 60 seconds keeps a tool that never writes the picture from hanging the
        // test; the checks below then report it.
        while (access(path("f-0001.png").c_str(), F_OK) != 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(pid, sig);
        Outcome r = wait_for(pid);
        ASSERT_EQ(r.code, 128 + sig) << r.err;
        EXPECT_NE(r.err.find(sig == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"), std::string::npos) << r.err;
        // The YUV output is one file for all frames, so it is unfinished whenever the run stops
        // early, unlike the numbered pictures and tables.
        EXPECT_NE(r.err.find("removed the unfinished " + path("f.nv16")), std::string::npos) << r.err;
        size_t kept = 0;
        for (const std::string& n : listing()) {
            EXPECT_EQ(n.find(".tmp-"), std::string::npos) << "temporary file left: " << n;
            EXPECT_NE(n, "f.nv16");
            EXPECT_NE(n, "f.csv");
            // rfind with position 0 tests for a prefix. The size check keeps n.size() - 4 from
            // wrapping below zero.
            if (n.rfind("f-", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".csv") == 0) {
                std::remove(path(n).c_str());  // each frame's table, complete
            } else if (n.rfind("f-", 0) == 0) {
                ++kept;
                tessivar_host::Bytes b = tessivar_host::read_file(path(n));
                // Decoding the file shows that it is a whole picture; 240 rows at scale 4 give
                // 960.
                EXPECT_EQ(tessivar_host::decode_png_rgb8(b.data(), b.size(), n).height, 960u) << n;
                // Clearing the pictures matters for the second signal: an old f-0001.png would end
                // the wait above at once.
                std::remove(path(n).c_str());
            }
        }
        // The signal was sent after the second picture appeared, so at least two must survive; all
        // 60 would mean that the run had finished first.
        EXPECT_GE(kept, 2u);
        EXPECT_LT(kept, 60u) << "the run was not interrupted";
        EXPECT_NE(r.err.find("kept " + std::to_string(kept) + " pictures"), std::string::npos) << r.err;
    }
}

// A long recording renders with memory bounded by a few frames, whatever
// its length: a sequence of copies of the sample records.
TEST_F(Hostile, LongSequenceRendersInFlatMemory) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    if (kAddressSanitizer)
        GTEST_SKIP() << "peak memory under the address sanitizer measures its shadow and quarantine, not the tool";
    const char* env = std::getenv("TESSIVAR_BIG_SEQUENCE_MB");
    const uint64_t want_mb = env && *env ? std::strtoull(env, nullptr, 10) : 250;
    const std::string sample = slurp(data("sample.seq"));
    ASSERT_FALSE(sample.empty());
    const std::string big = path("long.seq");
    {
        std::ofstream f(big, std::ios::binary);
        // The shift binds tighter than the comparison, so the limit is want_mb in bytes. Only
        // whole copies of the sample are written, and the file may exceed the limit by less than
        // one copy.
        for (uint64_t written = 0; written < want_mb << 20; written += sample.size()) f.write(sample.data(), std::streamsize(sample.size()));
        ASSERT_TRUE(f.good()) << "cannot write " << want_mb << " MB into " << dir_;
    }
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    // The file holds a whole number of copies, and each copy of the sample contributes two frames.
    const size_t frames = size_t(st.st_size / sample.size()) * 2;
    auto t0 = std::chrono::steady_clock::now();
    Outcome r = run({"render", big, "--yuv", "/dev/null", "--agc", "heq", "--damping", "0.5"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Deleted before the checks, because a failing ASSERT leaves the function at once.
    std::remove(big.c_str());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::to_string(frames) + " frames"), std::string::npos) << r.out;
    std::printf("[ figures ] %.0f MB sequence, %zu frames of 640x480: peak memory %ld MB, %.1f s\n",
                double(st.st_size) / (1 << 20), frames, r.peak_mb, seconds);
    // The ceiling is the same for each length. At the default 250 MB, holding the file in memory
    // would already exceed it several times over.
    EXPECT_LE(r.peak_mb, 48) << "memory grows with the file";
}

// A report that cannot be written is a failure: standard output on a full
// device ends with status 1 and says so, for every command that prints; a
// file output on a full device fails the same way.
TEST_F(Hostile, FailedWritesAreExitOneWithAMessage) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string in = file("in.png", fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 1000)));
    const std::string jpg = file("c.jpg", fixtures::make_jpeg(fixtures::make_fff(record_spec(64, 48, 17000))));
    struct Case { const char* what; std::vector<std::string> args; const char* stdout_path; const char* message; };
    const Case cases[] = {
        {"info", {"info", in}, "/dev/full", "standard output: write failed"},
        {"info --json", {"info", "--json", jpg}, "/dev/full", "standard output: write failed"},
        {"render's summary", {"render", in, "-o", path("a.png")}, "/dev/full", "standard output: write failed"},
        {"render --json", {"render", jpg, "-o", path("b.png"), "--json"}, "/dev/full", "standard output: write failed"},
        {"a batch's --json", {"render", in, jpg, "--out-dir", path("batch"), "--json"}, "/dev/full",
         "standard output: write failed"},
        {"--help", {"render", "--help"}, "/dev/full", "standard output: write failed"},
        {"a picture on a full device", {"render", in, "-o", "/dev/full"}, "", "/dev/full"},
        {"a stream on a full device", {"render", in, "--yuv", "/dev/full"}, "", "/dev/full"},
        {"a table on a full device", {"render", in, "--lut", "/dev/full"}, "", "/dev/full"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args, c.stdout_path);
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        for (const std::string& n : listing()) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << c.what << ": " << n;
    }
}

// Every way the tool is stopped removes its unfinished outputs: the reader
// of standard output going away (SIGPIPE), a file size limit (SIGXFSZ, the
// write then fails), and a second SIGINT in the middle of a frame.
TEST_F(Hostile, EveryWayOfStoppingRemovesUnfinishedOutputs) {
    const std::string one = file("one.fff", fixtures::make_fff(record_spec(320, 240, 17000)));
    const std::string seq = file("long.seq", repeat(fixtures::make_fff(record_spec(320, 240, 17000)), 40));
    auto closed_stdout = [] {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        close(p[0]);
        dup2(p[1], 1);
        signal(SIGPIPE, SIG_DFL);
    };
    auto size_limit = [] {
        struct rlimit rl{32 << 10, 32 << 10};
        setrlimit(RLIMIT_FSIZE, &rl);
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> setup;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"standard output closed", {"render", one, "--yuv", "-", "-o", path("p.png"), "--lut", path("l.csv")},
         closed_stdout, 128 + SIGPIPE, ""},
        {"a file size limit", {"render", seq, "-o", path("p.png"), "--scale", "4"}, size_limit, 1, "File too large"},
        {"a file size limit on a stream file", {"render", seq, "--yuv", path("f.nv16")}, size_limit, 1, "File too large"},
    };
    const std::vector<std::string> before = listing();
    for (const Case& c : cases) {
        Outcome r = wait_for(spawn(c.args, "", c.setup));
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        for (const std::string& n : listing()) {
            EXPECT_EQ(n.find(".tmp-"), std::string::npos) << c.what << ": temporary file left: " << n;
            EXPECT_EQ(n.find("f.nv16"), std::string::npos) << c.what << ": unfinished stream file left";
            if (n.rfind("p-", 0) == 0) std::remove(path(n).c_str());  // completed pictures stay
        }
        EXPECT_NE(access(path("p.png").c_str(), F_OK), 0) << c.what;
        EXPECT_NE(access(path("l.csv").c_str(), F_OK), 0) << c.what;
    }
    // Two SIGINTs in quick succession while a large frame is encoded.
    pid_t pid = spawn({"render", seq, "-o", path("f.png"), "--scale", "12", "--lut", path("f.csv")});
    auto start = std::chrono::steady_clock::now();
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        for (const std::string& n : listing()) seen = seen || n.find("f-0000.png.tmp-") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(seen) << "the first picture never started";
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    Outcome r = wait_for(pid);
    EXPECT_EQ(r.code, 128 + SIGINT) << r.err;
    for (const std::string& n : listing()) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << "second SIGINT: temporary file left: " << n;
}

// A sequence's pictures are encoded on writer threads while the next frame
// renders: the files are the same bytes with one writer (one processor) as
// with several, each frame in its own file, with the permissions the umask
// gives. A write that fails part way
// (a file size limit that the later, noisier frames exceed) ends the run
// with status 1 and the failed file's name, keeps the pictures finished
// before it whole and leaves no temporary.
TEST_F(Hostile, SequencePicturesAreTheSameWithOneWriterOrSeveral) {
    auto frame = [](uint32_t i, bool noisy) {
        auto s = record_spec(96, 64, 17000);
        for (size_t k = 0; k < s.pixels.size(); ++k)
            s.pixels[k] = uint16_t(17000 + (noisy ? (k * 2654435761u + i * 40503u) >> 20 & 1023 : (k % 96) * 3 + i * 17));
        return fixtures::make_fff(s);
    };
    Bytes calm, mixed;
    for (uint32_t i = 0; i < 8; ++i) {
        const Bytes c = frame(i, false);
        calm.insert(calm.end(), c.begin(), c.end());
        const Bytes m = frame(i, i >= 4);
        mixed.insert(mixed.end(), m.begin(), m.end());
    }
    const std::string seq = file("calm.seq", calm), noisy = file("mixed.seq", mixed);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) std::printf("[ note ] %d processors: one writer either way\n", CPU_COUNT(&all));
    auto one_processor = [&all] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    };
    std::vector<std::string> one_writer, several;
    for (bool single : {true, false}) {
        const std::string out = single ? "one" : "many";
        // Files get 0666 less the umask, whichever writer made them.
        Outcome r = wait_for(spawn({"render", seq, "-o", path(out + ".png"), "--scale", "2"}, "", [&] {
            umask(027);
            if (single) one_processor();
        }));
        ASSERT_EQ(r.code, 0) << r.err;
        for (int i = 0; i < 8; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "-%04d.png", i);
            (single ? one_writer : several).push_back(slurp(path(out + name)));
            struct stat st;
            ASSERT_EQ(stat(path(out + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << out + name;
        }
    }
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(one_writer[i].empty());
        EXPECT_EQ(several[i], one_writer[i]);
        if (i) EXPECT_NE(one_writer[i], one_writer[i - 1]) << "each frame its own picture";
        const RgbImage img =
            decode_png_rgb8(reinterpret_cast<const uint8_t*>(one_writer[i].data()), one_writer[i].size(), "frame");
        EXPECT_EQ(img.height, 128u);
    }

    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one writer" : "several");
        std::system(("rm -f '" + path("") + "'p-*.png").c_str());
        const size_t limit = one_writer[3].size() * 3 / 2;  // the calm frames fit, the noisy ones do not
        auto limited = [&] {
            if (single) one_processor();
            struct rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        };
        Outcome r = wait_for(spawn({"render", noisy, "-o", path("p.png"), "--scale", "2"}, "", limited));
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(".png: PNG encoding failed: write failed: File too large"), std::string::npos) << r.err;
        const size_t named = r.err.find(path("p-000"));
        ASSERT_NE(named, std::string::npos) << r.err;
        EXPECT_GE(r.err[named + path("p-000").size()], '4') << r.err;
        for (int i = 0; i < 4; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p-%04d.png", i);
            const std::string png = slurp(path(name));
            ASSERT_FALSE(png.empty()) << name << " was finished before the failure";
            EXPECT_EQ(decode_png_rgb8(reinterpret_cast<const uint8_t*>(png.data()), png.size(), name).height, 128u);
        }
        for (const std::string& n : listing()) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
    }
}

// A batch stopped by SIGINT lists every output it kept, those of the file it
// was in the middle of included, and leaves nothing else.
TEST_F(Hostile, InterruptedBatchListsWhatItKept) {
    mkdir(path("in").c_str(), 0755);
    file("in/a.fff", fixtures::make_fff(record_spec(64, 48, 17000)));
    file("in/b.seq", repeat(fixtures::make_fff(record_spec(320, 240, 17000)), 60));
    file("in/c.fff", fixtures::make_fff(record_spec(64, 48, 18000)));
    for (bool json : {false, true}) {
        std::system(("rm -rf '" + path("out") + "'").c_str());
        std::vector<std::string> args = {"render", path("in"), "--out-dir", path("out"), "--scale", "4", "-j", "1"};
        if (json) args.push_back("--json");
        pid_t pid = spawn(args);
        auto start = std::chrono::steady_clock::now();
        while (access(path("out/b-0002.png").c_str(), F_OK) != 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(pid, SIGINT);
        Outcome r = wait_for(pid);
        ASSERT_EQ(r.code, 128 + SIGINT) << r.err;
        std::vector<std::string> left;
        if (DIR* d = opendir(path("out").c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") left.push_back(e->d_name);
            closedir(d);
        }
        ASSERT_GE(left.size(), 4u) << "a.png and three pictures of b";
        const std::string listed = json ? r.out : r.out + r.err;
        for (const std::string& n : left) {
            EXPECT_EQ(n.find(".tmp-"), std::string::npos) << "temporary file left: " << n;
            EXPECT_NE(listed.find(path("out/" + n)), std::string::npos) << n << " is kept but not listed:\n" << listed;
        }
        EXPECT_NE(r.err.find("kept " + std::to_string(left.size()) + " outputs"), std::string::npos) << r.err;
        if (json) {
            EXPECT_NE(r.out.find("\"interrupted\": \"SIGINT\""), std::string::npos) << r.out;
        }
    }
}

// Decode bombs within the per-frame budget: small files that decode to
// large frames. A batch's jobs share --max-memory, so eight of them with -j 8
// cost about what one does; --max-pixels refuses them from their headers.
TEST_F(Hostile, BatchMemoryIsBoundedAcrossItsJobs) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "peak memory under the address sanitizer measures its shadow and quarantine, not the tool";
    mkdir(path("in").c_str(), 0755);
    const Bytes bomb = zero_png(2048, 2048, false);  // a few KB, 4M pixels
    for (int i = 0; i < 8; ++i) file("in/b" + std::to_string(i) + ".png", bomb);
    Outcome one = run({"render", path("in/b0.png"), "-o", path("one.png")});
    ASSERT_EQ(one.code, 0) << one.err;
    Outcome all = run({"render", path("in"), "--out-dir", path("out"), "-j", "8", "--max-memory", "64"});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_NE(all.out.find("rendered 8 of 8 files"), std::string::npos) << all.out;
    std::printf("[ figures ] one 2048x2048 file: %ld MB; eight with -j 8 --max-memory 64: %ld MB\n", one.peak_mb,
                all.peak_mb);
    EXPECT_LE(all.peak_mb, one.peak_mb * 3 / 2 + 16) << "the jobs' memory adds up";
    Outcome refused = run({"render", path("in"), "--out-dir", path("small"), "--max-pixels", "1000000"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("larger than supported (1000000 pixels)"), std::string::npos) << refused.err;
    EXPECT_LE(refused.peak_mb, 40);
}
