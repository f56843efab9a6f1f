/* Links against an installed Tessivar and checks a few answers. */
#include <stdio.h>
#include <string.h>

#include <tessivar.h>

int main(void) {
    CE_CreateParam param;
    CE_MemTab tab[2];
    CE_Engine* engine = NULL;
    CE_ConfigItem item;
    const uint32_t palette[1] = {0x80808080u}; /* Y 128, neutral chroma */
    const int32_t index[1] = {0};
    uint32_t rgb = 0;
    int failures = 0;

    if (CE_GetVersion() != CE_VERSION) ++failures;

    memset(&param, 0, sizeof param);
    param.src_width = 160;
    param.src_height = 120;
    param.dst_width = 640;
    param.dst_height = 480;
    if (CE_GetMemSize(&param, tab) != CE_OK || tab[1].size != 2246912u) ++failures;
    /* CE_GetMemSize has to fill the table first, since its sizes are what gets allocated. Without
       that memory nothing below can run, so this failure ends the program at once. */
    if (CE_AllocMemTab(tab, 2) != CE_OK) return 1;
    if (CE_Create(&param, tab, &engine) != CE_OK) ++failures;

    item.key = CE_KEY_ALARM_MODE;
    item.value = 300;
    if (engine && CE_SetConfig(engine, CE_CFG_SINGLE, &item, sizeof item) != CE_OK) ++failures;
    /* Cleared so that the 44 read back must come from the engine: 300 is kept as its low byte, 300
       - 256 = 44. The key stays set, as it selects what to read. */
    item.value = 0;
    if (engine && (CE_GetConfig(engine, CE_CFG_SINGLE, &item, sizeof item) != CE_OK ||
                   item.value != 44))
        ++failures;

    if (CE_PC_8bitToRGB(0, index, 1, palette, &rgb) != CE_OK || rgb != 0x00808080u) ++failures;
    /* The engine was created on this memory, so the release comes after the last engine call. */
    if (CE_FreeMemTab(tab, 2) != CE_OK) ++failures;

    printf("consumer: version %ld, %d failure(s)\n", (long)CE_GetVersion(), failures);
    return failures == 0 ? 0 : 1;
}
