/* The public header on its own, as a C host sees it: every record and every
 * function is named, so a missing or malformed declaration stops the build. */
#include "tessivar.h"

/* Each member spells out the full signature a C host relies on. CE_Engine appears only behind
   pointers, so it may stay an incomplete type. */
struct tessivar_api {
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

extern const struct tessivar_api tessivar_api_table;
/* The initialisers are positional and must follow the member order. A changed signature gives an
   incompatible pointer type, but alloc_mem_tab and free_mem_tab share one signature, so swapping
   those two would go unnoticed by the compiler. */
const struct tessivar_api tessivar_api_table = {
    CE_GetVersion, CE_GetMemSize, CE_AllocMemTab, CE_FreeMemTab, CE_Create,
    CE_SetConfig, CE_GetConfig, CE_ColorBarCalc_Process, CE_ColorMap_Process,
    CE_PC_8bitToRGB, CE_PD_Process, CE_ImageEnhance_Process, CE_YUVNR_Process,
};

extern const size_t tessivar_record_sizes[];
/* sizeof needs a complete type, so a record that is merely forward declared fails here. size_t
   itself has to come from tessivar.h, the sole include. */
const size_t tessivar_record_sizes[] = {
    sizeof(CE_MemTab), sizeof(CE_CreateParam), sizeof(CE_ConfigItem),
    sizeof(CE_ConfigList), sizeof(CE_DefaultSize), sizeof(CE_FrameData),
    sizeof(CE_ColorParam), sizeof(CE_ColorMapOut), sizeof(CE_PDParam), sizeof(CE_PDOut),
};

extern const int32_t tessivar_codes[];
/* A static initialiser must be a constant expression, so each code has to be usable as a
   compile-time constant in C. */
const int32_t tessivar_codes[] = {
    CE_OK, CE_ERR_ALLOC, CE_ERR_IMAGE_SIZE, CE_ERR_PARAM, CE_ERR_MEM_SIZE,
    CE_ERR_FRAME_SIZE, CE_ERR_CFG_TYPE, CE_ERR_CFG_SIZE, CE_ERR_CFG_KEY, CE_ERR_MODE,
    CE_ERR_CFG_COUNT, CE_ERR_NULL, CE_ERR_MEM_LIMIT, CE_ERR_COUNT, CE_VERSION,
};
