// The add-compare-select kernels and the reference sources: every variant
// the CPU runs against the generic one and against the recorder pass over
// whole reference matrices, bit for bit (decisions, best state, recorded
// differences and branch metrics), on random blocks of 2 to 10 taps with
// tails, unreached states and samples that are huge or not numbers; and the
// reference blocks of every source kind against computeReferenceOutputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel/channel_kernels.h"
#include "detector_inputs.h"
#include "detectors/forward_pass.h"
#include "detectors/kernels/acs_kernels.h"
#include "detectors/kernels/kernel_table.h"
#include "detectors/kernels/map_kernels.h"
#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "kernel_variants.h"
#include "mex.h"
#include "sova_oracles.h"
#include "tap_block_trials.h"
#include "test_helpers.h"
#include "forward_pass_statement.h"

using namespace qarsim;

namespace {

// Counts the entries whose bit patterns differ.
long differingEntries(const std::vector<double> &a, const std::vector<double> &b)
{
    long count = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        count += sameBits(a[k], b[k]) ? 0 : 1;
    }
    return count + static_cast<long>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

struct PassResult {
    bool done = false;
    int32_t best = -1;
    std::vector<int32_t> bits;
    std::vector<double> differences; // sample-major
    std::vector<double> branch;      // sample-major
};

PassResult runPass(const ReferenceSource &source, const DetectorInputs &in, KernelVariant variant,
                   bool record = true)
{
    PassResult result;
    const size_t states = static_cast<size_t>(source.states);
    const size_t ndata = static_cast<size_t>(in.ndata);
    result.bits.assign(ndata, -1);
    // Filled with a pattern the pass must overwrite everywhere.
    result.differences.assign(ndata * states, -7.25);
    result.branch.assign(ndata * 2 * states, -7.25);
    PassRecording recording{};
    if (record) {
        recording.differences = result.differences.data();
        recording.branch = result.branch.data();
    }
    IntVector bits{in.ndata, result.bits.data()};
    result.done = runKernelPass(source, in.received, in.mask, bits, variant, recording, result.best);
    return result;
}

// Whether two arrays hold the same doubles bit for bit.
bool sameBitsAll(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t k = 0; k < a.size(); ++k) {
        if (!sameBits(a[k], b[k])) {
            return false;
        }
    }
    return true;
}

// The pass block by block as Max-Log-MAP without its dump asks for it:
// checkpoints, the marks of the blocks taken whole and a call after every
// block, nothing recorded per sample; and state 0's older word after every
// block. Then every block replayed from its checkpoint (branch metrics,
// sample-major from sample 0) beside the marks. At each call the pass
// makes, the block it names and what the caller may read of that block
// then (its checkpoint's metrics and all-reached mark, its mark, state 0's
// word after it) are taken down in order; the whole checkpoints (the
// reached flags of blocks where not all included) are kept at the end.
// With the forward recursion beside the pass (a start tail's call over a
// time-invariant channel), the caller's part of it too: at each call of a
// whole block, the forward recursion of the generic kernel over its
// distances from what forward[0 ..] holds; where the pass took the block
// whole and the variant has the run for the trellis, forward[32 S ..] must
// hold its end (forwardChecked, forwardWrong), elsewhere be left alone;
// then forward[0 ..] gets that end after a block taken whole (the next
// one begins there), other values after any other block.
struct BlockByBlockPass {
    bool done = false;
    std::vector<int32_t> bits;
    int32_t best = -1;
    std::vector<unsigned char> plain;
    std::vector<double> replayed;
    int32_t told = 0;
    std::vector<uint32_t> stateZeroWords;
    std::vector<unsigned char> checkpoints;
    std::vector<double> toldMetrics;  // S per call, in the order told
    std::vector<uint32_t> toldBlocks; // per call: the block, its all mark, its mark, its word
    const unsigned char *liveCheckpoints = nullptr;
    int32_t states = 0;
    int32_t ndata = 0;
    // With the forward recursion: the caller's 33 S doubles, the one
    // reference block, the received samples, and whether the variant has
    // the run; the blocks whose end was checked, those found wrong or
    // written where nothing was to be.
    std::vector<double> forward;
    std::vector<double> references;
    ConstComplexVector received{};
    bool forwardServed = false;
    int32_t forwardChecked = 0;
    int32_t forwardWrong = 0;
};

constexpr double FORWARD_UNWRITTEN = -9.5;

// What runPassBlockByBlock takes down at each call (context: the
// BlockByBlockPass).
void takeDownBlock(void *context, int32_t b)
{
    auto &r = *static_cast<BlockByBlockPass *>(context);
    ++r.told;
    const double *metrics = checkpointMetrics(r.liveCheckpoints, r.states, r.ndata, b);
    r.toldMetrics.insert(r.toldMetrics.end(), metrics, metrics + r.states);
    r.toldBlocks.push_back(static_cast<uint32_t>(b));
    r.toldBlocks.push_back(checkpointAllReached(r.liveCheckpoints, r.states, r.ndata, b) ? 1u : 0u);
    r.toldBlocks.push_back(r.plain[static_cast<size_t>(b)]);
    r.toldBlocks.push_back(r.stateZeroWords[static_cast<size_t>(b)]);
    if (r.forward.empty() || 32 * b + 32 > r.ndata) {
        return;
    }
    const size_t s = static_cast<size_t>(r.states);
    std::vector<double> expected(r.forward.begin(), r.forward.begin() + static_cast<std::ptrdiff_t>(s));
    expected.resize(33 * s);
    mapPlainForward(r.references.data(), 0, r.received.re + 32 * b, r.received.im + 32 * b, 32, r.states,
                    expected.data(), nullptr, KERNEL_GENERIC);
    const bool whole = r.plain[static_cast<size_t>(b)] == 1;
    bool right = true;
    for (size_t p = 0; p < s; ++p) {
        const double want = whole && r.forwardServed ? expected[32 * s + p] : FORWARD_UNWRITTEN;
        right = right && sameBits(r.forward[32 * s + p], want);
        r.forward[32 * s + p] = FORWARD_UNWRITTEN;
        r.forward[p] = whole ? expected[32 * s + p] : 0.25 * static_cast<double>(p % 5 + b % 3);
    }
    r.forwardChecked += whole && r.forwardServed ? 1 : 0;
    r.forwardWrong += right ? 0 : 1;
}

BlockByBlockPass runPassBlockByBlock(const ReferenceSource &source, const DetectorInputs &in, KernelVariant variant,
                                     bool withForward = false)
{
    BlockByBlockPass result;
    const size_t states = static_cast<size_t>(source.states);
    const int32_t nb = (in.ndata + 31) / 32;
    result.bits.assign(static_cast<size_t>(in.ndata), -1);
    result.plain.assign(static_cast<size_t>(nb), 7);
    // Aligned to a line, as the detector's working block.
    std::vector<unsigned char> storage(passCheckpointBytes(source.states, in.ndata) +
                                       replayWorkingBytes(source.states, referencesTimeInvariant(source)) + 128);
    unsigned char *checkpoints = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64);
    unsigned char *working = checkpoints + passCheckpointBytes(source.states, in.ndata);
    result.stateZeroWords.assign(static_cast<size_t>(nb), 0xDEADBEEFu);
    result.liveCheckpoints = checkpoints;
    result.states = source.states;
    result.ndata = in.ndata;
    PassRecording recording{};
    recording.checkpoints = checkpoints;
    recording.plainBlocks = result.plain.data();
    recording.stateZeroWords = result.stateZeroWords.data();
    recording.context = &result;
    recording.blockDone = takeDownBlock;
    if (withForward) {
        result.forward.assign(33 * states, FORWARD_UNWRITTEN);
        for (size_t p = 0; p < states; ++p) {
            result.forward[p] = 0.5 * static_cast<double>(p % 3);
        }
        result.references.assign(referenceDoublesPerSample(source.states), 0.0);
        fillReferenceBlock(source, 0, 1, result.references.data());
        result.received = in.received;
        const KernelTable &kernels = kernelTable(variant);
        result.forwardServed =
            kernels.hardForwardBlocks != nullptr && serves(kernels.hardForwardBlockStates, source.states);
        recording.forward = result.forward.data();
    }
    IntVector bits{in.ndata, result.bits.data()};
    result.done = runKernelPass(source, in.received, in.mask, bits, variant, recording, result.best);
    result.checkpoints.assign(checkpoints, checkpoints + passCheckpointBytes(source.states, in.ndata));
    result.replayed.assign(static_cast<size_t>(nb) * 32 * 2 * states, -7.25);
    for (int32_t b = 0; b < nb; ++b) {
        std::memset(working, 0, replayWorkingBytes(source.states, referencesTimeInvariant(source)));
        replayBlock(source, in.received, in.mask, variant, checkpoints, b, working, nullptr,
                    result.replayed.data() + static_cast<size_t>(b) * 32 * 2 * states);
    }
    result.replayed.resize(static_cast<size_t>(in.ndata) * 2 * states);
    return result;
}

// The recorder pass over whole matrices, recording as the detectors once
// did: differences of reached states, branch metrics of reached
// predecessors, everything else left as initialised.
struct MatrixRecorder {
    int32_t states;
    std::vector<double> *differences;
    std::vector<double> *branch;

    void branchMetric(int32_t bit, int32_t predecessor, int32_t sample, double metric)
    {
        (*branch)[static_cast<size_t>(sample) * 2 * static_cast<size_t>(states) +
                  static_cast<size_t>(bit) * static_cast<size_t>(states) + static_cast<size_t>(predecessor)] = metric;
    }
    void decision(int32_t sample, int32_t state, double c1, double c2)
    {
        double difference = c1 - c2;
        if (difference > 0 && c1 == METRIC_INFINITY) {
            difference = DIFFERENCE_INFINITY;
        } else if (difference <= 0 && c2 == METRIC_INFINITY) {
            difference = -DIFFERENCE_INFINITY;
        }
        (*differences)[static_cast<size_t>(sample) * static_cast<size_t>(states) + static_cast<size_t>(state)] =
            difference;
    }
};

PassResult runRecorderPass(DetectorInputs &in)
{
    PassResult result;
    const int32_t states = in.refBit0.rows;
    const size_t ndata = static_cast<size_t>(in.ndata);
    result.bits.assign(ndata, -1);
    result.differences.assign(ndata * static_cast<size_t>(states), 0.0);
    result.branch.assign(ndata * 2 * static_cast<size_t>(states), METRIC_INFINITY);
    MatrixRecorder recorder{states, &result.differences, &result.branch};
    IntVector bits{in.ndata, result.bits.data()};
    result.done = runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, bits, recorder, result.best);
    return result;
}

// What a random block is made of.
enum class Disturbance { NONE, HUGE_SAMPLES, NOT_A_NUMBER, INFINITE_DISTANCE, ZERO_CHANNEL };

struct BlockRecipe {
    int32_t taps;
    int32_t ndata;
    int32_t ninit;
    int32_t nout;
    Disturbance disturbance;
    bool symmetric;
};

DetectorInputs makeBlock(std::mt19937 &rng, const BlockRecipe &recipe)
{
    const SymbolAlphabet alphabet = recipe.symmetric ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
    DetectorInputs in = randomInputs(rng, recipe.taps, recipe.ndata, 0.6, alphabet);
    std::vector<double> init(static_cast<size_t>(recipe.ninit));
    std::vector<double> out(static_cast<size_t>(recipe.nout));
    for (double &v : init) {
        v = (rng() & 1u) != 0 ? 1.0 : alphabet.value[0];
    }
    for (double &v : out) {
        v = (rng() & 1u) != 0 ? 1.0 : alphabet.value[0];
    }
    setTails(in, init, out);
    std::uniform_int_distribution<int32_t> sample(0, recipe.ndata - 1);
    switch (recipe.disturbance) {
    case Disturbance::NONE:
        break;
    case Disturbance::HUGE_SAMPLES:
        // Distances near METRIC_INFINITY: candidates reach it, states drop out.
        for (int k = 0; k < 3; ++k) {
            in.received.re[sample(rng)] = (rng() & 1u) != 0 ? 7e149 : -1e150;
        }
        break;
    case Disturbance::NOT_A_NUMBER:
        in.received.im[sample(rng)] = std::numeric_limits<double>::quiet_NaN();
        break;
    case Disturbance::INFINITE_DISTANCE:
        in.received.re[sample(rng)] = 1e200;
        break;
    case Disturbance::ZERO_CHANNEL:
        // Every candidate ties.
        for (int32_t k = 0; k < in.taps; ++k) {
            for (int32_t i = 0; i < in.ndata; ++i) {
                in.cir.re[k][i] = 0.0;
                in.cir.im[k][i] = -0.0;
            }
        }
        computeReferences(in, alphabet);
        break;
    }
    return in;
}

std::vector<BlockRecipe> recipes(std::mt19937 &rng)
{
    std::vector<BlockRecipe> all;
    const Disturbance disturbances[] = {Disturbance::NONE, Disturbance::HUGE_SAMPLES, Disturbance::NOT_A_NUMBER,
                                        Disturbance::INFINITE_DISTANCE, Disturbance::ZERO_CHANNEL};
    for (int32_t taps = 2; taps <= 10; ++taps) {
        for (int32_t ndata : {1, 5, 31, 32, 33, 97}) {
            for (Disturbance d : disturbances) {
                if (taps >= 9 && ndata > 33 && d != Disturbance::NONE) {
                    continue; // the largest trellises: fewer, to keep the test short
                }
                std::uniform_int_distribution<int32_t> tail(0, ndata < 12 ? ndata : 12);
                all.push_back({taps, ndata, tail(rng), tail(rng), d, (rng() & 1u) != 0});
            }
        }
    }
    return all;
}

std::string describe(const BlockRecipe &r)
{
    return "taps " + std::to_string(r.taps) + ", ndata " + std::to_string(r.ndata) + ", tails " +
           std::to_string(r.ninit) + "/" + std::to_string(r.nout) + ", disturbance " +
           std::to_string(static_cast<int>(r.disturbance));
}

// Both sides' metrics and registers, word for word, the samples done and
// whether every state was reached, of two runs (any outcome with done, all,
// metric and registers).
template <typename Outcome>
void expectSameSides(const Outcome &got, const Outcome &expected, const std::string &where)
{
    EXPECT_EQ(got.done, expected.done) << where;
    EXPECT_EQ(got.all, expected.all) << where;
    EXPECT_EQ(differingEntries(got.metric, expected.metric), 0) << where;
    EXPECT_EQ(std::memcmp(got.registers.data(), expected.registers.data(),
                          got.registers.size() * sizeof(PathRegister)),
              0)
        << where;
}

} // namespace

TEST(Kernels, EveryVariantMatchesTheRecorderPassBitForBit)
{
    std::mt19937 rng(4711);
    const std::vector<KernelVariant> variants = supportedVariants();
    long unreachedSeen = 0;
    for (const BlockRecipe &recipe : recipes(rng)) {
        DetectorInputs in = makeBlock(rng, recipe);
        const PassResult expected = runRecorderPass(in);
        ASSERT_TRUE(expected.done);
        for (double d : expected.differences) {
            unreachedSeen += d == 0.0 ? 1 : 0;
        }
        const ReferenceSource source = tableReferences(in.refBit0, in.refBit1);
        for (KernelVariant variant : variants) {
            const PassResult got = runPass(source, in, variant);
            ASSERT_TRUE(got.done);
            const std::string where = describe(recipe) + ", " + variantName(variant);
            EXPECT_EQ(got.bits, expected.bits) << where;
            EXPECT_EQ(got.best, expected.best) << where;
            EXPECT_EQ(differingEntries(got.differences, expected.differences), 0) << where;
            EXPECT_EQ(differingEntries(got.branch, expected.branch), 0) << where;
            // Without recordings, as the hard-decision detector runs it.
            const PassResult hard = runPass(source, in, variant, false);
            EXPECT_EQ(hard.bits, expected.bits) << where << ", no recordings";
            EXPECT_EQ(hard.best, expected.best) << where << ", no recordings";
        }
    }
    EXPECT_GT(unreachedSeen, 0);
}

// A kernel run that ends on a state left unreached: the stale register and
// metric of the receiving side stay, and the next samples, taken state by
// state, see them exactly as the recorder pass does. A huge sample at the
// last sample of a block with a known 1 before it exercises both.
TEST(Kernels, UnreachedStatesKeepTheirStaleRegisters)
{
    std::mt19937 rng(99);
    const std::vector<KernelVariant> variants = supportedVariants();
    for (int32_t taps : {3, 5, 6, 9}) {
        for (int32_t at : {30, 31, 32, 63}) {
            DetectorInputs in = randomInputs(rng, taps, 100, 0.4, SymbolAlphabet{{-1.0, 1.0}});
            in.mask.data[MASK_STATUS_ROW][at] = SYMBOL_KNOWN;
            in.mask.data[MASK_BIT_ROW][at] = 1;
            in.received.re[at + 3] = 9.99e149;
            const PassResult expected = runRecorderPass(in);
            for (KernelVariant variant : variants) {
                const PassResult got = runPass(tableReferences(in.refBit0, in.refBit1), in, variant);
                EXPECT_EQ(got.bits, expected.bits) << taps << " " << at << " " << variantName(variant);
                EXPECT_EQ(differingEntries(got.differences, expected.differences), 0) << variantName(variant);
            }
        }
    }
}

