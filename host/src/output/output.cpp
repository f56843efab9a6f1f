/*
 * Writes regular output files so that the target is replaced in one step or left alone, and checks
 * a set of requested outputs for conflicts before they are opened. AtomicFile fills a temporary
 * beside the target and renames it in commit(); destroyed without a commit, it removes the
 * temporary. Standard output, devices and pipes are written directly, without that protection.
 * plan_outputs compares outputs with the input and with each other, by device and inode where both
 * files exist and by resolved name otherwise. OutputTarget::file builds the per-frame names that
 * numbered_name takes apart.
 */
#include "tessivar_host/output.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tessivar_host/frame.h"
#include "tessivar_host/interrupt.h"

namespace tessivar_host {

// Takes ownership of fd; a negative fd means that path_ is opened by name, which follows a link.
void AtomicFile::open_direct(int fd) {
    f_ = fd >= 0 ? fdopen(fd, "wb") : std::fopen(path_.c_str(), "wb");
    if (!f_) {
        if (fd >= 0) close(fd);
        fail(path_, std::string("cannot open output: ") + std::strerror(errno));
    }
    direct_ = true;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {  // standard output
        // A duplicate, so that closing the stream in commit() leaves the process's own descriptor
        // 1 open.
        open_direct(dup(1));
        return;
    }
    // The data goes to the file the path names; a symbolic link is followed
    // so that the link itself stays. Devices, pipes and other non-regular
    // targets (e.g. /dev/stdout on a terminal or pipe) are written in place:
    // renaming over them would replace the device node or the link.
    std::string target = path_;
    struct stat st;
    // lstat sees the link itself, where stat would already follow it. A path that does not exist
    // skips this block and stays its own target.
    if (lstat(path_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = realpath(path_.c_str(), nullptr);
            if (!real) {  // dangling, or not a file-system path (a pipe)
                open_direct(-1);
                return;
            }
            target = real;
            std::free(real);
        }
        if (stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) fail(path_, "output path is a directory");
            if (!S_ISREG(st.st_mode)) {
                open_direct(-1);
                return;
            }
        }
    }
    target_ = target;
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) fail(path_, "output path names a directory");
    // The temporary beside the target, created with the permissions the
    // result keeps (0666 less the umask, applied by the kernel): reading the
    // umask to set them afterwards (umask(0), then back) would race between
    // threads writing outputs at once and could leave the process's umask 0.
    const std::string prefix =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + base + ".tmp-";
    // One generator per thread, so drawing names needs no lock.
    thread_local std::mt19937_64 names{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int fd = -1;
    // O_EXCL refuses a name that exists, so another writer's file is never reused; that case draws
    // a new name, up to 100 times. Other errors end the loop at once, with errno kept for the
    // message.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        std::string name = prefix;
        for (uint64_t r = names(), k = 0; k < 6; ++k, r /= 62) name += kChars[r % 62];
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) tmp_ = name;
        else if (errno != EEXIST) break;
    }
    if (fd < 0) fail(path_, std::string("cannot create output: ") + std::strerror(errno));
    tracked_ = track_temporary(tmp_);
    f_ = fdopen(fd, "wb");
    // The destructor does not run for an object whose constructor throws, so the temporary and its
    // slot are given up here by hand.
    if (!f_) {
        close(fd);
        unlink(tmp_.c_str());
        untrack_temporary(tracked_);
        fail(path_, "cannot open output stream");
    }
}

// Covers an abandoned write and a failed commit(), which leaves done_ false. commit() sets f_ to
// null once it has closed the stream, so it is not closed twice. The slot is freed after the
// unlink, so a signal arriving earlier still finds the path.
AtomicFile::~AtomicFile() {
    if (!done_) {
        if (f_) std::fclose(f_);
        if (!direct_) unlink(tmp_.c_str());
    }
    untrack_temporary(tracked_);
}

void AtomicFile::write(const void* data, size_t size) {
    // An empty vector may pass a null pointer, hence no fwrite for size 0.
    if (size && std::fwrite(data, 1, size, f_) != size) fail(path_, std::string("write failed: ") + std::strerror(errno));
}

