// Test engine for the auxiliary operations.
#ifndef TESSIVAR_TESTS_AUX_ENGINE_H
#define TESSIVAR_TESTS_AUX_ENGINE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tessivar.h"

namespace auxtest {

// Hand-built engine: a zeroed record with the sizes set and the four chroma
// work planes laid out back to back as in the work memory, followed by a
// guard area, all in one block filled with a known pattern.
class AuxEngine {
public:
    static constexpr uint8_t kPattern = 0xC3;
    static constexpr uint32_t kGuard = 256;

    AuxEngine(uint16_t src_w, uint16_t src_h, uint16_t dst_w, uint16_t dst_h) {
        std::memset(&engine_, 0, sizeof(engine_));
        engine_.src_width = engine_.active_width = src_w;
        engine_.src_height = engine_.active_height = src_h;
        engine_.dst_width = dst_w;
        engine_.dst_height = dst_h;
        const uint32_t half = (uint32_t(dst_w) * dst_h) / 2;
        plane_ = (half + 127u) / 128u * 128u;
        work_.assign(4 * size_t(plane_) + kGuard, kPattern);
        engine_.nr_u_in = work_.data();
        engine_.nr_v_in = work_.data() + plane_;
        engine_.nr_u_out = work_.data() + 2 * size_t(plane_);
        engine_.nr_v_out = work_.data() + 3 * size_t(plane_);
    }
    AuxEngine(const AuxEngine&) = delete;
    AuxEngine& operator=(const AuxEngine&) = delete;

    CE_Engine* get() { return &engine_; }
    void set_strength(int32_t strength) { engine_.nr_strength = uint8_t(strength); }

    // Whole work block, for checks that nothing outside the planes changes.
    const uint8_t* work() const { return work_.data(); }
    size_t work_size() const { return work_.size(); }

private:
    CE_Engine engine_;
    uint32_t plane_ = 0;
    std::vector<uint8_t> work_;
};

}  // namespace auxtest

#endif  // TESSIVAR_TESTS_AUX_ENGINE_H
