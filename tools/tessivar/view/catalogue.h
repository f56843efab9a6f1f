// The files the viewer may open: the files named on the command line and
// the image files under the folders named there. Clients refer to them by
// id; no path from a request is ever opened. A folder's files are found
// again on each listing; a symbolic link is followed only when its target
// lies inside the folder it was found in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace view {

struct CatalogueEntry {
    uint32_t id = 0;
    std::string path;     // resolved (no links), opened as is
    std::string name;     // shown: the file name, or its path under the named folder
    std::string folder;   // the named folder it was found in ("" for a named file)
};

class Catalogue {
public:
    // Throws std::runtime_error for an argument that does not exist or is
    // neither a file nor a folder.
    explicit Catalogue(const std::vector<std::string>& arguments);

    // Finds the folders' files again and returns every entry (named files
    // first, in argument order; then each folder's, sorted by name). Ids
    // stay the same for the same path.
    std::vector<CatalogueEntry> list();

    // The entry with this id, checked again: its path must still resolve
    // to itself (inside its folder). False when there is none.
    bool find(uint32_t id, CatalogueEntry* out) const;

    // Extensions (lower case, with the dot) of the files taken from folders.
    static bool is_image_name(const std::string& name);

private:
    uint32_t id_of(const std::string& path);
    struct Root {
        std::string path;  // resolved folder
    };
    std::vector<CatalogueEntry> files_;  // named files
    std::vector<Root> roots_;
    std::vector<CatalogueEntry> found_;  // folders' files at the last listing
    std::map<std::string, uint32_t> ids_;
};

// The resolved form of a path (realpath), or "" when it does not resolve.
std::string resolved(const std::string& path);
// Whether resolved path p is folder root or lies under it.
bool lies_under(const std::string& p, const std::string& root);

}  // namespace view