// Must be the last call, since it closes the stream. fclose runs even after a failed flush, to
// release the stream, and both must succeed before the rename may replace the old file.
void AtomicFile::commit() {
    bool ok = std::fflush(f_) == 0;
    ok = (std::fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok) fail(path_, std::string("write failed: ") + std::strerror(errno));
    if (direct_) {
        done_ = true;
        return;
    }
    if (std::rename(tmp_.c_str(), target_.c_str()) != 0) fail(path_, std::string("cannot move output into place: ") + std::strerror(errno));
    done_ = true;
    untrack_temporary(tracked_);
    // The freed slot may soon belong to another writer, so the destructor must not free it again.
    tracked_ = -1;
}

// Leaves commit() to the caller. The picture has 3 bytes per pixel and no row padding, so 640 x
// 480 needs exactly 921,600 bytes.
void write_png_rgb(AtomicFile& out, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, PngCompression c) {
    if (rgb.size() != size_t(w) * h * 3) fail(out.path(), "internal error: picture size mismatch");
    std::string err;
    errno = 0;
    if (!encode_png_rgb(out.stream(), rgb.data(), w, h, c, &err)) fail(out.path(), "PNG encoding failed: " + err);
}

void write_png_rows(AtomicFile& out, const std::vector<uint8_t>& rows, uint32_t w, uint32_t h, PngCompression c) {
    if (rows.size() != png_row_bytes(w) * h) fail(out.path(), "internal error: picture size mismatch");
    std::string err;
    errno = 0;
    if (!encode_png_rows(out.stream(), rows.data(), w, h, c, &err)) fail(out.path(), "PNG encoding failed: " + err);
}

// If encoding fails, commit() is not reached and the destructor removes the temporary.
void write_png_rgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, PngCompression c) {
    AtomicFile out(path);
    write_png_rgb(out, rgb, w, h, c);
    out.commit();
}

// ---------------------------------------------------------------- output plan

namespace {

// Returns the extension in lower case without its dot: "a/Shot.PNG" gives "png". A dot in a folder
// name, at the end, or at the start of the file name does not count, so "v1.2/shot", "shot." and
// ".png" give "".
std::string extension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Extensions of formats this tool reads or writes, and which output format
// each may hold. An unknown extension is left to the user.
bool extension_fits(const std::string& ext, OutputFormat f, const char** want) {
    static const char* const png[] = {"png"};
    static const char* const nv16[] = {"nv16", "yuv", "raw", "bin"};
    static const char* const csv[] = {"csv", "txt"};
    static const char* const tiff[] = {"tif", "tiff"};
    static const char* const jpeg[] = {"jpg", "jpeg", "jpe", "jfif"};
    static const char* const raw[] = {"raw", "bin"};
    static const char* const known[] = {"png", "jpg", "jpeg", "jpe", "jfif", "tif", "tiff", "seq", "fff", "csq", "pgm",
                                        "pnm", "ppm", "pbm", "bmp", "gif", "webp", "nv16", "yuv", "raw", "bin", "csv",
                                        "txt", "json", "mp4", "avi", "mkv"};
    *want = f == OutputFormat::png    ? "png"
            : f == OutputFormat::nv16 ? "nv16"
            : f == OutputFormat::tiff ? "tif"
            : f == OutputFormat::jpeg ? "jpg"
            : f == OutputFormat::raw  ? "raw"
                                      : "csv";
    auto in = [&](const auto& list) {
        for (const char* e : list)
            if (ext == e) return true;
        return false;
    };
    // A name is refused when its extension is known but not listed for the format. "raw" fits both
    // NV16 and raw data, while "json" is in no format's list and so is refused for each of them.
    if (ext.empty() || !in(known)) return true;
    switch (f) {
    case OutputFormat::png: return in(png);
    case OutputFormat::nv16: return in(nv16);
    case OutputFormat::tiff: return in(tiff);
    case OutputFormat::jpeg: return in(jpeg);
    case OutputFormat::raw: return in(raw);
    case OutputFormat::csv: break;
    }
    return in(csv);
}

// "a.png" gives ".", "/a.png" gives "/" and "d/a.png" gives "d", so the result can be passed to
// realpath or access as it is.
std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string canonical_name(const std::string& path) { return resolved_name(path); }

bool names_stdout(const std::string& p) {
    return p == "-" || p == "/dev/stdout" || p == "/dev/fd/1" || p == "/proc/self/fd/1";
}

bool in_dev(const std::string& canonical) { return canonical.rfind("/dev/", 0) == 0; }

// What a path refers to, in a form that can be compared: two spellings of one file must come out
// the same.
struct Identity {
    bool exists = false;
    bool discard = false;  // the null device: any number of outputs may go there
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // canonical name when it does not exist
};

Identity identify(const std::string& path) {
    Identity id;
    struct stat st, null_st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        // st_rdev names the device behind a node, so another node for the null device is
        // recognised too.
        id.discard = S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
                     st.st_rdev == null_st.st_rdev;
    }
    id.name = canonical_name(path);
    return id;
}