// The known symbols in their tails form give the same pass as the whole
// mask they are marked in: bits, best state and every recording, for tails
// apart, overlapping and covering the block, in every variant.
TEST(Kernels, TailsFormOfTheKnownSymbolsGivesTheSamePassAsTheMask)
{
    struct Tails {
        int32_t ndata, ninit, nout;
    };
    const Tails tails[] = {{1, 0, 0}, {1, 1, 1}, {40, 0, 0}, {40, 3, 0}, {40, 0, 5}, {40, 2, 2},
                           {40, 30, 20}, {40, 40, 0}, {64, 33, 1}, {100, 7, 9}};
    std::mt19937 rng(314);
    for (int32_t taps : {2, 3, 5, 7}) {
        for (const Tails &t : tails) {
            SCOPED_TRACE(testing::Message() << "taps " << taps << ", ndata " << t.ndata << ", tails " << t.ninit << " "
                                            << t.nout);
            DetectorInputs in = randomInputs(rng, taps, t.ndata, 0.4, SymbolAlphabet{{-1.0, 1.0}});
            std::vector<double> init(static_cast<size_t>(t.ninit)), out(static_cast<size_t>(t.nout));
            for (double &v : init) {
                v = rng() % 2 == 0 ? -1.0 : 1.0;
            }
            for (double &v : out) {
                v = rng() % 2 == 0 ? -1.0 : 1.0;
            }
            buildKnownSymbolMask(in.mask, init.data(), t.ninit, out.data(), t.nout);
            std::vector<int32_t> startBits(init.size()), endBits(out.size());
            const KnownSymbols known = buildKnownSymbols(init.data(), t.ninit, out.data(), t.nout, t.ndata,
                                                         startBits.data(), endBits.data());
            const ReferenceSource source = tableReferences(in.refBit0, in.refBit1);
            for (KernelVariant variant : supportedVariants()) {
                const PassResult expected = runPass(source, in, variant);
                PassResult got;
                got.bits.assign(static_cast<size_t>(t.ndata), -1);
                got.differences.assign(expected.differences.size(), -7.25);
                got.branch.assign(expected.branch.size(), -7.25);
                PassRecording recording{};
                recording.differences = got.differences.data();
                recording.branch = got.branch.data();
                IntVector bits{t.ndata, got.bits.data()};
                got.done = runKernelPass(source, in.received, known, bits, variant, recording, got.best);
                EXPECT_TRUE(got.done);
                EXPECT_EQ(got.bits, expected.bits) << variantName(variant);
                EXPECT_EQ(got.best, expected.best) << variantName(variant);
                EXPECT_EQ(differingEntries(got.differences, expected.differences), 0) << variantName(variant);
                EXPECT_EQ(differingEntries(got.branch, expected.branch), 0) << variantName(variant);
            }
        }
    }
}

// The three kinds of source give the same pass: the taps of a time-invariant
// channel, the same taps repeated per sample, and the matrices of
// computeReferenceOutputs.
TEST(Kernels, SourcesOfOneChannelGiveTheSamePass)
{
    std::mt19937 rng(5);
    for (int32_t taps = 2; taps <= 10; ++taps) {
        for (int32_t ndata : {3, 40, 130}) {
            if (taps == 10 && ndata > 40) {
                continue;
            }
            const SymbolAlphabet alphabet = taps % 2 == 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
            DetectorInputs in = randomInputs(rng, taps, ndata, 0.5, alphabet);
            std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
            for (int32_t k = 0; k < taps; ++k) {
                hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
            }
            const ReferenceSource sources[] = {
                timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, alphabet),
                trajectoryReferences(in.cir, alphabet),
                tableReferences(in.refBit0, in.refBit1),
            };
            for (KernelVariant variant : supportedVariants()) {
                const PassResult first = runPass(sources[0], in, variant);
                for (const ReferenceSource &source : sources) {
                        const PassResult got = runPass(source, in, variant);
                        EXPECT_EQ(got.bits, first.bits) << taps << " " << ndata;
                        EXPECT_EQ(differingEntries(got.differences, first.differences), 0) << taps << " " << ndata;
                        EXPECT_EQ(differingEntries(got.branch, first.branch), 0) << taps << " " << ndata;
                }
            }
        }
    }
}

// The hard-decision pass over the taps of a time-invariant channel, as the
// hard detector runs it (nothing recorded), where runs of whole blocks of
// free samples go to the kernel with their block-start steps: bits and best
// state against the recorder pass, on blocks of several register blocks
// with tails and with huge, not-a-number and infinitely distant samples
// that leave states unreached in the middle of such a run (also of a run
// of eight blocks and more).
TEST(Kernels, WholeBlocksOfTheHardPassMatchTheRecorderPass)
{
    std::mt19937 rng(1601);
    const Disturbance disturbances[] = {Disturbance::NONE, Disturbance::HUGE_SAMPLES, Disturbance::NOT_A_NUMBER,
                                        Disturbance::INFINITE_DISTANCE, Disturbance::ZERO_CHANNEL};
    for (int32_t taps = 2; taps <= 8; ++taps) {
        for (int32_t ndata : {32, 64, 97, 230, 600}) {
            for (Disturbance d : disturbances) {
                for (int repeat = 0; repeat < 3; ++repeat) {
                    std::uniform_int_distribution<int32_t> tail(0, repeat == 0 ? 0 : 40);
                    const BlockRecipe recipe{taps, ndata, tail(rng) % (ndata + 1), tail(rng) % (ndata + 1), d,
                                             (rng() & 1u) != 0};
                    DetectorInputs in = makeBlock(rng, recipe);
                    const PassResult expected = runRecorderPass(in);
                    std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
                    for (int32_t k = 0; k < taps; ++k) {
                        hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                        hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
                    }
                    const ReferenceSource source =
                        timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, in.alphabet);
                    for (KernelVariant variant : supportedVariants()) {
                        const PassResult got = runPass(source, in, variant, false);
                        const std::string where = describe(recipe) + ", " + variantName(variant);
                        ASSERT_TRUE(got.done) << where;
                        EXPECT_EQ(got.bits, expected.bits) << where;
                        EXPECT_EQ(got.best, expected.best) << where;
                    }
                }
            }
        }
    }
}

// The pass block by block as Max-Log-MAP without its dump asks for it
// (checkpoints, marks, state 0's words and a call after every block) over
// a time-invariant channel, where long runs of whole blocks go to the
// kernel with their checkpoints and the caller is told of each block after
// the run: against the generic kernel, which takes every block by the
// per-state rules, bit for bit — the bits and best state, the blocks told
// and in which order, what each call may read of its block then (its
// checkpoint's metrics and all-reached mark, state 0's word after it), the
// whole checkpoints at the end, every block's replay. Long blocks with a
// partial last block, with or without tails and known symbols in the
// middle, and one block left not standing (a huge, nearly infinitely
// distant or not-a-number received sample) at the start, inside or at the
// end of a run of blocks (also at the most blocks a run takes). The marks: 1 only for a whole free block whose
// checkpoint has every state reached, and every whole free block of an
// undisturbed call without known symbols where the kernel has such runs.
// Every other trial with the forward recursion beside the pass, as a start
// tail's call asks for it (runPassBlockByBlock): each block's end where the
// pass took it whole that of the generic forward recursion, also across
// the most blocks such a run takes (63 at 64 states). The trials without
// it also over a channel given per sample (a trajectory drawn per sample,
// the pieces of three snapshots), where the pass hands the kernel runs of
// whole blocks with their taps and checkpoints.
TEST(Kernels, BlockByBlockPassOverLongRunsKeepsWhatTheGenericKernelKeeps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double disturbances[] = {7e149, 1e200, nan};
    std::mt19937 rng(1709);
    int32_t trial = 0;
    int64_t forwardChecked = 0;
    for (int32_t taps : {3, 5, 7, 9}) {
        for (int32_t ndata : {1100, 2081, 4200}) {
            const int32_t nb = (ndata + 31) / 32;
            // No disturbance, then the block left not standing; past 128
            // blocks (the most a run takes at once) also the last block of
            // such a run and the first of the next.
            std::vector<int32_t> upsets = {-1, 0, 1, 15, 31, 32, 33, nb - 2};
            if (nb > 130) {
                upsets.insert(upsets.end(), {127, 128});
            }
            if (nb > 66) {
                upsets.insert(upsets.end(), {63, 64});
            }
            for (int32_t upset : upsets) {
                ++trial;
                const bool tails = trial % 3 == 1;
                const bool middle = trial % 3 == 2;
                std::uniform_int_distribution<int32_t> tail(1, 12);
                const BlockRecipe recipe{taps, ndata, tails ? tail(rng) : 0, tails ? tail(rng) : 0, Disturbance::NONE,
                                         (rng() & 1u) != 0};
                DetectorInputs in = makeBlock(rng, recipe);
                if (upset >= 0) {
                    in.received.re[32 * upset + static_cast<int32_t>(rng() % 32)] =
                        disturbances[static_cast<size_t>(trial) % 3];
                }
                if (middle) {
                    // A known symbol alone, and four in a row across a
                    // block boundary.
                    for (int32_t i : {32 * 9 + 5, 32 * 20 - 2, 32 * 20 - 1, 32 * 20, 32 * 20 + 1}) {
                        in.mask.data[MASK_STATUS_ROW][i] = SYMBOL_KNOWN;
                        in.mask.data[MASK_BIT_ROW][i] = static_cast<int32_t>(rng() % 2);
                    }
                }
                std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
                for (int32_t k = 0; k < taps; ++k) {
                    hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                    hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
                }
                const ReferenceSource invariant =
                    timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, in.alphabet);
                // Every other trial with the forward recursion beside the
                // pass, as a start tail's call asks for it; the others also
                // over a channel given per sample (in.cir drawn per sample,
                // or the pieces of three snapshots), where whole blocks go
                // to the kernel with their taps.
                OwnedComplexMatrix snapshots;
                ASSERT_TRUE(createComplexMatrix(taps, 3, snapshots));
                std::normal_distribution<double> gauss;
                for (int32_t k = 0; k < taps; ++k) {
                    for (int32_t c = 0; c < 3; ++c) {
                        snapshots.re[k][c] = gauss(rng);
                        snapshots.im[k][c] = gauss(rng);
                    }
                }
                CirPieceStorage storage;
                const HPoints none{0, nullptr};
                const CirPlan plan = planCirTrajectory(CIR_INTERPOLATION, 3, ndata, none);
                ASSERT_EQ(formCirPieces(plan, snapshots, none, storage), PIECES_FORMED);
                std::vector<ReferenceSource> sources = {invariant};
                if (trial % 2 == 1) {
                    sources.push_back(trial % 4 == 1 ? trajectoryReferences(in.cir, in.alphabet)
                                                     : pieceReferences(storage.pieces, in.alphabet));
                }
                for (const ReferenceSource &source : sources) {
                const bool perSample = !referencesTimeInvariant(source);
                const bool withForward = trial % 2 == 0;
                const BlockByBlockPass expected = runPassBlockByBlock(source, in, KERNEL_GENERIC, withForward);
                ASSERT_TRUE(expected.done);
                EXPECT_EQ(expected.forwardWrong, 0);
                const size_t s = static_cast<size_t>(source.states);
                for (KernelVariant variant : supportedVariants()) {
                    const std::string where = describe(recipe) + ", block upset " + std::to_string(upset) +
                                              (middle ? ", known symbols in the middle, " : ", ") +
                                              (withForward ? "with the forward recursion, " : "") +
                                              (perSample ? (trial % 4 == 1 ? "trajectory, " : "pieces, ") : "") +
                                              variantName(variant);
                    const BlockByBlockPass got = runPassBlockByBlock(source, in, variant, withForward);
                    ASSERT_TRUE(got.done) << where;
                    EXPECT_EQ(got.forwardWrong, 0) << where;
                    forwardChecked += got.forwardChecked;
                    EXPECT_EQ(got.bits, expected.bits) << where;
                    EXPECT_EQ(got.best, expected.best) << where;
                    ASSERT_EQ(got.told, nb) << where;
                    ASSERT_EQ(got.toldBlocks.size(), expected.toldBlocks.size()) << where;
                    for (int32_t k = 0; k < nb; ++k) {
                        const size_t at = 4 * static_cast<size_t>(k);
                        EXPECT_EQ(got.toldBlocks[at], static_cast<uint32_t>(k)) << where << ", call " << k;
                        EXPECT_EQ(got.toldBlocks[at + 1], expected.toldBlocks[at + 1]) << where << ", block " << k;
                        EXPECT_EQ(got.toldBlocks[at + 3], expected.toldBlocks[at + 3]) << where << ", block " << k;
                        const double *metrics = got.toldMetrics.data() + static_cast<size_t>(k) * s;
                        const double *want = expected.toldMetrics.data() + static_cast<size_t>(k) * s;
                        EXPECT_EQ(std::memcmp(metrics, want, s * sizeof(double)), 0) << where << ", block " << k;
                        const uint32_t mark = got.toldBlocks[at + 2];
                        const bool whole = 32 * k + 32 <= ndata;
                        const bool free = whole && nextKnown(KnownSymbols(in.mask), 32 * k, 32 * k + 32) == 32 * k + 32;
                        EXPECT_TRUE(mark == 0 || (mark == 1 && free && got.toldBlocks[at + 1] == 1))
                            << where << ", block " << k;
                        const KernelTable &kernels = kernelTable(variant);
                        if (upset < 0 && !tails && !middle && whole &&
                            serves(perSample ? kernels.hardTapBlockStates : kernels.hardBlockStates,
                                   source.states)) {
                            EXPECT_EQ(mark, 1u) << where << ", block " << k;
                        }
                    }
                    EXPECT_EQ(got.stateZeroWords, expected.stateZeroWords) << where;
                    EXPECT_TRUE(got.checkpoints == expected.checkpoints) << where;
                    EXPECT_TRUE(sameBitsAll(got.replayed, expected.replayed)) << where;
                }
                }
            }
        }
    }
    bool served = false;
    for (KernelVariant variant : supportedVariants()) {
        served = served || kernelTable(variant).hardForwardBlocks != nullptr;
    }
    EXPECT_TRUE(!served || forwardChecked > 1000);
}

