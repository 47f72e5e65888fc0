// The register-resident steps of the AVX-512 add-compare-select runs of
// 16 to 64 states (S = 16 C, the metrics and survivor registers of both
// sides in vector registers): the candidates of eight states at once, the
// hard and the recording selection, the steps on both sides, the
// block-start step, the loop of whole blocks of the hard runs
// (hardBlockRun) and one whole sample over its reference outputs, read
// from its reference block (hardSample) or formed from its taps
// (tap_outputs_avx512.h), shared by the per-sample runs
// (sample_runs_avx512.cpp) and the runs of whole blocks
// (block_runs_avx512.cpp, recorded_blocks_avx512.cpp,
// tap_recorded_blocks_avx512.cpp); the butterfly of the 64-state runs
// (runs64_avx512.cpp) with the outputs it reads from a sample's reference
// block (its outputs from the taps are TapOutputs64, tap_outputs_avx512.h);
// and the runs those files call in one another. Included only by files
// compiled for AVX-512: its inline functions have internal linkage, so that
// no AVX-512 code can stand in for a function of another file.
#pragma once

#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>
#include <type_traits>

namespace qarsim {

// The per-sample runs in memory that the 64-state run takes a run again
// with where it does not stand (sample_runs_avx512.cpp): the recording run
// with the registers kept and no branch metrics, and the hard-decision run.
int32_t recordSamplesAvx512(const AcsRun &run, bool &reachedAll);
int32_t hardSamplesAvx512(const AcsRun &run, bool &reachedAll);

// The 64-state runs (runs64_avx512.cpp): a per-sample run with the
// registers kept and no branch metrics (pointersWritten, orderWritten as
// acsRunAvx512 keeps them), and whole blocks of the hard-decision pass as
// acsHardBlocksAvx512 takes them (and with each block's checkpoint as
// acsHardCheckpointBlocksAvx512 keeps it), and with each sample's reference
// outputs formed from its taps as acsHardTapBlocksAvx512 takes them.
int32_t run64Avx512(const AcsRun &run, bool &reachedAll, bool &pointersWritten, bool &orderWritten);
int32_t hardBlocks64Avx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words);
int32_t hardCheckpointBlocks64Avx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                     double *checkpointMetrics);
int32_t hardTapBlocks64Avx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                              const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words);

namespace {

// States in order from the vector of eight even states 2p, 2p + 2, ...,
// 2p + 14 and that of the odd ones 2p + 1, ..., 2p + 15 (of metrics,
// differences or registers): interleaveLow gives states 2p .. 2p + 7,
// interleaveHigh states 2p + 8 .. 2p + 15.
inline __attribute__((always_inline)) __m512d interleaveLow(__m512d even, __m512d odd)
{
    return _mm512_permutex2var_pd(even, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), odd);
}
inline __attribute__((always_inline)) __m512d interleaveHigh(__m512d even, __m512d odd)
{
    return _mm512_permutex2var_pd(even, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), odd);
}
inline __attribute__((always_inline)) __m512i interleaveLow(__m512i even, __m512i odd)
{
    return _mm512_permutex2var_epi64(even, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), odd);
}
inline __attribute__((always_inline)) __m512i interleaveHigh(__m512i even, __m512i odd)
{
    return _mm512_permutex2var_epi64(even, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), odd);
}

// The two candidates of the eight states 2p + b, ..., 2p + 14 + b of one
// newest bit b: c1 = m1 + |ref(p) - r|^2 from the first predecessors
// p .. p + 7, c2 = m2 + |ref(p2) - r|^2 from the second ones p2 .. p2 + 7.
struct CandidatePair {
    __m512d c1;
    __m512d c2;
};