// Device and inode see through hard and symbolic links with different names. When either file is
// missing the names decide; an empty name means the folder could not be resolved and matches
// nothing.
bool same(const Identity& a, const Identity& b) {
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return !a.name.empty() && a.name == b.name;
}

// True when candidate is one of the numbered files stem-NNNN.ext of target
// (index below frames).
bool among_numbered(const OutputTarget& target, size_t frames, const std::string& candidate_canonical) {
    // The target must be numbered, since file(0) supplies the pattern. "/o/a.png" gives
    // "/o/a-0000.png", split into head "/o/a-" and tail ".png". With 12 frames "/o/a-0007.png"
    // leaves the digits "0007" and matches, while "/o/a-0012.png" does not, as indexes end at 11.
    const std::string base = canonical_name(target.path);
    if (base.empty() || candidate_canonical.empty()) return false;
    const std::string first = canonical_name(target.file(0));
    size_t cut = first.rfind("-0000");
    if (cut == std::string::npos) return false;
    const std::string head = first.substr(0, cut + 1), tail = first.substr(cut + 5);
    const std::string& c = candidate_canonical;
    if (c.size() < head.size() + tail.size() + 4 || c.compare(0, head.size(), head) != 0 ||
        c.compare(c.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = c.substr(head.size(), c.size() - head.size() - tail.size());
    if (digits.size() < 4 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    // file() pads to four digits and no further, so 12 is written "0012" and "00012" cannot be one
    // of its names.
    if (digits.size() > 4 && digits[0] == '0') return false;
    return std::stoull(digits) < frames;
}

}  // namespace

// Resolves the folder alone, so the file need not exist yet and a link in the last component stays
// as it is. An empty result means the folder cannot be resolved. The root is a case of its own to
// give "/a" instead of "//a".
std::string resolved_name(const std::string& path) {
    char* real = realpath(dir_of(path).c_str(), nullptr);
    if (!real) return "";
    std::string d = real;
    std::free(real);
    return (d == "/" ? "" : d) + "/" + base_of(path);
}

// Index 7 turns "out/a.png" into "out/a-0007.png", and 12345 gives "-12345", as four digits are a
// minimum. Without an extension the number goes at the end; a dot in a folder name is not taken
// for one.
std::string OutputTarget::file(size_t index) const {
    if (!numbered) return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%04zu", index);
    return path.substr(0, dot) + buf + path.substr(dot);
}

// The reverse of OutputTarget::file: "out/a-0007.png" gives the family "out/a.png" and index 7.
// Both results are set on success only. The limit of 19 digits keeps the number within what stoull
// can return in 64 bits.
bool numbered_name(const std::string& path, std::string* family, size_t* index) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The search starts just before the extension; a dot at 0 is handled apart because dot - 1
    // would wrap.
    size_t dash = path.rfind('-', dot == 0 ? 0 : dot - 1);
    if (dash == std::string::npos || dash < start || (dot == 0)) return false;
    const std::string digits = path.substr(dash + 1, dot - dash - 1);
    // file() writes at least four digits, with leading zeros only up to four.
    if (digits.size() < 4 || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 4 && digits[0] == '0'))
        return false;
    *family = path.substr(0, dash) + path.substr(dot);
    *index = size_t(std::stoull(digits));
    return true;
}

