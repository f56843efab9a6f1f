// One thread against two doing the host work of a one-shot Python
// colorize() (a stream made with palette "iron", one frame pushed, its RGB
// written into a new buffer) and of Engine.render with a stream per thread
// (push and write only). Both thread counts run in turn so that they see
// the same machine load; the best of each is printed, with the processor
// time the threads used, which tells waiting apart from slower work.
//   taskset -c 2,3 build/bench/tessivar_stream_threads [WIDTH HEIGHT]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "tessivar_host/settings.h"
#include "tessivar_host/stream.h"

using namespace tessivar_host;

namespace {

std::vector<uint16_t> scene(uint32_t w, uint32_t h) {
    std::mt19937 rng(0);
    std::vector<uint16_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool hot = y >= h / 4 && y < h / 2 && x >= w / 4 && x < w / 2;
            px[size_t(y) * w + x] = hot ? 60000 : uint16_t(std::min<uint32_t>(65535, 20000 + 40 * x + 25 * y + rng() % 200));
        }
    return px;
}

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Run {
    double wall = 0, cpu = 0;
};

// `threads` threads sharing `total` calls of work(thread index).
template <class Work>
Run threaded(int threads, int total, const Work& work) {
    std::vector<double> cpu(size_t(threads), 0.0);
    std::vector<std::thread> ts;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < threads; ++k)
        ts.emplace_back([&, k] {
            const double c0 = thread_cpu_s();
            for (int i = 0; i < total / threads; ++i) work(k);
            cpu[size_t(k)] = thread_cpu_s() - c0;
        });
    for (auto& t : ts) t.join();
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (double c : cpu) r.cpu += c;
    return r;
}

template <class Work>
void one_against_two(const char* what, int total, const Work& work) {
    Run one{1e9, 0}, two{1e9, 0};
    for (int rep = 0; rep < 7; ++rep) {
        const Run a = threaded(1, total, work);
        if (a.wall < one.wall) one = a;
        const Run b = threaded(2, total, work);
        if (b.wall < two.wall) two = b;
    }
    std::printf("%-34s x%d: 1 thread %6.1f ms (cpu %6.1f), 2 threads %6.1f ms (cpu %6.1f): %.2f x\n", what, total,
                one.wall * 1e3, one.cpu * 1e3, two.wall * 1e3, two.cpu * 1e3, one.wall / two.wall);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t w = argc > 2 ? uint32_t(std::atoi(argv[1])) : 640;
    const uint32_t h = argc > 2 ? uint32_t(std::atoi(argv[2])) : 480;
    const std::vector<uint16_t> px = scene(w, h);
    StreamSettings st;
    apply_setting(st, "palette", "iron");
    double load[1] = {0};
    if (getloadavg(load, 1) != 1) load[0] = -1;
    std::printf("frame %ux%u, load %.1f\n", w, h, load[0]);

    // A one-shot colorize(): everything made per call.
    one_against_two("stream per call (colorize)", 240, [&](int) {
        Stream s(StreamSource::pushed("frame", w, h), st);
        s.push(px.data(), w);
        std::vector<uint8_t> out(size_t(s.dst_width()) * s.dst_height() * 3);
        s.write_rgb(out.data(), size_t(s.dst_width()) * 3, PixelFormat::rgb);
    });

    // Engine.render with an engine per thread: nothing made per call.
    std::vector<std::unique_ptr<Stream>> streams;
    for (int k = 0; k < 2; ++k) streams.push_back(std::make_unique<Stream>(StreamSource::pushed("frame", w, h), st));
    std::vector<std::vector<uint8_t>> outs(2, std::vector<uint8_t>(size_t(w & ~1u) * h * 3));
    one_against_two("stream per thread (render + rgb)", 240, [&](int k) {
        streams[size_t(k)]->push(px.data(), w);
        streams[size_t(k)]->write_rgb(outs[size_t(k)].data(), size_t(w & ~1u) * 3, PixelFormat::rgb);
    });
    return 0;
}
