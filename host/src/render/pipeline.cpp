/*
 * Sets up an engine for fixed source and output sizes, colours frames through it into NV16
 * pictures with a colour bar, and draws that bar, its labels and notes onto pictures. The
 * constructor settles the alarm mode, style and palettes once; a frame then passes through bar
 * calculation, colour mapping, a redrawn legend when alarms are set, and noise reduction when its
 * strength is above zero. Work buffers in work_ are reused from one frame to the next, so calls on
 * one Pipeline must not overlap. The drawing functions keep no state: they take the finished bar
 * with its row count, and share one dot font that clips to the picture.
 */
#include "tessivar_host/pipeline.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tessivar_host/frame.h"
#include "tessivar_host/legend.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/result_text.h"
#include "tessivar_host/yuv_rgb.h"

namespace tessivar_host {

namespace {

// Turns an engine return code into an exception; what names the step that failed and rc travels
// with it.
void check(int32_t rc, const char* what) {
    if (rc != CE_OK) throw EngineError(what, rc);
}

// Sends a single key and value per call, so settings reach the engine in the order of the calls.
void set_config(CE_Engine* e, int32_t key, int32_t value) {
    CE_ConfigItem item{key, value};
    check(CE_SetConfig(e, CE_CFG_SINGLE, &item, sizeof item), "engine configuration");
}

}  // namespace

// Validates the arguments before any engine memory exists, so a refusal there has nothing to
// release. After that the order is fixed: size the memory, allocate it, create the engine in it,
// then configure the engine.
Pipeline::Pipeline(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, const AlarmSetup& alarm, int nr)
    : src_w_(sw), src_h_(sh), dst_w_(dw), dst_h_(dh), tab_{}, alarm_(alarm), nr_(nr) {
    if (sw < CE_MIN_DIMENSION || sh < CE_MIN_DIMENSION || dw < CE_MIN_DIMENSION || dh < CE_MIN_DIMENSION)
        throw Error("frame " + std::to_string(sw) + "x" + std::to_string(sh) + " (output " +
                    std::to_string(dw) + "x" + std::to_string(dh) +
                    ") is below the engine's 32x32 minimum");
    // The source size is later narrowed to 16 bits for the engine's frame_width and frame_height;
    // 65536 would arrive there as 0.
    if (sw > 65535 || sh > 65535 || dw > 65535 || dh > 65535) throw Error("frame size too large for the engine");
    // The per-region tables in process_into hold CE_MAX_REGIONS entries and are indexed by rule
    // number, so this limit keeps those writes in range.
    if (alarm_.rules.size() > CE_MAX_REGIONS) throw Error("too many alarm ranges (at most 128)");
    if (nr < 0 || nr > kMaxNrStrength)
        throw Error("noise-reduction strength " + std::to_string(nr) +
                    " has no weights in the engine (0..104 do); the picture would be blank");
    CE_CreateParam p{};
    p.src_width = sw;
    p.src_height = sh;
    p.dst_width = int32_t(dw);
    p.dst_height = int32_t(dh);
    // Fills tab_ with the memory needed for these sizes; the allocation and the engine creation
    // below both work from it. The memory limit gets its own message because the output size is
    // what the user can change.
    int32_t rc = CE_GetMemSize(&p, tab_);
    if (rc == CE_ERR_MEM_LIMIT)
        throw EngineError("output " + std::to_string(dw) + "x" + std::to_string(dh) + " needs more engine memory than allowed", rc);
    check(rc, "engine memory sizing");
    check(CE_AllocMemTab(tab_, 2), "engine memory allocation");
    rc = CE_Create(&p, tab_, &engine_);
    if (rc != CE_OK) {
        // A constructor that throws never runs the destructor, so the memory must be released here
        // before check raises the error.
        CE_FreeMemTab(tab_, 2);
        check(rc, "engine creation");
    }
    if (!alarm_.rules.empty()) {
        // Several rules share one mode whatever their kinds, and alarm_.stretched then plays no
        // part in choosing it.
        const bool multi = alarm_.rules.size() > 1;
        if (multi) {
            mode_ = 9;
        } else {
            // With a single rule the kind gives 1, 2 or 3, and stretching adds 4: a stretched
            // "below" rule becomes 2 + 4 = 6.
            switch (alarm_.rules[0].kind) {
            case AlarmKind::above: mode_ = alarm_.stretched ? 5 : 1; break;
            case AlarmKind::below: mode_ = alarm_.stretched ? 6 : 2; break;
            case AlarmKind::between: mode_ = alarm_.stretched ? 7 : 3; break;
            }
        }
        // A negative style means the caller left it open: 1 is then used for several rules and 0
        // for one.
        style_ = alarm_.style >= 0 ? alarm_.style : (multi ? 1 : 0);
        set_config(engine_, CE_KEY_ALARM_MODE, mode_);
        set_config(engine_, CE_KEY_ALARM_STYLE, style_);
        // Room for at least two palettes, even with one rule. One rule gives 2 * 256 = 512
        // entries, three rules give 768.
        size_t count = std::max<size_t>(alarm_.rules.size(), 2);
        alarm_palettes_.resize(count * 256);
        Palette red = solid_palette(Rgb{255, 0, 0});
        for (size_t k = 0; k < count; ++k) {
            // A slot without a palette of its own is filled with solid red, so the table handed to
            // the engine has no unset entries.
            const Palette& src = k < alarm_.palettes.size() ? alarm_.palettes[k] : red;
            std::copy(src.begin(), src.end(), alarm_palettes_.begin() + k * 256);
        }
    }
    // Strength 0 sends no setting, and process_into skips the filter under the same condition; the
    // two tests must stay in step.
    if (nr_ > 0) set_config(engine_, CE_KEY_NR_STRENGTH, nr_);
}

// Releases the same two table entries that the constructor allocated; the engine was created in
// that memory.
Pipeline::~Pipeline() { CE_FreeMemTab(tab_, 2); }

// The checked form for whole vectors. It compares the raw and gray sizes with the source size,
// which process_into cannot do with bare pointers, and returns a fresh result.
FrameResult Pipeline::process(const std::vector<uint16_t>& raw, const std::vector<uint8_t>& gray,
                              const std::vector<uint8_t>& lut_in, const Palette& palette,
                              uint16_t bar_low, uint16_t bar_high) {
    const size_t src_px = size_t(src_w_) * src_h_;
    if (raw.size() != src_px || gray.size() != src_px)
        throw Error("frame buffers do not match the engine's size");
    FrameResult out;
    process_into(raw.data(), gray.data(), lut_in, palette, bar_low, bar_high, &out);
    return out;
}

// Both pictures must hold src_w_ * src_h_ values, as only the table's size can be checked here.
// Passing the same result again reuses its buffers; what it held before is overwritten or cleared.
void Pipeline::process_into(const uint16_t* raw, const uint8_t* gray, const std::vector<uint8_t>& lut_in,
                            const Palette& palette, uint16_t bar_low, uint16_t bar_high, FrameResult* result) {
    const size_t src_px = size_t(src_w_) * src_h_, dst_px = size_t(dst_w_) * dst_h_;
    if (lut_in.size() != CE_RAW_LEVELS) throw Error("frame buffers do not match the engine's size");
    FrameResult& out = *result;
    // Work buffers kept from frame to frame, cleared as new ones would be.
    std::vector<uint8_t>& lut = work_.lut;
    // The engine is given this copy, so the caller's table stays as it was. The legend further
    // down reads lut_in, not the copy.
    lut.assign(lut_in.begin(), lut_in.end());
    std::vector<uint32_t>& gray_palette = work_.gray_palette;
    gray_palette.assign(256, 0);
    const bool alarms = !alarm_.rules.empty();
    // With alarms set, the region map and gray bounds are written straight into the result.
    // Without them the engine still gets valid buffers, but from work_.
    std::vector<uint8_t>& region_map = alarms ? out.region_map : work_.region_map;
    region_map.assign(dst_px, 0);
    std::vector<uint8_t>& lo_index = work_.lo_index;
    std::vector<uint8_t>& hi_index = work_.hi_index;
    std::vector<uint8_t>& lo_gray = alarms ? out.region_low_gray : work_.lo_gray;
    std::vector<uint8_t>& hi_gray = alarms ? out.region_high_gray : work_.hi_gray;
    std::vector<uint16_t>& lo_raw = work_.lo_raw;
    std::vector<uint16_t>& hi_raw = work_.hi_raw;
    // Full size whatever the number of rules, and zeroed so that bounds from an earlier frame
    // cannot show through.
    for (auto* v : {&lo_index, &hi_index, &lo_gray, &hi_gray}) v->assign(CE_MAX_REGIONS, 0);
    lo_raw.assign(CE_MAX_REGIONS, 0);
    hi_raw.assign(CE_MAX_REGIONS, 0);
    // A reused result may still hold region data from a frame with alarms; empty vectors tell the
    // reader there is none.
    if (!alarms) {
        out.region_map.clear();
        out.region_low_gray.clear();
        out.region_high_gray.clear();
    }

    CE_ColorParam param{};
    param.alarm_enable = alarm_.rules.empty() ? 0 : 1;
    param.source = 0;
    param.bar_upper = 255;
    param.bar_lower = 0;
    param.region_total = uint8_t(alarm_.rules.size());
    param.bar_raw_low = bar_low;
    param.bar_raw_high = bar_high;
    param.frame_width = uint16_t(src_w_);
    param.frame_height = uint16_t(src_h_);
    // Thresholds in the host's form for the mode: one-sided rules carry the
    // threshold in both entries, so no table edit ever looks below raw 0.
    for (size_t i = 0; i < alarm_.rules.size(); ++i) {
        const AlarmRule& r = alarm_.rules[i];
        // The multi-region mode takes true intervals, so the open end of a one-sided rule is
        // filled in. "Above 5000" becomes 5000..kAlarmTop here, but 5000 and 5000 in the
        // single-rule branch below.
        if (mode_ == CE_ALARM_MULTI_REGION) {
            lo_raw[i] = r.kind == AlarmKind::below ? 0 : r.range.low;
            hi_raw[i] = r.kind == AlarmKind::above ? AlarmRange::kAlarmTop : r.range.high;
        } else if (r.kind == AlarmKind::above) {
            lo_raw[i] = hi_raw[i] = r.range.low;
        } else if (r.kind == AlarmKind::below) {
            lo_raw[i] = hi_raw[i] = r.range.high;
        } else {
            lo_raw[i] = r.range.low;
            hi_raw[i] = r.range.high;
        }
    }

    // The engine is handed pointers into the vectors above, so none of them may be resized between
    // here and the colour map call.
    CE_FrameData fd{};
    fd.gray_lut = lut.data();
    fd.gray_image = gray;
    fd.region_map = region_map.data();
    fd.region_lo_index = lo_index.data();
    fd.region_hi_index = hi_index.data();
    fd.region_lo_gray = lo_gray.data();
    fd.region_hi_gray = hi_gray.data();
    fd.region_lo_raw = lo_raw.data();
    fd.region_hi_raw = hi_raw.data();
    fd.raw_image = raw;
    fd.value_image = nullptr;
    fd.gray_palette = gray_palette.data();
    fd.color_palette = palette.data();
    // Without rules there is no alarm palette table, and the pointer is null rather than one to an
    // empty vector.
    fd.alarm_palettes = alarm_palettes_.empty() ? nullptr : alarm_palettes_.data();

    // NV16 takes two bytes per pixel: a full luma plane, then a chroma plane of the same size with
    // U and V in turn.
    out.yuv.assign(2 * dst_px, 0);
    // Sized for the largest bar, 256 rows, and cut to the rows really drawn once the engine has
    // reported them.
    out.bar.assign(256 * CE_BAR_ROW_BYTES, 0);
    out.color_lut.assign(CE_RAW_LEVELS, 0);
    CE_ColorMapOut mo{};
    mo.yuv_out = out.yuv.data();
    mo.bar_image = out.bar.data();
    mo.color_lut = out.color_lut.data();

    // The bar calculation comes first and the colour map second, on the same param and fd. Only
    // the second call receives the output buffers.
    check(CE_ColorBarCalc_Process(engine_, &param, &fd), "colour-bar calculation");
    check(CE_ColorMap_Process(engine_, &param, &fd, &mo), "colour map");
    // The plain path reports the rows it draws; the alarm paths report one
    // fewer than they draw (upper - lower rows plus the top entry).
    out.bar_rows = std::min<uint32_t>(param.alarm_enable ? mo.bar_rows + 1 : mo.bar_rows, 256);
    // Keeps the vector's size equal to bar_rows * CE_BAR_ROW_BYTES, the relation that
    // overlay_bar_nv16 tests before it draws.
    out.bar.resize(size_t(out.bar_rows) * CE_BAR_ROW_BYTES);
    if (param.alarm_enable) {
        // The legend from the picture's own colouring rules (see legend.h).
        uint16_t frame_low = 0, frame_high = 0;
        // The legend needs the lowest and highest raw values of this frame as well as the bar's
        // own limits.
        frame_range(raw, src_px, &frame_low, &frame_high);
        // Must follow the engine calls, because lo_gray and hi_gray are zero until the engine has
        // had them.
        AlarmColours colours(palette, alarm_palettes_, style_, mode_ == CE_ALARM_MULTI_REGION, lo_gray, hi_gray);
        legend_regions(alarm_.rules, lut_in, bar_low, bar_high, frame_low, frame_high, &work_.legend_regions);
        // Replaces the engine's bar in out.bar, which is why the row count is set anew to 256
        // after it.
        legend_image(colours, work_.legend_regions, &out.bar);
        out.bar_rows = 256;
    }
    if (nr_ > 0) {
        // The filter writes to a second buffer, and the swap then makes that the result. The
        // unfiltered picture's memory stays in work_ for the next frame, so no picture is copied.
        std::vector<uint8_t>& filtered = work_.filtered;
        filtered.resize(out.yuv.size());
        check(CE_YUVNR_Process(engine_, out.yuv.data(), filtered.data()), "noise reduction");
        out.yuv.swap(filtered);
    }
}

std::vector<uint8_t> nv16_to_rgb(const std::vector<uint8_t>& yuv, uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // A buffer that is too short is refused before the conversion reads it; a longer one is
    // accepted.
    if (yuv.size() < 2 * size_t(w) * h) throw Error("NV16 picture smaller than its size");
    nv16_to_rgb(nv16_view(yuv.data(), w, h), rgb.data(), size_t(w) * 3, PixelFormat::rgb);
    return rgb;
}

namespace {

// Declared ahead because glyph falls back on it for characters it does not hold itself.
const uint8_t* glyph_basic(char c);

// 5x7 glyphs, one byte per row, bit 4 = leftmost column: digits, '.', '-',
// ' ', the degree sign (UTF-8 0xC2 0xB0; the lead byte takes no room), ':',
// ',', '%', '(', ')' and the capitals the legends use.
const uint8_t* glyph(char c) {
    static const uint8_t degree[7] = {0x0C, 0x12, 0x12, 0x0C, 0, 0, 0};
    static const uint8_t colon[7] = {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
    static const uint8_t percent[7] = {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03};
    static const uint8_t open[7] = {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02};
    static const uint8_t close[7] = {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08};
    // Searched from the start for each character. 'C' is absent because glyph_basic supplies it,
    // and lower-case letters are in neither, so they come out blank.
    static const struct {
        char c;
        uint8_t rows[7];
    } letters[] = {{'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
                   {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
                   {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
                   {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
                   {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
                   {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
                   {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}},
                   {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
                   // The rest of the capitals, for region labels.
                   {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
                   {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
                   {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
                   {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
                   {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
                   {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {'_', {0, 0, 0, 0, 0, 0, 0x1F}}};
    // Compared as a char literal, so the test holds whether char is signed or not.
    if (c == '\xB0') return degree;
    static const uint8_t comma[7] = {0, 0, 0, 0, 0x0C, 0x04, 0x08};
    if (c == ',') return comma;
    if (c == ':') return colon;
    if (c == '%') return percent;
    if (c == '(') return open;
    if (c == ')') return close;
    for (const auto& l : letters)
        if (l.c == c) return l.rows;
    return glyph_basic(c);
}

// Last stop of the lookup. An unknown character gives the blank glyph, never null, so callers can
// index the rows without a check, and the character still takes up its cell.
const uint8_t* glyph_basic(char c) {
    static const uint8_t digits[10][7] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const uint8_t dot[7] = {0, 0, 0, 0, 0, 0x0C, 0x0C};
    static const uint8_t minus[7] = {0, 0, 0, 0x1F, 0, 0, 0};
    static const uint8_t cee[7] = {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
    static const uint8_t blank[7] = {0, 0, 0, 0, 0, 0, 0};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == '.') return dot;
    if (c == '-') return minus;
    if (c == 'C') return cee;
    return blank;
}

// Calls plot(x, y) for every dot of text with its top-left corner at
// (x, y), s pixels per glyph dot, clipped to W x H.
template <typename Plot>
void for_text_dots(uint32_t W, uint32_t H, int64_t x, int64_t y, uint32_t s, const std::string& text, Plot plot) {
    // Counts drawn characters, not bytes, and starts at -1 because it is raised before use. "25°C"
    // is five bytes but fills cells 0 to 3.
    int64_t cell = -1;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\xC2') continue;  // UTF-8 lead byte of the degree sign
        ++cell;
        const uint8_t* g = glyph(text[k]);
        // Walks output pixels, not glyph dots: dividing by s maps an s by s block back to one dot.
        for (uint32_t row = 0; row < 7 * s; ++row)
            for (uint32_t col = 0; col < 5 * s; ++col) {
                // The mask moves from bit 4 at the left to bit 0 in the fifth column; at s = 2,
                // col 5 gives 5 / 2 = 2 and tests 0x04.
                if (!(g[row / s] & (0x10 >> (col / s)))) continue;
                int64_t py = y + row;
                // A cell is six dots wide, five for the glyph and one for the gap. Signed 64-bit
                // positions let text start left of or above the picture and be clipped below
                // instead of wrapping.
                int64_t px = x + cell * 6 * s + col;
                if (py < 0 || py >= int64_t(H) || px < 0 || px >= int64_t(W)) continue;
                plot(size_t(px), size_t(py));
            }
    }
}

// Draws text in light gray into an RGB image.
void draw_text(std::vector<uint8_t>& img, uint32_t W, uint32_t H, uint32_t x, int64_t y, uint32_t s,
               const std::string& text) {
    // The clipping keeps dots inside W x H, so img must hold at least W * H * 3 bytes.
    for_text_dots(W, H, x, y, s, text, [&](size_t px, size_t py) {
        uint8_t* p = &img[(py * W + px) * 3];
        p[0] = p[1] = p[2] = 235;
    });
}

}  // namespace

// Width in pixels without the gap after the last glyph: four cells at s = 2 give (4 * 6 - 1) * 2 =
// 46. Text with nothing to draw gives 0, as the subtraction would otherwise wrap.
uint32_t text_width(const std::string& text, uint32_t s) {
    size_t cells = 0;
    for (char c : text) cells += c != '\xC2';
    return cells ? uint32_t(cells * 6 - 1) * s : 0;
}

// Draws the text twice, all of the rim before any of the bright dots. In one pass, the rim of a
// later dot would darken bright dots already set beside it.
void draw_outlined_text(std::vector<uint8_t>& rgb, uint32_t W, uint32_t H, int64_t x, int64_t y, uint32_t s,
                        const std::string& text) {
    // A buffer too small for the stated size is left untouched, without an error.
    if (rgb.size() < size_t(W) * H * 3) return;
    // A dark rim one dot wide first, so the text reads on any colour.
    for_text_dots(W, H, x, y, s, text, [&](size_t px, size_t py) {
        for (int64_t dy = -int64_t(s); dy <= int64_t(s); ++dy)
            for (int64_t dx = -int64_t(s); dx <= int64_t(s); ++dx) {
                const int64_t qx = int64_t(px) + dx, qy = int64_t(py) + dy;
                // The dot itself is already clipped, but its rim reaches s pixels further, so it
                // needs its own test.
                if (qx < 0 || qy < 0 || qx >= int64_t(W) || qy >= int64_t(H)) continue;
                uint8_t* p = &rgb[(size_t(qy) * W + size_t(qx)) * 3];
                p[0] = p[1] = p[2] = 16;
            }
    });
    for_text_dots(W, H, x, y, s, text, [&](size_t px, size_t py) {
        uint8_t* p = &rgb[(py * W + px) * 3];
        p[0] = p[1] = p[2] = 255;
    });
}

// Draws over the right side of the picture itself, which keeps its size. An empty bar, an empty
// picture or a buffer that is too short leaves it unchanged.
void overlay_bar_nv16(std::vector<uint8_t>& yuv, uint32_t w, uint32_t h, const std::vector<uint8_t>& bar,
                      uint32_t rows, const BarLabels& labels) {
    const size_t n = size_t(w) * h;
    if (rows == 0 || w == 0 || h == 0 || yuv.size() < 2 * n || bar.size() < size_t(rows) * CE_BAR_ROW_BYTES) return;
    uint8_t* Y = yuv.data();
    uint8_t* UV = yuv.data() + n;
    // Glyphs and bar grow in whole steps with the height: below 960 rows the scale is 1, at 1080
    // rows it is 2.
    const uint32_t s = std::max<uint32_t>(1, h / 480);  // glyph scale
    const uint32_t margin = 4 * s, bar_w = CE_BAR_WIDTH * s;
    // Counts bytes, so a label with a degree sign reserves one cell more than it draws.
    const size_t chars = std::max({labels.top.size(), labels.middle.size(), labels.bottom.size()});
    const uint32_t label_w = chars ? uint32_t(chars) * 6 * s : 0;
    // Panel from px0 to the right edge; even so that chroma pairs stay whole.
    const int64_t panel_w = int64_t(margin) * 3 + label_w + bar_w;
    // Clearing the lowest bit rounds down to an even column, for example 579 to 578. A panel wider
    // than the picture starts at column 0 and is cut at the right edge.
    const int64_t px0 = std::max<int64_t>(0, (int64_t(w) - panel_w) & ~int64_t(1));
    for (uint32_t y = 0; y < h; ++y)
        for (int64_t x = px0; x < int64_t(w); ++x) {
            // Black in video range with neutral chroma. The labels later change only the luma and
            // still come out gray because of it.
            Y[size_t(y) * w + size_t(x)] = 16;
            UV[size_t(y) * w + size_t(x)] = 128;
        }
    // The bar: top picture row shows the bar's top row (hottest end).
    const int64_t bx = px0 + ((int64_t(margin) * 2 + label_w + 1) & ~int64_t(1));
    // Limiting the inset to a quarter of the height leaves at least half for the bar, so bh is
    // never zero in the division below.
    const uint32_t top = std::min(margin, h / 4), bh = h - 2 * top;
    // rgb_to_yuv is a search, so the last colour and its entry are remembered, and a run of equal
    // pixels costs one conversion. The two start out as a matching pair, black and its entry.
    uint8_t last_rgb[3] = {0, 0, 0};
    uint32_t last_entry = rgb_to_yuv(Rgb{0, 0, 0});
    for (uint32_t y = 0; y < bh; ++y) {
        // Scales picture rows to bar rows and stays below rows because y < bh: with 256 rows and
        // bh = 472, the last y gives 471 * 256 / 472 = 255. The 64-bit product cannot overflow.
        const uint32_t r = uint32_t(uint64_t(y) * rows / bh);
        const uint8_t* src = bar.data() + size_t(r) * CE_BAR_ROW_BYTES;
        // Goes in steps of two because two neighbouring pixels share one U and one V. The start bx
        // is even, so x is always the U position.
        for (int64_t x = bx; x < bx + int64_t(bar_w) && x < int64_t(w); x += 2) {
            uint32_t e[2];
            for (int k = 0; k < 2; ++k) {
                const uint8_t* p = src + ((x + k - bx) / s) * 3;
                if (p[0] != last_rgb[0] || p[1] != last_rgb[1] || p[2] != last_rgb[2]) {
                    std::copy(p, p + 3, last_rgb);
                    last_entry = rgb_to_yuv(Rgb{p[0], p[1], p[2]});
                }
                e[k] = last_entry;
            }
            const size_t at = size_t(top + y) * w + size_t(x);
            Y[at] = uint8_t(e[0] >> 16);
            // An entry holds U in its top byte, then Y, V and Y again. The pair's U is the rounded
            // mean, so 100 and 103 give 102; V is treated alike in the odd byte.
            UV[at] = uint8_t(((e[0] >> 24) + (e[1] >> 24) + 1) / 2);
            if (x + 1 < int64_t(w)) {
                Y[at + 1] = uint8_t(e[1] >> 16);
                UV[at + 1] = uint8_t((((e[0] >> 8) & 255) + ((e[1] >> 8) & 255) + 1) / 2);
            }
        }
    }
    if (chars) {
        // The first label starts level with the bar's top, the second is centred in the picture,
        // and the third ends level with the bar's bottom.
        const int64_t lx = px0 + margin, th = 7 * s;
        auto plot = [&](size_t px, size_t py) { Y[py * w + px] = 235; };
        for_text_dots(w, h, lx, top, s, labels.top, plot);
        for_text_dots(w, h, lx, (int64_t(h) - th) / 2, s, labels.middle, plot);
        for_text_dots(w, h, lx, int64_t(h) - top - th, s, labels.bottom, plot);
    }
}

// Repeats the measures of draw_bar_panel, so a change to one must be made in both. At 1080 rows
// the scale is 2: gap 16, margin 8, and four label bytes add 4 * 12 + 8 = 56. Without labels no
// label column is reserved.
uint32_t bar_panel_width(uint32_t h, size_t label_chars) {
    const uint32_t s = std::max<uint32_t>(1, h / 480);  // glyph scale
    const uint32_t gap = 8 * s, bar_w = CE_BAR_WIDTH * s, margin = 4 * s;
    return gap + bar_w + margin + (label_chars ? uint32_t(label_chars) * 6 * s + margin : 0);
}

namespace {

// One pixel of a packed picture in its byte order.
inline void put_pixel(uint8_t* p, PixelFormat f, uint8_t r, uint8_t g, uint8_t b) {
    const bool bgr = f == PixelFormat::bgr || f == PixelFormat::bgrx;
    p[0] = bgr ? b : r;
    p[1] = g;
    p[2] = bgr ? r : b;
    // The fourth byte is set to 255 whenever the format has one, so no pixel keeps an old value
    // there.
    if (pixel_bytes(f) == 4) p[3] = 255;
}

}  // namespace

void draw_bar_panel(uint8_t* panel, size_t stride, uint32_t W, uint32_t h, const std::vector<uint8_t>& bar,
                    uint32_t rows, const BarLabels& labels) {
    draw_bar_panel(panel, stride, PixelFormat::rgb, W, h, bar, rows, labels);
}

// Fills W columns of h rows, with stride in bytes between rows, so the panel can lie inside a
// wider picture. Whatever does not fit in W is cut off.
void draw_bar_panel(uint8_t* panel, size_t stride, PixelFormat f, uint32_t W, uint32_t h,
                    const std::vector<uint8_t>& bar, uint32_t rows, const BarLabels& labels) {
    const uint32_t s = std::max<uint32_t>(1, h / 480);  // glyph scale
    const uint32_t gap = 8 * s, bar_w = CE_BAR_WIDTH * s, margin = 4 * s;
    const unsigned bpp = pixel_bytes(f);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = panel + size_t(y) * stride;
        // The background has three equal channels, so byte order does not matter and a plain fill
        // will do. Four-byte pixels need put_pixel for their last byte.
        if (bpp == 3) std::fill(row, row + size_t(W) * 3, uint8_t(24));
        else
            for (uint32_t x = 0; x < W; ++x) put_pixel(row + size_t(x) * 4, f, 24, 24, 24);
        // Without rows the panel is background only, and bar is not read, so it may be empty.
        if (!rows) continue;
        // Top picture row shows the bar's top row (hottest end).
        const uint32_t r = uint32_t(uint64_t(y) * rows / h);
        const uint8_t* src = bar.data() + size_t(r) * CE_BAR_ROW_BYTES;
        // At scale 1 in RGB the bar's bytes already have the panel's layout, so the row is copied
        // whole. Other formats and scales go pixel by pixel below.
        if (f == PixelFormat::rgb && s == 1) {  // the bar's row as it is
            if (gap < W) std::memcpy(row + size_t(gap) * 3, src, size_t(std::min(bar_w, W - gap)) * 3);
            continue;
        }
        for (uint32_t x = 0; x < bar_w && gap + x < W; ++x) {
            const uint8_t* c = src + (x / s) * 3;
            put_pixel(row + size_t(gap + x) * bpp, f, c[0], c[1], c[2]);
        }
    }
    const size_t chars = std::max({labels.top.size(), labels.middle.size(), labels.bottom.size()});
    if (!rows || !chars) return;
    const int64_t lx = gap + bar_w + margin, th = 7 * s;
    auto plot = [&](size_t px, size_t py) { put_pixel(panel + py * stride + px * bpp, f, 235, 235, 235); };
    // Here the bar spans the full height, so the outer labels touch the first and last rows,
    // unlike the inset ones in overlay_bar_nv16.
    for_text_dots(W, h, lx, 0, s, labels.top, plot);
    for_text_dots(W, h, lx, (int64_t(h) - th) / 2, s, labels.middle, plot);
    for_text_dots(W, h, lx, int64_t(h) - th, s, labels.bottom, plot);
}

// Draws the panel in RGB and converts it, so both formats share one layout. The caller keeps
// scratch between frames, which saves allocating it each time.
void draw_bar_panel_nv16(uint8_t* y, size_t ys, uint8_t* uv, size_t uvs, uint32_t W, uint32_t h,
                         const std::vector<uint8_t>& bar, uint32_t rows, const BarLabels& labels,
                         std::vector<uint8_t>* scratch) {
    scratch->resize(size_t(W) * h * 3);
    draw_bar_panel(scratch->data(), size_t(W) * 3, W, h, bar, rows, labels);
    rgb_to_nv16(scratch->data(), size_t(W) * 3, W, h, y, ys, uv, uvs);
}

namespace {

// The note's strip: from the left edge, glyph rows plus a margin above and
// below, at the bottom of the picture.
template <typename Fill, typename Plot>
void note_layout(uint32_t w, uint32_t h, const std::string& text, Fill fill, Plot plot) {
    const uint32_t s = std::max<uint32_t>(1, h / 480);
    const uint32_t margin = 2 * s, th = 7 * s;
    // The drawn cells set the strip's width: ten glyphs at scale 1 need 59 pixels and two margins
    // of 2, so 63, rounded up to 64.
    size_t glyphs = 0;
    for (char c : text) glyphs += c != '\xC2';
    // A picture without room for the whole strip gets no note at all; at scale 1 it takes 7 + 2 *
    // 2 = 11 rows.
    if (!glyphs || w == 0 || h < th + 2 * margin) return;
    // An even width, so that NV16 chroma pairs lie wholly inside or outside.
    const uint32_t sw = uint32_t(std::min<uint64_t>(w, (uint64_t(glyphs) * 6 * s - s + 2 * margin + 1) & ~uint64_t(1)));
    const uint32_t top = h - th - 2 * margin;
    // The strip must be filled before the dots are set, or it would cover them. Text is clipped to
    // the strip's width, so a long note ends at the picture's edge.
    for (uint32_t y = top; y < h; ++y) fill(y, sw);
    for_text_dots(sw, h, margin, top + margin, s, text, plot);
}

}  // namespace

// Supplies the pixel writes for packed formats, while note_layout decides where they go;
// draw_note_nv16 pairs with it in the same way.
void draw_note(uint8_t* dst, size_t stride, PixelFormat f, uint32_t w, uint32_t h, const std::string& text) {
    const unsigned bpp = pixel_bytes(f);
    note_layout(
        w, h, text,
        [&](uint32_t y, uint32_t sw) {
            for (uint32_t x = 0; x < sw; ++x) put_pixel(dst + size_t(y) * stride + size_t(x) * bpp, f, 24, 24, 24);
        },
        [&](size_t px, size_t py) { put_pixel(dst + py * stride + px * bpp, f, 235, 235, 235); });
}

void draw_note_nv16(uint8_t* Y, size_t ys, uint8_t* UV, size_t uvs, uint32_t w, uint32_t h, const std::string& text) {
    // Converted once for the whole note, because each conversion is a search.
    const uint32_t dark = rgb_to_yuv(Rgb{24, 24, 24}), light = rgb_to_yuv(Rgb{235, 235, 235});
    note_layout(
        w, h, text,
        [&](uint32_t y, uint32_t sw) {
            // Whole chroma pairs of the dark, neutral strip.
            for (uint32_t x = 0; x < sw; ++x) {
                Y[size_t(y) * ys + x] = uint8_t(dark >> 16);
                UV[size_t(y) * uvs + x] = x % 2 == 0 ? uint8_t(dark >> 24) : uint8_t(dark >> 8);
            }
        },
        // Both colours are neutral: the text changes the luma only.
        [&](size_t px, size_t py) { Y[py * ys + px] = uint8_t(light >> 16); });
}

// The width a caller must provide before draw_bar_beside. Without bar rows nothing is added.
uint32_t composed_width(uint32_t w, uint32_t h, uint32_t rows, const BarLabels& labels) {
    const size_t chars = std::max({labels.top.size(), labels.middle.size(), labels.bottom.size()});
    return rows ? w + bar_panel_width(h, chars) : w;
}

// Expects the picture already in the first w columns of a buffer composed_width wide, and touches
// only the columns to the right of it.
void draw_bar_beside(uint8_t* rgb, size_t stride, uint32_t w, uint32_t h, const std::vector<uint8_t>& bar,
                     uint32_t rows, const BarLabels& labels) {
    // The panel fills every pixel of its columns.
    if (rows) draw_bar_panel(rgb + size_t(w) * 3, stride, composed_width(w, h, rows, labels) - w, h, bar, rows, labels);
}

// Copies the picture into a wider image row by row, as the row length changes from w to W, then
// adds the panel. rgb must hold w * h * 3 bytes.
std::vector<uint8_t> compose_with_bar(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
                                      const std::vector<uint8_t>& bar, uint32_t rows, const BarLabels& labels,
                                      uint32_t* out_w) {
    const uint32_t W = composed_width(w, h, rows, labels);
    std::vector<uint8_t> img(size_t(W) * h * 3, 24);
    for (uint32_t y = 0; y < h; ++y)
        std::copy(rgb.begin() + size_t(y) * w * 3, rgb.begin() + size_t(y + 1) * w * 3,
                  img.begin() + size_t(y) * W * 3);
    draw_bar_beside(img.data(), size_t(W) * 3, w, h, bar, rows, labels);
    *out_w = W;
    return img;
}

namespace {

// Counts cells, not bytes, by leaving out the degree sign's lead byte, as for_text_dots does.
size_t glyph_count(const std::string& t) { return size_t(std::count_if(t.begin(), t.end(), [](char c) { return c != '\xC2'; })); }

}  // namespace

// Builds a still image with the picture at the top left, the bar with its ticks to the right, and
// footer lines below. Its bar has a tick at each given gray level, in place of the three fixed
// labels.
std::vector<uint8_t> compose_report(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
                                    const std::vector<uint8_t>& bar, uint32_t rows, const std::vector<LegendTick>& ticks,
                                    const std::vector<std::string>& footer, uint32_t* out_w, uint32_t* out_h) {
    // Divides by 240, not 480, so text and bar are about twice the size used in the other layouts:
    // 480 rows give scale 2.
    const uint32_t s = std::max<uint32_t>(1, h / 240);
    const uint32_t gap = 8 * s, bar_w = CE_BAR_WIDTH * s, tick_w = 4 * s, margin = 4 * s, line_h = 9 * s;
    size_t chars = 0;
    for (const LegendTick& t : ticks) chars = std::max(chars, glyph_count(t.text));
    const uint32_t label_w = uint32_t(chars) * 6 * s + margin;
    const uint32_t bar_x = w + gap;
    uint32_t W = rows ? bar_x + bar_w + tick_w + margin + label_w : w;
    size_t footer_chars = 0;
    for (const std::string& f : footer) footer_chars = std::max(footer_chars, glyph_count(f));
    // A long footer line widens the whole image; the extra columns keep the background colour.
    W = std::max<uint32_t>(W, uint32_t(footer_chars) * 6 * s + 2 * margin);
    const uint32_t H = h + (footer.empty() ? 0 : uint32_t(footer.size()) * line_h + 2 * margin);
    std::vector<uint8_t> img(size_t(W) * H * 3, 24);
    for (uint32_t y = 0; y < h; ++y) {
        std::copy(rgb.begin() + size_t(y) * w * 3, rgb.begin() + size_t(y + 1) * w * 3, img.begin() + size_t(y) * W * 3);
        if (!rows) continue;
        uint32_t r = uint32_t(uint64_t(y) * rows / h);
        const uint8_t* src = bar.data() + size_t(r) * CE_BAR_ROW_BYTES;
        uint8_t* dst = &img[(size_t(y) * W + bar_x) * 3];
        for (uint32_t x = 0; x < bar_w; ++x) std::copy(src + (x / s) * 3, src + (x / s) * 3 + 3, dst + x * 3);
    }
    if (rows) {
        const int64_t th = 7 * s;
        // Gray 255 belongs to the bar's top row and gray 0 to its last one: with 256 rows, gray
        // 200 falls on row 255 - 200 = 55.
        for (const LegendTick& t : ticks) {
            // The middle of the picture rows that show the tick's bar row.
            const uint32_t r = uint32_t((rows - 1) - uint64_t(t.gray) * (rows - 1) / 255);
            // Row 55 of 256 in a picture of 480 rows gives 111 * 480 / 512 = 104, within the rows
            // where the loop above drew that bar row.
            const int64_t yc = int64_t((uint64_t(2 * r + 1) * h) / (2 * rows));
            for (uint32_t dy = 0; dy < s; ++dy)
                for (uint32_t dx = 0; dx < tick_w; ++dx) {
                    // Ticks at either end of the bar are moved inwards so that their full
                    // thickness stays beside the picture and out of the footer.
                    int64_t py = std::clamp<int64_t>(yc - int64_t(s / 2) + dy, 0, int64_t(h) - 1);
                    uint8_t* p = &img[(size_t(py) * W + bar_x + bar_w + dx) * 3];
                    p[0] = p[1] = p[2] = 235;
                }
            // Centres the label on its tick but keeps it whole within the picture's height, so the
            // labels of the end ticks sit slightly off centre. This needs a picture at least th
            // rows high.
            const int64_t ty = std::clamp<int64_t>(yc - th / 2, 0, int64_t(h) - th);
            draw_text(img, W, H, bar_x + bar_w + tick_w + margin, ty, s, t.text);
        }
    }
    // Lines are 9 * s apart, seven dots of glyph and two of space, starting one margin below the
    // picture; H was computed from the same measures.
    for (size_t i = 0; i < footer.size(); ++i)
        draw_text(img, W, H, margin, int64_t(h + margin + i * line_h), s, footer[i]);
    *out_w = W;
    *out_h = H;
    return img;
}

}  // namespace tessivar_host
