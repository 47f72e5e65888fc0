#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "detector_inputs.h"
#include "detectors/forward_pass.h"
#include "detectors/trellis.h"
#include "forward_pass_statement.h"

using namespace qarsim;

namespace {

struct MaskRows {
    std::vector<int> status, bit, spare;
};

MaskRows maskFor(int32_t ndata, const std::vector<double> &init, const std::vector<double> &out)
{
    OwnedIntMatrix mask;
    EXPECT_TRUE(createIntMatrix(3, ndata, mask));
    buildKnownSymbolMask(mask, init.data(), static_cast<int32_t>(init.size()), out.data(),
                         static_cast<int32_t>(out.size()));
    MaskRows rows;
    for (int32_t i = 0; i < ndata; ++i) {
        rows.status.push_back(mask.data[0][i]);
        rows.bit.push_back(mask.data[1][i]);
        rows.spare.push_back(mask.data[2][i]);
    }
    return rows;
}

} // namespace

TEST(KnownSymbolMask, Examples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        int32_t ndata;
        std::vector<double> init, out;
        std::vector<int> status, bit;
    };
    const Case cases[] = {
        {"no tails", 4, {}, {}, {2, 2, 2, 2}, {0, 0, 0, 0}},
        {"both tails", 10, {1.0, 0.0}, {0.0, 1.0}, {1, 1, 2, 2, 2, 2, 2, 2, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"symmetric tails", 10, {1.0, -1.0}, {-1.0, 1.0}, {1, 1, 2, 2, 2, 2, 2, 2, 1, 1},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // Sample 2 lies in both tails and keeps the start tail's bit 1.
        {"overlap", 5, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}},
        {"zero negative nan", 3, {0.0, -0.5, nan}, {}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaskRows rows = maskFor(c.ndata, c.init, c.out);
        EXPECT_EQ(rows.status, c.status);
        EXPECT_EQ(rows.bit, c.bit);
        EXPECT_EQ(rows.spare, std::vector<int>(static_cast<size_t>(c.ndata), 1));
    }
}

// The tails form of the known symbols marks the same samples with the same
// bits as the mask, and finds the next known sample as a scan of the mask's
// status row does, for every start and limit.
TEST(KnownSymbols, TailsFormAgreesWithTheMask)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        int32_t ndata;
        std::vector<double> init, out;
    };
    std::vector<Case> cases = {
        {"no tails", 6, {}, {}},
        {"start only", 6, {1.0, 0.0, 1.0}, {}},
        {"end only", 6, {}, {0.0, 1.0}},
        {"both", 9, {1.0, -1.0}, {-1.0, 1.0, 1.0}},
        {"overlap, start gives 1", 5, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}},
        {"overlap, end gives 1", 5, {0.0, 0.0, 0.0, 0.0}, {1.0, 0.0, 1.0}},
        {"both tails cover all", 4, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}},
        {"one sample, both tails", 1, {0.0}, {1.0}},
        {"zero negative nan", 4, {0.0, -0.5, nan}, {nan}},
    };
    std::mt19937 rng(21);
    for (int k = 0; k < 40; ++k) {
        Case c{"random", static_cast<int32_t>(1 + rng() % 40), {}, {}};
        const size_t ninit = rng() % static_cast<size_t>(c.ndata + 1);
        const size_t nout = rng() % static_cast<size_t>(c.ndata + 1);
        for (size_t i = 0; i < ninit; ++i) {
            c.init.push_back(rng() % 2 == 0 ? -1.0 : 1.0);
        }
        for (size_t i = 0; i < nout; ++i) {
            c.out.push_back(rng() % 2 == 0 ? 0.0 : 1.0);
        }
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", ndata " << c.ndata << ", tails " << c.init.size() << " "
                                        << c.out.size());
        const MaskRows rows = maskFor(c.ndata, c.init, c.out);
        // Filled with a value that no bit has: every entry must be written.
        std::vector<int32_t> startBits(c.init.size(), -9);
        std::vector<int32_t> endBits(c.out.size(), -9);
        const KnownSymbols known =
            buildKnownSymbols(c.init.data(), static_cast<int32_t>(c.init.size()), c.out.data(),
                              static_cast<int32_t>(c.out.size()), c.ndata, startBits.data(), endBits.data());
        EXPECT_EQ(known.status, nullptr);
        for (int32_t i = 0; i < c.ndata; ++i) {
            const bool masked = rows.status[static_cast<size_t>(i)] == SYMBOL_KNOWN;
            ASSERT_EQ(symbolKnown(known, i), masked) << "sample " << i;
            if (masked) {
                EXPECT_EQ(knownBit(known, i), rows.bit[static_cast<size_t>(i)]) << "sample " << i;
            }
        }
        for (int32_t limit = 0; limit <= c.ndata; ++limit) {
            for (int32_t i = 0; i <= limit; ++i) {
                int32_t scanned = i;
                while (scanned < limit && rows.status[static_cast<size_t>(scanned)] != SYMBOL_KNOWN) {
                    ++scanned;
                }
                EXPECT_EQ(nextKnown(known, i, limit), scanned) << "from " << i << " to " << limit;
            }
        }
    }
}

