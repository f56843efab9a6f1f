// Kernel choice: which form of each hot step runs.
//
// Convention for every step that has a fast form
//  - `x_ref`   the plain scalar form, kept as the reference. It is shaped
//              as a row or a span of a row (or takes the first pixel to
//              do), so that a fast form hands its leftover pixels to it
//              instead of carrying another copy.
//  - `x_fast`  the portable fast form: plain C++, any processor (tables,
//              blocking, code the compiler vectorises for the baseline).
//              Only where it differs from x_ref.
//  - `x_sse4`, `x_avx2`, `x_avx512`, `x_neon`, `x_sve`: one form per
//              instruction set, each in its own file `<step>_<set>.cpp`
//              beside the step's file, every function marked with the
//              set's target attribute (TESSIVAR_TARGET_AVX2, ...; the SVE
//              forms take Highway's SVE target), so nothing built for one
//              set leaks into baseline code.
//  - `x(k, ...)` the step's dispatcher, in the step's file next to x_ref:
//              one call through the constant table of k's sets
//              (simd/kernel_table.h, k.forms()) for steps in the tables,
//              else the first form whose set `k` holds, in the order avx512,
//              avx2, sse4, sve, neon, else x_fast, else x_ref.
// One way of writing per set: intrinsics (<immintrin.h>, <arm_neon.h>, SVE
// intrinsics), or, where the compiler's vector code is as fast, the plain
// body compiled for the set: a form written once in plain C++ keeps its body
// as TESSIVAR_ALWAYS_INLINE functions in the step's header, and the set's
// file instantiates it inside a target-marked function.
// Where x86 sets share an algorithm, its intrinsics body is written once as
// a template over the sets' one-to-one wrappers (simd/x86_ops.h) and each
// set's file compiles it inside TESSIVAR_BEGIN_TARGET (the noise-reduction
// row, auxiliary/nr_filter_x86.h).
//
// The choice is made once per public call: each CE_ entry point that runs a
// hot step calls kernels_for_call() and passes the value down. No step reads
// the environment or asks for processor features, and nothing is cached:
// there is no table filled at load time and no global state.
//
// Adding a form for a step: write `x_<set>` in `<step>_<set>.cpp` under the
// set's TESSIVAR_HAVE_<SET>_PATHS guard, declare it in the step's header,
// set its entry in the set's table (simd/kernel_table.cpp) or add one line
// to a dispatcher not yet in the tables, and the form tests pick it up through
// processor_kernels(). Adding a set: a bit below, its detection in
// processor_kernels(), its name in kernel_set_name() and TESSIVAR_KERNELS,
// and its place in the lists of tests/support/kernel_forms.h and
// fuzz/fuzz_input.h.
#ifndef TESSIVAR_SIMD_KERNELS_H
#define TESSIVAR_SIMD_KERNELS_H

#include <cstdint>

namespace tessivar {

// Bits of Kernels::sets. The x86-64 sets from the least to the most capable:
// plain < portable < sse4 < avx2 < avx512 (a processor with one has the ones
// before it); on ARM portable < neon < sve.
enum KernelSet : uint32_t {
    kSetPortable = 1u << 0,  // the portable fast forms
    kSetAvx2 = 1u << 1,      // x86-64 AVX2
    kSetAvx512 = 1u << 2,    // x86-64 AVX-512 F/BW/DQ/VL/VNNI/VBMI
    kSetNeon = 1u << 3,      // 64-bit ARM NEON
    kSetSve = 1u << 4,       // 64-bit ARM SVE
    kSetSse4 = 1u << 5,      // x86-64 SSSE3, SSE4.1 and SSE4.2 (no AVX needed)
};

struct KernelTable;

// One constant table of forms per set (simd/kernel_table.cpp). A set this
// build has no forms of gets the table of the best set below it.
extern const KernelTable kPlainTable;
extern const KernelTable kPortableTable;
extern const KernelTable kNeonTable;
extern const KernelTable kSveTable;
extern const KernelTable kSse4Table;
extern const KernelTable kAvx2Table;
extern const KernelTable kAvx512Table;

// The table of the most capable set of `sets` (the sets nest, so that set
// names them all).
constexpr const KernelTable* kernel_table_for(uint32_t sets) {
    return (sets & kSetAvx512)     ? &kAvx512Table
           : (sets & kSetAvx2)     ? &kAvx2Table
           : (sets & kSetSse4)     ? &kSse4Table
           : (sets & kSetSve)      ? &kSveTable
           : (sets & kSetNeon)     ? &kNeonTable
           : (sets & kSetPortable) ? &kPortableTable
                                   : &kPlainTable;
}

// The forms a call may use: the sets (0 for the plain forms only) and the
// constant table of their forms, chosen once when the value is made.
struct Kernels {
    uint32_t sets;
    const KernelTable* table;

    constexpr explicit Kernels(uint32_t s) : sets(s), table(kernel_table_for(s)) {}

