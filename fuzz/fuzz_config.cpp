// Fuzzes the memory-table and configuration interface: CE_GetMemSize,
// CE_AllocMemTab/CE_FreeMemTab, CE_Create on random sizes and blocks, then a
// random sequence of CE_SetConfig/CE_GetConfig requests with random types,
// keys, sizes, counts and buffers. Every buffer has exactly the size the call
// is told, so an access past it is reported by the address sanitizer.
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "tessivar.h"

using fuzzin::ByteSource;
using fuzzin::Exact;
using fuzzin::fail;

namespace {

// Field widths of the keys, by key (0 = not a key).
uint32_t key_mask(int32_t key) {
    switch (key) {
    case 0: case 1: case 2: case 3: return 0xFFFFu;
    case 16: case 17: case 18: return 0xFFu;
    default: return 0;
    }
}

int32_t random_key(ByteSource& in) {
    static const int32_t keys[] = {0, 1, 2, 3, 16, 17, 18, 4, 15, 19, -1, 255, 0x7FFFFFFF};
    return in.flag() ? in.pick(keys) : static_cast<int32_t>(in.u32());
}

int32_t random_size(ByteSource& in) {
    static const int32_t sizes[] = {0, 4, 8, 24, 2048, 2052, 7, 9, 2053, -1, -8};
    return in.range(0, 3) ? in.pick(sizes) : static_cast<int32_t>(in.range(0, 3000));
}

// Memory tables with host-chosen alignments and sizes (kept small).
void exercise_alloc(ByteSource& in) {
    const int32_t count = static_cast<int32_t>(in.range(0, 4)) - 1;  // -1..3
    const size_t entries = count > 0 ? static_cast<size_t>(count) : 1;
    Exact<CE_MemTab> tab(entries);
    for (size_t i = 0; i < entries; ++i) {
        tab[i].base = nullptr;
        tab[i].size = in.range(0, 4096);
        static const uint32_t aligns[] = {0, 1, 2, 3, 8, 64, 128, 100, 4096};
        tab[i].alignment = in.pick(aligns);
        tab[i].space = tab[i].attribute = 0;
    }
    const int32_t rc = CE_AllocMemTab(in.flag() ? nullptr : tab.get(), count);
    if (!fuzzin::known_code(rc)) fail("AllocMemTab code", rc);
    if (rc == CE_OK) {
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            auto* p = static_cast<uint8_t*>(tab[i].base);
            if (!p) fail("AllocMemTab left a null base", static_cast<long>(i));
            const uint32_t a = tab[i].alignment ? tab[i].alignment : 1;
            if ((reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu) % a != 0)
                fail("AllocMemTab misaligned", static_cast<long>(i), a);
            // The whole block must be writable.
            std::memset(p, 0x3C, tab[i].size);
        }
    }
    if (CE_FreeMemTab(tab.get(), count) != (count < 1 ? CE_ERR_COUNT : CE_OK))
        fail("FreeMemTab code");
    for (size_t i = 0; count > 0 && i < static_cast<size_t>(count); ++i)
        if (tab[i].base) fail("FreeMemTab left a base");
}

