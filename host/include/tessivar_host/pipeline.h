// Driving the colour engine for one stream of frames: engine memory and
// creation, configuration, and per frame the colour-bar calculation, the
// colour map and the optional noise reduction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessivar.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/yuv_rgb.h"

namespace tessivar_host {

// One alarm range in engine units (0..16383), both ends included.
struct AlarmRange {
    uint16_t low = 0, high = kAlarmTop;
    static constexpr uint16_t kAlarmTop = 16383;
};

enum class AlarmKind { above, below, between };

struct AlarmRule {
    AlarmKind kind = AlarmKind::above;
    AlarmRange range;  // above: low is the threshold; below: high is
};

struct AlarmSetup {
    std::vector<AlarmRule> rules;   // empty: no alarm
    bool stretched = false;         // band on the bar: solid or stretched
    int style = -1;                 // engine alarm style; -1: 0 for one rule, 1 for several
    std::vector<Palette> palettes;  // one per rule (missing ones: solid red)
};

struct FrameResult {
    std::vector<uint8_t> yuv;        // NV16: Y plane, then interleaved U,V
    // RGB24, 20 pixels wide, bar_rows rows, the top row the hot end. With
    // alarms it is the legend of legend.h (256 rows, the picture's colours);
    // without, the engine's bar.
    std::vector<uint8_t> bar;
    uint32_t bar_rows = 0;           // rows drawn
    std::vector<uint32_t> color_lut; // 16384 packed YUV entries
    // With alarms: the engine's band gray levels per alarm (entry 0 only for
    // a single alarm), which the style-1 colouring spreads over the palette.
    std::vector<uint8_t> region_low_gray, region_high_gray;
    // With alarms: the engine's alarm label of every output pixel (0 = none,
    // r + 1 = alarm r), from its quantised, 3x3-smoothed frame.
    std::vector<uint8_t> region_map;
};

// Noise-reduction strengths with weights in the engine. For larger values the
// engine keeps the weights it had, and a new engine has none (every output
// pixel would be 0), so the pipeline refuses them.
constexpr int kMaxNrStrength = 104;

class Pipeline {
public:
    // Throws Error when the engine refuses the sizes or memory, or for a
    // noise-reduction strength outside 0..kMaxNrStrength (0 = off).
    Pipeline(uint32_t src_width, uint32_t src_height, uint32_t dst_width, uint32_t dst_height,
             const AlarmSetup& alarm, int nr_strength);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // raw: mapped frame (src size); gray: gray frame (src size); lut: the
    // raw-to-gray table (copied, the engine edits its copy). bar_low/high:
    // raw values at the ends of the gray scale.
    FrameResult process(const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray,
                        const std::vector<uint8_t>& lut, const Palette& palette, uint16_t bar_low,
                        uint16_t bar_high);
    // The same into a result kept from frame to frame: its buffers and the
    // pipeline's own work buffers are reused, so after the first frame this
    // allocates only for the alarm legend. raw and gray: src size, packed.
    void process_into(const uint16_t* raw, const uint8_t* gray, const std::vector<uint8_t>& lut,
                      const Palette& palette, uint16_t bar_low, uint16_t bar_high, FrameResult* out);

