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

#include "tessivar_host/frame.h"
#include "tessivar_host/png_encode.h"

namespace tessivar_host {

// Outputs as a whole, checked before any work starts, so that a run never
// fails half way over an output it could have refused at once.
// jpeg and raw: a photo written as stored (photo.h).
enum class OutputFormat { png, nv16, csv, tiff, jpeg, raw };

struct OutputRequest {
    std::string option;  // "-o", "--yuv", ...: names the output in messages
    std::string path;    // "-" is standard output
    OutputFormat format = OutputFormat::png;
    bool per_frame = false;  // one file per frame of a sequence (pictures)
};

struct OutputTarget {
    std::string option, path;
    bool stream = false;     // written in place: standard output, a pipe, a device
    bool to_stdout = false;
    bool numbered = false;   // a sequence to a file name: path-0000.ext, path-0001.ext, ...
    // The file frame index goes to (path itself unless numbered).
    std::string file(size_t index) const;
};

// The inverse of OutputTarget::file: when path is a numbered name
// (NAME-0000.ext, NAME-12345.ext), the path it was numbered from and its
// index. False for any other name.
bool numbered_name(const std::string& path, std::string* family, size_t* index);

// The absolute name a path will be created under: its folder resolved
// through links, then its own name. "" when the folder does not exist.
std::string resolved_name(const std::string& path);

// The frame count outputs are planned for: the complete frames, and one
// more for a file damaged past them, so that a damaged sequence of one
// complete frame still writes numbered files.
inline size_t output_frames(size_t complete, bool damaged) { return complete + (damaged ? 1 : 0); }

// Outputs given in a way that cannot work: the same file twice, two on
// standard output, the input itself, an extension of another format, a new
// file in /dev. A usage problem, not a file fault.
class OutputConflict : public Error {
public:
    using Error::Error;
};

// Checks the outputs against each other and against the input (the same
// file after links), and that each can be created; a non-regular output (a
// pipe, a device) is a stream and is never numbered. Throws OutputConflict,
// or Error when an output's folder is missing or not writable.
std::vector<OutputTarget> plan_outputs(const std::vector<OutputRequest>& requests, const std::string& input,
                                       size_t frames);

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
    bool in_place() const { return direct_; }  // a stream or device, written as it goes

private:
    void open_direct(int fd);  // fd, or path_ itself when fd < 0
    std::string path_, target_, tmp_;
    FILE* f_ = nullptr;
    bool done_ = false;
    bool direct_ = false;  // non-regular target written in place
    int tracked_ = -1;     // the temporary's slot for removal on a fatal signal
};

// 8-bit RGB PNG (png_encode.h), written atomically.
void write_png_rgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width,
                   uint32_t height, PngCompression compression = PngCompression::fast);
// The same PNG into an open output (not committed: a stream takes several).
void write_png_rgb(AtomicFile& out, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                   PngCompression compression = PngCompression::fast);
// The same from rows in the PNG's own layout (png_rows_canvas).
void write_png_rows(AtomicFile& out, const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                    PngCompression compression = PngCompression::fast);

}  // namespace tessivar_host
