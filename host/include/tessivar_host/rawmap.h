// Mapping of the file's raw counts into the engine's 14-bit range 0..16383.
//
//  identity: values that already fit are passed through.
//  shift:    v >> k with the smallest k that brings the maximum into range
//            (the default for data above 14 bits: stable across frames,
//            keeps the ordering, loses only the lowest bits).
//  offset:   v - o, keeping full resolution when the range spans at most
//            16384 counts (o = minimum); otherwise falls back to rescale.
//  rescale:  round((v - min) * 16383 / (max - min)), the whole range.
// Results are clamped to 0..16383, and thresholds go through the same map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessivar_host {

enum class MapRequest { automatic, shift, offset, rescale };
enum class MapKind { identity, shift, offset, rescale };

struct RawMapping {
    MapKind kind = MapKind::identity;
    int shift = 0;
    uint32_t offset = 0;
    uint32_t low = 0, high = 0;  // rescale input range

    uint16_t map(double file_value) const;  // rounded, clamped to 0..16383
    double unmap(double engine_value) const;  // back to file units
    std::string describe() const;
};

constexpr uint16_t kRawTop = 16383;

RawMapping choose_mapping(uint32_t min_value, uint32_t max_value, MapRequest req);

// Applies the mapping to every sample.
std::vector<uint16_t> apply_mapping(const RawMapping& m, const std::vector<uint16_t>& px);

// The mapping as a table over every 16-bit value (65536 entries), for
// streams that map frame after frame: out[i] = table[px[i]]. Built with
// whole-number steps (and the division only between a rescale's ends), the
// same entries as mapping_table_plain, which calls map() for every value.
void mapping_table(const RawMapping& m, std::vector<uint16_t>* table);
void mapping_table_plain(const RawMapping& m, std::vector<uint16_t>* table);

// Minimum and maximum of a frame (an empty frame gives 0, 0), in one
// vectorised pass.
void frame_range(const std::vector<uint16_t>& px, uint16_t* min_value, uint16_t* max_value);
void frame_range(const uint16_t* px, size_t count, uint16_t* min_value, uint16_t* max_value);

}  // namespace tessivar_host
