// Stand-alone driver for the fuzz harnesses, used by the test suite with any
// compiler: replays every file given (directories are walked, in name order),
// then runs the harness on a number of generated inputs (--random N, fixed
// seeds, so every run is the same). A failing input aborts the process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

void run_one(const std::vector<uint8_t>& bytes) {
    // A copy of exactly the input's length, so a harness that reads past
    // its input is caught as well.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(copy, bytes.size());
    std::free(copy);
}

size_t replay_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
    run_one(bytes);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    size_t random_inputs = 0, max_len = 4096, replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc) {
            random_inputs = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--max-len" && i + 1 < argc) {
            max_len = std::strtoul(argv[++i], nullptr, 10);
        } else if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(arg))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& p : files) replayed += replay_file(p);
        } else if (fs::exists(arg)) {
            replayed += replay_file(arg);
        } else {
            std::fprintf(stderr, "no such input: %s\n", arg.c_str());
            return 2;
        }
    }
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    for (size_t n = 0; n < random_inputs; ++n) {
        std::vector<uint8_t> bytes(next() % (max_len + 1));
        for (auto& b : bytes) b = static_cast<uint8_t>(next());
        run_one(bytes);
    }
    std::printf("%zu files replayed, %zu generated inputs run\n", replayed, random_inputs);
    return 0;
}
