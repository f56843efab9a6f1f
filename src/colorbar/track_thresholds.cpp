// Rewrites the single-region threshold pair into the closed raw range of the
// alarm mode, so the region mask and the raw-to-colour table test lo..hi.
#include "colorbar/colorbar.h"

namespace tessivar {

void track_thresholds(const CE_Engine* engine, CE_FrameData* frame) {
    uint16_t& lo = frame->region_lo_raw[0];
    uint16_t& hi = frame->region_hi_raw[0];
    switch (engine->alarm_mode) {
        case CE_ALARM_ABOVE_SOLID:
        case CE_ALARM_ABOVE:  // above hi
            lo = hi;
            hi = 16383;
            break;
        case CE_ALARM_BELOW_SOLID:
        case CE_ALARM_BELOW:
        case CE_ALARM_BELOW_2:  // below lo
            hi = lo;
            lo = 0;
            break;
        case CE_ALARM_ONE_SIDE:  // one side, told by the form of the pair
            if (lo == 0) {
                lo = hi;
                hi = 16383;
            } else if (hi == 16383) {
                hi = lo;
                lo = 0;
            }
            break;
        default:  // between, multi-region (and modes the band layout refuses)
            break;
    }
}

}  // namespace tessivar
