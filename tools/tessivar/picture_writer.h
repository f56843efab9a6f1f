// Pictures encoded and written on a thread of their own, one at a time:
// frame N's PNG is compressed while frame N+1 renders. The caller fills
// canvas(), then hands it over with submit(); the next canvas is the other
// of two buffers, so nothing is copied.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tool {

class PictureWriter {
public:
    using Job = std::function<void(const std::vector<uint8_t>& picture)>;
    PictureWriter();
    ~PictureWriter();  // waits for the picture in hand
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // The buffer to draw the next picture into.
    std::vector<uint8_t>& canvas() { return buffers_[free_]; }
    // Waits until the picture before is written, rethrowing its error, then
    // runs job on the canvas on the writing thread.
    void submit(Job job);
    // Waits until every picture is written; rethrows the first error.
    void finish();

private:
    void run();
    void wait_idle(std::unique_lock<std::mutex>& lock);

    std::vector<uint8_t> buffers_[2];
    int free_ = 0;
    std::mutex lock_;
    std::condition_variable wake_;
    Job job_;
    int job_buffer_ = 0;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace tool
