// The recorded whole-block runs of the soft-output pass over a channel
// given per sample (the kernel tables' recordTapBlocks): on their own
// against the generic kernel taken sample by sample with a literal
// statement of what a recorded block holds, and inside the soft-output
// detector against the generic detector over the same time-variant
// channel, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "detector_inputs.h"
#include "detectors/forward_pass.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "reference_outputs_statement.h"
#include "detectors/sova.h"
#include "kernel_variants.h"
#include "tap_block_trials.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

long differingDoubles(const double *a, const double *b, size_t count)
{
    long differing = 0;
    for (size_t k = 0; k < count; ++k) {
        differing += sameBits(a[k], b[k]) ? 0 : 1;
    }
    return differing;
}

// What a recorded run of whole blocks leaves: both sides (2 S metrics and
// registers, side `current` in force), the decision words, and per block b
// its differences in ring slot b % ringBlocks (32 S doubles, state order
// or the order of the pointer bits), its pointer bits (32 S / 16 chunks
// from 32 b S / 16), its checkpoint (the S metrics before it) and state
// 0's older word after it; done: the blocks that stand.
struct Recorded {
    std::vector<double> metric;
    std::vector<PathRegister> registers;
    std::vector<uint32_t> words;
    std::vector<double> ring;
    std::vector<uint16_t> pointers;
    std::vector<double> checkpoints;
    std::vector<uint32_t> stateZeroWords;
    int32_t done = 0;
};

Recorded emptyRecording(const std::vector<double> &metric, const std::vector<PathRegister> &registers, int32_t states,
                        int32_t blockCount, int32_t ringBlocks)
{
    const size_t s = static_cast<size_t>(states);
    const size_t nb = static_cast<size_t>(blockCount);
    Recorded r;
    r.metric = metric;
    r.registers = registers;
    r.words.assign(nb + 1, 0xDEADBEEFu);
    r.ring.assign(static_cast<size_t>(ringBlocks) * 32 * s, -7.25);
    r.pointers.assign(nb * 32 * pointerChunksPerSample(states), 0xA5A5u);
    r.checkpoints.assign(nb * s, -3.5);
    r.stateZeroWords.assign(nb + 1, 0xFEEDFACEu);
    return r;
}

