// The register-resident steps of the AVX-512 add-compare-select runs of 16
// and 32 states (S = 16 C, the metrics and survivor registers of both sides
// in vector registers): the candidates of eight states at once, the hard
// and the recording decision step, the block-start step and one whole
// sample, shared by the per-sample runs (sample_runs_avx512.cpp) and the
// runs of whole blocks (block_runs_avx512.cpp, recorded_blocks_avx512.cpp);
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
// acsHardBlocksAvx512 takes them.
int32_t run64Avx512(const AcsRun &run, bool &reachedAll, bool &pointersWritten, bool &orderWritten);
int32_t hardBlocks64Avx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words);

namespace {

// The two candidates of the eight states 2p + b, ..., 2p + 14 + b of one
// newest bit b: c1 = m1 + |ref(p) - r|^2 from the first predecessors
// p .. p + 7, c2 = m2 + |ref(p2) - r|^2 from the second ones p2 .. p2 + 7
// (refRe / refIm: the reference outputs of bit b, read only; rRe / rIm: the
// received sample in every lane).
struct CandidatePair {
    __m512d c1;
    __m512d c2;
};

// The candidates of candidatePair from reference outputs in vector
// registers: ref1Re / ref1Im those of the first predecessors, ref2Re /
// ref2Im those of the second ones.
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

inline __attribute__((always_inline)) CandidatePair candidatePair(__m512d m1, __m512d m2, const double *refRe,
                                                                  const double *refIm, int32_t p, int32_t p2,
                                                                  __m512d rRe, __m512d rIm)
{
    return candidatesOf(m1, m2, _mm512_loadu_pd(refRe + p), _mm512_loadu_pd(refIm + p), _mm512_loadu_pd(refRe + p2),
                        _mm512_loadu_pd(refIm + p2), rRe, rIm);
}

// One decision step of the eight states 2p + b, ..., 2p + 14 + b of one
// newest bit b for the hard-decision runs: m1 / r1 the metrics and
// registers of the first predecessors p .. p + 7, m2 / r2 those of the
// second ones p2 .. p2 + 7; refRe / refIm the reference outputs of bit b
// (states doubles each, read only); rRe / rIm the received sample in every
// lane. Returns the survivors' metrics and registers (the newest bit not
// yet set) in the order of p; largest (in and out) takes the unsigned
// maximum of itself and the bits of those metrics.
struct HardStep {
    __m512d metric;
    __m512i registers;
};

// The survivors of hardStep from the two candidates of its states.
inline __attribute__((always_inline)) HardStep hardSelect(CandidatePair pair, __m512i r1, __m512i r2,
                                                          __m512i &largest)
{
    const __m512d c1 = pair.c1;
    const __m512d c2 = pair.c2;
    HardStep out;
    // min(c2, c1); the masked forms spare GCC's warning on an undefined
    // source.
    out.metric = _mm512_mask_min_pd(c1, 0xFF, c2, c1);
    const __mmask8 fromSecond = _mm512_cmp_pd_mask(c1, c2, _CMP_GT_OQ);
    out.registers = _mm512_mask_blend_epi64(fromSecond, r1, r2);
    largest = _mm512_mask_max_epu64(largest, 0xFF, largest, _mm512_castpd_si512(out.metric));
    return out;
}

inline __attribute__((always_inline)) HardStep hardStep(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                        const double *refRe, const double *refIm, int32_t p,
                                                        int32_t p2, __m512d rRe, __m512d rIm, __m512i &largest)
{
    return hardSelect(candidatePair(m1, m2, refRe, refIm, p, p2, rRe, rIm), r1, r2, largest);
}

// The metrics and registers of both sides of S = 16 C states, vector v
// holding the states 8v .. 8v + 7, for the hard-decision runs.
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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        _mm512_storeu_pd(run.metric[last] + 8 * v, h.metric[v]);
        _mm512_storeu_pd(run.metric[last ^ 1] + 8 * v, h.olderMetric[v]);
        _mm512_storeu_si512(run.registers[last] + 8 * v, h.registers[v]);
        _mm512_storeu_si512(run.registers[last ^ 1] + 8 * v, h.olderRegisters[v]);
    }
}

