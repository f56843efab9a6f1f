/*
 * Tessivar: colour engine for thermal (infrared) cameras.
 *
 * Public C interface. Compiles as C99 and as C++. All records shared with
 * the host have a fixed little-endian layout with 64-bit pointers; their
 * sizes and field offsets are checked at compile time at the end of this
 * file.
 *
 * Life of an engine:
 *   CE_GetMemSize -> CE_AllocMemTab (or the host's own blocks) -> CE_Create
 *   -> CE_SetConfig -> per frame CE_ColorBarCalc_Process, CE_ColorMap_Process,
 *   optionally CE_YUVNR_Process / CE_ImageEnhance_Process -> CE_FreeMemTab.
 *
 * The library allocates nothing while processing and keeps no global state.
 * One engine must not be used by two calls at once; different engines are
 * independent and may run on different threads.
 */
#ifndef TESSIVAR_H
#define TESSIVAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(TESSIVAR_BUILDING)
#    define CE_API __declspec(dllexport)
#  else
#    define CE_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define CE_API __attribute__((visibility("default")))
#else
#  define CE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Result codes and version                                                  */
/* ------------------------------------------------------------------------ */

#define CE_OK               0    /* success */
#define CE_ERR_ALLOC       (-1)  /* the system allocator returned no memory */
#define CE_ERR_IMAGE_SIZE  (-2)  /* destination width or height below 32 */
#define CE_ERR_PARAM       (-3)  /* null pointer argument of a processing function */
#define CE_ERR_MEM_SIZE    (-5)  /* a memory-table block is too small */
#define CE_ERR_FRAME_SIZE  (-9)  /* an engine source/destination dimension below 32 */
#define CE_ERR_CFG_TYPE    (-12) /* configuration request type not supported */
#define CE_ERR_CFG_SIZE    (-13) /* configuration buffer size does not match the type */
#define CE_ERR_CFG_KEY     (-18) /* configuration key not supported */
#define CE_ERR_MODE        (-19) /* mode or style value outside the supported set */
#define CE_ERR_CFG_COUNT   (-20) /* configuration list count outside 1..256 */
#define CE_ERR_NULL        (-21) /* null handle, table, record or buffer */
#define CE_ERR_MEM_LIMIT   (-22) /* work memory would exceed CE_MEM_LIMIT bytes */
#define CE_ERR_COUNT       (-100) /* memory-table entry count below 1 */

#define CE_VERSION 0x04C23165 /* 79835493 */

/* Largest work memory an engine may ask for: 2^31 - 1025 bytes. */
#define CE_MEM_LIMIT 2147482623u

/* Configuration request types. */
#define CE_CFG_SINGLE   1 /* one CE_ConfigItem, size 8 */
#define CE_CFG_LIST     2 /* a CE_ConfigList, size 2052 */
#define CE_CFG_DEFAULTS 3 /* set: restore defaults; get: version (size 4) */
#define CE_CFG_DEFSIZE  4 /* get only: CE_DefaultSize, size 24 */
#define CE_CFG_NOP      6 /* set only: accepted with size 8, changes nothing */

/* Configuration keys. */
#define CE_KEY_DEFAULT_WIDTH   0
#define CE_KEY_DEFAULT_HEIGHT  1
#define CE_KEY_ACTIVE_WIDTH    2
#define CE_KEY_ACTIVE_HEIGHT   3
#define CE_KEY_ALARM_MODE      16
#define CE_KEY_ALARM_STYLE     17
#define CE_KEY_NR_STRENGTH     18

/* Alarm modes (configuration key CE_KEY_ALARM_MODE). "Solid" lays one
   colour over the alarm band on the colour bar, "stretched" the whole bar
   compressed into the band. */
#define CE_ALARM_ABOVE_SOLID     1 /* above the threshold in region_hi_raw[0] */
#define CE_ALARM_BELOW_SOLID     2 /* below the threshold in region_lo_raw[0] */
#define CE_ALARM_BETWEEN_SOLID   3 /* between region_lo_raw[0] and region_hi_raw[0] */
#define CE_ALARM_ONE_SIDE        4 /* (0, t) above t, (t, 16383) below t; stretched */
#define CE_ALARM_ABOVE           5 /* as 1, stretched */
#define CE_ALARM_BELOW           6 /* as 2, stretched */
#define CE_ALARM_BETWEEN         7 /* as 3, stretched */
#define CE_ALARM_BELOW_2         8 /* the same as 6 throughout */
#define CE_ALARM_MULTI_REGION    9 /* every region with its own pair; no band */

