// The type finder of recorded thermal files, so that decodebin,
// uridecodebin and playbin open them through tessivardemux: camera
// sequences and FFF records ("FFF\0" at the start) and radiometric JPEGs
// (APP1 "FLIR" segments before the image data), as
// application/x-tessivar-thermal with container=fff or jpeg. It runs ahead
// of the stock JPEG finder; JPEGs without camera data are left to that one.
#pragma once

#include <gst/gst.h>

#define TESSIVAR_THERMAL_CAPS "application/x-tessivar-thermal"

namespace tessivar_gst {

gboolean register_typefind(GstPlugin* plugin);

}  // namespace tessivar_gst