// hardStep with the recorded difference c1 - c2 of each of its states, for
// runs at which every candidate is a number in [+0.0, METRIC_INFINITY):
// largest (in and out) takes the unsigned maximum of itself and the bits of
// both candidates, which stays below the bits of METRIC_INFINITY exactly
// when they are. Where they are, every state is reached and decide records
// c1 - c2 too (no candidate is replaced); elsewhere the run is taken again
// by the per-state rules.
inline __attribute__((always_inline)) HardStep recordingStep(__m512d m1, __m512d m2, __m512i r1, __m512i r2,
                                                             const double *refRe, const double *refIm, int32_t p,
                                                             int32_t p2, __m512d rRe, __m512d rIm,
                                                             __m512i &largest, __m512d &recorded,
                                                             __mmask8 &pointers)
{
    const CandidatePair pair = candidatePair(m1, m2, refRe, refIm, p, p2, rRe, rIm);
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

// The block-start step of the registers in h: returns state 0's older
// word, which leaves, and makes every current word the older one (the upper
// half of a register moves to the lower).
template <int C>
inline __attribute__((always_inline)) uint32_t blockStartStep(HardSides<C> &h)
{
    const auto word = static_cast<uint32_t>(_mm512_cvtsi512_si32(h.registers[0]));
#pragma GCC unroll 4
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
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i oddRegisters = _mm512_or_si512(odd.registers, newestBit);
    nextMetric[2 * c] = _mm512_permutex2var_pd(even.metric, lowIndex, odd.metric);
    nextMetric[2 * c + 1] = _mm512_permutex2var_pd(even.metric, highIndex, odd.metric);
    nextRegisters[2 * c] = _mm512_permutex2var_epi64(even.registers, lowIndex, oddRegisters);
    nextRegisters[2 * c + 1] = _mm512_permutex2var_epi64(even.registers, highIndex, oddRegisters);
}

// The sample's new side (2C vectors of metrics and of registers, read) put
// in force; with KEEP_OLDER the side before it is kept as the older one.
template <int C, bool KEEP_OLDER>
inline __attribute__((always_inline)) void takeNewSide(HardSides<C> &h, const __m512d *nextMetric,
                                                       const __m512i *nextRegisters)
{
#pragma GCC unroll 4
    for (int32_t v = 0; v < 2 * C; ++v) {
        if (KEEP_OLDER) {
            h.olderMetric[v] = h.metric[v];
            h.olderRegisters[v] = h.registers[v];
        }
        h.metric[v] = nextMetric[v];
        h.registers[v] = nextRegisters[v];
    }
}

// One sample of the hard-decision and recording runs: refs the sample's
// reference block (read only), rRe / rIm the received sample, newestBit the
// newest bit in the current word of every lane. The side in force becomes
// the other one when KEEP_OLDER (the last sample of what is written back);
// otherwise the other side is left as it is, not needed before then. With
// RECORD the sample's recorded differences are written to differences
// (S doubles, state order, or with ORDER the order of the pointer bits)
// and, where pointers is not null, their pointer bits (C chunks); largest
// then takes both candidates' bits (recordingStep).
template <int C, bool KEEP_OLDER, bool RECORD = false, bool ORDER = false>
inline __attribute__((always_inline)) void hardSample(HardSides<C> &h, const double *refs, double rRe, double rIm,
                                                      __m512i newestBit, __m512i &largest,
                                                      double *differences = nullptr, uint16_t *pointers = nullptr)
{
    constexpr int32_t states = 16 * C;
    constexpr int32_t half = 8 * C;
    const __m512i lowIndex = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i highIndex = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d re = _mm512_set1_pd(rRe);
    const __m512d im = _mm512_set1_pd(rIm);
    __m512d nextMetric[2 * C];
    __m512i nextRegisters[2 * C];
#pragma GCC unroll 2
    for (int32_t c = 0; c < C; ++c) {
        const int32_t p = 8 * c;
        const int32_t p2 = p + half;
        HardStep even;
        HardStep odd;
        if constexpr (RECORD) {
            __m512d evenRecorded;
            __m512d oddRecorded;
            __mmask8 evenPointers;
            __mmask8 oddPointers;
            even = recordingStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs,
                                 refs + states, p, p2, re, im, largest, evenRecorded, evenPointers);
            odd = recordingStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c],
                                refs + 2 * states, refs + 3 * states, p, p2, re, im, largest, oddRecorded,
                                oddPointers);
            if (pointers != nullptr) {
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
                                 _mm512_permutex2var_pd(evenRecorded, lowIndex, oddRecorded));
                _mm512_storeu_pd(differences + 2 * p + 8,
                                 _mm512_permutex2var_pd(evenRecorded, highIndex, oddRecorded));
            }
        } else {
            even = hardStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs, refs + states, p,
                            p2, re, im, largest);
            odd = hardStep(h.metric[c], h.metric[C + c], h.registers[c], h.registers[C + c], refs + 2 * states,
                           refs + 3 * states, p, p2, re, im, largest);
        }
        interleaveSurvivors(c, even, odd, newestBit, nextMetric, nextRegisters);
    }
    takeNewSide<C, KEEP_OLDER>(h, nextMetric, nextRegisters);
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

} // namespace

} // namespace qarsim

#endif
