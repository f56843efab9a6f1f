/*
 * Turns an engine's source and destination sizes into byte offsets, then into buffer pointers
 * inside one caller-supplied block. work_offsets walks the block list with a Cursor and touches no
 * memory; layout_work_memory checks the resulting total and adds the offsets to the base. The
 * sizes must already be stored in the engine record, since they are read from there.
 */
#include "engine/work_layout.h"

namespace tessivar {

namespace {

// Rounds up to a multiple of 128: 0 stays 0, 1 gives 128, 129 gives 256.
constexpr uint64_t up128(uint64_t n) { return (n + 127u) & ~uint64_t{127u}; }

// Walks the block list front to back, handing out consecutive offsets.
struct Cursor {
    uint64_t next = 0;
    uint64_t take(uint64_t bytes) {
        const uint64_t at = next;
        next += bytes;
        return at;
    }
};

}  // namespace

WorkOffsets work_offsets(uint16_t src_width, uint16_t src_height, uint16_t dst_width,
                         uint16_t dst_height) {
    // Widened first, because uint16_t operands would promote to int and a large product could
    // overflow it.
    const uint64_t sw = src_width, sh = src_height, dw = dst_width, dh = dst_height;
    const uint64_t e = up128(sw * sh);              // source pixels
    const uint64_t d = up128(dw * dh);              // destination pixels
    // For 640 x 480 this is 642 * 482 = 309444, rounded up to 309504.
    const uint64_t h = up128((dw + 2) * (dh + 2));  // destination with a 1-pixel border
    const uint64_t m = up128(dw * dh / 2);          // one chroma plane of the destination

    // Every block size is a multiple of 128, so with a 128-aligned base every
    // buffer starts on a 128-byte boundary.
    WorkOffsets o{};
    Cursor c;
    o.stretch_out_low = c.take(256);
    o.stretch_out_mid = c.take(256);
    o.stretch_out_high = c.take(256);
    o.stretch_joined = c.take(256);
    o.stretch_map = c.take(256);
    o.stretch_in_low = c.take(16384);
    o.stretch_in_mid = c.take(16384);
    o.stretch_in_high = c.take(16384);
    o.bar_palette = c.take(1024);
    o.map_palette = c.take(1024);
    // Reserved blocks get no named offset but still advance the cursor, so removing one moves
    // every later buffer and shrinks the total.
    c.take(1024);  // reserved
    c.take(1024);  // reserved
    c.take(e);     // reserved
    c.take(e);     // reserved
    o.region_enable = c.take(256);
    o.quant_image = c.take(d);
    o.scaled_quant = c.take(d);
    o.bordered_image = c.take(h);
    o.smoothed_image = c.take(d);
    o.scaled_gray = c.take(d);
    o.region_lo_level = c.take(128);
    o.region_hi_level = c.take(128);
    o.yuv_planes = c.take(768);
    o.nr_u_in = c.take(m);
    o.nr_v_in = c.take(m);
    o.nr_u_out = c.take(m);
    o.nr_v_out = c.take(m);
    // The fixed blocks add up to 55808 bytes, so the total is 55808 + 2e + 4d + h + 4m.
    o.total = c.next;
    return o;
}

int32_t layout_work_memory(CE_Engine& engine, void* base, uint32_t size, uint64_t* total) {
    const WorkOffsets o =
        work_offsets(engine.src_width, engine.src_height, engine.dst_width, engine.dst_height);
    // Stored before the checks, so the caller learns the needed size even when an error is
    // returned.
    if (total != nullptr) *total = o.total;
    if (o.total > CE_MEM_LIMIT) return CE_ERR_MEM_LIMIT;
    if (o.total > size) return CE_ERR_MEM_SIZE;
    if (base == nullptr) return CE_OK;

    uint8_t* const b = static_cast<uint8_t*>(base);
    engine.stretch_out_low = b + o.stretch_out_low;
    engine.stretch_out_mid = b + o.stretch_out_mid;
    engine.stretch_out_high = b + o.stretch_out_high;
    engine.stretch_joined = b + o.stretch_joined;
    engine.stretch_map = b + o.stretch_map;
    engine.stretch_in_low = b + o.stretch_in_low;
    engine.stretch_in_mid = b + o.stretch_in_mid;
    engine.stretch_in_high = b + o.stretch_in_high;
    // The offset is a multiple of 128, so the uint32_t alignment depends only on the base.
    engine.bar_palette = reinterpret_cast<uint32_t*>(b + o.bar_palette);
    engine.map_palette = reinterpret_cast<uint32_t*>(b + o.map_palette);
    engine.region_enable = b + o.region_enable;
    engine.quant_image = b + o.quant_image;
    engine.scaled_quant = b + o.scaled_quant;
    engine.bordered_image = b + o.bordered_image;
    engine.smoothed_image = b + o.smoothed_image;
    engine.scaled_gray = b + o.scaled_gray;
    engine.region_lo_level = b + o.region_lo_level;
    engine.region_hi_level = b + o.region_hi_level;
    engine.yuv_planes = b + o.yuv_planes;
    engine.nr_u_in = b + o.nr_u_in;
    engine.nr_v_in = b + o.nr_v_in;
    engine.nr_u_out = b + o.nr_u_out;
    engine.nr_v_out = b + o.nr_v_out;
    return CE_OK;
}

}  // namespace tessivar