// The same pass over a channel given per sample, where whole blocks of free
// samples go to the kernel with their taps and it forms their reference
// outputs itself: bits and best state against the recorder pass over the
// matrices of computeReferenceOutputs, for a trajectory drawn per sample and
// for the straight pieces of one interpolated or extrapolated from three
// snapshots; with tails, and with received samples or taps that are huge,
// not numbers or infinite, so that states drop out in the middle of a block
// (a tap of a snapshot disturbs every sample its pieces reach).
TEST(Kernels, WholeBlocksOfTheHardPassOverAChannelPerSampleMatchTheRecorderPass)
{
    enum class Upset { NONE, HUGE_SAMPLE, NAN_SAMPLE, INFINITE_SAMPLE, NAN_TAP, HUGE_TAP, INFINITE_TAP, ZERO_CHANNEL };
    const Upset upsets[] = {Upset::NONE,    Upset::HUGE_SAMPLE, Upset::NAN_SAMPLE,   Upset::INFINITE_SAMPLE,
                            Upset::NAN_TAP, Upset::HUGE_TAP,    Upset::INFINITE_TAP, Upset::ZERO_CHANNEL};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(1607);
    std::normal_distribution<double> gauss;
    for (int32_t taps = 2; taps <= 9; ++taps) {
        for (int32_t ndata : {32, 64, 97, 230}) {
            for (Upset upset : upsets) {
                for (bool fromPieces : {false, true}) {
                    for (int repeat = 0; repeat < 2; ++repeat) {
                        InputRecipe recipe;
                        recipe.taps = taps;
                        recipe.ndata = ndata;
                        recipe.alphabet = (rng() & 1u) != 0 ? SymbolAlphabet{{-1.0, 1.0}} : SymbolAlphabet{{0.0, 1.0}};
                        recipe.timeVariant = true;
                        recipe.noise = 0.6;
                        recipe.tails = TailValues::RANDOM;
                        std::uniform_int_distribution<int32_t> tail(0, 40);
                        recipe.ninit = repeat == 0 ? 0 : tail(rng) % (ndata + 1);
                        recipe.nout = repeat == 0 ? 0 : tail(rng) % (ndata + 1);
                        recipe.seed = static_cast<uint32_t>(rng());
                        DetectorInputs in = buildInputs(recipe);
                        std::uniform_int_distribution<int32_t> sample(0, ndata - 1);
                        std::uniform_int_distribution<int32_t> tap(0, taps - 1);
                        const double tapUpset =
                            upset == Upset::NAN_TAP ? nan : (upset == Upset::HUGE_TAP ? 1e200 : inf);
                        const bool upsetsTap =
                            upset == Upset::NAN_TAP || upset == Upset::HUGE_TAP || upset == Upset::INFINITE_TAP;
                        // The pieces of three snapshots, and the trajectory they stand for.
                        OwnedComplexMatrix snapshots;
                        ASSERT_TRUE(createComplexMatrix(taps, 3, snapshots));
                        CirPieceStorage storage;
                        const HPoints none{0, nullptr};
                        if (fromPieces) {
                            for (int32_t k = 0; k < taps; ++k) {
                                for (int32_t c = 0; c < 3; ++c) {
                                    const bool zero = upset == Upset::ZERO_CHANNEL;
                                    snapshots.re[k][c] = zero ? 0.0 : gauss(rng);
                                    snapshots.im[k][c] = zero ? -0.0 : gauss(rng);
                                }
                            }
                            if (upsetsTap) {
                                (rng() & 1u) != 0 ? snapshots.re[tap(rng)][rng() % 3] = tapUpset
                                                  : snapshots.im[tap(rng)][rng() % 3] = tapUpset;
                            }
                            const CirPlan plan = planCirTrajectory(repeat == 0 ? CIR_INTERPOLATION : CIR_EXTRAPOLATION,
                                                                   3, ndata, none);
                            ASSERT_TRUE(formCirTrajectory(plan, snapshots, in.cir, none));
                            ASSERT_EQ(formCirPieces(plan, snapshots, none, storage), PIECES_FORMED);
                        } else if (upset == Upset::ZERO_CHANNEL) {
                            for (int32_t k = 0; k < taps; ++k) {
                                for (int32_t i = 0; i < ndata; ++i) {
                                    in.cir.re[k][i] = 0.0;
                                    in.cir.im[k][i] = -0.0;
                                }
                            }
                        } else if (upsetsTap) {
                            (rng() & 1u) != 0 ? in.cir.re[tap(rng)][sample(rng)] = tapUpset
                                              : in.cir.im[tap(rng)][sample(rng)] = tapUpset;
                        }
                        computeReferences(in, recipe.alphabet);
                        switch (upset) {
                        case Upset::HUGE_SAMPLE:
                            for (int k = 0; k < 3; ++k) {
                                in.received.re[sample(rng)] = (rng() & 1u) != 0 ? 7e149 : -1e150;
                            }
                            break;
                        case Upset::NAN_SAMPLE:
                            in.received.im[sample(rng)] = nan;
                            break;
                        case Upset::INFINITE_SAMPLE:
                            in.received.re[sample(rng)] = 1e200;
                            break;
                        default:
                            break;
                        }
                        const PassResult expected = runRecorderPass(in);
                        const ReferenceSource source = fromPieces ? pieceReferences(storage.pieces, recipe.alphabet)
                                                                  : trajectoryReferences(in.cir, recipe.alphabet);
                        for (KernelVariant variant : supportedVariants()) {
                            const PassResult got = runPass(source, in, variant, false);
                            const std::string where = describe(recipe) + ", upset " +
                                                      std::to_string(static_cast<int>(upset)) +
                                                      (fromPieces ? ", pieces, " : ", trajectory, ") +
                                                      variantName(variant);
                            ASSERT_TRUE(got.done) << where;
                            EXPECT_EQ(got.bits, expected.bits) << where;
                            EXPECT_EQ(got.best, expected.best) << where;
                            // Block by block with checkpoints (whole blocks
                            // one at a time from their taps): the same bits,
                            // every block's replay the branch metrics the
                            // pass records (so every checkpoint holds the
                            // pass's side), every block told and marked,
                            // and the free blocks of an undisturbed channel
                            // taken whole where the kernel has such a run.
                            const PassResult recorded = runPass(source, in, variant, true);
                            const BlockByBlockPass byBlocks = runPassBlockByBlock(source, in, variant);
                            ASSERT_TRUE(byBlocks.done) << where;
                            EXPECT_EQ(byBlocks.bits, expected.bits) << where;
                            EXPECT_EQ(byBlocks.best, expected.best) << where;
                            EXPECT_EQ(byBlocks.told, (ndata + 31) / 32) << where;
                            EXPECT_TRUE(sameBitsAll(byBlocks.replayed, recorded.branch)) << where;
                            const bool whole = upset == Upset::NONE && recipe.ninit == 0 && recipe.nout == 0 &&
                                               serves(kernelTable(variant).hardTapBlockStates, source.states);
                            for (int32_t b = 0; b < (ndata + 31) / 32; ++b) {
                                const unsigned char mark = byBlocks.plain[static_cast<size_t>(b)];
                                EXPECT_TRUE(mark == 0 || mark == 1) << where << ", block " << b;
                                if (whole && 32 * b + 32 <= ndata) {
                                    EXPECT_EQ(mark, 1) << where << ", block " << b;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The vector forms of a reference block from per-sample taps against the
// generic block of the same trajectory, bit for bit, for every trellis they
// serve and every count of samples up to a whole block (so that every
// remainder of a group of samples occurs), on taps of both signs of zero
// and alphabets whose values cannot stand in for each other.
TEST(ReferenceSources, VectorFormsMatchTheGenericBlock)
{
    std::mt19937 rng(23);
    std::normal_distribution<double> gauss;
    const SymbolAlphabet alphabets[] = {{{-1.0, 1.0}}, {{0.0, 1.0}}, {{0.3, -1.7}}, {{-0.0, 2.5}}};
    struct Form {
        KernelVariant variant;
        bool (*form)(const double *, const double *, int32_t, int32_t, const double *, int32_t, double *);
    };
    std::vector<Form> forms;
    for (KernelVariant variant : supportedVariants()) {
        if (channelKernels(variant).formReferences != nullptr) {
            forms.push_back({variant, channelKernels(variant).formReferences});
        }
    }
    if (forms.empty()) {
        GTEST_SKIP() << "no variant of this CPU forms reference outputs with vectors";
    }
    for (int32_t taps = 2; taps <= 10; ++taps) {
        for (int32_t count = 1; count <= REFERENCE_TAP_SAMPLES; count += (taps <= 6 ? 1 : 7)) {
            const SymbolAlphabet alphabet = alphabets[static_cast<size_t>(taps + count) % 4];
            OwnedComplexMatrix cir;
            ASSERT_TRUE(createComplexMatrix(taps, count, cir));
            std::vector<double> tapRe(static_cast<size_t>(taps * count)), tapIm(static_cast<size_t>(taps * count));
            for (int32_t k = 0; k < taps; ++k) {
                for (int32_t q = 0; q < count; ++q) {
                    const uint32_t pick = rng() % 4u;
                    cir.re[k][q] = pick == 0 ? -0.0 : (pick == 1 ? 0.0 : gauss(rng));
                    cir.im[k][q] = pick == 2 ? -0.0 : gauss(rng);
                    tapRe[static_cast<size_t>(k * count + q)] = cir.re[k][q];
                    tapIm[static_cast<size_t>(k * count + q)] = cir.im[k][q];
                }
            }
            const int32_t states = 1 << (taps - 1);
            const size_t size = referenceDoublesPerSample(states) * static_cast<size_t>(count);
            std::vector<double> expected(size, 1234.5);
            fillReferenceBlock(trajectoryReferences(cir, alphabet), 0, count, expected.data());
            for (const Form &f : forms) {
                std::vector<double> got(size, 1234.5);
                if (f.form(tapRe.data(), tapIm.data(), taps, count, alphabet.value, states, got.data())) {
                    EXPECT_EQ(differingEntries(got, expected), 0)
                        << variantName(f.variant) << ", taps " << taps << ", count " << count;
                }
            }
        }
    }
}

// Each entry of a reference block against computeReferenceOutputs, bit for
// bit, for every kind of source, on channels that vary per sample, with
// taps of both signs of zero so that 0.0 + (-0.0) shows, and alphabets
// whose values cannot stand in for each other.
TEST(ReferenceSources, BlocksMatchTheWholeMatricesBitForBit)
{
    std::mt19937 rng(17);
    std::normal_distribution<double> gauss;
    const SymbolAlphabet alphabets[] = {{{-1.0, 1.0}}, {{0.0, 1.0}}, {{0.3, -1.7}}};
    for (int32_t taps = 1; taps <= 10; ++taps) {
        for (int32_t ndata : {1, 9, 70}) {
            const SymbolAlphabet alphabet = alphabets[(taps + ndata) % 3];
            DetectorInputs in = allocateInputs(taps, ndata);
            for (int32_t k = 0; k < taps; ++k) {
                for (int32_t i = 0; i < ndata; ++i) {
                    const uint32_t pick = rng() % 4u;
                    in.cir.re[k][i] = pick == 0 ? -0.0 : (pick == 1 ? 0.0 : gauss(rng));
                    in.cir.im[k][i] = pick == 2 ? -0.0 : gauss(rng);
                }
            }
            computeReferences(in, alphabet);
            const int32_t states = in.refBit0.rows;
            const size_t perSample = referenceDoublesPerSample(states);
            std::vector<ReferenceSource> sources = {trajectoryReferences(in.cir, alphabet),
                                                    tableReferences(in.refBit0, in.refBit1)};
            for (const ReferenceSource &source : sources) {
                std::vector<double> block(perSample * static_cast<size_t>(ndata), 1234.5);
                // In two pieces, so that the start of a block is not always 0.
                const int32_t split = ndata / 2;
                fillReferenceBlock(source, 0, split, block.data());
                fillReferenceBlock(source, split, ndata - split, block.data() + perSample * static_cast<size_t>(split));
                long mismatches = 0;
                for (int32_t i = 0; i < ndata; ++i) {
                    const double *at = block.data() + perSample * static_cast<size_t>(i);
                    for (int32_t p = 0; p < states; ++p) {
                        mismatches += !sameBits(at[p], in.refBit0.re[p][i]);
                        mismatches += !sameBits(at[states + p], in.refBit0.im[p][i]);
                        mismatches += !sameBits(at[2 * states + p], in.refBit1.re[p][i]);
                        mismatches += !sameBits(at[3 * states + p], in.refBit1.im[p][i]);
                    }
                }
                EXPECT_EQ(mismatches, 0) << "taps " << taps << ", ndata " << ndata << ", kind " << source.kind;
            }
            // The time-invariant source against column 0.
            std::vector<double> hRe(static_cast<size_t>(taps)), hIm(static_cast<size_t>(taps));
            for (int32_t k = 0; k < taps; ++k) {
                hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
            }
            if (taps >= 2) {
                std::vector<double> block(perSample, 1234.5);
                fillReferenceBlock(timeInvariantReferences(hRe.data(), hIm.data(), taps, ndata, alphabet), 0, 1,
                                   block.data());
                long mismatches = 0;
                for (int32_t p = 0; p < states; ++p) {
                    mismatches += !sameBits(block[static_cast<size_t>(p)], in.refBit0.re[p][0]);
                    mismatches += !sameBits(block[static_cast<size_t>(states + p)], in.refBit0.im[p][0]);
                    mismatches += !sameBits(block[static_cast<size_t>(2 * states + p)], in.refBit1.re[p][0]);
                    mismatches += !sameBits(block[static_cast<size_t>(3 * states + p)], in.refBit1.im[p][0]);
                }
                EXPECT_EQ(mismatches, 0) << "time invariant, taps " << taps;
            }
        }
    }
}

// The choice of variant: a request names one the CPU runs, or falls back to
// the best the CPU runs; no request gives the best.
TEST(Kernels, ChoiceFollowsTheRequestAndTheCpu)
{
    const KernelVariant best = kernelSupported(KERNEL_AVX512) ? KERNEL_AVX512
                               : kernelSupported(KERNEL_AVX2) ? KERNEL_AVX2
                                                              : KERNEL_GENERIC;
    struct Case {
        const char *request;
        KernelVariant wanted;
    };
    const Case cases[] = {
        {nullptr, best},
        {"", best},
        {"fastest", best},
        {"AVX2", best},
        {"generic", KERNEL_GENERIC},
        {"avx2", kernelSupported(KERNEL_AVX2) ? KERNEL_AVX2 : best},
        {"avx512", kernelSupported(KERNEL_AVX512) ? KERNEL_AVX512 : best},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(chooseKernel(c.request), c.wanted) << (c.request != nullptr ? c.request : "(none)");
    }
    EXPECT_TRUE(kernelSupported(KERNEL_GENERIC));
    if (kernelSupported(KERNEL_AVX512)) {
        EXPECT_TRUE(kernelSupported(KERNEL_AVX2));
    }
}

// The kernels on their own, fed metrics and distances from a table of
// awkward values (ties, signed zeros, METRIC_INFINITY hit exactly, values
// beyond it, infinities, not-a-number), against the generic kernel: every
// word of both sides, the recordings and the count of samples done.
TEST(Kernels, AwkwardMetricsGiveTheGenericResults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double metrics[] = {0.0, -0.0, 1.0, 1.0, 2.5, METRIC_INFINITY, 9.999999999999999e299, 2e300, inf, nan};
    // Received sample 0: a reference of 0.0 gives distance 0.0, so that a
    // metric of METRIC_INFINITY makes a candidate of exactly that.
    const double references[] = {0.0, -0.0, 1.0, 0.5, 3e150, nan};
    std::mt19937 rng(31);
    std::uniform_int_distribution<size_t> pickMetric(0, sizeof metrics / sizeof metrics[0] - 1);
    std::uniform_int_distribution<size_t> pickReference(0, sizeof references / sizeof references[0] - 1);
    for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
        for (int trial = 0; trial < 40; ++trial) {
            const int32_t count = 1 + trial % 5;
            const size_t s = static_cast<size_t>(states);
            std::vector<double> refs(referenceDoublesPerSample(states) * static_cast<size_t>(count));
            for (double &r : refs) {
                r = trial % 3 == 0 ? 0.0 : references[pickReference(rng)];
            }
            std::vector<double> startMetric(2 * s);
            std::vector<PathRegister> startRegisters(2 * s);
            for (size_t n = 0; n < 2 * s; ++n) {
                startMetric[n] = metrics[pickMetric(rng)];
                startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
            }
            std::vector<double> received(2 * static_cast<size_t>(count), 0.0);
            struct Outcome {
                std::vector<double> metric;
                std::vector<PathRegister> registers;
                std::vector<double> differences;
                std::vector<double> branch;
                int32_t done;
                bool all;
            };
            auto runVariant = [&](KernelVariant variant) {
                Outcome o;
                o.metric = startMetric;
                o.registers = startRegisters;
                o.differences.assign(s * static_cast<size_t>(count), -7.25);
                o.branch.assign(2 * s * static_cast<size_t>(count), -7.25);
                AcsRun run{};
                run.states = states;
                run.metric[0] = o.metric.data();
                run.metric[1] = o.metric.data() + s;
                run.registers[0] = o.registers.data();
                run.registers[1] = o.registers.data() + s;
                run.current = trial % 2;
                run.references = refs.data();
                run.referenceStride = trial % 4 == 0 ? 0 : referenceDoublesPerSample(states);
                run.receivedRe = received.data();
                run.receivedIm = received.data() + count;
                run.count = count;
                run.newestMask = 1u << (trial % 8);
                // Every combination of recordings, none included (the
                // kernels that keep everything in vector registers).
                run.differences = (trial / 2) % 2 == 1 ? nullptr : o.differences.data();
                run.branch = (trial / 4) % 2 == 1 ? nullptr : o.branch.data();
                o.all = true;
                o.done = runAcsKernel(variant, run, o.all);
                return o;
            };
            const Outcome expected = runVariant(KERNEL_GENERIC);
            for (KernelVariant variant : supportedVariants()) {
                const Outcome got = runVariant(variant);
                const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial) + ", " +
                                          variantName(variant);
                expectSameSides(got, expected, where);
                EXPECT_EQ(differingEntries(got.differences, expected.differences), 0) << where;
                EXPECT_EQ(differingEntries(got.branch, expected.branch), 0) << where;
            }
        }
    }
}

namespace {

// A run of the hard-decision kernel (no recordings, registers kept) as the
// detector hands it over: both sides' metrics and registers after it, the
// samples it did and whether every state was reached.
struct HardRun {
    std::vector<double> metric;
    std::vector<PathRegister> registers;
    std::vector<double> differences; // recorded when asked for, count * S, else empty
    std::vector<uint16_t> pointers;  // the same, their pointer bits from 16 states on
    int32_t done = 0;
    bool all = false;
};

// record: the run records the differences too (as the soft-output
// detector's pass asks), into a buffer filled with -7.25 beforehand, and
// from 16 states on their pointer bits (a buffer of 0xBEEF chunks).
// writeAhead: the run may write recordings ahead of the samples it does;
// pointerOrder: it writes the differences in the order of the pointer bits.
HardRun runHard(KernelVariant variant, int32_t states, const std::vector<double> &startMetric,
                const std::vector<PathRegister> &startRegisters, const std::vector<double> &refs, size_t stride,
                const std::vector<double> &received, int32_t count, int32_t current, uint32_t newestMask,
                bool record = false, bool writeAhead = false, bool pointerOrder = false)
{
    const size_t s = static_cast<size_t>(states);
    HardRun o;
    o.metric = startMetric;
    o.registers = startRegisters;
    if (record) {
        o.differences.assign(s * static_cast<size_t>(count), -7.25);
        if (states >= 16) {
            o.pointers.assign(pointerChunksPerSample(states) * static_cast<size_t>(count), 0xBEEF);
        }
    }
    AcsRun run{};
    run.states = states;
    run.metric[0] = o.metric.data();
    run.metric[1] = o.metric.data() + s;
    run.registers[0] = o.registers.data();
    run.registers[1] = o.registers.data() + s;
    run.current = current;
    run.references = refs.data();
    run.referenceStride = stride;
    run.receivedRe = received.data();
    run.receivedIm = received.data() + count;
    run.count = count;
    run.newestMask = newestMask;
    run.differences = record ? o.differences.data() : nullptr;
    run.pointers = o.pointers.empty() ? nullptr : o.pointers.data();
    run.writeAhead = writeAhead;
    run.pointerOrder = pointerOrder;
    // As the pass finds it for a channel that does not vary.
    run.referencesSmall = stride == 0;
    for (size_t k = 0; k < referenceDoublesPerSample(states) && stride == 0; ++k) {
        run.referencesSmall = run.referencesSmall && std::fabs(refs[k]) <= std::ldexp(1.0, 493);
    }
    o.all = true;
    o.done = runAcsKernel(variant, run, o.all);
    return o;
}

// The differences of a run (S per sample, state order) in the order of the
// pointer bits: per 16 states the even ones first, then the odd ones.
std::vector<double> inPointerOrder(const std::vector<double> &differences, int32_t states)
{
    std::vector<double> ordered(differences.size());
    const size_t s = static_cast<size_t>(states);
    for (size_t at = 0; at < differences.size(); ++at) {
        const size_t n = at % s;
        ordered[at - n + n / 16 * 16 + (n % 2) * 8 + (n % 16) / 2] = differences[at];
    }
    return ordered;
}

// The same for a run that may have written ahead: every result, and the
// recordings of the samples it did.
void expectSameHardRunWrittenAhead(const HardRun &got, const HardRun &expected, int32_t states,
                                   const std::string &where)
{
    expectSameSides(got, expected, where);
    const auto done = static_cast<size_t>(expected.done);
    const size_t s = static_cast<size_t>(states);
    const std::vector<double> gotDifferences(got.differences.begin(), got.differences.begin() + done * s);
    const std::vector<double> expectedDifferences(expected.differences.begin(), expected.differences.begin() + done * s);
    EXPECT_EQ(differingEntries(gotDifferences, expectedDifferences), 0) << where;
    const size_t chunks = got.pointers.empty() ? 0 : pointerChunksPerSample(states);
    const std::vector<uint16_t> gotPointers(got.pointers.begin(), got.pointers.begin() + done * chunks);
    const std::vector<uint16_t> expectedPointers(expected.pointers.begin(),
                                                 expected.pointers.begin() + done * chunks);
    EXPECT_EQ(gotPointers, expectedPointers) << where;
}

void expectSameHardRun(const HardRun &got, const HardRun &expected, const std::string &where)
{
    expectSameSides(got, expected, where);
    EXPECT_EQ(differingEntries(got.differences, expected.differences), 0) << where;
    EXPECT_EQ(got.pointers, expected.pointers) << where;
}

} // namespace

// The survivor of a state from every ordered pair of a table of awkward
// candidates (ties, both signs of zero, subnormal numbers, neighbours one
// unit in the last place apart, values next to METRIC_INFINITY, beyond it,
// infinite and not a number), in every pair of predecessors of every
// trellis: with the received sample and the reference outputs at 0.0 the
// candidates are the metrics themselves. The hard-decision kernels without
// recordings against the generic kernel, both sides word for word. Where
// every candidate pair holds a number below METRIC_INFINITY the kernels
// that keep their metrics in vector registers go all the way on their
// quick path; the others meet a state that is not reached.
TEST(Kernels, EveryPairOfAwkwardCandidatesSelectsAsTheGenericKernel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double candidates[] = {0.0,
                                 -0.0,
                                 tiny,
                                 2 * tiny,
                                 std::numeric_limits<double>::min(),
                                 1.0,
                                 std::nextafter(1.0, 2.0),
                                 2.5,
                                 9.999999999999999e299,
                                 METRIC_INFINITY,
                                 2e300,
                                 inf,
                                 nan};
    const size_t kinds = sizeof candidates / sizeof candidates[0];
    std::mt19937 rng(57);
    for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
        const size_t s = static_cast<size_t>(states);
        const size_t half = s / 2;
        const std::vector<double> refs(referenceDoublesPerSample(states), 0.0);
        const std::vector<double> received(2, 0.0);
        for (size_t a = 0; a < kinds; ++a) {
            for (size_t b = 0; b < kinds; ++b) {
                // The pair in every slot at once; the other side random.
                std::vector<double> startMetric(2 * s);
                std::vector<PathRegister> startRegisters(2 * s);
                for (size_t n = 0; n < 2 * s; ++n) {
                    startMetric[n] = candidates[rng() % kinds];
                    startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
                }
                const int32_t current = static_cast<int32_t>((a + b) % 2);
                for (size_t p = 0; p < half; ++p) {
                    startMetric[static_cast<size_t>(current) * s + p] = candidates[a];
                    startMetric[static_cast<size_t>(current) * s + p + half] = candidates[b];
                }
                const uint32_t newestMask = 1u << ((a * kinds + b) % 32);
                const HardRun expected = runHard(KERNEL_GENERIC, states, startMetric, startRegisters, refs, 0,
                                                 received, 1, current, newestMask);
                for (KernelVariant variant : supportedVariants()) {
                    const HardRun got = runHard(variant, states, startMetric, startRegisters, refs, 0, received, 1,
                                                current, newestMask);
                    expectSameHardRun(got, expected,
                                      std::to_string(states) + " states, candidates " + std::to_string(a) + ", " +
                                          std::to_string(b) + ", " + variantName(variant));
                }
            }
        }
    }
}

// Whole runs of up to 32 samples of the hard-decision kernels without
// recordings against the generic kernel, on metrics that are numbers below
// METRIC_INFINITY (ties, zeros of both signs, subnormal numbers, values
// next to METRIC_INFINITY) and received samples drawn from a few values so
// that candidates tie; with a received sample or one reference output huge
// enough, or not a number (the kernels that keep everything in vector
// registers then take the run again by the exact rules), or none. Every
// trellis, time-invariant and per-sample reference blocks, both sides word
// for word; and the same runs recording their differences, as the
// soft-output detector's pass runs them, every difference compared too,
// also where the run may write ahead of the samples it does (then the
// recordings of those it did), and in the order of the pointer bits.
TEST(Kernels, HardRunsWithADisturbedSampleGiveTheGenericResults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double metrics[] = {0.0, -0.0, tiny, 1.0, 1.0, 2.5, 1e3, 9.999999999999999e299};
    const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0};
    // What the disturbed sample's real part is, and whether there is one.
    // 1e142 at the first sample: its distance, 1e284 to the nearest unit
    // in the last place, brings a start metric of 9.999999999999999e299
    // exactly onto METRIC_INFINITY while other candidates stay far below.
    const double nextToInfinity = 1e142;
    const double disturbances[] = {0.0, 1e200, 9.99e149, nan, nextToInfinity};
    std::mt19937 rng(58);
    for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
        const size_t s = static_cast<size_t>(states);
        for (int trial = 0; trial < 24; ++trial) {
            const int32_t count = trial % 3 == 0 ? 32 : 1 + static_cast<int32_t>(rng() % 32);
            const bool perSample = trial % 2 == 1;
            const size_t stride = perSample ? referenceDoublesPerSample(states) : 0;
            std::vector<double> refs(referenceDoublesPerSample(states) * (perSample ? static_cast<size_t>(count) : 1));
            for (double &r : refs) {
                r = values[rng() % (sizeof values / sizeof values[0])];
            }
            std::vector<double> received(2 * static_cast<size_t>(count));
            for (double &r : received) {
                r = values[rng() % (sizeof values / sizeof values[0])];
            }
            const size_t disturbance = static_cast<size_t>(trial / 2) % (sizeof disturbances / sizeof disturbances[0]);
            if (disturbance != 0) {
                // A received sample (every transition), or one reference
                // output (the transitions of one predecessor and newest bit).
                if (trial % 3 == 2) {
                    refs[rng() % refs.size()] = disturbances[disturbance];
                } else {
                    const double value = disturbances[disturbance];
                    received[value == nextToInfinity ? 0 : rng() % static_cast<size_t>(count)] = value;
                }
            }
            std::vector<double> startMetric(2 * s);
            std::vector<PathRegister> startRegisters(2 * s);
            for (size_t n = 0; n < 2 * s; ++n) {
                startMetric[n] = metrics[rng() % (sizeof metrics / sizeof metrics[0])];
                startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
            }
            const int32_t current = trial % 4 < 2 ? 0 : 1;
            const uint32_t newestMask = 1u << (32 - count);
            for (const bool record : {false, true}) {
                const HardRun expected = runHard(KERNEL_GENERIC, states, startMetric, startRegisters, refs, stride,
                                                 received, count, current, newestMask, record);
                for (KernelVariant variant : supportedVariants()) {
                    const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial) +
                                              ", " + variantName(variant) + (record ? ", recording" : "");
                    const HardRun got = runHard(variant, states, startMetric, startRegisters, refs, stride,
                                                received, count, current, newestMask, record);
                    expectSameHardRun(got, expected, where);
                    if (record) {
                        const HardRun ahead = runHard(variant, states, startMetric, startRegisters, refs, stride,
                                                      received, count, current, newestMask, true, true);
                        expectSameHardRunWrittenAhead(ahead, expected, states, where + ", written ahead");
                        if (states >= 16) {
                            HardRun ordered = expected;
                            ordered.differences = inPointerOrder(expected.differences, states);
                            const HardRun inOrder = runHard(variant, states, startMetric, startRegisters, refs,
                                                            stride, received, count, current, newestMask, true,
                                                            true, true);
                            expectSameHardRunWrittenAhead(inOrder, ordered, states, where + ", in pointer order");
                        }
                    }
                }
            }
        }
    }
}

// Which parts of reference outputs the pass takes as small for the 64-state
// recording runs: at most 2^493 in magnitude, numbers only.
TEST(Kernels, SmallPartsAtTheirLimit)
{
    const double limit = std::ldexp(1.0, 493);
    struct Case {
        double value;
        bool small;
    };
    const Case cases[] = {
        {0.0, true},
        {-0.0, true},
        {1.0, true},
        {limit, true},
        {-limit, true},
        {std::nextafter(limit, 0.0), true},
        {std::nextafter(limit, 2 * limit), false},
        {-std::nextafter(limit, 2 * limit), false},
        {1e200, false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case &c : cases) {
        // Alone, and among small ones at either end.
        const std::vector<double> alone = {c.value};
        const std::vector<double> first = {c.value, 0.5, -0.25};
        const std::vector<double> last = {0.5, -0.25, c.value};
        EXPECT_EQ(partsSmall(alone.data(), alone.size()), c.small) << c.value;
        EXPECT_EQ(partsSmall(first.data(), first.size()), c.small) << c.value;
        EXPECT_EQ(partsSmall(last.data(), last.size()), c.small) << c.value;
    }
    EXPECT_TRUE(partsSmall(nullptr, 0));
}

// Recording runs that may write ahead, with metrics of both signs of zero up
// to just below and above 2^994 and next to METRIC_INFINITY, and with
// received samples and reference outputs at, below and above 2^493 in
// magnitude, or so large that candidates reach METRIC_INFINITY or
// overflow: the kernels that know beforehand that every candidate is a
// number below METRIC_INFINITY skip the check on each, and must do so only
// then. Against the generic kernel, every trellis, both kinds of reference
// blocks.
TEST(Kernels, RecordingRunsNearTheirBoundsGiveTheGenericResults)
{
    const double limit = std::ldexp(1.0, 493);
    struct Case {
        double metricLow;  // every metric drawn from [metricLow, metricHigh] or is metricOne
        double metricHigh;
        double metricOne;  // one state's metric
        double part;       // the real part of one received sample (or of one reference output)
        bool inReferences;
    };
    const Case cases[] = {
        {0.0, 1e3, 1e3, 0.5, false},
        {0.0, 1e3, -0.0, 0.5, false},
        {0.0, 1.5e299, 1.5e299, limit, false},
        {0.0, 1.5e299, 1.5e299, -limit, true},
        {0.0, 1e3, std::ldexp(1.0, 994), 0.5, false},
        {0.0, 1e3, 9.999999999999999e299, 1e142, false},
        {0.0, 1e3, 9.999999999999999e299, 0.5, false},
        {0.0, 1e3, 1e3, std::nextafter(limit, 2 * limit), false},
        {0.0, 1e3, 1e3, std::nextafter(limit, 2 * limit), true},
        {0.0, 1e3, 1e3, 1e200, false},
        {0.0, 1e3, 1e3, 1e200, true},
        {0.0, 1e3, 1e3, std::numeric_limits<double>::quiet_NaN(), false},
        {0.0, 1e3, 1e3, std::numeric_limits<double>::quiet_NaN(), true},
        {0.0, 1e3, 1e3, std::numeric_limits<double>::infinity(), true},
        {0.0, 1e3, 1.25e299, 0.0, false},
    };
    std::mt19937 rng(4242);
    for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
        const size_t s = static_cast<size_t>(states);
        for (const Case &c : cases) {
            for (const bool perSample : {false, true}) {
                const int32_t count = 32;
                const size_t stride = perSample ? referenceDoublesPerSample(states) : 0;
                std::uniform_real_distribution<double> unit(-1.0, 1.0);
                std::vector<double> refs(referenceDoublesPerSample(states) *
                                         (perSample ? static_cast<size_t>(count) : 1));
                for (double &r : refs) {
                    r = unit(rng);
                }
                std::vector<double> received(2 * static_cast<size_t>(count));
                for (double &r : received) {
                    r = unit(rng);
                }
                if (c.inReferences) {
                    refs[rng() % refs.size()] = c.part;
                } else {
                    received[rng() % static_cast<size_t>(count)] = c.part;
                }
                // The sample next to METRIC_INFINITY leads the run.
                if (c.part == 1e142) {
                    received[0] = c.part;
                }
                std::uniform_real_distribution<double> metric(c.metricLow, c.metricHigh);
                std::vector<double> startMetric(2 * s);
                for (double &m : startMetric) {
                    m = metric(rng);
                }
                startMetric[rng() % s] = c.metricOne;
                startMetric[s + rng() % s] = c.metricOne;
                if (c.part == 0.0) {
                    // Everything 0.0 but the metrics and one reference output
                    // (of the second sample where they vary), whose distance
                    // from the received sample brings the metric of state 0
                    // (kept from the first sample) exactly onto
                    // METRIC_INFINITY there.
                    const double m = c.metricOne;
                    double ref = std::sqrt(METRIC_INFINITY - m);
                    for (int32_t step = 0; step < 1000 && m + ref * ref != METRIC_INFINITY; ++step) {
                        ref = std::nextafter(ref, m + ref * ref < METRIC_INFINITY ? 2 * ref : 0.0);
                    }
                    ASSERT_EQ(m + ref * ref, METRIC_INFINITY);
                    std::fill(refs.begin(), refs.end(), 0.0);
                    std::fill(received.begin(), received.end(), 0.0);
                    refs[stride] = ref; // state 0, newest bit 0, real part (second sample)
                    startMetric[static_cast<size_t>(0)] = m;
                    startMetric[s / 2] = m;
                    startMetric[s] = m;
                    startMetric[s + s / 2] = m;
                }
                std::vector<PathRegister> startRegisters(2 * s);
                for (PathRegister &r : startRegisters) {
                    r = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
                }
                const uint32_t newestMask = 1u;
                for (const int32_t current : {0, 1}) {
                    const HardRun expected = runHard(KERNEL_GENERIC, states, startMetric, startRegisters, refs,
                                                     stride, received, count, current, newestMask, true);
                    HardRun ordered = expected;
                    if (states >= 16) {
                        ordered.differences = inPointerOrder(expected.differences, states);
                    }
                    for (KernelVariant variant : supportedVariants()) {
                        const std::string where = std::to_string(states) + " states, metric " +
                                                  std::to_string(c.metricOne) + ", part " + std::to_string(c.part) +
                                                  (perSample ? ", per sample" : "") + ", " + variantName(variant);
                        const HardRun got = runHard(variant, states, startMetric, startRegisters, refs, stride,
                                                    received, count, current, newestMask, true, true);
                        expectSameHardRunWrittenAhead(got, expected, states, where);
                        if (states >= 16) {
                            const HardRun inOrder = runHard(variant, states, startMetric, startRegisters, refs,
                                                            stride, received, count, current, newestMask, true,
                                                            true, true);
                            expectSameHardRunWrittenAhead(inOrder, ordered, states, where + ", in pointer order");
                        }
                    }
                }
            }
        }
    }
}

// Hard-decision runs (registers kept, nothing recorded) on candidates that
// lie as close as doubles can: ties, neighbours one unit in the last place
// apart, subnormal values whose difference is subnormal too, values just
// below METRIC_INFINITY, and +0.0 beside the smallest subnormal. Each
// sample's candidates are the metrics plus distances of 0.0 or of a
// subnormal, so that the survivor rests on differences that only gradual
// underflow keeps apart from 0. Every variant against the generic kernel:
// both sides' metrics and registers, the samples done, all reached or not.
TEST(Kernels, CloseCandidatesSelectTheSurvivorsOfTheGenericKernel)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double smallestNormal = std::numeric_limits<double>::min();
    const double metrics[] = {0.0,
                              tiny,
                              2 * tiny,
                              std::nextafter(smallestNormal, 0.0),
                              smallestNormal,
                              1.0,
                              std::nextafter(1.0, 2.0),
                              std::nextafter(std::nextafter(1.0, 2.0), 2.0),
                              std::nextafter(1.0, 0.0),
                              std::nextafter(METRIC_INFINITY, 0.0),
                              std::nextafter(std::nextafter(METRIC_INFINITY, 0.0), 0.0)};
    // Reference outputs against a received sample of 0.0: distance 0.0 or
    // the square of a value whose square is the smallest subnormal or 0.0.
    const double references[] = {0.0, 0.0, 1.5e-162, 2.5e-162};
    std::mt19937 rng(61);
    std::uniform_int_distribution<size_t> pickMetric(0, sizeof metrics / sizeof metrics[0] - 1);
    std::uniform_int_distribution<size_t> pickReference(0, sizeof references / sizeof references[0] - 1);
    for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
        for (int trial = 0; trial < 24; ++trial) {
            const int32_t count = 1 + trial % 32;
            const size_t s = static_cast<size_t>(states);
            const bool invariant = trial % 3 == 0;
            std::vector<double> refs(referenceDoublesPerSample(states) * static_cast<size_t>(invariant ? 1 : count));
            for (double &r : refs) {
                r = references[pickReference(rng)];
            }
            std::vector<double> startMetric(2 * s);
            std::vector<PathRegister> startRegisters(2 * s);
            for (size_t n = 0; n < 2 * s; ++n) {
                startMetric[n] = metrics[pickMetric(rng)];
                startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
            }
            const std::vector<double> received(2 * static_cast<size_t>(count), 0.0);
            struct Outcome {
                std::vector<double> metric;
                std::vector<PathRegister> registers;
                int32_t done;
                bool all;
            };
            auto runVariant = [&](KernelVariant variant) {
                Outcome o;
                o.metric = startMetric;
                o.registers = startRegisters;
                AcsRun run{};
                run.states = states;
                run.metric[0] = o.metric.data();
                run.metric[1] = o.metric.data() + s;
                run.registers[0] = o.registers.data();
                run.registers[1] = o.registers.data() + s;
                run.current = trial % 2;
                run.references = refs.data();
                run.referenceStride = invariant ? 0 : referenceDoublesPerSample(states);
                run.receivedRe = received.data();
                run.receivedIm = received.data() + count;
                run.count = count;
                run.newestMask = 1u << (32 - count);
                o.all = false;
                o.done = runAcsKernel(variant, run, o.all);
                return o;
            };
            const Outcome expected = runVariant(KERNEL_GENERIC);
            for (KernelVariant variant : supportedVariants()) {
                const Outcome got = runVariant(variant);
                const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial) + ", " +
                                          variantName(variant);
                expectSameSides(got, expected, where);
            }
        }
    }
}

