// Hand-written forms against the portable body compiled for the same set, in
// one run: the A/B behind the figures in the forms' comments and in
// docs/kernels.md. Names are <step>/<form>/<argument>; run it pinned, e.g.
//   taskset -c 9 build/bench/tessivar_kernel_ab --benchmark_repetitions=5
// A form the processor lacks is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colorbar/region_mask.h"
#include "simd/kernel_table.h"
#include "simd/kernels.h"

namespace {

using tessivar::region_mask_body::label;

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_SSE4 void label_body_sse4(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                          const uint8_t* span, const uint8_t* lab,
                                          uint32_t active, uint8_t* m) {
    label(s, n, lo, span, lab, active, m);
}
TESSIVAR_TARGET_AVX2 void label_body_avx2(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                          const uint8_t* span, const uint8_t* lab,
                                          uint32_t active, uint8_t* m) {
    label(s, n, lo, span, lab, active, m);
}
#endif

using LabelFn = void (*)(const uint8_t*, uint32_t, const uint8_t*, const uint8_t*,
                         const uint8_t*, uint32_t, uint8_t*);

// A 640x480 smoothed image of random levels labelled in the blocks of 4096
// pixels label_span hands its kernel, by `active` regions of about 40
// levels spread over the scale.
// fn null: the form in the set's table of forms (the form production runs).
void bm_label(benchmark::State& state, LabelFn fn, tessivar::KernelSet set) {
    const tessivar::Kernels have = tessivar::processor_kernels();
    if (!have.has(set)) {
        state.SkipWithError("the processor (or a forced-scalar build) lacks this set");
        return;
    }
    if (fn == nullptr) fn = tessivar::kernels_capped(have, set).forms().label_span;
    constexpr uint32_t kPixels = 640 * 480, kBlock = 4096;
    const uint32_t active = static_cast<uint32_t>(state.range(0));
    uint8_t lo[tessivar::kCompareRegions], span[tessivar::kCompareRegions],
        lab[tessivar::kCompareRegions];
    for (uint32_t a = 0; a < active; ++a) {
        lo[a] = static_cast<uint8_t>(a * 250 / (active + 1));
        span[a] = static_cast<uint8_t>(40 + a);
        lab[a] = static_cast<uint8_t>(a + 1);
    }
    std::vector<uint8_t> s(kPixels), m(kPixels);
    std::mt19937 rng(7);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPixels; i += kBlock) {
            fn(s.data() + i, kBlock, lo, span, lab, active, m.data() + i);
        }
        benchmark::DoNotOptimize(m.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
#if TESSIVAR_HAVE_AVX2_PATHS
    const struct {
        const char* name;
        LabelFn fn;
        tessivar::KernelSet set;
    } forms[] = {{"body_sse4", label_body_sse4, tessivar::kSetSse4},
                 {"hand_sse4", nullptr, tessivar::kSetSse4},
                 {"body_avx2", label_body_avx2, tessivar::kSetAvx2},
                 {"hand_avx2", nullptr, tessivar::kSetAvx2}};
    for (const auto& f : forms) {
        benchmark::RegisterBenchmark((std::string("label_span/") + f.name).c_str(), bm_label,
                                     f.fn, f.set)
            ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);
    }
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
