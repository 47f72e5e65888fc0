// The AVX2 whole-block runs of the hard-decision pass over a time-invariant
// channel (acsHardBlocksAvx2) and over a channel given per sample
// (acsHardTapBlocksAvx2): the metrics and survivor registers of the side
// in force held in vector registers across a run of blocks, each block
// checked once at its end. This file alone is compiled with -mavx2
// (never -mfma): it holds nothing but the run and helpers of internal
// linkage, so that no AVX2 code can stand in for a generic inline function
// elsewhere.
//
// Every state's operations are those of acsRunGeneric: the distance
// (r - ref)^2 + (r - ref')^2, the same value as (ref - r)^2 + ... (the
// difference only changes sign, exactly), the candidates c1 = m1 + d1 and
// c2 = m2 + d2, and the survivor's metric min(c2, c1), which is c2 where
// c2 < c1 and c1 otherwise: the value the selection by c1 - c2 > 0 gives
// for every pair of doubles (with gradual underflow a difference of two
// distinct numbers is never zero; inf - inf and every operation on a NaN
// compare false either way). The survivor's register follows c1 > c2, the
// same test. Whether every state is reached is not asked per sample: a
// block stands when every new metric of its 32 samples is a number in
// [+0.0, METRIC_INFINITY) (each state is then reached, by the candidate
// its metric is), which the check at the block's end finds from the
// metrics' bits.
#include "detectors/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

namespace qarsim {

namespace {

enum Verdict { BLOCK_STANDS, BLOCK_FAILS, BLOCK_UNDECIDED };

// The upper 32 bits of METRIC_INFINITY's bit pattern.
inline uint32_t infinityHighWord()
{
    uint64_t bits;
    const double infinity = METRIC_INFINITY;
    std::memcpy(&bits, &infinity, sizeof bits);
    return static_cast<uint32_t>(bits >> 32);
}

// The check of a block in one instruction per vector of new metrics: the
// unsigned maximum of the upper halves of their bit patterns. A metric is a
// number in [+0.0, METRIC_INFINITY) exactly when its bits, unsigned, lie
// below those of METRIC_INFINITY; an upper half below METRIC_INFINITY's
// says so for every metric, one above it that some metric is not; an equal
// one (a metric within 2^-20 of METRIC_INFINITY) leaves the block to
// ExactCheck.
struct QuickCheck {
    __m256i largest = _mm256_setzero_si256();

    inline __attribute__((always_inline)) void fold(__m256d metric)
    {
        largest = _mm256_max_epu32(largest, _mm256_castpd_si256(metric));
    }

    Verdict verdict() const
    {
        alignas(32) uint32_t halves[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(halves), largest);
        uint32_t high = 0;
        for (int32_t lane = 1; lane < 8; lane += 2) {
            high = halves[lane] > high ? halves[lane] : high;
        }
        const uint32_t limit = infinityHighWord();
        return high < limit ? BLOCK_STANDS : (high > limit ? BLOCK_FAILS : BLOCK_UNDECIDED);
    }
};

// The check metric by metric: the sign bit, or a metric not below
// METRIC_INFINITY (not a number included), marks the block.
struct ExactCheck {
    __m256d marked = _mm256_setzero_pd();

    inline __attribute__((always_inline)) void fold(__m256d metric)
    {
        const __m256d notBelow = _mm256_cmp_pd(metric, _mm256_set1_pd(METRIC_INFINITY), _CMP_NLT_UQ);
        marked = _mm256_or_pd(marked, _mm256_or_pd(metric, notBelow));
    }

    Verdict verdict() const
    {
        return _mm256_movemask_pd(marked) == 0 ? BLOCK_STANDS : BLOCK_FAILS;
    }
};

// |r - ref|^2 of four states, ref from refRe / refIm (read only).
inline __attribute__((always_inline)) __m256d distance(__m256d rRe, __m256d rIm, __m256d refRe, __m256d refIm)
{
    const __m256d dRe = _mm256_sub_pd(rRe, refRe);
    const __m256d dIm = _mm256_sub_pd(rIm, refIm);
    return _mm256_add_pd(_mm256_mul_pd(dRe, dRe), _mm256_mul_pd(dIm, dIm));
}

// The survivors of four states from their candidates: the metric (folded
// into check) and the register.
template <typename Check>
inline __attribute__((always_inline)) void survivors(__m256d c1, __m256d c2, __m256i r1, __m256i r2,
                                                      __m256d &metric, __m256i &registers, Check &check)
{
    metric = _mm256_min_pd(c2, c1);
    const __m256d fromSecond = _mm256_cmp_pd(c1, c2, _CMP_GT_OQ);
    registers = _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(r1), _mm256_castsi256_pd(r2), fromSecond));
    check.fold(metric);
}