    uint32_t dst_width() const { return dst_w_; }
    uint32_t dst_height() const { return dst_h_; }
    int alarm_mode() const { return mode_; }
    int alarm_style() const { return style_; }
    const AlarmSetup& alarm() const { return alarm_; }
    // The alarm palettes as the engine takes them (256 entries per alarm).
    const std::vector<uint32_t>& alarm_palettes() const { return alarm_palettes_; }

private:
    uint32_t src_w_, src_h_, dst_w_, dst_h_;
    CE_MemTab tab_[2];
    CE_Engine* engine_ = nullptr;
    AlarmSetup alarm_;
    int mode_ = 0, style_ = 0, nr_ = 0;
    std::vector<uint32_t> alarm_palettes_;
    struct Work {
        std::vector<uint8_t> lut, region_map, lo_index, hi_index, lo_gray, hi_gray, filtered;
        std::vector<uint16_t> lo_raw, hi_raw;
        std::vector<uint32_t> gray_palette;
        std::vector<int> legend_regions;
    } work_;
};

// The RGB picture of an NV16 frame, with the engine's conversion.
std::vector<uint8_t> nv16_to_rgb(const std::vector<uint8_t>& yuv, uint32_t width, uint32_t height);

// Labels beside the colour bar: its top, middle and bottom values.
struct BarLabels {
    std::string top, middle, bottom;  // digits, '.', '-', 'C' and spaces
};

// Draws the colour bar (stretched to most of the height) and its labels
// onto an NV16 picture (Y plane, then interleaved U,V, no padding), on a
// dark panel at its right edge; clipped to the picture when it is narrow.
void overlay_bar_nv16(std::vector<uint8_t>& yuv, uint32_t width, uint32_t height, const std::vector<uint8_t>& bar,
                      uint32_t bar_rows, const BarLabels& labels);

// A legend for reports: the colour bar with a tick mark and a label at each
// given gray level (bar row), and lines of text (e.g. the scene's minimum
// and maximum, alarm statistics) in a strip below picture and bar. Glyphs
// are 5x7 dots enlarged to the picture's size (one dot per 240 rows); text
// may hold digits, '.', ',', '-', ' ', ':', '%', '(', ')', the degree sign (UTF-8)
// and the capitals A E F I K L M N P R S T W X.
struct LegendTick {
    uint8_t gray = 0;
    std::string text;
};
std::vector<uint8_t> compose_report(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                                    const std::vector<uint8_t>& bar, uint32_t bar_rows,
                                    const std::vector<LegendTick>& ticks, const std::vector<std::string>& footer,
                                    uint32_t* out_width, uint32_t* out_height);

// Width in pixels of text drawn s pixels per glyph dot (6 s per character,
// less the last gap), and the text drawn in white with a dark rim one dot
// wide at (x, y), its top-left corner, clipped to the W x H RGB picture.
// The glyphs are compose_report's, with every capital and '_'.
uint32_t text_width(const std::string& text, uint32_t s);
void draw_outlined_text(std::vector<uint8_t>& rgb, uint32_t W, uint32_t H, int64_t x, int64_t y, uint32_t s,
                        const std::string& text);

// The panel that compose_with_bar puts beside a picture: its width for a
// picture h rows high and labels of up to label_chars characters, and the
// panel itself drawn into caller memory (W x h RGB pixels, rows `stride`
// bytes apart; wider panels get more dark space on the right, narrower ones
// cut the labels).
uint32_t bar_panel_width(uint32_t h, size_t label_chars);
void draw_bar_panel(uint8_t* panel, size_t stride, uint32_t W, uint32_t h, const std::vector<uint8_t>& bar,
                    uint32_t bar_rows, const BarLabels& labels);
// The same panel in another byte order (the same colours: BGRx is the RGB
// panel's bytes reordered, x 255), straight into a packed picture.
void draw_bar_panel(uint8_t* panel, size_t stride, PixelFormat format, uint32_t W, uint32_t h,
                    const std::vector<uint8_t>& bar, uint32_t bar_rows, const BarLabels& labels);
// The same panel into NV16 planes (rgb_to_nv16 of the RGB panel, which is
// drawn into `scratch`, kept by the caller from frame to frame).
void draw_bar_panel_nv16(uint8_t* y, size_t y_stride, uint8_t* uv, size_t uv_stride, uint32_t W, uint32_t h,
                         const std::vector<uint8_t>& bar, uint32_t bar_rows, const BarLabels& labels,
                         std::vector<uint8_t>* scratch);

// A line of text (the glyphs of compose_report) in light gray on a dark
// strip across the bottom-left corner of a picture, e.g. the note of the
// pixels without a temperature; cut at the picture's right edge. Glyphs are
// enlarged as the colour bar's labels (one dot per 480 rows). Into a packed
// picture, or NV16 planes (the same colours through rgb_to_yuv).
void draw_note(uint8_t* dst, size_t stride, PixelFormat format, uint32_t w, uint32_t h, const std::string& text);
void draw_note_nv16(uint8_t* y, size_t y_stride, uint8_t* uv, size_t uv_stride, uint32_t w, uint32_t h,
                    const std::string& text);

// The picture with the colour bar beside it (a dark gap, then the bar
// stretched to the picture's height, then the labels). Returns the
// composed width in out_width.
std::vector<uint8_t> compose_with_bar(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                                      const std::vector<uint8_t>& bar, uint32_t bar_rows,
                                      const BarLabels& labels, uint32_t* out_width);
// The same in caller memory, without a copy of the picture: the composed
// width (the picture's own without bar rows), and the panel drawn beside a
// picture already in the first `width` columns of a composed_width x
// height RGB image whose rows are `stride` bytes apart.
uint32_t composed_width(uint32_t width, uint32_t height, uint32_t bar_rows, const BarLabels& labels);
void draw_bar_beside(uint8_t* rgb, size_t stride, uint32_t width, uint32_t height, const std::vector<uint8_t>& bar,
                     uint32_t bar_rows, const BarLabels& labels);

}  // namespace tessivar_host
