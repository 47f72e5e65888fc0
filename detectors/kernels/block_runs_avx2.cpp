// The AVX2 whole-block runs of the hard-decision pass over a time-invariant
// channel (acsHardBlocksAvx2, and acsHardCheckpointBlocksAvx2, which keeps
// each block's checkpoint too, and acsHardForwardCheckpointBlocksAvx2 with
// the Max-Log-MAP forward recursion beside it as well) and over a channel
// given per sample (acsHardTapBlocksAvx2, and
// acsHardTapCheckpointBlocksAvx2 with each block's checkpoint): the metrics
// and survivor registers of the side in force held in vector registers
// across a run of blocks, each block checked once at its end unless it is
// known beforehand to stand
// (blockBounded). A long run of 16 states and more, over either channel,
// keeps decision bits in place of the registers and traces the words back
// through them (decisionBlocks). From the taps, two alphabets take a
// shorter road to the same distances: an antipodal one (a[1] = -a[0], the
// symmetric {-1, +1}) forms the outputs of half the states and reads the
// other half's as their negations (AntipodalTapOutputs, in a decision run),
// and one whose a[0] is a zero ({0, 1}) leaves out the products of a zero
// where every tap of the run is finite (ZeroSymbolOutputs; found here
// unless the caller has, tapsFinite). This file
// alone is compiled with -mavx2 (never -mfma): it holds nothing but the run
// and helpers of internal linkage, so that no AVX2 code can stand in for a
// generic inline function elsewhere. The operations per state and the
// checks are those of detectors/kernels/block_steps_avx2.h.
#include "detectors/kernels/acs_kernels.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/block_steps_avx2.h"
#include "detectors/kernels/map_kernels.h"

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
        __m256d m1[V], m2[V];
        __m256i r1[V], r2[V];
        lanePredecessors<V>(metric, registers, m1, m2, r1, r2);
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

// Whether an alphabet is antipodal, a[1] = -a[0] bit for bit (a[0] a
// number): then a[1] * t = -(a[0] * t) exactly for every tap t, each older-tap
// sum of a state is the negation of its complement's (state S - 1 - p, every
// bit flipped), and so is every reference output of a state and newest bit b
// of that of the complement and bit 1 - b; the sign of a zero aside (the
// sum of opposite values is +0.0 either way), which no distance shows.
inline bool antipodal(const double *alphabet)
{
    uint64_t bits0;
    uint64_t bits1;
    std::memcpy(&bits0, &alphabet[0], sizeof bits0);
    std::memcpy(&bits1, &alphabet[1], sizeof bits1);
    return alphabet[0] == alphabet[0] && (bits0 ^ bits1) == uint64_t{1} << 63;
}

// The reference outputs of one sample of S = 4 V states over an antipodal
// alphabet, formed in registers from its taps: only those of the lower
// half of the states, vector g < V/2 (states 4g .. 4g + 3) of newest bit b
// in re[b][g] and im[b][g], each the newest tap's term added to the state's
// older-tap sum as TapOutputs forms it (the sums of the lower half being
// those of OutputPart<V/2> with a[0] * the last tap added). The output of a
// state p + S/2 of the upper half and bit b is then the negation of that of
// S/2 - 1 - p and bit 1 - b (vector V/2 - 1 - g, lanes reversed), whose
// distance to r, (r - (-x))^2 = (r + x)^2, pairDistances forms.
template <int V>
struct AntipodalTapOutputs {
    static constexpr int32_t H = V / 2;
    __m256d re[2][H];
    __m256d im[2][H];

    inline __attribute__((always_inline)) static void part(const double *tap, size_t stride, const TapSymbols &a,
                                                           __m256d (&out)[2][H])
    {
        OutputPart<H> lower(tap, stride, a);
        constexpr int32_t LAST = 3 + floorLog2(H); // the tap after those of OutputPart<H>
        const __m256d term0 = _mm256_mul_pd(_mm256_broadcast_sd(tap + LAST * stride), a.bit0);
        for (int32_t g = 0; g < H; ++g) {
            const __m256d sum = _mm256_add_pd(lower.sum[g], term0);
            out[0][g] = _mm256_add_pd(lower.newest[0], sum);
            out[1][g] = _mm256_add_pd(lower.newest[1], sum);
        }
    }

    inline __attribute__((always_inline)) AntipodalTapOutputs(const double *tapRe, const double *tapIm,
                                                              size_t stride, const TapSymbols &a)
    {
        part(tapRe, stride, a, re);
        part(tapIm, stride, a, im);
    }
};

