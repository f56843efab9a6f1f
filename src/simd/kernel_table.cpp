// The constant tables of forms, one per instruction set, built at compile
// time: each set's table starts from the one of the set below it (plain <
// portable < neon < sve on ARM, portable < sse4 < avx2 < avx512 on x86-64)
// and replaces the entries of the steps that have a form of that set.
#include "simd/kernel_table.h"

#include "auxiliary/auxiliary.h"
#include "colorbar/raw_range.h"
#include "colorbar/region_mask.h"
#include "colormap/colormap.h"
#include "imaging/bilinear_scale.h"
#include "imaging/imaging.h"

namespace tessivar {

namespace {

constexpr KernelTable plain_table() {
    KernelTable t{};
    t.sets = 0;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_ref;
    t.colorize_gray_normal = colorize_gray_normal_ref;
    t.colorize_value = colorize_value_ref;
    t.colorize_value_copy = nullptr;
    t.colorize_alarm_style0 = nullptr;
    t.colorize_alarm_style1 = nullptr;
    t.base_color_lut = base_color_lut_ref;
    t.apply_alarm_ranges = apply_alarm_ranges_ref;
    t.min_max_u16 = min_max_u16_ref;
    t.quantize_u16 = quantize_u16_ref;
    t.smooth_mirrored = smooth_mirrored_fast;
    t.label_span = nullptr;
    t.label_lookup = label_lookup_ref;
    t.label_lookup_from = kCompareRegions + 1;
    t.enhance = enhance_ref;
    t.nr_filter_row = nullptr;
    t.split_pairs = split_pairs_ref;
    t.merge_pairs = merge_pairs_ref;
    t.bilinear_scale = [](Kernels, const uint8_t* src, float factor, uint16_t rows,
                          uint16_t cols, uint8_t* dst, size_t dst_capacity) {
        bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
    };
    t.scale_pow2 = bilinear::scale_pow2_fast;
    t.scale_columns = bilinear::scale_columns_fast;
    t.scale_rows = bilinear::scale_rows_fast;
    t.scale_groups = nullptr;
    t.scale_row = bilinear::scale_row_fast;
    return t;
}

#if defined(TESSIVAR_FORCE_SCALAR)

// Plain forms only, whatever the set.
constexpr KernelTable portable_table() { return plain_table(); }
constexpr KernelTable neon_table() { return plain_table(); }
constexpr KernelTable sve_table() { return plain_table(); }
constexpr KernelTable sse4_table() { return plain_table(); }
constexpr KernelTable avx2_table() { return plain_table(); }
constexpr KernelTable avx512_table() { return plain_table(); }

#else

constexpr KernelTable portable_table() {
    KernelTable t = plain_table();
    t.sets = kSetPortable;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_fast;
    t.colorize_gray_normal = colorize_gray_normal_fast;
    // Style 0 without a vector set: the plain loop is as fast as a table walk.
    t.colorize_alarm_style1 = colorize_alarm_style1_fast;
    t.base_color_lut = base_color_lut_fast;
    t.apply_alarm_ranges = apply_alarm_ranges_fast;
    t.label_span = label_span_fast;
    t.nr_filter_row = nr_filter_row_ref;
    t.bilinear_scale = bilinear_scale_fast;
    return t;
}

constexpr KernelTable neon_table() {
    KernelTable t = portable_table();
#if TESSIVAR_HAVE_NEON_PATHS
    t.sets |= kSetNeon;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_neon;
    t.colorize_gray_normal = colorize_gray_normal_neon;
    t.colorize_value = colorize_value_neon;
    t.colorize_alarm_style0 = colorize_alarm_style0_neon;
    t.colorize_alarm_style1 = colorize_alarm_style1_neon;
    // SVE processors run these NEON forms too (the files say why).
    t.quantize_u16 = quantize_u16_neon;
    t.smooth_mirrored = smooth_mirrored_neon;
    t.label_lookup = label_lookup_neon;
    // From two regions on, 64-byte table lookups beat compares. Executed
    // instructions per pixel (qemu, Cortex-A72): compares 0.52, 1.08, 1.84,
    // 3.35, 6.38 with 1, 2, 4, 8, 16 regions, the lookup 0.88 at any count.
    t.label_lookup_from = 2;
    t.nr_filter_row = nr_filter_row_neon;
    t.scale_pow2 = bilinear::scale_pow2_neon;
    t.scale_row = bilinear::scale_row_neon;
    t.min_max_u16 = min_max_u16_neon;
    t.enhance = enhance_neon;
    t.split_pairs = split_pairs_neon;
    t.merge_pairs = merge_pairs_neon;
#endif
    return t;
}

constexpr KernelTable sve_table() {
    KernelTable t = neon_table();
#if TESSIVAR_HAVE_SVE_PATHS
    t.sets |= kSetSve;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_sve;
    t.colorize_gray_normal = colorize_gray_normal_sve;
    t.colorize_value = colorize_value_sve;
    t.colorize_alarm_style0 = colorize_alarm_style0_sve;
    t.colorize_alarm_style1 = colorize_alarm_style1_sve;
    t.min_max_u16 = min_max_u16_sve;
    t.enhance = enhance_sve;
    t.split_pairs = split_pairs_sve;
    t.merge_pairs = merge_pairs_sve;
#endif
    return t;
}

constexpr KernelTable sse4_table() {
    KernelTable t = portable_table();
#if TESSIVAR_HAVE_SSE4_PATHS
    t.sets |= kSetSse4;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_sse4;
    t.colorize_gray_normal = colorize_gray_normal_sse4;
    t.colorize_value = colorize_value_sse4;
    t.colorize_alarm_style0 = colorize_alarm_style0_sse4;
    t.colorize_alarm_style1 = colorize_alarm_style1_sse4;
    t.quantize_u16 = quantize_u16_sse4;
    t.smooth_mirrored = smooth_mirrored_sse4;
    t.label_span = label_span_sse4;
    t.nr_filter_row = nr_filter_row_sse4;
    t.scale_pow2 = bilinear::scale_pow2_sse4;
    t.scale_groups = bilinear::scale_groups_sse4;
    t.scale_row = bilinear::scale_row_sse4;
    t.min_max_u16 = min_max_u16_sse4;
    t.enhance = enhance_sse4;
    t.split_pairs = split_pairs_sse4;
    t.merge_pairs = merge_pairs_sse4;
#endif
    return t;
}

constexpr KernelTable avx2_table() {
    KernelTable t = sse4_table();
#if TESSIVAR_HAVE_AVX2_PATHS
    t.sets |= kSetAvx2;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_avx2;
    t.colorize_gray_normal = colorize_gray_normal_avx2;
    t.colorize_value = colorize_value_avx2;
    t.colorize_value_copy = colorize_value_copy_avx2;
    t.colorize_alarm_style0 = colorize_alarm_style0_avx2;
    t.colorize_alarm_style1 = colorize_alarm_style1_avx2;
    t.base_color_lut = base_color_lut_avx2;
    t.min_max_u16 = min_max_u16_avx2;
    t.quantize_u16 = quantize_u16_avx2;
    t.smooth_mirrored = smooth_mirrored_avx2;
    t.smooth_label = smooth_label_avx2;
    t.label_span = label_span_avx2;
    t.enhance = enhance_avx2;
    t.nr_filter_row = nr_filter_row_avx2;
    t.scale_pow2 = bilinear::scale_pow2_avx2;
    t.scale_rows = bilinear::scale_rows_avx2;
    t.scale_groups = bilinear::scale_groups_avx2;
    t.scale_row = bilinear::scale_row_avx2;
    t.split_pairs = split_pairs_avx2;
#endif
    return t;
}

constexpr KernelTable avx512_table() {
    KernelTable t = avx2_table();
#if TESSIVAR_HAVE_AVX512_PATHS
    t.sets |= kSetAvx512;
    t.colorize_gray_pair_chroma = colorize_gray_pair_chroma_avx512;
    t.colorize_gray_normal = colorize_gray_normal_avx512;
    t.colorize_value = colorize_value_avx512;
    t.colorize_value_copy = nullptr;  // a copy, then the AVX-512 form
    t.colorize_alarm_style0 = colorize_alarm_style0_avx512;
    t.colorize_alarm_style1 = colorize_alarm_style1_avx512;
    t.base_color_lut = base_color_lut_avx512;
    t.min_max_u16 = min_max_u16_avx512;
    t.quantize_u16 = quantize_u16_avx512;
    t.smooth_mirrored = smooth_mirrored_avx512;
    t.smooth_label = nullptr;  // the AVX-512 smoothing, then its labelling
    t.label_span = label_span_avx512;
    t.enhance = enhance_avx512;
    t.nr_filter_row = nr_filter_row_avx512;
    t.scale_pow2 = bilinear::scale_pow2_avx512;
    t.scale_columns = bilinear::scale_columns_avx512;
    t.scale_rows = bilinear::scale_rows_avx512;
    t.scale_groups = nullptr;  // its row kernel gathers by vpermps, which needs none
    t.scale_row = bilinear::scale_row_avx512;
#endif
    return t;
}

#endif  // TESSIVAR_FORCE_SCALAR

}  // namespace

constexpr KernelTable kPlainTable = plain_table();
constexpr KernelTable kPortableTable = portable_table();
constexpr KernelTable kNeonTable = neon_table();
constexpr KernelTable kSveTable = sve_table();
constexpr KernelTable kSse4Table = sse4_table();
constexpr KernelTable kAvx2Table = avx2_table();
constexpr KernelTable kAvx512Table = avx512_table();

}  // namespace tessivar
