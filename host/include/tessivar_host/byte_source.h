// Random access to the bytes of an input: a file read piece by piece with
// pread (nothing is read whole, so files of any length work in little
// memory), or a block of memory. The readers take a ByteSource and read only
// the headers and the one frame they are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessivar_host {

using Bytes = std::vector<uint8_t>;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Copies up to n bytes from offset into dst; fewer only at the end.
    // Safe to call from several threads at once.
    virtual size_t read_at(uint64_t offset, void* dst, size_t n) const = 0;

    // Exactly n bytes at offset, or Error("<name>: <what>").
    void read_exact(uint64_t offset, void* dst, size_t n, const std::string& name, const std::string& what) const;
    // n bytes at offset as a vector (n is checked against size() first).
    Bytes read_bytes(uint64_t offset, size_t n, const std::string& name, const std::string& what) const;
};

// A regular file opened for reading; the descriptor stays open for the
// source's life. Throws Error naming the file when it cannot be opened, is a
// directory or is not a regular file (pipes and devices cannot be re-read).
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    uint64_t size() const override { return size_; }
    size_t read_at(uint64_t offset, void* dst, size_t n) const override;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Bytes in memory: borrowed (the caller keeps them alive) or owned.
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit MemorySource(Bytes owned) : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size()) {}
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;
    uint64_t size() const override { return size_; }
    size_t read_at(uint64_t offset, void* dst, size_t n) const override;

private:
    Bytes owned_;
    const uint8_t* data_;
    size_t size_;
};

// A window [base, base + size) of another source.
class SliceSource final : public ByteSource {
public:
    SliceSource(const ByteSource& parent, uint64_t base, uint64_t size);
    uint64_t size() const override { return size_; }
    size_t read_at(uint64_t offset, void* dst, size_t n) const override;

private:
    const ByteSource& parent_;
    uint64_t base_, size_;
};

// Reads of a source through a window of its bytes, for scans that step
// through headers a few bytes at a time (JPEG markers, sequence records):
// one read of the source per window instead of one per step. Not for use
// from several threads at once.
class WindowReader {
public:
    explicit WindowReader(const ByteSource& src, size_t window = size_t(1) << 16);
    uint64_t size() const { return src_.size(); }
    // The byte at offset; -1 at or past the end.
    int byte_at(uint64_t offset);
    // Up to n bytes at offset, as ByteSource::read_at.
    size_t read_at(uint64_t offset, void* dst, size_t n);

private:
    bool fill(uint64_t offset);  // the window from offset; false at the end
    const ByteSource& src_;
    Bytes buf_;
    uint64_t start_ = 0;
    size_t have_ = 0;
};

}  // namespace tessivar_host