// The reference outputs of a channel given per sample over an antipodal
// alphabet (AntipodalTapOutputs), the taps as TapReferences holds them.
template <int V>
struct AntipodalTapReferences {
    static constexpr bool small = false; // not known (blockBounded)
    const double *tapRe;
    const double *tapIm;
    size_t tapStride;
    TapSymbols symbols;

    inline __attribute__((always_inline)) AntipodalTapOutputs<V> at(int32_t k, int32_t q) const
    {
        const size_t at = 32 * static_cast<size_t>(k) + static_cast<size_t>(q);
        return AntipodalTapOutputs<V>(tapRe + at, tapIm + at, tapStride, symbols);
    }
};

// One part (real or imaginary) of the outputs of a sample of S = 4 V states
// over an alphabet whose a[0] is a zero (of either sign), every tap finite:
// each product a[0] * tap is then a zero and adds nothing to a sum but the
// sign of a zero, which no distance shows (see OutputPart). The older-tap
// sums are those of OutputPart with those products left out: the prefix
// tree's vectors of bit 0 at a tap keep their sums, those of bit 1 add
// a[1] * tap; the output of newest bit 0 is the older-tap sum itself, that
// of bit 1 the sum with newest1 = a[1] * tap 0 added.
template <int V>
struct ZeroSymbolPart {
    __m256d sum[V];
    __m256d newest1;

    template <int WIDTH>
    inline __attribute__((always_inline)) void olderSums(const double *tap, size_t stride, int32_t k,
                                                         const TapSymbols &a)
    {
        if constexpr (WIDTH < V) {
            const __m256d term1 = _mm256_mul_pd(_mm256_broadcast_sd(tap + static_cast<size_t>(k) * stride), a.bit1);
            for (int32_t j = 0; j < WIDTH; ++j) {
                sum[j + WIDTH] = _mm256_add_pd(sum[j], term1);
            }
            olderSums<2 * WIDTH>(tap, stride, k + 1, a);
        }
    }

    inline __attribute__((always_inline)) ZeroSymbolPart(const double *tap, size_t stride, const TapSymbols &a)
    {
        const __m256d t1 = _mm256_broadcast_sd(tap + stride);
        const __m256d t2 = _mm256_broadcast_sd(tap + 2 * stride);
        sum[0] = _mm256_add_pd(_mm256_mul_pd(t1, a.alternate), _mm256_mul_pd(t2, a.pairs));
        olderSums<1>(tap, stride, 3, a);
        newest1 = _mm256_mul_pd(_mm256_broadcast_sd(tap), a.bit1);
    }
};

// The reference outputs of one sample over such an alphabet (ZeroSymbolPart),
// formed in registers from its taps, as TapOutputs gives them.
template <int V>
struct ZeroSymbolOutputs {
    ZeroSymbolPart<V> real;
    ZeroSymbolPart<V> imaginary;

    inline __attribute__((always_inline)) ZeroSymbolOutputs(const double *tapRe, const double *tapIm, size_t stride,
                                                            const TapSymbols &a)
        : real(tapRe, stride, a), imaginary(tapIm, stride, a)
    {
    }
    inline __attribute__((always_inline)) __m256d re(int32_t b, int32_t v) const
    {
        return b == 0 ? real.sum[v] : _mm256_add_pd(real.newest1, real.sum[v]);
    }
    inline __attribute__((always_inline)) __m256d im(int32_t b, int32_t v) const
    {
        return b == 0 ? imaginary.sum[v] : _mm256_add_pd(imaginary.newest1, imaginary.sum[v]);
    }
};

// The reference outputs of a channel given per sample over an alphabet
// whose a[0] is a zero, every tap of the run finite (ZeroSymbolOutputs),
// the taps as TapReferences holds them.
template <int V>
struct ZeroSymbolTapReferences {
    static constexpr bool small = false; // not known (blockBounded)
    const double *tapRe;
    const double *tapIm;
    size_t tapStride;
    TapSymbols symbols;

    inline __attribute__((always_inline)) ZeroSymbolOutputs<V> at(int32_t k, int32_t q) const
    {
        const size_t at = 32 * static_cast<size_t>(k) + static_cast<size_t>(q);
        return ZeroSymbolOutputs<V>(tapRe + at, tapIm + at, tapStride, symbols);
    }
};