// Every bit of a word lands in its own entry as 0 or 1: each single bit,
// all bits, and random words against a plain shift and mask.
TEST(DecisionWords, EveryBitOfAWordInItsEntry)
{
    std::vector<uint32_t> words = {0u, 0xFFFFFFFFu, 0xAAAAAAAAu, 0x55555555u};
    for (int q = 0; q < 32; ++q) {
        words.push_back(1u << q);
        words.push_back(~(1u << q));
    }
    std::mt19937 rng(32);
    for (int k = 0; k < 200; ++k) {
        words.push_back(static_cast<uint32_t>(rng()));
    }
    for (uint32_t word : words) {
        int32_t bits[32];
        for (int32_t &b : bits) {
            b = -5;
        }
        unpackDecisionWord(word, bits);
        for (int q = 0; q < 32; ++q) {
            EXPECT_EQ(bits[q], static_cast<int32_t>((word >> q) & 1u)) << std::hex << word << " bit " << std::dec << q;
        }
    }
}

TEST(DecisionWords, UnpackWordAndBlocks)
{
    int32_t bits[32];
    unpackDecisionWord(5u, bits);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 1);
    for (int q = 3; q < 32; ++q) {
        EXPECT_EQ(bits[q], 0);
    }
    unpackDecisionWord(0x80000000u, bits);
    EXPECT_EQ(bits[31], 1);

    // Word layout for ndata = 100: words 0 and 1 are never read, blocks come
    // from words 2 .. 5, the last block from the low bits of word 5.
    const uint32_t words[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1u, 0x2u, 0x80000000u, 0x9u};
    OwnedIntVector out;
    ASSERT_TRUE(createIntVector(100, out));
    unpackDecisions(words, 4, 100, out);
    std::vector<int> expected(100, 0);
    expected[0] = 1;
    expected[33] = 1;
    expected[95] = 1;
    expected[96] = 1;
    expected[99] = 1;
    EXPECT_EQ(std::vector<int>(out.data, out.data + 100), expected);

    // ndata = 32: everything from word 2; ndata = 33: word 2 then bit 0 of word 3.
    const uint32_t one[3] = {0, 0, 0xA0000001u};
    ASSERT_TRUE(createIntVector(32, out));
    unpackDecisions(one, 1, 32, out);
    EXPECT_EQ(out.data[0], 1);
    EXPECT_EQ(out.data[29], 1);
    EXPECT_EQ(out.data[31], 1);
    const uint32_t two[4] = {0, 0, 0x80000000u, 0xFFFFFFFEu};
    ASSERT_TRUE(createIntVector(33, out));
    unpackDecisions(two, 2, 33, out);
    EXPECT_EQ(out.data[31], 1);
    EXPECT_EQ(out.data[32], 0);
}