// (e0 e1 e2 e3), (o0 o1 o2 o3) -> (e0 o0 e1 o1), (e2 o2 e3 o3).
inline __attribute__((always_inline)) void interleave(__m256d even, __m256d odd, __m256d &low, __m256d &high)
{
    const __m256d a = _mm256_unpacklo_pd(even, odd);
    const __m256d b = _mm256_unpackhi_pd(even, odd);
    low = _mm256_permute2f128_pd(a, b, 0x20);
    high = _mm256_permute2f128_pd(a, b, 0x31);
}

inline __attribute__((always_inline)) void interleave(__m256i even, __m256i odd, __m256i &low, __m256i &high)
{
    const __m256i a = _mm256_unpacklo_epi64(even, odd);
    const __m256i b = _mm256_unpackhi_epi64(even, odd);
    low = _mm256_permute2x128_si256(a, b, 0x20);
    high = _mm256_permute2x128_si256(a, b, 0x31);
}

// The reference outputs of one sample read from its reference block (refs,
// referenceDoublesPerSample(S) doubles, read only): re(b, v) and im(b, v)
// those of newest bit b for the states 4v .. 4v + 3.
template <int32_t STATES>
struct StoredOutputs {
    const double *refs;

    inline __attribute__((always_inline)) __m256d re(int32_t b, int32_t v) const
    {
        return _mm256_loadu_pd(refs + 2 * b * STATES + 4 * v);
    }
    inline __attribute__((always_inline)) __m256d im(int32_t b, int32_t v) const
    {
        return _mm256_loadu_pd(refs + (2 * b + 1) * STATES + 4 * v);
    }
};

// The symbols the taps are weighted with: alternate (a[0] a[1] a[0] a[1])
// and pairs (a[0] a[0] a[1] a[1]) for the two lowest bits of a state (its
// lane), bit0 and bit1 a[0] and a[1] in every lane.
struct TapSymbols {
    __m256d alternate;
    __m256d pairs;
    __m256d bit0;
    __m256d bit1;
};

inline TapSymbols tapSymbols(const double *alphabet)
{
    const double a0 = alphabet[0];
    const double a1 = alphabet[1];
    return TapSymbols{_mm256_set_pd(a1, a0, a1, a0), _mm256_set_pd(a1, a1, a0, a0), _mm256_set1_pd(a0),
                      _mm256_set1_pd(a1)};
}

// One part (real or imaginary) of the outputs of a sample of S = 4 V states
// (3 + log2 V taps) whose tap k is tap[k * stride], in vector registers:
// the older-tap sums of the states 4v .. 4v + 3 in sum[v], 0.0 + a[bit 0 of
// n] * tap 1 + a[bit 1] * tap 2 + ... in this order, and the newest tap's
// terms a[b] * tap 0 in newest[b]; the output of state n and newest bit b
// is newest[b] + sum, the operations of fillReferenceBlock in its order
// (each product a[.] * tap is the same value whichever operand comes
// first).
template <int V>
struct OutputPart {
    __m256d sum[V];
    __m256d newest[2];

    // The level of tap k of the prefix tree: the sums of the first WIDTH
    // vectors with a[0] * tap k, and with a[1] * tap k into the next WIDTH.
    template <int WIDTH>
    inline __attribute__((always_inline)) void olderSums(const double *tap, size_t stride, int32_t k,
                                                         const TapSymbols &a)
    {
        if constexpr (WIDTH < V) {
            const __m256d t = _mm256_broadcast_sd(tap + static_cast<size_t>(k) * stride);
            const __m256d term0 = _mm256_mul_pd(t, a.bit0);
            const __m256d term1 = _mm256_mul_pd(t, a.bit1);
            for (int32_t j = 0; j < WIDTH; ++j) {
                sum[j + WIDTH] = _mm256_add_pd(sum[j], term1);
                sum[j] = _mm256_add_pd(sum[j], term0);
            }
            olderSums<2 * WIDTH>(tap, stride, k + 1, a);
        }
    }

    inline __attribute__((always_inline)) OutputPart(const double *tap, size_t stride, const TapSymbols &a)
    {
        const __m256d t1 = _mm256_broadcast_sd(tap + stride);
        const __m256d t2 = _mm256_broadcast_sd(tap + 2 * stride);
        sum[0] = _mm256_add_pd(_mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(t1, a.alternate)),
                               _mm256_mul_pd(t2, a.pairs));
        olderSums<1>(tap, stride, 3, a);
        const __m256d t0 = _mm256_broadcast_sd(tap);
        newest[0] = _mm256_mul_pd(t0, a.bit0);
        newest[1] = _mm256_mul_pd(t0, a.bit1);
    }
};

