/*
 * Fills a calibration with fixed constants and returns it by value, so a test can change its own
 * copy without affecting later calls.
 */
#include "tessivar_testing/sample.h"

namespace tessivar_testing {

tessivar_host::Calibration sample_calibration() {
    tessivar_host::Calibration c;
    c.planck_r1 = 21106.77;
    c.planck_b = 1501;
    c.planck_f = 1;
    c.planck_o = -7340;
    c.planck_r2 = 0.012545258;
    c.emissivity = 0.95;
    c.object_distance = 1;
    c.reflected_temp = 20;
    c.atmospheric_temp = 20;
    c.window_temp = 20;
    c.window_transmission = 1;
    c.relative_humidity = 50;
    return c;
}

}  // namespace tessivar_testing