// The literal statement: blocks of 32 samples from block firstBlock on,
// each after its block-start step, by acsRunGeneric one sample at a time.
// A block stands when both candidates c1 = m(p) + |ref(p) - r|^2 and c2 =
// m(p + S/2) + |ref(p + S/2) - r|^2 of every state 2p + b at each of its
// samples are numbers in [+0.0, METRIC_INFINITY); its differences are then
// c1 - c2 and the pointer bit of a state is 1 where its difference is above
// 0. At the first block that does not stand, both sides are those of its
// start. referencesAt(i): the reference outputs of the i-th sample of the
// run (4 S doubles).
template <typename ReferencesAt>
Recorded recordAsGeneric(int32_t states, int32_t current, int32_t firstBlock, int32_t blocks, int32_t ringBlocks,
                         bool pointerOrder, const std::vector<double> &startMetric,
                         const std::vector<PathRegister> &startRegisters, const double *receivedRe,
                         const double *receivedIm, ReferencesAt referencesAt)
{
    const size_t s = static_cast<size_t>(states);
    const size_t chunks = pointerChunksPerSample(states);
    const int32_t half = states / 2;
    Recorded expected = emptyRecording(startMetric, startRegisters, states, firstBlock + blocks, ringBlocks);
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = firstBlock + k;
        std::vector<double> metric = expected.metric;
        std::vector<PathRegister> registers = expected.registers;
        const std::vector<double> checkpoint(metric.begin() + static_cast<std::ptrdiff_t>(current * states),
                                             metric.begin() + static_cast<std::ptrdiff_t>((current + 1) * states));
        PathRegister *side = registers.data() + static_cast<size_t>(current) * s;
        const uint32_t word = side[0].older;
        for (size_t n = 0; n < s; ++n) {
            side[n] = PathRegister{side[n].current, 0u};
        }
        std::vector<double> ring(32 * s);
        std::vector<uint16_t> pointers(32 * chunks, 0);
        bool stands = true;
        int32_t cur = current;
        for (int32_t q = 0; q < 32 && stands; ++q) {
            const int32_t i = 32 * k + q;
            const double *refs = referencesAt(i);
            const double *from = metric.data() + static_cast<size_t>(cur) * s;
            for (int32_t n = 0; n < states; ++n) {
                const int32_t p = n >> 1;
                const double *refRe = refs + static_cast<size_t>(2 * (n & 1)) * s;
                const double *refIm = refRe + s;
                const double c1 = from[p] + forward_pass_detail::branchDistance(refRe[p], refIm[p], receivedRe[i],
                                                                                receivedIm[i]);
                const double c2 = from[p + half] + forward_pass_detail::branchDistance(
                                                       refRe[p + half], refIm[p + half], receivedRe[i], receivedIm[i]);
                for (double c : {c1, c2}) {
                    stands = stands && !std::signbit(c) && c < METRIC_INFINITY;
                }
            }
            std::vector<double> differences(s);
            AcsRun run{};
            run.states = states;
            run.metric[0] = metric.data();
            run.metric[1] = metric.data() + s;
            run.registers[0] = registers.data();
            run.registers[1] = registers.data() + s;
            run.current = cur;
            run.references = refs;
            run.receivedRe = receivedRe + i;
            run.receivedIm = receivedIm + i;
            run.count = 1;
            run.newestMask = 1u << q;
            run.differences = differences.data();
            bool all = true;
            acsRunGeneric(run, all);
            stands = stands && all;
            cur ^= 1;
            for (int32_t n = 0; n < states; ++n) {
                const int32_t at = pointerPosition(n);
                const double d = differences[static_cast<size_t>(n)];
                ring[static_cast<size_t>(q) * s + static_cast<size_t>(pointerOrder ? at : n)] = d;
                if (d > 0) {
                    pointers[static_cast<size_t>(q) * chunks + static_cast<size_t>(at / 16)] |=
                        static_cast<uint16_t>(1u << (at % 16));
                }
            }
        }
        if (!stands) {
            break;
        }
        const size_t slot = static_cast<size_t>(b % ringBlocks) * 32 * s;
        std::copy(ring.begin(), ring.end(), expected.ring.begin() + static_cast<std::ptrdiff_t>(slot));
        std::copy(pointers.begin(), pointers.end(),
                  expected.pointers.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(b) * 32 * chunks));
        std::copy(checkpoint.begin(), checkpoint.end(),
                  expected.checkpoints.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(b) * s));
        expected.words[static_cast<size_t>(b)] = word;
        expected.stateZeroWords[static_cast<size_t>(b)] = registers[static_cast<size_t>(current) * s].older;
        expected.metric = metric;
        expected.registers = registers;
        ++expected.done;
    }
    return expected;
}

// The blocks done, both sides word for word, and of every block done its
// word, state-0 word, checkpoint, differences and pointer bits.
void expectRecordedAsGeneric(const Recorded &got, const Recorded &expected, int32_t states, int32_t firstBlock,
                             int32_t ringBlocks, const std::string &where)
{
    ASSERT_EQ(got.done, expected.done) << where;
    const size_t s = static_cast<size_t>(states);
    const size_t chunks = pointerChunksPerSample(states);
    EXPECT_EQ(differingDoubles(got.metric.data(), expected.metric.data(), got.metric.size()), 0) << where;
    EXPECT_EQ(std::memcmp(got.registers.data(), expected.registers.data(), got.registers.size() * sizeof(PathRegister)),
              0)
        << where;
    for (int32_t k = 0; k < got.done; ++k) {
        const size_t b = static_cast<size_t>(firstBlock + k);
        const std::string block = where + ", block " + std::to_string(k);
        EXPECT_EQ(got.words[b], expected.words[b]) << block;
        EXPECT_EQ(got.stateZeroWords[b], expected.stateZeroWords[b]) << block;
        EXPECT_EQ(differingDoubles(got.checkpoints.data() + b * s, expected.checkpoints.data() + b * s, s), 0)
            << block;
        const size_t slot = (b % static_cast<size_t>(ringBlocks)) * 32 * s;
        EXPECT_EQ(differingDoubles(got.ring.data() + slot, expected.ring.data() + slot, 32 * s), 0) << block;
        EXPECT_EQ(std::memcmp(got.pointers.data() + b * 32 * chunks, expected.pointers.data() + b * 32 * chunks,
                              32 * chunks * sizeof(uint16_t)),
                  0)
            << block;
    }
}