// Whether every tap of the first count samples is a finite number (both
// parts; taps rows of tapStride doubles, count a multiple of 8): the
// largest upper half of their magnitudes' bits below that of infinity
// (four running maxima, so that the loads, not one chain of maxima, set
// the pace).
inline bool tapsFinite(const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps, size_t count)
{
    const __m256i magnitude = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL);
    __m256i high[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    const auto fold = [&](__m256i &to, const double *at) {
        to = _mm256_max_epu32(to, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
                                                   magnitude));
    };
    for (int32_t k = 0; k < taps; ++k) {
        const double *re = tapRe + static_cast<size_t>(k) * tapStride;
        const double *im = tapIm + static_cast<size_t>(k) * tapStride;
        for (size_t q = 0; q < count; q += 8) {
            fold(high[0], re + q);
            fold(high[1], re + q + 4);
            fold(high[2], im + q);
            fold(high[3], im + q + 4);
        }
    }
    const __m256i all = _mm256_max_epu32(_mm256_max_epu32(high[0], high[1]), _mm256_max_epu32(high[2], high[3]));
    return largestUpperHalf(all) < uint32_t{0x7FF00000};
}

// The distances of butterfly pair (b, g) of a sample (H = S/8): d1 those of
// the states 4g .. 4g + 3 and newest bit b, d2 those of the states 4g +
// S/2 .. 4g + S/2 + 3, from the outputs as outputs gives them.
template <int32_t H, typename Outputs>
inline __attribute__((always_inline)) void pairDistances(const Outputs &outputs, int32_t b, int32_t g, __m256d rRe,
                                                         __m256d rIm, __m256d &d1, __m256d &d2)
{
    d1 = distance(rRe, rIm, outputs.re(b, g), outputs.im(b, g));
    d2 = distance(rRe, rIm, outputs.re(b, g + H), outputs.im(b, g + H));
}

// The same over an antipodal alphabet: d2 from the outputs x of bit 1 - b
// and the states of vector H - 1 - g, as (r + x)^2 with the lanes reversed
// (lane l of d2 is state 4g + S/2 + l, the complement of lane 3 - l of x).
// The generic distance (ref - r)^2 with ref = -x is that value: -x - r is
// -(x + r) exactly.
template <int32_t H, int V>
inline __attribute__((always_inline)) void pairDistances(const AntipodalTapOutputs<V> &outputs, int32_t b, int32_t g,
                                                         __m256d rRe, __m256d rIm, __m256d &d1, __m256d &d2)
{
    static_assert(H == V / 2, "the pairs of S = 4 V states");
    d1 = distance(rRe, rIm, outputs.re[b][g], outputs.im[b][g]);
    const __m256d sRe = _mm256_add_pd(rRe, outputs.re[1 - b][H - 1 - g]);
    const __m256d sIm = _mm256_add_pd(rIm, outputs.im[1 - b][H - 1 - g]);
    d2 = _mm256_permute4x64_pd(_mm256_add_pd(_mm256_mul_pd(sRe, sRe), _mm256_mul_pd(sIm, sIm)), 0x1B);
}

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

// The metrics of a side in force, S = 4 V states in state order, to
// checkpoint (S doubles, caller's): what a block's checkpoint holds.
template <int V>
inline __attribute__((always_inline)) void keepMetrics(const __m256d *metric, double *checkpoint)
{
    for (int32_t v = 0; v < V; ++v) {
        _mm256_storeu_pd(checkpoint + 4 * v, metric[v]);
    }
}

// acsHardBlocksAvx2 and acsHardTapBlocksAvx2 with the side held as Side
// holds it: both sides written after every block that stands (32 samples:
// the side in force is the one the block started on, the other one what
// its last sample read), so that at a block that fails they hold the start
// of that block. A block the quick check leaves undecided is taken again
// from its start with the exact one. Where checkpoints is set
// (acsHardCheckpointBlocksAvx2), the metrics of the side in force at each
// block's start go to checkpoints + (firstBlock + k) S first.
template <typename Side, typename References>
int32_t hardBlocks(const AcsRun &run, References &references, int32_t firstBlock, int32_t blocks, uint32_t *words,
                   double *checkpoints = nullptr)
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
        if (checkpoints != nullptr) {
            keepMetrics<Side::STATES / 4>(side.metric, checkpoints + static_cast<size_t>(firstBlock + k) * S);
        }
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

// Long runs of 16 states and more, over a time-invariant channel or one
// given per sample (decisionBlocks): the samples keep no survivor registers but one decision
// bit per state, and the words come from tracing survivor paths back
// through those bits (PathTrace), the same bits the registers would hold:
// the register of a state is the newest 64 bits of its survivor path. The
// last two blocks of such a run keep the registers as well, so that the
// run leaves them without a trace; a run of fewer blocks than this keeps
// only the registers (hardBlocks), as one of a 148-sample burst does.
constexpr int32_t DECISION_RUN_BLOCKS = 8;

// The decisions of the latest RING_SAMPLES samples of a decision run, sample
// t of the run at (t % RING_SAMPLES) * decisionWords: four blocks, the
// block being run and the three before it.
constexpr int32_t RING_SAMPLES = 128;

