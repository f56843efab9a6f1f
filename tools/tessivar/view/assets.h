// The viewer's front end (the viewer/ folder), compiled into the tool.
#pragma once

#include <cstddef>
#include <string>

namespace view {

struct Asset {
    const char* path;  // under viewer/, e.g. "index.html", "js/main.js"
    const char* type;  // Content-Type
    const unsigned char* data;
    size_t size;
};

// The asset at this path, or nullptr.
const Asset* find_asset(const std::string& path);

}  // namespace view