    constexpr bool fast() const { return sets != 0; }
    constexpr bool has(KernelSet s) const { return (sets & s) != 0; }
    constexpr bool avx2() const { return has(kSetAvx2); }
    const KernelTable& forms() const { return *table; }
};

constexpr Kernels kPlainKernels{0};
constexpr Kernels kPortableKernels{kSetPortable};

// What a call gets when TESSIVAR_KERNELS names set `s` and the processor
// offers `have`: `s`, the sets it extends (SSE4 for avx2, AVX2 and SSE4 for
// avx512, NEON for sve) and the portable forms, as far as `have` holds them.
Kernels kernels_capped(Kernels have, KernelSet s);

// The choice for one public call. Plain forms when the library was built
// with TESSIVAR_FORCE_SCALAR or the environment variable
// TESSIVAR_FORCE_SCALAR is set to anything but "" or "0". Otherwise every
// set this build has and the processor offers, capped by the environment
// variable TESSIVAR_KERNELS when it names one (plain, portable, sse4, avx2,
// avx512, neon, sve: that set, the sets it extends (SSE4 for avx2, AVX2 and
// SSE4 for avx512, NEON for sve) and the portable forms, so a step without
// a form of the named set runs its next best one; a set the processor lacks
// is left out). The only place that reads the environment.
Kernels kernels_for_call();

// Every set this build has and the running processor offers, the portable
// forms included (0 in forced-scalar builds). Reads no environment.
Kernels processor_kernels();

// Every set this build has forms of, whatever the processor (0 in
// forced-scalar builds): what the form tests report as left unexercised
// where the processor lacks a set.
Kernels built_kernels();

// Lower-case name of one set ("portable", "avx2", ...).
const char* kernel_set_name(KernelSet s);

}  // namespace tessivar

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TESSIVAR_FORCE_SCALAR)
#define TESSIVAR_HAVE_AVX2_PATHS 1
#define TESSIVAR_TARGETS_AVX2 "avx2"
#define TESSIVAR_TARGET_AVX2 __attribute__((target(TESSIVAR_TARGETS_AVX2)))
#else
#define TESSIVAR_HAVE_AVX2_PATHS 0
#define TESSIVAR_TARGET_AVX2
#endif

// SSE4 forms for x86-64 processors without AVX2 (Atom, Celeron, Pentium
// Silver, older hosts): SSSE3, SSE4.1 and SSE4.2, without AES-NI or PCLMUL,
// so that processors without them run the forms too.
#define TESSIVAR_HAVE_SSE4_PATHS TESSIVAR_HAVE_AVX2_PATHS
#define TESSIVAR_TARGETS_SSE4 "sse2,ssse3,sse4.1,sse4.2"
#define TESSIVAR_TARGET_SSE4 __attribute__((target(TESSIVAR_TARGETS_SSE4)))

// AVX-512 forms, written with intrinsics like the AVX2 ones, for the
// processors since Ice Lake and Zen 4: F/BW/DQ/VL with VNNI (dot products)
// and VBMI (byte permutes). Older AVX-512 processors run the AVX2 forms.
#define TESSIVAR_HAVE_AVX512_PATHS TESSIVAR_HAVE_AVX2_PATHS
#define TESSIVAR_TARGETS_AVX512 "avx512f,avx512bw,avx512dq,avx512vl,avx512vnni,avx512vbmi"
#define TESSIVAR_TARGET_AVX512 __attribute__((target(TESSIVAR_TARGETS_AVX512)))

// A region of a set's file whose functions all take the set's targets
// (TESSIVAR_BEGIN_TARGET(TESSIVAR_TARGETS_AVX2) ... TESSIVAR_END_TARGET):
// for a body written once over a set's intrinsic wrappers (templates, their
// lambdas), which a target attribute per function cannot reach. Include
// every header the body needs before the region.
#define TESSIVAR_PRAGMA(tokens) _Pragma(#tokens)
#if defined(__clang__)
#define TESSIVAR_BEGIN_TARGET(targets) \
    TESSIVAR_PRAGMA(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define TESSIVAR_END_TARGET TESSIVAR_PRAGMA(clang attribute pop)
#else
#define TESSIVAR_BEGIN_TARGET(targets) \
    TESSIVAR_PRAGMA(GCC push_options) TESSIVAR_PRAGMA(GCC target(targets))
#define TESSIVAR_END_TARGET TESSIVAR_PRAGMA(GCC pop_options)
#endif

// Highway headers (found at configure time, which defines TESSIVAR_HAVE_HWY)
// give the SVE forms their target attributes; nothing else uses them.
#if defined(TESSIVAR_HAVE_HWY) && !defined(TESSIVAR_FORCE_SCALAR)
#define TESSIVAR_HAVE_HWY_PATHS 1
#else
#define TESSIVAR_HAVE_HWY_PATHS 0
#endif
// NEON on every 64-bit ARM build: the NEON forms are written with
// <arm_neon.h> and need no Highway.
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TESSIVAR_FORCE_SCALAR)
#define TESSIVAR_HAVE_NEON_PATHS 1
#else
#define TESSIVAR_HAVE_NEON_PATHS 0
#endif
// SVE with the Highway headers (gcc 10 or clang 11, as Highway needs): the
// SVE forms are SVE intrinsics inside Highway's SVE target.
#if TESSIVAR_HAVE_NEON_PATHS && TESSIVAR_HAVE_HWY_PATHS && \
    ((defined(__clang__) && __clang_major__ >= 11) ||  \
     (!defined(__clang__) && defined(__GNUC__) && __GNUC__ >= 10))
#define TESSIVAR_HAVE_SVE_PATHS 1
#else
#define TESSIVAR_HAVE_SVE_PATHS 0
#endif

// Bodies written once and compiled per instruction set.
#define TESSIVAR_ALWAYS_INLINE inline __attribute__((always_inline))

// Table lookups run fastest as plain scalar loads; auto-vectorised forms
// emulate gathers through vector registers and run slower. The first marks
// a function, the second a loop.
#if defined(__clang__)
#define TESSIVAR_SCALAR_LOOKUPS
#define TESSIVAR_NO_VECTORIZE _Pragma("clang loop vectorize(disable) interleave(disable)")
#elif defined(__GNUC__)
#define TESSIVAR_SCALAR_LOOKUPS __attribute__((optimize("no-tree-vectorize")))
#define TESSIVAR_NO_VECTORIZE
#else
#define TESSIVAR_SCALAR_LOOKUPS
#define TESSIVAR_NO_VECTORIZE
#endif

#endif  // TESSIVAR_SIMD_KERNELS_H