// The decisions of one sample of S states: bit b S/2 + p of its words (64
// each; one word for fewer than 64 states) is 1 where the survivor of the
// new state n = 2p + b came from the second predecessor p + S/2, the order
// in which the comparisons of the vectors come out.
template <int32_t S>
constexpr int32_t decisionWords()
{
    return S >= 64 ? S / 64 : 1;
}

template <int32_t S>
constexpr int32_t stateBits()
{
    return S <= 1 ? 0 : 1 + stateBits<S / 2>();
}

// A survivor path traced back through the decisions: position, where the
// decision of the path's state n at the next sample to read lies ((n >> 1)
// | (n & 1) << (log2 S - 1)); bits, the path's bits found so far, the
// newest in the highest place (each step moves them up and puts the
// path's bit log2 S samples before the step's sample at bit 0, the bit of
// the oldest state bit of the predecessor); t, the next sample to read,
// counted from the run's first; left, the steps still to take.
struct PathTrace {
    uint32_t position;
    uint64_t bits;
    int32_t t;
    int32_t left;
};

template <int32_t S>
inline __attribute__((always_inline)) void traceStep(PathTrace &trace, const uint64_t *ring)
{
    constexpr int32_t L = stateBits<S>();
    const uint64_t *at = ring + static_cast<size_t>(trace.t & (RING_SAMPLES - 1)) * decisionWords<S>();
    uint64_t second;
    if constexpr (S <= 64) {
        second = (at[0] >> trace.position) & 1u;
    } else {
        second = (at[trace.position >> 6] >> (trace.position & 63u)) & 1u;
    }
    // The predecessor n' = (n >> 1) | second << (L - 1), with p = n >> 1.
    const uint32_t p = trace.position & static_cast<uint32_t>(S / 2 - 1);
    trace.position = (p >> 1) | ((p & 1u) << (L - 1)) | (static_cast<uint32_t>(second) << (L - 2));
    trace.bits = 2 * trace.bits + second;
    --trace.t;
    --trace.left;
}

// The trace of the survivor path of state n from sample t of the run back
// to the sample before the run's first (when t is in its first block) or
// back 64 path bits.
template <int32_t S>
inline PathTrace pathTrace(int32_t n, int32_t t)
{
    constexpr int32_t L = stateBits<S>();
    uint64_t bits = 0; // the state's bits, the newest in the highest place
    for (int32_t i = 0; i < L; ++i) {
        bits |= static_cast<uint64_t>((n >> i) & 1) << (L - 1 - i);
    }
    const int32_t left = t < 32 ? t + 1 : 64 - L;
    return PathTrace{static_cast<uint32_t>(n >> 1) | (static_cast<uint32_t>(n & 1) << (L - 1)), bits, t, left};
}

// The survivor register of a state after sample 32 j + q of the run (q = 30
// or 31) from its finished trace: the older word the block before, the
// current one the bits of block j to sample q. For j = 0 the block before
// lies before the run, and the older word is the current word of the state
// the path held there, in the run's start registers (start, read only).
template <int32_t S>
inline PathRegister tracedRegister(const PathTrace &trace, int32_t q, bool firstBlock, const PathRegister *start)
{
    constexpr int32_t L = stateBits<S>();
    if (firstBlock) {
        const uint32_t p = trace.position;
        const uint32_t before = ((p << 1) | (p >> (L - 1))) & static_cast<uint32_t>(S - 1);
        return PathRegister{start[before].current, static_cast<uint32_t>(trace.bits >> L)};
    }
    // 64 - L steps for q = 31, one fewer for q = 30: bit i of bits is then
    // the path's bit of sample 32 (j - 1) + i either way.
    (void)q;
    return PathRegister{static_cast<uint32_t>(trace.bits), static_cast<uint32_t>(trace.bits >> 32)};
}

// Both sides of a decision run, S = 4 V states as ButterflySide holds them
// (vector v the states 4v .. 4v + 3), the same operations per state: a
// sample reads side P and writes side P ^ 1, so that after a block (an
// even count of samples) side 0 is the one in force and side 1 the one its
// last sample read. With REGISTERS also the survivor registers (the last
// two blocks of a run, so that the registers where it ends need no trace).
// With FORWARD also the Max-Log-MAP forward recursion beside the pass over
// the same distances (forward, by sides as the metrics), as
// mapPlainForwardBlockAvx2 takes it: the smaller of f + d of the two
// predecessors, the second only where it is less.
template <int V, bool REGISTERS, bool FORWARD = false>
struct DecisionSide {
    static constexpr int32_t STATES = 4 * V;
    static constexpr bool KEEPS_REGISTERS = REGISTERS;
    static constexpr bool KEEPS_FORWARD = FORWARD;
    __m256d metric[2][V];
    __m256i registers[2][REGISTERS ? V : 1];
    __m256d forward[2][FORWARD ? V : 1];

