// The reference outputs of one sample formed in AVX-512 vector registers
// from its taps, for trellises of S = 16 C states (5 + log2 C taps, C = 1,
// 2 or 4), vector v holding the states 8v .. 8v + 7, by the operations of
// fillReferenceBlock in its order, whole (TapSampleOutputs) or as their
// parts (TapSampleSums); the recording step of the soft-output runs over
// such outputs; and the steps of both sides with every vector named up to
// 64 states. For the AVX-512 runs that form the outputs inside the run
// (tap_recorded_blocks_avx512.cpp). Included only by files compiled for
// AVX-512: everything here has internal linkage, so that no AVX-512 code
// can stand in for a function of another file.
#pragma once

#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/acs_steps_avx512.h"

namespace qarsim {

namespace {

// The reference outputs of one sample in vector registers: re[b][v] and
// im[b][v] those of newest bit b for the states 8v .. 8v + 7.
template <int C>
struct TapSampleOutputs {
    __m512d re[2][2 * C];
    __m512d im[2][2 * C];
};

// The same outputs held as their parts: the older-tap sums of the states
// 8v .. 8v + 7 in sumRe[v] and sumIm[v], the newest tap's terms of bit b
// in newestRe[b] and newestIm[b]; an output is formed where it is read, by
// the addition tapSamplePart makes (fewer vectors to hold at 64 states).
template <int C>
struct TapSampleSums {
    __m512d sumRe[2 * C];
    __m512d sumIm[2 * C];
    __m512d newestRe[2];
    __m512d newestIm[2];
};

// The symbols the taps are weighted with, lane j standing for the states
// whose three lowest bits are j: older[k - 1] holds a[bit k - 1 of j] (k =
// 1 .. 3), bit0 and bit1 hold a[0] and a[1] in every lane.
struct TapLaneSymbols {
    __m512d older[3];
    __m512d bit0;
    __m512d bit1;
};

inline TapLaneSymbols tapLaneSymbols(const double *alphabet)
{
    TapLaneSymbols symbols;
    symbols.bit0 = _mm512_set1_pd(alphabet[0]);
    symbols.bit1 = _mm512_set1_pd(alphabet[1]);
    constexpr __mmask8 PICK[3] = {0xAA, 0xCC, 0xF0};
    for (int32_t k = 0; k < 3; ++k) {
        symbols.older[k] = _mm512_mask_blend_pd(PICK[k], symbols.bit0, symbols.bit1);
    }
    // Opaque to the compiler, so that a product with a tap stays one vector
    // product with the tap broadcast from memory, rather than a scalar
    // product broadcast after it (a shuffle per product).
    __asm__("" : "+v"(symbols.bit0), "+v"(symbols.bit1));
    return symbols;
}

// One part (real or imaginary) of the outputs of a sample whose tap k is
// tap[k * stride]: the older-tap sum of state n, 0.0 + a[bit 0 of n] * tap
// 1 + a[bit 1] * tap 2 + ... + a[bit 3 + log2 C] * tap 4 + log2 C, in
// sums, the newest tap's terms a[b] * tap 0 in newest[b]; the output of
// state n and bit b is a[b] * tap 0 + sum (tapSamplePart): the operations
// of fillReferenceBlock in its order (each product a[.] * tap is the same
// value whichever operand comes first). The three lowest bits of n are its
// lane, the others its vector.
template <int C>
inline __attribute__((always_inline)) void tapSampleSums(const double *tap, size_t stride,
                                                         const TapLaneSymbols &symbols, __m512d (&sums)[2 * C],
                                                         __m512d (&newest)[2])
{
    sums[0] = _mm512_setzero_pd();
#pragma GCC unroll 3
    for (int32_t k = 1; k <= 3; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        sums[0] = _mm512_add_pd(sums[0], _mm512_mul_pd(symbols.older[k - 1], t));
    }
    // Taps 4 .. 4 + log2 C: each doubles the vectors of sums, the ones of
    // bit k - 1 clear first.
    constexpr int32_t LAST_TAP = C == 1 ? 4 : (C == 2 ? 5 : 6);
    static_assert(C == 1 || C == 2 || C == 4, "16, 32 or 64 states");
    int32_t width = 1;
#pragma GCC unroll 4
    for (int32_t k = 4; k <= LAST_TAP; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        const __m512d term0 = _mm512_mul_pd(symbols.bit0, t);
        const __m512d term1 = _mm512_mul_pd(symbols.bit1, t);
#pragma GCC unroll 4
        for (int32_t v = 0; v < width; ++v) {
            sums[v + width] = _mm512_add_pd(sums[v], term1);
            sums[v] = _mm512_add_pd(sums[v], term0);
        }
        width *= 2;
    }
    const __m512d t0 = _mm512_set1_pd(tap[0]);
    newest[0] = _mm512_mul_pd(symbols.bit0, t0);
    newest[1] = _mm512_mul_pd(symbols.bit1, t0);
}

template <int C>
inline __attribute__((always_inline)) void tapSamplePart(const double *tap, size_t stride,
                                                         const TapLaneSymbols &symbols, __m512d (&out)[2][2 * C])
{
    __m512d sums[2 * C];
    __m512d newest[2];
    tapSampleSums<C>(tap, stride, symbols, sums, newest);
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        out[0][v] = _mm512_add_pd(newest[0], sums[v]);
        out[1][v] = _mm512_add_pd(newest[1], sums[v]);
    }
}

// The outputs of a sample whose tap k is tapRe[k * stride], tapIm[k *
// stride].
template <int C>
inline __attribute__((always_inline)) TapSampleOutputs<C> tapSampleOutputs(const double *tapRe, const double *tapIm,
                                                                           size_t stride,
                                                                           const TapLaneSymbols &symbols)
{
    TapSampleOutputs<C> refs;
    tapSamplePart<C>(tapRe, stride, symbols, refs.re);
    tapSamplePart<C>(tapIm, stride, symbols, refs.im);
    return refs;
}

// The same as their parts.
template <int C>
inline __attribute__((always_inline)) TapSampleSums<C> tapSampleSumsOf(const double *tapRe, const double *tapIm,
                                                                       size_t stride, const TapLaneSymbols &symbols)
{
    TapSampleSums<C> parts;
    tapSampleSums<C>(tapRe, stride, symbols, parts.sumRe, parts.newestRe);
    tapSampleSums<C>(tapIm, stride, symbols, parts.sumIm, parts.newestIm);
    return parts;
}

// The outputs of newest bit b for the states 8v .. 8v + 7, from either
// form.
template <int C>
inline __attribute__((always_inline)) __m512d outputRe(const TapSampleOutputs<C> &refs, int32_t b, int32_t v)
{
    return refs.re[b][v];
}
template <int C>
inline __attribute__((always_inline)) __m512d outputIm(const TapSampleOutputs<C> &refs, int32_t b, int32_t v)
{
    return refs.im[b][v];
}
template <int C>
inline __attribute__((always_inline)) __m512d outputRe(const TapSampleSums<C> &refs, int32_t b, int32_t v)
{
    return _mm512_add_pd(refs.newestRe[b], refs.sumRe[v]);
}
template <int C>
inline __attribute__((always_inline)) __m512d outputIm(const TapSampleSums<C> &refs, int32_t b, int32_t v)
{
    return _mm512_add_pd(refs.newestIm[b], refs.sumIm[v]);
}

// The selection of recordingStep (acs_steps_avx512.h) from the two
// candidates of its states: the survivors, the recorded differences c1 -
// c2 and their pointer bits, largest taking the bits of both candidates.
inline __attribute__((always_inline)) HardStep recordingSelect(CandidatePair pair, __m512i r1, __m512i r2,
                                                               __m512i &largest, __m512d &recorded,
                                                               __mmask8 &pointers)
{
    const __m512d c1 = pair.c1;
    const __m512d c2 = pair.c2;
    HardStep out;
    out.metric = _mm512_mask_min_pd(c1, 0xFF, c2, c1);
    const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
    out.registers = _mm512_mask_blend_epi64(fromSecond, r1, r2);
    const __m512i candidates =
        _mm512_mask_max_epu64(_mm512_castpd_si512(c1), 0xFF, _mm512_castpd_si512(c1), _mm512_castpd_si512(c2));
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, candidates);
    recorded = _mm512_sub_pd(c1, c2);
    // c1 - c2 > 0 exactly where c1 > c2 (both numbers below
    // METRIC_INFINITY wherever the run stands).
    pointers = fromSecond;
    return out;
}

