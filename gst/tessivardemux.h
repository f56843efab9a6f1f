// tessivardemux: a recorded thermal file (camera sequence, FFF record or
// radiometric JPEG) from upstream bytes to GRAY16_LE frames, so that
// decodebin, uridecodebin and playbin open such files (with the type finder
// of typefind.h). The bytes are gathered up to the end of the stream (at
// most 512 MiB), then the frames go out one a buffer, timed as
// tessivarfilesrc times them, after the sticky calibration event. It does
// not seek; tessivarfilesrc reads files of any length and seeks.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define TESSIVAR_TYPE_DEMUX (tessivar_demux_get_type())
G_DECLARE_FINAL_TYPE(TessivarDemux, tessivar_demux, TESSIVAR, DEMUX, GstElement)

G_END_DECLS