    // One sample from side P; its decisions go to decisions
    // (decisionWords<S>() words, written). The comparisons of 16 vector
    // pairs at most fill a word in registers: a chunk of them at a time.
    template <int P, typename Check, typename Outputs>
    inline __attribute__((always_inline)) void sample(const Outputs &outputs, double re, double im,
                                                      __m256i newestBit, Check &check, uint64_t *decisions)
    {
        constexpr int32_t H = V / 2;
        constexpr int32_t CHUNK = H < 16 ? H : 16;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        const __m256d *m = metric[P];
        for (int32_t c = 0; c < H / CHUNK; ++c) {
            // The words first take the lanes where the survivor is the first
            // candidate (keptFirst), then are turned.
            uint64_t word[2] = {0, 0};
#pragma GCC unroll 16
            for (int32_t i = 0; i < CHUNK; ++i) {
                const int32_t g = c * CHUNK + i;
                __m256d newMetric[2];
                __m256i newRegisters[2];
                __m256d newForward[2];
#pragma GCC unroll 2
                for (int32_t b = 0; b < 2; ++b) {
                    __m256d d1, d2;
                    pairDistances<H>(outputs, b, g, rRe, rIm, d1, d2);
                    const __m256d c1 = _mm256_add_pd(m[g], d1);
                    const __m256d c2 = _mm256_add_pd(m[g + H], d2);
                    // survivors with the test c1 > c2 made in the integer
                    // units: min(c2, c1) is c2 exactly where c2 < c1, and
                    // then not c1's bits (a different value); otherwise
                    // c1's bits themselves. keptFirst is all ones where they
                    // are, where c1 > c2 does not hold.
                    newMetric[b] = _mm256_min_pd(c2, c1);
                    const __m256i keptFirst =
                        _mm256_cmpeq_epi64(_mm256_castpd_si256(newMetric[b]), _mm256_castpd_si256(c1));
                    check.fold(newMetric[b]);
                    if constexpr (REGISTERS) {
                        newRegisters[b] = _mm256_castpd_si256(_mm256_blendv_pd(
                            _mm256_castsi256_pd(registers[P][g + H]), _mm256_castsi256_pd(registers[P][g]),
                            _mm256_castsi256_pd(keptFirst)));
                    }
                    word[b] |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(keptFirst))) << (4 * i);
                    if constexpr (FORWARD) {
                        // smaller(a, b) = b < a ? b : a.
                        const __m256d a = _mm256_add_pd(forward[P][g], d1);
                        newForward[b] = _mm256_min_pd(_mm256_add_pd(forward[P][g + H], d2), a);
                    }
                }
                interleave(newMetric[0], newMetric[1], metric[P ^ 1][2 * g], metric[P ^ 1][2 * g + 1]);
                if constexpr (FORWARD) {
                    interleave(newForward[0], newForward[1], forward[P ^ 1][2 * g], forward[P ^ 1][2 * g + 1]);
                }
                if constexpr (REGISTERS) {
                    newRegisters[1] = _mm256_or_si256(newRegisters[1], newestBit);
                    interleave(newRegisters[0], newRegisters[1], registers[P ^ 1][2 * g],
                               registers[P ^ 1][2 * g + 1]);
                }
            }
            {
                constexpr uint64_t LANES = 4 * CHUNK == 64 ? ~uint64_t{0} : (uint64_t{1} << (4 * CHUNK)) - 1;
                word[0] ^= LANES;
                word[1] ^= LANES;
            }
            if constexpr (STATES >= 128) {
                decisions[c] = word[0];
                decisions[STATES / 128 + c] = word[1];
            } else {
                decisions[0] = word[0] | word[1] << (STATES / 2);
            }
        }
    }
};

// What a decision run keeps between its blocks: the metrics of both sides
// after the latest block that stood (endMetric: after its last sample, the
// side in force; otherMetric: after the sample before, what the last one
// read), with REGISTERS the registers likewise, and the decisions.
template <int32_t S>
struct DecisionRunState {
    alignas(32) double endMetric[S];
    alignas(32) double otherMetric[S];
    alignas(32) PathRegister endRegisters[S];
    alignas(32) PathRegister otherRegisters[S];
    alignas(64) uint64_t ring[RING_SAMPLES * decisionWords<S>()];
};

