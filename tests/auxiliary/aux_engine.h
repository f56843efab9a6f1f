// Test engine for the auxiliary operations, created through the public
// memory-table protocol in blocks the test owns.
#ifndef TESSIVAR_TESTS_AUX_ENGINE_H
#define TESSIVAR_TESTS_AUX_ENGINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tessivar.h"

namespace auxtest {

// The work memory is filled with a known pattern and followed by a guard
// area of the same pattern, so tests can check which bytes an operation
// wrote.
class AuxEngine {
public:
    static constexpr uint8_t kPattern = 0xC3;
    static constexpr size_t kAlign = 128;
    static constexpr size_t kGuard = 256;

    AuxEngine(uint32_t src_w, uint32_t src_h, int32_t dst_w, int32_t dst_h) {
        CE_CreateParam param;
        std::memset(&param, 0, sizeof(param));
        param.src_width = src_w;
        param.src_height = src_h;
        param.dst_width = dst_w;
        param.dst_height = dst_h;
        CE_MemTab tab[2];
        std::memset(tab, 0, sizeof(tab));
        EXPECT_EQ(CE_GetMemSize(&param, tab), CE_OK);

        instance_.assign(tab[0].size + kAlign, 0);
        work_size_ = tab[1].size;
        work_.assign(work_size_ + kGuard + kAlign, kPattern);
        tab[0].base = Aligned(instance_);
        tab[1].base = Aligned(work_);
        work_base_ = static_cast<uint8_t*>(tab[1].base);
        EXPECT_EQ(CE_Create(&param, tab, &engine_), CE_OK);
    }
    AuxEngine(const AuxEngine&) = delete;
    AuxEngine& operator=(const AuxEngine&) = delete;

    CE_Engine* get() { return engine_; }

    void set_strength(int32_t strength) {
        CE_ConfigItem item{CE_KEY_NR_STRENGTH, strength};
        EXPECT_EQ(CE_SetConfig(engine_, CE_CFG_SINGLE, &item, sizeof(item)), CE_OK);
    }

    // The work memory and the guard after it.
    const uint8_t* work() const { return work_base_; }
    size_t work_size() const { return work_size_ + kGuard; }

private:
    static void* Aligned(std::vector<uint8_t>& block) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
        return block.data() + ((kAlign - p % kAlign) % kAlign);
    }

    CE_Engine* engine_ = nullptr;
    std::vector<uint8_t> instance_;
    std::vector<uint8_t> work_;
    uint8_t* work_base_ = nullptr;
    size_t work_size_ = 0;
};

}  // namespace auxtest

#endif  // TESSIVAR_TESTS_AUX_ENGINE_H
