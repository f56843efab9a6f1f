/*
 * Converts raw sensor counts to the engine's 0..16383 scale and back. choose_mapping picks a
 * conversion from a value range and the caller's request, apply_mapping runs it over whole frames,
 * and unmap turns engine values back into counts. map rounds and clamps, so a round trip is only
 * approximate.
 */
#include "tessivar_host/rawmap.h"

#include <algorithm>
#include <cmath>

namespace tessivar_host {

uint16_t RawMapping::map(double v) const {
    double m = v;
    switch (kind) {
    case MapKind::identity: break;
    // Whole buckets: with shift 2, raw 7 gives 1, and unmap returns the bucket's lowest count, 4.
    case MapKind::shift: m = std::floor(v / double(1u << shift)); break;
    case MapKind::offset: m = v - offset; break;
    case MapKind::rescale:
        // With 1000..3000, raw 2000 gives 8191.5 and rounds to 8192. An empty range would divide
        // by zero, so it only subtracts low.
        m = high > low ? (v - low) * double(kRawTop) / double(high - low) : v - low;
        break;
    }
    if (!(m > 0)) return 0;  // also NaN
    if (m >= kRawTop) return kRawTop;
    return uint16_t(std::lround(m));
}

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
    if (hi < lo) std::swap(lo, hi);
    auto rescale = [&] {
        m.kind = MapKind::rescale;
        m.low = lo;
        m.high = hi;
    };
    switch (req) {
    case MapRequest::automatic:
    case MapRequest::shift:
        // Only automatic leaves a range that already fits unmapped. Otherwise the shift grows
        // until hi fits: 65535 needs 2, giving 16383.
        if (hi <= kRawTop && req == MapRequest::automatic) return m;
        m.kind = MapKind::shift;
        while ((hi >> m.shift) > kRawTop) ++m.shift;
        return m;
    case MapRequest::offset:
        // Subtracting lo is enough only while the span fits: 20000..30000 does, 0..40000 is
        // rescaled instead.
        if (hi - lo > kRawTop) { rescale(); return m; }
        m.kind = MapKind::offset;
        m.offset = lo;
        return m;
    case MapRequest::rescale: rescale(); return m;
    }
    return m;
}

std::vector<uint16_t> apply_mapping(const RawMapping& m, const std::vector<uint16_t>& px) {
    // Table over every 16-bit value: one lookup per pixel.
    std::vector<uint16_t> table(65536);
    for (uint32_t v = 0; v < 65536; ++v) table[v] = m.map(v);
    std::vector<uint16_t> out(px.size());
    for (size_t i = 0; i < px.size(); ++i) out[i] = table[px[i]];
    return out;
}

void frame_range(const std::vector<uint16_t>& px, uint16_t* lo, uint16_t* hi) {
    // For an empty frame minmax_element returns end iterators, which must not be dereferenced.
    if (px.empty()) { *lo = *hi = 0; return; }
    auto mm = std::minmax_element(px.begin(), px.end());
    *lo = *mm.first;
    *hi = *mm.second;
}

}  // namespace tessivar_host