namespace {

// What a whole-block hard run must leave, by the generic kernel taken one
// sample at a time with the block-start steps written out: from both sides'
// metrics and registers (2 S each, side current in force) and decision words
// (wordCount of them, 0xDEADBEEF where no block is done), blocks of 32
// samples from block firstBlock on, the received samples of the q-th sample
// of the run at receivedRe[q] and receivedIm[q]. A block stands when every
// new metric at each of its samples is a number in [+0.0, METRIC_INFINITY);
// at the first that does not, both sides are those of its start.
// referencesAt(q) gives the reference outputs of the q-th sample (4 S
// doubles, as the kernel reads them). starts: the metrics of the side in
// force at the start of each block begun (S each, from the run's first
// block; those of the block that does not stand included), what a
// checkpoint of the block holds.
struct BlocksAsGeneric {
    std::vector<double> metric;
    std::vector<PathRegister> registers;
    std::vector<uint32_t> words;
    int32_t done;
    std::vector<double> starts;
};

template <typename ReferencesAt>
BlocksAsGeneric genericBlocks(int32_t states, int32_t current, int32_t firstBlock, int32_t blocks,
                              const std::vector<double> &startMetric, const std::vector<PathRegister> &startRegisters,
                              size_t wordCount, const double *receivedRe, const double *receivedIm,
                              ReferencesAt referencesAt)
{
    const size_t s = static_cast<size_t>(states);
    BlocksAsGeneric expected{startMetric, startRegisters, std::vector<uint32_t>(wordCount, 0xDEADBEEFu), 0, {}};
    for (int32_t k = 0; k < blocks; ++k) {
        const auto inForce = expected.metric.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(current) * s);
        expected.starts.insert(expected.starts.end(), inForce, inForce + static_cast<std::ptrdiff_t>(s));
        std::vector<double> metric = expected.metric;
        std::vector<PathRegister> registers = expected.registers;
        PathRegister *side = registers.data() + static_cast<size_t>(current) * s;
        const uint32_t word = side[0].older;
        for (size_t n = 0; n < s; ++n) {
            side[n] = PathRegister{side[n].current, 0u};
        }
        bool stands = true;
        int32_t cur = current;
        for (int32_t q = 0; q < 32 && stands; ++q) {
            const int32_t i = 32 * k + q;
            AcsRun run{};
            run.states = states;
            run.metric[0] = metric.data();
            run.metric[1] = metric.data() + s;
            run.registers[0] = registers.data();
            run.registers[1] = registers.data() + s;
            run.current = cur;
            run.references = referencesAt(i);
            run.referenceStride = 0;
            run.receivedRe = receivedRe + i;
            run.receivedIm = receivedIm + i;
            run.count = 1;
            run.newestMask = 1u << q;
            bool all = true;
            acsRunGeneric(run, all);
            cur ^= 1;
            for (size_t n = 0; n < s; ++n) {
                const double m = metric[static_cast<size_t>(cur) * s + n];
                stands = stands && all && !std::signbit(m) && m < METRIC_INFINITY;
            }
        }
        if (!stands) {
            break;
        }
        expected.words[static_cast<size_t>(firstBlock + k)] = word;
        expected.metric = metric;
        expected.registers = registers;
        ++expected.done;
    }
    return expected;
}

