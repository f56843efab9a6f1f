// Engine creation: builds the record in the instance block and carves the
// work memory into its buffers.
#include <cstring>

#include "engine/engine.h"
#include "engine/work_layout.h"
#include "tessivar.h"

namespace tessivar {

int32_t create_engine(const CE_CreateParam* param, const CE_MemTab* tab, CE_Engine** handle) {
    // A fresh record: everything cleared, configuration included; only the
    // sizes (and below, the buffer pointers) are set.
    CE_Engine* const engine = static_cast<CE_Engine*>(tab[0].base);
    std::memset(engine, 0, sizeof(CE_Engine));
    engine->src_width = static_cast<uint16_t>(param->src_width);
    engine->src_height = static_cast<uint16_t>(param->src_height);
    engine->active_width = engine->src_width;
    engine->active_height = engine->src_height;
    engine->dst_width = static_cast<uint16_t>(param->dst_width);
    engine->dst_height = static_cast<uint16_t>(param->dst_height);

    if (tab[0].size < kInstanceBytes) return CE_ERR_MEM_SIZE;

    const int32_t rc = layout_work_memory(*engine, tab[1].base, tab[1].size, nullptr);
    if (rc != CE_OK) return rc;

    *handle = engine;
    return CE_OK;
}

}  // namespace tessivar
