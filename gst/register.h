// Registers the plugin's elements with a plugin (the loadable module's
// init function, or a static registration in the tests).
#pragma once

#include <gst/gst.h>

namespace tessivar_gst {

gboolean register_elements(GstPlugin* plugin);

// Registers the elements as a static plugin of this process, once.
gboolean register_static();

}  // namespace tessivar_gst