// The candidates of CandidatePair from the metrics m1, m2 of the two
// predecessors and their reference outputs of bit b (ref1Re / ref1Im those
// of the first predecessors, ref2Re / ref2Im those of the second ones);
// rRe / rIm: the received sample in every lane.
inline __attribute__((always_inline)) CandidatePair candidatesOf(__m512d m1, __m512d m2, __m512d ref1Re,
                                                                 __m512d ref1Im, __m512d ref2Re, __m512d ref2Im,
                                                                 __m512d rRe, __m512d rIm)
{
    const __m512d dRe1 = _mm512_sub_pd(ref1Re, rRe);
    const __m512d dIm1 = _mm512_sub_pd(ref1Im, rIm);
    const __m512d d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
    const __m512d dRe2 = _mm512_sub_pd(ref2Re, rRe);
    const __m512d dIm2 = _mm512_sub_pd(ref2Im, rIm);
    const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
    const __m512d c1 = _mm512_add_pd(m1, d1);
    const __m512d c2 = _mm512_add_pd(m2, d2);
    return CandidatePair{c1, c2};
}

// The survivors of one decision step of the eight states 2p + b, ...,
// 2p + 14 + b of one newest bit b: their metrics and registers (the newest
// bit not yet set) in the order of p.
struct HardStep {
    __m512d metric;
    __m512i registers;
};

// The survivors of the two candidates of their states (r1, r2: the
// registers of the first and the second predecessors): the second where
// c1 > c2 (fromSecond, written).
inline __attribute__((always_inline)) HardStep survivorsOf(CandidatePair pair, __m512i r1, __m512i r2,
                                                           __mmask8 &fromSecond)
{
    HardStep out;
    // min(c2, c1); the masked forms spare GCC's warning on an undefined
    // source.
    out.metric = _mm512_mask_min_pd(pair.c1, 0xFF, pair.c2, pair.c1);
    fromSecond = _mm512_cmp_pd_mask(pair.c1, pair.c2, _CMP_GT_OQ);
    out.registers = _mm512_mask_blend_epi64(fromSecond, r1, r2);
    return out;
}

// The survivors of the hard-decision runs; largest (in and out) takes the
// unsigned maximum of itself and the bits of their metrics.
inline __attribute__((always_inline)) HardStep hardSelect(CandidatePair pair, __m512i r1, __m512i r2,
                                                          __m512i &largest)
{
    __mmask8 fromSecond;
    const HardStep out = survivorsOf(pair, r1, r2, fromSecond);
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(out.metric));
    return out;
}

// The survivors with the recorded difference c1 - c2 of each of their
// states (recorded) and their pointer bits (pointers: c1 - c2 > 0 exactly
// where c1 > c2, both numbers below METRIC_INFINITY wherever the run
// stands), for runs at which every candidate is a number in [+0.0,
// METRIC_INFINITY): largest (in and out) takes the unsigned maximum of
// itself and the bits of both candidates, which stays below the bits of
// METRIC_INFINITY exactly when they are. Where they are, every state is
// reached and decide records c1 - c2 too (no candidate is replaced);
// elsewhere the run is taken again by the per-state rules.
inline __attribute__((always_inline)) HardStep recordingSelect(CandidatePair pair, __m512i r1, __m512i r2,
                                                               __m512i &largest, __m512d &recorded,
                                                               __mmask8 &pointers)
{
    const HardStep out = survivorsOf(pair, r1, r2, pointers);
    const __m512i candidates = _mm512_mask_max_epu64(_mm512_castpd_si512(pair.c1), 0xFF, _mm512_castpd_si512(pair.c1),
                                                     _mm512_castpd_si512(pair.c2));
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, candidates);
    recorded = _mm512_sub_pd(pair.c1, pair.c2);
    return out;
}

// The metrics and registers of both sides of S = 16 C states (C = 1, 2 or
// 4), vector v holding the states 8v .. 8v + 7, for the hard-decision and
// recording runs. The steps on them below name every vector (their loops
// unrolled), so that the sides stay in vector registers.
template <int C>
struct HardSides {
    __m512d metric[2 * C];         // the side in force
    __m512i registers[2 * C];
    __m512d olderMetric[2 * C];    // the other side
    __m512i olderRegisters[2 * C];
};

template <int C>
inline __attribute__((always_inline)) void loadHardSides(const AcsRun &run, HardSides<C> &h)
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.metric[v] = _mm512_loadu_pd(run.metric[run.current] + 8 * v);
        h.olderMetric[v] = _mm512_loadu_pd(run.metric[run.current ^ 1] + 8 * v);
        h.registers[v] = _mm512_loadu_si512(run.registers[run.current] + 8 * v);
        h.olderRegisters[v] = _mm512_loadu_si512(run.registers[run.current ^ 1] + 8 * v);
    }
}