// Returns the targets in request order, skipping empty paths, and throws at the first conflict or
// unusable folder.
std::vector<OutputTarget> plan_outputs(const std::vector<OutputRequest>& requests, const std::string& input,
                                       size_t frames) {
    std::vector<OutputTarget> out;
    out.reserve(requests.size());  // on_stdout points into it
    std::vector<Identity> ids;
    const Identity input_id = identify(input);
    const OutputTarget* on_stdout = nullptr;
    for (const OutputRequest& r : requests) {
        if (r.path.empty()) continue;
        OutputTarget t;
        t.option = r.option;
        t.path = r.path;
        const std::string what = r.option + " " + r.path;
        const char* want = "";
        if (!extension_fits(extension(r.path), r.format, &want))
            throw OutputConflict(what + ": the extension names another format; this output is " +
                                 (r.format == OutputFormat::png    ? std::string("PNG")
                                  : r.format == OutputFormat::nv16 ? "NV16"
                                  : r.format == OutputFormat::tiff ? "TIFF"
                                  : r.format == OutputFormat::jpeg ? "JPEG"
                                  : r.format == OutputFormat::raw  ? "raw data"
                                                                   : "CSV") +
                                 " (use ." + want + ")");
        struct stat st;
        bool exists = stat(r.path.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) throw Error(r.path + ": output path is a directory");
        // Standard output is recognised by name, or as a non-regular file that is the very one
        // behind descriptor 1, such as the terminal's own device node.
        t.to_stdout = names_stdout(r.path) ||
                      (exists && !S_ISREG(st.st_mode) && [&] {
                          struct stat o;
                          return fstat(1, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino;
                      }());
        t.stream = t.to_stdout || (exists && !S_ISREG(st.st_mode));
        if (t.to_stdout) {
            if (on_stdout)
                throw OutputConflict(on_stdout->option + " and " + r.option +
                                     " both go to standard output; at most one output can be a stream there");
            out.push_back(t);
            on_stdout = &out.back();
            // A blank entry keeps ids[k] in step with out[k]; the comparisons below skip it by
            // testing to_stdout.
            ids.push_back(Identity{});
            continue;
        }
        Identity id = identify(r.path);
        if (!t.stream) {
            if (id.name.empty()) {
                // The folder is missing or unreadable: say why, as creating would.
                std::string dir = dir_of(r.path);
                if (access(dir.c_str(), F_OK) != 0)
                    throw Error(r.path + ": cannot create output: " + std::strerror(errno));
                throw Error(r.path + ": cannot create output: the folder cannot be resolved");
            }
            if (in_dev(id.name) && !exists)
                throw OutputConflict(what + ": will not create a new file in /dev (name an existing device, or a file elsewhere)");
            std::string dir = dir_of(id.name);
            // Creating the temporary and renaming it need write and search permission on the
            // folder, even when the file already exists.
            if (access(dir.c_str(), W_OK | X_OK) != 0)
                throw Error(r.path + ": cannot create output: " + std::strerror(errno));
            // A single frame keeps the plain name, and so does a stream, which does not get here.
            t.numbered = r.per_frame && frames > 1;
        }
        if (same(id, input_id) || (id.exists && input_id.exists && id.dev == input_id.dev && id.ino == input_id.ino))
            throw OutputConflict(what + " is the input file; choose another output name (nothing was written)");
        for (size_t k = 0; k < out.size(); ++k)
            if (!out[k].to_stdout && !id.discard && same(id, ids[k]))
                throw OutputConflict(out[k].option + " and " + r.option + " name the same file (" + r.path +
                                     "); each output needs its own");
        out.push_back(t);
        ids.push_back(id);
    }
    // Numbered files must not land on the input or on another output.
    for (size_t k = 0; k < out.size(); ++k) {
        if (!out[k].numbered) continue;
        if (among_numbered(out[k], frames, input_id.name.empty() ? "" : canonical_name(input)))
            throw OutputConflict(out[k].option + " " + out[k].path + ": one of the numbered files would be the input file");
        for (size_t j = 0; j < out.size(); ++j)
            if (j != k && !out[j].to_stdout && among_numbered(out[k], frames, ids[j].name))
                throw OutputConflict(out[k].option + " " + out[k].path + ": one of its numbered files is " + out[j].option +
                                     " " + out[j].path);
    }
    return out;
}

}  // namespace tessivar_host
