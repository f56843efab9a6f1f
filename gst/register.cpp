/*
 * Registers the elements and the type finder in a plugin, with register_elements also serving as
 * the init function of the static one. The chain stops at the first failure and returns false.
 */
#include "register.h"

#include "tessivarcolor.h"
#include "tessivardemux.h"
#include "tessivarfilesrc.h"
#include "typefind.h"

namespace tessivar_gst {

gboolean register_elements(GstPlugin* plugin) {
    return gst_element_register(plugin, "tessivarcolor", GST_RANK_NONE, TESSIVAR_TYPE_COLOR) &&
           gst_element_register(plugin, "tessivarfilesrc", GST_RANK_NONE, TESSIVAR_TYPE_FILE_SRC) &&
           // Ranked, so that decodebin and playbin plug it for the type finder's caps.
           gst_element_register(plugin, "tessivardemux", GST_RANK_PRIMARY, TESSIVAR_TYPE_DEMUX) &&
           register_typefind(plugin);
}

gboolean register_static() {
    // The local static runs the registration on the first call only, even with several threads. A
    // failure is remembered as well, and later calls do not retry.
    static gboolean done = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "tessivar", "Tessivar thermal colour engine", register_elements,
        TESSIVAR_GST_VERSION, "unknown", "tessivar", "Tessivar", "Tessivar");
    return done;
}

}  // namespace tessivar_gst
