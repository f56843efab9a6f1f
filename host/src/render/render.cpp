/*
 * Turns raw frames into coloured pictures. The Renderer constructor checks the settings, chooses
 * the raw mapping, converts span and alarm limits through it and prepares the lookup table, the
 * AGC and the pipeline. render then maps a frame through the table, has the AGC build a gray table
 * from it and passes both to the pipeline; with exact alarms it repaints the alarm pixels from
 * their raw counts. The gray table it fills is what bar_labels reads to find the values beside the
 * colour bar.
 */
#include "tessivar_host/render.h"

#include "tessivar_host/alarm_count.h"

#include <algorithm>
#include <cstdio>

#include "tessivar.h"
#include "tessivar_host/legend.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

double dew_point(double air, double humidity, double target) {
    if (!std::isfinite(air)) throw SettingError("the air temperature must be a finite number of degrees Celsius");
    // Written as negated ranges so that NaN is refused as well.
    if (!(humidity > 0 && humidity <= 100) || !(target > 0 && target <= 100))
        throw SettingError("humidity and target humidity must be in (0, 100] percent");
    CE_PDParam p{};
    p.mode = CE_PD_DEW_POINT;
    p.temperature = float(air);
    p.humidity = float(humidity);
    p.target_humidity = float(target);
    CE_PDOut o{};
    // Both a failed status and a non-finite value count as no answer, so a returned dew point is
    // finite.
    if (CE_PD_Process(&p, &o) != CE_OK || !std::isfinite(o.value))
        throw Error("dew-point calculation has no answer for these conditions");
    return o.value;
}

Palette palette_by_name(const std::string& name) {
    try {
        return builtin_palette(name);
    } catch (const std::invalid_argument& e) {
        // The message lists the valid names, since the caller's text matched none of them.
        std::string names;
        for (const std::string& n : palette_names()) names += (names.empty() ? "" : ", ") + n;
        throw SettingError("unknown palette '" + name + "'; choose " + names);
    }
}

Palette alarm_palette_from(const std::string& text) {
    Rgb c;
    // Colours are tried first, so a text that is both a colour and a palette name gives the solid
    // colour.
    if (parse_colour(text, &c)) return solid_palette(c);
    try {
        return builtin_palette(text);
    } catch (const std::invalid_argument&) {
        throw SettingError("alarm palette '" + text + "' is neither a colour (red, #RRGGBB, ...) nor a palette name");
    }
}

namespace {

std::string celsius_text(double c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fC", c);
    return buf;
}

}  // namespace

// Converts a user's level to the engine scale, through the calibration if it is in degrees.
// Impossible levels throw; doubtful or clipped ones only add to warnings_ and still return a
// value. It reads info_ and map_, so both must be set before the first call.
uint16_t Renderer::to_engine(const Level& l, const char* what) {
    double raw = l.value;
    char value[32];
    // Keeps the C on degrees, so that warnings quote the level with its unit.
    std::snprintf(value, sizeof value, l.celsius ? "%gC" : "%g", l.value);
    if (l.celsius) {
        if (!info_.calibration)
            throw SettingError(info_.name + ": " + what +
                               " in degrees Celsius needs a file with calibration; give raw counts instead");
        raw = celsius_to_raw(*info_.calibration, l.value);
        // The calibration may have no count for a temperature; that must stop here, because map
        // would turn NaN into 0 without a word.
        if (!std::isfinite(raw)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %g C", l.value);
            throw SettingError(std::string(what) + buf + " is outside the calibration");
        }
    } else if (!(raw >= 0) || !std::isfinite(raw)) {
        throw SettingError(std::string(what) + " in raw counts must be a finite value of at least 0");
    } else if (info_.calibration && (raw < info_.raw_low || raw > info_.raw_high)) {
        // Most likely degrees meant without the C.
        const Calibration& c = *info_.calibration;
        warnings_.push_back(std::string(what) + " " + value + " is taken as a raw count, outside this file's raw range " +
                            std::to_string(info_.raw_low) + ".." + std::to_string(info_.raw_high) + " (" +
                            celsius_text(raw_to_celsius(c, info_.raw_low)) + ".." +
                            celsius_text(raw_to_celsius(c, info_.raw_high)) + "); for degrees Celsius write " + value +
                            "C");
    }
    const uint16_t e = map_.map(raw);
    // Beyond what the 14-bit engine scale holds for this file: clipped.
    const double top = map_.unmap(kRawTop), bottom = map_.unmap(0);
    // The half count keeps mere rounding from warning. With an offset of 20000 the top is 36383:
    // 40000 is reported as clipped, 36383.4 is not.
    const bool high = raw > top + 0.5 && e == kRawTop, low = raw < bottom - 0.5 && e == 0;
    if (high || low) {
        // The edge is reported in the file's own terms, as a temperature when it is calibrated and
        // otherwise as a whole raw count.
        const double edge = high ? top : bottom;
        std::string edge_text = info_.calibration ? celsius_text(raw_to_celsius(*info_.calibration, edge))
                                                  : std::to_string(long(std::lround(edge)));
        warnings_.push_back(std::string(what) + " " + value + " lies beyond the " + (high ? "highest" : "lowest") +
                            " value the engine's 14-bit scale holds for this file (" + edge_text + ", mapping " +
                            map_.describe() + "); it is clipped there");
    }
    return e;
}