/* Dew-point calculator modes. */
#define CE_PD_DEW_POINT   1
#define CE_PD_INTERPOLATE 2

/* Sizes of the tables exchanged per frame. */
#define CE_RAW_LEVELS      16384 /* entries of gray_lut and color_lut */
#define CE_PALETTE_ENTRIES 256
#define CE_BAR_WIDTH       20    /* pixels per colour-bar row */
#define CE_BAR_ROW_BYTES   60    /* RGB24 bytes per colour-bar row */
#define CE_MAX_REGIONS     128   /* regions the alarm steps walk at most */
#define CE_MIN_DIMENSION   32    /* smallest engine source/destination width or height */

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/* The engine record; opaque to the host, its address is the handle. */
typedef struct CE_Engine CE_Engine;

/* One memory-table entry (24 bytes). */
typedef struct CE_MemTab {
    void*    base;      /* first byte of the block, null while not allocated */
    uint32_t size;      /* block length in bytes */
    uint32_t alignment; /* base must be a multiple of this (0 is taken as 1) */
    uint32_t space;     /* host descriptor; the library writes 2 */
    uint32_t attribute; /* host descriptor; 1 instance block, 0 work memory */
} CE_MemTab;

/* Creation parameters (24 bytes). Only the low 16 bits of each size are kept. */
typedef struct CE_CreateParam {
    uint8_t  reserved[8];
    uint32_t src_width;
    uint32_t src_height;
    int32_t  dst_width;   /* at least 32 */
    int32_t  dst_height;  /* at least 32 */
} CE_CreateParam;

/* One configuration key/value pair (8 bytes). */
typedef struct CE_ConfigItem {
    int32_t key;
    int32_t value;
} CE_ConfigItem;

/* A counted list of configuration pairs (2052 bytes). */
typedef struct CE_ConfigList {
    int32_t       count; /* 1..256 */
    CE_ConfigItem entries[256];
} CE_ConfigList;

/* Answer of CE_GetConfig type 4 (24 bytes). */
typedef struct CE_DefaultSize {
    int32_t width;
    int32_t height;
    uint8_t reserved[16]; /* not written */
} CE_DefaultSize;

/*
 * Per-frame exchange record (120 bytes), passed first to
 * CE_ColorBarCalc_Process and then to CE_ColorMap_Process. Palettes are
 * 256 packed YUV entries: U bits 31..24, Y bits 23..16, V bits 15..8 and Y
 * again in bits 7..0.
 */
typedef struct CE_FrameData {
    uint8_t         upper_index;     /* bar top index (written by the bar calculation) */
    uint8_t         lower_index;     /* bar bottom index */
    uint8_t         region_count;    /* regions inside the raw range (mode 9) */
    uint8_t*        gray_lut;        /* 16384 gray levels; edited near the thresholds */
    const uint8_t*  gray_image;      /* frame_width x frame_height gray frame */
    uint8_t*        region_map;      /* dst pixels: 0 none, r + 1 region r */
    uint8_t*        region_lo_index; /* per region: lower bar index (mode 9) */
    uint8_t*        region_hi_index; /* per region: upper bar index (mode 9) */
    uint8_t*        region_lo_gray;  /* band start / per-region lower gray level */
    uint8_t*        region_hi_gray;  /* band end / per-region upper gray level */
    uint16_t*       region_lo_raw;   /* per region lower raw threshold (rewritten) */
    uint16_t*       region_hi_raw;   /* per region upper raw threshold (rewritten) */
    const uint16_t* raw_image;       /* source pixels, 14 significant bits */
    int32_t*        value_image;     /* dst pixels, value source; clamped in place */
    uint32_t*       gray_palette;    /* 256 entries, written by the bar calculation */
    const uint32_t* color_palette;   /* 256 entries */
    const uint32_t* alarm_palettes;  /* 256 entries per alarm palette, back to back */
} CE_FrameData;