// The steps of acs_steps_avx512.h on both sides (loadHardSides,
// storeHardSides, blockStartStep, takeNewSide) with every vector named, up
// to 64 states (C = 4), so that the sides stay in vector registers.
template <int C>
inline __attribute__((always_inline)) void loadSidesInRegisters(const AcsRun &run, HardSides<C> &h)
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.metric[v] = _mm512_loadu_pd(run.metric[run.current] + 8 * v);
        h.olderMetric[v] = _mm512_loadu_pd(run.metric[run.current ^ 1] + 8 * v);
        h.registers[v] = _mm512_loadu_si512(run.registers[run.current] + 8 * v);
        h.olderRegisters[v] = _mm512_loadu_si512(run.registers[run.current ^ 1] + 8 * v);
    }
}

template <int C>
inline __attribute__((always_inline)) void storeSidesFromRegisters(const AcsRun &run, int32_t last,
                                                                   const HardSides<C> &h)
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        _mm512_storeu_pd(run.metric[last] + 8 * v, h.metric[v]);
        _mm512_storeu_pd(run.metric[last ^ 1] + 8 * v, h.olderMetric[v]);
        _mm512_storeu_si512(run.registers[last] + 8 * v, h.registers[v]);
        _mm512_storeu_si512(run.registers[last ^ 1] + 8 * v, h.olderRegisters[v]);
    }
}