// The blocks done, their decision words and both sides' metrics and
// registers, word for word, against what genericBlocks found.
void expectBlocksAsGeneric(const BlocksAsGeneric &expected, int32_t done, const std::vector<uint32_t> &words,
                           const std::vector<double> &metric, const std::vector<PathRegister> &registers,
                           int32_t firstBlock, const std::string &where)
{
    ASSERT_EQ(done, expected.done) << where;
    for (int32_t k = 0; k < done; ++k) {
        EXPECT_EQ(words[static_cast<size_t>(firstBlock + k)], expected.words[static_cast<size_t>(firstBlock + k)])
            << where << ", block " << k;
    }
    EXPECT_EQ(differingEntries(metric, expected.metric), 0) << where;
    EXPECT_EQ(std::memcmp(registers.data(), expected.registers.data(), registers.size() * sizeof(PathRegister)), 0)
        << where;
}

// The inputs of one whole-block hard run: blocks of 32 samples from block
// firstBlock on, side current in force before the run, the reference
// outputs of every sample (one block of referenceDoublesPerSample doubles),
// the received samples (count real parts, then count imaginary parts), both
// sides' start metrics and registers (2 S each, side 0 first) and the
// number of decision words the run may write.
struct WholeBlockTrial {
    int32_t blocks;
    int32_t firstBlock;
    size_t count;
    int32_t current;
    size_t wordCount;
    std::vector<double> refs;
    std::vector<double> received;
    std::vector<double> startMetric;
    std::vector<PathRegister> startRegisters;
};

// Metrics of [+0.0, METRIC_INFINITY) that the short trials start from.
constexpr double WHOLE_BLOCK_METRICS[] = {
    0.0, std::numeric_limits<double>::denorm_min(), 1.0, 1.0, 2.5, 1e3, 9.999999999999999e299};

// Trial `trial` of the short whole-block runs (one to four blocks) of a
// trellis of `states` states, drawn from rng: reference outputs and
// received samples from a few values so that candidates tie, in three
// trials of four one received sample (trial % 8 below 4) or one reference
// output huge, nearly infinitely distant or not a number; start metrics
// from WHOLE_BLOCK_METRICS and random start registers.
WholeBlockTrial drawShortWholeBlockTrial(std::mt19937 &rng, int32_t states, int trial)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0};
    const double disturbances[] = {0.0, 1e200, 9.99e149, nan};
    const size_t s = static_cast<size_t>(states);
    WholeBlockTrial t;
    t.blocks = 1 + trial % 4;
    t.firstBlock = trial % 3;
    t.count = 32 * static_cast<size_t>(t.blocks);
    t.refs.resize(referenceDoublesPerSample(states));
    for (double &r : t.refs) {
        r = values[rng() % (sizeof values / sizeof values[0])];
    }
    t.received.resize(2 * t.count);
    for (double &r : t.received) {
        r = values[rng() % (sizeof values / sizeof values[0])];
    }
    const size_t disturbance = static_cast<size_t>(trial) % (sizeof disturbances / sizeof disturbances[0]);
    if (disturbance != 0) {
        // A received sample, or one reference output.
        if (trial % 8 >= 4) {
            t.refs[rng() % t.refs.size()] = disturbances[disturbance];
        } else {
            t.received[rng() % t.count] = disturbances[disturbance];
        }
    }
    t.startMetric.resize(2 * s);
    t.startRegisters.resize(2 * s);
    for (size_t n = 0; n < 2 * s; ++n) {
        t.startMetric[n] = WHOLE_BLOCK_METRICS[rng() % (sizeof WHOLE_BLOCK_METRICS / sizeof WHOLE_BLOCK_METRICS[0])];
        t.startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    }
    t.current = trial % 2;
    t.wordCount = static_cast<size_t>(t.firstBlock + t.blocks) + 1;
    return t;
}

// What the generic kernel leaves after trial t (genericBlocks).
BlocksAsGeneric genericBlocksOf(int32_t states, const WholeBlockTrial &t)
{
    return genericBlocks(states, t.current, t.firstBlock, t.blocks, t.startMetric, t.startRegisters, t.wordCount,
                         t.received.data(), t.received.data() + t.count, [&](int32_t) { return t.refs.data(); });
}

// The whole-block hard run of trial t over metric and registers (both
// sides, 2 S each, written by the run), told referencesSmall.
AcsRun wholeBlockRun(int32_t states, const WholeBlockTrial &t, std::vector<double> &metric,
                     std::vector<PathRegister> &registers, bool referencesSmall)
{
    const size_t s = static_cast<size_t>(states);
    AcsRun run{};
    run.states = states;
    run.metric[0] = metric.data();
    run.metric[1] = metric.data() + s;
    run.registers[0] = registers.data();
    run.registers[1] = registers.data() + s;
    run.current = t.current;
    run.references = t.refs.data();
    run.referenceStride = 0;
    run.receivedRe = t.received.data();
    run.receivedIm = t.received.data() + t.count;
    run.count = static_cast<int32_t>(t.count);
    run.newestMask = 1;
    run.referencesSmall = referencesSmall;
    return run;
}

// Trial `trial` (t) through the hard whole-block run of `variant` from t's
// start, against the generic kernel: the blocks done, their decision words
// and both sides word for word (expectBlocksAsGeneric). Where the table
// has the same run with each block's checkpoint (hardCheckpointBlocks),
// that one too, checked alike and, in the checkpoint metrics of every
// block, against the generic side in force at the block's start: those of
// every block it took and of the one at which it stopped, nothing before
// the run's first block or after that one.
void expectHardBlocksAsGeneric(KernelVariant variant, int32_t states, int trial, const WholeBlockTrial &t,
                               bool referencesSmall)
{
    const BlocksAsGeneric expected = genericBlocksOf(states, t);
    const std::string where =
        std::to_string(states) + " states, trial " + std::to_string(trial) + ", " + variantName(variant);
    {
        std::vector<double> metric = t.startMetric;
        std::vector<PathRegister> registers = t.startRegisters;
        std::vector<uint32_t> words(t.wordCount, 0xDEADBEEFu);
        AcsRun run = wholeBlockRun(states, t, metric, registers, referencesSmall);
        const int32_t done = kernelTable(variant).hardBlocks(run, t.firstBlock, t.blocks, words.data());
        expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock, where);
    }
    const KernelTable &kernels = kernelTable(variant);
    const size_t s = static_cast<size_t>(states);
    // One block more than the run, all marked.
    const size_t checkpointBlocks = static_cast<size_t>(t.firstBlock + t.blocks) + 1;
    const auto expectCheckpoints = [&](const std::vector<double> &checkpoints, const std::string &with) {
        const size_t begun = expected.starts.size() / s;
        for (size_t b = 0; b < checkpointBlocks; ++b) {
            const bool kept = b >= static_cast<size_t>(t.firstBlock) && b - static_cast<size_t>(t.firstBlock) < begun;
            for (size_t n = 0; n < s; ++n) {
                const double want = kept ? expected.starts[(b - static_cast<size_t>(t.firstBlock)) * s + n] : -3.5;
                ASSERT_TRUE(sameBits(checkpoints[b * s + n], want)) << with << ", checkpoint " << b << ", state " << n;
            }
        }
    };
    if (kernels.hardCheckpointBlocks != nullptr && serves(kernels.hardCheckpointBlockStates, states)) {
        std::vector<double> metric = t.startMetric;
        std::vector<PathRegister> registers = t.startRegisters;
        std::vector<uint32_t> words(t.wordCount, 0xDEADBEEFu);
        std::vector<double> checkpoints(checkpointBlocks * s, -3.5);
        AcsRun run = wholeBlockRun(states, t, metric, registers, referencesSmall);
        const int32_t done =
            kernels.hardCheckpointBlocks(run, t.firstBlock, t.blocks, words.data(), checkpoints.data());
        const std::string with = where + ", with checkpoints";
        expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock, with);
        expectCheckpoints(checkpoints, with);
    }
    // The run with the Max-Log-MAP forward recursion beside it and each
    // block's checkpoint: the same sides and words, the checkpoints as
    // above, and the forward metrics after each block that stands one
    // beside the other, those of the generic plain forward recursion over
    // the same samples from the same start; nothing after the others.
    if (kernels.hardForwardCheckpointBlocks != nullptr && serves(kernels.hardForwardBlockStates, states)) {
        std::vector<double> expectedForward((t.count + 1) * s, -3.0);
        for (size_t p = 0; p < s; ++p) {
            expectedForward[p] = WHOLE_BLOCK_METRICS[(p + static_cast<size_t>(trial)) % 5];
        }
        mapPlainForward(t.refs.data(), 0, t.received.data(), t.received.data() + t.count,
                        static_cast<int32_t>(t.count), states, expectedForward.data(), nullptr, KERNEL_GENERIC);
        std::vector<double> forward(static_cast<size_t>(t.blocks + 2) * s, -5.5);
        std::copy(expectedForward.begin(), expectedForward.begin() + static_cast<std::ptrdiff_t>(s), forward.begin());
        std::vector<double> metric = t.startMetric;
        std::vector<PathRegister> registers = t.startRegisters;
        std::vector<uint32_t> words(t.wordCount, 0xDEADBEEFu);
        std::vector<double> checkpoints(checkpointBlocks * s, -3.5);
        AcsRun run = wholeBlockRun(states, t, metric, registers, referencesSmall);
        const int32_t done = kernels.hardForwardCheckpointBlocks(run, t.firstBlock, t.blocks, words.data(),
                                                                 forward.data(), checkpoints.data());
        const std::string with = where + ", with the forward recursion";
        expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock, with);
        expectCheckpoints(checkpoints, with);
        for (int32_t k = 0; k <= t.blocks; ++k) {
            for (size_t p = 0; p < s; ++p) {
                const double want = k < done ? expectedForward[32 * static_cast<size_t>(k + 1) * s + p] : -5.5;
                ASSERT_TRUE(sameBits(forward[static_cast<size_t>(k + 1) * s + p], want))
                    << with << ", after block " << k << ", state " << p;
            }
        }
    }
}

} // namespace

// The whole-block hard runs on their own, for every trellis a variant
// serves: blocks of 32 samples with their block-start steps against the
// generic kernel taken one sample at a time with those steps written out.
// A block stands when every new metric at each of its samples is a number
// in [+0.0, METRIC_INFINITY); at the first that does not, the run stops and
// both sides hold the start of that block. Checked: the blocks done, the
// decision words of those blocks, and both sides' metrics and registers
// word for word (the other side is what unreached states of a following
// sample keep). Metrics from a table of values of [+0.0, METRIC_INFINITY),
// received samples from a few values so that candidates tie, and in some
// runs one received sample or one reference output huge or not a number;
// half of the runs know when the reference outputs are small.
TEST(Kernels, WholeBlockRunsLeaveBothSidesAsTheGenericKernel)
{
    std::mt19937 rng(62);
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
            if (!serves(kernelTable(variant).hardBlockStates, states)) {
                continue;
            }
            for (int trial = 0; trial < 16; ++trial) {
                const WholeBlockTrial t = drawShortWholeBlockTrial(rng, states, trial);
                // Half of the runs told that the reference outputs are small
                // where they are, so that blocks known to stand beforehand
                // occur (and the check of the others).
                expectHardBlocksAsGeneric(variant, states, trial, t,
                                          trial % 2 == 0 && partsSmall(t.refs.data(), t.refs.size()));
            }
        }
    }
}

// Long whole-block hard runs (eight blocks and more, which a variant may
// take by other means than short ones), on their own as above: noisy
// samples of a random channel, so that the survivors of the states differ
// for many samples, or a few values, so that candidates tie; random start
// registers; and one block (the first, the second, one in the middle or
// one of the last two) left not standing by a huge, nearly infinitely
// distant or not-a-number received sample; or start metrics so near
// METRIC_INFINITY (within a millionth of it) that the quick check leaves
// every block undecided and the exact one takes it again, the blocks
// standing. Checked as above: the blocks done, their
// decision words and both sides word for word (and the checkpoints and
// forward recursion of the runs that keep them).
TEST(Kernels, LongWholeBlockRunsLeaveBothSidesAsTheGenericKernel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0};
    const double disturbances[] = {1e200, 9.99e149, nan};
    std::mt19937 rng(2027);
    std::normal_distribution<double> gauss;
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t states = 16; states <= MAX_STATES; states *= 2) {
            if (!serves(kernelTable(variant).hardBlockStates, states)) {
                continue;
            }
            const size_t s = static_cast<size_t>(states);
            for (int trial = 0; trial < 18; ++trial) {
                WholeBlockTrial t;
                t.blocks = 8 + trial % 3 * 3; // 8, 11, 14
                t.firstBlock = trial % 2;
                t.count = 32 * static_cast<size_t>(t.blocks);
                const bool ties = trial % 4 == 3;
                t.refs.resize(referenceDoublesPerSample(states));
                for (double &r : t.refs) {
                    r = ties ? values[rng() % (sizeof values / sizeof values[0])] : gauss(rng);
                }
                t.received.resize(2 * t.count);
                for (double &r : t.received) {
                    r = ties ? values[rng() % (sizeof values / sizeof values[0])] : 2.0 * gauss(rng);
                }
                // Trials 0 and 1 undisturbed; then the first, second,
                // middle, last but one and last block in turn.
                if (trial >= 2 && trial < 14) {
                    const int32_t at[] = {0, 1, t.blocks / 2, t.blocks - 2, t.blocks - 1};
                    const int32_t block = at[(trial - 2) % 5];
                    t.received[32 * static_cast<size_t>(block) + rng() % 32] =
                        disturbances[static_cast<size_t>(trial) % 3];
                }
                t.startMetric.resize(2 * s);
                t.startRegisters.resize(2 * s);
                for (size_t n = 0; n < 2 * s; ++n) {
                    t.startMetric[n] = trial >= 14 ? 9.9999998e299 : 10.0 * std::fabs(gauss(rng));
                    t.startRegisters[n] = PathRegister{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
                }
                t.current = trial % 3 == 0 ? 1 : 0;
                t.wordCount = static_cast<size_t>(t.firstBlock + t.blocks) + 1;
                expectHardBlocksAsGeneric(variant, states, trial, t,
                                          trial % 2 == 0 && partsSmall(t.refs.data(), t.refs.size()));
            }
        }
    }
}