/* Colour parameters of a frame (36 bytes); read, never written. */
typedef struct CE_ColorParam {
    uint8_t  alarm_enable;    /* 1 alarm on, 0 off; the colour map refuses others */
    uint8_t  bar_mode;        /* 2 selects the gray stretch (with source 0, bar_stretch 1) */
    uint8_t  source;          /* no alarm: 0 gray frame, 1 value_image, other: no picture;
                                 alarm on: always the gray frame */
    uint8_t  bar_upper;       /* palette index at the top of the bar */
    uint8_t  bar_lower;       /* palette index at the bottom, not above bar_upper */
    uint8_t  region_total;    /* alarm regions in the threshold arrays, at most 128 */
    uint16_t value_threshold; /* value source: pairs whose mean is below are gray */
    uint16_t value_max;       /* value source: largest value shown in colour */
    uint16_t value_span;      /* value source: palette entries used for values */
    uint16_t bar_raw_high;    /* raw value at the top of the bar */
    uint16_t bar_raw_low;     /* raw value at the bottom of the bar */
    uint16_t mid_raw_low;     /* start of the middle stretch segment */
    uint16_t mid_raw_high;    /* end of the middle stretch segment */
    uint8_t  reserved0[4];
    uint16_t frame_width;     /* width of gray_image for this call */
    uint16_t frame_height;    /* height of gray_image for this call */
    uint8_t  reserved1[5];
    uint8_t  bar_stretch;     /* 1 selects the stretch; non-zero disables table edits */
    uint8_t  fast_chroma;     /* 1: horizontal-only chroma for widths above 96 */
} CE_ColorParam;

/*
 * The picture: CE_ColorMapOut.yuv_out, and the frames CE_YUVNR_Process reads
 * and writes. NV16 (YUV 4:2:2 semi-planar) of the engine's destination size
 * W x H, 2 x W x H bytes:
 * - a Y plane of W x H bytes, row stride W;
 * - then a chroma plane of W x H bytes at full height, row stride W, in
 *   which each horizontal pixel pair shares one U byte followed by one V
 *   byte (U at even offsets of a row, V at odd ones). With an odd W the
 *   last pixel of a row has no partner and only the U position of its
 *   chroma byte.
 * Colour: full-range BT.601. Y, U and V use all of 0..255, U and V are
 *   centred on 128; the matrix is the one CE_PC_8bitToRGB applies to palette
 *   entries. In GStreamer caps: format=NV16, colorimetry=1:4:0:0 (full range,
 *   BT.601 matrix, transfer and primaries unknown).
 * Chroma siting: the U and V of a pair come from both of its pixels (their
 *   mean), so they sit centred between the two (GStreamer chroma-site=jpeg).
 *   In the gray-source picture without alarm and with normal chroma
 *   (fast_chroma other than 1, or widths up to 96) inner rows also take in
 *   the pairs above and below (mean of six samples); its first and last
 *   rows, fast chroma, the value source and the alarm picture use the pair
 *   alone.
 */

/* Output record of CE_ColorMap_Process (32 bytes). */
typedef struct CE_ColorMapOut {
    uint8_t*  yuv_out;   /* NV16 picture, 2 x dst pixels bytes (see above) */
    uint8_t*  bar_image; /* RGB24, 60 bytes per row; room for 256 rows suffices */
    uint32_t* color_lut; /* 16384 packed YUV entries */
    uint32_t  bar_rows;  /* row count reported for the bar */
} CE_ColorMapOut;

/* Input of CE_PD_Process (28 bytes). */
typedef struct CE_PDParam {
    uint8_t mode;            /* CE_PD_DEW_POINT or CE_PD_INTERPOLATE */
    uint8_t reserved[3];
    float   temperature;     /* air temperature, degrees Celsius (mode 1) */
    float   humidity;        /* relative humidity, percent (mode 1) */
    float   target_humidity; /* humidity whose temperature is sought (mode 1) */
    float   end_value;       /* value at 100 % (mode 2) */
    float   start_value;     /* value at 0 % (mode 2) */
    float   percent;         /* position between the values (mode 2) */
} CE_PDParam;

/* Output of CE_PD_Process (8 bytes). */
typedef struct CE_PDOut {
    uint8_t direction; /* mode 2: 2 if end_value > start_value, else 1 */
    uint8_t reserved[3];
    float   value;
} CE_PDOut;

/* ------------------------------------------------------------------------ */
/* Functions                                                                 */
/* ------------------------------------------------------------------------ */

/* Frame: version and memory tables. */

