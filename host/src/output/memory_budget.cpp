/*
 * Limits memory shared by concurrent holders: acquire() blocks until the bytes fit, and release()
 * must give back the same amount.
 */
#include "tessivar_host/memory_budget.h"

#include <algorithm>
#include <chrono>

namespace tessivar_host {

bool MemoryBudget::acquire(uint64_t bytes, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> hold(lock_);
    // A request above the total is admitted once nobody else holds memory, so it cannot wait
    // forever.
    while (holders_ > 0 && held_ + bytes > total_) {
        if (stop && stop()) return false;
        freed_.wait_for(hold, std::chrono::milliseconds(100));
    }
    held_ += bytes;
    ++holders_;
    peak_ = std::max(peak_, held_);
    return true;
}

void MemoryBudget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        held_ -= std::min(held_, bytes);
        if (holders_) --holders_;
    }
    freed_.notify_all();
}

uint64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> hold(lock_);
    return peak_;
}

uint64_t render_working_bytes(uint32_t width, uint32_t height, uint64_t dst_width, uint64_t dst_height) {
    // 640 x 480 to 1280 x 960 gives 17,203,200 bytes plus 4 MiB.
    return (uint64_t(width) * height * 12 + dst_width * dst_height * 11) + (uint64_t(4) << 20);
}

}  // namespace tessivar_host