// The decisions as values: every sample gets an exact copy of the value of
// its bit (signed zeros and payloads of not-a-number values included), from
// the word layout above, and nothing past ndata is touched.
TEST(DecisionWords, ValuesCopyTheValueOfEveryBit)
{
    const double payload = [] {
        const uint64_t bits = 0x7FF8000000000123u;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }();
    const double pairs[][2] = {
        {-1.0, 1.0}, {0.0, 1.0}, {-0.0, 0.0}, {payload, -std::numeric_limits<double>::infinity()}, {2.5, 2.5}};
    std::mt19937 rng(11);
    for (int32_t ndata : {1, 4, 31, 32, 33, 63, 64, 65, 100, 1000}) {
        const int32_t nb = (ndata + 31) / 32;
        std::vector<uint32_t> words(static_cast<size_t>(nb) + 2);
        for (uint32_t &w : words) {
            w = static_cast<uint32_t>(rng());
        }
        for (const auto &value : pairs) {
            const double guard = 7.0;
            std::vector<double> out(static_cast<size_t>(ndata) + 4, guard);
            decisionValues(words.data(), nb, ndata, value, out.data());
            for (int32_t t = 0; t < ndata; ++t) {
                const int32_t m = t / 32;
                const uint32_t word = m <= nb - 2 ? words[static_cast<size_t>(m) + 2] : words[static_cast<size_t>(nb) + 1];
                const double expected = value[(word >> (t % 32)) & 1u];
                uint64_t want;
                uint64_t got;
                std::memcpy(&want, &expected, sizeof want);
                std::memcpy(&got, &out[static_cast<size_t>(t)], sizeof got);
                ASSERT_EQ(got, want) << "ndata " << ndata << " sample " << t;
            }
            for (size_t k = static_cast<size_t>(ndata); k < out.size(); ++k) {
                EXPECT_EQ(out[k], guard) << "ndata " << ndata << " written past the end";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The state numbering against its definition: bit k of the state before
// sample t is the bit of sample t-1-k. States are built here from bit
// sequences, never from the detectors' formulas for successors and
// predecessors.

namespace {

// The state before sample t of the sequence x (x[j + older] is the bit of
// sample j, from sample -older on).
int32_t stateOf(const std::vector<int> &x, int32_t older, int32_t t)
{
    int32_t state = 0;
    for (int32_t k = 0; k < older; ++k) {
        state |= x[static_cast<size_t>(t - 1 - k + older)] << k;
    }
    return state;
}

// A channel whose noiseless outputs tell every window of bits apart: taps
// 1, 2, 4, ... (real), symbols 0 and 1, so that the output at sample t is
// the number whose bit k is the bit of sample t-k. The received samples are
// the noiseless outputs of x, so exactly one transition per sample fits.
DetectorInputs windowChannel(int32_t taps, const std::vector<int> &x)
{
    const int32_t older = taps - 1;
    const int32_t ndata = static_cast<int32_t>(x.size()) - older;
    DetectorInputs in = allocateInputs(taps, ndata);
    for (int32_t t = 0; t < ndata; ++t) {
        double output = 0.0;
        for (int32_t k = 0; k < taps; ++k) {
            in.cir.re[k][t] = static_cast<double>(1 << k);
            output += static_cast<double>(x[static_cast<size_t>(t - k + older)] << k);
        }
        in.received.re[t] = output;
    }
    computeReferences(in, {{0.0, 1.0}});
    return in;
}

struct FittingTransitions {
    // Per sample: the (predecessor, bit) of every branch metric of 0, and
    // the state and candidate (1 or 2) of every decision with a candidate 0.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> branches;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> decisions;

    void branchMetric(int32_t bit, int32_t predecessor, int32_t sample, double metric)
    {
        if (metric == 0.0) {
            branches[static_cast<size_t>(sample)].push_back({predecessor, bit});
        }
    }
    void decision(int32_t sample, int32_t state, double c1, double c2)
    {
        if (c1 == 0.0) {
            decisions[static_cast<size_t>(sample)].push_back({state, 1});
        }
        if (c2 == 0.0) {
            decisions[static_cast<size_t>(sample)].push_back({state, 2});
        }
    }
};

} // namespace

TEST(TrellisStates, TransitionsFollowTheBitsOfTheSequence)
{
    std::mt19937 rng(1234);
    for (int32_t taps = 2; taps <= 7; ++taps) {
        const int32_t older = taps - 1;
        const int32_t ndata = 40;
        std::vector<int> x(static_cast<size_t>(ndata + older));
        for (int &bit : x) {
            bit = static_cast<int>(rng() & 1u);
        }
        SCOPED_TRACE("taps " + std::to_string(taps));
        DetectorInputs in = windowChannel(taps, x);
        FittingTransitions fits;
        fits.branches.resize(static_cast<size_t>(ndata));
        fits.decisions.resize(static_cast<size_t>(ndata));
        int32_t best = -1;
        ASSERT_TRUE(runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, in.bits, fits, best));
        for (int32_t t = 0; t < ndata; ++t) {
            const int newest = x[static_cast<size_t>(t + older)];
            const int leaving = x[static_cast<size_t>(t)]; // the bit of sample t-older
            // The one fitting branch leaves the state of the sequence before
            // t with the sequence's bit at t ...
            ASSERT_EQ(fits.branches[static_cast<size_t>(t)].size(), 1u) << "sample " << t;
            EXPECT_EQ(fits.branches[static_cast<size_t>(t)][0],
                      std::make_pair(stateOf(x, older, t), static_cast<int32_t>(newest)))
                << "sample " << t;
            // ... into the state of the sequence after t, through its first
            // predecessor when the bit leaving the state is 0, else its second.
            // Only the sequence has metric 0, so exactly one candidate is 0.
            ASSERT_EQ(fits.decisions[static_cast<size_t>(t)].size(), 1u) << "sample " << t;
            EXPECT_EQ(fits.decisions[static_cast<size_t>(t)][0],
                      std::make_pair(stateOf(x, older, t + 1), static_cast<int32_t>(leaving == 0 ? 1 : 2)))
                << "sample " << t;
        }
        // The decided bits are the sequence's; the best final state is the
        // sequence's last state.
        EXPECT_EQ(std::vector<int>(in.bits.data, in.bits.data + ndata), std::vector<int>(x.begin() + older, x.end()));
        EXPECT_EQ(best, stateOf(x, older, ndata));
    }
}

// At sample 0 every state is possible: every state's two candidates are the
// distances of the two windows that end in it, the one whose oldest bit is
// 0 first.
TEST(TrellisStates, PredecessorsAreTheStatesWithEitherOldestBit)
{
    for (int32_t taps = 2; taps <= 6; ++taps) {
        const int32_t older = taps - 1;
        const int32_t states = 1 << older;
        std::vector<int> x(static_cast<size_t>(older + 1), 0);
        DetectorInputs in = windowChannel(taps, x);
        in.received.re[0] = 0.375; // no window's output: every distance distinct per window
        struct Candidates {
            std::vector<std::pair<double, double>> byState;
            void branchMetric(int32_t, int32_t, int32_t, double) {}
            void decision(int32_t, int32_t state, double c1, double c2)
            {
                byState[static_cast<size_t>(state)] = {c1, c2};
            }
        } seen;
        seen.byState.assign(static_cast<size_t>(states), {-1.0, -1.0});
        int32_t best = -1;
        ASSERT_TRUE(runForwardPass(in.refBit0, in.refBit1, in.received, in.mask, in.bits, seen, best));
        for (int32_t n = 0; n < states; ++n) {
            // The windows into n: x[0] = n's bit 0 is the newest bit, n's
            // bit k the bit k samples earlier, and one older bit of either value.
            double expected[2];
            for (int oldest = 0; oldest < 2; ++oldest) {
                const double output = static_cast<double>(n) + static_cast<double>(oldest << older);
                expected[oldest] = (output - 0.375) * (output - 0.375);
            }
            EXPECT_EQ(seen.byState[static_cast<size_t>(n)].first, expected[0]) << "taps " << taps << " state " << n;
            EXPECT_EQ(seen.byState[static_cast<size_t>(n)].second, expected[1]) << "taps " << taps << " state " << n;
        }
    }
}

// The reference output of the state a sequence is in, for the sequence's
// newest bit, is the channel's output for that sequence.
TEST(TrellisStates, ReferenceRowsAreTheStatesOfTheSequence)
{
    std::mt19937 rng(99);
    std::normal_distribution<double> gauss;
    for (int32_t taps = 1; taps <= 8; ++taps) {
        const int32_t older = taps - 1;
        const int32_t ndata = 30;
        for (SymbolAlphabet alphabet : {SymbolAlphabet{{0.0, 1.0}}, SymbolAlphabet{{-1.0, 1.0}}}) {
            DetectorInputs in = allocateInputs(taps, ndata);
            for (int32_t k = 0; k < taps; ++k) {
                for (int32_t t = 0; t < ndata; ++t) {
                    // Quarters: every sum exact, whatever its order.
                    in.cir.re[k][t] = std::round(4.0 * gauss(rng)) / 4.0;
                    in.cir.im[k][t] = std::round(4.0 * gauss(rng)) / 4.0;
                }
            }
            computeReferences(in, alphabet);
            for (int32_t round = 0; round < 8; ++round) {
                std::vector<int> x(static_cast<size_t>(ndata + older));
                for (int &bit : x) {
                    bit = static_cast<int>(rng() & 1u);
                }
                for (int32_t t = 0; t < ndata; ++t) {
                    double re = 0.0;
                    double im = 0.0;
                    for (int32_t k = 0; k < taps; ++k) {
                        const double symbol = alphabet.value[x[static_cast<size_t>(t - k + older)]];
                        re += symbol * in.cir.re[k][t];
                        im += symbol * in.cir.im[k][t];
                    }
                    const ComplexMatrix &reference = x[static_cast<size_t>(t + older)] == 0 ? in.refBit0 : in.refBit1;
                    const int32_t state = stateOf(x, older, t);
                    EXPECT_EQ(reference.re[state][t], re) << "taps " << taps << " sample " << t;
                    EXPECT_EQ(reference.im[state][t], im) << "taps " << taps << " sample " << t;
                }
            }
        }
    }
}
