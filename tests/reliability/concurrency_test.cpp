// One engine per thread: N engines (N = hardware threads, at least 4) on N
// threads, all processing their frames at the same moment, give exactly the
// results of the same frames processed one after another on one thread.
// CI runs this test under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "workload.h"

namespace {

constexpr int kFramesPerEngine = 6;

rel::EngineSize size_for(unsigned t) {
    // Different sizes per engine: scale factors 1, 2 and 3, odd and even sizes.
    const uint32_t sw = 32 + (t % 3) * 8 + (t % 2), sh = 32 + (t % 4) * 4;
    const uint32_t k = 1 + t % 3;
    return {sw, sh, k * sw, k * sh};
}

struct Lane {
    rel::EngineSize size;
    std::vector<std::unique_ptr<rel::FrameJob>> jobs;
    std::vector<uint64_t> digests;
};

std::vector<Lane> make_lanes(unsigned n) {
    std::vector<Lane> lanes(n);
    for (unsigned t = 0; t < n; ++t) {
        lanes[t].size = size_for(t);
        for (int f = 0; f < kFramesPerEngine; ++f) {
            // Strong strengths too: they depend only on this engine's history.
            const auto plan = rel::make_spec(1000u * t + f, lanes[t].size, false);
            lanes[t].jobs.push_back(std::make_unique<rel::FrameJob>(plan, lanes[t].size));
        }
    }
    return lanes;
}

void run_lane(Lane& lane) {
    rel::Engine engine(lane.size.sw, lane.size.sh, static_cast<int32_t>(lane.size.dw),
                       static_cast<int32_t>(lane.size.dh));
    lane.digests.clear();
    for (auto& job : lane.jobs) {
        job->fill();
        job->run(engine.handle);
        lane.digests.push_back(job->digest());
    }
}

TEST(Concurrency, EnginesOnParallelThreadsMatchSequentialRuns) {
    const unsigned n = std::max(4u, std::thread::hardware_concurrency());
    auto lanes = make_lanes(n);

    // Reference: the same lanes one after another on this thread.
    std::vector<std::vector<uint64_t>> expected(n);
    for (unsigned t = 0; t < n; ++t) {
        run_lane(lanes[t]);
        expected[t] = lanes[t].digests;
        // Every frame did real work.
        for (const auto& job : lanes[t].jobs) ASSERT_EQ(job->codes[0], CE_OK) << t;
    }

    for (int round = 0; round < 2; ++round) {
        std::atomic<unsigned> ready{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < n; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < n) std::this_thread::yield();  // start together
                run_lane(lanes[t]);
            });
        }
        for (auto& th : threads) th.join();
        for (unsigned t = 0; t < n; ++t) EXPECT_EQ(lanes[t].digests, expected[t]) << "engine " << t;
    }
}

TEST(Concurrency, StatelessCallsRunBesideProcessing) {
    // CE_PC_8bitToRGB, CE_PD_Process and the memory-table calls keep no state:
    // they give the same answers on many threads at once.
    const unsigned n = std::max(4u, std::thread::hardware_concurrency());
    std::vector<uint32_t> palette(CE_PALETTE_ENTRIES + 20);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = rel::gray_entry(static_cast<uint32_t>(i));
    std::vector<int32_t> indices(256);
    for (int i = 0; i < 256; ++i) indices[i] = i;
    std::vector<std::vector<uint32_t>> rgb(n, std::vector<uint32_t>(256));
    std::vector<float> dew(n);
    std::vector<int32_t> codes(n * 4, -1);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep) {
                codes[t * 4] = CE_PC_8bitToRGB(0, indices.data(), 256, palette.data(), rgb[t].data());
                CE_PDParam p{};
                p.mode = CE_PD_DEW_POINT;
                p.temperature = 25.0f;
                p.humidity = 60.0f;
                p.target_humidity = 100.0f;
                CE_PDOut o{};
                codes[t * 4 + 1] = CE_PD_Process(&p, &o);
                dew[t] = o.value;
                CE_MemTab tab[2];
                CE_CreateParam cp{};
                cp.src_width = 32;
                cp.src_height = 32;
                cp.dst_width = 64;
                cp.dst_height = 64;
                codes[t * 4 + 2] = CE_GetMemSize(&cp, tab);
                codes[t * 4 + 3] = CE_AllocMemTab(tab, 2);
                CE_FreeMemTab(tab, 2);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (unsigned t = 0; t < n; ++t) {
        EXPECT_EQ(codes[t * 4], CE_OK);
        EXPECT_EQ(codes[t * 4 + 1], CE_OK);
        EXPECT_EQ(codes[t * 4 + 2], CE_OK);
        EXPECT_EQ(codes[t * 4 + 3], CE_OK);
        EXPECT_EQ(rgb[t], rgb[0]);
        EXPECT_EQ(dew[t], dew[0]);
    }
    EXPECT_EQ(rgb[0][128], 0x00808080u);
}

}  // namespace
