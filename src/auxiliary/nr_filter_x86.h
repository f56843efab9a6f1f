// The x86 forms of the noise-reduction row kernel, written once over a
// set's operations (simd/x86_ops.h: x86::Sse4, x86::Avx2) and compiled per
// set by nr_filter_sse4.cpp and nr_filter_avx2.cpp; byte for byte equal to
// nr_filter_row_ref (and so to nr_filter_plane_ref). kBytes / 2 outputs a
// step (8, 16).
//
// The 24 window positions around the centre are interleaved as byte pairs
// of two positions of one output (rows 0/1, rows 3/4, row 2 at columns 0/1
// and 3/4), each sample stored minus 128 as a signed byte, so 12 pair
// vectors cover them; the centre has difference 0 and weight w[0]. Per pair
// vector:
//  - e = v - c, saturated to a signed byte (exact wherever |v - c| < 128);
//    |e| capped at K (every weight from K on equals the weight at 39)
//    indexes 16-entry byte slices of the weight row with pshufb, and its
//    bits 4 and 5 pick the slice (blend);
//  - pmaddubsw adds w_a + w_b into the 16-bit weight total (at most 25 * 255);
//  - narrow rows (the weights end in zeros and the weighted differences fit,
//    nr_byte_path_fits: strengths 0..79): pmaddubsw adds
//    w_a * e_a + w_b * e_b per output in 16 bits, rows 0/1 and row 2's first
//    pair into one sum, rows 3/4 and row 2's second pair into another (exact
//    by nr_byte_path_fits), and sum = c * total + both, the plain form's sum;
//  - every other row: w and v widened to 16 bits and pmaddwd adds
//    w_a * v_a + w_b * v_b to the 32-bit sums.
// The quotient is the truncated IEEE float quotient (exact: see
// nr_filter_pairs.h). Rows shorter than one step go to the plain kernel;
// the last step of a longer row ends at its last sample. Every operation
// but the interleave and the final store works within 128-bit lanes, so the
// lane order the wider sets' unpacks leave is undone by their packs.
//
// Include only inside the set's TESSIVAR_BEGIN_TARGET region, after
// auxiliary/nr_filter_pairs.h and simd/x86_ops.h (so that their inline
// functions keep the baseline target; checked below).
// Everything here has internal linkage: each set's file has its own copy.
#ifndef TESSIVAR_AUXILIARY_NR_FILTER_X86_H
#define TESSIVAR_AUXILIARY_NR_FILTER_X86_H

#if !defined(TESSIVAR_AUXILIARY_NR_FILTER_PAIRS_H) || !defined(TESSIVAR_SIMD_X86_OPS_H)
#error "include auxiliary/nr_filter_pairs.h and simd/x86_ops.h before the target region"
#endif