// The whole-block hard runs with the Max-Log-MAP forward recursion beside
// them, on inputs drawn as for the first test above: both sides and the
// words as the generic kernel leaves them, and after every block that
// stands the forward metrics of the generic plain forward recursion from
// random start metrics over the same samples.
TEST(Kernels, WholeBlockRunsWithTheForwardRecursionBesideThemAreTheTwoKernels)
{
    std::mt19937 rng(63);
    bool any = false;
    int64_t standing = 0;
    for (KernelVariant variant : supportedVariants()) {
        const KernelTable &kernels = kernelTable(variant);
        for (int32_t states = 2; states <= MAX_STATES; states *= 2) {
            if (kernels.hardForwardBlocks == nullptr || !serves(kernels.hardForwardBlockStates, states)) {
                continue;
            }
            any = true;
            const size_t s = static_cast<size_t>(states);
            for (int trial = 0; trial < 24; ++trial) {
                const WholeBlockTrial t = drawShortWholeBlockTrial(rng, states, trial);
                const size_t count = t.count;
                const BlocksAsGeneric expected = genericBlocksOf(states, t);
                // The forward recursion on its own, generic.
                std::vector<double> expectedForward((count + 1) * s, -3.0);
                for (size_t p = 0; p < s; ++p) {
                    expectedForward[p] =
                        WHOLE_BLOCK_METRICS[rng() % (sizeof WHOLE_BLOCK_METRICS / sizeof WHOLE_BLOCK_METRICS[0])];
                }
                std::vector<double> forward(expectedForward);
                mapPlainForward(t.refs.data(), 0, t.received.data(), t.received.data() + count,
                                static_cast<int32_t>(count), states, expectedForward.data(), nullptr, KERNEL_GENERIC);

                std::vector<double> metric = t.startMetric;
                std::vector<PathRegister> registers = t.startRegisters;
                std::vector<uint32_t> words(t.wordCount, 0xDEADBEEFu);
                AcsRun run = wholeBlockRun(states, t, metric, registers,
                                           trial % 2 == 0 && partsSmall(t.refs.data(), t.refs.size()));
                const int32_t done =
                    kernels.hardForwardBlocks(run, t.firstBlock, t.blocks, words.data(), forward.data());
                const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial) + ", " +
                                          variantName(variant);
                expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock, where);
                standing += done;
                for (int32_t k = 0; k < done; ++k) {
                    const size_t at = 32 * static_cast<size_t>(k + 1) * s;
                    for (size_t p = 0; p < s; ++p) {
                        EXPECT_TRUE(sameBits(forward[at + p], expectedForward[at + p]))
                            << where << ", block " << k << ", state " << p;
                    }
                }
            }
        }
        // Refused, with nothing done, at other sizes.
        for (int32_t states : {8, 32, 128}) {
            if (kernels.hardForwardBlocks == nullptr || serves(kernels.hardForwardBlockStates, states)) {
                continue;
            }
            AcsRun run{};
            run.states = states;
            uint32_t word = 7;
            EXPECT_EQ(kernels.hardForwardBlocks(run, 0, 1, &word, nullptr), 0) << variantName(variant) << states;
            EXPECT_EQ(word, 7u);
            if (kernels.hardForwardCheckpointBlocks != nullptr) {
                EXPECT_EQ(kernels.hardForwardCheckpointBlocks(run, 0, 1, &word, nullptr, nullptr), 0)
                    << variantName(variant) << states;
                EXPECT_EQ(word, 7u);
            }
        }
    }
    if (!any) {
        GTEST_SKIP() << "no variant of this CPU has the run";
    }
    // Most blocks stand.
    EXPECT_GT(standing, 50);
}

// The whole-block hard runs over a channel given per sample, on their own
// (hardTapBlocks, and hardSmallTapBlocks at 4 and 8 states):
// blocks of 32 samples with their block-start steps, each sample's
// reference outputs formed by the kernel from its own taps, against the
// generic kernel taken one sample at a time over the outputs of
// computeReferenceOutputs, with those steps written out. A block stands
// when every new metric at each of its samples is a number in [+0.0,
// METRIC_INFINITY); at the first that does not, the run stops and both
// sides hold the start of that block. Checked: the blocks done, the
// decision words of those blocks, and both sides' metrics and registers
// word for word. Taps of both signs of zero and of values that tie,
// alphabets whose values cannot stand in for each other, metrics from a
// table of values of [+0.0, METRIC_INFINITY), received samples from a few
// values, and in some runs one tap (real or imaginary part) or one received
// sample huge, infinite or not a number. Runs of one to four blocks, and
// long ones (eight blocks and more, which a variant may take by other
// means) with the disturbance in the first, the second, a middle or one of
// the last two blocks. Where the table has the same run with each block's
// checkpoint (hardTapCheckpointBlocks), that one too, checked alike and, in
// the checkpoint metrics of every block, against the generic side in force
// at the block's start: those of every block it took and of the one at
// which it stopped, nothing before the run's first block or after that one.
TEST(Kernels, TapBlockRunsLeaveBothSidesAsTheGenericKernel)
{
    std::mt19937 rng(63);
    std::normal_distribution<double> gauss;
    bool served = false;
    using TapRun = decltype(KernelTable::hardTapBlocks);
    for (KernelVariant variant : supportedVariants()) {
        const KernelTable &kernels = kernelTable(variant);
        for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
            const int32_t states = 1 << (taps - 1);
            const TapRun tapRun = serves(kernels.hardTapBlockStates, states)        ? kernels.hardTapBlocks
                                  : serves(kernels.hardSmallTapBlockStates, states) ? kernels.hardSmallTapBlocks
                                                                                    : nullptr;
            if (tapRun == nullptr) {
                continue;
            }
            served = true;
            const size_t s = static_cast<size_t>(states);
            // Runs that stop at their first block, at a later one but the
            // last, at the last one, and runs that take every block.
            int stops[4] = {0, 0, 0, 0};
            for (int trial = 0; trial < 120; ++trial) {
                TapBlockTrial t;
                drawTapBlockTrial(rng, gauss, taps, trial, t);
                if (HasFatalFailure()) {
                    return;
                }
                const size_t n = t.n;
                const size_t wordCount = static_cast<size_t>(t.firstBlock + t.blocks) + 1;

                // The generic kernel, sample by sample, over the whole matrices.
                const BlocksAsGeneric expected =
                    genericBlocks(states, t.current, t.firstBlock, t.blocks, t.startMetric, t.startRegisters,
                                  wordCount, t.received.data(), t.received.data() + n,
                                  [&](int32_t i) { return t.referencesAt(i); });

                std::vector<double> metric = t.startMetric;
                std::vector<PathRegister> registers = t.startRegisters;
                std::vector<uint32_t> words(wordCount, 0xDEADBEEFu);
                AcsRun run{};
                run.states = states;
                run.metric[0] = metric.data();
                run.metric[1] = metric.data() + s;
                run.registers[0] = registers.data();
                run.registers[1] = registers.data() + s;
                run.current = t.current;
                run.receivedRe = t.received.data();
                run.receivedIm = t.received.data() + n;
                const int32_t done = tapRun(run, t.tapRe.data(), t.tapIm.data(), n, taps, t.alphabet.value,
                                            t.firstBlock, t.blocks, words.data());
                expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock,
                                      std::to_string(states) + " states, trial " + std::to_string(trial) + ", " +
                                          variantName(variant));
                ++stops[done == t.blocks ? 3 : (done == 0 ? 0 : (done == t.blocks - 1 ? 2 : 1))];
            }
            for (int place = 0; place < 4; ++place) {
                EXPECT_GT(stops[place], 0) << states << " states, " << variantName(variant) << ", place " << place;
            }
        }
        // The small trellises' run refuses, with nothing done, every other
        // trellis and taps that do not make its trellis.
        if (kernels.hardSmallTapBlocks != nullptr) {
            for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
                for (int32_t states : {1 << (taps - 1), 4, 8}) {
                    if (serves(kernels.hardSmallTapBlockStates, states) && states == 1 << (taps - 1)) {
                        continue;
                    }
                    AcsRun run{};
                    run.states = states;
                    uint32_t word = 7;
                    EXPECT_EQ(kernels.hardSmallTapBlocks(run, nullptr, nullptr, 0, taps, nullptr, 0, 1, &word), 0)
                        << variantName(variant) << ", " << states << " states, " << taps << " taps";
                    EXPECT_EQ(word, 7u);
                }
            }
        }
    }
    if (!served) {
        GTEST_SKIP() << "no variant of this CPU forms the outputs inside its whole-block run";
    }
}

// The whole-block runs over a channel given per sample over the alphabets
// a variant may form the outputs of by shortcuts, held to the generic
// kernel as above: antipodal ones (a[1] = -a[0], zeros of opposite signs
// among them), where an output is the negation of another, and those whose
// a[0] is a zero of either sign, whose products with a finite tap are
// zeros. Long runs (the trials from 60 on) and short ones; in some trials a
// few taps huge enough that their sums and products overflow, besides the
// huge, infinite and not-a-number ones of the drawn trials.
TEST(Kernels, TapBlockRunsOverSymmetricAndZeroAlphabetsLeaveBothSidesAsTheGenericKernel)
{
    const SymbolAlphabet alphabets[] = {{{0.5, -0.5}}, {{2.0, -2.0}}, {{0.0, -0.0}}, {{-0.0, 0.0}},
                                        {{0.0, 3.0}},  {{-0.0, -1.5}}, {{1.0, -1.0}}, {{0.0, 1.0}}};
    std::mt19937 rng(64);
    std::normal_distribution<double> gauss;
    const auto isFinite = [](double v) { return std::isfinite(v); };
    bool served = false;
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t taps = 2; taps <= MAX_TAPS; ++taps) {
            const int32_t states = 1 << (taps - 1);
            if (!serves(kernelTable(variant).hardTapBlockStates, states)) {
                continue;
            }
            served = true;
            const size_t s = static_cast<size_t>(states);
            for (int trial = 0; trial < 96; ++trial) {
                TapBlockTrial t;
                // Long runs for three trials in four.
                drawTapBlockTrial(rng, gauss, taps, trial % 4 == 3 ? trial % 60 : 60 + trial % 60, t);
                if (HasFatalFailure()) {
                    return;
                }
                const size_t n = t.n;
                t.alphabet = alphabets[static_cast<size_t>(trial) % (sizeof alphabets / sizeof alphabets[0])];
                if (trial % 3 == 1) {
                    for (int32_t j = 0; j < 3; ++j) {
                        const auto k = static_cast<int32_t>(rng() % static_cast<uint32_t>(taps));
                        const auto q = static_cast<int32_t>(rng() % n);
                        (rng() % 2 == 0 ? t.cir.re : t.cir.im)[k][q] = rng() % 2 == 0 ? 1.6e308 : -1.2e308;
                    }
                }
                for (int32_t k = 0; k < taps; ++k) {
                    for (size_t q = 0; q < n; ++q) {
                        t.tapRe[static_cast<size_t>(k) * n + q] = t.cir.re[k][q];
                        t.tapIm[static_cast<size_t>(k) * n + q] = t.cir.im[k][q];
                    }
                }
                ComplexMatrix refBit0 = t.ref0;
                ComplexMatrix refBit1 = t.ref1;
                computeReferenceOutputs(t.cir, refBit0, refBit1, t.alphabet);
                const size_t wordCount = static_cast<size_t>(t.firstBlock + t.blocks) + 1;
                const BlocksAsGeneric expected =
                    genericBlocks(states, t.current, t.firstBlock, t.blocks, t.startMetric, t.startRegisters,
                                  wordCount, t.received.data(), t.received.data() + n,
                                  [&](int32_t i) { return t.referencesAt(i); });
                std::vector<double> metric = t.startMetric;
                std::vector<PathRegister> registers = t.startRegisters;
                std::vector<uint32_t> words(wordCount, 0xDEADBEEFu);
                AcsRun run{};
                run.states = states;
                run.metric[0] = metric.data();
                run.metric[1] = metric.data() + s;
                run.registers[0] = registers.data();
                run.registers[1] = registers.data() + s;
                run.current = t.current;
                run.receivedRe = t.received.data();
                run.receivedIm = t.received.data() + n;
                // Every other trial says so where every tap is finite.
                run.tapsFinite = trial % 2 == 0 && std::all_of(t.tapRe.begin(), t.tapRe.end(), isFinite) &&
                                 std::all_of(t.tapIm.begin(), t.tapIm.end(), isFinite);
                const int32_t done = kernelTable(variant).hardTapBlocks(run, t.tapRe.data(), t.tapIm.data(), n, taps,
                                                                        t.alphabet.value, t.firstBlock, t.blocks,
                                                                        words.data());
                const std::string where = std::to_string(states) + " states, trial " + std::to_string(trial) +
                                          ", " + variantName(variant) +
                                          (run.tapsFinite ? ", taps said finite" : "");
                expectBlocksAsGeneric(expected, done, words, metric, registers, t.firstBlock, where);
                const KernelTable &kernels = kernelTable(variant);
                if (kernels.hardTapCheckpointBlocks == nullptr ||
                    !serves(kernels.hardTapCheckpointBlockStates, states)) {
                    continue;
                }
                metric = t.startMetric;
                registers = t.startRegisters;
                words.assign(wordCount, 0xDEADBEEFu);
                const size_t checkpointBlocks = wordCount;
                std::vector<double> checkpoints(checkpointBlocks * s, -3.5);
                const int32_t kept = kernels.hardTapCheckpointBlocks(run, t.tapRe.data(), t.tapIm.data(), n, taps,
                                                                     t.alphabet.value, t.firstBlock, t.blocks,
                                                                     words.data(), checkpoints.data());
                const std::string with = where + ", with checkpoints";
                expectBlocksAsGeneric(expected, kept, words, metric, registers, t.firstBlock, with);
                const size_t begun = expected.starts.size() / s;
                for (size_t b = 0; b < checkpointBlocks; ++b) {
                    const bool inRun =
                        b >= static_cast<size_t>(t.firstBlock) && b - static_cast<size_t>(t.firstBlock) < begun;
                    for (size_t m = 0; m < s; ++m) {
                        const double want =
                            inRun ? expected.starts[(b - static_cast<size_t>(t.firstBlock)) * s + m] : -3.5;
                        ASSERT_TRUE(sameBits(checkpoints[b * s + m], want))
                            << with << ", checkpoint " << b << ", state " << m;
                    }
                }
            }
        }
    }
    if (!served) {
        GTEST_SKIP() << "no variant of this CPU forms the outputs inside its whole-block run";
    }
}