// The tentative paths a run wrote (pathBlocks[j] = 1): only for a block j
// whose next block the run took and which stood, and then the survivor
// path into state 0 at the end of block j + 1 over block j, traced back
// literally through the pointer bits, with its differences as the ring
// holds them.
void expectWrittenPathsTraced(const Recorded &got, const std::vector<uint16_t> &pathStates,
                              const std::vector<double> &pathValues, const std::vector<unsigned char> &pathBlocks,
                              int32_t states, int32_t firstBlock, int32_t ringBlocks, bool pointerOrder,
                              const std::string &where)
{
    const size_t s = static_cast<size_t>(states);
    const size_t chunks = pointerChunksPerSample(states);
    const int32_t stateBits = floorLog2(states);
    for (int32_t j = 0; j < static_cast<int32_t>(pathBlocks.size()); ++j) {
        if (pathBlocks[static_cast<size_t>(j)] == 0) {
            continue;
        }
        const std::string block = where + ", path of block " + std::to_string(j);
        ASSERT_TRUE(j >= firstBlock && j + 1 < firstBlock + got.done) << block;
        const size_t slot = static_cast<size_t>(j % ringBlocks) * 32 * s;
        int32_t state = 0;
        for (int32_t t = 32 * (j + 2) - 1; t >= 32 * j; --t) {
            const auto at = static_cast<size_t>(t);
            if (t < 32 * (j + 1)) {
                const size_t q = static_cast<size_t>(t - 32 * j);
                const int32_t entry = pointerOrder ? pointerPosition(state) : state;
                EXPECT_EQ(pathStates[at], state) << block << ", sample " << t;
                EXPECT_TRUE(sameBits(pathValues[at], got.ring[slot + q * s + static_cast<size_t>(entry)]))
                    << block << ", sample " << t;
            }
            const int32_t position = pointerPosition(state);
            const uint32_t bit = (got.pointers[at * chunks + static_cast<size_t>(position / 16)] >> (position % 16)) & 1u;
            state = (state >> 1) | static_cast<int32_t>(bit << (stateBits - 1));
        }
    }
}

} // namespace

