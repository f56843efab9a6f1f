/*
 * Plans a batch run before any output is written: it names the outputs, counts the frames, finds a
 * common value range and looks for jobs that would overwrite each other or an input. check_batch
 * needs the frame count of each job, since a per-frame output stands for a family of numbered
 * files rather than one name. It compares files by resolved name and by device and inode, so links
 * are caught as well. Collisions are gathered and thrown together as one OutputConflict.
 */
#include "tessivar_host/batch_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tessivar_host/byte_source.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/rawmap.h"

namespace tessivar_host {

// Fills the pattern from the input's file name and index: "{stem}_{index}.png" with "in/b.jpg" and
// 3 gives "b_0003.png". Only the last path component is used, so inputs of the same name in
// different folders give the same output unless {index} is present.
std::string batch_output_name(const std::string& pattern, const std::string& path, size_t index) {
    if (pattern.find('/') != std::string::npos)
        throw OutputConflict("output name pattern '" + pattern + "' may not hold a '/': outputs go into --out-dir");
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A leading dot is no extension, so
    // ".b" stays whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    char idx[32];
    std::snprintf(idx, sizeof idx, "%04zu", index);
    const std::map<std::string, std::string> fields = {{"stem", stem}, {"name", name}, {"index", idx}};
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        const size_t close = pattern.find('}', i);
        // A brace that is never closed and an unknown field both end up as fields.end() and share
        // one error.
        auto it = close == std::string::npos ? fields.end() : fields.find(pattern.substr(i + 1, close - i - 1));
        if (it == fields.end()) throw OutputConflict("output name pattern '" + pattern + "': use {stem}, {name} or {index}");
        out += it->second;
        // Goes on behind the closing brace. Inserted text is not scanned again, so braces in a
        // file name stay as they are.
        i = close;
    }
    if (out.empty() || out == "." || out == "..")
        throw OutputConflict("output name pattern '" + pattern + "' gives no file name");
    return out;
}

size_t planned_frames(const std::string& path, const OpenOptions& options) {
    if (!options.raw_size) {
        // Only camera records can hold several frames: the other formats
        // are one picture, known from the first bytes without decoding.
        FileSource src(path);
        uint8_t head[16] = {0};
        // A short file fills only part of head, so is_fff is given the count really read.
        const size_t got = src.read_at(0, head, sizeof head);
        if (!is_fff(head, got)) return 1;
    }
    OpenOptions o = options;
    o.before_decode = nullptr;  // nothing is decoded here
    const Input in = Input::open(path, o);
    return output_frames(in.frame_count(), !in.damage().empty());
}

// Finds the lowest and highest pixel value over all frames of all files. A file that throws midway
// keeps the frames already merged but is not added to files; a stop returns what was gathered so
// far.
SurveyRange survey_range(const std::vector<std::string>& paths, const OpenOptions& options,
                         const std::function<bool()>& stop) {
    SurveyRange r;
    RawFrame f;  // one buffer for every frame
    for (const std::string& path : paths) {
        try {
            const Input in = Input::open(path, options);
            for (size_t i = 0; i < in.frame_count(); ++i) {
                // stop may be empty, and is asked before each frame so that a long sequence can be
                // left early.
                if (stop && stop()) {
                    r.stopped = true;
                    return r;
                }
                in.frame(i, &f);
                uint16_t a, b;
                frame_range(f.pixels.data(), f.pixels.size(), &a, &b);
                r.low = std::min(r.low, a);
                r.high = std::max(r.high, b);
                ++r.frames;
            }
            ++r.files;
        } catch (const Error&) {
            // Fails in its own job, with its own message.
        }
    }
    return r;
}

namespace {

// Device and inode together identify a file whatever its name, so hard links and followed symbolic
// links compare equal. The ordering exists for use as a map key.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Compares device numbers rather than names, so another node for the same device counts too.
bool is_null_device(const struct stat& st) {
    struct stat null_st;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
           st.st_rdev == null_st.st_rdev;
}

// Collects the problems; the message names the first few.
class Problems {
public:
    void add(std::string m) {
        // Keeps the text of the first five but counts all: with 7 problems the message ends in
        // "and 2 more".
        if (list_.size() < kShown) list_.push_back(std::move(m));
        ++count_;
    }
    void raise() const {
        if (!count_) return;
        std::string m;
        for (const std::string& p : list_) m += (m.empty() ? "" : "; ") + p;
        if (count_ > list_.size()) m += "; and " + std::to_string(count_ - list_.size()) + " more";
        throw OutputConflict(m + " (nothing was written)");
    }

private:
    static constexpr size_t kShown = 5;
    std::vector<std::string> list_;
    size_t count_ = 0;
};

struct Owner {
    size_t job;
    std::string path;  // the output's name as given
};

}  // namespace

