// Writing results. Every file is written to a temporary name beside the
// target and renamed into place only when complete, so an interrupted or
// failed run never leaves a partial file under the final name. Targets that
// exist and are not regular files (devices, pipes, /dev/stdout on a terminal
// or pipe) and the path "-" (standard output) are written in place instead,
// since renaming over them would replace them. Symbolic links are followed.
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
    void open_direct(int fd);  // fd, or path_ itself when fd < 0
    std::string path_, target_, tmp_;
    FILE* f_ = nullptr;
    bool done_ = false;
    bool direct_ = false;  // non-regular target written in place
};

// 8-bit RGB PNG (libpng), written atomically.
void write_png_rgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width,
                   uint32_t height);

}  // namespace tessivar_host