// Each entry against the literal statement, for every trellis its table
// names: blocks of 32 samples with their block-start steps, each sample's
// reference outputs formed by the kernel from its own taps, the literal
// statement over those of computeReferenceOutputs. Taps of both signs of
// zero and of values that tie, alphabets whose values cannot stand in for
// each other, metrics from a table of values of [+0.0, METRIC_INFINITY),
// both orders of the differences, rings of several sizes, and in some runs
// one tap (real or imaginary part) or one received sample huge, infinite or
// not a number, so that blocks fail at their first or a later block. Runs
// of one to four blocks, and of 8, 11 and 14 (which a variant may take as
// runs that keep survivor registers in their last two blocks only and
// trace the words back) disturbed at their first, second, a middle, their
// second-last or their last block; most runs take the tentative paths they
// trace, each checked against a literal trace through the pointer bits.
TEST(TapRecordedBlocks, RunsLeaveTheRecordingAndBothSidesAsTheGenericKernel)
{
    std::mt19937 rng(2027);
    std::normal_distribution<double> gauss;
    forEachTableWith(&KernelTable::recordTapBlocks, [&](const KernelTable &kernels) {
        for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
            const int32_t states = 1 << (taps - 1);
            if (!serves(kernels.recordTapBlockStates, states)) {
                continue;
            }
            const size_t s = static_cast<size_t>(states);
            for (int trial = 0; trial < 120; ++trial) {
                TapBlockTrial t;
                drawTapBlockTrial(rng, gauss, taps, trial, t);
                if (HasFatalFailure()) {
                    return;
                }
                const bool pointerOrder = (trial / 3) % 2 == 0;
                const int32_t ringBlocks = t.blocks + 1 + trial % 5;
                const size_t n = t.n;

                const Recorded expected = recordAsGeneric(
                    states, t.current, t.firstBlock, t.blocks, ringBlocks, pointerOrder, t.startMetric,
                    t.startRegisters, t.received.data(), t.received.data() + n,
                    [&](int32_t i) { return t.referencesAt(i); });

                Recorded got =
                    emptyRecording(t.startMetric, t.startRegisters, states, t.firstBlock + t.blocks, ringBlocks);
                AcsRun run{};
                run.states = states;
                run.metric[0] = got.metric.data();
                run.metric[1] = got.metric.data() + s;
                run.registers[0] = got.registers.data();
                run.registers[1] = got.registers.data() + s;
                run.current = t.current;
                run.receivedRe = t.received.data();
                run.receivedIm = t.received.data() + n;
                run.pointerOrder = pointerOrder;
                // In every fourth run no tentative paths.
                const bool withPaths = trial % 4 != 1;
                const size_t samples = 32 * static_cast<size_t>(t.firstBlock + t.blocks);
                std::vector<uint16_t> pathStates(samples, 0xFFFF);
                std::vector<double> pathValues(samples, -7.25);
                std::vector<unsigned char> pathBlocks(static_cast<size_t>(t.firstBlock + t.blocks), 0);
                const RecordedBlocks to{got.ring.data(),
                                        ringBlocks,
                                        got.pointers.data(),
                                        got.checkpoints.data(),
                                        got.stateZeroWords.data(),
                                        withPaths ? pathStates.data() : nullptr,
                                        withPaths ? pathValues.data() : nullptr,
                                        withPaths ? pathBlocks.data() : nullptr};
                got.done = kernels.recordTapBlocks(run, t.tapRe.data(), t.tapIm.data(), n, taps, t.alphabet.value,
                                                   t.firstBlock, t.blocks, got.words.data(), to);
                const std::string trialName = std::to_string(states) + " states, trial " + std::to_string(trial) +
                                              ", " + std::to_string(t.blocks) + " blocks";
                expectRecordedAsGeneric(got, expected, states, t.firstBlock, ringBlocks, trialName);
                expectWrittenPathsTraced(got, pathStates, pathValues, pathBlocks, states, t.firstBlock, ringBlocks,
                                         pointerOrder, trialName);
            }
        }
    });
}

