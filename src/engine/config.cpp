// Engine configuration: keyed fields of the engine record, set and read
// singly or as lists, plus the restore-defaults, version and default-size
// requests.
#include <cstddef>
#include <cstring>

#include "engine/engine.h"
#include "tessivar.h"

namespace {

// The request sizes are signed so that they compare directly with the int32_t size argument, which
// must match one of them exactly; a larger buffer is refused just like a smaller one.
constexpr int32_t kItemBytes = static_cast<int32_t>(sizeof(CE_ConfigItem));
constexpr int32_t kListBytes = static_cast<int32_t>(sizeof(CE_ConfigList));
constexpr int32_t kVersionBytes = 4;
constexpr int32_t kDefaultSizeBytes = static_cast<int32_t>(sizeof(CE_DefaultSize));
constexpr int32_t kMaxListCount = 256;

// Gate for store_key and load_key, whose default branches report nothing. A key added here but not
// there would make a set request return CE_OK without storing anything and a get request deliver
// 0.
bool key_supported(int32_t key) {
    switch (key) {
        case CE_KEY_DEFAULT_WIDTH:
        case CE_KEY_DEFAULT_HEIGHT:
        case CE_KEY_ACTIVE_WIDTH:
        case CE_KEY_ACTIVE_HEIGHT:
        case CE_KEY_ALARM_MODE:
        case CE_KEY_ALARM_STYLE:
        case CE_KEY_NR_STRENGTH:
            return true;
        default:
            return false;
    }
}

// Stores the low bits of `value` that fit the key's field. The key has been
// checked with key_supported.
void store_key(CE_Engine& e, int32_t key, int32_t value) {
    // Going through unsigned makes the narrowing plain modulo arithmetic, and no range error is
    // raised: 65537 stored as a width becomes 1, -1 becomes 65535, and 256 stored as the alarm
    // mode becomes 0.
    const uint32_t v = static_cast<uint32_t>(value);
    switch (key) {
        case CE_KEY_DEFAULT_WIDTH: e.default_width = static_cast<uint16_t>(v); break;
        case CE_KEY_DEFAULT_HEIGHT: e.default_height = static_cast<uint16_t>(v); break;
        case CE_KEY_ACTIVE_WIDTH: e.active_width = static_cast<uint16_t>(v); break;
        case CE_KEY_ACTIVE_HEIGHT: e.active_height = static_cast<uint16_t>(v); break;
        case CE_KEY_ALARM_MODE: e.alarm_mode = static_cast<uint8_t>(v); break;
        case CE_KEY_ALARM_STYLE: e.alarm_style = static_cast<uint8_t>(v); break;
        case CE_KEY_NR_STRENGTH: e.nr_strength = static_cast<uint8_t>(v); break;
        default: break;
    }
}

// The key's field, unsigned, widened to 32 bits.
int32_t load_key(const CE_Engine& e, int32_t key) {
    // The result is what the field kept, not what the host sent: a width set to -1 reads back as
    // 65535.
    switch (key) {
        case CE_KEY_DEFAULT_WIDTH: return e.default_width;
        case CE_KEY_DEFAULT_HEIGHT: return e.default_height;
        case CE_KEY_ACTIVE_WIDTH: return e.active_width;
        case CE_KEY_ACTIVE_HEIGHT: return e.active_height;
        case CE_KEY_ALARM_MODE: return e.alarm_mode;
        case CE_KEY_ALARM_STYLE: return e.alarm_style;
        case CE_KEY_NR_STRENGTH: return e.nr_strength;
        default: return 0;
    }
}

// Host buffers carry no alignment promise, so records are copied in and out.
CE_ConfigItem read_item(const void* buffer, size_t offset) {
    CE_ConfigItem item;
    std::memcpy(&item, static_cast<const uint8_t*>(buffer) + offset, sizeof item);
    return item;
}

// The bytes are taken in the machine's own order, with no conversion.
int32_t read_i32(const void* buffer, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(buffer) + offset, sizeof v);
    return v;
}

void write_i32(void* buffer, size_t offset, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, &v, sizeof v);
}

// Byte position of entry i in a list buffer. i must not be negative, since the cast would turn it
// into a huge offset; the callers stay within 0 .. count - 1 after checking count.
constexpr size_t item_offset(int32_t i) {
    return offsetof(CE_ConfigList, entries) + static_cast<size_t>(i) * sizeof(CE_ConfigItem);
}

}  // namespace