Renderer::Renderer(const StreamInfo& info, const RenderSettings& s) : info_(info), set_(s) {
    // The engine pairs pixels for chroma, so an odd width drops its last column.
    w_ = info.width & ~1u;
    h_ = info.height;
    if (w_ < CE_MIN_DIMENSION || h_ < CE_MIN_DIMENSION)
        throw Error(info.name + ": frame " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                    " is below the 32x32 minimum the engine processes");
    if (s.scale < 1 || s.scale > 16) throw SettingError("scale must be 1..16");
    scale_ = s.scale;
    // Must come before the span and alarm levels below, since to_engine maps them with it.
    map_ = choose_mapping(info.raw_low, info.raw_high, s.raw_map);

    AgcOptions agc;
    agc.mode = s.agc;
    if (s.agc == AgcMode::span) throw SettingError("a fixed span is given by its ends, not as an AGC mode");
    if (!(s.clip >= 0 && s.clip < 50)) throw SettingError("clip must be 0 up to (not including) 50 percent");
    agc.clip_low = agc.clip_high = s.clip;
    if (!(s.plateau >= 0)) throw SettingError("plateau must be 0 (automatic) or a positive bin limit");
    agc.plateau = s.plateau;
    if (!(s.damping >= 0 && s.damping < 1)) throw SettingError("damping must be in [0, 1)");
    agc.damping = s.damping;
    // One end alone is refused, so the code below may read both once span_low is set.
    if (s.span_low.has_value() != s.span_high.has_value()) throw SettingError("a span needs both ends, LO and HI");
    if (s.span_low) {
        agc.mode = AgcMode::span;
        agc.span_low = to_engine(*s.span_low, "span");
        agc.span_high = to_engine(*s.span_high, "span");
        // Compared after mapping, so ends that differ in raw counts are refused too when they
        // share an engine value: with a shift of 2, 1000 and 1003 both become 250.
        if (agc.span_low >= agc.span_high) throw SettingError("span LO:HI must have LO below HI");
    }

    alarm_.stretched = s.alarm_stretched;
    if (s.alarm_style < -1 || s.alarm_style > 1) throw SettingError("alarm style must be 0 or 1");
    alarm_.style = s.alarm_style;
    if (s.alarms.size() > CE_MAX_REGIONS) throw SettingError("too many alarms (at most 128)");
    // Null for a file without calibration. It points into the caller's info, so it serves only
    // within this constructor.
    const Calibration* cal = info.calibration ? &*info.calibration : nullptr;
    for (const AlarmSpec& a : s.alarms) {
        AlarmRule r;
        // The same alarm as an interval of raw counts, kept beside the engine rule because the
        // mapping can merge neighbouring counts.
        RawInterval exact;
        switch (a.kind) {
        case AlarmSpec::above:
            r.kind = AlarmKind::above;
            r.range.low = to_engine(a.a, "alarm threshold");
            exact = raw_interval_beyond(a.a.value, a.a.celsius, true, cal);
            break;
        case AlarmSpec::below:
            r.kind = AlarmKind::below;
            r.range.high = to_engine(a.a, "alarm threshold");
            exact = raw_interval_beyond(a.a.value, a.a.celsius, false, cal);
            break;
        case AlarmSpec::between:
            r.kind = AlarmKind::between;
            r.range.low = to_engine(a.a, "alarm threshold");
            r.range.high = to_engine(a.b, "alarm threshold");
            // The ends may be given in either order; they are sorted on the engine scale, where
            // degrees and counts can be compared.
            if (r.range.low > r.range.high) std::swap(r.range.low, r.range.high);
            if (a.a.celsius == a.b.celsius) {
                exact = raw_interval_between(a.a.value, a.b.value, a.a.celsius, cal);
            } else {  // one end in degrees, the other in counts: both as counts
                // cal cannot be null here: one end is in degrees, and to_engine has already thrown
                // for it if there is no calibration.
                const auto raw_of = [&](const Level& l) { return l.celsius ? celsius_to_raw(*cal, l.value) : l.value; };
                exact = raw_interval_between(raw_of(a.a), raw_of(a.b), false, nullptr);
            }
            break;
        case AlarmSpec::dew: {
            if (!info.calibration) throw SettingError(info.name + ": the dew alarm needs a file with temperature calibration");
            // A non-finite setting means that none was given, and the value stored in the file's
            // calibration is used instead.
            double air = std::isfinite(s.air_temp) ? s.air_temp : info.calibration->atmospheric_temp;
            double rh = std::isfinite(s.humidity) ? s.humidity : info.calibration->relative_humidity;
            if (!(rh > 0 && rh <= 100) || !(s.target_humidity > 0 && s.target_humidity <= 100))
                throw SettingError("humidity and target humidity must be in (0, 100] percent");
            double td = dew_point(air, rh, s.target_humidity);
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "condensation check: air %.1f C at %.0f %% reaches %.0f %% at surfaces of %.1f C or colder", air,
                          rh, s.target_humidity, td);
            dew_note_ = buf;
            r.kind = AlarmKind::below;
            // The dew point then acts as an ordinary "below" alarm given in degrees.
            r.range.high = to_engine(Level{td, true}, "dew point");
            exact = raw_interval_beyond(td, true, false, cal);
            break;
        }
        }
        // Both lists grow together, so the same index means the same alarm in each.
        alarm_.rules.push_back(r);
        alarm_raw_.push_back(exact);
    }
    alarm_.palettes = s.alarm_palettes;
    if (alarm_.palettes.size() < alarm_.rules.size()) {
        static const Rgb extra[] = {{255, 0, 0}, {0, 64, 255}, {0, 200, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 0}};
        // Further ranges get the first of these colours not used yet.
        for (size_t i = alarm_.palettes.size(); i < alarm_.rules.size(); ++i) {
            // The fallback once all six colours are taken: with no palettes given, the seventh
            // alarm is red again. Before that, two alarms get red and then the blue.
            Palette pick = solid_palette(extra[i % 6]);
            for (const Rgb& c : extra) {
                Palette cand = solid_palette(c);
                if (std::find(alarm_.palettes.begin(), alarm_.palettes.end(), cand) == alarm_.palettes.end()) {
                    pick = cand;
                    break;
                }
            }
            alarm_.palettes.push_back(pick);
        }
    }
    if (s.nr < 0 || s.nr > kMaxNrStrength)
        throw SettingError("noise-reduction strength " + std::to_string(s.nr) +
                           ": the engine has weights for 0..104; for 105..255 it keeps its previous weights, and a "
                           "new engine has none, so the picture would come out blank");
    agc_.emplace(agc);
    // Filled before the marks below are written over parts of it.
    mapping_table(map_, &map_table_);
    if (cal) {
        // Counts without a temperature take a mark in the table instead of
        // their mapped value; a frame holding any is drawn with them at the
        // nearest end of its defined values (see render), so that they
        // neither stretch the span nor flatten the picture.
        const RawInterval defined = defined_raw_interval(*cal);
        const uint32_t n = uint32_t(map_table_.size());
        const uint32_t below = std::min(defined.low, n);  // counts 0 .. below-1
        // One past the last defined count. If counts 500..60000 have temperatures, entries 0..499
        // and 60001..65535 are marked. An empty interval sets above equal to below, so the two
        // fills cover the whole table.
        const uint32_t above = defined.empty() ? below : std::max(below, std::min(defined.high + 1, n));
        std::fill(map_table_.begin(), map_table_.begin() + below, kBelowDefined);
        std::fill(map_table_.begin() + above, map_table_.end(), kAboveDefined);
        // Lets render skip the search for marks when the table holds none.
        undefined_possible_ = below > 0 || above < n;
    }
    // Built last because it takes alarm_, whose rules and palettes are complete only now.
    pipe_.emplace(w_, h_, dst_width(), dst_height(), alarm_, s.nr);
}

