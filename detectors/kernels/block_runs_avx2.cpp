// The AVX2 whole-block runs of the hard-decision pass over a time-invariant
// channel (acsHardBlocksAvx2) and over a channel given per sample
// (acsHardTapBlocksAvx2): the metrics and survivor registers of the side
// in force held in vector registers across a run of blocks, each block
// checked once at its end unless it is known beforehand to stand
// (blockBounded). This file alone is compiled with -mavx2
// (never -mfma): it holds nothing but the run and helpers of internal
// linkage, so that no AVX2 code can stand in for a generic inline function
// elsewhere. The operations per state and the checks are those of
// detectors/kernels/block_steps_avx2.h.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/block_steps_avx2.h"

namespace qarsim {

namespace {

// The side in force of S = 4 V states for 4 and 8 states, vector v holding
// the states 4v .. 4v + 3: lane l of the new vector j is state n = 4j + l,
// whose predecessors p = n / 2 and p + S/2 are gathered into its lane by
// one permute each, and whose reference outputs (of newest bit n % 2) are
// arranged so in vectors formed once per run from the one reference block
// of a time-invariant channel.
template <int V>
struct LaneSide {
    static constexpr int32_t STATES = 4 * V;
    __m256d metric[V];
    __m256i registers[V];
    // Lane l of vector j: the outputs of state 4j + l's first predecessor
    // (first) and second one (second), of its newest bit.
    __m256d firstRe[V], firstIm[V], secondRe[V], secondIm[V];

    explicit LaneSide(const double *refs) : metric{}, registers{}
    {
        constexpr int32_t S = STATES;
        for (int32_t j = 0; j < V; ++j) {
            alignas(32) double lanes[4][4];
            for (int32_t l = 0; l < 4; ++l) {
                const int32_t n = 4 * j + l;
                const int32_t p = n / 2;
                const double *re = refs + 2 * (n % 2) * S;
                const double *im = re + S;
                lanes[0][l] = re[p];
                lanes[1][l] = im[p];
                lanes[2][l] = re[p + S / 2];
                lanes[3][l] = im[p + S / 2];
            }
            firstRe[j] = _mm256_load_pd(lanes[0]);
            firstIm[j] = _mm256_load_pd(lanes[1]);
            secondRe[j] = _mm256_load_pd(lanes[2]);
            secondIm[j] = _mm256_load_pd(lanes[3]);
        }
    }

    // The newest bit of a block's first sample in the current word of the
    // odd lanes (the odd states).
    static __m256i firstBit()
    {
        return _mm256_set_epi64x(static_cast<long long>(uint64_t{1} << 32), 0,
                                 static_cast<long long>(uint64_t{1} << 32), 0);
    }

    template <typename Check, typename Outputs>
    inline __attribute__((always_inline)) void sample(const Outputs &, double re, double im, __m256i newestBit,
                                                      Check &check)
    {
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        // Predecessor lanes 0 0 1 1 and 2 2 3 3.
        constexpr int LOW = 0x50;
        constexpr int HIGH = 0xFA;
        __m256d m1[V], m2[V];
        __m256i r1[V], r2[V];
        if constexpr (V == 1) {
            // p = 0, 0, 1, 1 and p + 2 = 2, 2, 3, 3.
            m1[0] = _mm256_permute4x64_pd(metric[0], LOW);
            m2[0] = _mm256_permute4x64_pd(metric[0], HIGH);
            r1[0] = _mm256_permute4x64_epi64(registers[0], LOW);
            r2[0] = _mm256_permute4x64_epi64(registers[0], HIGH);
        } else {
            // New vector 0: p = 0, 0, 1, 1 and 4, 4, 5, 5; vector 1: p = 2, 2,
            // 3, 3 and 6, 6, 7, 7.
            m1[0] = _mm256_permute4x64_pd(metric[0], LOW);
            m2[0] = _mm256_permute4x64_pd(metric[1], LOW);
            m1[1] = _mm256_permute4x64_pd(metric[0], HIGH);
            m2[1] = _mm256_permute4x64_pd(metric[1], HIGH);
            r1[0] = _mm256_permute4x64_epi64(registers[0], LOW);
            r2[0] = _mm256_permute4x64_epi64(registers[1], LOW);
            r1[1] = _mm256_permute4x64_epi64(registers[0], HIGH);
            r2[1] = _mm256_permute4x64_epi64(registers[1], HIGH);
        }
        for (int32_t j = 0; j < V; ++j) {
            const __m256d c1 = _mm256_add_pd(m1[j], distance(rRe, rIm, firstRe[j], firstIm[j]));
            const __m256d c2 = _mm256_add_pd(m2[j], distance(rRe, rIm, secondRe[j], secondIm[j]));
            __m256i survivor;
            __m256d fromSecond;
            survivors<false>(c1, c2, r1[j], r2[j], metric[j], survivor, fromSecond, check);
            registers[j] = _mm256_or_si256(survivor, newestBit);
        }
    }
};

// The one reference block of a time-invariant channel for every sample.
template <int32_t STATES>
struct InvariantReferences {
    const double *refs;
    bool small; // every part at most RECORDING_PART_LIMIT in magnitude (blockBounded)