// The reference outputs of one sample formed in registers from its taps.
template <int V>
struct TapOutputs {
    OutputPart<V> real;
    OutputPart<V> imaginary;

    inline __attribute__((always_inline)) TapOutputs(const double *tapRe, const double *tapIm, size_t stride,
                                                     const TapSymbols &a)
        : real(tapRe, stride, a), imaginary(tapIm, stride, a)
    {
    }
    inline __attribute__((always_inline)) __m256d re(int32_t b, int32_t v) const
    {
        return _mm256_add_pd(real.newest[b], real.sum[v]);
    }
    inline __attribute__((always_inline)) __m256d im(int32_t b, int32_t v) const
    {
        return _mm256_add_pd(imaginary.newest[b], imaginary.sum[v]);
    }
};

// The side in force of S = 4 V states, vector v holding the states 4v ..
// 4v + 3, for 16 states and more: each sample takes the predecessors p ..
// p + 3 and p + S/2 .. p + S/2 + 3 of one vector pair, forms the states 2p +
// b of both newest bits b and interleaves them into state order, with the
// sample's reference outputs as outputs (StoredOutputs, TapOutputs) gives
// them.
template <int V>
struct ButterflySide {
    static constexpr int32_t STATES = 4 * V;
    __m256d metric[V];
    __m256i registers[V];

    explicit ButterflySide(const double *) : metric{}, registers{} {}

    // The newest bit of a block's first sample in the current word of every
    // lane (the odd states take it).
    static __m256i firstBit()
    {
        return _mm256_set1_epi64x(static_cast<long long>(uint64_t{1} << 32));
    }

    template <typename Check, typename Outputs>
    inline __attribute__((always_inline)) void sample(const Outputs &outputs, double re, double im,
                                                      __m256i newestBit, Check &check)
    {
        constexpr int32_t H = V / 2;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        __m256d nextMetric[V];
        __m256i nextRegisters[V];
#pragma GCC unroll 16
        for (int32_t g = 0; g < H; ++g) {
            __m256d newMetric[2];
            __m256i newRegisters[2];
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const __m256d d1 = distance(rRe, rIm, outputs.re(b, g), outputs.im(b, g));
                const __m256d d2 = distance(rRe, rIm, outputs.re(b, g + H), outputs.im(b, g + H));
                survivors(_mm256_add_pd(metric[g], d1), _mm256_add_pd(metric[g + H], d2), registers[g],
                          registers[g + H], newMetric[b], newRegisters[b], check);
            }
            newRegisters[1] = _mm256_or_si256(newRegisters[1], newestBit);
            interleave(newMetric[0], newMetric[1], nextMetric[2 * g], nextMetric[2 * g + 1]);
            interleave(newRegisters[0], newRegisters[1], nextRegisters[2 * g], nextRegisters[2 * g + 1]);
        }
#pragma GCC unroll 16
        for (int32_t v = 0; v < V; ++v) {
            metric[v] = nextMetric[v];
            registers[v] = nextRegisters[v];
        }
    }
};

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
            survivors(c1, c2, r1[j], r2[j], metric[j], survivor, check);
            registers[j] = _mm256_or_si256(survivor, newestBit);
        }
    }
};

template <typename Side>
inline __attribute__((always_inline)) void loadSide(Side &side, const double *metric, const PathRegister *registers)
{
    for (int32_t v = 0; v < Side::STATES / 4; ++v) {
        side.metric[v] = _mm256_loadu_pd(metric + 4 * v);
        side.registers[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(registers + 4 * v));
    }
}

template <typename Side>
inline __attribute__((always_inline)) void storeSide(const Side &side, double *metric, PathRegister *registers)
{
    for (int32_t v = 0; v < Side::STATES / 4; ++v) {
        _mm256_storeu_pd(metric + 4 * v, side.metric[v]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(registers + 4 * v), side.registers[v]);
    }
}

// The block-start step: returns state 0's older word, which leaves, and
// makes every current word the older one (the upper half of a register
// moves to the lower).
template <typename Side>
inline __attribute__((always_inline)) uint32_t blockStartStep(Side &side)
{
    const auto word = static_cast<uint32_t>(_mm256_cvtsi256_si32(side.registers[0]));
    for (int32_t v = 0; v < Side::STATES / 4; ++v) {
        side.registers[v] = _mm256_srli_epi64(side.registers[v], 32);
    }
    return word;
}

// The one reference block of a time-invariant channel for every sample.
template <int32_t STATES>
struct InvariantReferences {
    const double *refs;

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
        uint32_t word = blockStartStep(side);
        Verdict verdict = runBlock<QuickCheck>(side, references, k, re, im, lastMetric, lastRegisters);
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
    InvariantReferences<Side::STATES> references{run.references};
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
