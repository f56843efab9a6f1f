// Test helper: a real engine of given sizes, in blocks from the library's own
// memory-table protocol, released when the helper goes out of scope (the
// shared engine owner of lib_fixtures.h with aligned blocks).
#ifndef TESSIVAR_TESTS_TEST_ENGINE_H
#define TESSIVAR_TESTS_TEST_ENGINE_H

#include <cstdint>

#include "engine/engine.h"
#include "lib_fixtures.h"
#include "tessivar.h"

namespace test_support {

using tessivar_test::make_param;

class Engine : public tessivar_test::EngineOwner {
public:
    Engine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh)
        : EngineOwner(sw, sh, dw, dh, tessivar_test::Blocks::aligned) {}

    void set_config(int32_t key, int32_t value) { set(key, value); }
};

}  // namespace test_support

#endif  // TESSIVAR_TESTS_TEST_ENGINE_H