namespace tessivar {
namespace {
namespace nr_x86 {

// Weights of the bytes d = |e| (0 .. 128): d is capped at K (every weight
// from K on equals the weight at 39, and K < 16 * Slices), pshufb looks it
// up in each slice (by its low 4 bits) and bits 4 and 5 pick the slice.
template <class T, int Slices, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE V byte_weights(V d, V cap, V t0, V t1, V t2) {
    const V i = T::min_epu8(d, cap);
    V w = T::shuffle_epi8(t0, i);
    if (Slices >= 2) w = T::blendv_epi8(w, T::shuffle_epi8(t1, i), T::template slli_epi16<3>(i));
    if (Slices >= 3) w = T::blendv_epi8(w, T::shuffle_epi8(t2, i), T::template slli_epi16<2>(i));
    return w;
}

// One byte-pair vector: two window positions of kBytes / 2 outputs.
template <class T, int Slices, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE void byte_tap(const uint8_t* at, V c2, V cap, V t0, V t1, V t2, V& diff,
                                     V& tot) {
    const V v = T::loadu(at);
    const V e = T::subs_epi8(v, c2);
    const V w = byte_weights<T, Slices>(T::abs_epi8(e), cap, t0, t1, t2);
    tot = T::add_epi16(tot, T::maddubs_epi16(w, T::set1_epi8(1)));
    diff = T::add_epi16(diff, T::maddubs_epi16(w, e));
}

// The same for any weight row: the products w * v widened to 16 bits and
// added in pairs (pmaddwd) to the 32-bit sums of outputs 0..3 (sum_lo) and
// 4..7 (sum_hi) of each 128-bit lane.
template <class T, int Slices, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE void wide_tap(const uint8_t* at, V c2, V cap, V t0, V t1, V t2, V& tot,
                                     V& sum_lo, V& sum_hi) {
    const V v = T::loadu(at);
    const V e = T::subs_epi8(v, c2);
    const V w = byte_weights<T, Slices>(T::abs_epi8(e), cap, t0, t1, t2);
    tot = T::add_epi16(tot, T::maddubs_epi16(w, T::set1_epi8(1)));
    const V zero = T::setzero();
    const V u = T::xor_si(v, T::set1_epi8(0x80));
    sum_lo = T::add_epi32(sum_lo,
                          T::madd_epi16(T::unpacklo_epi8(w, zero), T::unpacklo_epi8(u, zero)));
    sum_hi = T::add_epi32(sum_hi,
                          T::madd_epi16(T::unpackhi_epi8(w, zero), T::unpackhi_epi8(u, zero)));
}

// out[2k] = a[k] ^ 0x80, out[2k + 1] = b[k] ^ 0x80 for k < count.
template <class T>
void interleave_bytes(const uint8_t* a, const uint8_t* b, uint32_t count, uint8_t* out) {
    using V = typename T::V;
    const V flip = T::set1_epi8(0x80);
    uint32_t k = 0;
    // o steps on its own: out + 2 * k handed to the store cost an add a step.
    for (uint8_t* o = out; k + T::kBytes <= count; k += T::kBytes, o += 2 * T::kBytes) {
        T::store_zip_epi8(o, T::xor_si(T::loadu(a + k), flip), T::xor_si(T::loadu(b + k), flip));
    }
    for (; k < count; ++k) {
        out[2 * k] = static_cast<uint8_t>(a[k] ^ 0x80);
        out[2 * k + 1] = static_cast<uint8_t>(b[k] ^ 0x80);
    }
}

// kBytes / 2 outputs sum / max(total, 1) to out, from the 32-bit sums of
// outputs 0..3 (lo) and 4..7 (hi) of each lane and the 16-bit totals.
template <class T, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE void store_quotients(uint8_t* out, V sum_lo, V sum_hi, V tot) {
    const V zero = T::setzero();
    const V div = T::max_epi16(tot, T::set1_epi16(1));  // all weights 0: 0 / 1
    const V tot_lo = T::unpacklo_epi16(div, zero);
    const V tot_hi = T::unpackhi_epi16(div, zero);
    // Truncated IEEE quotient, equal to the integer quotient (sum < 2^24,
    // total < 2^13; proof in nr_filter_pairs.h).
    const V q_lo = T::cvttps_epi32(T::div_ps(T::cvtepi32_ps(sum_lo), T::cvtepi32_ps(tot_lo)));
    const V q_hi = T::cvttps_epi32(T::div_ps(T::cvtepi32_ps(sum_hi), T::cvtepi32_ps(tot_hi)));
    T::store_packus_epi16(out, T::packus_epi32(q_lo, q_hi));
}

// The centre samples c (16-bit lanes) of the b22 pairs x: the low byte of
// each pair, minus 128.
template <class T, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE V centres(V x) {
    return T::xor_si(T::and_si(x, T::set1_epi16(0x00FF)), T::set1_epi16(0x0080));
}

// The outputs from the sum of weights and the two weighted-difference sums
// (16-bit lanes) and the b22 pairs x: sum = total * c + diff_a + diff_b in
// 32 bits.
template <class T, class V = typename T::V>
TESSIVAR_ALWAYS_INLINE void store_byte_quotients(uint8_t* out, V tot, V diff_a, V diff_b, V x) {
    const V zero = T::setzero();
    const V one16 = T::set1_epi16(1);
    const V one32 = T::set1_epi32(1);
    const V c = centres<T>(x);
    const V sum_lo =
        T::add_epi32(T::madd_epi16(T::unpacklo_epi16(tot, diff_a), T::unpacklo_epi16(c, one16)),
                     T::madd_epi16(T::unpacklo_epi16(diff_b, zero), one32));
    const V sum_hi =
        T::add_epi32(T::madd_epi16(T::unpackhi_epi16(tot, diff_a), T::unpackhi_epi16(c, one16)),
                     T::madd_epi16(T::unpackhi_epi16(diff_b, zero), one32));
    store_quotients<T>(out, sum_lo, sum_hi, tot);
}

// Low byte of each pair into both bytes (pshufb, per 128-bit lane).
alignas(16) constexpr uint8_t kDupLow[16] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};

// Wide: the 32-bit sums of wide_tap (any weight row); else the 16-bit
// weighted differences of byte_tap (rows that pass nr_byte_path_fits).
template <class T, int Slices, bool Wide>
void filter_bytes(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40, uint32_t flat_k,
                  const uint8_t* wdiff, NrBytePlanes& pl, uint8_t* out) {
    using V = typename T::V;
    constexpr uint32_t kStep = T::kBytes / 2;  // outputs a step
    if (n < kStep) return nr_filter_row_ref(rows, n, w40, wdiff, out);
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes<T>(rows[0], rows[1], count, pl.b01);
    interleave_bytes<T>(rows[3], rows[4], count, pl.b34);
    interleave_bytes<T>(rows[2], rows[2] + 1, count, pl.b22);

    alignas(T::kBytes) uint8_t slice[3][T::kBytes];
    nr_weight_slices<T::kBytes>(w40, slice);
    const V t0 = T::load(slice[0]);
    const V t1 = T::load(slice[1]);
    const V t2 = T::load(slice[2]);
    const V cap = T::set1_epi8(static_cast<int>(flat_k));
    const V dup_low = T::broadcast_lanes(kDupLow);

    // Steps of kStep; the last one ends at n and may repeat outputs already
    // written (with the same values).
    for (uint32_t k = 0;; k += kStep) {
        if (k + kStep > n) k = n - kStep;
        const uint8_t* p01 = pl.b01 + 2 * k;
        const uint8_t* p34 = pl.b34 + 2 * k;
        const uint8_t* p22 = pl.b22 + 2 * k;
        const V x = T::loadu(p22 + 4);
        const V c2 = T::shuffle_epi8(x, dup_low);

        // The centre: difference 0, weight w[0].
        V tot = T::set1_epi16(w40[0]);
        if (Wide) {
            const V zero = T::setzero();
            const V c = centres<T>(x);
            const V w0 = T::set1_epi32(w40[0]);
            V sum_lo = T::madd_epi16(T::unpacklo_epi16(c, zero), w0);
            V sum_hi = T::madd_epi16(T::unpackhi_epi16(c, zero), w0);
            for (uint32_t dx = 0; dx < 5; ++dx) {
                wide_tap<T, Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
                wide_tap<T, Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
            }
            wide_tap<T, Slices>(p22, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);      // columns 0, 1
            wide_tap<T, Slices>(p22 + 6, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);  // columns 3, 4
            store_quotients<T>(out + k, sum_lo, sum_hi, tot);
        } else {
            V diff_a = T::setzero();
            V diff_b = T::setzero();
            for (uint32_t dx = 0; dx < 5; ++dx) {
                byte_tap<T, Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, diff_a, tot);
                byte_tap<T, Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, diff_b, tot);
            }
            byte_tap<T, Slices>(p22, c2, cap, t0, t1, t2, diff_a, tot);      // columns 0, 1
            byte_tap<T, Slices>(p22 + 6, c2, cap, t0, t1, t2, diff_b, tot);  // columns 3, 4
            store_byte_quotients<T>(out + k, tot, diff_a, diff_b, x);
        }
        if (k + kStep == n) break;
    }
}

// The row kernel of set T.
template <class T>
TESSIVAR_ALWAYS_INLINE void filter_row(const uint8_t* const rows[5], uint32_t n,
                                       const uint8_t* w40, const uint8_t* wdiff, uint8_t* out) {
    const uint32_t flat_k = nr_flat_tail_start(w40);
    NrBytePlanes planes;
    const bool narrow = nr_byte_path_fits(w40);
    nr_slice_instance(flat_k, narrow, [&](auto slices, auto wide) {
        filter_bytes<T, slices(), wide()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace nr_x86
}  // namespace
}  // namespace tessivar

#endif  // TESSIVAR_AUXILIARY_NR_FILTER_X86_H