namespace tessivar {

// Checks run in the order null, size, count, key, and the first failure decides the code returned.
int32_t set_config(CE_Engine& e, int32_t type, const void* buffer, int32_t size) {
    switch (type) {
        case CE_CFG_DEFAULTS:
            // Buffer and size are not looked at.
            e.active_width = e.default_width;
            // The defaults are themselves keyed fields, so an earlier store to them decides the
            // size restored here. Alarm style and noise strength keep their values.
            e.active_height = e.default_height;
            e.alarm_mode = 1;
            return CE_OK;

        case CE_CFG_SINGLE: {
            if (buffer == nullptr) return CE_ERR_NULL;
            if (size != kItemBytes) return CE_ERR_CFG_SIZE;
            const CE_ConfigItem item = read_item(buffer, 0);
            if (!key_supported(item.key)) return CE_ERR_CFG_KEY;
            store_key(e, item.key, item.value);
            return CE_OK;
        }

        case CE_CFG_LIST: {
            if (buffer == nullptr) return CE_ERR_NULL;
            if (size != kListBytes) return CE_ERR_CFG_SIZE;
            // Read only after the size check, which guarantees that the count field lies inside
            // the buffer.
            const int32_t count = read_i32(buffer, offsetof(CE_ConfigList, count));
            if (count < 1 || count > kMaxListCount) return CE_ERR_CFG_COUNT;
            // Applied in order; a bad key stops the list with the earlier
            // entries kept.
            for (int32_t i = 0; i < count; ++i) {
                // With a bad key in the second of three entries, the first stays stored and the
                // third is never reached. When a key occurs twice, the later value wins.
                const CE_ConfigItem item = read_item(buffer, item_offset(i));
                if (!key_supported(item.key)) return CE_ERR_CFG_KEY;
                store_key(e, item.key, item.value);
            }
            return CE_OK;
        }

        // Arguments are checked as for a single item, but the item is not read, so an unknown key
        // passes.
        case CE_CFG_NOP:
            if (buffer == nullptr) return CE_ERR_NULL;
            if (size != kItemBytes) return CE_ERR_CFG_SIZE;
            return CE_OK;

        default:
            return CE_ERR_CFG_TYPE;
    }
}

// The buffer is both input and output: the host fills in the keys, and the values are written
// beside them.
int32_t get_config(const CE_Engine& e, int32_t type, void* buffer, int32_t size) {
    switch (type) {
        case CE_CFG_SINGLE: {
            if (size != kItemBytes) return CE_ERR_CFG_SIZE;
            const CE_ConfigItem item = read_item(buffer, 0);
            if (!key_supported(item.key)) return CE_ERR_CFG_KEY;
            // Only the value field is written; the key stays as the host supplied it.
            write_i32(buffer, offsetof(CE_ConfigItem, value), load_key(e, item.key));
            return CE_OK;
        }

        case CE_CFG_LIST: {
            if (size != kListBytes) return CE_ERR_CFG_SIZE;
            const int32_t count = read_i32(buffer, offsetof(CE_ConfigList, count));
            if (count < 1 || count > kMaxListCount) return CE_ERR_CFG_COUNT;
            // Every key is checked before anything is written.
            for (int32_t i = 0; i < count; ++i) {
                if (!key_supported(read_item(buffer, item_offset(i)).key)) return CE_ERR_CFG_KEY;
            }
            // Keys can be read again from the buffer because the writes touch value fields only,
            // so those checked above are still in place.
            for (int32_t i = 0; i < count; ++i) {
                const int32_t key = read_item(buffer, item_offset(i)).key;
                write_i32(buffer, item_offset(i) + offsetof(CE_ConfigItem, value),
                          load_key(e, key));
            }
            return CE_OK;
        }

        // The type code that restores defaults in set_config asks for the version here, returned
        // as a bare 32-bit integer.
        case CE_CFG_DEFAULTS:
            if (size != kVersionBytes) return CE_ERR_CFG_SIZE;
            write_i32(buffer, 0, CE_VERSION);
            return CE_OK;

        case CE_CFG_DEFSIZE:
            if (size != kDefaultSizeBytes) return CE_ERR_CFG_SIZE;
            // The reserved bytes keep their content.
            write_i32(buffer, offsetof(CE_DefaultSize, width), e.default_width);
            write_i32(buffer, offsetof(CE_DefaultSize, height), e.default_height);
            return CE_OK;

        default:
            return CE_ERR_CFG_TYPE;
    }
}

}  // namespace tessivar
