/*
 * Converts raw counts to the engine's 0..16383 scale and back. choose_mapping picks a RawMapping
 * from a raw range, map and unmap carry single values each way, and mapping_table writes the
 * mapping out for every 16-bit count, so that a frame costs one lookup per pixel. frame_range
 * finds the least and greatest count of a frame.
 */
#include "tessivar_host/rawmap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace tessivar_host {

uint16_t RawMapping::map(double v) const {
    double m = v;
    switch (kind) {
    case MapKind::identity: break;
    // Floored here because the end of the method rounds: 7 shifted by 2 is 1.75, which lround
    // would make 2, while the integer table gives 7 >> 2 = 1.
    case MapKind::shift: m = std::floor(v / double(1u << shift)); break;
    case MapKind::offset: m = v - offset; break;
    case MapKind::rescale:
        // With 1000..33766 a count of 1003 gives 3 * 16383 / 32766 = 1.5, rounded to 2. An empty
        // range would divide by zero, so it only subtracts low.
        m = high > low ? (v - low) * double(kRawTop) / double(high - low) : v - low;
        break;
    }
    if (!(m > 0)) return 0;  // also NaN
    // Limited before rounding, so that infinity or a huge count never reaches lround.
    if (m >= kRawTop) return kRawTop;
    return uint16_t(std::lround(m));
}

// Undoes map except for what rounding and clamping lost: with a shift of 2, 1003 maps to 250 and
// comes back as 1000. The result is not clamped, and e may be fractional.
double RawMapping::unmap(double e) const {
    switch (kind) {
    case MapKind::identity: return e;
    case MapKind::shift: return e * double(1u << shift);
    case MapKind::offset: return e + offset;
    case MapKind::rescale:
        return high > low ? low + e * double(high - low) / double(kRawTop) : e + low;
    }
    return e;
}

std::string RawMapping::describe() const {
    switch (kind) {
    case MapKind::identity: return "identity (values already within 0..16383)";
    case MapKind::shift: return "right shift by " + std::to_string(shift) + " bit" + (shift == 1 ? "" : "s");
    case MapKind::offset: return "offset: raw - " + std::to_string(offset);
    case MapKind::rescale:
        return "linear rescale of " + std::to_string(low) + ".." + std::to_string(high) + " onto 0..16383";
    }
    return "";
}

RawMapping choose_mapping(uint32_t lo, uint32_t hi, MapRequest req) {
    RawMapping m;
    // In order, so that the unsigned hi - lo below cannot wrap.
    if (hi < lo) std::swap(lo, hi);
    auto rescale = [&] {
        m.kind = MapKind::rescale;
        m.low = lo;
        m.high = hi;
    };
    switch (req) {
    case MapRequest::automatic:
    case MapRequest::shift:
        if (hi <= kRawTop && req == MapRequest::automatic) return m;
        // The shift grows until the top count fits: 40000 is still 20000 after one bit and fits as
        // 10000 after two.
        m.kind = MapKind::shift;
        while ((hi >> m.shift) > kRawTop) ++m.shift;
        return m;
    case MapRequest::offset:
        // An offset keeps steps of one count, so it needs a range no wider than the scale:
        // 20000..30000 becomes 0..10000, but 0..20000 falls back to a rescale.
        if (hi - lo > kRawTop) { rescale(); return m; }
        m.kind = MapKind::offset;
        m.offset = lo;
        return m;
    case MapRequest::rescale: rescale(); return m;
    }
    return m;
}

void mapping_table_plain(const RawMapping& m, std::vector<uint16_t>* table) {
    table->resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) (*table)[v] = m.map(v);
}

