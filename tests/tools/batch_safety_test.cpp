// Batches never write over one of their inputs and never write one name
// twice: every output name, the numbered names of sequences included, is
// planned before the first file is rendered, and a plan that collides is
// refused with nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>

#include "tool_fixture.h"

namespace {

struct Folder {
    std::map<std::string, fixtures::Bytes> files;  // name -> bytes
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
};

fixtures::Bytes seq_of(size_t frames) {
    auto s = fixtures::default_spec();
    s.width = 64;
    s.height = 48;
    s.pixels = fixtures::ramp(64, 48, 17000);
    const fixtures::Bytes one = fixtures::make_fff(s);
    fixtures::Bytes out;
    for (size_t i = 0; i < frames; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

}  // namespace

class BatchPlan : public Tool {};

// Each row: the folder's files, the batch's arguments (@IN is the input folder, @OUT the output folder),
// the exit status, a fragment of the message, and the files expected in
// the output folder afterwards (none for a refused plan). The inputs must
// come through unchanged in every case.
TEST_F(BatchPlan, CollisionsWithInputsAndEachOtherAreRefusedBeforeAnyWork) {
    const fixtures::Bytes jpg = fixtures::make_jpeg(seq_of(1));
    const fixtures::Bytes tif = fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000));
    const fixtures::Bytes png = fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 2000));
    const fixtures::Bytes seq2 = seq_of(2);
    struct Case {
        const char* what;
        Folder folder;
        std::string args;
        int code;
        const char* message;
        std::vector<std::string> written;  // in OUT when it is not IN
    } cases[] = {
        {"a pattern naming another input",
         {{{"ir.jpg", jpg}, {"ir_raw.tif", tif}}}, "@IN --out-dir @IN --temperatures '{stem}_raw.tif'", 2,
         "is the input", {}},
        {"a sequence's numbered picture on an input (default options)",
         {{{"a.seq", seq2}, {"a-0001.png", png}}}, "@IN --out-dir @IN", 2, "is the input", {}},
        {"a sequence's numbered picture on another file's picture",
         {{{"a.seq", seq2}, {"a-0001.jpg", jpg}}}, "@IN --out-dir @OUT", 2, "would both write", {}},
        {"the same with two jobs", {{{"a.seq", seq2}, {"a-0001.jpg", jpg}}}, "@IN --out-dir @OUT -j 2", 2,
         "would both write", {}},
        {"two sequences numbering the same names",
         {{{"a.seq", seq2}, {"a.fff", seq2}}}, "@IN --out-dir @OUT", 2, "numbered files", {}},
        {"a numbered name that is a link to an input",
         {{{"a.seq", seq2}, {"b.png", png}}, {{"out/a-0001.png", "../in/b.png"}}}, "@IN --out-dir @OUT", 2,
         "is the input", {"a-0001.png"}},
        {"an output that is a hard-linked input",
         {{{"a.seq", seq2}, {"b.png", png}}, {{"out/b.lut.csv", "=b.png"}}}, "@IN --out-dir @OUT --lut '{stem}.lut.csv'", 2,
         "is the input", {"b.lut.csv"}},
        {"numbered names beside an unrelated input are fine",
         {{{"a.seq", seq2}, {"a-0002.jpg", jpg}}}, "@IN --out-dir @OUT", 0, "rendered 2 of 2 files",
         {"a-0000.png", "a-0001.png", "a-0002.png"}},
        {"a one-frame file is not numbered", {{{"a.fff", seq_of(1)}, {"a-0000.jpg", jpg}}}, "@IN --out-dir @OUT", 0,
         "rendered 2 of 2 files", {"a-0000.png", "a.png"}},
    };
    for (const Case& c : cases) {
        std::system(("rm -rf '" + dir_ + "/in' '" + dir_ + "/out'").c_str());
        const std::string in = dir_ + "/in", out = dir_ + "/out";
        mkdir(in.c_str(), 0755);
        for (const auto& [name, bytes] : c.folder.files) file("in/" + name, bytes);
        for (const auto& [name, target] : c.folder.links) {
            mkdir(out.c_str(), 0755);
            if (target[0] == '=') ASSERT_EQ(link((in + "/" + target.substr(1)).c_str(), (dir_ + "/" + name).c_str()), 0);
            else ASSERT_EQ(symlink(target.c_str(), (dir_ + "/" + name).c_str()), 0);
        }
        std::string args;
        for (size_t i = 0; i < c.args.size(); ++i) {
            if (c.args.compare(i, 3, "@IN") == 0) args += "'" + in + "'", i += 2;
            else if (c.args.compare(i, 4, "@OUT") == 0) args += "'" + out + "'", i += 3;
            else args += c.args[i];
        }
        Outcome r = run("render " + args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.what << "\n" << r.out << r.err;
        for (const auto& [name, bytes] : c.folder.files)
            EXPECT_TRUE(slurp(in + "/" + name) == std::string(bytes.begin(), bytes.end())) << c.what << ": " << name << " changed";
        std::vector<std::string> got;
        if (c.args.find("--out-dir @IN") == std::string::npos) {
            if (DIR* d = opendir(out.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') got.push_back(e->d_name);
                closedir(d);
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, c.written) << c.what;
        } else {
            std::vector<std::string> expect;
            for (const auto& kv : c.folder.files) expect.push_back(kv.first);
            if (DIR* d = opendir(in.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') got.push_back(e->d_name);
                closedir(d);
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expect) << c.what << ": nothing may be written";
        }
    }
}

// File names that are not UTF-8 keep every byte in JSON reports: each byte
// outside UTF-8 is the escape \udcXX, valid UTF-8 stays as it is, and the
// document is complete (one file, a batch, info).
TEST_F(Tool, JsonKeepsNamesThatAreNotUtf8) {
    const std::string latin1 = "caf\xe9", utf8 = "gr\xc3\xbc\xc3\x9f";
    mkdir((dir_ + "/in").c_str(), 0755);
    const std::string in = file("in/" + latin1 + ".png", fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 1000)));
    file("in/" + utf8 + ".png", fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 2000)));
    const std::string escaped = "caf\\udce9";
    struct Case { const char* what; std::string args; size_t names; };
    const Case cases[] = {
        {"render --json", "render '" + in + "' -o '" + dir_ + "/" + latin1 + "-out.png' --json", 2},
        {"a batch", "render '" + dir_ + "/in' --out-dir '" + dir_ + "/out' --json", 2},
        {"info --json", "info --json '" + in + "'", 1},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        size_t found = 0;
        for (size_t at = r.out.find(escaped); at != std::string::npos; at = r.out.find(escaped, at + 1)) ++found;
        EXPECT_GE(found, c.names) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("\xe9"), std::string::npos) << c.what << ": a raw byte outside UTF-8";
        if (c.args.find("out-dir") != std::string::npos) EXPECT_NE(r.out.find(utf8), std::string::npos) << c.what << ": UTF-8 names stay as they are";
        // With the escapes read back as bytes, the document is whole and
        // names the file exactly.
        std::string back = r.out;
        for (size_t at; (at = back.find("\\udce9")) != std::string::npos;) back.replace(at, 6, "\\u00e9");
        nlohmann::json doc = nlohmann::json::parse(back, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << c.what << "\n" << r.out;
    }
}

