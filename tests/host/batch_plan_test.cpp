// The batch planner against brute force: random folders of inputs (names
// that look numbered, links, hard links), random output name patterns and
// frame counts. Every name each input would write is listed one by one (the
// numbered ones too) and compared with every other and with every input; the
// planner must refuse exactly the plans where two names meet or a name is
// an input. TESSIVAR_PLAN_SEED=N runs another sequence of folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tessivar_host/batch_plan.h"

using namespace tessivar_host;

namespace {

struct Folder {
    std::string root;
    Folder() {
        char templ[] = "/tmp/tessivar-plan-XXXXXX";
        root = mkdtemp(templ) ? templ : "";
    }
    ~Folder() {
        if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
    }
};

// Every file a job writes: numbered names when per_frame and several frames.
std::vector<std::string> every_name(const BatchJob& j) {
    std::vector<std::string> names;
    for (const OutputRequest& r : j.outputs) {
        if (r.path.empty()) continue;
        OutputTarget t;
        t.path = r.path;
        t.numbered = r.per_frame && j.frames > 1;
        for (size_t i = 0; i < (t.numbered ? j.frames : 1); ++i) names.push_back(t.file(i));
    }
    return names;
}

// The brute-force answer: does any name meet another, or an input?
bool collides(const std::vector<BatchJob>& jobs) {
    std::set<std::string> inputs;
    std::set<std::pair<dev_t, ino_t>> input_ids;
    for (const BatchJob& j : jobs) {
        inputs.insert(resolved_name(j.input));
        struct stat st;
        if (stat(j.input.c_str(), &st) == 0) input_ids.insert({st.st_dev, st.st_ino});
    }
    std::set<std::string> seen;
    for (const BatchJob& j : jobs)
        for (const std::string& n : every_name(j)) {
            const std::string resolved = resolved_name(n);
            const std::string r = resolved.empty() ? n : resolved;  // a folder not made yet
            if (!seen.insert(r).second || inputs.count(r)) return true;
            struct stat st;
            if (stat(n.c_str(), &st) == 0 && input_ids.count({st.st_dev, st.st_ino})) return true;
        }
    return false;
}

}  // namespace

TEST(BatchPlan, RefusesExactlyThePlansWhereNamesMeetOrHitAnInput) {
    const char* seed_env = std::getenv("TESSIVAR_PLAN_SEED");
    std::mt19937 rng(seed_env ? unsigned(std::strtoul(seed_env, nullptr, 10)) : 20240526u);
    auto pick = [&](const auto& list) { return list[rng() % (sizeof list / sizeof list[0])]; };
    static const char* const stems[] = {"a", "a-0000", "a-0001", "a-0002", "b", "b-10000", "a.b", "-0001", "c_raw", "c"};
    static const char* const exts[] = {".seq", ".fff", ".png", ".jpg", ".tif", ".png", ""};
    static const char* const patterns[] = {"{stem}.png", "{stem}-0001.png", "{name}.png", "x.png", "{index}.png",
                                           "{stem}_raw.tif", "{stem}.tif", "{stem}", "a.png", "{stem}-{index}.csv"};
    size_t refused = 0, planned = 0;
    for (int round = 0; round < 400; ++round) {
        Folder f;
        ASSERT_FALSE(f.root.empty());
        const std::string in = f.root + "/in", out = rng() % 3 == 0 ? in : f.root + "/out";
        mkdir(in.c_str(), 0755);
        if (out != in && rng() % 2) mkdir(out.c_str(), 0755);
        std::vector<BatchJob> jobs;
        std::set<std::string> names;
        const int files = 1 + int(rng() % 5);
        for (int k = 0; k < files; ++k) {
            const std::string name = std::string(pick(stems)) + pick(exts);
            if (name.empty() || !names.insert(name).second) continue;
            std::ofstream(in + "/" + name) << "x";
            BatchJob j;
            j.input = in + "/" + name;
            j.frames = rng() % 2 ? 1 : 1 + rng() % 3;
            jobs.push_back(j);
        }
        // Now and then a link or a second name of an input where an output may land.
        if (!jobs.empty() && rng() % 3 == 0) {
            struct stat st;
            if (stat(out.c_str(), &st) == 0) {
                const std::string target = jobs[rng() % jobs.size()].input;
                const std::string at = out + "/" + pick(stems) + ".png";
                if (rng() % 2) (void)!symlink(target.c_str(), at.c_str());
                else (void)!link(target.c_str(), at.c_str());
            }
        }
        const int outputs = 1 + int(rng() % 2);
        std::vector<std::string> chosen;
        for (int o = 0; o < outputs; ++o) chosen.push_back(pick(patterns));
        for (size_t i = 0; i < jobs.size(); ++i)
            for (size_t o = 0; o < chosen.size(); ++o)
                jobs[i].outputs.push_back({o ? "--lut" : "-o", out + "/" + batch_output_name(chosen[o], jobs[i].input, i),
                                           OutputFormat::png, o == 0 || rng() % 2});
        bool refused_here = false;
        std::string message;
        try {
            check_batch(jobs);
        } catch (const OutputConflict& e) {
            refused_here = true;
            message = e.what();
        }
        const bool expected = collides(jobs);
        std::string listing;
        for (const BatchJob& j : jobs) {
            listing += "\n  " + j.input + " (" + std::to_string(j.frames) + " frames):";
            for (const std::string& n : every_name(j)) listing += " " + n.substr(n.rfind('/') + 1);
        }
        ASSERT_EQ(refused_here, expected) << "round " << round << ": " << (message.empty() ? "accepted" : message)
                                          << listing;
        (refused_here ? refused : planned) += 1;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(refused, 50u);
    EXPECT_GT(planned, 50u);
}

// The batch's one span: every frame of every readable file, read once.
TEST(BatchPlan, SurveyRangeCoversEveryFrameOfTheBatch) {
    Folder d;
    ASSERT_FALSE(d.root.empty());
    auto put = [&](const std::string& name, const fixtures::Bytes& bytes) {
        const std::string p = d.root + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    };
    std::vector<uint16_t> cold = fixtures::ramp(64, 48, 1000), hot = fixtures::ramp(64, 48, 30000);
    cold[5] = 700;   // the batch's lowest count, in one file
    hot[77] = 40000;  // its highest, in another
    const std::string a = put("a.tif", fixtures::make_tiff16(64, 48, cold)), b = put("b.tif", fixtures::make_tiff16(64, 48, hot));
    const std::string broken = put("c.tif", fixtures::Bytes{'I', 'I', 42, 0, 1, 2});
    const SurveyRange r = survey_range({a, broken, b});
    EXPECT_EQ(r.low, 700);
    EXPECT_EQ(r.high, 40000);
    EXPECT_EQ(r.files, 2u);  // the broken one left to fail in its own job
    EXPECT_EQ(r.frames, 2u);
    EXPECT_FALSE(r.stopped);
    // An interruption ends the reading with what was read.
    size_t asked = 0;
    const SurveyRange s = survey_range({a, b}, {}, [&] { return ++asked > 1; });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.frames, 1u);
    EXPECT_EQ(s.high, *std::max_element(cold.begin(), cold.end()));
    EXPECT_TRUE(survey_range({broken}).empty());
}
