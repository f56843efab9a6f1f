// A deterministic synthetic thermal scene for demonstrations and tests: a
// room at about 21 C with a cold window, a person, a hot mug and a warm
// radiator, with mild sensor noise. Values are raw counts of a typical
// 16-bit radiometric camera, made from temperatures with the calibration
// returned alongside.
#pragma once

#include "tessivar_host/frame.h"

namespace tessivar_host {

RawFrame demo_scene(uint32_t width, uint32_t height, Calibration* calibration);

}  // namespace tessivar_host
