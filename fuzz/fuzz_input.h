// Helpers shared by the fuzz harnesses: a reader that turns the fuzzer's
// bytes into values, and heap buffers of an exact length so that the address
// sanitizer reports an access one element past (or before) the buffer.
#ifndef TESSIVAR_FUZZ_INPUT_H
#define TESSIVAR_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "simd/kernels.h"
#include "tessivar.h"

namespace fuzzin {

// The fast forms this machine can run, as TESSIVAR_KERNELS names: the
// portable forms and each instruction set the processor offers. fast_form(i)
// picks one by any number, so a harness cycles through them without taking
// bytes from its input.
inline const char* fast_form(uint32_t i) {
    const char* names[8];
    uint32_t count = 0;
    names[count++] = "portable";
    const tessivar::Kernels have = tessivar::processor_kernels();
    for (tessivar::KernelSet s : {tessivar::kSetSse4, tessivar::kSetAvx2, tessivar::kSetAvx512,
                                  tessivar::kSetNeon, tessivar::kSetSve}) {
        if (have.has(s)) names[count++] = tessivar::kernel_set_name(s);
    }
    return names[i % count];
}

// Runs the public calls with the named form while in scope ("plain" for the
// plain forms).
class UseForm {
public:
    explicit UseForm(const char* name) { setenv("TESSIVAR_KERNELS", name, 1); }
    ~UseForm() { unsetenv("TESSIVAR_KERNELS"); }
    UseForm(const UseForm&) = delete;
    UseForm& operator=(const UseForm&) = delete;
};

// Scalar values come from the front of the input, bulk buffer contents from
// the back, so that filling a large buffer never starves the parameters read
// after it. Once the input is used up every value is 0.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), end_(size) {}

    size_t remaining() const { return end_ - pos_; }

    uint8_t u8() { return pos_ < end_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() {
        uint32_t v = u16();
        return v | (static_cast<uint32_t>(u16()) << 16);
    }
    bool flag() { return (u8() & 1) != 0; }

    // A value in lo..hi inclusive (hi >= lo).
    uint32_t range(uint32_t lo, uint32_t hi) {
        const uint32_t span = hi - lo + 1;
        const uint32_t raw = span <= 256 ? u8() : (span <= 65536 ? u16() : u32());
        return span == 0 ? raw : lo + raw % span;
    }

    // Picks one of n entries of a table.
    template <typename T, size_t N>
    T pick(const T (&table)[N]) { return table[range(0, N - 1)]; }

    // Fills n bytes from the back of the input, taking at most half of what
    // is left; the rest is a simple pattern derived from the last byte taken,
    // so long buffers are not all alike.
    void fill(void* dst, size_t n) {
        auto* out = static_cast<uint8_t*>(dst);
        const size_t half = remaining() / 2;
        const size_t take = n < half ? n : half;
        if (take) std::memcpy(out, data_ + end_ - take, take);
        end_ -= take;
        uint8_t x = take ? out[take - 1] : 0x5A;
        for (size_t i = take; i < n; ++i) {
            x = static_cast<uint8_t>(x * 37u + 11u);
            out[i] = x;
        }
    }

private:
    const uint8_t* data_;
    size_t end_;
    size_t pos_ = 0;
};

// A separately allocated block of exactly n elements (malloc(0) for n = 0,
// which the sanitizer treats as a block with no accessible byte).
template <typename T>
class Exact {
public:
    Exact() = default;
    explicit Exact(size_t n) { reset(n); }
    ~Exact() { std::free(p_); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;

    // fill: set every byte to 0xA5, so runs do not depend on what the
    // allocator hands out (skipped for large blocks nothing reads).
    void reset(size_t n, bool fill = true, uint8_t byte = 0xA5) {
        std::free(p_);
        n_ = n;
        p_ = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!p_ && n == 0) p_ = static_cast<T*>(std::malloc(1));
        if (!p_) std::abort();
        // Same bytes on every run, whatever the allocator hands out.
        if (fill) std::memset(p_, byte, n * sizeof(T));
    }
    T* get() const { return p_; }
    size_t size() const { return n_; }
    size_t bytes() const { return n_ * sizeof(T); }
    T& operator[](size_t i) const { return p_[i]; }

private:
    T* p_ = nullptr;
    size_t n_ = 0;
};

// Aborts with a message; the fuzzer and the replay driver report it as a crash.
[[noreturn]] inline void fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}
[[noreturn]] inline void fail(const char* what, const char* form, long a = 0) {
    std::fprintf(stderr, "fuzz check failed: %s the %s forms (%ld)\n", what, form, a);
    std::abort();
}

// True for the result codes the library may return.
inline bool known_code(int32_t rc) {
    switch (rc) {
    case 0: case -1: case -2: case -3: case -5: case -9: case -12: case -13:
    case -18: case -19: case -20: case -21: case -22: case -100:
        return true;
    default:
        return false;
    }
}

// An engine in two exactly sized host blocks (no CE_AllocMemTab, so the
// sanitizer sees the true block ends).
struct Engine {
    Exact<uint8_t> instance;
    Exact<uint8_t> work;
    CE_Engine* handle = nullptr;

    // Returns false when the sizes are refused or the work memory is larger
    // than max_work bytes.
    // work_fill: the byte the work memory holds before CE_Create.
    bool create(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh, uint32_t max_work,
                uint8_t work_fill = 0xA5) {
        CE_CreateParam p;
        std::memset(&p, 0, sizeof p);
        p.src_width = sw;
        p.src_height = sh;
        p.dst_width = dw;
        p.dst_height = dh;
        CE_MemTab tab[2];
        if (CE_GetMemSize(&p, tab) != CE_OK || tab[1].size > max_work) return false;
        instance.reset(tab[0].size);
        work.reset(tab[1].size, true, work_fill);
        tab[0].base = instance.get();
        tab[1].base = work.get();
        if (CE_Create(&p, tab, &handle) != CE_OK) fail("CE_Create refused its own sizes");
        return true;
    }

    void set(int32_t key, int32_t value) {
        CE_ConfigItem item{key, value};
        if (CE_SetConfig(handle, CE_CFG_SINGLE, &item, 8) != CE_OK) fail("set key", key);
    }
};

}  // namespace fuzzin

#endif  // TESSIVAR_FUZZ_INPUT_H