// The tool end to end on random folders: sequences of one to three frames
// and single pictures under names that look numbered, random name patterns,
// the output folder the input folder or another. Whatever the outcome, no
// input changes; a refused plan writes nothing; an accepted one lists each
// file it wrote once, and every file in the output folder is listed.
TEST_F(BatchPlan, RandomFoldersNeverLoseAnInputOrShareAName) {
    const char* seed = std::getenv("TESSIVAR_PLAN_SEED");  // another sequence of folders
    std::mt19937 rng(seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 3u);
    const char* const stems[] = {"a", "a-0000", "a-0001", "a-0002", "b", "b_raw", "c.d"};
    const char* const pictures[] = {"{stem}.png", "{stem}-0001.png", "{name}.png", "{index}.png", "{stem}_raw.png"};
    const char* const tables[] = {"{stem}.csv", "{stem}-0001.csv", "{index}.csv"};
    const fixtures::Bytes png = fixtures::make_png16(64, 48, fixtures::ramp(64, 48, 2000));
    const fixtures::Bytes tif = fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000));
    const fixtures::Bytes jpg = fixtures::make_jpeg(seq_of(1));
    size_t refused = 0, rendered = 0;
    for (int round = 0; round < 40; ++round) {
        std::system(("rm -rf '" + dir_ + "/in' '" + dir_ + "/out'").c_str());
        const std::string in = dir_ + "/in", out = rng() % 2 ? dir_ + "/out" : in;
        mkdir(in.c_str(), 0755);
        std::map<std::string, fixtures::Bytes> files;
        for (int k = 0, n = 2 + int(rng() % 3); k < n; ++k) {
            const std::string stem = stems[rng() % 7];
            switch (rng() % 4) {
            case 0: files[stem + ".seq"] = seq_of(1 + rng() % 3); break;
            case 1: files[stem + ".png"] = png; break;
            case 2: files[stem + ".tif"] = tif; break;
            default: files[stem + ".jpg"] = jpg; break;
            }
        }
        for (const auto& [name, bytes] : files) file("in/" + name, bytes);
        std::string args = "render '" + in + "' --out-dir '" + out + "' -j 2 -o '" + pictures[rng() % 5] + "'";
        if (rng() % 2) args += std::string(" --lut '") + tables[rng() % 3] + "'";
        Outcome r = run(args);
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(slurp(in + "/" + name) == std::string(bytes.begin(), bytes.end()))
                << "round " << round << ": " << name << " changed\n" << args << "\n" << r.out << r.err;
        std::set<std::string> present;
        if (DIR* d = opendir(out.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' && !(out == in && files.count(e->d_name))) present.insert(e->d_name);
            closedir(d);
        }
        if (r.code == 2) {
            ++refused;
            EXPECT_TRUE(present.empty()) << "round " << round << ": a refused plan wrote files\n" << args << "\n" << r.err;
            continue;
        }
        ++rendered;
        std::multiset<std::string> listed;
        for (size_t at = r.out.find(out + "/"); at != std::string::npos; at = r.out.find(out + "/", at + 1)) {
            const size_t end = r.out.find_first_of(",\n", at);
            listed.insert(r.out.substr(at + out.size() + 1, end - at - out.size() - 1));
        }
        for (const std::string& n : listed) EXPECT_EQ(listed.count(n), 1u) << "round " << round << ": " << n << " written twice\n" << r.out;
        for (const std::string& n : present)
            EXPECT_EQ(listed.count(n), 1u) << "round " << round << ": " << n << " is not listed\n" << args << "\n" << r.out << r.err;
    }
    EXPECT_GE(refused, 2u);
    EXPECT_GE(rendered, 2u);
}
