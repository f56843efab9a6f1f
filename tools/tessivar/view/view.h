// tessivar view: the viewer's server, started by the tool.
#pragma once

#include <string>
#include <vector>

namespace view {

struct ViewOptions {
    std::vector<std::string> inputs;         // files and folders; none: the current folder
    std::vector<std::string> palette_files;  // extra palettes to choose from
    std::string listen = "127.0.0.1";
    int port = 0;                            // 0: any free port
    bool no_browser = false;
};

// Serves until interrupted (Ctrl-C, SIGTERM). Throws tool::UsageError for
// bad options and std::runtime_error when the port cannot be bound.
void run_view(const ViewOptions& opt);

}  // namespace view
