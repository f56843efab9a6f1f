// Soak: many frames through one long-lived engine, with the configuration
// changing between frames (alarm mode and style, noise-reduction strength,
// colour parameters), checked at intervals against a fresh engine given the
// same frame. Drift (state that leaks from one frame into a later one) shows
// as a mismatch; leaks show under LeakSanitizer in the address build, since
// every fresh engine is allocated and freed through the memory-table calls.
//
// The default test run does a short soak (TESSIVAR_SOAK_FRAMES, default 300);
// `cmake --build <dir> --target soak` runs 20000 frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "workload.h"

namespace {

long soak_frames() {
    const char* env = std::getenv("TESSIVAR_SOAK_FRAMES");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : 300;
}

// A fresh engine in blocks from CE_AllocMemTab, released at scope end.
struct AllocatedEngine {
    CE_MemTab tab[2];
    CE_Engine* handle = nullptr;
    explicit AllocatedEngine(const rel::EngineSize& es) {
        CE_CreateParam p{};
        p.src_width = es.sw;
        p.src_height = es.sh;
        p.dst_width = static_cast<int32_t>(es.dw);
        p.dst_height = static_cast<int32_t>(es.dh);
        EXPECT_EQ(CE_GetMemSize(&p, tab), CE_OK);
        EXPECT_EQ(CE_AllocMemTab(tab, 2), CE_OK);
        EXPECT_EQ(CE_Create(&p, tab, &handle), CE_OK);
    }
    ~AllocatedEngine() { CE_FreeMemTab(tab, 2); }
};

TEST(Soak, LongRunningEngineMatchesFreshEngines) {
    const long frames = soak_frames();
    const long check_every = 10;
    const rel::EngineSize es{48, 36, 96, 72};
    rel::Engine engine(es.sw, es.sh, static_cast<int32_t>(es.dw), static_cast<int32_t>(es.dh));

    long checked = 0, mismatches = 0;
    for (long n = 0; n < frames; ++n) {
        const bool check = n % check_every == check_every - 1;
        // Unchecked frames may use the strong strengths, which keep the weights
        // of an earlier call; checked frames use strengths that set their own.
        rel::FrameJob job(rel::make_spec(0x5EED0000u + static_cast<uint64_t>(n), es, check), es);
        job.run(engine.handle);
        if (!check) continue;
        const uint64_t long_running = job.digest();
        AllocatedEngine fresh(es);
        job.fill();
        job.run(fresh.handle);
        ++checked;
        if (job.digest() != long_running) {
            ++mismatches;
            ADD_FAILURE() << "frame " << n << " differs from a fresh engine";
            if (mismatches > 5) break;
        }
        ASSERT_EQ(job.codes[0], CE_OK) << "frame " << n;
        ASSERT_EQ(job.codes[1], CE_OK) << "frame " << n;
    }
    EXPECT_EQ(checked, frames / check_every);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
