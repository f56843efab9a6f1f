// The forms of the hot steps that this build and this processor can run,
// for tests that run every form against the plain one.
#ifndef TESSIVAR_TEST_KERNEL_FORMS_H
#define TESSIVAR_TEST_KERNEL_FORMS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simd/kernels.h"

namespace tessivar_test {

struct KernelForm {
    std::string name;  // "plain", "portable", "avx2", ...; also a TESSIVAR_KERNELS value
    tessivar::Kernels kernels;
};

// The portable fast forms and each instruction set the processor offers,
// with exactly the sets (and so the table of forms) a call gets when
// TESSIVAR_KERNELS names that set.
inline std::vector<KernelForm> fast_kernel_forms() {
    std::vector<KernelForm> forms;
    const tessivar::Kernels have = tessivar::processor_kernels();
    for (tessivar::KernelSet s : {tessivar::kSetPortable, tessivar::kSetSse4, tessivar::kSetAvx2,
                                  tessivar::kSetAvx512, tessivar::kSetNeon, tessivar::kSetSve}) {
        if (have.has(s)) {
            forms.push_back({tessivar::kernel_set_name(s), tessivar::kernels_capped(have, s)});
        }
    }
    return forms;
}

// The plain forms first, then every fast form.
inline std::vector<KernelForm> all_kernel_forms() {
    std::vector<KernelForm> forms{{"plain", tessivar::kPlainKernels}};
    for (const KernelForm& f : fast_kernel_forms()) forms.push_back(f);
    return forms;
}

// One line for the log: the sets whose forms the tests of this binary run,
// those this build has but the processor lacks (their forms are not
// exercised here), and those this build has no forms of.
inline std::string kernel_forms_report() {
    const tessivar::Kernels have = tessivar::processor_kernels();
    const tessivar::Kernels built = tessivar::built_kernels();
    std::string run = "plain", lacking, absent;
    for (tessivar::KernelSet s : {tessivar::kSetPortable, tessivar::kSetSse4, tessivar::kSetAvx2,
                                  tessivar::kSetAvx512, tessivar::kSetNeon, tessivar::kSetSve}) {
        std::string& to = have.has(s) ? run : (built.has(s) ? lacking : absent);
        to += (to.empty() ? "" : " ") + std::string(tessivar::kernel_set_name(s));
    }
    return "[ kernel forms ] run: " + run + "; not run, the processor lacks them: " +
           (lacking.empty() ? "none" : lacking) + "; not in this build: " +
           (absent.empty() ? "none" : absent);
}

// Prints that line once per test binary, before its first test.
class KernelFormsReport : public ::testing::Environment {
public:
    void SetUp() override {
        std::printf("%s\n", kernel_forms_report().c_str());
        std::fflush(stdout);
    }
};
inline ::testing::Environment* const kKernelFormsReport =
    ::testing::AddGlobalTestEnvironment(new KernelFormsReport);

// Runs the public entry points with one form while in scope (through
// TESSIVAR_KERNELS, which the library reads on every call).
class ScopedKernels {
public:
    explicit ScopedKernels(const std::string& name) {
        unsetenv("TESSIVAR_FORCE_SCALAR");
        setenv("TESSIVAR_KERNELS", name.c_str(), 1);
    }
    ~ScopedKernels() { unsetenv("TESSIVAR_KERNELS"); }
    ScopedKernels(const ScopedKernels&) = delete;
    ScopedKernels& operator=(const ScopedKernels&) = delete;
};

}  // namespace tessivar_test

#endif  // TESSIVAR_TEST_KERNEL_FORMS_H
