// Writing results. Every file is written to a temporary name beside the
// target and renamed into place only when complete, so an interrupted or
// failed run never leaves a partial file under the final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessivar_host {

class AtomicFile {
public:
    explicit AtomicFile(std::string path);  // throws Error
    ~AtomicFile();                          // removes the temporary unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    FILE* stream() { return f_; }
    void write(const void* data, size_t size);  // throws Error
    void commit();                              // flush, close, rename; throws Error
    const std::string& path() const { return path_; }

private:
    std::string path_, tmp_;
    FILE* f_ = nullptr;
    bool done_ = false;
};

// 8-bit RGB PNG (libpng), written atomically.
void write_png_rgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width,
                   uint32_t height);

}  // namespace tessivar_host