// Writes the side in force to side `last` of run and the other side to the
// other one.
template <int C>
inline __attribute__((always_inline)) void storeHardSides(const AcsRun &run, int32_t last, const HardSides<C> &h)
{
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        _mm512_storeu_pd(run.metric[last] + 8 * v, h.metric[v]);
        _mm512_storeu_pd(run.metric[last ^ 1] + 8 * v, h.olderMetric[v]);
        _mm512_storeu_si512(run.registers[last] + 8 * v, h.registers[v]);
        _mm512_storeu_si512(run.registers[last ^ 1] + 8 * v, h.olderRegisters[v]);
    }
}

// The block-start step of the registers in h: returns state 0's older
// word, which leaves, and makes every current word the older one (the upper
// half of a register moves to the lower).
template <int C>
inline __attribute__((always_inline)) uint32_t blockStartStep(HardSides<C> &h)
{
    const auto word = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
#pragma GCC unroll 8
    for (int32_t v = 0; v < 2 * C; ++v) {
        h.registers[v] = _mm512_mask_srli_epi64(h.registers[v], 0xFF, h.registers[v], 32);
    }
    return word;
}

// The survivors of states 16c .. 16c + 15 of a sample's new side, from
// those that came out of the even and the odd half (the odd ones with their
// newest bit set), interleaved into vectors 2c and 2c + 1 of nextMetric and
// nextRegisters (written).
inline __attribute__((always_inline)) void interleaveSurvivors(int32_t c, const HardStep &even, const HardStep &odd,
                                                               __m512i newestBit, __m512d *nextMetric,
                                                               __m512i *nextRegisters)
{
    const __m512i oddRegisters = _mm512_or_si512(odd.registers, newestBit);
    nextMetric[2 * c] = interleaveLow(even.metric, odd.metric);
    nextMetric[2 * c + 1] = interleaveHigh(even.metric, odd.metric);
    nextRegisters[2 * c] = interleaveLow(even.registers, oddRegisters);
    nextRegisters[2 * c + 1] = interleaveHigh(even.registers, oddRegisters);
}