// The 32 samples of block k of a decision run from side 0 (reference
// outputs references.at(k, q)), its decisions into the ring; meanwhile the survivor path of state 0 after block k - 1
// is traced back (trace; two steps a sample at most, where the scalar
// units are free).
template <typename Check, typename Side, typename References>
inline __attribute__((always_inline)) Verdict decisionBlock(Side &side, const References &references, int32_t k,
                                                            const double *re, const double *im,
                                                            DecisionRunState<Side::STATES> &state, PathTrace &trace)
{
    constexpr int32_t S = Side::STATES;
    constexpr int32_t WORDS = decisionWords<S>();
    Check check;
    __m256i newestBit = ButterflySide<S / 4>::firstBit();
    uint64_t *decisions = state.ring + static_cast<size_t>((32 * k) & (RING_SAMPLES - 1)) * WORDS;
    for (int32_t q = 0; q < 32; q += 2) {
        side.template sample<0>(references.at(k, q), re[q], im[q], newestBit, check, decisions + q * WORDS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        if (trace.left > 0) {
            traceStep<S>(trace, state.ring);
        }
        if (trace.left > 0) {
            traceStep<S>(trace, state.ring);
        }
        side.template sample<1>(references.at(k, q + 1), re[q + 1], im[q + 1], newestBit, check,
                                decisions + (q + 1) * WORDS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        if (trace.left > 0) {
            traceStep<S>(trace, state.ring);
        }
        if (trace.left > 0) {
            traceStep<S>(trace, state.ring);
        }
    }
    return check.verdict();
}

// Blocks from..to-1 of a decision run with the side held as Side holds it,
// the reference outputs as references gives them;
// returns the first block that does not stand (to when all do). After
// each block k that stands: words[firstBlock + k] (its block-start step's
// word: the older word of state 0's register after block k - 1, from the
// run's start registers for k = 0) and the metrics (registers) of both
// sides in state. Where checkpoints is set, the metrics of the side in
// force at each block's start go to checkpoints + (firstBlock + k) S
// first. A Side that keeps the forward recursion begins block k from the
// forward metrics at forward[k S ..] and writes those after it to
// forward[(k + 1) S ..].
template <typename Side, typename References>
int32_t decisionPhase(const AcsRun &run, const References &references, int32_t firstBlock, int32_t from, int32_t to,
                      uint32_t *words, DecisionRunState<Side::STATES> &state, double *checkpoints,
                      double *forward = nullptr)
{
    constexpr int32_t S = Side::STATES;
    constexpr int32_t V = S / 4;
    const PathRegister *start = run.registers[run.current];
    Side side;
    loadEndSide(side, state);
    if constexpr (Side::KEEPS_FORWARD) {
        for (int32_t v = 0; v < V; ++v) {
            side.forward[0][v] = _mm256_loadu_pd(forward + static_cast<size_t>(from) * S + 4 * v);
        }
    }
    for (int32_t k = from; k < to; ++k) {
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        if (checkpoints != nullptr) {
            keepMetrics<V>(side.metric[0], checkpoints + static_cast<size_t>(firstBlock + k) * S);
        }
        const bool bounded = blockBounded<V>(side.metric[0], references.small, re, im);
        shiftEndSide(side);
        PathTrace trace = k == 0 ? PathTrace{0, 0, 0, 0} : pathTrace<S>(0, 32 * k - 1);
        Verdict verdict = bounded ? decisionBlock<NoCheck>(side, references, k, re, im, state, trace)
                                  : decisionBlock<QuickCheck>(side, references, k, re, im, state, trace);
        if (verdict == BLOCK_UNDECIDED) {
            loadEndSide(side, state);
            if constexpr (Side::KEEPS_FORWARD) {
                for (int32_t v = 0; v < V; ++v) {
                    side.forward[0][v] = _mm256_loadu_pd(forward + static_cast<size_t>(k) * S + 4 * v);
                }
            }
            shiftEndSide(side);
            trace = k == 0 ? PathTrace{0, 0, 0, 0} : pathTrace<S>(0, 32 * k - 1);
            verdict = decisionBlock<ExactCheck>(side, references, k, re, im, state, trace);
        }
        if (verdict != BLOCK_STANDS) {
            return k;
        }
        words[firstBlock + k] = k == 0 ? start[0].older : tracedRegister<S>(trace, 31, k == 1, start).older;
        for (int32_t v = 0; v < V; ++v) {
            _mm256_store_pd(state.endMetric + 4 * v, side.metric[0][v]);
            _mm256_store_pd(state.otherMetric + 4 * v, side.metric[1][v]);
            if constexpr (Side::KEEPS_REGISTERS) {
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.endRegisters + 4 * v), side.registers[0][v]);
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.otherRegisters + 4 * v),
                                   side.registers[1][v]);
            }
            if constexpr (Side::KEEPS_FORWARD) {
                _mm256_storeu_pd(forward + static_cast<size_t>(k + 1) * S + 4 * v, side.forward[0][v]);
            }
        }
    }
    return to;
}