// Only looks at names and file status, so it can refuse the batch before a target is touched. All
// outputs are registered first; single names and inputs are then held against the numbered
// families, because a family may come from a later job.
void check_batch(const std::vector<BatchJob>& jobs) {
    Problems problems;
    // The inputs, by resolved name and by file identity.
    std::map<std::string, size_t> input_names;
    std::map<FileId, size_t> input_ids;
    for (size_t j = 0; j < jobs.size(); ++j) {
        // emplace keeps the first job when an input is listed twice, which is no conflict by
        // itself. An input that cannot be examined is left out of the identity map.
        const std::string name = resolved_name(jobs[j].input);
        if (!name.empty()) input_names.emplace(name, j);
        struct stat st;
        if (stat(jobs[j].input.c_str(), &st) == 0) input_ids.emplace(FileId{st.st_dev, st.st_ino}, j);
    }
    auto input_hit = [&](const std::string& what, size_t input) {
        problems.add(what + " is the input " + jobs[input].input);
    };

    // Every output: one name, or a numbered family of `frames` names.
    std::map<std::string, Owner> singles;
    std::unordered_map<std::string, std::pair<Owner, size_t>> families;  // family name -> owner, frames
    std::set<std::string> family_dirs;
    for (size_t j = 0; j < jobs.size(); ++j) {
        for (const OutputRequest& r : jobs[j].outputs) {
            if (r.path.empty()) continue;
            struct stat st;
            const bool exists = stat(r.path.c_str(), &st) == 0;
            if (exists && is_null_device(st)) continue;  // any number of outputs may be discarded
            // One frame needs no numbers, and an existing target that is not a regular file, such
            // as a pipe, takes all frames under its single name.
            const bool numbered = r.per_frame && jobs[j].frames > 1 && !(exists && !S_ISREG(st.st_mode));
            std::string name = resolved_name(r.path);
            // A folder that does not exist yet holds no input: its names
            // only meet each other.
            if (name.empty()) name = "\n" + r.path;
            const std::string what = jobs[j].input + " (" + r.option + " " + r.path + ")";
            if (numbered) {
                auto [it, fresh] = families.emplace(name, std::make_pair(Owner{j, r.path}, jobs[j].frames));
                if (!fresh)
                    problems.add(jobs[it->second.first.job].input + " and " + jobs[j].input +
                                 " would both write the numbered files of " + r.path +
                                 "; add {index} to the output name pattern");
                // The newline put before an unresolved path marks it as having no folder to list.
                // For "/out/a.png" the folder is "/out", and for "/a.png" it is empty.
                if (name[0] != '\n') family_dirs.insert(name.substr(0, name.rfind('/')));
                continue;
            }
            auto [it, fresh] = singles.emplace(name, Owner{j, r.path});
            if (!fresh) {
                problems.add(jobs[it->second.job].input + " and " + jobs[j].input + " would both write " + r.path +
                             "; add {index} to the output name pattern");
                continue;
            }
            // The name finds an input given directly; the identity check below finds one that an
            // existing output reaches through a hard link.
            auto in = input_names.find(name);
            if (in != input_names.end()) input_hit(what, in->second);
            else if (exists) {
                auto id = input_ids.find(FileId{st.st_dev, st.st_ino});
                if (id != input_ids.end()) input_hit(what, id->second);
            }
        }
    }

    // A name that falls in a numbered family: the family's file of that index.
    auto family_of = [&](const std::string& name) -> const std::pair<Owner, size_t>* {
        std::string family;
        size_t index = 0;
        if (!numbered_name(name, &family, &index)) return nullptr;
        auto it = families.find(family);
        // Indexes start at 0, so a family of 3 frames owns 0, 1 and 2; a file numbered 3 does not
        // collide.
        return it != families.end() && index < it->second.second ? &it->second : nullptr;
    };
    auto numbered_what = [&](const Owner& o, const std::string& name) {
        return jobs[o.job].input + " (numbered file " + name.substr(name.rfind('/') + 1) + " of " + o.path + ")";
    };
    for (const auto& [name, owner] : singles)
        if (const auto* f = family_of(name))
            problems.add(numbered_what(f->first, name) + " and " + jobs[owner.job].input + " would both write " +
                         owner.path + "; add {index} to the output name pattern");
    // Remembers inputs already reported by name, so the folder scan below does not report them
    // again.
    std::unordered_set<size_t> hit_inputs;
    for (const auto& [name, input] : input_names)
        if (const auto* f = family_of(name)) {
            input_hit(numbered_what(f->first, name), input);
            hit_inputs.insert(input);
        }
    // Links and second names of inputs among the numbered names: each
    // folder a family writes into is listed once.
    for (const std::string& dir : family_dirs) {
        // An empty dir stands for the root folder. A folder that cannot be opened is skipped.
        DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = dir + "/" + e->d_name;
            const auto* f = family_of(name);
            struct stat st;
            // The name is tested first, so stat runs only for files inside a family's range. stat
            // follows links, so a numbered name that links to an input shows that input's
            // identity.
            if (!f || stat(name.c_str(), &st) != 0) continue;
            auto id = input_ids.find(FileId{st.st_dev, st.st_ino});
            if (id != input_ids.end() && !hit_inputs.count(id->second)) {
                input_hit(numbered_what(f->first, name), id->second);
                hit_inputs.insert(id->second);
            }
        }
        closedir(d);
    }
    problems.raise();
}

}  // namespace tessivar_host
