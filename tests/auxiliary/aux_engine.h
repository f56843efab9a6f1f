// Test engine for the auxiliary operations: the shared engine owner with
// guarded blocks (the work memory filled with a known pattern and followed
// by a guard area of the same pattern, so tests can check which bytes an
// operation wrote).
#ifndef TESSIVAR_TESTS_AUX_ENGINE_H
#define TESSIVAR_TESTS_AUX_ENGINE_H

#include <cstdint>

#include "engine/engine.h"
#include "lib_fixtures.h"
#include "tessivar.h"

namespace auxtest {

class AuxEngine : public tessivar_test::EngineOwner {
public:
    static constexpr uint8_t kPattern = 0xC3;

    AuxEngine(uint32_t src_w, uint32_t src_h, int32_t dst_w, int32_t dst_h)
        : EngineOwner(src_w, src_h, dst_w, dst_h, tessivar_test::Blocks::guarded, kPattern) {}

    void set_strength(int32_t strength) { set(CE_KEY_NR_STRENGTH, strength); }
};

}  // namespace auxtest

#endif  // TESSIVAR_TESTS_AUX_ENGINE_H
