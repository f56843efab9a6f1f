// tessivarcolor: thermal GRAY16_LE frames to pseudo-colour pictures (NV16,
// RGB or BGRx) through the Tessivar engine, with AGC, palettes, isotherm
// alarms, noise reduction, an optional colour-bar legend and per-frame
// statistics posted as element messages.
#pragma once

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define TESSIVAR_TYPE_COLOR (tessivar_color_get_type())
G_DECLARE_FINAL_TYPE(TessivarColor, tessivar_color, TESSIVAR, COLOR, GstVideoFilter)

#define TESSIVAR_TYPE_SPAN_MODE (tessivar_span_mode_get_type())
GType tessivar_span_mode_get_type(void);
#define TESSIVAR_TYPE_SPAN_UNIT (tessivar_span_unit_get_type())
GType tessivar_span_unit_get_type(void);
#define TESSIVAR_TYPE_ALARM_BAND (tessivar_alarm_band_get_type())
GType tessivar_alarm_band_get_type(void);
#define TESSIVAR_TYPE_LEGEND_POSITION (tessivar_legend_position_get_type())
GType tessivar_legend_position_get_type(void);
#define TESSIVAR_TYPE_RAW_MAP (tessivar_raw_map_get_type())
GType tessivar_raw_map_get_type(void);
#define TESSIVAR_TYPE_UNIT (tessivar_unit_get_type())
GType tessivar_unit_get_type(void);

G_END_DECLS
