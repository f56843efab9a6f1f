// What is drawn on and around a rendered picture, for the tool and Python
// alike: the report legend's tick labels and footer lines, and the spot,
// box and hot/cold-spot marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/temperature.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/render.h"

namespace tessivar_host {

// "35.2°C", "308.4K", "95.4°F", or the raw count without a calibration.
std::string unit_text(const std::optional<Calibration>& cal, double raw, TemperatureUnit unit);

// The report legend's five ticks: the values at gray 255, 191, 128, 64 and 0.
std::vector<LegendTick> report_ticks(const Renderer& r, const std::vector<uint8_t>& gray_lut,
                                     const std::optional<Calibration>& cal, TemperatureUnit unit);

// "MIN 22.7°C AT 50,3  MAX 35.3°C AT 363,181" and one line per alarm:
// "ALARM 1: 1234 PX (0.40%) 5.34 CM2" (pixels whose value lies in the
// alarm's range; their area on the object where distance and field of view
// are known, see pixel_footprint_m2).
// "NO TEMPERATURE: 5 PX (0.01%)": the pixels of a frame of `count` that
// have no temperature, as the report footer and the GStreamer legend say it.
std::string undefined_note(uint64_t undefined, uint64_t count);
// The plain legend's note for a frame (width x height, rows `stride`
// samples apart): undefined_note where some of its pixels have no
// temperature under `cal`, "" otherwise (and without a calibration). The
// tool and Python draw it with draw_note at the composed picture's
// bottom-left, as the GStreamer element does.
std::string plain_legend_note(const uint16_t* px, uint32_t width, uint32_t height, size_t stride,
                              const std::optional<Calibration>& cal);

std::vector<std::string> report_footer(const RawFrame& f, const Renderer& r, const std::optional<Calibration>& cal,
                                       TemperatureUnit unit);

// Draws the boxes (outlines), spots (small squares) and, when hot_cold is
// given, its hot spot (+, max_x/max_y) and cold spot (x, min_x/min_y) on an
// RGB picture of the frame enlarged by scale, in white with a dark rim.
// Marks reaching past the picture are cut at its edges.
void draw_marks(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale,
                const std::vector<Region>& spots, const std::vector<Region>& boxes, const Measurement* hot_cold);

// A region drawn on the picture by draw_annotations.
enum class MarkKind { spot, box, ellipse, polygon, line };
struct Mark {
    MarkKind kind = MarkKind::spot;
    uint32_t x = 0, y = 0;      // spot: its pixel; line: its first end pixel
    uint32_t x1 = 0, y1 = 0;    // line: its last end pixel
    Region area;                // spot: the averaged square (1 x 1 for one pixel); box, ellipse: the box
    std::vector<Point> corners; // polygon: its corners in frame coordinates
    std::string label;          // drawn beside the mark (capitals, digits, '_', '-'); empty: none
};

// The name a region of this kind has when it is given none: Sp1, Sp2, ...
// for spots, Bx1 boxes, El1 ellipses, Po1 polygons, Li1 lines (profiles),
// numbered from 1 by index within its kind.
std::string default_label(MarkKind kind, size_t index);

// The glyph scale of labels on a picture of that height (one dot per 240 rows).
uint32_t label_scale(uint32_t picture_height);

// Draws the marks in order on an RGB picture of the frame enlarged by scale,
// in white with a dark rim: spots as small squares (an averaged spot also
// outlines its square), boxes as outlines, ellipses as the inscribed
// ellipse's outline, polygons as their closed outline, lines from pixel
// centre to pixel centre; then, when hot_cold is given, its hot spot (+)
// and cold spot (x) (labelled HOT and COLD when hot_cold_labels); then every
// label, beside its mark's top right corner (a line's: its first end; left
// of the mark where the picture ends). Lower-case letters are drawn as capitals. Everything is
// cut at the picture's edges. Spots and boxes are drawn as draw_marks draws them.
void draw_annotations(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale,
                      const std::vector<Mark>& marks, const Measurement* hot_cold, bool hot_cold_labels = false);

}  // namespace tessivar_host
