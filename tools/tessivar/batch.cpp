/*
 * Turns a list of files, folders and glob patterns into one render job per file and runs the jobs
 * on a small pool of threads. All names are planned and checked first, then an optional survey
 * fixes a shared raw span, and after that the output folder is made. Workers draw file indexes
 * from an atomic counter, wait on a shared memory budget before decoding, and each fill their own
 * slot in the results. Once they are joined, the calling thread alone prints the lines, builds the
 * JSON document, writes the report and throws the error that sums up the run.
 */
#include "batch.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "commands.h"
#include "json_text.h"
#include "tessivar_host/batch_plan.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/memory_budget.h"
#include "tessivar_host/interrupt.h"
#include "tessivar_host/render.h"


// glibc's allocator tuning applies only where glibc's allocator is the one in
// use: under a sanitizer the runtime owns malloc, and malloc_trim walking
// glibc's arenas from worker threads there has crashed.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSIVAR_GLIBC_MALLOC 1
#else
#define TESSIVAR_GLIBC_MALLOC 0
#endif

namespace tool {

using namespace tessivar_host;

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows symbolic links, so a link whose target is gone counts as not existing.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool has_glob(const std::string& p) { return p.find_first_of("*?[") != std::string::npos; }

// Looks at the text after the last dot, in lower case: "a.b.JPG" gives "jpg" and passes, while a
// name without a dot fails. The cast to unsigned char is needed because tolower is undefined for
// negative char values.
bool thermal_extension(const std::string& name) {
    static const std::set<std::string> known = {"jpg", "jpeg", "seq", "fff", "tif", "tiff", "png", "pgm"};
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return known.count(ext) > 0;
}

// One file's outcome, written by the worker that took the file and read after the threads are
// joined. When done is false the file was never started or was interrupted, and outputs may still
// list what it had completed. When done is true, ok tells success from failure, and usage marks a
// failure caused by the options.
struct FileResult {
    bool done = false, ok = false, usage = false;
    bool without_gps = false;  // its temperature TIFFs carry no position
    std::string message;  // the error, when not ok
    std::vector<std::string> outputs;
    nlohmann::json report;  // with --json: the file's report
    ReportImage image;      // with --report: the file's part of the report
};

std::string joined(const std::vector<std::string>& list) {
    std::string s;
    for (const std::string& p : list) s += (s.empty() ? "" : ", ") + p;
    return s;
}

}  // namespace

// A single name holding glob characters counts as a pattern only if no such file exists, so a file
// really called "scan[1].jpg" is still rendered as one plain input.
bool is_batch(const RenderOptions& opt) {
    if (!opt.out_dir.empty() || opt.inputs.size() > 1) return true;
    if (opt.inputs.size() == 1) {
        const std::string& p = opt.inputs[0];
        return is_dir(p) || (has_glob(p) && !exists(p));
    }
    return false;
}

// Keeps the order of the arguments and sorts only within each folder, since readdir returns names
// in no set order. Duplicates stay: a file named directly and also found through its folder
// appears twice.
std::vector<std::string> expand_inputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& in : inputs) {
        if (is_dir(in)) {
            std::vector<std::string> names;
            if (DIR* d = opendir(in.c_str())) {
                while (dirent* e = readdir(d)) {
                    std::string n = e->d_name;
                    // Folder entries are filtered by extension and hidden names are dropped; files
                    // named directly or matched by a pattern skip this filter.
                    if (n.empty() || n[0] == '.' || !thermal_extension(n)) continue;
                    std::string p = in + (in.back() == '/' ? "" : "/") + n;
                    struct stat st;
                    // Subfolders are not searched: an entry must be a regular file, or a link to
                    // one.
                    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(p);
                }
                closedir(d);
            }
            std::sort(names.begin(), names.end());
            files.insert(files.end(), names.begin(), names.end());
        } else if (has_glob(in) && !exists(in)) {
            // Zeroed so that globfree below has a valid structure to work on even when glob fails.
            glob_t g{};
            if (glob(in.c_str(), 0, nullptr, &g) == 0) {
                for (size_t i = 0; i < g.gl_pathc; ++i)
                    if (!is_dir(g.gl_pathv[i])) files.push_back(g.gl_pathv[i]);
            } else {
                files.push_back(in);  // matches nothing: fails with "cannot open"
            }
            globfree(&g);
        } else {
            files.push_back(in);
        }
    }
    return files;
}

