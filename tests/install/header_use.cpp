// The public header from C++: C linkage, usable records, constants usable
// in constant expressions.
#include "tessivar.h"

#include <type_traits>

// Nothing here runs: compiling and linking this source is the test. The assertions settle record
// layout and constant values at compile time. The function table then makes the compiler match
// each declaration against a written-out signature, and the linker find each symbol.
static_assert(std::is_standard_layout<CE_FrameData>::value, "plain record");
static_assert(std::is_trivially_copyable<CE_ConfigList>::value, "plain record");
static_assert(CE_VERSION == 79835493, "version constant");
static_assert(CE_MEM_LIMIT == 2147482623u, "limit constant");

// Every function, through a pointer of its exact type.
struct TessivarApi {
    int32_t (*get_version)(void);
    int32_t (*get_mem_size)(const CE_CreateParam*, CE_MemTab*);
    int32_t (*alloc_mem_tab)(CE_MemTab*, int32_t);
    int32_t (*free_mem_tab)(CE_MemTab*, int32_t);
    int32_t (*create)(const CE_CreateParam*, const CE_MemTab*, CE_Engine**);
    int32_t (*set_config)(CE_Engine*, int32_t, const void*, int32_t);
    int32_t (*get_config)(CE_Engine*, int32_t, void*, int32_t);
    int32_t (*color_bar_calc)(CE_Engine*, const CE_ColorParam*, CE_FrameData*);
    int32_t (*color_map)(CE_Engine*, const CE_ColorParam*, CE_FrameData*, CE_ColorMapOut*);
    int32_t (*pc_8bit_to_rgb)(int32_t, const int32_t*, uint32_t, const uint32_t*, uint32_t*);
    int32_t (*pd)(const CE_PDParam*, CE_PDOut*);
    int32_t (*image_enhance)(CE_Engine*, const uint8_t*, const int8_t*, uint8_t*);
    int32_t (*yuv_nr)(CE_Engine*, const uint8_t*, uint8_t*);
};

// A const object at namespace scope has internal linkage by default. Declaring it extern first
// keeps the table visible outside, so it can't be dropped as unused along with its references to
// the functions.
extern const TessivarApi tessivar_api_table;
// Entries are matched to members by position. Swapping CE_AllocMemTab and CE_FreeMemTab would
// still compile, because their types are the same.
const TessivarApi tessivar_api_table = {
    CE_GetVersion, CE_GetMemSize, CE_AllocMemTab, CE_FreeMemTab, CE_Create,
    CE_SetConfig, CE_GetConfig, CE_ColorBarCalc_Process, CE_ColorMap_Process,
    CE_PC_8bitToRGB, CE_PD_Process, CE_ImageEnhance_Process, CE_YUVNR_Process,
};

namespace {
// Records can be value-initialised and copied like any C struct.
[[maybe_unused]] CE_ConfigItem make_item() {
    // Brace initialisation rejects narrowing, so the key constant must fit the item's field.
    CE_ConfigItem item{CE_KEY_ALARM_MODE, 1};
    CE_ConfigItem copy = item;
    return copy;
}
}  // namespace