/* Returns CE_VERSION. */
CE_API int32_t CE_GetVersion(void);

/*
 * Fills the two-entry table for an engine of the given sizes: entry 0 the
 * 384-byte instance block, entry 1 the work memory, both alignment 128 and
 * base null. Destination sizes below 32 give CE_ERR_IMAGE_SIZE. A work
 * memory above CE_MEM_LIMIT gives CE_ERR_MEM_LIMIT; entry 0 is then filled
 * and entry 1 is cleared to zero (null base, size 0).
 */
CE_API int32_t CE_GetMemSize(const CE_CreateParam* param, CE_MemTab* tab);

/*
 * Allocates each of the `count` entries with malloc. base is the first
 * address, at least 8 bytes into the allocation, whose low 32 bits are a
 * multiple of `alignment` (an alignment of 0 is taken as 1); for a power of
 * two that is a fully aligned address. A block whose size + alignment
 * reaches 2^31 is refused with CE_ERR_ALLOC. On CE_ERR_ALLOC the earlier
 * entries keep their blocks and the failing and later entries are
 * untouched, so CE_FreeMemTab on the same table releases exactly what was
 * allocated.
 */
CE_API int32_t CE_AllocMemTab(CE_MemTab* tab, int32_t count);

/*
 * Releases the blocks of entries whose base is not null and sets base to
 * null. Only for blocks that CE_AllocMemTab allocated.
 */
CE_API int32_t CE_FreeMemTab(CE_MemTab* tab, int32_t count);

/*
 * Builds an engine in the two blocks of `tab` (not changed) and writes its
 * handle. Blocks should honour the table's 128-byte alignment; it is not
 * checked. Calling it again on the same table builds a fresh engine.
 */
CE_API int32_t CE_Create(const CE_CreateParam* param, const CE_MemTab* tab,
                         CE_Engine** handle);

/* Configuration. */
CE_API int32_t CE_SetConfig(CE_Engine* handle, int32_t type, const void* buffer,
                            int32_t size);
CE_API int32_t CE_GetConfig(CE_Engine* handle, int32_t type, void* buffer,
                            int32_t size);

/* Colour pipeline. */

/*
 * Colour-bar calculation of one frame; run it before CE_ColorMap_Process on
 * the same engine and CE_FrameData. Returns CE_ERR_PARAM for a null
 * argument and CE_ERR_FRAME_SIZE when a source or destination dimension of
 * the engine is below 32 (nothing is written then). Without the alarm only
 * gray_palette (and the engine's pixel counts) change.
 * - Gray stretch (bar_mode 2, source 0, bar_stretch 1): computed only for
 *   1 <= bar_raw_low <= mid_raw_low <= mid_raw_high <= bar_raw_high <= 16383
 *   and bar_lower <= bar_upper. Other points give the default gray palette,
 *   as without the stretch. Bar positions that no segment fills (for
 *   example with mid_raw_high equal to bar_raw_high while
 *   gray_lut[mid_raw_high] is below bar_upper) get gray level 0, never an
 *   earlier frame's values; a segment whose share of the bar is zero or
 *   negative (a knee level outside bar_lower .. bar_upper, or gray_lut
 *   falling between the knees) contributes nothing.
 * - Raw samples above 16383 count as 16383 in the frame's raw range.
 */
CE_API int32_t CE_ColorBarCalc_Process(CE_Engine* engine, const CE_ColorParam* param,
                                       CE_FrameData* frame);
/*
 * Colour map of one frame: the NV16 picture (2 x dst pixels bytes), the
 * colour-bar image and the 16384-entry raw-to-colour table. Returns
 * CE_ERR_PARAM for a null argument, CE_ERR_MODE for an alarm_enable other
 * than 0 and 1, CE_ERR_NULL for a null out->yuv_out (after the bar).
 * - frame_width 0: CE_ERR_PARAM before anything is written.
 * - gray_image must hold frame_width x frame_height bytes. When the frame is
 *   enlarged (dst_width / frame_width above 1), rows that would fall below
 *   the output are dropped; when it is not, min(dst pixels, frame_width x
 *   frame_height) bytes are copied. Output pixels the frame does not reach
 *   keep what an earlier call left there.
 * - value_span above 256 is taken as 256 (the bar, the picture and the head
 *   of the raw-to-colour table use at most the 256 palette entries);
 *   value_span 0 draws no bar rows and writes no table head. A clamped
 *   value whose palette index (value - lowest value shown) lies outside
 *   0 .. 255, possible only with value_span 0 or a lowest value that does
 *   not fit a signed 16-bit number, takes entry 0 or 255.
 * - An odd dst_width (no alarm): the last pixel of each row is coloured on
 *   its own, its Y byte from its own colour and its one chroma byte (the U
 *   position) from its own U; the pairs before it stay within the row.
 */