// acsHardBlocksAvx2 and acsHardTapBlocksAvx2 for runs of
// DECISION_RUN_BLOCKS blocks and more, 16 states and more, the reference
// outputs as references gives them: the blocks but the last two with decisions only, those
// two with the registers too (beginning from zeros: what they begin with
// has left them by the run's end). At a block that does not stand both
// sides get the start of that block, their registers traced back. Where
// checkpoints is set (acsHardCheckpointBlocksAvx2), each block's checkpoint
// metrics too, as decisionPhase writes them; with FORWARD
// (acsHardForwardDecisionBlocksAvx2) the forward recursion beside the
// blocks from forward[0 ..], as decisionPhase writes it.
template <int V, typename References, bool FORWARD = false>
int32_t decisionBlocks(const AcsRun &run, const References &references, int32_t firstBlock, int32_t blocks,
                       uint32_t *words, double *checkpoints = nullptr, double *forward = nullptr)
{
    constexpr int32_t S = 4 * V;
    DecisionRunState<S> state;
    std::memcpy(state.endMetric, run.metric[run.current], sizeof state.endMetric);
    std::memset(state.endRegisters, 0, sizeof state.endRegisters);
    int32_t done = decisionPhase<DecisionSide<V, false, FORWARD>>(run, references, firstBlock, 0, blocks - 2, words,
                                                                  state, checkpoints, forward);
    if (done == blocks - 2) {
        std::memset(state.endRegisters, 0, sizeof state.endRegisters);
        done = decisionPhase<DecisionSide<V, true, FORWARD>>(run, references, firstBlock, blocks - 2, blocks, words,
                                                             state, checkpoints, forward);
    }
    if (done == 0) {
        return 0;
    }
    PathRegister *registers = run.registers[run.current];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    if (done < blocks) {
        // Both sides' registers after block done - 1 from the decisions of
        // that block and the one before (or the start registers), before
        // the start registers are written over.
        const bool first = done == 1;
        for (int32_t n = 0; n < S; ++n) {
            for (int32_t q = 30; q <= 31; ++q) {
                PathTrace trace = pathTrace<S>(n, 32 * (done - 1) + q);
                if (!first) {
                    trace.left -= 31 - q;
                }
                while (trace.left > 0) {
                    traceStep<S>(trace, state.ring);
                }
                (q == 31 ? state.endRegisters : state.otherRegisters)[n] =
                    tracedRegister<S>(trace, q, first, registers);
            }
        }
    }
    std::memcpy(run.metric[run.current], state.endMetric, sizeof state.endMetric);
    std::memcpy(run.metric[run.current ^ 1], state.otherMetric, sizeof state.otherMetric);
    std::memcpy(registers, state.endRegisters, sizeof state.endRegisters);
    std::memcpy(otherRegisters, state.otherRegisters, sizeof state.otherRegisters);
    return done;
}

template <typename Side>
int32_t invariantBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                        double *checkpoints)
{
    InvariantReferences<Side::STATES> references{run.references, run.referencesSmall};
    return hardBlocks<Side>(run, references, firstBlock, blocks, words, checkpoints);
}

template <int V>
int32_t invariantDecisionBlocks(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                double *checkpoints)
{
    const InvariantReferences<4 * V> references{run.references, run.referencesSmall};
    return decisionBlocks<V>(run, references, firstBlock, blocks, words, checkpoints);
}

// acsHardBlocksAvx2 (checkpoints null) and acsHardCheckpointBlocksAvx2 by
// trellis size: the decision run for long runs of 16 states and more.
int32_t invariantBlocksOfSize(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                              double *checkpoints)
{
    const bool decisions = blocks >= DECISION_RUN_BLOCKS;
    switch (run.states) {
    case 4:
        return invariantBlocks<LaneSide<1>>(run, firstBlock, blocks, words, checkpoints);
    case 8:
        return invariantBlocks<LaneSide<2>>(run, firstBlock, blocks, words, checkpoints);
    case 16:
        return decisions ? invariantDecisionBlocks<4>(run, firstBlock, blocks, words, checkpoints)
                         : invariantBlocks<ButterflySide<4>>(run, firstBlock, blocks, words, checkpoints);
    case 32:
        return decisions ? invariantDecisionBlocks<8>(run, firstBlock, blocks, words, checkpoints)
                         : invariantBlocks<ButterflySide<8>>(run, firstBlock, blocks, words, checkpoints);
    case 64:
        return decisions ? invariantDecisionBlocks<16>(run, firstBlock, blocks, words, checkpoints)
                         : invariantBlocks<ButterflySide<16>>(run, firstBlock, blocks, words, checkpoints);
    case 128:
        return decisions ? invariantDecisionBlocks<32>(run, firstBlock, blocks, words, checkpoints)
                         : invariantBlocks<ButterflySide<32>>(run, firstBlock, blocks, words, checkpoints);
    case 256:
        return decisions ? invariantDecisionBlocks<64>(run, firstBlock, blocks, words, checkpoints)
                         : invariantBlocks<ButterflySide<64>>(run, firstBlock, blocks, words, checkpoints);
    default:
        return 0;
    }
}

} // namespace

