// Pictures encoded and written on threads of their own: frame N's PNG is
// compressed while frame N+1 renders, and with several processors several
// frames' PNGs at once. The caller draws into canvas(), then hands it over
// with submit(); canvases are reused, so nothing is copied.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tool {

class PictureWriter {
public:
    using Job = std::function<void(const std::vector<uint8_t>& picture)>;
    // workers: pictures written at once (at least 1). Jobs that write into
    // one shared stream need 1, so that they keep their order.
    explicit PictureWriter(unsigned workers);
    ~PictureWriter();  // waits for the pictures in hand
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Workers for pictures that go to files of their own: one fewer than
    // the processors this process may run on (at least 1, at most 4).
    static unsigned workers_for_files();

    // The buffer to draw the next picture into.
    std::vector<uint8_t>& canvas();
    // Waits for a free worker, rethrowing the error of any picture before,
    // then runs job on the canvas on that worker.
    void submit(Job job);
    // Waits until every picture is written; rethrows the first error.
    void finish();

private:
    struct Task {
        Job job;
        size_t buffer;
    };
    void run();
    void rethrow();

    const unsigned workers_;
    std::vector<std::vector<uint8_t>> buffers_;  // workers + 1
    std::vector<size_t> free_;
    long current_ = -1;  // the canvas being drawn
    std::deque<Task> queue_;
    unsigned in_flight_ = 0;  // queued or running
    bool stop_ = false;
    std::exception_ptr error_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

}  // namespace tool
