#include "typefind.h"

#include <cstring>

#include "tessivar_host/flir.h"

namespace tessivar_gst {

namespace {

GstStaticCaps fff_caps = GST_STATIC_CAPS(TESSIVAR_THERMAL_CAPS ", container = (string) fff");
GstStaticCaps jpeg_caps = GST_STATIC_CAPS(TESSIVAR_THERMAL_CAPS ", container = (string) jpeg");

// A JPEG whose APP1 segments hold "FLIR" camera data, found among the
// segments before the first scan (where cameras put them).
bool radiometric_jpeg(GstTypeFind* tf) {
    guint64 off = 2;  // past the start-of-image marker
    for (int steps = 0; steps < 4096; ++steps) {
        const guint8* m = gst_type_find_peek(tf, off, 4);
        if (!m || m[0] != 0xFF) return false;
        const guint8 marker = m[1];
        if (marker == 0xFF) {  // fill byte
            off += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            off += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // scan or end: image data follows
        const guint len = guint(m[2]) << 8 | m[3];
        if (len < 2) return false;
        if (marker == 0xE1 && len >= 7) {
            const guint8* id = gst_type_find_peek(tf, off + 4, 5);
            if (id && std::memcmp(id, "FLIR\0", 5) == 0) return true;
        }
        off += 2 + guint64(len);
    }
    return false;
}

void find(GstTypeFind* tf, gpointer) {
    const guint8* head = gst_type_find_peek(tf, 0, 4);
    if (!head) return;
    if (tessivar_host::is_fff(head, 4)) {
        gst_type_find_suggest(tf, GST_TYPE_FIND_LIKELY, gst_static_caps_get(&fff_caps));
        return;
    }
    // Ahead of the stock JPEG finder (which ranks PRIMARY + 15), and certain, so that a
    // radiometric JPEG is opened by tessivardemux; other JPEGs are left to it.
    if (tessivar_host::is_jpeg(head, 3) && radiometric_jpeg(tf))
        gst_type_find_suggest(tf, GST_TYPE_FIND_MAXIMUM, gst_static_caps_get(&jpeg_caps));
}

}  // namespace

gboolean register_typefind(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_from_string(TESSIVAR_THERMAL_CAPS);
    const gboolean ok = gst_type_find_register(plugin, "tessivar-thermal", GST_RANK_PRIMARY + 50, find, "seq,fff,jpg,jpeg",
                                               caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return ok;
}

}  // namespace tessivar_gst
