// The stream's radiometric calibration travels from tessivarfilesrc (or
// from an application, for a live camera) to tessivarcolor as a sticky
// custom downstream event holding a GstStructure named
// "tessivar/calibration". Its fields, all doubles and all optional (a field
// left out takes the default in brackets):
//   planck-r1, planck-b, planck-f, planck-o, planck-r2 [0]: the Planck
//     constants; kelvin-per-count, kelvin-offset [0]: a camera's linear
//     output instead (kelvin = kelvin-per-count x raw + kelvin-offset, used
//     when kelvin-per-count is above 0);
//   emissivity [1], object-distance [0, metres], reflected-temp,
//     atmospheric-temp, window-temp [20, degrees Celsius],
//     window-transmission [1], relative-humidity [50, percent];
//   atmosphere-alpha1, -alpha2, -beta1, -beta2, -x [0]: the camera's
//     atmospheric transmission constants;
// and camera-model, a string. An event whose constants are not usable turns
// temperatures off. Being sticky, it reaches elements linked later and
// passes through queues, tees and other elements that forward events; a new
// stream-start clears it.
#pragma once

#include <gst/gst.h>

#include "tessivar_host/frame.h"

namespace tessivar_gst {

constexpr const char* kCalibrationEventName = "tessivar/calibration";

GstEvent* calibration_event_new(const tessivar_host::Calibration& cal);

// True when event is a calibration event; fills *cal with its values.
bool calibration_event_parse(GstEvent* event, tessivar_host::Calibration* cal);

}  // namespace tessivar_gst