// The reliability walks of the SIMD variants against the generic walk of
// computeReliabilities, on random differences from a table of awkward
// values (ties at 0, both signs of DIFFERENCE_INFINITY, not-a-number) and
// decided bits drawn at random, so that competitors of either bit, walks
// that meet, and values that are not numbers (an infinite or a zero scale)
// all occur; walked in segments of 32 samples as the detector walks them.
TEST(Kernels, ReliabilityWalksMatchTheGenericWalk)
{
    if (tablesWith(&KernelTable::walkSegment).empty()) {
        GTEST_SKIP() << "no variant of this CPU has the walk";
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.25, -3.5, 1e-310, DIFFERENCE_INFINITY, -DIFFERENCE_INFINITY,
                             2e300, nan, inf};
    const double scales[] = {1.0, 0.5, -2.0, inf, 0.0};
    std::mt19937 rng(8);
    std::uniform_int_distribution<size_t> pickValue(0, sizeof values / sizeof values[0] - 1);
    std::normal_distribution<double> gauss;
    long compared = 0;
    for (int32_t states = 8; states <= MAX_STATES; states *= 2) {
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t ndata = 1 + static_cast<int32_t>(rng() % 130);
            const double scale = scales[static_cast<size_t>(trial) % 5];
            const bool awkward = trial % 3 != 0;
            OwnedRealMatrix differences;
            ASSERT_TRUE(createRealMatrix(states, ndata, differences));
            std::vector<double> sampleMajor(static_cast<size_t>(states) * static_cast<size_t>(ndata));
            for (int32_t k = 0; k < ndata; ++k) {
                for (int32_t n = 0; n < states; ++n) {
                    const double v = awkward && rng() % 4 == 0 ? values[pickValue(rng)] : gauss(rng);
                    differences.data[n][k] = v;
                    sampleMajor[static_cast<size_t>(k) * static_cast<size_t>(states) + static_cast<size_t>(n)] = v;
                }
            }
            std::vector<int32_t> decided(static_cast<size_t>(ndata));
            for (int32_t &b : decided) {
                b = static_cast<int32_t>(rng() & 1u);
            }
            const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
            std::vector<double> expected(static_cast<size_t>(ndata), -5.0);
            ASSERT_TRUE(computeReliabilities(differences, IntVector{ndata, decided.data()}, best, scale,
                                             RealVector{ndata, expected.data()}));
            for (const KernelTable *kernels : supportedTables()) {
                if (kernels->walkSegment == nullptr) {
                    continue;
                }
                const KernelVariant variant = kernels->variant;
                std::vector<double> got(static_cast<size_t>(ndata), -5.0);
                std::vector<double> walks(2 * static_cast<size_t>(states), inf);
                WalkState walk{walks.data(), walks.data() + states, best};
                got[static_cast<size_t>(ndata - 1)] = INITIAL_RELIABILITY;
                bool walked = true;
                for (int32_t first = (ndata - 1) / 32 * 32; first >= 0 && walked; first -= 32) {
                    const int32_t last = ndata - first < 32 ? ndata : first + 32;
                    const double *segment =
                        sampleMajor.data() + static_cast<size_t>(first) * static_cast<size_t>(states);
                    double *out = got.data();
                    walked = kernels->walkSegment(segment, states, first, last, decided.data(), scale, walk, out);
                }
                if (!walked) {
                    continue; // too few states for this variant
                }
                // The detector sets the last max(S/4, log2 S) values afterwards, as the generic walk's
                // caller does.
                settleLastValues(states, ndata, got);
                EXPECT_EQ(differingEntries(got, expected), 0)
                    << states << " states, " << ndata << " samples, scale " << scale << ", " << variantName(variant);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// The same walks reading, in place of every difference, one pointer bit per
// state and sample (set where the difference is above 0, placed as
// pointerPosition says) and the difference along the survivor path (traced
// from the best final state by the signs), against the generic walk over
// the differences, on the same kind of random differences (AVX2 at 16
// states with the walk in registers first, as long as every value is a
// number).
TEST(Kernels, ReliabilityWalksFromPointersMatchTheGenericWalk)
{
    if (tablesWith(&KernelTable::walkPointers).empty()) {
        GTEST_SKIP() << "no variant of this CPU has the walk";
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.25, -3.5, 1e-310, DIFFERENCE_INFINITY, -DIFFERENCE_INFINITY,
                             2e300, nan, inf};
    const double scales[] = {1.0, 0.5, -2.0, inf, 0.0};
    std::mt19937 rng(81);
    std::uniform_int_distribution<size_t> pickValue(0, sizeof values / sizeof values[0] - 1);
    std::normal_distribution<double> gauss;
    long compared = 0;
    for (int32_t states = 16; states <= MAX_STATES; states *= 2) {
        const size_t chunks = static_cast<size_t>(states) / 16;
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t ndata = 1 + static_cast<int32_t>(rng() % 130);
            const double scale = scales[static_cast<size_t>(trial) % 5];
            const bool awkward = trial % 3 != 0;
            OwnedRealMatrix differences;
            ASSERT_TRUE(createRealMatrix(states, ndata, differences));
            std::vector<uint16_t> pointers(chunks * static_cast<size_t>(ndata), 0);
            for (int32_t k = 0; k < ndata; ++k) {
                for (int32_t n = 0; n < states; ++n) {
                    const double v = awkward && rng() % 4 == 0 ? values[pickValue(rng)] : gauss(rng);
                    differences.data[n][k] = v;
                    // Per 16 states one chunk: even states in its low byte, odd ones in its high byte.
                    const int32_t bit = (n % 2) * 8 + (n % 16) / 2;
                    uint16_t &chunk = pointers[static_cast<size_t>(k) * chunks + static_cast<size_t>(n / 16)];
                    chunk = static_cast<uint16_t>(chunk | static_cast<uint32_t>(v > 0) << bit);
                }
            }
            std::vector<int32_t> decided(static_cast<size_t>(ndata));
            for (int32_t &b : decided) {
                b = static_cast<int32_t>(rng() & 1u);
            }
            const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
            std::vector<double> along(static_cast<size_t>(ndata));
            for (int32_t k = ndata - 1, s = best; k >= 0; --k) {
                along[static_cast<size_t>(k)] = differences.data[s][k];
                s = differences.data[s][k] > 0 ? s / 2 + states / 2 : s / 2;
            }
            std::vector<double> expected(static_cast<size_t>(ndata), -5.0);
            ASSERT_TRUE(computeReliabilities(differences, IntVector{ndata, decided.data()}, best, scale,
                                             RealVector{ndata, expected.data()}));
            for (const KernelTable *kernels : supportedTables()) {
                if (kernels->walkPointers == nullptr) {
                    continue;
                }
                const KernelVariant variant = kernels->variant;
                std::vector<double> got(static_cast<size_t>(ndata), -5.0);
                std::vector<double> walks(2 * static_cast<size_t>(states), inf);
                WalkState walk{walks.data(), walks.data() + states, best};
                got[static_cast<size_t>(ndata - 1)] = INITIAL_RELIABILITY;
                for (int32_t first = (ndata - 1) / 32 * 32; first >= 0; first -= 32) {
                    const int32_t last = ndata - first < 32 ? ndata : first + 32;
                    const uint16_t *segment = pointers.data() + static_cast<size_t>(first) * chunks;
                    const double *value = along.data() + first;
                    double *out = got.data();
                    ASSERT_TRUE(
                        kernels->walkPointers(segment, value, states, first, last, decided.data(), scale, walk, out));
                }
                settleLastValues(states, ndata, got);
                EXPECT_EQ(differingEntries(got, expected), 0)
                    << states << " states, " << ndata << " samples, scale " << scale << ", " << variantName(variant);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// The walks from the pointers and over the recorded differences over long
// segments, two or four samples at a time where they can (AVX2), against
// the generic walk over all differences:
// at 16, 32 and 64 states, segments of odd and even lengths, differences
// that are numbers or ties with unreached losers (no competitor), and a
// competitor whose value is not a number (a not-a-number difference, or a
// zero one under an infinite scale) at a sample of either parity on the
// survivor path.
TEST(Kernels, ReliabilityWalksOverLongSegmentsMatchTheGenericWalk)
{
    if (tablesWith(&KernelTable::walkPointers).empty()) {
        GTEST_SKIP() << "no variant of this CPU has the walk";
    }
    enum Values { GAUSS, TIES, NOT_A_NUMBER, ZERO_UNDER_INFINITE_SCALE };
    struct Case {
        int32_t states;
        int32_t ndata;
        Values values;
        double scale;
        int32_t at;                // NOT_A_NUMBER / ZERO_UNDER_INFINITE_SCALE: about where, from the end
        std::vector<int32_t> cuts; // segment starts below ndata, descending
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {16, 1000, GAUSS, 1.0, 0, {}},
        {16, 1001, TIES, -2.0, 0, {600, 301, 300}},
        {16, 1000, NOT_A_NUMBER, 1.0, 3, {}},
        {16, 1000, NOT_A_NUMBER, 1.0, 4, {}},
        {16, 1000, NOT_A_NUMBER, 1.0, 5, {}},
        {16, 1000, NOT_A_NUMBER, 1.0, 6, {}},
        {16, 1000, NOT_A_NUMBER, 1.0, 7, {}},
        {16, 1000, NOT_A_NUMBER, 1.0, 8, {}},
        {16, 1000, NOT_A_NUMBER, 0.5, 401, {701}},
        {16, 1000, NOT_A_NUMBER, 0.5, 402, {702}},
        {16, 1000, ZERO_UNDER_INFINITE_SCALE, inf, 300, {}},
        {32, 1000, GAUSS, 1.0, 0, {333}},
        {32, 999, TIES, 0.5, 0, {}},
        {32, 1000, NOT_A_NUMBER, 1.0, 250, {}},
        {32, 1000, NOT_A_NUMBER, 1.0, 251, {}},
        {64, 1000, GAUSS, 1.0, 0, {}},
        {64, 1001, TIES, 1.0, 0, {512, 255}},
        {64, 1000, NOT_A_NUMBER, 1.0, 10, {}},
        {64, 1000, NOT_A_NUMBER, 1.0, 511, {700}},
        {64, 1000, ZERO_UNDER_INFINITE_SCALE, inf, 600, {}},
        {128, 700, GAUSS, 1.0, 0, {351}},
        {128, 700, NOT_A_NUMBER, 1.0, 101, {}},
    };
    std::mt19937 rng(4711);
    std::normal_distribution<double> gauss;
    const double ties[] = {0.0, 0.5, 1.0, 1.5, DIFFERENCE_INFINITY};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.states << " states, " << c.ndata << " samples, values " << c.values
                                        << ", scale " << c.scale << ", at " << c.at);
        const int32_t states = c.states;
        const int32_t ndata = c.ndata;
        const size_t chunks = static_cast<size_t>(states) / 16;
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(states, ndata, differences));
        for (int32_t k = 0; k < ndata; ++k) {
            for (int32_t n = 0; n < states; ++n) {
                const double magnitude = c.values == TIES ? ties[rng() % 5] : std::fabs(gauss(rng));
                differences.data[n][k] = gauss(rng) > 0 && magnitude != 0.0 ? magnitude : -magnitude;
            }
        }
        const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
        std::vector<int32_t> path(static_cast<size_t>(ndata));
        for (int32_t k = ndata - 1, s = best; k >= 0; --k) {
            path[static_cast<size_t>(k)] = s;
            s = differences.data[s][k] > 0 ? s / 2 + states / 2 : s / 2;
        }
        if (c.values == NOT_A_NUMBER || c.values == ZERO_UNDER_INFINITE_SCALE) {
            // The first sample from there down whose survivor pointer is 0,
            // which a value that is not above 0 keeps.
            int32_t k = ndata - 1 - c.at;
            while (differences.data[path[static_cast<size_t>(k)]][k] > 0) {
                --k;
            }
            differences.data[path[static_cast<size_t>(k)]][k] =
                c.values == NOT_A_NUMBER ? std::numeric_limits<double>::quiet_NaN() : -0.0;
        }
        std::vector<uint16_t> pointers(chunks * static_cast<size_t>(ndata), 0);
        std::vector<double> along(static_cast<size_t>(ndata));
        for (int32_t k = 0; k < ndata; ++k) {
            for (int32_t n = 0; n < states; ++n) {
                const int32_t bit = (n % 2) * 8 + (n % 16) / 2;
                uint16_t &chunk = pointers[static_cast<size_t>(k) * chunks + static_cast<size_t>(n / 16)];
                chunk = static_cast<uint16_t>(chunk | static_cast<uint32_t>(differences.data[n][k] > 0) << bit);
            }
            along[static_cast<size_t>(k)] = differences.data[path[static_cast<size_t>(k)]][k];
        }
        std::vector<int32_t> decided(static_cast<size_t>(ndata));
        for (int32_t &b : decided) {
            b = static_cast<int32_t>(rng() & 1u);
        }
        std::vector<double> expected(static_cast<size_t>(ndata), -5.0);
        ASSERT_TRUE(computeReliabilities(differences, IntVector{ndata, decided.data()}, best, c.scale,
                                         RealVector{ndata, expected.data()}));
        for (const KernelTable *kernels : tablesWith(&KernelTable::walkPointers)) {
            SCOPED_TRACE(variantName(kernels->variant));
            std::vector<double> got(static_cast<size_t>(ndata), -5.0);
            std::vector<double> walks(2 * static_cast<size_t>(states), inf);
            WalkState walk{walks.data(), walks.data() + states, best};
            got[static_cast<size_t>(ndata - 1)] = INITIAL_RELIABILITY;
            std::vector<int32_t> starts = c.cuts;
            starts.push_back(0);
            int32_t last = ndata;
            for (int32_t first : starts) {
                ASSERT_TRUE(kernels->walkPointers(pointers.data() + static_cast<size_t>(first) * chunks,
                                                  along.data() + first, states, first, last, decided.data(), c.scale,
                                                  walk, got.data()));
                last = first;
            }
            settleLastValues(states, ndata, got);
            EXPECT_EQ(differingEntries(got, expected), 0);
        }
        // The walks over the recorded differences themselves, over the
        // same segments.
        std::vector<double> sampleMajor(static_cast<size_t>(states) * static_cast<size_t>(ndata));
        for (int32_t k = 0; k < ndata; ++k) {
            for (int32_t n = 0; n < states; ++n) {
                sampleMajor[static_cast<size_t>(k) * static_cast<size_t>(states) + static_cast<size_t>(n)] =
                    differences.data[n][k];
            }
        }
        for (const KernelTable *kernels : tablesWith(&KernelTable::walkSegment)) {
            SCOPED_TRACE(testing::Message() << variantName(kernels->variant) << ", over the differences");
            std::vector<double> got(static_cast<size_t>(ndata), -5.0);
            std::vector<double> walks(2 * static_cast<size_t>(states), inf);
            WalkState walk{walks.data(), walks.data() + states, best};
            got[static_cast<size_t>(ndata - 1)] = INITIAL_RELIABILITY;
            std::vector<int32_t> starts = c.cuts;
            starts.push_back(0);
            int32_t last = ndata;
            for (int32_t first : starts) {
                ASSERT_TRUE(kernels->walkSegment(sampleMajor.data() + static_cast<size_t>(first) *
                                                                          static_cast<size_t>(states),
                                                 states, first, last, decided.data(), c.scale, walk, got.data()));
                last = first;
            }
            settleLastValues(states, ndata, got);
            EXPECT_EQ(differingEntries(got, expected), 0);
        }
    }
}

// The walk along a survivor path whose states are known, over long
// segments, against the generic walk over all differences (and, where every
// value is a number, the literal walk of one competitor at a time). The
// pointer patterns: random signs; every state n turned to n / 2 + (n odd) S
// / 2, so that no two walks ever meet (none reaches the survivor path);
// every state to n / 2, so that all walks meet at once; random signs with a
// long stretch of the turned pattern; the turned pattern with one pointer in
// sixteen at random, so that walks meet now and then, in every manner.
// Decided bits at random or those of the
// survivor path; values that are numbers, with ties and unreached losers,
// or with one that is not a number (a not-a-number difference, or a zero
// one under an infinite scale) at a chosen sample of the survivor path.
TEST(Kernels, ReliabilityWalkAlongAKnownPathMatchesTheGenericWalk)
{
    const std::vector<const KernelTable *> tables = tablesWith(&KernelTable::walkPath);
    if (tables.empty()) {
        GTEST_SKIP() << "no variant of this CPU walks along a known path";
    }
    enum Pointers { RANDOM, APART, MEET, APART_STRETCH, MOSTLY_APART };
    enum Values { GAUSS, TIES, NOT_A_NUMBER, ZERO_UNDER_INFINITE_SCALE };
    struct Case {
        int32_t states;
        int32_t ndata;
        Pointers pointers;
        Values values;
        bool decidedAsPath;
        double scale;
        int32_t at;                // NOT_A_NUMBER / ZERO_UNDER_INFINITE_SCALE: about where, from the end
        std::vector<int32_t> cuts; // segment starts below ndata, multiples of 32, descending
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {16, 129, RANDOM, GAUSS, false, 1.0, 0, {}},
        {16, 130, RANDOM, GAUSS, false, 1.0, 0, {}},
        {16, 131, RANDOM, TIES, false, 0.5, 0, {}},
        {16, 145, APART, GAUSS, false, 1.0, 0, {}},
        {16, 1000, RANDOM, GAUSS, false, 1.0, 0, {}},
        {16, 1000, RANDOM, GAUSS, true, 1.0, 0, {}},
        {16, 1000, RANDOM, TIES, false, -2.0, 0, {512, 256}},
        {16, 1000, APART, GAUSS, false, 1.0, 0, {}},
        {16, 1000, APART, TIES, true, 1.0, 0, {}},
        {16, 1000, MEET, GAUSS, false, 1.0, 0, {}},
        {16, 1000, APART_STRETCH, GAUSS, false, 1.0, 0, {}},
        {16, 1000, MOSTLY_APART, GAUSS, false, 1.0, 0, {}},
        {16, 1000, MOSTLY_APART, GAUSS, false, 1.0, 0, {}},
        {16, 1000, MOSTLY_APART, TIES, false, 1.0, 0, {}},
        {16, 1000, MOSTLY_APART, GAUSS, false, 1.0, 0, {}},
        {16, 4099, APART_STRETCH, TIES, false, 1.0, 0, {2048, 1024, 32}},
        {16, 4099, RANDOM, GAUSS, false, 1.0, 0, {4064, 160}},
        {16, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 3, {}},
        {16, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 300, {}},
        {16, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 700, {}},
        {16, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 995, {}},
        {16, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 20, {960}},
        {16, 1000, RANDOM, ZERO_UNDER_INFINITE_SCALE, false, inf, 600, {}},
        {32, 131, RANDOM, GAUSS, false, 1.0, 0, {}},
        {32, 1000, RANDOM, GAUSS, false, 1.0, 0, {}},
        {32, 1000, APART, TIES, false, 1.0, 0, {640}},
        {32, 1000, MEET, GAUSS, true, 1.0, 0, {}},
        {32, 2051, APART_STRETCH, GAUSS, false, 0.5, 0, {1024}},
        {32, 1000, MOSTLY_APART, GAUSS, false, 1.0, 0, {}},
        {32, 1000, MOSTLY_APART, GAUSS, false, 1.0, 0, {}},
        {32, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 250, {}},
        {32, 1000, RANDOM, NOT_A_NUMBER, false, 1.0, 800, {}},
    };
    std::mt19937 rng(1729);
    std::normal_distribution<double> gauss;
    const double ties[] = {0.0, 0.5, 1.0, 1.5, DIFFERENCE_INFINITY};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.states << " states, " << c.ndata << " samples, pointers "
                                        << c.pointers << ", values " << c.values << ", scale " << c.scale
                                        << ", at " << c.at);
        const int32_t states = c.states;
        const int32_t ndata = c.ndata;
        const size_t chunks = static_cast<size_t>(states) / 16;
        OwnedRealMatrix differences;
        ASSERT_TRUE(createRealMatrix(states, ndata, differences));
        for (int32_t k = 0; k < ndata; ++k) {
            const bool stretch = k > ndata / 4 && k < ndata / 2;
            for (int32_t n = 0; n < states; ++n) {
                double magnitude = c.values == TIES ? ties[rng() % 5] : std::fabs(gauss(rng));
                if (magnitude == 0.0 && rng() % 2 == 0) {
                    magnitude = -0.0;
                }
                bool up = gauss(rng) > 0;
                if (c.pointers == APART || (c.pointers == APART_STRETCH && stretch) ||
                    (c.pointers == MOSTLY_APART && rng() % 16 != 0)) {
                    up = (n & 1) != 0;
                } else if (c.pointers == MEET) {
                    up = false;
                }
                // A zero magnitude is never above 0: its pointer is 0.
                differences.data[n][k] = up && magnitude != 0.0 ? magnitude : -magnitude;
            }
        }
        const int32_t best = static_cast<int32_t>(rng() % static_cast<uint32_t>(states));
        // The survivor path by the signs, and what lies on it.
        std::vector<uint16_t> path(static_cast<size_t>(ndata));
        for (int32_t k = ndata - 1, s = best; k >= 0; --k) {
            path[static_cast<size_t>(k)] = static_cast<uint16_t>(s);
            s = differences.data[s][k] > 0 ? s / 2 + states / 2 : s / 2;
        }
        if (c.values == NOT_A_NUMBER || c.values == ZERO_UNDER_INFINITE_SCALE) {
            // The first sample from there down whose survivor pointer is 0,
            // which a value that is not above 0 keeps.
            int32_t k = ndata - 1 - c.at;
            while (differences.data[path[static_cast<size_t>(k)]][k] > 0) {
                --k;
            }
            const int32_t s = path[static_cast<size_t>(k)];
            differences.data[s][k] = c.values == NOT_A_NUMBER ? std::numeric_limits<double>::quiet_NaN() : -0.0;
        }
        std::vector<uint16_t> pointers(chunks * static_cast<size_t>(ndata), 0);
        std::vector<double> along(static_cast<size_t>(ndata));
        for (int32_t k = 0; k < ndata; ++k) {
            for (int32_t n = 0; n < states; ++n) {
                const int32_t bit = (n % 2) * 8 + (n % 16) / 2;
                uint16_t &chunk = pointers[static_cast<size_t>(k) * chunks + static_cast<size_t>(n / 16)];
                chunk = static_cast<uint16_t>(chunk | static_cast<uint32_t>(differences.data[n][k] > 0) << bit);
            }
            along[static_cast<size_t>(k)] = differences.data[path[static_cast<size_t>(k)]][k];
        }
        std::vector<int32_t> decided(static_cast<size_t>(ndata));
        for (int32_t k = 0; k < ndata; ++k) {
            decided[static_cast<size_t>(k)] =
                c.decidedAsPath ? path[static_cast<size_t>(k)] & 1 : static_cast<int32_t>(rng() & 1u);
        }
        std::vector<double> expected(static_cast<size_t>(ndata), -5.0);
        ASSERT_TRUE(computeReliabilities(differences, IntVector{ndata, decided.data()}, best, c.scale,
                                         RealVector{ndata, expected.data()}));
        if (c.values == GAUSS || c.values == TIES) {
            EXPECT_EQ(differingEntries(literalReliabilityWalk(differences, IntVector{ndata, decided.data()}, best,
                                                              c.scale),
                                       expected),
                      0);
        }
        for (const KernelTable *kernels : tables) {
            SCOPED_TRACE(variantName(kernels->variant));
            std::vector<double> got(static_cast<size_t>(ndata), -5.0);
            std::vector<double> walks(2 * static_cast<size_t>(states), inf);
            WalkState walk{walks.data(), walks.data() + states, best};
            got[static_cast<size_t>(ndata - 1)] = INITIAL_RELIABILITY;
            std::vector<int32_t> starts = c.cuts;
            starts.push_back(0);
            int32_t last = ndata;
            for (int32_t first : starts) {
                ASSERT_TRUE(kernels->walkPath(pointers.data() + static_cast<size_t>(first) * chunks,
                                              along.data() + first, path.data() + first, states, first, last,
                                              decided.data(), c.scale, walk, got.data()));
                last = first;
            }
            settleLastValues(states, ndata, got);
            EXPECT_EQ(differingEntries(got, expected), 0);
        }
    }
    std::vector<double> none(16, 0.0);
    WalkState walk{none.data(), none.data(), 0};
    for (const KernelTable *kernels : tables) {
        EXPECT_FALSE(kernels->walkPath(nullptr, nullptr, nullptr, 64, 0, 10, nullptr, 1.0, walk, nullptr));
        EXPECT_FALSE(kernels->walkPath(nullptr, nullptr, nullptr, 8, 0, 10, nullptr, 1.0, walk, nullptr));
    }
}

// The tentative path of a block read off its bits: each state spelled out
// bit by bit from the block's word and the word before it (bit j of the
// state at sample q is the bit of sample q - j), its difference looked up
// in the block (in the order of the states or in that of the pointer
// bits), and the path accepted exactly when the pointer of every state
// names the bit log2 S samples earlier. The pointers agree with the
// bits except where a case turns one around. Other state counts are
// refused with nothing written.
TEST(Kernels, TentativePathReadOffItsBitsIsTheLiteralOne)
{
    const std::vector<const KernelTable *> tables = tablesWith(&KernelTable::pathFromBits);
    if (tables.empty()) {
        GTEST_SKIP() << "no variant of this CPU reads the tentative path off its bits";
    }
    struct Case {
        int32_t states;
        int32_t turned; // sample whose path state's pointer is turned around, -1: none
        bool accepted;
    };
    const Case cases[] = {
        {16, -1, true}, {16, 0, false}, {16, 3, false}, {16, 4, false}, {16, 31, false}, {16, 17, false},
        {32, -1, true}, {32, 0, false}, {32, 4, false}, {32, 5, false}, {32, 31, false}, {32, 20, false},
        {64, -1, true}, {64, 0, false}, {64, 5, false}, {64, 6, false}, {64, 31, false}, {64, 9, false},
        {8, -1, false}, {128, -1, false},
    };
    std::mt19937 rng(2718);
    std::normal_distribution<double> gauss;
    for (const Case &c : cases) {
        for (int32_t draw = 0; draw < 20; ++draw) {
            SCOPED_TRACE(testing::Message() << c.states << " states, turned " << c.turned << ", draw " << draw);
            const int32_t depth = floorLog2(c.states);
            const auto word = static_cast<uint32_t>(rng());
            const auto before = static_cast<uint32_t>(rng());
            const auto bit = [word, before](int32_t q) { return q < 0 ? (before >> (q + 32)) & 1u : (word >> q) & 1u; };
            const size_t chunks = c.states >= 16 ? static_cast<size_t>(c.states) / 16 : 1;
            std::vector<double> slot(32 * static_cast<size_t>(c.states));
            for (double &v : slot) {
                v = gauss(rng);
            }
            std::vector<uint16_t> pointers(32 * chunks);
            for (uint16_t &chunk : pointers) {
                chunk = static_cast<uint16_t>(rng());
            }
            std::vector<int32_t> literal(32, 0);
            for (int32_t q = 0; q < 32; ++q) {
                for (int32_t j = 0; j < depth; ++j) {
                    literal[static_cast<size_t>(q)] |= static_cast<int32_t>(bit(q - j)) << j;
                }
                // The pointer of the path's state: the bit of sample q - depth,
                // turned around at the case's sample.
                const int32_t n = literal[static_cast<size_t>(q)];
                const int32_t at = (n / 16) * 16 + (n % 2) * 8 + (n % 16) / 2;
                uint16_t &chunk = pointers[static_cast<size_t>(q) * chunks + static_cast<size_t>(at / 16)];
                const uint32_t named = bit(q - depth) ^ (q == c.turned ? 1u : 0u);
                chunk = static_cast<uint16_t>((chunk & ~(1u << (at % 16))) | named << (at % 16));
            }
            // The differences in the order of the states, or in that of
            // the pointer bits (per 16 states the even ones first).
            for (const KernelTable *kernels : tables) {
                for (const bool pointerOrder : {false, true}) {
                    std::vector<uint16_t> states(32, 0xABCD);
                    std::vector<double> values(32, -7.0);
                    EXPECT_EQ(kernels->pathFromBits(before, word, slot.data(), pointers.data(), c.states, pointerOrder,
                                                    states.data(), values.data()),
                              c.accepted);
                    // The table names the sizes it serves; the others it refuses.
                    EXPECT_EQ(serves(kernels->pathFromBitsStates, c.states), c.accepted || c.turned >= 0);
                    for (int32_t q = 0; q < 32; ++q) {
                        if (!serves(kernels->pathFromBitsStates, c.states)) {
                            EXPECT_EQ(states[static_cast<size_t>(q)], 0xABCD);
                            EXPECT_TRUE(sameBits(values[static_cast<size_t>(q)], -7.0));
                            continue;
                        }
                        const int32_t n = literal[static_cast<size_t>(q)];
                        const int32_t at = pointerOrder ? (n / 16) * 16 + (n % 2) * 8 + (n % 16) / 2 : n;
                        EXPECT_EQ(states[static_cast<size_t>(q)], n) << "sample " << q;
                        EXPECT_TRUE(sameBits(values[static_cast<size_t>(q)],
                                             slot[static_cast<size_t>(q) * static_cast<size_t>(c.states) +
                                                  static_cast<size_t>(at)]))
                            << "sample " << q << (pointerOrder ? ", pointer order" : "");
                    }
                }
            }
        }
    }
}

// The soft-output detector over the taps of a time-invariant channel, long
// enough at 16, 32 and 64 states to follow a tentative path, where runs of
// whole blocks of free samples go to the kernel recorded a few at a time:
// its bits and reliabilities against the generic detector over the
// matrices of the same channel, bit for bit, for every variant, with tails,
// ragged last blocks and samples that make some block of such a run fail
// its check (huge, not a number, infinitely distant, every candidate tied).
TEST(Kernels, SoftOutputOverWholeRecordedBlocksMatchesTheGenericDetector)
{
    struct Case {
        int32_t taps;
        int32_t ndata;
        Disturbance disturbance;
    };
    const Case cases[] = {
        {5, 9000, Disturbance::NONE},         {5, 9031, Disturbance::NONE},
        {5, 9000, Disturbance::HUGE_SAMPLES}, {5, 9017, Disturbance::NOT_A_NUMBER},
        {5, 8999, Disturbance::INFINITE_DISTANCE}, {5, 9000, Disturbance::ZERO_CHANNEL},
        {6, 4500, Disturbance::NONE},         {6, 4127, Disturbance::NONE},
        {6, 4500, Disturbance::HUGE_SAMPLES}, {6, 4513, Disturbance::NOT_A_NUMBER},
        {6, 4500, Disturbance::INFINITE_DISTANCE}, {6, 4500, Disturbance::ZERO_CHANNEL},
        {7, 2300, Disturbance::NONE},         {7, 2281, Disturbance::NONE},
        {7, 2300, Disturbance::HUGE_SAMPLES}, {7, 2313, Disturbance::NOT_A_NUMBER},
        {7, 2300, Disturbance::INFINITE_DISTANCE}, {7, 2300, Disturbance::ZERO_CHANNEL},
    };
    std::mt19937 rng(4242);
    for (const Case &c : cases) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            std::uniform_int_distribution<int32_t> tail(0, repeat == 0 ? 0 : 40);
            const BlockRecipe recipe{c.taps, c.ndata, tail(rng), tail(rng), c.disturbance, (rng() & 1u) != 0};
            DetectorInputs in = makeBlock(rng, recipe);
            const double scale = repeat == 0 ? 1.0 : 0.5;
            std::vector<int32_t> expectedBits(static_cast<size_t>(c.ndata), -1);
            std::vector<double> expectedSoft(static_cast<size_t>(c.ndata), -7.25);
            SovaNotes expectedNotes{};
            ASSERT_TRUE(detectSova(tableReferences(in.refBit0, in.refBit1), in.received,
                                   IntVector{c.ndata, expectedBits.data()}, in.mask,
                                   RealVector{c.ndata, expectedSoft.data()}, scale, KERNEL_GENERIC, &expectedNotes));
            EXPECT_TRUE(expectedNotes.tentativePath);
            std::vector<double> hRe(static_cast<size_t>(c.taps)), hIm(static_cast<size_t>(c.taps));
            for (int32_t k = 0; k < c.taps; ++k) {
                hRe[static_cast<size_t>(k)] = in.cir.re[k][0];
                hIm[static_cast<size_t>(k)] = in.cir.im[k][0];
            }
            const ReferenceSource source =
                timeInvariantReferences(hRe.data(), hIm.data(), c.taps, c.ndata, in.alphabet);
            for (KernelVariant variant : supportedVariants()) {
                const std::string where = describe(recipe) + ", " + variantName(variant);
                std::vector<int32_t> bits(static_cast<size_t>(c.ndata), -1);
                std::vector<double> soft(static_cast<size_t>(c.ndata), -7.25);
                ASSERT_TRUE(detectSova(source, in.received, IntVector{c.ndata, bits.data()}, in.mask,
                                       RealVector{c.ndata, soft.data()}, scale, variant))
                    << where;
                EXPECT_EQ(bits, expectedBits) << where;
                EXPECT_EQ(differingEntries(soft, expectedSoft), 0) << where;
            }
        }
    }
}

