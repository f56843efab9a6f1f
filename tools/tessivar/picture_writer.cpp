/*
 * Runs picture jobs on a fixed set of threads, passing buffers round by index. The drawing thread
 * takes a buffer from the free list and queues it with a job; a worker runs the job unlocked, then
 * frees the buffer. One mutex guards this state and one condition variable serves every wait.
 */
#include "picture_writer.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace tool {

PictureWriter::PictureWriter(unsigned workers) : workers_(std::max(1u, workers)), buffers_(workers_ + 1) {
    for (size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
    for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { run(); });
}

PictureWriter::~PictureWriter() {
    {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return in_flight_ == 0; });
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

unsigned PictureWriter::workers_for_files() {
    cpu_set_t set;
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // One processor gives 0, raised to 1; eight give 7, cut to 4.
    return unsigned(std::clamp(cpus - 1, 1, 4));
}

void PictureWriter::rethrow() {
    // Clears the error as it throws, so each is reported once.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

std::vector<uint8_t>& PictureWriter::canvas() {
    std::unique_lock<std::mutex> g(lock_);
    if (current_ < 0) {
        // With at most workers_ buffers in flight out of workers_ + 1, one is free here.
        changed_.wait(g, [this] { return !free_.empty(); });
        current_ = long(free_.back());
        free_.pop_back();
    }
    return buffers_[size_t(current_)];
}

void PictureWriter::submit(Job job) {
    // Ensures current_ is a valid index even if the caller never asked for a canvas.
    canvas();
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return in_flight_ < workers_; });
    // Throws before queueing, so this job is dropped and its canvas stays current.
    rethrow();
    queue_.push_back(Task{std::move(job), size_t(current_)});
    current_ = -1;
    ++in_flight_;
    g.unlock();
    changed_.notify_all();
}

void PictureWriter::finish() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return in_flight_ == 0; });
    rethrow();
}

void PictureWriter::run() {
    std::unique_lock<std::mutex> g(lock_);
    while (true) {
        changed_.wait(g, [this] { return !queue_.empty() || stop_; });
        if (queue_.empty()) return;  // stopping with nothing in hand
        Task task = std::move(queue_.front());
        queue_.pop_front();
        g.unlock();
        std::exception_ptr err;
        try {
            task.job(buffers_[task.buffer]);
        } catch (...) {
            err = std::current_exception();
        }
        g.lock();
        // Keeps the first failure until it is rethrown; later ones are dropped.
        if (err && !error_) error_ = err;
        free_.push_back(task.buffer);
        --in_flight_;
        changed_.notify_all();
    }
}

}  // namespace tool
