#include "picture_writer.h"

#include <utility>

namespace tool {

PictureWriter::PictureWriter() : thread_([this] { run(); }) {}

PictureWriter::~PictureWriter() {
    {
        std::unique_lock<std::mutex> g(lock_);
        wait_idle(g);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PictureWriter::wait_idle(std::unique_lock<std::mutex>& g) {
    wake_.wait(g, [this] { return !busy_; });
}

void PictureWriter::submit(Job job) {
    std::unique_lock<std::mutex> g(lock_);
    wait_idle(g);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    job_ = std::move(job);
    job_buffer_ = free_;
    free_ ^= 1;
    busy_ = true;
    g.unlock();
    wake_.notify_all();
}

void PictureWriter::finish() {
    std::unique_lock<std::mutex> g(lock_);
    wait_idle(g);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void PictureWriter::run() {
    std::unique_lock<std::mutex> g(lock_);
    while (true) {
        wake_.wait(g, [this] { return busy_ || stop_; });
        if (!busy_) return;  // stopping with nothing in hand
        Job job = std::move(job_);
        const std::vector<uint8_t>& picture = buffers_[job_buffer_];
        g.unlock();
        std::exception_ptr err;
        try {
            job(picture);
        } catch (...) {
            err = std::current_exception();
        }
        g.lock();
        if (err && !error_) error_ = err;
        busy_ = false;
        wake_.notify_all();
    }
}

}  // namespace tool