// The soft-output detector over a time-variant channel (the pieces of
// three snapshots, interpolated or side-extrapolated, and the trajectory
// they stand for) with every variant against the generic detector over
// the same source: the decisions and soft values bit for bit, at the sizes
// at which the pass records blocks in a ring (so that the recorded tap
// blocks serve it), with known symbols at both ends, one or a few huge or
// not-a-number received samples, and a huge or not-a-number tap.
TEST(TapRecordedBlocks, SoftOutputOverATimeVariantChannelMatchesTheGenericDetector)
{
    enum class Upset { NONE, HUGE_SAMPLES, NAN_SAMPLE, NAN_TAP, HUGE_TAP };
    const Upset upsets[] = {Upset::NONE, Upset::HUGE_SAMPLES, Upset::NAN_SAMPLE, Upset::NAN_TAP, Upset::HUGE_TAP};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(1954);
    std::normal_distribution<double> gauss;
    struct Size {
        int32_t taps;
        int32_t ndata;
    };
    for (const Size size : {Size{5, 9031}, Size{6, 4513}, Size{7, 2300}}) {
        const int32_t taps = size.taps;
        const int32_t ndata = size.ndata;
        for (Upset upset : upsets) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                InputRecipe recipe;
                recipe.taps = taps;
                recipe.ndata = ndata;
                recipe.alphabet = (rng() & 1u) != 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
                recipe.timeVariant = true;
                recipe.noise = 0.6;
                recipe.tails = TailValues::RANDOM;
                recipe.ninit = repeat == 0 ? 0 : 1 + static_cast<int32_t>(rng() % 40);
                recipe.nout = repeat == 0 ? 0 : 1 + static_cast<int32_t>(rng() % 40);
                recipe.seed = static_cast<uint32_t>(rng());
                DetectorInputs in = buildInputs(recipe);
                OwnedComplexMatrix snapshots;
                ASSERT_TRUE(createComplexMatrix(taps, 3, snapshots));
                for (int32_t k = 0; k < taps; ++k) {
                    for (int32_t c = 0; c < 3; ++c) {
                        snapshots.re[k][c] = gauss(rng);
                        snapshots.im[k][c] = gauss(rng);
                    }
                }
                if (upset == Upset::NAN_TAP || upset == Upset::HUGE_TAP) {
                    snapshots.re[static_cast<int32_t>(rng() % static_cast<uint32_t>(taps))][rng() % 3] =
                        upset == Upset::NAN_TAP ? nan : 1e200;
                }
                const HPoints none{0, nullptr};
                const CirPlan plan =
                    planCirTrajectory(repeat == 0 ? CIR_INTERPOLATION : CIR_EXTRAPOLATION, 3, ndata, none);
                CirPieceStorage storage;
                ASSERT_TRUE(formCirTrajectory(plan, snapshots, in.cir, none));
                ASSERT_EQ(formCirPieces(plan, snapshots, none, storage), PIECES_FORMED);
                std::uniform_int_distribution<int32_t> sample(0, ndata - 1);
                if (upset == Upset::HUGE_SAMPLES) {
                    for (int k = 0; k < 3; ++k) {
                        in.received.re[sample(rng)] = (rng() & 1u) != 0 ? 7e149 : -1e150;
                    }
                } else if (upset == Upset::NAN_SAMPLE) {
                    in.received.im[sample(rng)] = nan;
                }
                const double scale = repeat == 0 ? 1.0 : 0.5;
                for (bool fromPieces : {true, false}) {
                    const ReferenceSource source = fromPieces ? pieceReferences(storage.pieces, recipe.alphabet)
                                                              : trajectoryReferences(in.cir, recipe.alphabet);
                    std::vector<int32_t> expectedBits(static_cast<size_t>(ndata), -1);
                    std::vector<double> expectedSoft(static_cast<size_t>(ndata), -7.25);
                    SovaNotes notes{};
                    ASSERT_TRUE(detectSova(source, in.received, IntVector{ndata, expectedBits.data()}, in.mask,
                                           RealVector{ndata, expectedSoft.data()}, scale, KERNEL_GENERIC, &notes));
                    EXPECT_TRUE(notes.tentativePath);
                    for (KernelVariant variant : supportedVariants()) {
                        const std::string where = describe(recipe) + ", upset " +
                                                  std::to_string(static_cast<int>(upset)) +
                                                  (fromPieces ? ", pieces, " : ", trajectory, ") +
                                                  variantName(variant);
                        std::vector<int32_t> bits(static_cast<size_t>(ndata), -1);
                        std::vector<double> soft(static_cast<size_t>(ndata), -7.25);
                        ASSERT_TRUE(detectSova(source, in.received, IntVector{ndata, bits.data()}, in.mask,
                                               RealVector{ndata, soft.data()}, scale, variant))
                            << where;
                        EXPECT_EQ(bits, expectedBits) << where;
                        EXPECT_EQ(differingDoubles(soft.data(), expectedSoft.data(), soft.size()), 0) << where;
                    }
                }
            }
        }
    }
}