    inline __attribute__((always_inline)) StoredOutputs<STATES> at(int32_t, int32_t) const
    {
        return StoredOutputs<STATES>{refs};
    }
};

// The reference outputs of a channel given per sample, formed in registers
// from its taps: tap k of the q-th sample of the run at tapRe[k * tapStride
// + q], tapIm likewise (read only).
template <int V>
struct TapReferences {
    static constexpr bool small = false; // not known (blockBounded)
    const double *tapRe;
    const double *tapIm;
    size_t tapStride;
    TapSymbols symbols;

    inline __attribute__((always_inline)) TapOutputs<V> at(int32_t k, int32_t q) const
    {
        const size_t at = 32 * static_cast<size_t>(k) + static_cast<size_t>(q);
        return TapOutputs<V>(tapRe + at, tapIm + at, tapStride, symbols);
    }
};

// The 32 samples of block k (received samples re[q], im[q], reference
// outputs references.at(k, q)) after its block-start step, with the side
// the last one reads written to lastMetric and lastRegisters (S each).
template <typename Check, typename Side, typename References>
inline __attribute__((always_inline)) Verdict runBlock(Side &side, References &references, int32_t k,
                                                       const double *re, const double *im, double *lastMetric,
                                                       PathRegister *lastRegisters)
{
    Check check;
    __m256i newestBit = Side::firstBit();
    for (int32_t q = 0; q < 31; ++q) {
        side.sample(references.at(k, q), re[q], im[q], newestBit, check);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
    }
    storeSide(side, lastMetric, lastRegisters);
    side.sample(references.at(k, 31), re[31], im[31], newestBit, check);
    return check.verdict();
}

// acsHardBlocksAvx2 and acsHardTapBlocksAvx2 with the side held as Side
// holds it: both sides written after every block that stands (32 samples:
// the side in force is the one the block started on, the other one what
// its last sample read), so that at a block that fails they hold the start
// of that block. A block the quick check leaves undecided is taken again
// from its start with the exact one.
template <typename Side, typename References>
int32_t hardBlocks(const AcsRun &run, References &references, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    constexpr size_t S = Side::STATES;
    double *metric = run.metric[run.current];
    PathRegister *registers = run.registers[run.current];
    double *otherMetric = run.metric[run.current ^ 1];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    Side side(run.references);
    loadSide(side, metric, registers);
    alignas(32) double lastMetric[S];
    alignas(32) PathRegister lastRegisters[S];
    for (int32_t k = 0; k < blocks; ++k) {
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        const bool bounded = blockBounded<Side::STATES / 4>(side.metric, references.small, re, im);
        uint32_t word = blockStartStep(side);
        Verdict verdict = bounded ? runBlock<NoCheck>(side, references, k, re, im, lastMetric, lastRegisters)
                                  : runBlock<QuickCheck>(side, references, k, re, im, lastMetric, lastRegisters);
        if (verdict == BLOCK_UNDECIDED) {
            loadSide(side, metric, registers);
            word = blockStartStep(side);
            verdict = runBlock<ExactCheck>(side, references, k, re, im, lastMetric, lastRegisters);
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

template <typename Side>
int32_t invariantBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    InvariantReferences<Side::STATES> references{run.references, run.referencesSmall};
    return hardBlocks<Side>(run, references, firstBlock, blocks, words);
}

} // namespace

int32_t acsHardBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    switch (run.states) {
    case 4:
        return invariantBlocks<LaneSide<1>>(run, firstBlock, blocks, words);
    case 8:
        return invariantBlocks<LaneSide<2>>(run, firstBlock, blocks, words);
    case 16:
        return invariantBlocks<ButterflySide<4>>(run, firstBlock, blocks, words);
    case 32:
        return invariantBlocks<ButterflySide<8>>(run, firstBlock, blocks, words);
    case 64:
        return invariantBlocks<ButterflySide<16>>(run, firstBlock, blocks, words);
    case 128:
        return invariantBlocks<ButterflySide<32>>(run, firstBlock, blocks, words);
    case 256:
        return invariantBlocks<ButterflySide<64>>(run, firstBlock, blocks, words);
    default:
        return 0;
    }
}

namespace {

template <int V>
int32_t tapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                  const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    TapReferences<V> references{tapRe, tapIm, tapStride, tapSymbols(alphabet)};
    return hardBlocks<ButterflySide<V>>(run, references, firstBlock, blocks, words);
}

} // namespace

int32_t acsHardTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                             int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                             uint32_t *words)
{
    if (taps < 2 || (1 << (taps - 1)) != run.states) {
        return 0;
    }
    switch (run.states) {
    case 16:
        return tapBlocks<4>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    case 32:
        return tapBlocks<8>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    case 64:
        return tapBlocks<16>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words);
    default:
        return 0;
    }
}

} // namespace qarsim

#endif
