// The palettes of the alarm picture's byte-table forms (SSE4 and AVX2):
// which palette each pixel pair takes, its entries, and the pshufb tables
// of the palettes met so far (see colorize_alarm_avx2.cpp).
#ifndef TESSIVAR_COLORMAP_ALARM_TABLES_H
#define TESSIVAR_COLORMAP_ALARM_TABLES_H

#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/byte_table.h"

namespace tessivar {
namespace alarm_tables {

using simd::ByteTable;
using simd::fill_byte_table;

// Where the entries of each palette id come from.
class AlarmPalettes {
public:
    // Style 0.
    AlarmPalettes(const uint32_t* color, const uint32_t* alarm)
        : frame_(nullptr), color_(color), alarm_(alarm), style_(0), multi_(false) {}

    // Style 1.
    AlarmPalettes(const CE_Engine* engine, const CE_FrameData* frame)
        : frame_(frame),
          color_(frame->color_palette),
          alarm_(frame->alarm_palettes),
          style_(1),
          multi_(engine->alarm_mode == CE_ALARM_MULTI_REGION) {
        if (!multi_) {
            const AlarmBand band = alarm_band(frame, false, 0);
            for (uint32_t gray = 0; gray < 256; ++gray) {
                index_[gray] = static_cast<uint8_t>(band.index(gray));
            }
        }
    }

    // The palette id of a pair with first label f.
    uint32_t id(uint32_t f) const {
        if (style_ == 1) return f;
        return f == 1 ? 1 : (f == 2 ? 2 : 0);
    }

    // Fills e[0..255] with the entries of palette id p by gray level.
    void entries(uint32_t p, uint32_t* e) const {
        if (p == 0) {
            for (int i = 0; i < 256; ++i) e[i] = color_[i];
        } else if (style_ == 0) {
            for (int i = 0; i < 256; ++i) e[i] = alarm_[256 * (p - 1) + i];
        } else if (!multi_) {
            for (int i = 0; i < 256; ++i) e[i] = alarm_[256 * (p - 1) + index_[i]];
        } else {
            const AlarmBand band = alarm_band(frame_, true, p - 1);
            for (uint32_t i = 0; i < 256; ++i) e[i] = alarm_[256 * (p - 1) + band.index(i)];
        }
    }

    // The entry of gray level g in palette id p.
    uint32_t entry(uint32_t p, uint32_t g) const {
        if (p == 0) return color_[g];
        if (style_ == 0) return alarm_[256 * (p - 1) + g];
        if (!multi_) return alarm_[256 * (p - 1) + index_[g]];
        return alarm_[256 * (p - 1) + alarm_band(frame_, true, p - 1).index(g)];
    }

    // Pixels k .. n - 1 (k and n even) pair by pair.
    void pairs(const uint8_t* g, const uint8_t* labels, size_t k, size_t n, uint8_t* y,
               uint8_t* uv) const {
        for (; k + 1 < n; k += 2) {
            const uint32_t p = id(labels[k]);
            const uint32_t e1 = entry(p, g[k]), e2 = entry(p, g[k + 1]);
            y[k] = entry_y_low(e1);
            y[k + 1] = entry_y_low(e2);
            uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
            uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
        }
    }

private:
    const CE_FrameData* frame_;
    const uint32_t* color_;
    const uint32_t* alarm_;
    uint8_t style_;
    bool multi_;
    uint8_t index_[256] = {};  // style 1, one band for every label: gray level -> palette index
};

// The byte tables of the palettes met so far, a few slots of them.
class TableSlots {
public:
    static constexpr int kSlots = 4;

    TableSlots(const AlarmPalettes& pal, size_t steps) : pal_(pal) {
        for (int i = 0; i < kSlots; ++i) id_[i] = ~0u;
        // Fills beyond the first few are allowed one per 256 steps: each
        // costs about as much as colouring 256 steps pair by pair would save.
        budget_ = kSlots + static_cast<uint32_t>(steps / 256);
    }

    // The Y, U, V tables of palette id p, or null when filling them would
    // pass the budget. Slot `keep` is not reused.
    const ByteTable* const* get(uint32_t p, int keep, int* slot) {
        for (int i = 0; i < kSlots; ++i) {
            if (id_[i] == p) {
                *slot = i;
                return t_[i];
            }
        }
        if (budget_ == 0) return nullptr;
        --budget_;
        int i = next_;
        if (i == keep) i = (i + 1) % kSlots;
        next_ = (i + 1) % kSlots;
        uint32_t e[256];
        pal_.entries(p, e);
        alignas(16) uint8_t bytes[3][256];
        for (int j = 0; j < 256; ++j) {
            bytes[0][j] = entry_y_low(e[j]);
            bytes[1][j] = entry_u(e[j]);
            bytes[2][j] = entry_v(e[j]);
        }
        for (int c = 0; c < 3; ++c) {
            fill_byte_table(bytes[c], &tables_[i][c]);
            t_[i][c] = &tables_[i][c];
        }
        id_[i] = p;
        *slot = i;
        return t_[i];
    }

private:
    const AlarmPalettes& pal_;
    ByteTable tables_[kSlots][3];
    const ByteTable* t_[kSlots][3];
    uint32_t id_[kSlots];
    uint32_t budget_;
    int next_ = 0;
};

}  // namespace alarm_tables
}  // namespace tessivar

#endif  // TESSIVAR_COLORMAP_ALARM_TABLES_H
