// The pieces of the AVX2 whole-block runs that the hard-decision and the
// recording runs share (detectors/kernels/block_runs_avx2.cpp,
// recorded_blocks_avx2.cpp, tap_recorded_blocks_avx2.cpp): the checks of a
// block, the distances, the survivors of four states, the record of a group
// of states (pointer bits and differences), the side of 16 states and more
// held in vector registers, side 0 of the runs whose sides
// alternate between two sets of vectors, the recorded block of the
// recording runs, and the traced recording runs (survivor registers only
// in their last two blocks, state 0's words and tentative path traced back
// through the pointer bits), whatever the source of their reference
// outputs. Included only by files compiled with -mavx2; all of it
// lies in an unnamed namespace (internal linkage), so that no AVX2 code can
// stand in for a generic inline function elsewhere.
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
// block stands when every new metric of its 32 samples (every candidate,
// for a recording run) is a number in [+0.0, METRIC_INFINITY) (each state
// is then reached, by the candidate its metric is), which the check at the
// block's end finds from the bits.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/lanes_avx2.h"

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

// The largest upper half of the 64-bit lanes of lanes, unsigned.
inline uint32_t largestUpperHalf(__m256i lanes)
{
    alignas(32) uint32_t halves[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(halves), lanes);
    uint32_t high = 0;
    for (int32_t lane = 1; lane < 8; lane += 2) {
        high = halves[lane] > high ? halves[lane] : high;
    }
    return high;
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
        const uint32_t high = largestUpperHalf(largest);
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

// No check, for a block whose candidates are known beforehand to be
// numbers in [+0.0, METRIC_INFINITY) (blockBounded).
struct NoCheck {
    inline __attribute__((always_inline)) void fold(__m256d) {}

    Verdict verdict() const
    {
        return BLOCK_STANDS;
    }
};

// Whether every candidate of the 32 samples of a block over a
// time-invariant channel is known beforehand to be a number in [+0.0,
// METRIC_INFINITY): every part of the reference outputs at most
// RECORDING_PART_LIMIT = 2^493 in magnitude (referencesSmall, as the pass
// found them), every metric of the side in force (V vectors) a number in
// [+0.0, 2^994) and every part of the received samples re[q], im[q] below
// 2^493 in magnitude (none that is not a number; the upper halves of the
// bits tell, the lower half of 2^994 being zero). Then every |r - ref| is
// at most 2^494 and each distance at most 2^989; a metric grows by at most
// a distance per sample, rounded up by at most 2^-53 of itself, so that
// every candidate of the 32 samples stays below (2^994 + 32 * 2^989) (1 +
// 2^-53)^32 < 2^995 (1 + 2^-48), below METRIC_INFINITY = 1e300, and is at
// least +0.0 as every metric and distance is: what the check would find.
// The predecessors of the 4 V states of a side held in V vectors (V = 1
// or 2, the 4- and 8-state trellises; vector v the states 4v .. 4v + 3),
// each brought into its state's lane by one permute: m1[j] and r1[j] the
// metrics and registers of the first predecessors of new vector j, m2[j]
// and r2[j] those of the second.
template <int V>
inline __attribute__((always_inline)) void lanePredecessors(const __m256d *metric, const __m256i *registers,
                                                            __m256d *m1, __m256d *m2, __m256i *r1, __m256i *r2)
{
    // Predecessor lanes 0 0 1 1 and 2 2 3 3.
    constexpr int LOW = 0x50;
    constexpr int HIGH = 0xFA;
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
}

template <int V>
inline bool blockBounded(const __m256d *metric, bool referencesSmall, const double *re, const double *im)
{
    if (!referencesSmall) {
        return false;
    }
    __m256i metrics = _mm256_setzero_si256();
    for (int32_t v = 0; v < V; ++v) {
        metrics = _mm256_max_epu32(metrics, _mm256_castpd_si256(metric[v]));
    }
    const __m256i magnitude = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL);
    __m256i parts = _mm256_setzero_si256();
    for (int32_t q = 0; q < 32; q += 4) {
        parts = _mm256_max_epu32(parts, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(re + q)),
                                                         magnitude));
        parts = _mm256_max_epu32(parts, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(im + q)),
                                                         magnitude));
    }
    return largestUpperHalf(metrics) < (uint32_t{1023 + 994} << 20) &&
           largestUpperHalf(parts) < (uint32_t{1023 + 493} << 20);
}

