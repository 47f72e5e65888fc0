// The AVX2 whole-block run of the hard-decision pass over a channel given
// per sample at 4 and 8 states (acsHardSmallTapBlocksAvx2, 3 and 4 taps):
// the side in force in one or two vectors (vector v the states 4v .. 4v +
// 3) across a run of blocks, each state's two predecessors gathered into
// its lane by one permute each, as the time-invariant run of
// block_runs_avx2.cpp holds them; each sample's reference outputs formed in
// registers from its taps straight into that lane order, and their
// distances a block ahead of the add-compare-select steps that add them;
// each block checked once at its end (QuickCheck, ExactCheck where it
// leaves the block undecided). This file alone is compiled with -mavx2 (never -mfma): it
// holds nothing but the run and helpers of internal linkage, so that no
// AVX2 code can stand in for a generic inline function elsewhere. The
// operations per state and the checks are those of
// detectors/kernels/block_steps_avx2.h.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/block_steps_avx2.h"

namespace qarsim {

namespace {

// One part (real or imaginary) of the reference outputs of one sample of S
// = 4 V states (3 + log2 V taps, tap k at tap[k * stride]) in lane order:
// lane l of first[j] is the output of the first predecessor p = n / 2 of
// state n = 4j + l with the newest bit n % 2, second[j] that of its second
// predecessor p + S/2. The output of a predecessor p and newest bit b is
// a[b] * tap 0 + (a[bit 0 of p] * tap 1 + a[bit 1 of p] * tap 2 + ...),
// the sum in this order: the operations of fillReferenceBlock but for its
// opening 0.0 + (which only turns a sum -0.0 into +0.0, a difference no
// distance shows; see OutputPart in block_steps_avx2.h). The lanes of n
// hold bit 0 of p (l / 2: TapSymbols::pairs) and the newest bit (l % 2:
// TapSymbols::alternate); the higher bits of p are those of the vector (j)
// and of the predecessor (first 0, second 1).
template <int V>
struct LaneOutputPart {
    __m256d first[V];
    __m256d second[V];

    inline __attribute__((always_inline)) LaneOutputPart(const double *tap, size_t stride, const TapSymbols &a)
    {
        const __m256d t0 = _mm256_broadcast_sd(tap);
        const __m256d t1 = _mm256_broadcast_sd(tap + stride);
        const __m256d t2 = _mm256_broadcast_sd(tap + 2 * stride);
        const __m256d newest = _mm256_mul_pd(t0, a.alternate);
        const __m256d low = _mm256_mul_pd(t1, a.pairs);
        const __m256d t2bit0 = _mm256_mul_pd(t2, a.bit0);
        const __m256d t2bit1 = _mm256_mul_pd(t2, a.bit1);
        if constexpr (V == 1) {
            // p = 0, 0, 1, 1 and 2, 2, 3, 3: bit 1 of p is the predecessor's.
            first[0] = _mm256_add_pd(newest, _mm256_add_pd(low, t2bit0));
            second[0] = _mm256_add_pd(newest, _mm256_add_pd(low, t2bit1));
        } else {
            // p = 2j + l / 2 and p + 4: bit 1 of p is j, bit 2 the
            // predecessor's.
            const __m256d t3 = _mm256_broadcast_sd(tap + 3 * stride);
            const __m256d t3bit0 = _mm256_mul_pd(t3, a.bit0);
            const __m256d t3bit1 = _mm256_mul_pd(t3, a.bit1);
            const __m256d sum0 = _mm256_add_pd(low, t2bit0);
            const __m256d sum1 = _mm256_add_pd(low, t2bit1);
            first[0] = _mm256_add_pd(newest, _mm256_add_pd(sum0, t3bit0));
            second[0] = _mm256_add_pd(newest, _mm256_add_pd(sum0, t3bit1));
            first[1] = _mm256_add_pd(newest, _mm256_add_pd(sum1, t3bit0));
            second[1] = _mm256_add_pd(newest, _mm256_add_pd(sum1, t3bit1));
        }
    }
};

// The taps of a run: tap k of the q-th sample of the run at tapRe[k *
// stride + q], tapIm likewise (read only).
struct RunTaps {
    const double *tapRe;
    const double *tapIm;
    size_t stride;
    TapSymbols symbols;
};

// The distances of the 32 samples of a block of S = 4 V states in lane
// order: lane l of first[q][j] is |r - ref|^2 of the first predecessor of
// state 4j + l at the block's sample q (r the received sample, ref the
// output of LaneOutputPart), second[q][j] that of its second predecessor.
// They depend on no metric: formed during the block before (before the
// run's first block for that one), so that their work runs beside the
// chain of metrics of that block rather than inside the chain's own
// samples.
template <int V>
struct BlockDistances {
    __m256d first[32][V];
    __m256d second[32][V];
};

// The distances of sample q of block k of the run (received sample re[q],
// im[q]) into out (written there).
template <int V>
inline __attribute__((always_inline)) void sampleDistances(const RunTaps &taps, int32_t k, int32_t q,
                                                           const double *re, const double *im,
                                                           BlockDistances<V> &out)
{
    const size_t at = 32 * static_cast<size_t>(k) + static_cast<size_t>(q);
    const LaneOutputPart<V> real(taps.tapRe + at, taps.stride, taps.symbols);
    const LaneOutputPart<V> imaginary(taps.tapIm + at, taps.stride, taps.symbols);
    const __m256d rRe = _mm256_set1_pd(re[q]);
    const __m256d rIm = _mm256_set1_pd(im[q]);
    for (int32_t j = 0; j < V; ++j) {
        out.first[q][j] = distance(rRe, rIm, real.first[j], imaginary.first[j]);
        out.second[q][j] = distance(rRe, rIm, real.second[j], imaginary.second[j]);
    }
}

// The side in force of S = 4 V states (V = 1, 2), vector v holding the
// states 4v .. 4v + 3: lane l of the new vector j is state n = 4j + l,
// whose predecessors p = n / 2 and p + S/2 are gathered into its lane by
// one permute each.
template <int V>
struct TapLaneSide {
    static constexpr int32_t STATES = 4 * V;
    __m256d metric[V];
    __m256i registers[V];

