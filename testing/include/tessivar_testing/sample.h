// The calibration of the sample camera (a FLIR SC660, the constants of the
// sample files' camera records), for tests that need real radiometry
// without reading a file.
#pragma once

#include "tessivar_host/frame.h"

namespace tessivar_testing {

// Planck R1 21106.77, B 1501, F 1, O -7340, R2 0.012545258; emissivity 0.95,
// object distance 1 m, reflected, atmospheric and window temperatures
// 20 C, window transmission 1, relative humidity 50 %.
tessivar_host::Calibration sample_calibration();

}  // namespace tessivar_testing