template <int C>
inline __attribute__((always_inline)) uint32_t blockStartInRegisters(HardSides<C> &h)
{
    const auto word = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.registers[v] = _mm512_mask_srli_epi64(h.registers[v], 0xFF, h.registers[v], 32);
    }
    return word;
}

template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void takeNewSideInRegisters(HardSides<C> &h, const __m512d *nextMetric,
                                                                  const __m512i *nextRegisters)
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        if (KEEP_OLDER) {
            h.olderMetric[v] = h.metric[v];
            h.olderRegisters[v] = h.registers[v];
        }
        h.metric[v] = nextMetric[v];
        h.registers[v] = nextRegisters[v];
    }
}

// hardSample<C, KEEP_OLDER, true, ORDER> (acs_steps_avx512.h) from the
// sample's outputs in vector registers: the recorded differences to
// differences (S doubles, state order, or with ORDER the order of the
// pointer bits), their pointer bits to pointers (C chunks).
template <int C, bool KEEP_OLDER, bool ORDER, typename Outputs>
inline __attribute__((always_inline)) void recordSampleOf(HardSides<C> &h, const Outputs &refs,
                                                          double rRe, double rIm, __m512i newestBit,
                                                          __m512i &largest, double *differences, uint16_t *pointers)
{
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 4
    for (int32_t c = 0; c < C; ++c) {
        const int32_t p = 8 * c;
        __m512d evenRecorded;
        __m512d oddRecorded;
        __mmask8 evenPointers;
        __mmask8 oddPointers;
        const HardStep even =
            recordingSelect(candidatesOf(h.metric[c], h.metric[C + c], outputRe<C>(refs, 0, c), outputIm<C>(refs, 0, c),
                                         outputRe<C>(refs, 0, C + c), outputIm<C>(refs, 0, C + c), re, im),
                            h.registers[c], h.registers[C + c], largest, evenRecorded, evenPointers);
        const HardStep odd =
            recordingSelect(candidatesOf(h.metric[c], h.metric[C + c], outputRe<C>(refs, 1, c), outputIm<C>(refs, 1, c),
                                         outputRe<C>(refs, 1, C + c), outputIm<C>(refs, 1, C + c), re, im),
                            h.registers[c], h.registers[C + c], largest, oddRecorded, oddPointers);
        // Chunk c: the states 16c + 2l (even) in bits l, 16c + 2l + 1 in
        // bits 8 + l.
        pointers[c] =
            static_cast<uint16_t>(static_cast<uint32_t>(evenPointers) | static_cast<uint32_t>(oddPointers) << 8);
        if constexpr (ORDER) {
            // The order of the pointer bits: the even states first.
            _mm512_storeu_pd(differences + 2 * p, evenRecorded);
            _mm512_storeu_pd(differences + 2 * p + 8, oddRecorded);
        } else {
            _mm512_storeu_pd(differences + 2 * p, _mm512_permutex2var_pd(evenRecorded, lowIndex, oddRecorded));
            _mm512_storeu_pd(differences + 2 * p + 8, _mm512_permutex2var_pd(evenRecorded, highIndex, oddRecorded));
        }
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSideInRegisters<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
}

} // namespace

} // namespace qarsim

#endif