CE_API int32_t CE_ColorMap_Process(CE_Engine* engine, const CE_ColorParam* param,
                                   CE_FrameData* frame, CE_ColorMapOut* out);

/* ------------------------------------------------------------------------ */
/* Isotherm alarm at the edges of its inputs                                 */
/* ------------------------------------------------------------------------ */

/*
 * How the two calls above behave with the alarm on (alarm_enable 1) at the
 * edges of their inputs. Nothing outside
 * the buffers of CE_FrameData / CE_ColorMapOut or the engine is touched.
 * CE_ColorBarCalc_Process:
 * - At most CE_MAX_REGIONS (128) regions take part: regions past the first
 *   128 of region_total are ignored by every alarm step (table edits, band,
 *   region indices and count, mask) and keep their array entries.
 * - Thresholds above 16383 are read as 16383 wherever they index gray_lut or
 *   color_lut (the host's values are not changed for that). Raw samples above
 *   16383 count as 16383 in the raw range and quantise as raw_max in the mask.
 * - A threshold of 0 has no table entry below it: the copy into "the entry
 *   just below" is left out, likewise the edit of entry raw_max - 1 when
 *   raw_max is 0.
 * - bar_lower above bar_upper: CE_ERR_PARAM after the raw range, the table
 *   edits and the gray palette; no band, index, region data, threshold
 *   rewrite or mask is written.
 * - Modes 3 and 7 whose band would end below its start (lower threshold
 *   above the upper one, or a gray table falling between them): no band is
 *   laid, both band fields are 0.
 * - Mode 9 on a frame of one raw value (raw span 0): regions inside it get
 *   the bar indices 0 and 0.
 * - An output that is not the source enlarged by dst_width / src_width: only
 *   the whole source rows that fit into dst_width x dst_height bytes are
 *   quantised, and output pixels the (enlarged) source does not reach are
 *   taken as level 0, the frame's lowest.
 * CE_ColorMap_Process:
 * - upper_index below lower_index: the bar's copies are limited to the 256
 *   palette entries (as for upper - lower = 255); the picture and the colour
 *   table keep their indices inside each palette (8-bit arithmetic).
 * - Style 1 with a band whose first gray level lies above its last: the alarm
 *   pixels of that band take index 255 of their alarm palette (lower_index
 *   when upper_index equals lower_index).
 * - An odd dst_width: the last pixel of each row has no partner and is
 *   coloured on its own (its Y byte and its own U in its one chroma byte).
 */

/* Palette conversion. */

/*
 * Converts `count` palette indices to 0x00RRGGBB words. Mode (low 8 bits of
 * `mode`) 0 reads palette[indices[i]], mode 1 palette[indices[i] + 20].
 * The indices are not checked: each must address an entry of `palette`.
 */
CE_API int32_t CE_PC_8bitToRGB(int32_t mode, const int32_t* indices, uint32_t count,
                               const uint32_t* palette, uint32_t* out);

/* Auxiliary processing. */

/*
 * Dew point (mode 1) or linear interpolation (mode 2); stateless. A null
 * param or out gives CE_ERR_PARAM. Any other mode returns CE_OK and leaves
 * out untouched. Mode 1 writes only value (NaN when no real solution
 * exists); humidities are taken within [0.1, 100], NaN as 100.
 */
CE_API int32_t CE_PD_Process(const CE_PDParam* param, CE_PDOut* out);

/*
 * Adds delta to image in place over src_width x src_height pixels, except
 * where mask >= 230; results saturate to 0..255. Records the pixel count in
 * the engine first, then returns CE_ERR_PARAM (no pixel changed) if a
 * buffer is null. A null engine returns CE_ERR_PARAM and touches nothing.
 */
CE_API int32_t CE_ImageEnhance_Process(CE_Engine* engine, const uint8_t* mask,
                                       const int8_t* delta, uint8_t* image);

