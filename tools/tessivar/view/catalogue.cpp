/*
 * Keeps the files the viewer may open, each under its resolved path and a number. The constructor
 * sorts the arguments into named files and root folders; list() walks the roots again and replaces
 * found_, and find() looks an id up in both sets and checks the path on disk once more. A file
 * from a folder can therefore be found only after a listing has seen it, while a named file can be
 * found at once.
 */
#include "catalogue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace view {

namespace {

// Bounds on a folder walk, so a huge or looping tree cannot stall a listing.
constexpr int kMaxDepth = 8;
// Counted for each named folder separately, and only image files count towards it.
constexpr size_t kMaxFiles = 20000;

bool is_regular(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return "";
    return buf;
}

bool lies_under(const std::string& p, const std::string& root) {
    if (p == root) return true;
    // The added slash stops /data/ab from passing as a path under /data/a. The root folder already
    // ends in one.
    const std::string prefix = root == "/" ? root : root + "/";
    return p.compare(0, prefix.size(), prefix) == 0;
}

bool Catalogue::is_image_name(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // Only the last extension counts: scan.TIFF is taken as .tiff, while a.jpg.bak is judged by
    // .bak and left out.
    std::string ext = name.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : {".jpg", ".jpeg", ".seq", ".fff", ".tif", ".tiff", ".png", ".pgm"})
        if (ext == e) return true;
    return false;
}

Catalogue::Catalogue(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        const std::string r = resolved(a);
        struct stat st;
        if (r.empty() || stat(r.c_str(), &st) != 0) throw std::runtime_error(a + ": no such file or folder");
        if (S_ISDIR(st.st_mode)) {
            if (std::none_of(roots_.begin(), roots_.end(), [&](const Root& x) { return x.path == r; })) roots_.push_back(Root{r});
        } else if (S_ISREG(st.st_mode)) {
            // Named files are not tested for an image extension. Two arguments that resolve to the
            // same file give one entry, with the name of the first.
            if (std::none_of(files_.begin(), files_.end(), [&](const CatalogueEntry& e) { return e.path == r; })) {
                const size_t slash = a.find_last_of('/');
                // The shown name comes from the argument as typed, so a link keeps its own name
                // while path holds its target.
                files_.push_back(CatalogueEntry{id_of(r), r, slash == std::string::npos ? a : a.substr(slash + 1), ""});
            }
        } else {
            throw std::runtime_error(a + ": neither a file nor a folder");
        }
    }
}

// Ids start at 1, and entries are never removed from the map, so a number is not given to a second
// path even after its file has gone.
uint32_t Catalogue::id_of(const std::string& path) {
    auto it = ids_.find(path);
    if (it != ids_.end()) return it->second;
    const uint32_t id = uint32_t(ids_.size() + 1);
    ids_.emplace(path, id);
    return id;
}

std::vector<CatalogueEntry> Catalogue::list() {
    std::vector<CatalogueEntry> found;
    for (const Root& root : roots_) {
        std::vector<CatalogueEntry> here;
        // Depth-first over the folder; names are checked, links resolved and
        // kept only when they stay inside the root.
        std::vector<std::pair<std::string, int>> todo{{"", 0}};
        while (!todo.empty() && here.size() < kMaxFiles) {
            // Copied out, not referenced, because the pop and the later emplace_back would
            // invalidate a reference into the vector.
            auto [rel, depth] = todo.back();
            todo.pop_back();
            const std::string dir = rel.empty() ? root.path : root.path + "/" + rel;
            DIR* d = opendir(dir.c_str());
            // A folder that cannot be opened is passed over and the walk goes on.
            if (!d) continue;
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                // Leaves out hidden files and folders too, not just the two directory links.
                if (n == "." || n == ".." || n[0] == '.') continue;
                const std::string child_rel = rel.empty() ? n : rel + "/" + n;
                const std::string r = resolved(root.path + "/" + child_rel);
                // An empty result is a broken link or a file that has just vanished; the second
                // test drops links that lead out of the root.
                if (r.empty() || !lies_under(r, root.path)) continue;
                struct stat st;
                if (stat(r.c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    // A link back up the tree would repeat it; only real subfolders.
                    if (depth + 1 < kMaxDepth && r == root.path + "/" + child_rel) todo.emplace_back(child_rel, depth + 1);
                } else if (S_ISREG(st.st_mode) && is_image_name(n) && here.size() < kMaxFiles) {
                    // A file reached by a link inside the folder and by its own
                    // name is listed once, by its own name.
                    const bool real = r == root.path + "/" + child_rel;
                    // If the link was met first, its entry is kept and only renamed once the
                    // file's own name turns up, so the order readdir gives does not matter.
                    auto same = std::find_if(here.begin(), here.end(), [&](const CatalogueEntry& x) { return x.path == r; });
                    if (same == here.end()) here.push_back(CatalogueEntry{0, r, child_rel, root.path});
                    else if (real) same->name = child_rel;
                }
            }
            closedir(d);
        }
        std::sort(here.begin(), here.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.name < b.name; });
        // Ids are given after the sort, so files new to this listing are numbered in name order.
        for (CatalogueEntry& e : here) {
            e.id = id_of(e.path);
            found.push_back(e);
        }
    }
    // Replaces the previous listing, so find() no longer knows a folder file that has disappeared.
    found_ = found;
    std::vector<CatalogueEntry> all = files_;
    // A file that is both named and inside a folder, or inside two nested roots, appears once, as
    // its first entry.
    for (const CatalogueEntry& e : found)
        if (std::none_of(all.begin(), all.end(), [&](const CatalogueEntry& x) { return x.id == e.id; })) all.push_back(e);
    return all;
}

// The first entry with the id decides: if its check fails the search stops with false, and out is
// written only on success.
bool Catalogue::find(uint32_t id, CatalogueEntry* out) const {
    for (const auto* list : {&files_, &found_})
        for (const CatalogueEntry& e : *list)
            if (e.id == id) {
                // The path must still be itself: a file swapped for a link
                // since the listing is not opened.
                const std::string r = resolved(e.path);
                if (r != e.path || !is_regular(r)) return false;
                if (!e.folder.empty() && !lies_under(r, e.folder)) return false;
                *out = e;
                return true;
            }
    return false;
}

}  // namespace view
