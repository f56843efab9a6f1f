// Automatic gain control: builds the engine's raw-to-gray table (16384
// entries, non-decreasing) and the 8-bit gray frame from a mapped frame.
//
//  linear:  lo..hi -> 0..255, where lo/hi are the frame's minimum/maximum or,
//           with clipping, the given low/high percentiles.
//  heq:     histogram equalisation over the frame's raw range.
//  plateau: equalisation of a histogram whose bins are clipped at the
//           plateau (default: the mean count of the occupied bins), which
//           keeps large uniform areas from taking most gray levels.
//  span:    fixed lo..hi -> 0..255 whatever the frame holds.
// A flat frame (or span) maps its one value to mid-gray 128. With damping d
// in [0, 1) each frame's table is blended with the previous one,
// new = d * previous + (1 - d) * current, so sequences do not flicker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessivar_host {

enum class AgcMode { linear, heq, plateau, span };

struct AgcOptions {
    AgcMode mode = AgcMode::linear;
    double clip_low = 0;    // percent of pixels clipped at the bottom (linear)
    double clip_high = 0;   // percent clipped at the top (linear)
    double plateau = 0;     // bin limit; 0 = automatic
    uint16_t span_low = 0, span_high = 16383;  // engine units (span)
    double damping = 0;
};

class Agc {
public:
    explicit Agc(AgcOptions o) : opt_(o) {}
    // Fills lut (16384 entries) from the frame's mapped samples. Its work
    // tables are kept, so a stream of frames allocates nothing here.
    void build(const std::vector<uint16_t>& mapped, std::vector<uint8_t>& lut);
    void build(const uint16_t* mapped, size_t count, std::vector<uint8_t>& lut);
    // The raw values at the bottom and top of the gray scale of the last
    // table (what the colour bar spans).
    uint16_t bar_low() const { return bar_low_; }
    uint16_t bar_high() const { return bar_high_; }

private:
    AgcOptions opt_;
    std::vector<double> state_;  // damped table
    std::vector<uint64_t> hist_;
    std::vector<double> table_, clipped_;
    uint16_t bar_low_ = 0, bar_high_ = 16383;
};

// gray[i] = lut[mapped[i]].
std::vector<uint8_t> apply_lut(const std::vector<uint8_t>& lut, const std::vector<uint16_t>& mapped);
void apply_lut(const std::vector<uint8_t>& lut, const uint16_t* mapped, size_t count, uint8_t* gray);

}  // namespace tessivar_host