int32_t acsHardBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    return invariantBlocksOfSize(run, firstBlock, blocks, words, nullptr);
}

int32_t acsHardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                    double *checkpointMetrics)
{
    return invariantBlocksOfSize(run, firstBlock, blocks, words, checkpointMetrics);
}

int32_t acsHardForwardCheckpointBlocksAvx2(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                           double *forward, double *checkpointMetrics)
{
    if (blocks < DECISION_RUN_BLOCKS) {
        return mapHardForwardCheckpointBlocksAvx2(run, firstBlock, blocks, words, forward, checkpointMetrics);
    }
    switch (run.states) {
    case 16: {
        const InvariantReferences<16> references{run.references, run.referencesSmall};
        return decisionBlocks<4, InvariantReferences<16>, true>(run, references, firstBlock, blocks, words,
                                                                checkpointMetrics, forward);
    }
    case 64: {
        const InvariantReferences<64> references{run.references, run.referencesSmall};
        return decisionBlocks<16, InvariantReferences<64>, true>(run, references, firstBlock, blocks, words,
                                                                 checkpointMetrics, forward);
    }
    default:
        return 0;
    }
}

namespace {

// (Where checkpoints is set, acsHardTapCheckpointBlocksAvx2: each block's
// checkpoint metrics too, as hardBlocks and decisionBlocks write them.)
template <int V>
int32_t tapBlocks(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                  const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words,
                  double *checkpoints = nullptr)
{
    constexpr int32_t TAPS = 3 + floorLog2(V);
    if (blocks >= DECISION_RUN_BLOCKS && antipodal(alphabet)) {
        const AntipodalTapReferences<V> references{tapRe, tapIm, tapStride, tapSymbols(alphabet)};
        return decisionBlocks<V>(run, references, firstBlock, blocks, words, checkpoints);
    }
    if (alphabet[0] == 0.0 &&
        (run.tapsFinite || tapsFinite(tapRe, tapIm, tapStride, TAPS, 32 * static_cast<size_t>(blocks)))) {
        ZeroSymbolTapReferences<V> references{tapRe, tapIm, tapStride, tapSymbols(alphabet)};
        return blocks >= DECISION_RUN_BLOCKS
                   ? decisionBlocks<V>(run, references, firstBlock, blocks, words, checkpoints)
                   : hardBlocks<ButterflySide<V>>(run, references, firstBlock, blocks, words, checkpoints);
    }
    TapReferences<V> references{tapRe, tapIm, tapStride, tapSymbols(alphabet)};
    return blocks >= DECISION_RUN_BLOCKS
               ? decisionBlocks<V>(run, references, firstBlock, blocks, words, checkpoints)
               : hardBlocks<ButterflySide<V>>(run, references, firstBlock, blocks, words, checkpoints);
}

// acsHardTapBlocksAvx2 (checkpoints null) and acsHardTapCheckpointBlocksAvx2
// by trellis size.
int32_t tapBlocksOfSize(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride, int32_t taps,
                        const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words,
                        double *checkpoints)
{
    if (taps < 2 || (1 << (taps - 1)) != run.states) {
        return 0;
    }
    switch (run.states) {
    case 16:
        return tapBlocks<4>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, checkpoints);
    case 32:
        return tapBlocks<8>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, checkpoints);
    case 64:
        return tapBlocks<16>(run, tapRe, tapIm, tapStride, alphabet, firstBlock, blocks, words, checkpoints);
    default:
        return 0;
    }
}

} // namespace

int32_t acsHardTapBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                             int32_t taps, const double *alphabet, int32_t firstBlock, int32_t blocks,
                             uint32_t *words)
{
    return tapBlocksOfSize(run, tapRe, tapIm, tapStride, taps, alphabet, firstBlock, blocks, words, nullptr);
}

int32_t acsHardTapCheckpointBlocksAvx2(const AcsRun &run, const double *tapRe, const double *tapIm,
                                       size_t tapStride, int32_t taps, const double *alphabet, int32_t firstBlock,
                                       int32_t blocks, uint32_t *words, double *checkpointMetrics)
{
    return tapBlocksOfSize(run, tapRe, tapIm, tapStride, taps, alphabet, firstBlock, blocks, words,
                           checkpointMetrics);
}

} // namespace qarsim

#endif