void exercise_config(ByteSource& in, CE_Engine* engine) {
    const int rounds = static_cast<int>(in.range(1, 24));
    for (int r = 0; r < rounds && in.remaining(); ++r) {
        const bool set = in.flag();
        static const int32_t types[] = {1, 2, 3, 4, 6, 0, 5, 7, -1, 99};
        const int32_t type = in.pick(types);
        const int32_t size = random_size(in);
        const bool null_buffer = in.range(0, 15) == 0;
        Exact<uint8_t> buf(size > 0 ? static_cast<size_t>(size) : 0);
        in.fill(buf.get(), buf.size());
        // Give list requests sensible keys and counts most of the time.
        if (type == 2 && buf.size() == 2052 && in.flag()) {
            CE_ConfigList list;
            std::memcpy(&list, buf.get(), sizeof list);
            list.count = static_cast<int32_t>(in.range(0, 258)) - 1;
            for (auto& e : list.entries) e.key = random_key(in) % 20;
            std::memcpy(buf.get(), &list, sizeof list);
        } else if (type == 1 && buf.size() == 8 && in.flag()) {
            CE_ConfigItem item{random_key(in), static_cast<int32_t>(in.u32())};
            std::memcpy(buf.get(), &item, sizeof item);
        }
        void* p = null_buffer ? nullptr : buf.get();
        const int32_t rc = set ? CE_SetConfig(engine, type, p, size)
                               : CE_GetConfig(engine, type, p, size);
        if (!fuzzin::known_code(rc)) fail("config code", rc, type);

        // A single key that was set reads back truncated to its field.
        if (set && type == 1 && size == 8 && p && rc == CE_OK) {
            CE_ConfigItem item;
            std::memcpy(&item, buf.get(), sizeof item);
            const uint32_t mask = key_mask(item.key);
            if (!mask) fail("unsupported key accepted", item.key);
            CE_ConfigItem back{item.key, -7};
            if (CE_GetConfig(engine, 1, &back, 8) != CE_OK) fail("read back");
            if (static_cast<uint32_t>(back.value) != (static_cast<uint32_t>(item.value) & mask))
                fail("read back value", back.value, item.value);
        }
    }
    // The bad-handle paths.
    CE_ConfigItem item{16, 1};
    if (CE_SetConfig(nullptr, 1, &item, 8) != CE_ERR_NULL) fail("null handle set");
    if (CE_GetConfig(nullptr, 1, &item, 8) != CE_ERR_NULL) fail("null handle get");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteSource in(data, size);
    exercise_alloc(in);

    CE_CreateParam param;
    std::memset(&param, 0, sizeof param);
    param.src_width = in.flag() ? in.range(0, 100) : in.u32();
    param.src_height = in.flag() ? in.range(0, 100) : in.u32();
    // Mostly small engines (fast runs), now and then a large one.
    const uint32_t top = in.range(0, 15) == 0 ? 700 : 120;
    param.dst_width = static_cast<int32_t>(in.range(0, top)) - 20;
    param.dst_height = static_cast<int32_t>(in.range(0, top)) - 20;
    if (in.range(0, 7) == 0) param.dst_width += 65536;

    CE_MemTab tab[2];
    std::memset(tab, 0, sizeof tab);
    int32_t rc = CE_GetMemSize(&param, tab);
    if (!fuzzin::known_code(rc)) fail("GetMemSize code", rc);
    if (rc != CE_OK) return 0;
    if (tab[0].size != 384 || tab[0].alignment != 128 || tab[1].alignment != 128)
        fail("memory table entries", tab[0].size, tab[1].alignment);
    // Keep the fuzzer's memory small: large work memories are skipped.
    if (tab[1].size > (8u << 20)) return 0;

    // Blocks of exactly the size given to CE_Create, sometimes too small.
    const uint32_t inst_size = in.range(0, 7) == 0 ? in.range(0, 384) : 384;
    const uint32_t work_size = in.range(0, 7) == 0 ? in.range(0, tab[1].size) : tab[1].size;
    // The configuration calls never touch the work memory, so it is not filled.
    Exact<uint8_t> inst(inst_size), work;
    work.reset(work_size, false);
    CE_MemTab mine[2] = {tab[0], tab[1]};
    mine[0].base = inst.get();
    mine[0].size = inst_size;
    mine[1].base = work.get();
    mine[1].size = work_size;

    CE_Engine* engine = nullptr;
    rc = CE_Create(&param, mine, &engine);
    if (!fuzzin::known_code(rc)) fail("Create code", rc);
    const bool fits = inst_size >= 384 && work_size >= tab[1].size;
    if ((rc == CE_OK) != fits) fail("Create accepted the wrong blocks", rc, work_size);
    if (rc != CE_OK) return 0;
    if (engine != static_cast<void*>(inst.get())) fail("handle is not the instance block");

    exercise_config(in, engine);
    return 0;
}
