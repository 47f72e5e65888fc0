// The forward pass over whole reference matrices with a recorder that sees
// every decision step and every branch metric (runForwardPass): the unit
// tests' independent statement of the pass that the detectors run
// (runKernelPass, detectors/forward_pass.h) and that the kernels are
// checked against. NoRecorder records nothing.
//
// Recorder interface:
//   void branchMetric(int32_t bit, int32_t predecessor, int32_t sample, double metric);
//       once for every reached predecessor evaluated at a sample;
//   void decision(int32_t sample, int32_t state, double c1, double c2);
//       once for every state reached at a sample (the survivor comes from the
//       second predecessor exactly when c1 - c2 > 0).
// Within one sample the hooks may come in any order: every decision step
// reads only the current side and writes only its own state.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "containers/allocation.h"
#include "containers/containers.h"
#include "detectors/forward_pass.h"
#include "detectors/trellis.h"

namespace qarsim {

struct NoRecorder {
    void branchMetric(int32_t, int32_t, int32_t, double) {}
    void decision(int32_t, int32_t, double, double) {}
};

namespace forward_pass_detail {

// Samples whose reference outputs are gathered at a time into a compact
// sample-major copy: the matrices keep one row per state, so reading a column
// straight from them would touch 4 * S rows per sample.
constexpr int32_t GATHER_SAMPLES = 8;

// The gathered copy of one sample: the real parts of all states for newest
// bit 0, their imaginary parts, then the same two for newest bit 1.
struct SampleReferences {
    const double *re[2];
    const double *im[2];
};

inline size_t gatheredPerSample(int32_t states)
{
    return static_cast<size_t>(states) * 4;
}

inline void gatherReferences(const ComplexMatrix &refBit0, const ComplexMatrix &refBit1, int32_t first,
                             int32_t count, double *gathered)
{
    const int32_t states = refBit0.rows;
    const size_t perSample = gatheredPerSample(states);
    for (int32_t b = 0; b < 2; ++b) {
        const ComplexMatrix &reference = b == 0 ? refBit0 : refBit1;
        double *toRe = gathered + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
        double *toIm = toRe + states;
        for (int32_t p = 0; p < states; ++p) {
            const double *re = reference.re[p] + first;
            const double *im = reference.im[p] + first;
            for (int32_t q = 0; q < count; ++q) {
                toRe[q * perSample + p] = re[q];
                toIm[q * perSample + p] = im[q];
            }
        }
    }
}

inline SampleReferences sampleReferences(const double *gathered, int32_t states, int32_t q)
{
    const double *base = gathered + static_cast<size_t>(q) * gatheredPerSample(states);
    SampleReferences refs;
    refs.re[0] = base;
    refs.im[0] = base + states;
    refs.re[1] = base + 2 * static_cast<size_t>(states);
    refs.im[1] = base + 3 * static_cast<size_t>(states);
    return refs;
}


// The survivor of state n from its candidates c1 (first predecessor) and c2
// (second). The comparison decides at random on noisy data, so the winner is
// selected without a branch; values are moved, never recomputed.
inline void selectSurvivor(int32_t n, double c1, double c2, PathRegister r1, PathRegister r2, uint32_t newestMask,
                           const PassSide &receiving)
{
    const uint64_t select = 0 - static_cast<uint64_t>(c1 - c2 > 0);
    uint64_t bits1;
    uint64_t bits2;
    std::memcpy(&bits1, &c1, sizeof bits1);
    std::memcpy(&bits2, &c2, sizeof bits2);
    const uint64_t metric = (bits1 & ~select) | (bits2 & select);
    std::memcpy(&receiving.metric[n], &metric, sizeof metric);
    const uint32_t select32 = static_cast<uint32_t>(select);
    PathRegister survivor;
    survivor.older = (r1.older & ~select32) | (r2.older & select32);
    survivor.current = ((r1.current & ~select32) | (r2.current & select32)) | newestMask;
    receiving.registers[n] = survivor;
    receiving.reached[n] = REACHED;
}

// Decision steps of the states reached with newest bit b at sample i, for a
// current side on which some states may be unreached. Unreached
// predecessors form no distance.
template <typename Recorder>
inline void decideStatesOfBit(int32_t b, const double *refRe, const double *refIm, int32_t i, double rRe, double rIm,
                              int32_t half, uint32_t bitMask, const PassSide &current, const PassSide &receiving,
                              Recorder &recorder)
{
    const uint32_t newestMask = b == 1 ? bitMask : 0u;
    for (int32_t p = 0; p < half; ++p) {
        const int32_t n = 2 * p + b;
        const int32_t p1 = p;
        const int32_t p2 = p + half;
        double c1 = METRIC_INFINITY;
        double c2 = METRIC_INFINITY;
        if (current.reached[p1] == REACHED) {
            const double d = branchDistance(refRe[p1], refIm[p1], rRe, rIm);
            recorder.branchMetric(b, p1, i, d);
            c1 = current.metric[p1] + d;
        }
        if (current.reached[p2] == REACHED) {
            const double d = branchDistance(refRe[p2], refIm[p2], rRe, rIm);
            recorder.branchMetric(b, p2, i, d);
            c2 = current.metric[p2] + d;
        }
        if (c1 < METRIC_INFINITY || c2 < METRIC_INFINITY) {
            selectSurvivor(n, c1, c2, current.registers[p1], current.registers[p2], newestMask, receiving);
            recorder.decision(i, n, c1, c2);
        } else {
            // Unreached: neither its metric nor its register is written.
            receiving.reached[n] = UNREACHED;
        }
    }
}

// Decision steps of the states 2p and 2p + 1 (bits 0 and 1), which share
// their predecessors p and p + half, when both predecessors are reached.
// Returns false when either state stays unreached.
template <typename Recorder>
inline bool decidePair(const SampleReferences &refs, int32_t p, int32_t i, double rRe, double rIm, int32_t half,
                       uint32_t bitMask, const PassSide &current, const PassSide &receiving, Recorder &recorder)
{
    bool allReached = true;
    const int32_t p1 = p;
    const int32_t p2 = p + half;
    const double m1 = current.metric[p1];
    const double m2 = current.metric[p2];
    const PathRegister r1 = current.registers[p1];
    const PathRegister r2 = current.registers[p2];
    for (int32_t b = 0; b < 2; ++b) {
        const int32_t n = 2 * p + b;
        const double d1 = branchDistance(refs.re[b][p1], refs.im[b][p1], rRe, rIm);
        const double d2 = branchDistance(refs.re[b][p2], refs.im[b][p2], rRe, rIm);
        recorder.branchMetric(b, p1, i, d1);
        recorder.branchMetric(b, p2, i, d2);
        const double c1 = m1 + d1;
        const double c2 = m2 + d2;
        if (c1 < METRIC_INFINITY || c2 < METRIC_INFINITY) {
            selectSurvivor(n, c1, c2, r1, r2, b == 1 ? bitMask : 0u, receiving);
            recorder.decision(i, n, c1, c2);
        } else {
            receiving.reached[n] = UNREACHED;
            allReached = false;
        }
    }
    return allReached;
}

#if defined(__SSE2__)
// decidePair for p and p + 1 at once (states 2p .. 2p + 3), two doubles per
// instruction. Each lane performs exactly the scalar operations, so the
// results are the same bit for bit.
template <typename Recorder>
inline bool decideTwoPairs(const SampleReferences &refs, int32_t p, int32_t i, __m128d rRe, __m128d rIm,
                           int32_t half, uint32_t bitMask, const PassSide &current, const PassSide &receiving,
                           Recorder &recorder)
{
    const int32_t p2 = p + half;
    const __m128d m1 = _mm_loadu_pd(current.metric + p);
    const __m128d m2 = _mm_loadu_pd(current.metric + p2);
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(current.registers + p));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(current.registers + p2));
    const __m128d infinity = _mm_set1_pd(METRIC_INFINITY);
    const __m128d zero = _mm_setzero_pd();
    __m128d metric[2];
    __m128i survivor[2];
    __m128d branch1[2];
    __m128d branch2[2];
    __m128d candidate1[2];
    __m128d candidate2[2];
    int reachedBits = 3;
    for (int32_t b = 0; b < 2; ++b) {
        const __m128d dRe1 = _mm_sub_pd(_mm_loadu_pd(refs.re[b] + p), rRe);
        const __m128d dIm1 = _mm_sub_pd(_mm_loadu_pd(refs.im[b] + p), rIm);
        branch1[b] = _mm_add_pd(_mm_mul_pd(dRe1, dRe1), _mm_mul_pd(dIm1, dIm1));
        const __m128d dRe2 = _mm_sub_pd(_mm_loadu_pd(refs.re[b] + p2), rRe);
        const __m128d dIm2 = _mm_sub_pd(_mm_loadu_pd(refs.im[b] + p2), rIm);
        branch2[b] = _mm_add_pd(_mm_mul_pd(dRe2, dRe2), _mm_mul_pd(dIm2, dIm2));
        const __m128d c1 = _mm_add_pd(m1, branch1[b]);
        const __m128d c2 = _mm_add_pd(m2, branch2[b]);
        candidate1[b] = c1;
        candidate2[b] = c2;
        const __m128d fromSecond = _mm_cmpgt_pd(_mm_sub_pd(c1, c2), zero);
        metric[b] = _mm_or_pd(_mm_andnot_pd(fromSecond, c1), _mm_and_pd(fromSecond, c2));
        const __m128i select = _mm_castpd_si128(fromSecond);
        survivor[b] = _mm_or_si128(_mm_andnot_si128(select, r1), _mm_and_si128(select, r2));
        reachedBits &= _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(c1, infinity), _mm_cmplt_pd(c2, infinity)));
    }
    if (reachedBits != 3) {
        // Nothing has been written or recorded yet.
        return false;
    }
    // The current word is the upper half of each 64-bit register.
    const int newest = static_cast<int>(bitMask);
    survivor[1] = _mm_or_si128(survivor[1], _mm_set_epi32(newest, 0, newest, 0));
    for (int32_t b = 0; b < 2; ++b) {
        double d1s[2], d2s[2], c1s[2], c2s[2];
        _mm_storeu_pd(d1s, branch1[b]);
        _mm_storeu_pd(d2s, branch2[b]);
        _mm_storeu_pd(c1s, candidate1[b]);
        _mm_storeu_pd(c2s, candidate2[b]);
        for (int32_t lane = 0; lane < 2; ++lane) {
            recorder.branchMetric(b, p + lane, i, d1s[lane]);
            recorder.branchMetric(b, p2 + lane, i, d2s[lane]);
            recorder.decision(i, 2 * (p + lane) + b, c1s[lane], c2s[lane]);
        }
    }
    // Lanes hold (p, p + 1) per bit; the states come out as 2p, 2p + 1, 2p + 2, 2p + 3.
    const int32_t n = 2 * p;
    _mm_storeu_pd(receiving.metric + n, _mm_unpacklo_pd(metric[0], metric[1]));
    _mm_storeu_pd(receiving.metric + n + 2, _mm_unpackhi_pd(metric[0], metric[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(receiving.registers + n), _mm_unpacklo_epi64(survivor[0], survivor[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(receiving.registers + n + 2),
                     _mm_unpackhi_epi64(survivor[0], survivor[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(receiving.reached + n), _mm_set1_epi32(REACHED));
    return true;
}
#endif

// All decision steps of sample i when every current state is reached and
// both bits are allowed, the common case. Returns whether every state is
// reached afterwards.
template <typename Recorder>
inline bool decideAllStates(const SampleReferences &refs, int32_t i, double rRe, double rIm, int32_t half,
                            uint32_t bitMask, const PassSide &current, const PassSide &receiving, Recorder &recorder)
{
    bool allReached = true;
    int32_t p = 0;
#if defined(__SSE2__)
    const __m128d rRe2 = _mm_set1_pd(rRe);
    const __m128d rIm2 = _mm_set1_pd(rIm);
    for (; p + 1 < half; p += 2) {
        if (!decideTwoPairs(refs, p, i, rRe2, rIm2, half, bitMask, current, receiving, recorder)) {
            // A candidate reached METRIC_INFINITY: take these states one by
            // one, which writes nothing for the unreached ones.
            allReached = decidePair(refs, p, i, rRe, rIm, half, bitMask, current, receiving, recorder) && allReached;
            allReached =
                decidePair(refs, p + 1, i, rRe, rIm, half, bitMask, current, receiving, recorder) && allReached;
        }
    }
#endif
    for (; p < half; ++p) {
        allReached = decidePair(refs, p, i, rRe, rIm, half, bitMask, current, receiving, recorder) && allReached;
    }
    return allReached;
}

} // namespace forward_pass_detail

// Runs the pass over all samples, writes the decided bits and the best final
// state. Requires 2 <= S <= MAX_STATES, ndata >= 1 and containers sized as
// the detectors document. False when working storage is not available
// (nothing is then written to bits).
template <typename Recorder>
bool runForwardPass(const ComplexMatrix &refBit0, const ComplexMatrix &refBit1, const ComplexVector &received,
                    const IntMatrix &mask, IntVector bits, Recorder &recorder, int32_t &bestFinalState)
{
    using namespace forward_pass_detail;
    const int32_t states = refBit0.rows;
    const int32_t half = states / 2;
    const int32_t ndata = received.count;
    const int32_t nb = (ndata + 31) / 32;

    // The decision words (nb + 2), the gathered references of GATHER_SAMPLES
    // samples and both sides' metrics and reached flags, released on every
    // way out.
    OwnedIntVector wordStorage;
    OwnedRealVector gatheredStorage;
    OwnedRealVector metrics[2];
    OwnedIntVector reached[2];
    const auto gatheredCount = static_cast<int32_t>(gatheredPerSample(states) * GATHER_SAMPLES);
    if (!createIntVector(nb + 2, wordStorage) || !createRealVector(gatheredCount, gatheredStorage) ||
        !createRealVector(states, metrics[0]) || !createRealVector(states, metrics[1]) ||
        !createIntVector(states, reached[0]) || !createIntVector(states, reached[1])) {
        return false;
    }
    // The words are unsigned: the same storage read as uint32_t.
    auto *words = reinterpret_cast<uint32_t *>(wordStorage.data);
    double *gathered = gatheredStorage.data;

    // The two survivor tables live in the call's own storage.
    PathRegister tables[2][MAX_STATES];
    std::memset(tables, 0, sizeof(tables));
    const PassSide sides[2] = {
        {metrics[0].data, reached[0].data, tables[0]},
        {metrics[1].data, reached[1].data, tables[1]},
    };

    int32_t cur = 0;
    for (int32_t n = 0; n < states; ++n) {
        sides[cur].reached[n] = REACHED;
        sides[cur].metric[n] = 0.0;
    }
    bool allReached = true;

    const int32_t *status = mask.data[MASK_STATUS_ROW];
    const int32_t *knownBit = mask.data[MASK_BIT_ROW];
    for (int32_t block = 0; block < nb; ++block) {
        PathRegister *registers = sides[cur].registers;
        words[block] = registers[0].older;
        for (int32_t n = 0; n < states; ++n) {
            registers[n].older = registers[n].current;
            registers[n].current = 0;
        }
        const int32_t first = 32 * block;
        const int32_t last = ndata - first < 32 ? ndata : first + 32;
        uint32_t bitMask = 1;
        for (int32_t i = first; i < last; ++i) {
            const int32_t q = (i - first) % GATHER_SAMPLES;
            if (q == 0) {
                const int32_t count = last - i < GATHER_SAMPLES ? last - i : GATHER_SAMPLES;
                gatherReferences(refBit0, refBit1, i, count, gathered);
            }
            const SampleReferences refs = sampleReferences(gathered, states, q);
            const PassSide &current = sides[cur];
            const PassSide &receiving = sides[cur ^ 1];
            const double rRe = received.re[i];
            const double rIm = received.im[i];
            const bool known = status[i] == SYMBOL_KNOWN;
            if (!known && allReached) {
                allReached = decideAllStates(refs, i, rRe, rIm, half, bitMask, current, receiving, recorder);
            } else {
                for (int32_t b = 0; b < 2; ++b) {
                    if (!known || knownBit[i] == b) {
                        decideStatesOfBit(b, refs.re[b], refs.im[b], i, rRe, rIm, half, bitMask, current, receiving,
                                          recorder);
                    } else {
                        // Bit not allowed at this sample: none of its states is reached.
                        for (int32_t p = 0; p < half; ++p) {
                            receiving.reached[2 * p + b] = UNREACHED;
                        }
                    }
                }
                allReached = true;
                for (int32_t n = 0; n < states; ++n) {
                    allReached = allReached && receiving.reached[n] == REACHED;
                }
            }
            cur ^= 1;
            bitMask <<= 1;
        }
    }

    // Best final state: the lowest-numbered reached state of smallest metric.
    // When no state is reached at the end (samples that are not numbers, or
    // distances that reach METRIC_INFINITY) state 0 is taken, so that every
    // output stays defined.
    int32_t best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int32_t n = 0; n < states; ++n) {
        if (sides[cur].reached[n] == REACHED && sides[cur].metric[n] < bestMetric) {
            best = n;
            bestMetric = sides[cur].metric[n];
        }
    }
    words[nb] = sides[cur].registers[best].older;
    words[nb + 1] = sides[cur].registers[best].current;
    unpackDecisions(words, nb, ndata, bits);
    bestFinalState = best;
    return true;
}

} // namespace qarsim
