// The random trials of the whole-block runs over a channel given per
// sample (the kernel tables' hardTapBlocks, hardSmallTapBlocks and
// recordTapBlocks), for any number of taps: a
// channel of one CIR per sample and the received samples, both from a few
// awkward values or drawn, in some trials one tap (real or imaginary part)
// or one received sample huge, infinite or not a number; the taps laid out
// as the runs take them; the reference outputs of computeReferenceOutputs
// and each sample's reference block from them; and both sides' start
// metrics (from a table of values of [+0.0, METRIC_INFINITY)) and
// registers. Taps of both signs of zero and of values that tie, alphabets
// whose values cannot stand in for each other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/trellis.h"
#include "reference_outputs_statement.h"

using namespace qarsim;

struct TapBlockTrial {
    SymbolAlphabet alphabet;
    int32_t blocks;       // whole blocks of 32 samples in the run
    int32_t firstBlock;   // the run's first block
    int32_t current;      // the side in force before the run
    size_t n;             // samples in the run (32 blocks)
    OwnedComplexMatrix cir;
    OwnedComplexMatrix ref0;
    OwnedComplexMatrix ref1;
    std::vector<double> received;   // n real parts, then n imaginary parts
    std::vector<double> tapRe;      // tap k of sample q at k * n + q
    std::vector<double> tapIm;
    std::vector<double> startMetric;           // 2 S: side 0, then side 1
    std::vector<PathRegister> startRegisters;  // likewise
    std::vector<double> refs;                  // the block referencesAt fills

    // The reference block of sample i (referenceDoublesPerSample doubles),
    // valid until the next call.
    const double *referencesAt(int32_t i)
    {
        const size_t s = startMetric.size() / 2;
        for (size_t m = 0; m < s; ++m) {
            refs[m] = ref0.re[m][i];
            refs[s + m] = ref0.im[m][i];
            refs[2 * s + m] = ref1.re[m][i];
            refs[3 * s + m] = ref1.im[m][i];
        }
        return refs.data();
    }
};

// Trial `trial` of a trellis of 2^(taps - 1) states, drawn from rng and
// gauss, into t (written). Trials from 60 on are long runs (8, 11 or 14
// blocks, which a variant may take by other means than short ones), their
// disturbance in the first, the second, a middle, the last but one or the
// last block.
inline void drawTapBlockTrial(std::mt19937 &rng, std::normal_distribution<double> &gauss, int32_t taps, int trial,
                              TapBlockTrial &t)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double metrics[] = {0.0, tiny, 1.0, 1.0, 2.5, 1e3, 9.999999999999999e299};
    const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0};
    const SymbolAlphabet alphabets[] = {{{-1.0, 1.0}}, {{0.0, 1.0}}, {{0.3, -1.7}}, {{-0.0, 2.5}}};
    const double disturbances[] = {0.0, 1e200, 9.99e149, nan, inf};
    enum Place { TAP_RE, TAP_IM, RECEIVED };
    const int32_t states = 1 << (taps - 1);
    const size_t s = static_cast<size_t>(states);
    t.alphabet = alphabets[trial % 4];
    const double disturbance = disturbances[(trial / 4) % 5];
    const auto place = static_cast<Place>((trial / 20) % 3);
    const bool drawn = trial % 3 == 0;
    const bool longRun = trial >= 60;
    t.blocks = longRun ? 8 + trial % 3 * 3 : 1 + trial % 4;
    t.firstBlock = trial % 3;
    t.current = trial % 2;
    const int32_t count = 32 * t.blocks;
    const size_t n = static_cast<size_t>(count);
    t.n = n;
    const auto value = [&]() { return drawn ? gauss(rng) : values[rng() % 5]; };
    ASSERT_TRUE(createComplexMatrix(taps, count, t.cir) && createComplexMatrix(states, count, t.ref0) &&
                createComplexMatrix(states, count, t.ref1));
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t q = 0; q < count; ++q) {
            t.cir.re[k][q] = value();
            t.cir.im[k][q] = value();
        }
    }
    t.received.assign(2 * n, 0.0);
    for (double &r : t.received) {
        r = value();
    }
    if (disturbance != 0.0) {
        int32_t q = static_cast<int32_t>(rng() % n);
        if (longRun) {
            const int32_t at[] = {0, 1, t.blocks / 2, t.blocks - 2, t.blocks - 1};
            q = 32 * at[(trial / 3) % 5] + q % 32;
        }
        const int32_t k = static_cast<int32_t>(rng() % static_cast<uint32_t>(taps));
        if (place == TAP_RE) {
            t.cir.re[k][q] = disturbance;
        } else if (place == TAP_IM) {
            t.cir.im[k][q] = disturbance;
        } else {
            t.received[static_cast<size_t>(q) + n * (rng() % 2)] = disturbance;
        }
    }
    t.tapRe.assign(static_cast<size_t>(taps) * n, 0.0);
    t.tapIm.assign(t.tapRe.size(), 0.0);
    for (int32_t k = 0; k < taps; ++k) {
        for (int32_t q = 0; q < count; ++q) {
            t.tapRe[static_cast<size_t>(k) * n + static_cast<size_t>(q)] = t.cir.re[k][q];
            t.tapIm[static_cast<size_t>(k) * n + static_cast<size_t>(q)] = t.cir.im[k][q];
        }
    }
    ComplexMatrix refBit0 = t.ref0;
    ComplexMatrix refBit1 = t.ref1;
    computeReferenceOutputs(t.cir, refBit0, refBit1, t.alphabet);
    t.startMetric.assign(2 * s, 0.0);
    t.startRegisters.assign(2 * s, PathRegister{});
    for (size_t m = 0; m < 2 * s; ++m) {
        t.startMetric[m] = metrics[rng() % (sizeof metrics / sizeof metrics[0])];
        t.startRegisters[m] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    }
    t.refs.assign(referenceDoublesPerSample(states), 0.0);
}
