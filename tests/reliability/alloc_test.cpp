// The library allocates nothing while it processes: this test binary counts
// every heap allocation (a replaced malloc family and operator new in plain
// builds; the sanitizer allocator's hooks in sanitizer builds, whose runtime
// owns malloc) and runs frames through CE_ColorBarCalc_Process,
// CE_ColorMap_Process, CE_YUVNR_Process and CE_ImageEnhance_Process, with
// configuration changes between them, while counting.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "workload.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REL_SANITIZED 1
#endif
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
inline void note_allocation() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}
}  // namespace

#ifdef REL_SANITIZED
// From the sanitizer runtime (sanitizer/allocator_interface.h, which gcc
// does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void on_malloc(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void*) {}
[[maybe_unused]] const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace
#else
#include "malloc_wrappers.h"

void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new(size_t n, std::align_val_t a) {
    void* p = aligned_alloc(static_cast<size_t>(a), n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
#endif

namespace {

void escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

class Counting {
public:
    Counting() {
        g_allocations = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
    long stop() {
        g_counting = false;
        return g_allocations.load();
    }
};

TEST(Allocation, CounterSeesHeapAllocations) {
    // The counter is live: malloc, new and a container all register.
    long seen;
    {
        Counting c;
        // The pointers escape, so the compiler cannot drop the allocations.
        void* p = std::malloc(24);
        escape(p);
        std::free(p);
        auto* q = new int(3);
        escape(q);
        delete q;
        std::vector<int> v(100, 1);
        escape(v.data());
        seen = c.stop();
    }
    EXPECT_GE(seen, 3);
}

TEST(Allocation, FramesAllocateNothing) {
    const rel::EngineSize sizes[] = {{48, 40, 96, 80}, {40, 32, 40, 32}, {33, 32, 99, 96}};
    for (const auto& es : sizes) {
        SCOPED_TRACE(testing::Message() << es.sw << "x" << es.sh << " -> " << es.dw << "x" << es.dh);
        rel::Engine engine(es.sw, es.sh, static_cast<int32_t>(es.dw), static_cast<int32_t>(es.dh));
        // Every alarm mode and style, the plain and value sources, the stretch:
        // twelve frames whose buffers all exist before counting starts.
        std::vector<std::unique_ptr<rel::FrameJob>> jobs;
        for (uint64_t seed = 0; seed < 24; ++seed) {
            auto plan = rel::make_spec(seed * 7919 + es.dw, es, false);
            plan.alarm_mode = static_cast<int32_t>(1 + seed % 9);
            plan.alarm_style = static_cast<int32_t>(seed / 9 % 2);
            jobs.push_back(std::make_unique<rel::FrameJob>(plan, es));
        }
        long allocations;
        {
            Counting c;
            for (auto& job : jobs) job->run(engine.handle);
            // Configuration reads and the stateless calls do not allocate either.
            CE_ConfigItem item{CE_KEY_ALARM_MODE, 0};
            CE_GetConfig(engine.handle, CE_CFG_SINGLE, &item, 8);
            CE_PDParam pd{};
            pd.mode = CE_PD_DEW_POINT;
            pd.temperature = 20.0f;
            pd.humidity = 50.0f;
            pd.target_humidity = 100.0f;
            CE_PDOut pdo{};
            CE_PD_Process(&pd, &pdo);
            allocations = c.stop();
        }
        EXPECT_EQ(allocations, 0);
        for (auto& job : jobs) {
            EXPECT_EQ(job->codes[0], CE_OK);
            EXPECT_EQ(job->codes[1], CE_OK);
            EXPECT_EQ(job->codes[2], CE_OK);
            EXPECT_EQ(job->codes[3], CE_OK);
        }
    }
}

}  // namespace
