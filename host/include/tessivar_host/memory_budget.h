// Working memory shared by the jobs of one process (a batch's -j threads):
// each job reserves what its frames will cost before they are decoded, and
// waits while the reservations of the others leave too little. A job larger
// than the whole budget waits until it is alone, then runs: nothing is
// refused for its size here (the pixel budget per frame does that).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tessivar_host {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
    uint64_t total() const { return total_; }
    // Waits until bytes fit (or no other job holds any); false when stop()
    // became true while waiting (it is asked a few times a second).
    bool acquire(uint64_t bytes, const std::function<bool()>& stop = nullptr);
    void release(uint64_t bytes);
    uint64_t peak() const;  // the largest sum of reservations held at once

private:
    const uint64_t total_;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t held_ = 0, peak_ = 0;
    size_t holders_ = 0;
};

// What rendering frames of width x height into pictures of dst_width x
// dst_height costs in working memory, measured: about 8 bytes per source
// pixel (raw, mapped and gray frames, decoding buffers, temperatures) and 10
// per picture pixel (colour planes, RGB picture with its bar, PNG rows);
// rounded up.
uint64_t render_working_bytes(uint32_t width, uint32_t height, uint64_t dst_width, uint64_t dst_height);

}  // namespace tessivar_host