void Renderer::render(const RawFrame& f, FrameResult* out, std::vector<uint8_t>* gray_lut) {
    // The product is taken in size_t so that it cannot wrap in 32 bits before the comparison.
    if (f.width != info_.width || f.height != info_.height || f.pixels.size() != size_t(f.width) * f.height)
        throw Error(info_.name + ": frame " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                    " differs from the stream's " + std::to_string(info_.width) + "x" + std::to_string(info_.height));
    render(f.pixels.data(), out, gray_lut);
}

void Renderer::render(const uint16_t* pixels, FrameResult* out, std::vector<uint8_t>* gray_lut) {
    // Rows are a full info_.width apart, even when the odd last column is not drawn.
    render(pixels, info_.width, out, gray_lut);
}

// stride is the distance between rows in pixels, not bytes. The caller must provide h_ rows with
// at least w_ readable counts in each. mapped_, gray_ and labels_ are reused from frame to frame,
// so one Renderer cannot draw two frames at once.
void Renderer::render(const uint16_t* pixels, size_t stride, FrameResult* out, std::vector<uint8_t>* gray_lut) {
    // The frame as the engine takes it: mapped into 14 bits, cropped to the
    // even width, packed.
    const size_t n = size_t(w_) * h_;
    mapped_.resize(n);
    const uint16_t* table = map_table_.data();
    if (!undefined_possible_) {
        for (uint32_t y = 0; y < h_; ++y) {
            const uint16_t* row = pixels + size_t(y) * stride;
            uint16_t* dst = mapped_.data() + size_t(y) * w_;
            for (uint32_t x = 0; x < w_; ++x) dst[x] = table[row[x]];
        }
    } else {
        // The marks lie above every engine value: the least value is the
        // least defined one (when any is), the greatest tells which marks
        // there are.
        uint16_t lo = 0xFFFF, hi = 0;
        for (uint32_t y = 0; y < h_; ++y) {
            const uint16_t* row = pixels + size_t(y) * stride;
            uint16_t* dst = mapped_.data() + size_t(y) * w_;
            for (uint32_t x = 0; x < w_; ++x) {
                const uint16_t v = table[row[x]];
                dst[x] = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // The marks must be gone before the AGC sees the frame, since they are not engine values.
        if (hi >= kUndefinedMark) place_undefined(lo, hi);
    }
    // Must run first: it fills the gray table that apply_lut reads, and the bar ends passed to the
    // pipeline are asked for after it.
    agc_->build(mapped_.data(), n, *gray_lut);
    gray_.resize(n);
    apply_lut(*gray_lut, mapped_.data(), n, gray_.data());
    pipe_->process_into(mapped_.data(), gray_.data(), *gray_lut, set_.palette, agc_->bar_low(), agc_->bar_high(), out);
    // Engine values cannot separate counts that the mapping merged: with a shift of 2, a limit
    // between 1000 and 1003 is lost, as both are 250. The raw counts still tell them apart.
    if (set_.alarm_exact && !alarm_.rules.empty()) {
        // Needs the region grays in out, so it comes after process_into.
        AlarmColours colours(set_.palette, pipe_->alarm_palettes(), pipe_->alarm_style(), pipe_->alarm_mode() == CE_ALARM_MULTI_REGION,
                             out->region_low_gray, out->region_high_gray);
        // Each pixel's alarm from its own raw count, as the counts take it.
        labels_.resize(n);
        for (uint32_t y = 0; y < h_; ++y) {
            const uint16_t* row = pixels + size_t(y) * stride;
            int16_t* dst = labels_.data() + size_t(y) * w_;
            for (uint32_t x = 0; x < w_; ++x) dst[x] = int16_t(interval_label(alarm_raw_, row[x]));
        }
        // Takes region_map as the pipeline left it, so the new labels are written into the map
        // only afterwards.
        repaint_alarm_labels(out->yuv, out->region_map, labels_, gray_, w_, h_, scale_, colours);
        // The labels as painted now, so the picture's alarm pixels are told
        // from the labels.
        const uint32_t dw = w_ * scale_;
        for (uint32_t y = 0; y < h_ * scale_; ++y) {
            // Each source pixel covers a scale_ by scale_ block: at scale 3, output rows 0..2 all
            // read source row 0.
            const int16_t* src = labels_.data() + size_t(y / scale_) * w_;
            uint8_t* dst = out->region_map.data() + size_t(y) * dw;
            // Stored one higher, so label 0 becomes 1 and a label of -1 becomes 0.
            for (uint32_t x = 0; x < dw; ++x) dst[x] = uint8_t(src[x / scale_] + 1);
        }
    }
}

// Takes the least and greatest table values of the frame, marks included. A frame of a below mark,
// 300, 900 and an above mark becomes 300, 300, 900, 900.
void Renderer::place_undefined(uint16_t least, uint16_t greatest) {
    // Pixels without a temperature at the nearest end of the values that
    // have one: below them (kBelowDefined) at the least, above them
    // (kAboveDefined) at the greatest.
    const uint16_t lo = least < kUndefinedMark ? least : 0;  // 0: no pixel has a temperature
    uint16_t hi = lo;
    // The greatest value passed in is itself a mark here, so the greatest defined one needs
    // another pass, made only when pixels above the range exist.
    if (greatest == kAboveDefined)
        for (uint16_t v : mapped_)
            if (v < kUndefinedMark) hi = std::max(hi, v);
    for (uint16_t& v : mapped_) v = v == kBelowDefined ? lo : v == kAboveDefined ? hi : v;
}

// Reads the gray table backwards: finds the first engine value whose gray reaches g, or the last
// entry if none does, and returns it as a raw count.
double Renderer::label_raw(const std::vector<uint8_t>& lut, int g) const {
    size_t v = 0;
    while (v + 1 < lut.size() && lut[v] < g) ++v;
    // The first loop stops at once for g = 0, as no gray is below it. For a table starting 0, 0,
    // 0, 5 this moves on to entry 2, while g = 5 gives entry 3.
    if (g == 0) {  // bottom: the last raw value still at gray 0 below the first step
        while (v + 1 < lut.size() && lut[v + 1] == 0) ++v;
    }
    return map_.unmap(double(v));
}

// Needs the gray table of the frame shown, because the values beside the bar follow from it.
BarLabels Renderer::bar_labels(const std::vector<uint8_t>& lut, TemperatureUnit unit) const {
    auto text = [&](double raw) {
        // "--" where a calibrated count has no temperature: not a raw count among them.
        if (info_.calibration) return format_temperature(raw_to_celsius(*info_.calibration, raw), unit, 1, UnitStyle::ascii);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", raw);
        return std::string(buf);
    };
    // In the order top, middle, bottom of the gray range.
    return BarLabels{text(label_raw(lut, 255)), text(label_raw(lut, 128)), text(label_raw(lut, 0))};
}

}  // namespace tessivar_host
