// The working-memory budget a batch's jobs share: reservations held at once
// never exceed it, a job larger than all of it runs alone, and a waiting job
// can give up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tessivar_host/memory_budget.h"

using namespace tessivar_host;

TEST(MemoryBudget, JobsWaitForRoomAndALargeOneRunsAlone) {
    MemoryBudget budget(100);
    std::atomic<uint64_t> held{0};
    std::atomic<bool> over{false}, large_not_alone{false};
    std::atomic<int> running{0};
    auto job = [&](uint64_t bytes) {
        ASSERT_TRUE(budget.acquire(bytes));
        const int others = running.fetch_add(1);
        const uint64_t now = held.fetch_add(bytes) + bytes;
        if (bytes <= 100 && now > 100) over = true;
        if (bytes > 100 && others != 0) large_not_alone = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        held.fetch_sub(bytes);
        running.fetch_sub(1);
        budget.release(bytes);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i) threads.emplace_back(job, i == 11 ? 250 : 10 + 7 * (i % 6));
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(over) << "reservations beyond the budget were held at once";
    EXPECT_FALSE(large_not_alone) << "a job larger than the budget ran beside others";
    EXPECT_EQ(budget.peak(), 250u);  // the large one, alone

    // A job that cannot fit gives up when told to stop.
    ASSERT_TRUE(budget.acquire(90));
    std::atomic<bool> stop{false};
    std::thread waiter([&] { EXPECT_FALSE(budget.acquire(20, [&] { return stop.load(); })); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    waiter.join();
    budget.release(90);
    EXPECT_TRUE(budget.acquire(100));
}
