// The AVX-512 steps that form a sample's reference outputs from its taps,
// by the operations of fillReferenceBlock in its order, for the runs over a
// channel given per sample: the symbols the taps are weighted with
// (TapSymbols), the older-tap sum up to tap 3 that every form starts from
// and the sums of the taps after it (olderTapSums), with which the
// Max-Log-MAP forward recursion of map_blocks_avx512.cpp forms its outputs
// too; the outputs of a sample of S = 16 C states (5 + log2 C taps, C = 1,
// 2 or 4), vector v holding the states 8v .. 8v + 7, whole
// (TapSampleOutputs) or as their parts (TapSampleSums), as sampleStep
// (acs_steps_avx512.h) reads them, for the runs of 16 to 64 states
// (block_runs_avx512.cpp, tap_recorded_blocks_avx512.cpp); and those of
// 64 states a block at a time as butterfly64 reads them (TapOutputs64, for
// runs64_avx512.cpp). Included only by files compiled for AVX-512:
// everything here has internal linkage, so that no AVX-512 code can stand
// in for a function of another file.
#pragma once

#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include "detectors/kernels/acs_steps_avx512.h"

namespace qarsim {

namespace {

// The symbols the taps are weighted with, lane j standing for the states
// whose three lowest bits are j: older[k - 1] holds a[bit k - 1 of j] (k =
// 1 .. 3), bit0 and bit1 hold a[0] and a[1] in every lane.
struct TapSymbols {
    __m512d older[3];
    __m512d bit0;
    __m512d bit1;
};

inline TapSymbols tapSymbols(const double *alphabet)
{
    TapSymbols symbols;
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

// The older-tap sum up to tap 3 of the states whose three lowest bits are
// the lane, 0.0 + a[bit 0] * tap 1 + a[bit 1] * tap 2 + a[bit 2] * tap 3,
// of a sample part (real or imaginary) whose tap k is tap[k * stride], in
// sum (written).
inline __attribute__((always_inline)) void olderTapSum(const double *tap, size_t stride, const TapSymbols &symbols,
                                                       __m512d &sum)
{
    sum = _mm512_setzero_pd();
#pragma GCC unroll 3
    for (int32_t k = 1; k <= 3; ++k) {
        const __m512d t = _mm512_set1_pd(tap[static_cast<size_t>(k) * stride]);
        sum = _mm512_add_pd(sum, _mm512_mul_pd(symbols.older[k - 1], t));
    }
}

// The reference outputs of one sample in vector registers: re[b][v] and
// im[b][v] those of newest bit b for the states 8v .. 8v + 7 (real(b, v),
// imag(b, v) as sampleStep reads them).
template <int C>
struct TapSampleOutputs {
    __m512d re[2][2 * C];
    __m512d im[2][2 * C];

    inline __attribute__((always_inline)) __m512d real(int32_t b, int32_t v) const { return re[b][v]; }
    inline __attribute__((always_inline)) __m512d imag(int32_t b, int32_t v) const { return im[b][v]; }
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

    inline __attribute__((always_inline)) __m512d real(int32_t b, int32_t v) const
    {
        return _mm512_add_pd(newestRe[b], sumRe[v]);
    }
    inline __attribute__((always_inline)) __m512d imag(int32_t b, int32_t v) const
    {
        return _mm512_add_pd(newestIm[b], sumIm[v]);
    }
};

// The products a[0] * t and a[1] * t of the tap t (broadcast) in terms[0]
// and terms[1].
inline __attribute__((always_inline)) void tapTerms(const double *t, const TapSymbols &symbols, __m512d (&terms)[2])
{
    const __m512d tap = _mm512_set1_pd(*t);
    terms[0] = _mm512_mul_pd(symbols.bit0, tap);
    terms[1] = _mm512_mul_pd(symbols.bit1, tap);
}

// The older-tap sums of the W vectors of states whose bits from bit 3 up
// are the vector (W = 1, 2, 4 or 8), up to tap 3 + log2 W, of a sample part
// whose tap k is tap[k * stride]: the sum of state n is 0.0 + a[bit 0 of n]
// * tap 1 + a[bit 1] * tap 2 + ... + a[bit 2 + log2 W] * tap 3 + log2 W,
// added in that order (that of fillReferenceBlock), in sums (written).
// Returns the tap after them.
template <int W>
inline __attribute__((always_inline)) int32_t olderTapSums(const double *tap, size_t stride, const TapSymbols &symbols,
                                                           __m512d (&sums)[W])
{
    static_assert(W == 1 || W == 2 || W == 4 || W == 8, "1, 2, 4 or 8 vectors");
    olderTapSum(tap, stride, symbols, sums[0]);
    // Taps 4 .. 3 + log2 W: each doubles the vectors of sums, the ones of
    // bit k - 1 clear first.
    constexpr int32_t LAST_TAP = W == 1 ? 3 : (W == 2 ? 4 : (W == 4 ? 5 : 6));
    int32_t width = 1;
#pragma GCC unroll 4
    for (int32_t k = 4; k <= LAST_TAP; ++k) {
        __m512d terms[2];
        tapTerms(tap + static_cast<size_t>(k) * stride, symbols, terms);
#pragma GCC unroll 4
        for (int32_t v = 0; v < width; ++v) {
            sums[v + width] = _mm512_add_pd(sums[v], terms[1]);
            sums[v] = _mm512_add_pd(sums[v], terms[0]);
        }
        width *= 2;
    }
    return LAST_TAP + 1;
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
inline __attribute__((always_inline)) void tapSampleSums(const double *tap, size_t stride, const TapSymbols &symbols,
                                                         __m512d (&sums)[2 * C], __m512d (&newest)[2])
{
    static_assert(C == 1 || C == 2 || C == 4, "16, 32 or 64 states");
    olderTapSums<2 * C>(tap, stride, symbols, sums);
    tapTerms(tap, symbols, newest);
}

template <int C>
inline __attribute__((always_inline)) void tapSamplePart(const double *tap, size_t stride, const TapSymbols &symbols,
                                                         __m512d (&out)[2][2 * C])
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
                                                                           size_t stride, const TapSymbols &symbols)
{
    TapSampleOutputs<C> refs;
    tapSamplePart<C>(tapRe, stride, symbols, refs.re);
    tapSamplePart<C>(tapIm, stride, symbols, refs.im);
    return refs;
}

// The same as their parts.
template <int C>
inline __attribute__((always_inline)) TapSampleSums<C> tapSampleSumsOf(const double *tapRe, const double *tapIm,
                                                                       size_t stride, const TapSymbols &symbols)
{
    TapSampleSums<C> parts;
    tapSampleSums<C>(tapRe, stride, symbols, parts.sumRe, parts.newestRe);
    tapSampleSums<C>(tapIm, stride, symbols, parts.sumIm, parts.newestIm);
    return parts;
}

// The reference outputs of the samples of 64 states (7 taps) formed from
// their taps, a block of 32 samples at a time, for the hard-decision runs of
// whole blocks (runs64_avx512.cpp, the peer of BlockOutputs64 in
// acs_steps_avx512.h): tap k of sample q (from the start of the run) at
// tapRe[k * stride + q], tapIm[k * stride + q]. The output of state n and
// newest bit b is a[b] * tap 0 + the older-tap sum of n, 0.0 + a[bit 0 of
// n] * tap 1 + ... + a[bit 5] * tap 6: the operations of fillReferenceBlock
// in its order (each product a[.] * tap is the same value whichever operand
// comes first). The products a[b] * tap k of the taps that are the same in
// every lane of a vector (k = 0, 4, 5, 6) are formed for the whole block
// beforehand (block), so that the run adds them from memory, broadcast; the
// sums up to tap 3 differ across the lanes (bits 0 .. 2 of a state its
// lane) and are formed with the sample.
struct TapOutputs64 {
    const double *tapRe;
    const double *tapIm;
    size_t stride;
    TapSymbols symbols;
    // terms[part][j][b][q]: a[b] * tap TERM_TAPS[j] of sample q of the
    // block, the real part (part 0) or the imaginary one (1); written by
    // block before any sample reads it.
    static constexpr int32_t TERM_TAPS[4] = {0, 4, 5, 6};
    alignas(64) double terms[2][4][2][32];
    // The taps of the block's first sample.
    const double *blockRe;
    const double *blockIm;

    TapOutputs64(const double *re, const double *im, size_t tapStride, const double *alphabet)
        : tapRe(re), tapIm(im), stride(tapStride), symbols(tapSymbols(alphabet)), blockRe(re), blockIm(im)
    {
    }

    // The block of 32 samples from sample at on.
    inline __attribute__((always_inline)) void block(size_t at)
    {
        blockRe = tapRe + at;
        blockIm = tapIm + at;
#pragma GCC unroll 2
        for (int32_t part = 0; part < 2; ++part) {
            const double *taps = part == 0 ? blockRe : blockIm;
#pragma GCC unroll 4
            for (int32_t j = 0; j < 4; ++j) {
                const double *tap = taps + static_cast<size_t>(TERM_TAPS[j]) * stride;
#pragma GCC unroll 4
                for (int32_t v = 0; v < 4; ++v) {
                    const __m512d t = _mm512_loadu_pd(tap + 8 * v);
                    _mm512_store_pd(terms[part][j][0] + 8 * v, _mm512_mul_pd(symbols.bit0, t));
                    _mm512_store_pd(terms[part][j][1] + 8 * v, _mm512_mul_pd(symbols.bit1, t));
                }
            }
        }
    }

    // What the butterflies of sample s of the block share: low[part][i] the
    // older-tap sums up to tap 4 of the states whose bit 3 is i; terms the
    // block's products from sample s on.
    struct Sample {
        __m512d low[2][2];
        const double *terms;
    };

    inline __attribute__((always_inline)) Sample sample(int32_t s) const
    {
        Sample out;
        out.terms = &terms[0][0][0][0] + s;
#pragma GCC unroll 2
        for (int32_t part = 0; part < 2; ++part) {
            const double *tap = (part == 0 ? blockRe : blockIm) + s;
            __m512d sum;
            olderTapSum(tap, stride, symbols, sum);
            out.low[part][0] = _mm512_add_pd(sum, term(out.terms, part, 1, 0));
            out.low[part][1] = _mm512_add_pd(sum, term(out.terms, part, 1, 1));
        }
        return out;
    }

    // a[b] * tap TERM_TAPS[j] of the part of a sample (terms from the
    // sample on) in every lane.
    static inline __attribute__((always_inline)) __m512d term(const double *terms, int32_t part, int32_t j,
                                                               int32_t b)
    {
        return _mm512_set1_pd(terms[((part * 4 + j) * 2 + b) * 32]);
    }

    // The outputs butterfly c (predecessors 8c .. 8c + 7 and 8c + 32 ..
    // 8c + 39: bits 3 and 4 of a state those of c, bit 5 that of the
    // second) reads.
    static inline __attribute__((always_inline)) ButterflyOutputs64 butterfly(const Sample &sample, int32_t c)
    {
        ButterflyOutputs64 out;
#pragma GCC unroll 2
        for (int32_t part = 0; part < 2; ++part) {
            const __m512d older = _mm512_add_pd(sample.low[part][c & 1], term(sample.terms, part, 2, c >> 1));
            const __m512d first = _mm512_add_pd(older, term(sample.terms, part, 3, 0));
            const __m512d second = _mm512_add_pd(older, term(sample.terms, part, 3, 1));
            __m512d(&to)[2][2] = part == 0 ? out.re : out.im;
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const __m512d newest = term(sample.terms, part, 0, b);
                to[b][0] = _mm512_add_pd(newest, first);
                to[b][1] = _mm512_add_pd(newest, second);
            }
        }
        return out;
    }
};

} // namespace

} // namespace qarsim

#endif