/*
 * Edge-preserving 5x5 noise reduction of a YUV 4:2:2 semi-planar frame of
 * the engine's destination size W x H (2 x W x H bytes each; src and dst
 * must not overlap). The strength (key 18) picks the weights on every
 * call; 105 and above keep the weights of the last call below 105 (all
 * zero on a new engine, which turns the frame to zeros). A null engine,
 * src or dst gives CE_ERR_NULL and changes nothing.
 *
 * Odd widths: the Y plane, including its last column, is filtered as a
 * whole. The chroma is filtered as U and V planes of (W / 2) x H samples
 * taken from the first (W / 2) x H pairs; the pairs after them, and the
 * lone last chroma byte when W x H is odd, are copied from src unchanged.
 * dst is always fully written and nothing outside src, dst and the
 * engine's work memory is read or written. Planes narrower or shorter
 * than 3 samples (a width taken modulo 65536 can be 1 or 2) mirror their
 * window and then clamp it to the plane. Planes wider or taller than 32765
 * samples follow the same rule as any other (window positions are not
 * limited to 16 bits).
 */
CE_API int32_t CE_YUVNR_Process(CE_Engine* engine, const uint8_t* src, uint8_t* dst);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------ */
/* Compile-time layout checks                                                */
/* ------------------------------------------------------------------------ */

#ifdef __cplusplus
#  define CE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define CE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99: a negative array size stops the build. */
#  define CE_SA_CAT2(a, b) a##b
#  define CE_SA_CAT(a, b) CE_SA_CAT2(a, b)
#  define CE_STATIC_ASSERT(cond, msg) \
    typedef char CE_SA_CAT(ce_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

CE_STATIC_ASSERT(sizeof(void*) == 8, "64-bit pointers required");

CE_STATIC_ASSERT(sizeof(CE_MemTab) == 24, "CE_MemTab size");
CE_STATIC_ASSERT(offsetof(CE_MemTab, base) == 0, "CE_MemTab.base");
CE_STATIC_ASSERT(offsetof(CE_MemTab, size) == 8, "CE_MemTab.size");
CE_STATIC_ASSERT(offsetof(CE_MemTab, alignment) == 12, "CE_MemTab.alignment");
CE_STATIC_ASSERT(offsetof(CE_MemTab, space) == 16, "CE_MemTab.space");
CE_STATIC_ASSERT(offsetof(CE_MemTab, attribute) == 20, "CE_MemTab.attribute");

CE_STATIC_ASSERT(sizeof(CE_CreateParam) == 24, "CE_CreateParam size");
CE_STATIC_ASSERT(offsetof(CE_CreateParam, src_width) == 8, "CE_CreateParam.src_width");
CE_STATIC_ASSERT(offsetof(CE_CreateParam, src_height) == 12, "CE_CreateParam.src_height");
CE_STATIC_ASSERT(offsetof(CE_CreateParam, dst_width) == 16, "CE_CreateParam.dst_width");
CE_STATIC_ASSERT(offsetof(CE_CreateParam, dst_height) == 20, "CE_CreateParam.dst_height");

CE_STATIC_ASSERT(sizeof(CE_ConfigItem) == 8, "CE_ConfigItem size");
CE_STATIC_ASSERT(offsetof(CE_ConfigItem, value) == 4, "CE_ConfigItem.value");
CE_STATIC_ASSERT(sizeof(CE_ConfigList) == 2052, "CE_ConfigList size");
CE_STATIC_ASSERT(offsetof(CE_ConfigList, entries) == 4, "CE_ConfigList.entries");
CE_STATIC_ASSERT(sizeof(CE_DefaultSize) == 24, "CE_DefaultSize size");
CE_STATIC_ASSERT(offsetof(CE_DefaultSize, height) == 4, "CE_DefaultSize.height");
CE_STATIC_ASSERT(offsetof(CE_DefaultSize, reserved) == 8, "CE_DefaultSize.reserved");

CE_STATIC_ASSERT(sizeof(CE_FrameData) == 120, "CE_FrameData size");
CE_STATIC_ASSERT(offsetof(CE_FrameData, lower_index) == 1, "CE_FrameData.lower_index");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_count) == 2, "CE_FrameData.region_count");
CE_STATIC_ASSERT(offsetof(CE_FrameData, gray_lut) == 8, "CE_FrameData.gray_lut");
CE_STATIC_ASSERT(offsetof(CE_FrameData, gray_image) == 16, "CE_FrameData.gray_image");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_map) == 24, "CE_FrameData.region_map");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_lo_index) == 32, "CE_FrameData.region_lo_index");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_hi_index) == 40, "CE_FrameData.region_hi_index");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_lo_gray) == 48, "CE_FrameData.region_lo_gray");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_hi_gray) == 56, "CE_FrameData.region_hi_gray");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_lo_raw) == 64, "CE_FrameData.region_lo_raw");
CE_STATIC_ASSERT(offsetof(CE_FrameData, region_hi_raw) == 72, "CE_FrameData.region_hi_raw");
CE_STATIC_ASSERT(offsetof(CE_FrameData, raw_image) == 80, "CE_FrameData.raw_image");
CE_STATIC_ASSERT(offsetof(CE_FrameData, value_image) == 88, "CE_FrameData.value_image");
CE_STATIC_ASSERT(offsetof(CE_FrameData, gray_palette) == 96, "CE_FrameData.gray_palette");
CE_STATIC_ASSERT(offsetof(CE_FrameData, color_palette) == 104, "CE_FrameData.color_palette");
CE_STATIC_ASSERT(offsetof(CE_FrameData, alarm_palettes) == 112, "CE_FrameData.alarm_palettes");