// |r - ref|^2 of four states, ref from refRe / refIm (read only).
inline __attribute__((always_inline)) __m256d distance(__m256d rRe, __m256d rIm, __m256d refRe, __m256d refIm)
{
    const __m256d dRe = _mm256_sub_pd(rRe, refRe);
    const __m256d dIm = _mm256_sub_pd(rIm, refIm);
    return _mm256_add_pd(_mm256_mul_pd(dRe, dRe), _mm256_mul_pd(dIm, dIm));
}

// The survivors of four states from their candidates: the metric and the
// register; fromSecond all ones where c1 > c2. Without RECORD the metric is
// folded into check; with it both candidates are (every candidate a number
// in [+0.0, METRIC_INFINITY): then every state is reached, no candidate is
// replaced and the recorded difference is c1 - c2, above 0 exactly where
// c1 > c2).
template <bool RECORD, typename Check>
inline __attribute__((always_inline)) void survivors(__m256d c1, __m256d c2, __m256i r1, __m256i r2,
                                                      __m256d &metric, __m256i &registers, __m256d &fromSecond,
                                                      Check &check)
{
    metric = _mm256_min_pd(c2, c1);
    fromSecond = _mm256_cmp_pd(c1, c2, _CMP_GT_OQ);
    registers = _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(r1), _mm256_castsi256_pd(r2), fromSecond));
    if constexpr (RECORD) {
        check.fold(c1);
        check.fold(c2);
    } else {
        check.fold(metric);
    }
}