// Throws UsageError for a request it refuses, Interrupted after a signal, and Error when files
// failed. Failures of single files are collected rather than thrown, so one bad file does not stop
// the others.
void run_batch(const RenderOptions& opt) {
    if (opt.out_dir.empty()) throw UsageError("several inputs (or a folder) need --out-dir DIR for their outputs");
    if (opt.jobs < 1 || opt.jobs > 64) throw UsageError("-j must be 1..64");
    for (const std::string* p : {&opt.output, &opt.yuv_path, &opt.lut_path, &opt.temperatures})
        if (*p == "-") throw UsageError("a batch writes files into --out-dir, not to standard output");
    const std::vector<std::string> files = expand_inputs(opt.inputs);
    if (files.empty()) throw UsageError("no input files (folders give their .jpg, .seq, .fff, .tif, .png and .pgm files)");

    // Every file's options, and no two outputs of the batch with one name.
    const std::string dir = opt.out_dir + (opt.out_dir.back() == '/' ? "" : "/");
    // True when the user asked for some output; otherwise each job falls back to a PNG named after
    // its input. A report alone counts, so such a run writes no image files.
    const bool any = !opt.output.empty() || !opt.yuv_path.empty() || !opt.lut_path.empty() || !opt.temperatures.empty() ||
                     !opt.report.empty();
    if (!opt.report.empty()) {
        // One report for the batch, written where it is named (not a pattern).
        report_format(opt.report);
        if (opt.report == "-") throw UsageError("--report names a file, not standard output");
        // An empty resolved name means there is nothing to compare, so the check is skipped.
        // Otherwise it keeps the report from overwriting an input.
        const std::string at = resolved_name(opt.report);
        for (const std::string& f : files)
            if (!at.empty() && resolved_name(f) == at) throw UsageError("--report " + opt.report + " is one of the inputs");
    }
    std::vector<RenderOptions> jobs;
    std::vector<BatchJob> plan;
    // The same open settings serve the frame count here and the survey below, so both read a
    // headerless size and the pixel limit alike.
    OpenOptions planning = render_open_options();
    planning.max_pixels = opt.common.max_pixels;
    if (!opt.common.raw_size.empty()) planning.raw_size = parse_size(opt.common.raw_size);
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            // Each job is a full copy of the options narrowed to one input. The report is cleared
            // because the batch writes a single one itself at the end.
            RenderOptions o = opt;
            o.inputs = {files[i]};
            o.common.input = files[i];
            o.quiet = true;
            o.report.clear();
            if (!any) o.output = "{stem}.png";
            for (std::string* p : {&o.output, &o.yuv_path, &o.lut_path, &o.temperatures})
                if (!p->empty()) *p = dir + batch_output_name(*p, files[i], i);
            BatchJob b;
            b.input = files[i];
            // A file that cannot be read now fails in its own job.
            try {
                b.frames = planned_frames(files[i], planning);
            } catch (const Error&) {
                b.frames = 1;
            }
            o.planned_frames = b.frames;
            b.outputs = {{"-o", o.output, OutputFormat::png, true},
                         {"--yuv", o.yuv_path, OutputFormat::nv16, false},
                         {"--lut", o.lut_path, OutputFormat::csv, true},
                         {"--temperatures", o.temperatures, OutputFormat::csv, true}};
            plan.push_back(std::move(b));
            jobs.push_back(std::move(o));
        }
        // Runs over the complete plan and before the folder is made, so a name clash is refused
        // before any rendering starts.
        check_batch(plan);
        if (!opt.report.empty()) {
            const std::string at = resolved_name(opt.report);
            for (const RenderOptions& o : jobs)
                for (const std::string* p : {&o.output, &o.yuv_path, &o.lut_path, &o.temperatures})
                    if (!p->empty() && !at.empty() && resolved_name(*p) == at)
                        throw UsageError("--report " + opt.report + " is also the batch's " + *p);
        }
    } catch (const OutputConflict& e) {
        throw UsageError(e.what());
    }

    // One span over the whole batch: every frame of every file read once
    // now, each file's span then covering that range.
    std::optional<SurveyRange> survey;
    if (opt.span == "survey") {
        // The callback is polled during the reading, so a signal can end a long survey early;
        // stopped then tells that the range is incomplete.
        survey = survey_range(files, planning, [] { return interruption() != 0; });
        if (survey->stopped)
            throw Interrupted(interruption(), "interrupted by " + signal_name(interruption()) +
                                                  " while reading the batch for its span; nothing was written");
        if (!survey->empty())
            for (RenderOptions& o : jobs) o.survey_range = std::make_pair(survey->low, survey->high);
        // With --json this line goes to standard error, because standard output must hold nothing
        // but the JSON document.
        std::fprintf(opt.json ? stderr : stdout,
                     "survey: read %zu frame%s of %zu file%s ahead for one span over the batch (raw %u .. %u)\n",
                     survey->frames, survey->frames == 1 ? "" : "s", survey->files, survey->files == 1 ? "" : "s",
                     survey->empty() ? 0u : unsigned(survey->low), survey->empty() ? 0u : unsigned(survey->high));
    }

    if (mkdir(opt.out_dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw Error(opt.out_dir + ": cannot create directory: " + std::strerror(errno));
    // mkdir also reports EEXIST when the name belongs to an ordinary file, so the type has to be
    // checked separately.
    if (!is_dir(opt.out_dir)) throw Error(opt.out_dir + ": not a directory");
    // Sized once and never resized while threads run. Each worker touches only the slot of the
    // index it drew, so the results need no lock.
    std::vector<FileResult> results(files.size());
    // What the files being rendered may cost, shared by the threads.
    MemoryBudget budget(opt.max_memory_mb << 20);
#if TESSIVAR_GLIBC_MALLOC
    // Frame buffers straight from the system and back to it when freed, so
    // that what a finished file used is not kept in a thread's arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // Ties the granted bytes to one pass of the worker loop, so they are returned on success, on
    // error and on interruption alike. Zero bytes means nothing was granted and nothing is
    // released.
    struct Reservation {
        MemoryBudget& budget;
        uint64_t bytes = 0;
        ~Reservation() {
            if (!bytes) return;
#if TESSIVAR_GLIBC_MALLOC
            // Give the file's freed memory back first: each thread's malloc
            // arena would keep it, and the next file's reservation would not
            // account for it.
            malloc_trim(0);
#endif
            budget.release(bytes);
        }
    };
    std::atomic<size_t> next{0}, finished{0};
    const bool show_progress = isatty(2) && files.size() > 1;
    auto work = [&] {
        for (;;) {
            // fetch_add hands every index to exactly one thread. Indexes past the end are drawn
            // too, once per thread, and end that thread.
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size() || interruption()) return;
            FileResult& r = results[i];
            // Declared outside the try block on purpose: the source and its buffers are destroyed
            // when the block ends, and only then does the reservation go back to the budget.
            Reservation reserved{budget};  // given back when the file is done
            try {
                std::shared_ptr<Input> keep;
                OpenOptions oo = render_open_options();
                // Gets the frame size and blocks until the budget can cover both the source and
                // the output size. A positive scale wins over an explicit size: 640 x 480 at scale
                // 2 is costed as 1280 x 960 output.
                oo.before_decode = [&](uint32_t w, uint32_t h) {
                    uint64_t dw = w, dh = h;
                    if (opt.scale > 0) dw *= uint64_t(opt.scale), dh *= uint64_t(opt.scale);
                    else if (!opt.size.empty()) {
                        const RawSize s = parse_size(opt.size);
                        dw = s.width, dh = s.height;
                    }
                    const uint64_t need = render_working_bytes(w, h, dw, dh);
                    if (!budget.acquire(need, [] { return interruption() != 0; }))
                        throw Interrupted(interruption(), "interrupted while waiting for memory");
                    // Set only after the budget has granted the bytes; set earlier, an interrupted
                    // wait would release memory it never held.
                    reserved.bytes = need;
                };
                Source src = open_source(jobs[i].common, &keep, oo);
                // The copy carries pointers into this file's result slot, so outputs finished
                // before a failure are already recorded there when the exception arrives.
                RenderOptions o = jobs[i];
                o.written = &r.outputs;
                o.json_report = &r.report;
                if (!opt.report.empty()) o.report_image = &r.image;
                o.without_gps = &r.without_gps;
                render_source(src, o);
                r.ok = true;
            } catch (const Interrupted& e) {
                r.message = e.what();
                // Leaves done false, which is how the listing below tells an interrupted file from
                // a failed one, and ends this thread.
                return;
            } catch (const UsageError& e) {
                r.usage = true;
                r.message = e.what();
            } catch (const SettingError& e) {
                r.usage = true;
                r.message = e.what();
            } catch (const std::exception& e) {
                r.message = e.what();
            }
            r.done = true;
            finished.fetch_add(1);
        }
    };
    // More threads than twice the processors only add memory.
    const size_t cpus = std::max(1u, std::thread::hardware_concurrency());
    const size_t n_threads = std::min({size_t(opt.jobs), jobs.size(), 2 * cpus});
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs work() itself as the remaining worker.
    for (size_t t = 1; t < n_threads; ++t) threads.emplace_back(work);
    if (show_progress) {
        std::thread bar([&] {
            // A value no real count reaches, so the first pass always prints "0/N" or the current
            // count.
            size_t shown = size_t(-1);
            while (finished.load() < jobs.size() && !interruption()) {
                size_t f = finished.load();
                if (f != shown) {
                    std::fprintf(stderr, "\r%zu/%zu files", f, jobs.size());
                    shown = f;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            std::fprintf(stderr, "\r%zu/%zu files\n", finished.load(), jobs.size());
        });
        work();
        for (std::thread& t : threads) t.join();
        bar.join();
    } else {
        work();
        for (std::thread& t : threads) t.join();
    }
    // Read once after the joins, so everything below agrees on whether the run was interrupted.
    const int sig = interruption();

    // With --json, one document for the run goes to standard output (files
    // in input order) and the per-file lines and the summary to standard error.
    FILE* info = opt.json ? stderr : stdout;
    nlohmann::json doc{{"schema_version", kJsonSchemaVersion}, {"files", nlohmann::json::array()}};
    if (survey && !survey->empty())
        doc["survey"] = {{"raw", {survey->low, survey->high}}, {"files", survey->files}, {"frames", survey->frames}};
    size_t failed = 0, usage = 0;
    size_t done = 0, kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileResult& r = results[i];
        done += r.done;
        kept += r.outputs.size();
        // A file that was never started has no outputs and is passed over in silence.
        if (!r.done) {
            // Stopped by a signal: what it completed stays, and is listed.
            if (r.outputs.empty()) continue;
            if (opt.json) doc["files"].push_back({{"input", files[i]}, {"ok", false}, {"interrupted", true}, {"outputs", r.outputs}});
            std::fprintf(info, "%s (interrupted) -> kept %s\n", files[i].c_str(), joined(r.outputs).c_str());
            continue;
        }
        if (opt.json) {
            nlohmann::json f{{"input", files[i]}, {"ok", r.ok}, {"outputs", r.outputs}};
            if (!r.report.is_null()) f["report"] = r.report;
            if (!r.ok) f["error"] = r.message;
            doc["files"].push_back(std::move(f));
        }
        if (r.ok) {
            std::fprintf(info, "%s -> %s\n", files[i].c_str(),
                         r.outputs.empty() ? "(in the report)" : joined(r.outputs).c_str());
        } else {
            if (!r.outputs.empty())  // the frames before a failure stay
                std::fprintf(info, "%s (failed) -> kept %s\n", files[i].c_str(), joined(r.outputs).c_str());
            ++failed;
            usage += r.usage;
            // Messages usually start with the file's name already.
            std::string m = r.message.rfind(files[i], 0) == 0 ? r.message : files[i] + ": " + r.message;
            std::fprintf(stderr, "tessivar: %s\n", m.c_str());
        }
    }
    // An interrupted run ends here: it prints the JSON gathered so far, but no report is written.
    if (sig) {
        if (opt.json) {
            doc["interrupted"] = signal_name(sig);
            std::printf("%s\n", json_text(doc).c_str());
        }
        throw Interrupted(sig, "interrupted by " + signal_name(sig) + " after " + std::to_string(done) + " of " +
                                   std::to_string(files.size()) + " files; kept " + std::to_string(kept) + " output" +
                                   (kept == 1 ? "" : "s") + (kept ? " (listed above)" : "") +
                                   "; the unfinished outputs were removed");
    }
    if (!opt.report.empty()) {
        std::vector<ReportImage> images;
        for (size_t i = 0; i < files.size(); ++i) {
            ReportImage im = std::move(results[i].image);
            // A failed file keeps its place in the report, with its partial image data replaced by
            // the error text.
            if (!results[i].ok) {
                im = ReportImage();
                im.error = results[i].message;
            }
            im.input = files[i];
            images.push_back(std::move(im));
        }
        write_report(opt.report, images, true);
        std::fprintf(info, "wrote %s (report of %zu images)\n", opt.report.c_str(), files.size());
        if (opt.json) doc["report"] = opt.report;
    }
    if (opt.json) {
        doc["rendered"] = files.size() - failed;
        doc["failed"] = failed;
        std::printf("%s\n", json_text(doc).c_str());
    }
    // Temperature TIFFs without a position, said once for the batch.
    std::vector<std::string> ungeo;
    for (size_t i = 0; i < files.size(); ++i)
        if (results[i].without_gps) ungeo.push_back(files[i]);
    if (!ungeo.empty())
        std::fprintf(stderr, "tessivar: note: %zu of %zu files have no GPS position (%s%s); their temperature TIFFs are "
                             "not georeferenced\n",
                     ungeo.size(), files.size(), ungeo.front().c_str(), ungeo.size() > 1 ? ", ..." : "");
    std::fprintf(info, "rendered %zu of %zu files%s\n", files.size() - failed, files.size(),
                 failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
    // Pushes out the buffered listing before the exceptions below, so it does not trail behind the
    // final error message.
    std::fflush(stdout);
    // Counts as a usage error only when every file was refused for its options. With three files,
    // two refused and one unreadable, usage is 2 and the plain Error "3 of 3 files failed" is
    // thrown instead.
    if (failed && usage == files.size()) throw UsageError("every file was refused for its options");
    if (failed) throw Error(std::to_string(failed) + " of " + std::to_string(files.size()) + " files failed");
}

}  // namespace tool