// The sample's new side (2C vectors of metrics and of registers, read) put
// in force; with KEEP_OLDER the side before it is kept as the older one.
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void takeNewSide(HardSides<C> &h, const __m512d *nextMetric,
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

// The reference outputs of one sample of S = 16 C states as sampleStep
// reads them: real(b, v) and imag(b, v) those of newest bit b for the
// states 8v .. 8v + 7. Here read from the sample's reference block refs
// (4 S doubles, read only) by the subtraction that takes them; formed in
// vector registers from the sample's taps in tap_outputs_avx512.h
// (TapSampleOutputs, TapSampleSums).
template <int C>
struct BlockSampleOutputs {
    const double *refs;

    inline __attribute__((always_inline)) __m512d real(int32_t b, int32_t v) const
    {
        return _mm512_loadu_pd(refs + static_cast<size_t>(2 * b) * 16 * C + 8 * v);
    }
    inline __attribute__((always_inline)) __m512d imag(int32_t b, int32_t v) const
    {
        return _mm512_loadu_pd(refs + static_cast<size_t>(2 * b + 1) * 16 * C + 8 * v);
    }
};

// The candidates of the states 16c + b, 16c + 2 + b, ..., 16c + 14 + b of
// newest bit b from the side in force of h and the sample's outputs refs
// (rRe / rIm: the received sample in every lane).
template <int C, typename Outputs>
inline __attribute__((always_inline)) CandidatePair sampleCandidates(const HardSides<C> &h, const Outputs &refs,
                                                                     int32_t b, int32_t c, __m512d rRe, __m512d rIm)
{
    return candidatesOf(h.metric[c], h.metric[C + c], refs.real(b, c), refs.imag(b, c), refs.real(b, C + c),
                        refs.imag(b, C + c), rRe, rIm);
}

// One sample of the hard-decision and recording runs: refs the sample's
// reference outputs (BlockSampleOutputs, TapSampleOutputs, TapSampleSums),
// rRe / rIm the received sample, newestBit the newest bit in the current
// word of every lane. The side in force becomes the other one when
// KEEP_OLDER (the last sample of what is written back); otherwise the other
// side is left as it is, not needed before then. With RECORD the sample's
// recorded differences are written to differences (S doubles, state order,
// or with ORDER the order of the pointer bits) and their pointer bits to
// pointers (C chunks; with MAYBE_NULL only where pointers is not null);
// largest then takes both candidates' bits (recordingSelect).
template <int C, bool KEEP_OLDER, bool RECORD = false, bool ORDER = false, bool MAYBE_NULL = false,
          typename Outputs>
inline __attribute__((always_inline)) void sampleStep(HardSides<C> &h, const Outputs &refs, double rRe, double rIm,
                                                      __m512i newestBit, __m512i &largest,
                                                      double *differences = nullptr, uint16_t *pointers = nullptr)
{
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 4
    for (int32_t c = 0; c < C; ++c) {
        const int32_t p = 8 * c;
        HardStep even;
        HardStep odd;
        if constexpr (RECORD) {
            __m512d evenRecorded;
            __m512d oddRecorded;
            __mmask8 evenPointers;
            __mmask8 oddPointers;
            even = recordingSelect(sampleCandidates(h, refs, 0, c, re, im), h.registers[c], h.registers[C + c],
                                   largest, evenRecorded, evenPointers);
            odd = recordingSelect(sampleCandidates(h, refs, 1, c, re, im), h.registers[c], h.registers[C + c],
                                  largest, oddRecorded, oddPointers);
            if (!MAYBE_NULL || pointers != nullptr) {
                // Chunk c: the states 16c + 2l (even) in bits l, 16c + 2l + 1
                // in bits 8 + l.
                pointers[c] = static_cast<uint16_t>(static_cast<uint32_t>(evenPointers) |
                                                    static_cast<uint32_t>(oddPointers) << 8);
            }
            if constexpr (ORDER) {
                // The order of the pointer bits: the even states first.
                _mm512_storeu_pd(differences + 2 * p, evenRecorded);
                _mm512_storeu_pd(differences + 2 * p + 8, oddRecorded);
            } else {
                _mm512_storeu_pd(differences + 2 * p,
                                 interleaveLow(evenRecorded, oddRecorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 interleaveHigh(evenRecorded, oddRecorded));
            }
        } else {
            even = hardSelect(sampleCandidates(h, refs, 0, c, re, im), h.registers[c], h.registers[C + c], largest);
            odd = hardSelect(sampleCandidates(h, refs, 1, c, re, im), h.registers[c], h.registers[C + c], largest);
        }
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
}

// sampleStep over the sample's reference block refs (read only), with the
// pointer bits written only where pointers is not null.
template <int C, bool KEEP_OLDER, bool RECORD = false, bool ORDER = false>
inline __attribute__((always_inline)) void hardSample(HardSides<C> &h, const double *refs, double rRe, double rIm,
                                                      __m512i newestBit, __m512i &largest,
                                                      double *differences = nullptr, uint16_t *pointers = nullptr)
{
    sampleStep<C, KEEP_OLDER, RECORD, ORDER, true>(h, BlockSampleOutputs<C>{refs}, rRe, rIm, newestBit, largest,
                                             differences, pointers);
}

// Whether every new metric folded into largest is a number in [+0.0,
// METRIC_INFINITY): its bits then lie below those of METRIC_INFINITY.
inline bool allBelowInfinity(__m512i largest)
{
    uint64_t infinityBits;
    const double infinity = METRIC_INFINITY;
    __builtin_memcpy(&infinityBits, &infinity, sizeof infinityBits);
    return _mm512_cmpge_epu64_mask(largest, _mm512_set1_epi64(static_cast<long long>(infinityBits))) == 0;
}

// The whole blocks of 32 samples of a hard-decision run of S = 16 C states
// over the sides in h (loaded by the caller): before every block but the
// first the sides are written back (so that they hold the start of a block
// whose samples fail the check), then the block-start step gives the word
// of block firstBlock + k in words; block(k, newestBit, largest) takes the
// block's samples (newestBit that of its first sample, largest folding its
// new metrics); blockDone(k) follows every block whose metrics pass
// allBelowInfinity. Returns the blocks taken whole (k of the first that
// fails, the sides then at its start), after writing the sides of the
// last.
template <int C, typename Block, typename BlockDone>
inline __attribute__((always_inline)) int32_t hardBlockRun(const AcsRun &run, HardSides<C> &h, int32_t firstBlock,
                                                           int32_t blocks, uint32_t *words, Block &&block,
                                                           BlockDone &&blockDone)
{
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (k > 0) {
            storeHardSides(run, run.current, h);
        }
        words[firstBlock + k] = blockStartStep(h);
        __m512i largest = _mm512_setzero_si512();
        block(k, firstBit, largest);
        if (!allBelowInfinity(largest)) {
            return k;
        }
        blockDone(k);
    }
    storeHardSides(run, run.current, h);
    return blocks;
}

// The reference outputs the butterfly of 64 states reads (butterfly64), in
// vector registers: re[b][0] / im[b][0] those of newest bit b of its first
// predecessors p .. p + 7, re[b][1] / im[b][1] those of its second ones
// p + 32 .. p + 39 (real(b, i) and imag(b, i) as butterfly64 reads them).
struct ButterflyOutputs64 {
    __m512d re[2][2];
    __m512d im[2][2];

    inline __attribute__((always_inline)) __m512d real(int32_t b, int32_t i) const { return re[b][i]; }
    inline __attribute__((always_inline)) __m512d imag(int32_t b, int32_t i) const { return im[b][i]; }
};

// The same outputs read from a sample's reference block refs (4 * 64
// doubles, read only) where butterfly64 takes them, so that each is read
// by the subtraction that takes it.
struct BlockButterfly64 {
    const double *refs;
    int32_t p;

    inline __attribute__((always_inline)) __m512d real(int32_t b, int32_t i) const
    {
        return _mm512_loadu_pd(refs + static_cast<size_t>(2 * b) * 64 + p + 32 * i);
    }
    inline __attribute__((always_inline)) __m512d imag(int32_t b, int32_t i) const
    {
        return _mm512_loadu_pd(refs + static_cast<size_t>(2 * b + 1) * 64 + p + 32 * i);
    }
};

// Where the 64-state runs of whole blocks take each sample's reference
// outputs from: block(at) before the block of 32 samples from sample at (of
// the run) on, then sample(s) for its sample s gives what butterfly(.., c)
// reads. Here one reference block for every sample (a time-invariant
// channel); TapOutputs64 (tap_outputs_avx512.h) forms them from the taps.
struct BlockOutputs64 {
    const double *refs;

    inline __attribute__((always_inline)) void block(size_t) {}
    inline __attribute__((always_inline)) const double *sample(int32_t) const { return refs; }
    static inline __attribute__((always_inline)) BlockButterfly64 butterfly(const double *sample, int32_t c)
    {
        return BlockButterfly64{sample, 8 * c};
    }
};

// The distances of newest bit b that butterfly64 adds, from its reference
// outputs refs (ButterflyOutputs64, BlockButterfly64) and the received
// sample rRe / rIm in every lane: d1 = |r - ref|^2 of the first
// predecessors, d2 of the second ones. r - ref, the negation of ref - r,
// has the same square; the reference outputs can then be read from memory
// by the subtractions.
template <typename Outputs>
inline __attribute__((always_inline)) void butterflyDistances64(const Outputs &refs, int32_t b, __m512d rRe,
                                                                __m512d rIm, __m512d &d1, __m512d &d2)
{
    const __m512d dRe1 = _mm512_sub_pd(rRe, refs.real(b, 0));
    const __m512d dIm1 = _mm512_sub_pd(rIm, refs.imag(b, 0));
    d1 = _mm512_add_pd(_mm512_mul_pd(dRe1, dRe1), _mm512_mul_pd(dIm1, dIm1));
    const __m512d dRe2 = _mm512_sub_pd(rRe, refs.real(b, 1));
    const __m512d dIm2 = _mm512_sub_pd(rIm, refs.imag(b, 1));
    d2 = _mm512_add_pd(_mm512_mul_pd(dRe2, dRe2), _mm512_mul_pd(dIm2, dIm2));
}

// One butterfly of the 64-state runs (runs64_avx512.cpp; of the wider runs
// over a channel given per sample too, block_runs_avx512.cpp, p + S/2 in
// place of p + 32): from the predecessors p .. p + 7 (metrics m1, registers
// r1) and p + 32 .. p + 39 (m2, r2) and their reference outputs refs
// (ButterflyOutputs64, BlockButterfly64), the states
// 2p .. 2p + 15 in order (metrics low, high; registers registerLow,
// registerHigh); largest (in and out) takes the unsigned maximum of itself
// and the bits of the new metrics (below those of METRIC_INFINITY exactly
// when every one is a number in [+0.0, METRIC_INFINITY)).
//
// RECORD: the recorded differences c1 - c2 of the states 2p .. 2p + 15 are
// written to differences + 2p (16 doubles, state order), their pointer bits
// to the two bytes pointers + p / 4 (the sample's chunk p / 8), and largest takes
// the bits of both candidates in place of those of the new metrics (below
// those of METRIC_INFINITY exactly when every candidate is a number in
// [+0.0, METRIC_INFINITY): every state is then reached and no candidate
// replaced, so that decide records c1 - c2 too).
// CHECK false (with RECORD): largest is neither read nor written, for runs
// whose candidates are known beforehand to be numbers in [+0.0,
// METRIC_INFINITY) (recordingBounded).
// ORDER (with RECORD): the differences written in the order of the pointer
// bits (the even states 2p, 2p + 2, .. first, then the odd ones), as they
// come.
template <bool RECORD = false, bool CHECK = true, bool ORDER = false, typename Outputs>
inline __attribute__((always_inline)) void butterfly64(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                       const Outputs &refs, int32_t p, __m512d rRe,
                                                       __m512d rIm,
                                                       __m512i newestBit, __m512d &low, __m512d &high,
                                                       __m512i &registerLow, __m512i &registerHigh, __m512i &largest,
                                                       double *differences = nullptr, uint8_t *pointers = nullptr)
{
    __m512d newMetric[2];
    __m512i newRegisters[2];
    __m512d recorded[2];
    // Unrolled, so that the arrays stay in vector registers.
#pragma GCC unroll 2
    for (int32_t b = 0; b < 2; ++b) {
        __m512d d1;
        __m512d d2;
        butterflyDistances64(refs, b, rRe, rIm, d1, d2);
        const __m512d c1 = _mm512_add_pd(m1, d1);
        const __m512d c2 = _mm512_add_pd(m2, d2);
        const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
        newMetric[b] = _mm512_mask_min_pd(c2, 0xFF, c2, c1);
        const __m512i survivor = _mm512_mask_blend_epi64(fromSecond, r1, r2);
        newRegisters[b] = b == 1 ? _mm512_or_si512(survivor, newestBit) : survivor;
        if (RECORD) {
            recorded[b] = _mm512_sub_pd(c1, c2);
            // The chunk of the states 2p .. 2p + 15: even ones (newest bit
            // 0) in its low byte, odd ones in its high byte.
            _store_mask8(reinterpret_cast<__mmask8 *>(pointers + p / 4 + b), fromSecond);
            if (CHECK) {
                const __m512i candidates = _mm512_mask_max_epu64(_mm512_castpd_si512(c1), 0xFF,
                                                                 _mm512_castpd_si512(c1), _mm512_castpd_si512(c2));
                largest = _mm512_mask_max_epu64(largest, 0xFF, largest, candidates);
            }
        }
    }
    if (RECORD && ORDER) {
        _mm512_storeu_pd(differences + 2 * p, recorded[0]);
        _mm512_storeu_pd(differences + 2 * p + 8, recorded[1]);
    } else if (RECORD) {
        _mm512_storeu_pd(differences + 2 * p, interleaveLow(recorded[0], recorded[1]));
        _mm512_storeu_pd(differences + 2 * p + 8, interleaveHigh(recorded[0], recorded[1]));
    } else {
        largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[0]));
        largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(newMetric[1]));
    }
    low = interleaveLow(newMetric[0], newMetric[1]);
    high = interleaveHigh(newMetric[0], newMetric[1]);
    registerLow = interleaveLow(newRegisters[0], newRegisters[1]);
    registerHigh = interleaveHigh(newRegisters[0], newRegisters[1]);
}

} // namespace

} // namespace qarsim

#endif
