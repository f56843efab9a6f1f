// Test helper: a real engine of given sizes, in blocks from the library's own
// memory-table protocol, released when the helper goes out of scope.
#ifndef TESSIVAR_TESTS_TEST_ENGINE_H
#define TESSIVAR_TESTS_TEST_ENGINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "tessivar.h"

namespace test_support {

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

class Engine {
public:
    Engine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh) {
        const CE_CreateParam p = make_param(sw, sh, dw, dh);
        std::memset(tab_, 0, sizeof tab_);
        ok_ = CE_GetMemSize(&p, tab_) == CE_OK && CE_AllocMemTab(tab_, 2) == CE_OK &&
              CE_Create(&p, tab_, &engine_) == CE_OK;
        EXPECT_TRUE(ok_);
    }
    ~Engine() {
        if (tab_[0].base != nullptr || tab_[1].base != nullptr) CE_FreeMemTab(tab_, 2);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void set_config(int32_t key, int32_t value) {
        CE_ConfigItem item{key, value};
        ASSERT_EQ(CE_SetConfig(engine_, CE_CFG_SINGLE, &item, sizeof item), CE_OK);
    }

    CE_Engine* get() const { return engine_; }
    CE_Engine* operator->() const { return engine_; }
    bool ok() const { return ok_; }

private:
    CE_MemTab tab_[2];
    CE_Engine* engine_ = nullptr;
    bool ok_ = false;
};

}  // namespace test_support

#endif  // TESSIVAR_TESTS_TEST_ENGINE_H
