// The shared test fixtures: an engine owner (blocks from the library's own
// allocator, exactly sized, or guarded) and owners of the host buffers of a
// frame record and of a colour-map output record, which wire the records to
// their buffers.
#ifndef TESSIVAR_TESTS_LIB_FIXTURES_H
#define TESSIVAR_TESTS_LIB_FIXTURES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tessivar.h"
#include "tessivar_testing/engine.h"

namespace tessivar_test {

// Creation parameters with the reserved bytes cleared.
inline CE_CreateParam make_param(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh) {
    CE_CreateParam p;
    std::memset(&p, 0, sizeof p);
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = dw;
    p.dst_height = dh;
    return p;
}

// How an engine's two blocks are provided.
enum class Blocks {
    aligned,  // CE_AllocMemTab / CE_FreeMemTab, aligned as the table asks
    exact,    // heap blocks of exactly the sizes asked for, filled with `fill`
              // (an access one byte past fails under the address sanitizer)
    guarded,  // 128-byte aligned blocks; the work block filled with `fill` and
              // followed by kGuard bytes of it, so tests can see what was written
};

class EngineOwner {
public:
    static constexpr size_t kAlign = 128;
    static constexpr size_t kGuard = 256;

    EngineOwner(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh, Blocks blocks = Blocks::aligned,
                uint8_t fill = 0xA5)
        : blocks_(blocks) {
        const CE_CreateParam p = make_param(sw, sh, dw, dh);
        std::memset(tab_, 0, sizeof tab_);
        if (CE_GetMemSize(&p, tab_) != CE_OK) {
            ADD_FAILURE() << "engine sizes refused: " << sw << "x" << sh << " -> " << dw << "x" << dh;
            return;
        }
        switch (blocks) {
            case Blocks::aligned:
                if (CE_AllocMemTab(tab_, 2) != CE_OK) {
                    ADD_FAILURE() << "CE_AllocMemTab failed";
                    return;
                }
                break;
            case Blocks::exact:
                instance_.assign(tab_[0].size, fill);
                work_.assign(tab_[1].size, fill);
                tab_[0].base = instance_.data();
                tab_[1].base = work_.data();
                break;
            case Blocks::guarded:
                instance_.assign(tab_[0].size + kAlign, 0);
                work_.assign(tab_[1].size + kGuard + kAlign, fill);
                tab_[0].base = aligned(instance_);
                tab_[1].base = aligned(work_);
                break;
        }
        ok_ = CE_Create(&p, tab_, &engine_) == CE_OK;
        EXPECT_TRUE(ok_);
    }
    ~EngineOwner() {
        if (blocks_ == Blocks::aligned && (tab_[0].base != nullptr || tab_[1].base != nullptr)) {
            CE_FreeMemTab(tab_, 2);
        }
    }
    EngineOwner(const EngineOwner&) = delete;
    EngineOwner& operator=(const EngineOwner&) = delete;

    CE_Engine* get() const { return engine_; }
    CE_Engine* operator->() const { return engine_; }
    bool ok() const { return ok_; }

    // One configuration key.
    void set(int32_t key, int32_t value) {
        CE_ConfigItem item{key, value};
        ASSERT_EQ(CE_SetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item), CE_OK);
    }

    // The work block (and, for guarded blocks, the guard after it).
    const uint8_t* work() const { return static_cast<const uint8_t*>(tab_[1].base); }
    size_t work_size() const { return tab_[1].size + (blocks_ == Blocks::guarded ? kGuard : 0); }

private:
    static void* aligned(std::vector<uint8_t>& block) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
        return block.data() + ((kAlign - p % kAlign) % kAlign);
    }

    Blocks blocks_;
    CE_MemTab tab_[2];
    std::vector<uint8_t> instance_, work_;
    CE_Engine* engine_ = nullptr;
    bool ok_ = false;
};

// The host buffers of the frame and colour-map output records, wired to
// them (from the shared test-support library).
using tessivar_testing::FrameRecord;
using tessivar_testing::OutputRecord;

}  // namespace tessivar_test

#endif  // TESSIVAR_TESTS_LIB_FIXTURES_H