// Gives the same entries as mapping_table_plain, but in integer arithmetic where the kind allows
// it. Cases that break out of the switch fall through to the plain version.
void mapping_table(const RawMapping& m, std::vector<uint16_t>* table) {
    table->resize(65536);
    uint16_t* t = table->data();
    const auto clamp = [](uint32_t e) { return uint16_t(e < kRawTop ? e : kRawTop); };
    switch (m.kind) {
    case MapKind::identity:
        for (uint32_t v = 0; v < 65536; ++v) t[v] = clamp(v);
        return;
    case MapKind::shift:
        // floor(v / 2^k) of a whole v is v >> k.
        if (m.shift < 0 || m.shift > 16) break;
        for (uint32_t v = 0; v < 65536; ++v) t[v] = clamp(v >> m.shift);
        return;
    case MapKind::offset:
        // The comparison comes first because v - offset is unsigned and would wrap to a huge value
        // below the offset.
        for (uint32_t v = 0; v < 65536; ++v) t[v] = v <= m.offset ? 0 : clamp(v - m.offset);
        return;
    case MapKind::rescale: {
        // Only the counts strictly between low and high need the division:
        // those at or below low map to 0, those at or above high to the top.
        if (m.high <= m.low) break;
        // low is capped at 65535 so that filling lo + 1 entries stays inside the table; hi may be
        // 65536, which means no entry reaches the top.
        const uint32_t lo = std::min<uint32_t>(m.low, 65535), hi = std::min<uint32_t>(m.high, 65536);
        std::fill(t, t + lo + 1, uint16_t(0));
        for (uint32_t v = lo + 1; v < hi; ++v) t[v] = m.map(v);
        if (hi < 65536) std::fill(t + hi, t + 65536, kRawTop);
        return;
    }
    }
    mapping_table_plain(m, table);
}

std::vector<uint16_t> apply_mapping(const RawMapping& m, const std::vector<uint16_t>& px) {
    // Table over every 16-bit value: one lookup per pixel.
    std::vector<uint16_t> table;
    mapping_table(m, &table);
    std::vector<uint16_t> out(px.size());
    for (size_t i = 0; i < px.size(); ++i) out[i] = table[px[i]];
    return out;
}

void frame_range(const std::vector<uint16_t>& px, uint16_t* lo, uint16_t* hi) { frame_range(px.data(), px.size(), lo, hi); }

void frame_range(const uint16_t* px, size_t n, uint16_t* lo, uint16_t* hi) {
    if (n == 0) { *lo = *hi = 0; return; }
    size_t i = 0;
    uint16_t a = 65535, b = 0;
#if defined(__SSE2__)
    // SSE2 has min/max of signed 16-bit lanes only: with the sign bit
    // flipped, unsigned order is signed order.
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    // 0x7FFF and 0x8000 are 65535 and 0 with the sign bit flipped, so the first pixels replace
    // both.
    __m128i mn = _mm_set1_epi16(0x7FFF), mx = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 16 <= n; i += 16) {
        const __m128i v0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i)), flip);
        const __m128i v1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 8)), flip);
        mn = _mm_min_epi16(mn, _mm_min_epi16(v0, v1));
        mx = _mm_max_epi16(mx, _mm_max_epi16(v0, v1));
    }
    alignas(16) uint16_t lmn[8], lmx[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lmn), _mm_xor_si128(mn, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(lmx), _mm_xor_si128(mx, flip));
    for (int k = 0; k < 8; ++k) a = std::min(a, lmn[k]), b = std::max(b, lmx[k]);
#else
    // Sixteen running minima and maxima, which the compiler keeps in vector
    // registers (min/max of unsigned 16-bit lanes), then folded.
    constexpr size_t kLanes = 16;
    uint16_t mn[kLanes], mx[kLanes];
    for (size_t k = 0; k < kLanes; ++k) mn[k] = 65535, mx[k] = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (size_t k = 0; k < kLanes; ++k) {
            mn[k] = std::min(mn[k], px[i + k]);
            mx[k] = std::max(mx[k], px[i + k]);
        }
    for (size_t k = 0; k < kLanes; ++k) a = std::min(a, mn[k]), b = std::max(b, mx[k]);
#endif
    // The tail that fills no block of sixteen, with i carried over from above: of 35 pixels, the
    // last 3.
    for (; i < n; ++i) a = std::min(a, px[i]), b = std::max(b, px[i]);
    *lo = a;
    *hi = b;
}

}  // namespace tessivar_host
