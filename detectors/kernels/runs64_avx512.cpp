// The AVX-512 add-compare-select runs of 64 states, the 64 metrics and
// survivor registers held in eight named vector registers each: the
// per-sample run of the hard-decision and the recording pass, and whole
// blocks of the hard-decision pass (with or without each block's
// checkpoint), over one reference block for every
// sample or with each sample's reference outputs formed from its taps
// inside the run. This file alone is compiled with
// -mavx512f -mavx512dq -mavx512bw -mavx512vl (never -mfma): it holds nothing
// but the kernels and helpers of internal linkage.
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/acs_steps_avx512.h"
#include "detectors/kernels/tap_outputs_avx512.h"

#if defined(QARSIM_X86_KERNELS)

#include <immintrin.h>

namespace qarsim {

namespace {

// The 64 metrics m0 .. m7 and registers r0 .. r7 of a 64-state side held
// in vector registers, stored to metric and registers (64 each, written).
inline __attribute__((always_inline)) void storeSide64(double *metric, PathRegister *registers, __m512d m0, __m512d m1,
                                                       __m512d m2, __m512d m3, __m512d m4, __m512d m5, __m512d m6,
                                                       __m512d m7, __m512i r0, __m512i r1, __m512i r2, __m512i r3,
                                                       __m512i r4, __m512i r5, __m512i r6, __m512i r7)
{
    _mm512_storeu_pd(metric, m0);
    _mm512_storeu_pd(metric + 8, m1);
    _mm512_storeu_pd(metric + 16, m2);
    _mm512_storeu_pd(metric + 24, m3);
    _mm512_storeu_pd(metric + 32, m4);
    _mm512_storeu_pd(metric + 40, m5);
    _mm512_storeu_pd(metric + 48, m6);
    _mm512_storeu_pd(metric + 56, m7);
    _mm512_storeu_si512(registers, r0);
    _mm512_storeu_si512(registers + 8, r1);
    _mm512_storeu_si512(registers + 16, r2);
    _mm512_storeu_si512(registers + 24, r3);
    _mm512_storeu_si512(registers + 32, r4);
    _mm512_storeu_si512(registers + 40, r5);
    _mm512_storeu_si512(registers + 48, r6);
    _mm512_storeu_si512(registers + 56, r7);
}

// The hard-decision pass for S = 64 with the metrics and survivor
// registers of the states held in vector registers across the run (vector v
// holds the states 8v .. 8v + 7) and written to the sides once at its end.
// The survivor's metric is min(c2, c1), that is c2 where c2 < c1 and c1
// otherwise (ties and values that are not numbers included): the same
// value as the selection by c1 - c2 > 0 for every pair of doubles, since
// c1 - c2 > 0 exactly when c1 > c2 (with gradual underflow a difference of
// two distinct numbers is never zero; inf - inf and any operation on a NaN
// compare false either way). So the metrics need not wait for the
// decisions, which only steer the registers.
//
// The run goes on as long as every new metric is a number in [+0.0,
// METRIC_INFINITY) (every state is then reached; the metrics' bits are
// checked as unsigned integers). A sample where one is not may leave a
// state unreached, whose metric and register must keep what the receiving
// side held: the run is then taken again from its start by runHardSamples,
// which keeps the sides in memory and follows the exact rules of every
// state. Until the end of the run nothing is written, so the sides still
// hold what they held on entry. An unreached state is rare: received
// samples or distances near METRIC_INFINITY, or not numbers.
//
// RECORD: the same run with the recorded differences written (run.differences,
// count * 64 doubles), their pointer bits where run.pointers is set
// (pointersWritten then set) and the check made on every candidate (butterfly64);
// where it fails, runSamples takes the run again from its start and writes
// the differences of every sample up to that one at least (a new metric is
// one of the candidates, so that it stops no earlier). AHEAD (a run that may
// write ahead, run.writeAhead): the check is made once, over every sample
// of the run, at its end, so that no sample waits for it; where it fails,
// what the run wrote beyond the samples runSamples does stays there.
// BOUNDED (with AHEAD): no check, for a run that recordingBounded has found
// to stand. ORDER (with AHEAD, run.pointerOrder): the differences in the
// order of the pointer bits.
template <bool RECORD = false, bool AHEAD = false, bool BOUNDED = false, bool ORDER = false>
int32_t runHard64InRegisters(const AcsRun &run, bool &reachedAll, bool *pointersWritten = nullptr)
{
    const int32_t start = run.current;
    // Each vector by name, so that all of them stay in vector registers.
    const double *fromMetric = run.metric[start];
    const PathRegister *fromRegisters = run.registers[start];
    __m512d m0 = _mm512_loadu_pd(fromMetric), m1 = _mm512_loadu_pd(fromMetric + 8);
    __m512d m2 = _mm512_loadu_pd(fromMetric + 16), m3 = _mm512_loadu_pd(fromMetric + 24);
    __m512d m4 = _mm512_loadu_pd(fromMetric + 32), m5 = _mm512_loadu_pd(fromMetric + 40);
    __m512d m6 = _mm512_loadu_pd(fromMetric + 48), m7 = _mm512_loadu_pd(fromMetric + 56);
    __m512i r0 = _mm512_loadu_si512(fromRegisters), r1 = _mm512_loadu_si512(fromRegisters + 8);
    __m512i r2 = _mm512_loadu_si512(fromRegisters + 16), r3 = _mm512_loadu_si512(fromRegisters + 24);
    __m512i r4 = _mm512_loadu_si512(fromRegisters + 32), r5 = _mm512_loadu_si512(fromRegisters + 40);
    __m512i r6 = _mm512_loadu_si512(fromRegisters + 48), r7 = _mm512_loadu_si512(fromRegisters + 56);
    // What the last sample reads: the receiving side of the last sample but
    // one, kept here until the run is known to stand.
    alignas(64) double lastRead[64];
    alignas(64) PathRegister lastReadRegisters[64];
    const double *refs = run.references;
    uint32_t newestMask = run.newestMask;
    // The pointer bits (8 bytes per sample) to run.pointers, or where no
    // one reads them.
    alignas(8) uint8_t unread[8];
    uint8_t *const pointerBytes = run.pointers != nullptr ? reinterpret_cast<uint8_t *>(run.pointers) : unread;
    // AHEAD: the bits of every candidate of the run so far.
    __m512i runLargest = _mm512_setzero_si512();
    for (int32_t s = 0; s < run.count; ++s) {
        if (s + 1 == run.count) {
            storeSide64(lastRead, lastReadRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
        }
        const __m512d rRe = _mm512_set1_pd(run.receivedRe[s]);
        const __m512d rIm = _mm512_set1_pd(run.receivedIm[s]);
        const __m512i newestBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(newestMask) << 32));
        __m512d n0, n1, n2, n3, n4, n5, n6, n7;
        __m512i q0, q1, q2, q3, q4, q5, q6, q7;
        __m512i largest = AHEAD ? runLargest : _mm512_setzero_si512();
        double *differences = RECORD ? run.differences + static_cast<size_t>(s) * 64 : nullptr;
        uint8_t *pointers =
            RECORD ? pointerBytes + (run.pointers != nullptr ? static_cast<size_t>(s) * 8 : 0) : nullptr;
        butterfly64<RECORD, !BOUNDED, ORDER>(m0, m4, r0, r4, BlockButterfly64{refs, 0}, 0, rRe, rIm, newestBit,
                                             n0, n1, q0, q1, largest, differences, pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m1, m5, r1, r5, BlockButterfly64{refs, 8}, 8, rRe, rIm, newestBit,
                                             n2, n3, q2, q3, largest, differences, pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m2, m6, r2, r6, BlockButterfly64{refs, 16}, 16, rRe, rIm, newestBit,
                                             n4, n5, q4, q5, largest, differences, pointers);
        butterfly64<RECORD, !BOUNDED, ORDER>(m3, m7, r3, r7, BlockButterfly64{refs, 24}, 24, rRe, rIm, newestBit,
                                             n6, n7, q6, q7, largest, differences, pointers);
        if (AHEAD) {
            runLargest = largest;
        } else if (!allBelowInfinity(largest)) {
            return RECORD ? recordSamplesAvx512(run, reachedAll) : hardSamplesAvx512(run, reachedAll);
        }
        m0 = n0, m1 = n1, m2 = n2, m3 = n3, m4 = n4, m5 = n5, m6 = n6, m7 = n7;
        r0 = q0, r1 = q1, r2 = q2, r3 = q3, r4 = q4, r5 = q5, r6 = q6, r7 = q7;
        refs += run.referenceStride;
        newestMask <<= 1;
    }
    if (AHEAD && !BOUNDED && !allBelowInfinity(runLargest)) {
        // The sides still hold what they held on entry.
        return recordSamplesAvx512(run, reachedAll);
    }
    const int32_t last = start ^ (run.count & 1);
    std::memcpy(run.metric[last ^ 1], lastRead, sizeof lastRead);
    std::memcpy(run.registers[last ^ 1], lastReadRegisters, sizeof lastReadRegisters);
    double *toMetric = run.metric[last];
    PathRegister *toRegisters = run.registers[last];
    storeSide64(toMetric, toRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
    reachedAll = true;
    if (RECORD) {
        *pointersWritten = true;
    }
    return run.count;
}

// Whether every candidate of a 64-state recording run is known beforehand
// to be a number in [+0.0, METRIC_INFINITY): a time-invariant channel, at
// most 32 samples, every metric of the side in force a number in [+0.0,
// 2^994), every part of the received samples and the reference outputs at
// most 2^493 (RECORDING_PART_LIMIT) in magnitude (none that is not a
// number; the reference outputs as the caller found them). Then every |r - ref|
// is at most 2^494 and each distance at most 2^989; a metric grows by at
// most a distance per sample, rounded up by at most 2^-53 of itself, so
// that every candidate of the 32 samples stays below (2^994 + 32 * 2^989)
// (1 + 2^-53)^32 < 2^995 (1 + 2^-48), below METRIC_INFINITY = 1e300, and is
// at least +0.0 as every metric and distance is: what the check on every
// candidate would find.
bool recordingBounded(const AcsRun &run)
{
    if (run.referenceStride != 0 || run.count > 32 || !run.referencesSmall) {
        return false;
    }
    const __m512i magnitudeBits = _mm512_set1_epi64(static_cast<long long>(0x7FFFFFFFFFFFFFFFu));
    const __m512i partLimit = _mm512_set1_epi64(static_cast<long long>(uint64_t{1023 + 493} << 52));
    const __m512i metricLimit = _mm512_set1_epi64(static_cast<long long>(uint64_t{1023 + 994} << 52));
    __m512i metrics = _mm512_setzero_si512();
    __m512i parts = _mm512_setzero_si512();
    const double *metric = run.metric[run.current];
    for (int32_t v = 0; v < 8; ++v) {
        metrics = _mm512_mask_max_epu64(metrics, 0xFF, metrics, _mm512_loadu_si512(metric + 8 * v));
    }
    for (int32_t s = 0; s < run.count; s += 8) {
        const auto lanes = static_cast<__mmask8>(run.count - s >= 8 ? 0xFF : (1u << (run.count - s)) - 1u);
        const __m512i re = _mm512_and_epi64(_mm512_maskz_loadu_epi64(lanes, run.receivedRe + s), magnitudeBits);
        const __m512i im = _mm512_and_epi64(_mm512_maskz_loadu_epi64(lanes, run.receivedIm + s), magnitudeBits);
        parts = _mm512_mask_max_epu64(parts, 0xFF, parts, re);
        parts = _mm512_mask_max_epu64(parts, 0xFF, parts, im);
    }
    return _mm512_cmpge_epu64_mask(metrics, metricLimit) == 0 && _mm512_cmpgt_epu64_mask(parts, partLimit) == 0;
}

// acsHardBlocksAvx512 for S = 64 (Outputs BlockOutputs64) and
// acsHardTapBlocksAvx512 for S = 64 (TapOutputs64): the samples as in
// runHard64InRegisters, each sample's reference outputs from outputs, the
// metrics and registers of the side in force in vector registers across the
// blocks, both sides written after every block whose samples all pass the
// check (every new metric in [+0.0, METRIC_INFINITY)), so that at a block
// that fails they hold the start of that block. Where checkpoints is set
// (hardCheckpointBlocks64Avx512), the metrics of the side in force at each
// block's start go to checkpoints + 64 (firstBlock + k) first.
template <typename Outputs>
int32_t hardBlocks64(const AcsRun &run, Outputs &outputs, int32_t firstBlock, int32_t blocks, uint32_t *words,
                     double *checkpoints = nullptr)
{
    const int32_t side = run.current;
    double *metric = run.metric[side];
    PathRegister *registers = run.registers[side];
    __m512d m0 = _mm512_loadu_pd(metric), m1 = _mm512_loadu_pd(metric + 8);
    __m512d m2 = _mm512_loadu_pd(metric + 16), m3 = _mm512_loadu_pd(metric + 24);
    __m512d m4 = _mm512_loadu_pd(metric + 32), m5 = _mm512_loadu_pd(metric + 40);
    __m512d m6 = _mm512_loadu_pd(metric + 48), m7 = _mm512_loadu_pd(metric + 56);
    __m512i r0 = _mm512_loadu_si512(registers), r1 = _mm512_loadu_si512(registers + 8);
    __m512i r2 = _mm512_loadu_si512(registers + 16), r3 = _mm512_loadu_si512(registers + 24);
    __m512i r4 = _mm512_loadu_si512(registers + 32), r5 = _mm512_loadu_si512(registers + 40);
    __m512i r6 = _mm512_loadu_si512(registers + 48), r7 = _mm512_loadu_si512(registers + 56);
    // The side the last sample of a block reads (the other side after it).
    alignas(64) double lastRead[64];
    alignas(64) PathRegister lastReadRegisters[64];
    const __m512i firstBit = _mm512_set1_epi64(static_cast<long long>(static_cast<uint64_t>(1) << 32));
    for (int32_t k = 0; k < blocks; ++k) {
        if (checkpoints != nullptr) {
            double *to = checkpoints + 64 * static_cast<size_t>(firstBlock + k);
            _mm512_storeu_pd(to, m0), _mm512_storeu_pd(to + 8, m1), _mm512_storeu_pd(to + 16, m2);
            _mm512_storeu_pd(to + 24, m3), _mm512_storeu_pd(to + 32, m4), _mm512_storeu_pd(to + 40, m5);
            _mm512_storeu_pd(to + 48, m6), _mm512_storeu_pd(to + 56, m7);
        }
        // Block-start step: state 0's older word leaves, every current
        // word becomes the older one (the upper half of a register moves
        // to the lower).
        words[firstBlock + k] = static_cast<uint32_t>(_mm512_cvtsi512_si32(r0));
        r0 = _mm512_mask_srli_epi64(r0, 0xFF, r0, 32);
        r1 = _mm512_mask_srli_epi64(r1, 0xFF, r1, 32);
        r2 = _mm512_mask_srli_epi64(r2, 0xFF, r2, 32);
        r3 = _mm512_mask_srli_epi64(r3, 0xFF, r3, 32);
        r4 = _mm512_mask_srli_epi64(r4, 0xFF, r4, 32);
        r5 = _mm512_mask_srli_epi64(r5, 0xFF, r5, 32);
        r6 = _mm512_mask_srli_epi64(r6, 0xFF, r6, 32);
        r7 = _mm512_mask_srli_epi64(r7, 0xFF, r7, 32);
        const size_t at = 32 * static_cast<size_t>(k);
        const double *receivedRe = run.receivedRe + at;
        const double *receivedIm = run.receivedIm + at;
        __m512i newestBit = firstBit;
        __m512i largest = _mm512_setzero_si512();
        outputs.block(at);
        for (int32_t s = 0; s < 32; ++s) {
            if (s == 31) {
                storeSide64(lastRead, lastReadRegisters, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6,
                            r7);
            }
            const auto sample = outputs.sample(s);
            const __m512d rRe = _mm512_set1_pd(receivedRe[s]);
            const __m512d rIm = _mm512_set1_pd(receivedIm[s]);
            __m512d n0, n1, n2, n3, n4, n5, n6, n7;
            __m512i q0, q1, q2, q3, q4, q5, q6, q7;
            butterfly64(m0, m4, r0, r4, Outputs::butterfly(sample, 0), 0, rRe, rIm, newestBit, n0, n1, q0, q1,
                        largest);
            butterfly64(m1, m5, r1, r5, Outputs::butterfly(sample, 1), 8, rRe, rIm, newestBit, n2, n3, q2, q3,
                        largest);
            butterfly64(m2, m6, r2, r6, Outputs::butterfly(sample, 2), 16, rRe, rIm, newestBit, n4, n5, q4, q5,
                        largest);
            butterfly64(m3, m7, r3, r7, Outputs::butterfly(sample, 3), 24, rRe, rIm, newestBit, n6, n7, q6, q7,
                        largest);
            m0 = n0, m1 = n1, m2 = n2, m3 = n3, m4 = n4, m5 = n5, m6 = n6, m7 = n7;
            r0 = q0, r1 = q1, r2 = q2, r3 = q3, r4 = q4, r5 = q5, r6 = q6, r7 = q7;
            newestBit = _mm512_add_epi64(newestBit, newestBit);
        }
        if (!allBelowInfinity(largest)) {
            return k;
        }
        // 32 samples: the side in force is the one the block started on.
        storeSide64(metric, registers, m0, m1, m2, m3, m4, m5, m6, m7, r0, r1, r2, r3, r4, r5, r6, r7);
        std::memcpy(run.metric[side ^ 1], lastRead, sizeof lastRead);
        std::memcpy(run.registers[side ^ 1], lastReadRegisters, sizeof lastReadRegisters);
    }
    return blocks;
}

} // namespace

int32_t run64Avx512(const AcsRun &run, bool &reachedAll, bool &pointersWritten, bool &orderWritten)
{
    if (run.differences == nullptr) {
        return runHard64InRegisters(run, reachedAll);
    }
    if (!run.writeAhead) {
        return runHard64InRegisters<true>(run, reachedAll, &pointersWritten);
    }
    const bool bounded = recordingBounded(run);
    if (run.pointerOrder && run.pointers != nullptr) {
        const int32_t done = bounded ? runHard64InRegisters<true, true, true, true>(run, reachedAll, &pointersWritten)
                                     : runHard64InRegisters<true, true, false, true>(run, reachedAll, &pointersWritten);
        // Where the run stood; otherwise runSamples wrote the states' order.
        orderWritten = pointersWritten;
        return done;
    }
    return bounded ? runHard64InRegisters<true, true, true>(run, reachedAll, &pointersWritten)
                   : runHard64InRegisters<true, true>(run, reachedAll, &pointersWritten);
}

int32_t hardBlocks64Avx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    BlockOutputs64 outputs{run.references};
    return hardBlocks64(run, outputs, firstBlock, blocks, words);
}

int32_t hardCheckpointBlocks64Avx512(const AcsRun &run, int32_t firstBlock, int32_t blocks, uint32_t *words,
                                     double *checkpointMetrics)
{
    BlockOutputs64 outputs{run.references};
    return hardBlocks64(run, outputs, firstBlock, blocks, words, checkpointMetrics);
}

int32_t hardTapBlocks64Avx512(const AcsRun &run, const double *tapRe, const double *tapIm, size_t tapStride,
                              const double *alphabet, int32_t firstBlock, int32_t blocks, uint32_t *words)
{
    TapOutputs64 outputs(tapRe, tapIm, tapStride, alphabet);
    return hardBlocks64(run, outputs, firstBlock, blocks, words);
}

} // namespace qarsim

#endif