// The Max-Log-MAP detector with its dump off works in blocks of 32 samples
// and keeps no S x ndata matrix: its decisions and soft values against
// those of the dump-on form, which keeps every matrix, bit for bit, on
// random blocks with tails, huge and not-a-number samples, every variant.
TEST(Kernels, MaxLogMapInBlocksMatchesTheStoredForm)
{
    std::mt19937 rng(123);
    for (const BlockRecipe &recipe : recipes(rng)) {
        if (recipe.ndata > 33 && recipe.taps > 8) {
            continue;
        }
        DetectorInputs in = makeBlock(rng, recipe);
        // The same tails as the mask, as the gateway passes them.
        const int32_t ninit = recipe.ninit;
        const int32_t nout = recipe.nout;
        const ReferenceSource source = tableReferences(in.refBit0, in.refBit1);
        const size_t n = static_cast<size_t>(in.ndata);
        std::vector<int32_t> storedBits(n, -1);
        std::vector<double> storedSoft(n, 0.0);
        ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{in.ndata, storedBits.data()}, in.mask, ninit, nout,
                                    RealVector{in.ndata, storedSoft.data()}, KERNEL_GENERIC, true));
        fakeClearOutput();
        for (KernelVariant variant : supportedVariants()) {
            std::vector<int32_t> bits(n, -1);
            std::vector<double> soft(n, 0.0);
            ASSERT_TRUE(detectMaxLogMap(source, in.received, IntVector{in.ndata, bits.data()}, in.mask, ninit, nout,
                                        RealVector{in.ndata, soft.data()}, variant, false));
            EXPECT_EQ(bits, storedBits) << describe(recipe) << ", " << variantName(variant);
            EXPECT_EQ(differingEntries(soft, storedSoft), 0) << describe(recipe) << ", " << variantName(variant);
        }
        EXPECT_EQ(fakeTakeOutput(), "");
    }
}

// The AVX-512 and AVX2 Max-Log-MAP block recursions against the recursions
// and soft values over row matrices (runMapRecursions, computeMapSoftValues),
// bit for bit, for every trellis the variant serves (16 states and more for
// AVX-512, 8 for AVX2) and every block length up to 32, on metrics that mix
// ordinary values, 0.0, METRIC_INFINITY and its multiples, sums that
// overflow and values that are not numbers (the domain of the detector's
// metrics: never below +0.0).
TEST(Kernels, MaxLogMapBlockRecursionsMatchTheRowRecursions)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> ordinary(0.0, 8.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto metric = [&](double scale) {
        switch (rng() % 16) {
        case 0:
            return METRIC_INFINITY;
        case 1:
            return 0.0;
        case 2:
            return 2.0 * METRIC_INFINITY;
        case 3:
            return rng() % 8 == 0 ? nan : 1.0e308;
        default:
            return scale * ordinary(rng);
        }
    };
    int compared = 0;
    for (const KernelTable *variant : supportedTables()) {
        if (variant->mapForwardBlock == nullptr) {
            continue;
        }
        // The fewest states the variant serves.
        int32_t smallest = 2;
        while (!serves(variant->mapBlockStates, smallest)) {
            smallest *= 2;
        }
        ASSERT_LE(smallest, MAX_STATES);
        for (int32_t states = smallest; states <= MAX_STATES; states *= 2) {
            const size_t s = static_cast<size_t>(states);
            for (int32_t count = 1; count <= 32; count += (states > 64 ? 7 : 1)) {
                for (int32_t round = 0; round < 4; ++round) {
                    const int32_t columns = count + 1;
                    OwnedRealMatrix bm0;
                    OwnedRealMatrix bm1;
                    OwnedRealMatrix forward;
                    OwnedRealMatrix backward;
                    OwnedRealVector rowSoft;
                    ASSERT_TRUE(createRealMatrix(states, columns, bm0) && createRealMatrix(states, columns, bm1) &&
                                createRealMatrix(states, columns, forward) &&
                                createRealMatrix(states, columns, backward) && createRealVector(columns, rowSoft));
                    // Sample-major copies: branch metrics and forward metrics of
                    // the block, the backward metrics of its end.
                    std::vector<double> branch(static_cast<size_t>(count) * 2 * s);
                    std::vector<double> blockForward(static_cast<size_t>(columns) * s, -1.0);
                    std::vector<double> blockBackward(s);
                    std::vector<double> blockSoft(static_cast<size_t>(count), -1.0);
                    for (int32_t p = 0; p < states; ++p) {
                        for (int32_t t = 0; t < columns; ++t) {
                            bm0.data[p][t] = metric(1.0);
                            bm1.data[p][t] = metric(1.0);
                            if (t < count) {
                                branch[static_cast<size_t>(t) * 2 * s + static_cast<size_t>(p)] = bm0.data[p][t];
                                branch[static_cast<size_t>(t) * 2 * s + s + static_cast<size_t>(p)] =
                                    bm1.data[p][t];
                            }
                        }
                        forward.data[p][0] = metric(1.0e4);
                        backward.data[p][count] = metric(1.0e4);
                        blockForward[static_cast<size_t>(p)] = forward.data[p][0];
                        blockBackward[static_cast<size_t>(p)] = backward.data[p][count];
                    }
                    runMapRecursions(bm0, bm1, forward, backward);
                    computeMapSoftValues(bm0, bm1, forward, backward, rowSoft);
                    // Only the last time point first, then all of them.
                    std::vector<double> lastOnly(blockForward);
                    ASSERT_TRUE(variant->mapForwardBlock(branch.data(), count, states, false, lastOnly.data()));
                    ASSERT_TRUE(variant->mapForwardBlock(branch.data(), count, states, true, blockForward.data()));
                    ASSERT_TRUE(variant->mapBackwardBlock(branch.data(), blockForward.data(), count, states,
                                                      blockBackward.data(), blockSoft.data()));
                    std::vector<double> expectedForward(static_cast<size_t>(columns) * s);
                    std::vector<double> expectedBackward(s);
                    for (int32_t p = 0; p < states; ++p) {
                        for (int32_t t = 0; t < columns; ++t) {
                            expectedForward[static_cast<size_t>(t) * s + static_cast<size_t>(p)] = forward.data[p][t];
                        }
                        expectedBackward[static_cast<size_t>(p)] = backward.data[p][0];
                    }
                    const std::vector<double> expectedSoft(rowSoft.data, rowSoft.data + count);
                    const std::string where = std::string(variantName(variant->variant)) + ", " +
                                              std::to_string(states) + " states, " + std::to_string(count) + " samples";
                    EXPECT_EQ(differingEntries(blockForward, expectedForward), 0) << where;
                    const std::vector<double> lastPoint(lastOnly.end() - static_cast<long>(s), lastOnly.end());
                    const std::vector<double> expectedLast(expectedForward.end() - static_cast<long>(s),
                                                           expectedForward.end());
                    EXPECT_EQ(differingEntries(lastPoint, expectedLast), 0) << where;
                    EXPECT_EQ(differingEntries(blockBackward, expectedBackward), 0) << where;
                    EXPECT_EQ(differingEntries(blockSoft, expectedSoft), 0) << where;
                    ++compared;
                }
            }
        }
        // Below the variant's smallest trellis the generic steps serve.
        const int32_t fewer = smallest / 2;
        std::vector<double> branch(2 * static_cast<size_t>(fewer), 1.0);
        std::vector<double> forward(2 * static_cast<size_t>(fewer), 1.0);
        std::vector<double> backward(static_cast<size_t>(fewer), 1.0);
        double soft = -1.0;
        EXPECT_FALSE(variant->mapForwardBlock(branch.data(), 1, fewer, true, forward.data()));
        EXPECT_FALSE(variant->mapBackwardBlock(branch.data(), forward.data(), 1, fewer, backward.data(), &soft));
        EXPECT_EQ(soft, -1.0);
    }
    if (compared == 0) {
        GTEST_SKIP() << "no variant of this CPU has the block recursions";
    }
}
