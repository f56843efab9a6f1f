/*
 * Carries a Calibration through a pipeline as a custom event and back again. Writing and reading
 * both walk the one table, which pairs a field name with the member that holds its double, so an
 * entry added there travels in both directions without further code. The camera model is a string
 * and therefore handled by hand on each side. The reader matches event type and structure name
 * before it looks at a field.
 */
#include "calibration_event.h"

namespace tessivar_gst {

namespace {

struct Field {
    const char* name;
    double tessivar_host::Calibration::*member;
};

// The names are what an application has to write when it builds the event itself, so renaming one
// breaks such senders silently: the reader would just keep the default.
const Field kFields[] = {
    {"planck-r1", &tessivar_host::Calibration::planck_r1},
    {"planck-b", &tessivar_host::Calibration::planck_b},
    {"planck-f", &tessivar_host::Calibration::planck_f},
    {"planck-o", &tessivar_host::Calibration::planck_o},
    {"planck-r2", &tessivar_host::Calibration::planck_r2},
    {"emissivity", &tessivar_host::Calibration::emissivity},
    {"object-distance", &tessivar_host::Calibration::object_distance},
    {"reflected-temp", &tessivar_host::Calibration::reflected_temp},
    {"atmospheric-temp", &tessivar_host::Calibration::atmospheric_temp},
    {"window-temp", &tessivar_host::Calibration::window_temp},
    {"window-transmission", &tessivar_host::Calibration::window_transmission},
    {"relative-humidity", &tessivar_host::Calibration::relative_humidity},
    // The camera's atmospheric transmission constants (temperatures use them).
    {"atmosphere-alpha1", &tessivar_host::Calibration::alpha1},
    {"atmosphere-alpha2", &tessivar_host::Calibration::alpha2},
    {"atmosphere-beta1", &tessivar_host::Calibration::beta1},
    {"atmosphere-beta2", &tessivar_host::Calibration::beta2},
    {"atmosphere-x", &tessivar_host::Calibration::trans_x},
    // A camera's linear output (kelvin = kelvin-per-count x raw +
    // kelvin-offset), in place of the Planck constants when above 0.
    {"kelvin-per-count", &tessivar_host::Calibration::linear_scale},
    {"kelvin-offset", &tessivar_host::Calibration::linear_offset},
};

}  // namespace

GstEvent* calibration_event_new(const tessivar_host::Calibration& cal) {
    GstStructure* s = gst_structure_new_empty(kCalibrationEventName);
    for (const Field& f : kFields) gst_structure_set(s, f.name, G_TYPE_DOUBLE, cal.*f.member, nullptr);
    gst_structure_set(s, "camera-model", G_TYPE_STRING, cal.camera_model.c_str(), nullptr);
    // The event takes ownership of s, so it is not freed here.
    return gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY, s);
}

bool calibration_event_parse(GstEvent* event, tessivar_host::Calibration* cal) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_STICKY) return false;
    const GstStructure* s = gst_event_get_structure(event);
    if (!s || !gst_structure_has_name(s, kCalibrationEventName)) return false;
    // Filled from defaults and copied out at the end, so a field that is absent or not a double
    // never keeps a value *cal held before, and *cal is untouched when the result is false.
    tessivar_host::Calibration c;
    for (const Field& f : kFields) {
        double v;
        if (gst_structure_get_double(s, f.name, &v)) c.*f.member = v;
    }
    if (const char* model = gst_structure_get_string(s, "camera-model")) c.camera_model = model;
    *cal = c;
    return true;
}

}  // namespace tessivar_gst
