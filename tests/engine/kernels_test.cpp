// The per-call kernel choice: what TESSIVAR_KERNELS and TESSIVAR_FORCE_SCALAR
// leave of the sets the processor offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "simd/kernel_table.h"
#include "simd/kernels.h"
#include "kernel_forms.h"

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

// The form tests run the very tables a call gets: for every set they
// exercise, the table TESSIVAR_KERNELS=<set> selects, holding only sets the
// call allows.
TEST_F(KernelChoice, FormTestsRunTheTablesCallsGet) {
    for (const tessivar_test::KernelForm& f : tessivar_test::all_kernel_forms()) {
        setenv("TESSIVAR_KERNELS", f.name.c_str(), 1);
        const Kernels call = kernels_for_call();
        EXPECT_EQ(call.sets, f.kernels.sets) << f.name;
        EXPECT_EQ(call.table, f.kernels.table) << f.name;
        EXPECT_EQ(call.table->sets & ~call.sets, 0u) << f.name;
    }
    unsetenv("TESSIVAR_KERNELS");
    EXPECT_EQ(kernels_for_call().table, processor_kernels().table);
}

// Each table builds on the one below it: a set's table holds the sets it
// extends, and a step without a form of its own keeps the lower set's form.
TEST_F(KernelChoice, TablesNest) {
    EXPECT_EQ(kPlainTable.sets, 0u);
    EXPECT_EQ(kPlainTable.colorize_alarm_style0, nullptr);
    const KernelTable* const chains[][4] = {{&kPortableTable, &kSse4Table, &kAvx2Table, &kAvx512Table},
                                            {&kPortableTable, &kNeonTable, &kSveTable, &kSveTable}};
    for (const auto& chain : chains) {
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(chain[i]->sets & chain[i - 1]->sets, chain[i - 1]->sets) << i;
        }
    }
    // No SSE4 or NEON form of the raw-to-colour table: the portable one.
    EXPECT_EQ(kSse4Table.base_color_lut, kPortableTable.base_color_lut);
    EXPECT_EQ(kNeonTable.base_color_lut, kPortableTable.base_color_lut);
    EXPECT_EQ(kernel_table_for(0), &kPlainTable);
    EXPECT_EQ(kernel_table_for(kSetPortable | kSetSse4 | kSetAvx2), &kAvx2Table);
}

// A dispatcher calls its entry without a test, so every table holds every
// entry that is never null, and a table of fast forms holds the row and
// span kernels its fast paths take (only the plain table leaves them null,
// for the plain passes).
TEST_F(KernelChoice, EveryTableHoldsTheFormsItsCallsTake) {
    const std::pair<const char*, const KernelTable*> tables[] = {
        {"plain", &kPlainTable}, {"portable", &kPortableTable}, {"neon", &kNeonTable},
        {"sve", &kSveTable},     {"sse4", &kSse4Table},         {"avx2", &kAvx2Table},
        {"avx512", &kAvx512Table}};
    for (const auto& [name, t] : tables) {
        const void* always[] = {
            reinterpret_cast<const void*>(t->colorize_gray_pair_chroma),
            reinterpret_cast<const void*>(t->colorize_gray_normal),
            reinterpret_cast<const void*>(t->colorize_value),
            reinterpret_cast<const void*>(t->base_color_lut),
            reinterpret_cast<const void*>(t->apply_alarm_ranges),
            reinterpret_cast<const void*>(t->min_max_u16),
            reinterpret_cast<const void*>(t->quantize_u16),
            reinterpret_cast<const void*>(t->smooth_mirrored),
            reinterpret_cast<const void*>(t->label_lookup),
            reinterpret_cast<const void*>(t->enhance),
            reinterpret_cast<const void*>(t->split_pairs),
            reinterpret_cast<const void*>(t->merge_pairs)};
        for (size_t i = 0; i < sizeof always / sizeof always[0]; ++i) {
            EXPECT_NE(always[i], nullptr) << name << " entry " << i;
        }
        const bool fast = t->sets != 0;
        EXPECT_EQ(t->nr_filter_row != nullptr, fast) << name;
        EXPECT_EQ(t->label_span != nullptr, fast) << name;
    }
}

}  // namespace