CE_STATIC_ASSERT(sizeof(CE_ColorParam) == 36, "CE_ColorParam size");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_mode) == 1, "CE_ColorParam.bar_mode");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, source) == 2, "CE_ColorParam.source");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_upper) == 3, "CE_ColorParam.bar_upper");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_lower) == 4, "CE_ColorParam.bar_lower");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, region_total) == 5, "CE_ColorParam.region_total");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, value_threshold) == 6, "CE_ColorParam.value_threshold");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, value_max) == 8, "CE_ColorParam.value_max");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, value_span) == 10, "CE_ColorParam.value_span");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_raw_high) == 12, "CE_ColorParam.bar_raw_high");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_raw_low) == 14, "CE_ColorParam.bar_raw_low");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, mid_raw_low) == 16, "CE_ColorParam.mid_raw_low");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, mid_raw_high) == 18, "CE_ColorParam.mid_raw_high");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, frame_width) == 24, "CE_ColorParam.frame_width");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, frame_height) == 26, "CE_ColorParam.frame_height");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, bar_stretch) == 33, "CE_ColorParam.bar_stretch");
CE_STATIC_ASSERT(offsetof(CE_ColorParam, fast_chroma) == 34, "CE_ColorParam.fast_chroma");

CE_STATIC_ASSERT(sizeof(CE_ColorMapOut) == 32, "CE_ColorMapOut size");
CE_STATIC_ASSERT(offsetof(CE_ColorMapOut, bar_image) == 8, "CE_ColorMapOut.bar_image");
CE_STATIC_ASSERT(offsetof(CE_ColorMapOut, color_lut) == 16, "CE_ColorMapOut.color_lut");
CE_STATIC_ASSERT(offsetof(CE_ColorMapOut, bar_rows) == 24, "CE_ColorMapOut.bar_rows");

CE_STATIC_ASSERT(sizeof(CE_PDParam) == 28, "CE_PDParam size");
CE_STATIC_ASSERT(offsetof(CE_PDParam, temperature) == 4, "CE_PDParam.temperature");
CE_STATIC_ASSERT(offsetof(CE_PDParam, humidity) == 8, "CE_PDParam.humidity");
CE_STATIC_ASSERT(offsetof(CE_PDParam, target_humidity) == 12, "CE_PDParam.target_humidity");
CE_STATIC_ASSERT(offsetof(CE_PDParam, end_value) == 16, "CE_PDParam.end_value");
CE_STATIC_ASSERT(offsetof(CE_PDParam, start_value) == 20, "CE_PDParam.start_value");
CE_STATIC_ASSERT(offsetof(CE_PDParam, percent) == 24, "CE_PDParam.percent");
CE_STATIC_ASSERT(sizeof(CE_PDOut) == 8, "CE_PDOut size");
CE_STATIC_ASSERT(offsetof(CE_PDOut, value) == 4, "CE_PDOut.value");

#endif /* TESSIVAR_H */
