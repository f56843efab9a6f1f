// The file's radiometric calibration travels from tessivarfilesrc to
// tessivarcolor as a sticky custom downstream event holding a GstStructure
// named "tessivar/calibration" (fields: planck-r1, planck-b, planck-f,
// planck-o, planck-r2, emissivity, object-distance, reflected-temp,
// atmospheric-temp, window-temp, window-transmission, relative-humidity,
// atmosphere-alpha1, -alpha2, -beta1, -beta2 and -x (the camera's
// atmospheric transmission constants), all doubles, degrees Celsius, metres
// and percent, and
// camera-model, a string). Being sticky, it reaches elements linked later
// and passes through queues, tees and other elements that forward events;
// a new stream-start clears it.
#pragma once

#include <gst/gst.h>

#include "tessivar_host/frame.h"

namespace tessivar_gst {

constexpr const char* kCalibrationEventName = "tessivar/calibration";

GstEvent* calibration_event_new(const tessivar_host::Calibration& cal);

// True when event is a calibration event; fills *cal with its values.
bool calibration_event_parse(GstEvent* event, tessivar_host::Calibration* cal);

}  // namespace tessivar_gst