    TapLaneSide() : metric{}, registers{} {}

    // The newest bit of a block's first sample in the current word of the
    // odd lanes (the odd states).
    static __m256i firstBit()
    {
        return _mm256_set_epi64x(static_cast<long long>(uint64_t{1} << 32), 0,
                                 static_cast<long long>(uint64_t{1} << 32), 0);
    }

    // One sample whose distances are first[j] and second[j] (lane order).
    template <typename Check>
    inline __attribute__((always_inline)) void sample(const __m256d *first, const __m256d *second,
                                                      __m256i newestBit, Check &check)
    {
        __m256d m1[V], m2[V];
        __m256i r1[V], r2[V];
        lanePredecessors<V>(metric, registers, m1, m2, r1, r2);
        for (int32_t j = 0; j < V; ++j) {
            const __m256d c1 = _mm256_add_pd(m1[j], first[j]);
            const __m256d c2 = _mm256_add_pd(m2[j], second[j]);
            __m256i survivor;
            __m256d fromSecond;
            survivors<false>(c1, c2, r1[j], r2[j], metric[j], survivor, fromSecond, check);
            registers[j] = _mm256_or_si256(survivor, newestBit);
        }
    }
};

// The 32 samples of a block whose distances are d after its block-start
// step, with the side the last one reads written to lastMetric and
// lastRegisters (S each). With AHEAD the distances of the block after it
// (block k + 1 of the run, received samples re[q], im[q]) are formed into
// next meanwhile, a sample at a time, where the chain of the metrics leaves
// the units free.
template <typename Check, bool AHEAD, int V>
inline __attribute__((always_inline)) Verdict runBlock(TapLaneSide<V> &side, const BlockDistances<V> &d,
                                                       double *lastMetric, PathRegister *lastRegisters,
                                                       const RunTaps &taps, int32_t k, const double *re,
                                                       const double *im, BlockDistances<V> &next)
{
    Check check;
    __m256i newestBit = TapLaneSide<V>::firstBit();
    for (int32_t q = 0; q < 31; ++q) {
        side.sample(d.first[q], d.second[q], newestBit, check);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        if (AHEAD) {
            sampleDistances(taps, k + 1, q, re, im, next);
        }
    }
    storeSide(side, lastMetric, lastRegisters);
    side.sample(d.first[31], d.second[31], newestBit, check);
    if (AHEAD) {
        sampleDistances(taps, k + 1, 31, re, im, next);
    }
    return check.verdict();
}

// acsHardSmallTapBlocksAvx2 for S = 4 V states: both sides written after
// every block that stands (32 samples: the side in force is the one the
// block started on, the other one what its last sample read), so that at
// a block that fails they hold the start of that block. A block the quick
// check leaves undecided is taken again from its start with the exact one.
// The distances of the first block are formed before it, those of every
// later one during the block before it.
template <int V>
int32_t smallTapBlocks(const AcsRun &run, const RunTaps &taps, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    constexpr size_t S = 4 * V;
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    TapLaneSide<V> side;
    loadSide(side, metric, registers);
    alignas(32) double lastMetric[S];
    alignas(32) PathRegister lastRegisters[S];
    if (blocks <= 0) {
        return 0;
    }
    BlockDistances<V> d[2];
    for (int32_t q = 0; q < 32; ++q) {
        sampleDistances(taps, 0, q, run.receivedRe, run.receivedIm, d[0]);
    }
    for (int32_t k = 0; k < blocks; ++k) {
        const BlockDistances<V> &current = d[k & 1];
        BlockDistances<V> &next = d[(k + 1) & 1];
        const double *nextRe = run.receivedRe + 32 * static_cast<size_t>(k + 1);
        const double *nextIm = run.receivedIm + 32 * static_cast<size_t>(k + 1);
        uint32_t word = blockStartStep(side);
        Verdict verdict =
            k + 1 < blocks
                ? runBlock<QuickCheck, true>(side, current, lastMetric, lastRegisters, taps, k, nextRe, nextIm, next)
                : runBlock<QuickCheck, false>(side, current, lastMetric, lastRegisters, taps, k, nextRe, nextIm,
                                              next);
        if (verdict == BLOCK_UNDECIDED) {
            loadSide(side, metric, registers);
            word = blockStartStep(side);
            verdict = runBlock<ExactCheck, false>(side, current, lastMetric, lastRegisters, taps, k, nextRe, nextIm,
                                                  next);
        }
        if (verdict != BLOCK_STANDS) {
            return k;
        }
        words[firstBlock + k] = word;
        storeSide(side, metric, registers);
        std::memcpy(otherMetric, lastMetric, sizeof lastMetric);
        std::memcpy(otherRegisters, lastRegisters, sizeof lastRegisters);
    }
    return blocks;
}

} // namespace

int32_t acsHardSmallTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                                  int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                                  uint32_t *words)
{
    if (run.states == 4 && taps == 3) {
        return smallTapBlocks<1>(run, RunTaps{tapRe, tapIm, tapStride, tapSymbols(alphabet)}, firstBlock, blocks,
                                 words);
    }
    if (run.states == 8 && taps == 4) {
        return smallTapBlocks<2>(run, RunTaps{tapRe, tapIm, tapStride, tapSymbols(alphabet)}, firstBlock, blocks,
                                 words);
    }
    return 0;
}

} // namespace qarsim

#endif