// The recorded runs over a time-invariant channel (the kernel tables'
// recordBlocks) against the literal statement over the same one reference
// block: runs of one to twelve blocks, and of 31 in a ring of 32 as the
// soft-output call hands them at 16 and 32 states (the long ones keep no
// survivor registers but in their last two blocks and trace the words back
// through the pointer bits), both orders of the differences, rings of several
// sizes, metrics from a table of values of [+0.0, METRIC_INFINITY), and in
// some runs one received sample or reference output huge, infinite or not
// a number, or a metric next to METRIC_INFINITY, so that the run stops at
// its first, a middle, its second-last or its last block.
TEST(TapRecordedBlocks, TimeInvariantRunsLeaveTheRecordingAndBothSidesAsTheGenericKernel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double metrics[] = {0.0, tiny, 1.0, 1.0, 2.5, 1e3, 9.999999999999999e299};
    const double disturbances[] = {0.0, 1e200, 9.99e149, nan, inf, -1e160};
    std::mt19937 rng(2031);
    std::normal_distribution<double> gauss;
    forEachTableWith(&KernelTable::recordBlocks, [&](const KernelTable &kernels) {
        for (int32_t states = 16; states <= MAX_STATES; states *= 2) {
            if (!serves(kernels.recordBlockStates, states)) {
                continue;
            }
            const size_t s = static_cast<size_t>(states);
            for (int trial = 0; trial < 84; ++trial) {
                const bool longRun = trial >= 72;
                const double disturbance = disturbances[trial % 6];
                const bool inReferences = (trial / 6) % 2 == 1;
                const bool pointerOrder = longRun ? (trial / 2) % 2 == 0 : (trial / 12) % 2 == 0;
                const int32_t blocks = longRun ? 31 : 1 + (trial * 5) % 12;
                const int32_t firstBlock = trial % 3;
                const int32_t ringBlocks = longRun ? 32 : blocks + 1 + trial % 5;
                const int32_t count = 32 * blocks;
                const size_t n = static_cast<size_t>(count);
                std::vector<double> refs(referenceDoublesPerSample(states));
                for (double &r : refs) {
                    r = gauss(rng);
                }
                std::vector<double> received(2 * n);
                for (double &r : received) {
                    r = gauss(rng);
                }
                // The block where the disturbance lies: the first, a
                // middle one, the second-last or the last.
                const int32_t where[] = {0, blocks / 2, blocks - 2 > 0 ? blocks - 2 : 0, blocks - 1};
                const int32_t block = longRun ? where[(trial / 3) % 4] : where[(trial / 24) % 3 + (trial % 2)];
                if (disturbance != 0.0) {
                    if (inReferences) {
                        refs[rng() % refs.size()] = disturbance;
                    } else {
                        const size_t q = 32 * static_cast<size_t>(block) + rng() % 32;
                        received[q + n * (rng() % 2)] = disturbance;
                    }
                }
                std::vector<double> startMetric(2 * s);
                std::vector<PathRegister> startRegisters(2 * s);
                for (size_t m = 0; m < 2 * s; ++m) {
                    startMetric[m] = metrics[rng() % (sizeof metrics / sizeof metrics[0])];
                    startRegisters[m] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
                }
                const int32_t current = trial % 2;
                const Recorded expected =
                    recordAsGeneric(states, current, firstBlock, blocks, ringBlocks, pointerOrder, startMetric,
                                    startRegisters, received.data(), received.data() + n,
                                    [&](int32_t) { return refs.data(); });

                Recorded got = emptyRecording(startMetric, startRegisters, states, firstBlock + blocks, ringBlocks);
                AcsRun run{};
                run.states = states;
                run.metric[0] = got.metric.data();
                run.metric[1] = got.metric.data() + s;
                run.registers[0] = got.registers.data();
                run.registers[1] = got.registers.data() + s;
                run.current = current;
                run.references = refs.data();
                run.receivedRe = received.data();
                run.receivedIm = received.data() + n;
                run.pointerOrder = pointerOrder;
                run.referencesSmall = partsSmall(refs.data(), refs.size());
                // Most runs also take the tentative paths they trace (in
                // every fourth none).
                const bool withPaths = trial % 4 != 3;
                const size_t samples = 32 * static_cast<size_t>(firstBlock + blocks);
                std::vector<uint16_t> pathStates(samples, 0xFFFF);
                std::vector<double> pathValues(samples, -7.25);
                std::vector<unsigned char> pathBlocks(static_cast<size_t>(firstBlock + blocks), 0);
                const RecordedBlocks to{got.ring.data(),
                                        ringBlocks,
                                        got.pointers.data(),
                                        got.checkpoints.data(),
                                        got.stateZeroWords.data(),
                                        withPaths ? pathStates.data() : nullptr,
                                        withPaths ? pathValues.data() : nullptr,
                                        withPaths ? pathBlocks.data() : nullptr};
                got.done = kernels.recordBlocks(run, firstBlock, blocks, got.words.data(), to);
                const std::string trialName = std::to_string(states) + " states, trial " + std::to_string(trial) +
                                              ", " + std::to_string(blocks) + " blocks, disturbed block " +
                                              std::to_string(block);
                expectRecordedAsGeneric(got, expected, states, firstBlock, ringBlocks, trialName);
                expectWrittenPathsTraced(got, pathStates, pathValues, pathBlocks, states, firstBlock, ringBlocks,
                                         pointerOrder, trialName);
            }
        }
    });
}