// The record of group g of a sample (the states 8g .. 8g + 7 its
// butterflies write): the selections fromSecond[b] (b the newest bit) into
// chunk, which goes to pointers[g / 2] after every odd g, and the
// differences difference[b] to differences (state order, or with ORDER the
// order of the pointer bits).
template <bool ORDER>
inline __attribute__((always_inline)) void recordGroup(int32_t g, const __m256d *fromSecond,
                                                       const __m256d *difference, uint32_t &chunk,
                                                       uint16_t *pointers, double *differences)
{
    // The states 8g + 2l (even) and 8g + 2l + 1 of chunk g / 2:
    // pointer bits 4 (g % 2) + l and 8 + 4 (g % 2) + l.
    const int32_t lane = 4 * (g % 2);
    chunk |= static_cast<uint32_t>(_mm256_movemask_pd(fromSecond[0])) << lane |
             static_cast<uint32_t>(_mm256_movemask_pd(fromSecond[1])) << (8 + lane);
    if (g % 2 == 1) {
        pointers[g / 2] = static_cast<uint16_t>(chunk);
        chunk = 0;
    }
    if constexpr (ORDER) {
        _mm256_storeu_pd(differences + 16 * (g / 2) + lane, difference[0]);
        _mm256_storeu_pd(differences + 16 * (g / 2) + 8 + lane, difference[1]);
    } else {
        __m256d low, high;
        interleave(difference[0], difference[1], low, high);
        _mm256_storeu_pd(differences + 8 * g, low);
        _mm256_storeu_pd(differences + 8 * g + 4, high);
    }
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
    // As a source of outputs for recordBlock: every sample of the block reads
    // the same reference block.
    inline __attribute__((always_inline)) const StoredOutputs &operator()(int32_t) const { return *this; }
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
// the older-tap sums of the states 4v .. 4v + 3 in sum[v], a[bit 0 of n] *
// tap 1 + a[bit 1] * tap 2 + ... in this order, and the newest tap's terms
// a[b] * tap 0 in newest[b]; the output of state n and newest bit b is
// newest[b] + sum, the operations of fillReferenceBlock in its order (each
// product a[.] * tap is the same value whichever operand comes first) but
// for its opening 0.0 + (which only turns a sum -0.0 into +0.0). An output
// may thus differ from fillReferenceBlock's in the sign of a zero alone (x +
// +0.0 and x + -0.0 are the same for every x but a zero), which no distance
// shows: (r - ref)^2 is the same for ref = +0.0 and -0.0, the difference
// being r itself for r != 0 and a zero otherwise. Every distance, and so
// every candidate, is that of the stored outputs.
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
        sum[0] = _mm256_add_pd(_mm256_mul_pd(t1, a.alternate), _mm256_mul_pd(t2, a.pairs));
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

    // One sample. With RECORD its recorded differences go to differences
    // (S doubles: state order, or with ORDER the order of the pointer bits)
    // and their pointer bits to pointers (S / 16 chunks), both written.
    template <bool RECORD = false, bool ORDER = false, typename Check, typename Outputs>
    inline __attribute__((always_inline)) void sample(const Outputs &outputs, double re, double im,
                                                      __m256i newestBit, Check &check,
                                                      double *differences = nullptr, uint16_t *pointers = nullptr)
    {
        constexpr int32_t H = V / 2;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        __m256d nextMetric[V];
        __m256i nextRegisters[V];
        uint32_t chunk = 0;
#pragma GCC unroll 16
        for (int32_t g = 0; g < H; ++g) {
            __m256d newMetric[2];
            __m256i newRegisters[2];
            __m256d fromSecond[2];
            __m256d difference[2];
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const __m256d d1 = distance(rRe, rIm, outputs.re(b, g), outputs.im(b, g));
                const __m256d d2 = distance(rRe, rIm, outputs.re(b, g + H), outputs.im(b, g + H));
                const __m256d c1 = _mm256_add_pd(metric[g], d1);
                const __m256d c2 = _mm256_add_pd(metric[g + H], d2);
                survivors<RECORD>(c1, c2, registers[g], registers[g + H], newMetric[b], newRegisters[b],
                                  fromSecond[b], check);
                if constexpr (RECORD) {
                    difference[b] = _mm256_sub_pd(c1, c2);
                }
            }
            if constexpr (RECORD) {
                recordGroup<ORDER>(g, fromSecond, difference, chunk, pointers, differences);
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

// Side 0 of a run whose sides alternate between two sets of vectors (the
// decision runs and the traced recording runs), from the endMetric
// (endRegisters) of its state.
template <typename Sides, typename State>
inline void loadEndSide(Sides &sides, const State &state)
{
    for (int32_t v = 0; v < Sides::STATES / 4; ++v) {
        sides.metric[0][v] = _mm256_load_pd(state.endMetric + 4 * v);
        if constexpr (Sides::KEEPS_REGISTERS) {
            sides.registers[0][v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(state.endRegisters + 4 * v));
        }
    }
}

// The block-start step of the registers of side 0 of such a run (the word
// leaving comes from a trace).
template <typename Sides>
inline void shiftEndSide(Sides &sides)
{
    if constexpr (Sides::KEEPS_REGISTERS) {
        for (int32_t v = 0; v < Sides::STATES / 4; ++v) {
            sides.registers[0][v] = _mm256_srli_epi64(sides.registers[0][v], 32);
        }
    }
}

// The 32 samples of one block of a recording run after its block-start
// step, recorded to differences (32 S doubles) and pointers (32 S / 16
// chunks), with the side the last one reads written to lastMetric and
// lastRegisters (S each); outputsAt(q) gives the reference outputs of the
// block's q-th sample (a StoredOutputs gives its one reference block).
template <typename Check, bool ORDER, int V, typename OutputsAt>
inline __attribute__((always_inline)) Verdict recordBlock(ButterflySide<V> &side, const OutputsAt &outputsAt,
                                                          const double *re, const double *im, double *differences,
                                                          uint16_t *pointers, double *lastMetric,
                                                          PathRegister *lastRegisters)
{
    constexpr size_t S = 4 * V;
    constexpr size_t CHUNKS = S / 16;
    Check check;
    __m256i newestBit = ButterflySide<V>::firstBit();
    for (int32_t q = 0; q < 31; ++q) {
        side.template sample<true, ORDER>(outputsAt(q), re[q], im[q], newestBit, check,
                                          differences + static_cast<size_t>(q) * S,
                                          pointers + static_cast<size_t>(q) * CHUNKS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
    }
    storeSide(side, lastMetric, lastRegisters);
    side.template sample<true, ORDER>(outputsAt(31), re[31], im[31], newestBit, check, differences + 31 * S,
                                      pointers + 31 * CHUNKS);
    return check.verdict();
}

// The traced recording runs (recorded_blocks_avx2.cpp over a
// time-invariant channel, tap_recorded_blocks_avx2.cpp over a channel given
// per sample, each with its source of reference outputs per block):
// runs of RECORD_TRACE_BLOCKS blocks and more (16 and 32 states) whose
// samples keep no survivor registers, the words of state 0 come from
// tracing its survivor path back through the pointer bits the run writes
// (the register of a state is the newest 64 bits of its survivor path),
// and the metrics of the two sides alternate between two sets of vectors.
// The last two blocks of such a run keep the registers as well (from
// zeros: what they begin with has left them by the run's end), so that
// both sides' registers where it ends need no trace.
constexpr int32_t RECORD_TRACE_BLOCKS = 3;

template <int32_t S>
constexpr int32_t stateBitsOf()
{
    return S <= 1 ? 0 : 1 + stateBitsOf<S / 2>();
}

// A survivor path traced back through the pointer bits: state, the path's
// state at sample t (counted from the run's first sample); bits, the
// path's bits found so far (each step moves them up and puts the path's
// bit log2 S samples before the step's sample at bit 0, the oldest state
// bit of the predecessor); left, the steps still to take.
struct PointerTrace {
    uint32_t state;
    uint64_t bits;
    int32_t t;
    int32_t left;
};

// One step back: the predecessor of the path's state by its pointer bit
// (pointers: the run's pointer bits from its first sample, read only).
template <int32_t S>
inline __attribute__((always_inline)) void pointerStep(PointerTrace &trace, const uint16_t *pointers)
{
    constexpr int32_t L = stateBitsOf<S>();
    constexpr size_t CHUNKS = S / 16;
    const uint32_t n = trace.state;
    const uint32_t chunk = pointers[static_cast<size_t>(trace.t) * CHUNKS + (n >> 4)];
    const uint32_t second = (chunk >> (((n & 1u) << 3) | ((n >> 1) & 7u))) & 1u;
    trace.state = (n >> 1) | (second << (L - 1));
    trace.bits = 2 * trace.bits + second;
    --trace.t;
    --trace.left;
}

// Where a traced block writes the tentative path over the block two before
// it (RecordedBlocks' pathStates, pathValues), as its trace of state 0's
// survivor path passes through that block: states and values from that
// block's first sample, slot its differences in the ring, first its first
// sample counted from the run's (far below 0 where nothing is written).
struct PathOut {
    uint16_t *states;
    double *values;
    const double *slot;
    int32_t first;
};

constexpr int32_t NO_PATH_OUT = -(1 << 30);

// The position of state n's pointer bit among a sample's (pointerPosition,
// of internal linkage here).
constexpr uint32_t positionOfState(uint32_t n)
{
    return (n & ~15u) | ((n & 1u) << 3) | ((n >> 1) & 7u);
}

// The trace's state at its sample into out when that sample lies in out's
// block.
template <int32_t S, bool ORDER>
inline __attribute__((always_inline)) void writePathEntry(const PathOut &out, const PointerTrace &trace)
{
    const int32_t q = trace.t - out.first;
    if (q < 32) {
        const uint32_t n = trace.state;
        out.states[q] = static_cast<uint16_t>(n);
        out.values[q] = out.slot[static_cast<size_t>(q) * S + (ORDER ? positionOfState(n) : n)];
    }
}

// One step back of the trace while it has steps left, its state written
// to out first.
template <int32_t S, bool ORDER>
inline __attribute__((always_inline)) void tracedStep(PointerTrace &trace, const uint16_t *pointers,
                                                      const PathOut &out)
{
    if (trace.left > 0) {
        writePathEntry<S, ORDER>(out, trace);
        pointerStep<S>(trace, pointers);
    }
}

// The trace of the survivor path of state n from sample t of the run back
// to the sample before the run's first (t in its first block) or back 64
// path bits.
template <int32_t S>
inline PointerTrace pointerTrace(uint32_t n, int32_t t)
{
    constexpr int32_t L = stateBitsOf<S>();
    uint64_t bits = 0;
    for (int32_t i = 0; i < L; ++i) {
        bits |= static_cast<uint64_t>((n >> i) & 1u) << (L - 1 - i);
    }
    return PointerTrace{n, bits, t, t < 32 ? t + 1 : 64 - L};
}

// The register of a state after sample t = 32 j + q of the run (q = 30 or
// 31) from its finished trace: for j = 0 the older word is the current
// word of the state the path held before the run, in the run's start
// registers (start, read only), the current one the path's bits of the
// block; otherwise the bits of blocks j - 1 and j.
template <int32_t S>
inline PathRegister tracedPointerRegister(const PointerTrace &trace, bool firstBlock, const PathRegister *start)
{
    constexpr int32_t L = stateBitsOf<S>();
    if (firstBlock) {
        return PathRegister{start[trace.state].current, static_cast<uint32_t>(trace.bits >> L)};
    }
    return PathRegister{static_cast<uint32_t>(trace.bits), static_cast<uint32_t>(trace.bits >> 32)};
}

// Both sides of a traced recording run, S = 4 V states as ButterflySide
// holds them, the same operations per state: a sample reads side P and
// writes side P ^ 1, so that after a block side 0 is the one in force and
// side 1 the one its last sample read. With REGISTERS the survivor
// registers too.
template <int V, bool REGISTERS>
struct RecordingSides {
    static constexpr int32_t STATES = 4 * V;
    static constexpr bool KEEPS_REGISTERS = REGISTERS;
    __m256d metric[2][V];
    __m256i registers[2][REGISTERS ? V : 1];

    // One sample from side P with the reference outputs outputs gives
    // (StoredOutputs, TapOutputs): its recorded differences to differences
    // (S doubles: state order, or with ORDER the order of the pointer bits)
    // and its pointer bits to pointers (S / 16 chunks), both written.
    template <int P, bool ORDER, typename Check, typename Outputs>
    inline __attribute__((always_inline)) void sample(const Outputs &outputs, double re, double im,
                                                      __m256i newestBit, Check &check, double *differences,
                                                      uint16_t *pointers)
    {
        constexpr int32_t H = V / 2;
        const __m256d rRe = _mm256_set1_pd(re);
        const __m256d rIm = _mm256_set1_pd(im);
        const __m256d *m = metric[P];
        uint32_t chunk = 0;
#pragma GCC unroll 16
        for (int32_t g = 0; g < H; ++g) {
            __m256d newMetric[2];
            __m256i newRegisters[2];
            __m256d fromSecond[2];
            __m256d difference[2];
#pragma GCC unroll 2
            for (int32_t b = 0; b < 2; ++b) {
                const __m256d d1 = distance(rRe, rIm, outputs.re(b, g), outputs.im(b, g));
                const __m256d d2 = distance(rRe, rIm, outputs.re(b, g + H), outputs.im(b, g + H));
                const __m256d c1 = _mm256_add_pd(m[g], d1);
                const __m256d c2 = _mm256_add_pd(m[g + H], d2);
                if constexpr (REGISTERS) {
                    survivors<true>(c1, c2, registers[P][g], registers[P][g + H], newMetric[b], newRegisters[b],
                                    fromSecond[b], check);
                } else {
                    // survivors without the registers.
                    newMetric[b] = _mm256_min_pd(c2, c1);
                    fromSecond[b] = _mm256_cmp_pd(c1, c2, _CMP_GT_OQ);
                    check.fold(c1);
                    check.fold(c2);
                }
                difference[b] = _mm256_sub_pd(c1, c2);
            }
            recordGroup<ORDER>(g, fromSecond, difference, chunk, pointers, differences);
            interleave(newMetric[0], newMetric[1], metric[P ^ 1][2 * g], metric[P ^ 1][2 * g + 1]);
            if constexpr (REGISTERS) {
                newRegisters[1] = _mm256_or_si256(newRegisters[1], newestBit);
                interleave(newRegisters[0], newRegisters[1], registers[P ^ 1][2 * g], registers[P ^ 1][2 * g + 1]);
            }
        }
    }
};

// What a traced recording run keeps between its blocks: the metrics of
// both sides after the latest block that stood (endMetric: the side in
// force; otherMetric: what its last sample read), with registers the
// registers likewise.
template <int32_t S>
struct TracedRunState {
    alignas(32) double endMetric[S];
    alignas(32) double otherMetric[S];
    alignas(32) PathRegister endRegisters[S];
    alignas(32) PathRegister otherRegisters[S];
};

// The 32 samples of block k of a traced run from side 0, recorded,
// outputsAt(q) the reference outputs of its q-th sample; meanwhile the
// survivor path of state 0 after block k - 1 is traced back (two steps a
// sample at most). The states it passes in the block before that one go
// to out.
template <typename Check, bool ORDER, typename Sides, typename OutputsAt>
inline __attribute__((always_inline)) Verdict tracedBlock(Sides &sides, const OutputsAt &outputsAt,
                                                          const double *re, const double *im, double *differences,
                                                          uint16_t *blockPointers, const uint16_t *runPointers,
                                                          PointerTrace &trace, const PathOut &out)
{
    constexpr int32_t S = Sides::STATES;
    constexpr size_t CHUNKS = S / 16;
    Check check;
    __m256i newestBit = ButterflySide<S / 4>::firstBit();
    for (int32_t q = 0; q < 32; q += 2) {
        sides.template sample<0, ORDER>(outputsAt(q), re[q], im[q], newestBit, check,
                                        differences + static_cast<size_t>(q) * S, blockPointers + q * CHUNKS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        tracedStep<S, ORDER>(trace, runPointers, out);
        tracedStep<S, ORDER>(trace, runPointers, out);
        sides.template sample<1, ORDER>(outputsAt(q + 1), re[q + 1], im[q + 1], newestBit, check,
                                        differences + static_cast<size_t>(q + 1) * S,
                                        blockPointers + (q + 1) * CHUNKS);
        newestBit = _mm256_add_epi64(newestBit, newestBit);
        tracedStep<S, ORDER>(trace, runPointers, out);
        tracedStep<S, ORDER>(trace, runPointers, out);
    }
    return check.verdict();
}

// The rest of the path over out's block once the trace of 64 - log2 S
// steps is through (it stands at the block's sample log2 S - 1): its
// state there and log2 S - 1 steps further, to the block's first sample.
template <int32_t S, bool ORDER>
inline void finishPath(PointerTrace trace, const uint16_t *runPointers, const PathOut &out)
{
    for (;;) {
        writePathEntry<S, ORDER>(out, trace);
        if (trace.t == out.first) {
            return;
        }
        trace.left = 1;
        pointerStep<S>(trace, runPointers);
    }
}

// The reference outputs of a traced run over a time-invariant channel as
// a source of outputs per block: every sample of every block reads the
// one reference block (references, read only), and a block is known to
// stand beforehand by blockBounded (referencesSmall as the pass found it).
// Such a source gives block(k), the outputsAt of the run's block k for
// tracedBlock, and with BOUNDS bounded(metric, re, im), whether a block is
// known to stand from the metrics of the side in force and its samples.
template <int32_t S>
struct StoredBlockOutputs {
    static constexpr bool BOUNDS = true;
    const double *references;
    bool referencesSmall;

    inline __attribute__((always_inline)) StoredOutputs<S> block(int32_t) const
    {
        return StoredOutputs<S>{references};
    }
    inline bool bounded(const __m256d *metric, const double *re, const double *im) const
    {
        return blockBounded<S / 4>(metric, referencesSmall, re, im);
    }
};

// Blocks from .. to-1 of a traced run with the sides held as Sides holds
// them, the reference outputs of each block from source (a source of
// outputs per block as StoredBlockOutputs is); returns the first block that does not stand (to when all do).
// After each block k that stands: its checkpoint, differences and pointer
// bits, words[firstBlock + k] and the state-0 word of block k - 1 (from
// the trace; of block k itself where k is the run's last), the metrics
// (registers) of both sides in state.
template <typename Sides, bool ORDER, typename Source>
int32_t tracedPhase(const AcsRun &run, const Source &source, int32_t firstBlock, int32_t blocks, int32_t from,
                    int32_t to, uint32_t *words, const RecordedBlocks &rec, TracedRunState<Sides::STATES> &state)
{
    constexpr int32_t S = Sides::STATES;
    constexpr int32_t V = S / 4;
    constexpr size_t CHUNKS = S / 16;
    const PathRegister *start = run.registers[run.current];
    const uint16_t *runPointers = rec.pointers + static_cast<size_t>(firstBlock) * 32 * CHUNKS;
    Sides sides;
    loadEndSide(sides, state);
    for (int32_t k = from; k < to; ++k) {
        const int32_t b = firstBlock + k;
        const double *re = run.receivedRe + 32 * static_cast<size_t>(k);
        const double *im = run.receivedIm + 32 * static_cast<size_t>(k);
        double *differences = rec.ring + static_cast<size_t>(b % rec.ringBlocks) * 32 * S;
        uint16_t *blockPointers = rec.pointers + static_cast<size_t>(b) * 32 * CHUNKS;
        const auto outputs = source.block(k);
        bool bounded = false;
        if constexpr (Source::BOUNDS) {
            bounded = source.bounded(sides.metric[0], re, im);
        }
        shiftEndSide(sides);
        // From the third block on, the trace of state 0's survivor path
        // after block k - 1 passes through all of block k - 2 but its first
        // log2 S - 1 samples: the tentative path over that block.
        const bool writesPath = rec.pathStates != nullptr && k >= 2;
        const size_t pathFirst = 32 * static_cast<size_t>(b - 2);
        const PathOut out =
            writesPath ? PathOut{rec.pathStates + pathFirst, rec.pathValues + pathFirst,
                                 rec.ring + static_cast<size_t>((b - 2) % rec.ringBlocks) * 32 * S, 32 * (k - 2)}
                       : PathOut{nullptr, nullptr, nullptr, NO_PATH_OUT};
        PointerTrace trace = k == 0 ? PointerTrace{0, 0, 0, 0} : pointerTrace<S>(0, 32 * k - 1);
        Verdict verdict = BLOCK_UNDECIDED;
        if constexpr (Source::BOUNDS) {
            verdict = bounded ? tracedBlock<NoCheck, ORDER>(sides, outputs, re, im, differences, blockPointers,
                                                            runPointers, trace, out)
                              : tracedBlock<QuickCheck, ORDER>(sides, outputs, re, im, differences, blockPointers,
                                                               runPointers, trace, out);
        } else {
            verdict = tracedBlock<QuickCheck, ORDER>(sides, outputs, re, im, differences, blockPointers, runPointers,
                                                     trace, out);
        }
        if (verdict == BLOCK_UNDECIDED) {
            loadEndSide(sides, state);
            shiftEndSide(sides);
            trace = k == 0 ? PointerTrace{0, 0, 0, 0} : pointerTrace<S>(0, 32 * k - 1);
            verdict = tracedBlock<ExactCheck, ORDER>(sides, outputs, re, im, differences, blockPointers, runPointers,
                                                     trace, out);
        }
        if (verdict != BLOCK_STANDS) {
            return k;
        }
        if (writesPath) {
            finishPath<S, ORDER>(trace, runPointers, out);
            rec.pathBlocks[b - 2] = 1;
        }
        std::memcpy(rec.checkpointMetrics + static_cast<size_t>(b) * S, state.endMetric, sizeof state.endMetric);
        if (k == 0) {
            words[b] = start[0].older;
        } else {
            const uint32_t word = tracedPointerRegister<S>(trace, k == 1, start).older;
            words[b] = word;
            rec.stateZeroWords[b - 1] = word;
        }
        for (int32_t v = 0; v < V; ++v) {
            _mm256_store_pd(state.endMetric + 4 * v, sides.metric[0][v]);
            _mm256_store_pd(state.otherMetric + 4 * v, sides.metric[1][v]);
            if constexpr (Sides::KEEPS_REGISTERS) {
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.endRegisters + 4 * v), sides.registers[0][v]);
                _mm256_store_si256(reinterpret_cast<__m256i *>(state.otherRegisters + 4 * v),
                                   sides.registers[1][v]);
            }
        }
        if (k == blocks - 1) {
            if constexpr (Sides::KEEPS_REGISTERS) {
                rec.stateZeroWords[b] = state.endRegisters[0].older;
            }
        }
    }
    return to;
}

// A traced recording run of RECORD_TRACE_BLOCKS blocks and more (the
// recording run's contract, acsRecordBlocksAvx2's or
// acsRecordTapBlocksAvx2's), the reference outputs of each block from
// source: the blocks but the last two without registers, those two with
// them. At a block that does not stand both sides get the start of that
// block, their registers traced back through the pointer bits.
template <int V, bool ORDER, typename Source>
int32_t tracedRecordBlocks(const AcsRun &run, const Source &source, int32_t firstBlock, int32_t blocks,
                           uint32_t *words, const RecordedBlocks &rec)
{
    constexpr int32_t S = 4 * V;
    constexpr size_t CHUNKS = S / 16;
    TracedRunState<S> state;
    std::memcpy(state.endMetric, run.metric[run.current], sizeof state.endMetric);
    std::memset(state.endRegisters, 0, sizeof state.endRegisters);
    int32_t done =
        tracedPhase<RecordingSides<V, false>, ORDER>(run, source, firstBlock, blocks, 0, blocks - 2, words, rec, state);
    if (done == blocks - 2) {
        std::memset(state.endRegisters, 0, sizeof state.endRegisters);
        done = tracedPhase<RecordingSides<V, true>, ORDER>(run, source, firstBlock, blocks, blocks - 2, blocks, words,
                                                           rec, state);
    }
    if (done == 0) {
        return 0;
    }
    PathRegister *registers = run.registers[run.current];
    PathRegister *otherRegisters = run.registers[run.current ^ 1];
    if (done < blocks) {
        // Both sides' registers after block done - 1 from the pointer bits
        // of that block and the one before (or the start registers), before
        // the start registers are written over; and that block's state-0
        // word.
        const uint16_t *runPointers = rec.pointers + static_cast<size_t>(firstBlock) * 32 * CHUNKS;
        const bool first = done == 1;
        for (int32_t n = 0; n < S; ++n) {
            for (int32_t q = 30; q <= 31; ++q) {
                PointerTrace trace = pointerTrace<S>(static_cast<uint32_t>(n), 32 * (done - 1) + q);
                if (!first) {
                    trace.left -= 31 - q;
                }
                while (trace.left > 0) {
                    pointerStep<S>(trace, runPointers);
                }
                (q == 31 ? state.endRegisters : state.otherRegisters)[n] =
                    tracedPointerRegister<S>(trace, first, registers);
            }
        }
        rec.stateZeroWords[firstBlock + done - 1] = state.endRegisters[0].older;
    }
    std::memcpy(run.metric[run.current], state.endMetric, sizeof state.endMetric);
    std::memcpy(run.metric[run.current ^ 1], state.otherMetric, sizeof state.otherMetric);
    std::memcpy(registers, state.endRegisters, sizeof state.endRegisters);
    std::memcpy(otherRegisters, state.otherRegisters, sizeof state.otherRegisters);
    return done;
}

} // namespace

} // namespace qarsim
