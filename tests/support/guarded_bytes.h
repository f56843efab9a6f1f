// Test buffers that end where an unreadable page begins, so that a read
// past their end faults.
#ifndef TESSIVAR_TEST_GUARDED_BYTES_H
#define TESSIVAR_TEST_GUARDED_BYTES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tessivar_test {

// `size` bytes that end where an unreadable page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : page_(size_t(sysconf(_SC_PAGESIZE))) {
        len_ = (size + page_ - 1) / page_ * page_ + page_;
        block_ = static_cast<uint8_t*>(
            mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (block_ == MAP_FAILED) std::abort();
        if (mprotect(block_ + len_ - page_, page_, PROT_NONE) != 0) std::abort();
        data_ = block_ + len_ - page_ - size;
    }
    ~GuardedBytes() { munmap(block_, len_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return data_; }

private:
    size_t page_, len_;
    uint8_t* block_;
    uint8_t* data_;
};

}  // namespace tessivar_test

#endif  // TESSIVAR_TEST_GUARDED_BYTES_H
