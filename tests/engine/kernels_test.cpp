// The per-call kernel choice: what TESSIVAR_KERNELS and TESSIVAR_FORCE_SCALAR
// leave of the sets the processor offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "simd/kernels.h"

namespace {

using namespace tessivar;

class KernelChoice : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("TESSIVAR_FORCE_SCALAR");
        unsetenv("TESSIVAR_KERNELS");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(KernelChoice, NamedSetKeepsTheSetsItExtends) {
    const uint32_t have = processor_kernels().sets;
    struct Case {
        const char* name;
        uint32_t allowed;
    };
    const Case cases[] = {
        {"plain", 0},
        {"portable", kSetPortable},
        {"sse4", kSetPortable | kSetSse4},
        {"avx2", kSetPortable | kSetSse4 | kSetAvx2},
        {"avx512", kSetPortable | kSetSse4 | kSetAvx2 | kSetAvx512},
        {"neon", kSetPortable | kSetNeon},
        {"sve", kSetPortable | kSetNeon | kSetSve},
        {"", ~0u},         // unset: everything the processor has
        {"mmx", ~0u},      // an unknown name caps nothing
    };
    for (const Case& c : cases) {
        setenv("TESSIVAR_KERNELS", c.name, 1);
        EXPECT_EQ(kernels_for_call().sets, have & c.allowed) << c.name;
    }
}

TEST_F(KernelChoice, ForcedScalarWinsOverANamedSet) {
    setenv("TESSIVAR_KERNELS", "avx2", 1);
    setenv("TESSIVAR_FORCE_SCALAR", "1", 1);
    EXPECT_EQ(kernels_for_call().sets, 0u);
    setenv("TESSIVAR_FORCE_SCALAR", "0", 1);
    EXPECT_EQ(kernels_for_call().sets,
              processor_kernels().sets & (kSetPortable | kSetSse4 | kSetAvx2));
}

// Every x86-64 processor with AVX2 has SSSE3 and SSE4.1/4.2, so the sets
// nest: a processor offering one offers the ones below it.
TEST_F(KernelChoice, X86SetsNest) {
    const Kernels have = processor_kernels();
    if (have.has(kSetAvx512)) EXPECT_TRUE(have.has(kSetAvx2));
    if (have.has(kSetAvx2)) EXPECT_TRUE(have.has(kSetSse4));
#if TESSIVAR_HAVE_SSE4_PATHS
    // (A forced-scalar library offers nothing.)
    if (have.fast()) {
        EXPECT_EQ(have.has(kSetSse4), __builtin_cpu_supports("ssse3") &&
                                          __builtin_cpu_supports("sse4.1") &&
                                          __builtin_cpu_supports("sse4.2"));
    }
#endif
}

TEST_F(KernelChoice, EverySetAnswersToItsName) {
    const Kernels have = processor_kernels();
    for (KernelSet s : {kSetPortable, kSetSse4, kSetAvx2, kSetAvx512, kSetNeon, kSetSve}) {
        const std::string name = kernel_set_name(s);
        EXPECT_NE(name, "?");
        setenv("TESSIVAR_KERNELS", name.c_str(), 1);
        EXPECT_EQ(kernels_for_call().has(s), have.has(s)) << name;
    }
}

}  // namespace
