/*
 * Gives random access to bytes in a file, in memory or in a slice of another source, plus a reader
 * that caches one window of a source. Each read_at clips the request to the data and returns the
 * count delivered, so a short count means the end was reached. read_exact and read_bytes turn a
 * short count into an error through fail.
 */
#include "tessivar_host/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessivar_host/frame.h"

namespace tessivar_host {

void ByteSource::read_exact(uint64_t offset, void* dst, size_t n, const std::string& name,
                            const std::string& what) const {
    // The remainder is compared, not offset + n, which could wrap. With size 100, offset 90 and n
    // 20, the 10 bytes left are too few.
    if (offset > size() || size() - offset < n || read_at(offset, dst, n) != n) fail(name, what);
}

Bytes ByteSource::read_bytes(uint64_t offset, size_t n, const std::string& name, const std::string& what) const {
    // Tested before the allocation, so a false length taken from a file cannot claim a huge
    // buffer.
    if (offset > size() || size() - offset < n) fail(name, what);
    Bytes b(n);
    read_exact(offset, b.data(), n, name, what);
    return b;
}

FileSource::FileSource(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd_);
        fail(path, std::string("cannot read: ") + std::strerror(e));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fail(path, "is a directory, not a file");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fail(path, "is not a regular file (a pipe or device cannot be read twice; save it to a file first)");
    }
    size_ = uint64_t(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::read_at(uint64_t offset, void* dst, size_t n) const {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = size_t(size_ - offset);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<uint8_t*>(dst) + done, n - done, off_t(offset + done));
        // A signal interrupted the call before any data arrived: try again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fail(path_, std::string("read error: ") + std::strerror(errno));
        if (r == 0) break;  // the file shrank while open
        done += size_t(r);
    }
    return done;
}

size_t MemorySource::read_at(uint64_t offset, void* dst, size_t n) const {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = size_t(size_ - offset);
    if (n) std::memcpy(dst, data_ + offset, n);
    return n;
}

SliceSource::SliceSource(const ByteSource& parent, uint64_t base, uint64_t size) : parent_(parent), base_(base), size_(size) {
    // base_ is clamped first so that the subtraction in the next line cannot wrap.
    if (base > parent.size()) base_ = parent.size();
    if (size_ > parent.size() - base_) size_ = parent.size() - base_;
}

size_t SliceSource::read_at(uint64_t offset, void* dst, size_t n) const {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = size_t(size_ - offset);
    return parent_.read_at(base_ + offset, dst, n);
}

WindowReader::WindowReader(const ByteSource& src, size_t window) : src_(src), buf_(window ? window : 1) {}

bool WindowReader::fill(uint64_t offset) {
    start_ = offset;
    have_ = src_.read_at(offset, buf_.data(), buf_.size());
    return have_ > 0;
}

int WindowReader::byte_at(uint64_t offset) {
    if (offset < start_ || offset - start_ >= have_)
        if (!fill(offset)) return -1;
    return buf_[size_t(offset - start_)];
}

size_t WindowReader::read_at(uint64_t offset, void* dst, size_t n) {
    // A request larger than the window bypasses it and leaves its content in place.
    if (n > buf_.size()) return src_.read_at(offset, dst, n);
    if (offset < start_ || offset - start_ + n > have_) {
        fill(offset);
        // After a refill the window starts at offset, so too few bytes here means the source ends.
        if (have_ < n) n = have_;
    }
    if (n) std::memcpy(dst, buf_.data() + (offset - start_), n);
    return n;
}

}  // namespace tessivar_host
