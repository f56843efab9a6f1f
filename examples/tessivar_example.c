/*
 * Smallest complete host of the Tessivar engine, in plain C.
 *
 * It sizes the memory table for a 160 x 120 camera shown at 640 x 480,
 * lets the library allocate the two blocks, creates and configures an
 * engine, reads the configuration back, converts a few palette indices to
 * RGB and releases everything.
 */
#include <stdio.h>
#include <string.h>

#include "tessivar.h"

/* A packed YUV palette entry: U in bits 31..24, Y in 23..16, V in 15..8 and
 * Y again in 7..0. */
static uint32_t pack_yuv(uint32_t y, uint32_t u, uint32_t v) {
    return (u << 24) | (y << 16) | (v << 8) | y;
}

static int check(const char* what, int32_t rc) {
    if (rc != CE_OK) fprintf(stderr, "%s failed with %d\n", what, (int)rc);
    return rc == CE_OK;
}

int main(void) {
    CE_CreateParam param;
    CE_MemTab tab[2];
    CE_Engine* engine = NULL;
    CE_ConfigList settings;
    CE_ConfigList readback;
    uint32_t palette[CE_PALETTE_ENTRIES];
    int32_t indices[5] = {0, 64, 128, 255, 20};
    uint32_t rgb[5];
    int ok = 1;
    int i;

    printf("Tessivar engine version %ld (0x%08lX)\n", (long)CE_GetVersion(),
           (unsigned long)CE_GetVersion());

    memset(&param, 0, sizeof param);
    param.src_width = 160;
    param.src_height = 120;
    param.dst_width = 640;
    param.dst_height = 480;
    if (!check("CE_GetMemSize", CE_GetMemSize(&param, tab))) return 1;
    printf("instance block %lu bytes, work memory %lu bytes\n", (unsigned long)tab[0].size,
           (unsigned long)tab[1].size);

    if (!check("CE_AllocMemTab", CE_AllocMemTab(tab, 2))) {
        CE_FreeMemTab(tab, 2); /* releases whatever was allocated */
        return 1;
    }

    ok = check("CE_Create", CE_Create(&param, tab, &engine));

    if (ok) {
        memset(&settings, 0, sizeof settings);
        settings.count = 3;
        settings.entries[0].key = CE_KEY_ALARM_MODE;
        settings.entries[0].value = 1;
        settings.entries[1].key = CE_KEY_ALARM_STYLE;
        settings.entries[1].value = 0;
        settings.entries[2].key = CE_KEY_NR_STRENGTH;
        settings.entries[2].value = 4;
        ok = check("CE_SetConfig", CE_SetConfig(engine, CE_CFG_LIST, &settings, sizeof settings));
    }
    if (ok) {
        readback = settings;
        for (i = 0; i < readback.count; ++i) readback.entries[i].value = -1;
        ok = check("CE_GetConfig", CE_GetConfig(engine, CE_CFG_LIST, &readback, sizeof readback));
        if (ok) {
            printf("alarm mode %ld, alarm style %ld, noise reduction %ld\n",
                   (long)readback.entries[0].value, (long)readback.entries[1].value,
                   (long)readback.entries[2].value);
        }
    }

    if (ok) {
        /* A gray ramp, with index 255 made pure-blue chroma. */
        for (i = 0; i < CE_PALETTE_ENTRIES; ++i) palette[i] = pack_yuv((uint32_t)i, 128, 128);
        palette[255] = pack_yuv(128, 255, 128);
        ok = check("CE_PC_8bitToRGB", CE_PC_8bitToRGB(0, indices, 5, palette, rgb));
        for (i = 0; ok && i < 5; ++i)
            printf("index %3ld -> RGB 0x%06lX\n", (long)indices[i], (unsigned long)rgb[i]);
    }

    /* The engine ends when its blocks are released. */
    if (!check("CE_FreeMemTab", CE_FreeMemTab(tab, 2))) ok = 0;
    return ok ? 0 : 1;
}
