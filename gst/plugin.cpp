// The loadable GStreamer plugin "tessivar".
#include <gst/gst.h>

#include "register.h"

// GST_PLUGIN_DEFINE puts PACKAGE into the plugin description as its source module, so it has to be
// defined before that macro is used.
#define PACKAGE "tessivar"

static gboolean plugin_init(GstPlugin* plugin) { return tessivar_gst::register_elements(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tessivar,
                  "Tessivar thermal colour engine: pseudo-colour pictures from 14/16-bit thermal frames",
                  plugin_init, TESSIVAR_GST_VERSION, "unknown", "tessivar", "Tessivar")
