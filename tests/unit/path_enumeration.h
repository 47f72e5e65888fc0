// Oracles for the detectors that enumerate every path of a short block.
//
// A path is a bit sequence x[-(taps-1)] .. x[L-1]: the taps-1 bits before
// sample 0 (so every start state is possible) and one bit per sample. Its
// metric is summed from the channel formula itself, one sample at a time:
// the noiseless output of the CIR taps with the symbols of the path, against
// the received sample, as a squared distance. Nothing here uses the
// detectors' state numbering, their reference outputs, their recursions or
// their boundary-condition code: states are built from bit windows (bit k of
// the state before sample t is x[t-1-k]), and the rules are stated per path.
//
// Exactness. The minimum of a set of left-to-right sums equals what a
// min-sum recursion over the same terms gives, bit for bit: floating-point
// addition is monotone in each argument, so min(a + d, b + d) = min(a, b) + d.
// The channel output is formed in the order the channel model defines for
// the reference outputs (older taps accumulated from tap 1 up, then the
// newest symbol's term); that order is the definition, not a choice of the
// detectors. So the values here can be compared exactly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "detector_inputs.h"
#include "detectors/sova.h"

namespace path_enumeration {

using namespace qarsim;

// Bit j of a code is x[j - (taps-1)]: the bits before the block first.
using Code = uint64_t;

inline int32_t olderOf(const DetectorInputs &in)
{
    return in.taps - 1;
}

// x[sample] of a code whose bit 0 is the bit of sample -offset: offset =
// taps-1 for a whole path, taps-1-t for the window of sample t.
inline int bitOf(Code code, int32_t offset, int32_t sample)
{
    return static_cast<int>((code >> (sample + offset)) & 1u);
}

// The number of the state before sample t of a path: bit k holds x[t-1-k].
inline int32_t stateBefore(Code code, int32_t older, int32_t t)
{
    int32_t state = 0;
    for (int32_t k = 0; k < older; ++k) {
        state |= bitOf(code, older, t - 1 - k) << k;
    }
    return state;
}

// Whether the mask allows bit b at sample t (free, or known with that bit).
inline bool allowedByMask(const DetectorInputs &in, int32_t t, int b)
{
    return in.mask.data[MASK_STATUS_ROW][t] == SYMBOL_FREE || in.mask.data[MASK_BIT_ROW][t] == b;
}

// The squared distance between received sample t and the noiseless output
// of the path's symbols x[t], x[t-1], ... x[t-(taps-1)] at sample t.
inline double distanceAt(const DetectorInputs &in, Code code, int32_t t, int32_t offset)
{
    const int32_t older = olderOf(in);
    double sumRe = 0.0;
    double sumIm = 0.0;
    for (int32_t k = 1; k <= older; ++k) {
        const double symbol = in.alphabet.value[bitOf(code, offset, t - k)];
        sumRe += symbol * in.cir.re[k][t];
        sumIm += symbol * in.cir.im[k][t];
    }
    const double newest = in.alphabet.value[bitOf(code, offset, t)];
    const double dRe = (newest * in.cir.re[0][t] + sumRe) - in.received.re[t];
    const double dIm = (newest * in.cir.im[0][t] + sumIm) - in.received.im[t];
    return dRe * dRe + dIm * dIm;
}

// ---------------------------------------------------------------------------
// Hard decisions and the survivors of the soft-output detector.

// The preferred path into every state at every time point, over the paths
// the mask allows. Preference: the smaller metric; between equal metrics the
// path whose oldest bit leaving the state at the latest transition is 0
// (the path through the lower-numbered predecessor), and if that is shared
// too, the same comparison one transition earlier, and so on.
struct Survivors {
    int32_t older = 0;
    int32_t states = 0;
    int32_t ndata = 0;
    // prefix[t][c]: metric of the prefix code c (x[-older] .. x[t-1], code
    // below 2^(older+t)); allowed[t][c]: whether the mask allows it.
    std::vector<std::vector<double>> prefix;
    std::vector<std::vector<char>> allowed;
    // best[t][n]: code of the preferred path in state n before sample t, or
    // NONE when no allowed path is in n then.
    std::vector<std::vector<int64_t>> best;
    static constexpr int64_t NONE = -1;

    bool reached(int32_t t, int32_t n) const { return best[t][n] != NONE; }
    double metric(int32_t t, int32_t n) const
    {
        return prefix[t][static_cast<size_t>(best[t][static_cast<size_t>(n)])];
    }
};

// Whether prefix a is preferred to prefix b, both allowed and in the same
// state before sample t.
inline bool preferred(const Survivors &s, Code a, Code b, int32_t t)
{
    for (int32_t i = t; i >= 1; --i) {
        const Code low = (Code{1} << (s.older + i)) - 1;
        const double ma = s.prefix[i][a & low];
        const double mb = s.prefix[i][b & low];
        if (ma != mb) {
            return ma < mb;
        }
        // The bit that leaves the state at the transition of sample i-1.
        const int la = bitOf(a, s.older, i - 1 - s.older);
        const int lb = bitOf(b, s.older, i - 1 - s.older);
        if (la != lb) {
            return la == 0;
        }
    }
    return false;
}

inline Survivors enumerateSurvivors(const DetectorInputs &in)
{
    Survivors s;
    s.older = olderOf(in);
    s.states = 1 << s.older;
    s.ndata = in.ndata;
    s.prefix.resize(static_cast<size_t>(in.ndata) + 1);
    s.allowed.resize(static_cast<size_t>(in.ndata) + 1);
    s.best.assign(static_cast<size_t>(in.ndata) + 1, std::vector<int64_t>(static_cast<size_t>(s.states), Survivors::NONE));
    for (int32_t t = 0; t <= in.ndata; ++t) {
        const Code count = Code{1} << (s.older + t);
        std::vector<double> &metric = s.prefix[static_cast<size_t>(t)];
        std::vector<char> &allowed = s.allowed[static_cast<size_t>(t)];
        metric.assign(count, 0.0);
        allowed.assign(count, 1);
        for (Code c = 0; c < count; ++c) {
            if (t > 0) {
                const Code shorter = c & ((Code{1} << (s.older + t - 1)) - 1);
                const int newest = bitOf(c, s.older, t - 1);
                allowed[c] = s.allowed[static_cast<size_t>(t) - 1][shorter] && allowedByMask(in, t - 1, newest);
                metric[c] = s.prefix[static_cast<size_t>(t) - 1][shorter] + distanceAt(in, c, t - 1, s.older);
            }
            if (!allowed[c]) {
                continue;
            }
            const int32_t n = stateBefore(c, s.older, t);
            int64_t &b = s.best[static_cast<size_t>(t)][static_cast<size_t>(n)];
            if (b == Survivors::NONE || preferred(s, c, static_cast<Code>(b), t)) {
                b = static_cast<int64_t>(c);
            }
        }
    }
    return s;
}

// The state after the last sample that the detectors decide from: the
// lowest-numbered of those with the smallest metric.
inline int32_t bestFinalState(const Survivors &s)
{
    int32_t best = -1;
    for (int32_t n = 0; n < s.states; ++n) {
        if (s.reached(s.ndata, n) && (best < 0 || s.metric(s.ndata, n) < s.metric(s.ndata, best))) {
            best = n;
        }
    }
    return best;
}

// The decided bits of a block of at most 64 samples: those of the preferred
// path into the best final state (a longer block takes its early bits from
// state 0's survivor with a lag instead).
inline std::vector<int32_t> decidedBits(const Survivors &s)
{
    const int32_t best = bestFinalState(s);
    const Code code = static_cast<Code>(s.best[static_cast<size_t>(s.ndata)][static_cast<size_t>(best)]);
    std::vector<int32_t> bits(static_cast<size_t>(s.ndata));
    for (int32_t i = 0; i < s.ndata; ++i) {
        bits[static_cast<size_t>(i)] = bitOf(code, s.older, i);
    }
    return bits;
}

// The reliabilities of the soft-output detector from the competitor paths
// themselves: along the decided path, at every sample k >= 1, the path that
// lost the decision into the decided path's state after sample k (the
// preferred path through the other predecessor) competes with metric
// difference |c1 - c2| (c1 through the lower-numbered predecessor, c2
// through the other); every earlier bit it decides the other way gets at
// most scale times that difference. A competitor with no allowed path
// competes with nothing. Bits no competitor reaches keep
// INITIAL_RELIABILITY; the last `settled` samples get 1.0.
inline std::vector<double> competitorReliabilities(const DetectorInputs &in, const Survivors &s, double scale,
                                                   int32_t settled)
{
    const int32_t ndata = s.ndata;
    const std::vector<int32_t> decided = decidedBits(s);
    std::vector<double> soft(static_cast<size_t>(ndata), INITIAL_RELIABILITY);
    const int32_t finalState = bestFinalState(s);
    const Code decidedPath = static_cast<Code>(s.best[static_cast<size_t>(ndata)][static_cast<size_t>(finalState)]);
    for (int32_t k = ndata - 1; k >= 1; --k) {
        // The two ways into the decided path's state after sample k: the
        // state before sample k has the decided bits x[k-1] .. x[k-older+1]
        // and either oldest bit.
        double candidate[2];
        int64_t path[2];
        for (int top = 0; top < 2; ++top) {
            Code window = decidedPath;
            const int32_t leaving = k - s.older; // the sample of the bit that leaves at k
            window &= ~(Code{1} << (leaving + s.older));
            window |= static_cast<Code>(top) << (leaving + s.older);
            const int32_t predecessor = stateBefore(window, s.older, k);
            path[top] = s.best[static_cast<size_t>(k)][static_cast<size_t>(predecessor)];
            candidate[top] = path[top] == Survivors::NONE
                                 ? METRIC_INFINITY
                                 : s.metric(k, predecessor) + distanceAt(in, window, k, s.older);
        }
        const int taken = bitOf(decidedPath, s.older, k - s.older);
        const int lost = 1 - taken;
        if (path[lost] == Survivors::NONE) {
            continue;
        }
        const double margin = candidate[0] - candidate[1];
        const double value = scale * (margin < 0 ? -margin : margin);
        const Code competitor = static_cast<Code>(path[lost]);
        for (int32_t j = 0; j < k; ++j) {
            if (bitOf(competitor, s.older, j) != decided[static_cast<size_t>(j)] && value < soft[static_cast<size_t>(j)]) {
                soft[static_cast<size_t>(j)] = value;
            }
        }
    }
    for (int32_t j = ndata - settled; j < ndata; ++j) {
        if (j >= 0) {
            soft[static_cast<size_t>(j)] = 1.0;
        }
    }
    return soft;
}

// ---------------------------------------------------------------------------
// Max-Log-MAP with its start condition.

// The four matrices of the Max-Log-MAP detector and its soft values,
// defined per path. Transitions are samples 0 .. ndata-2; the branch metric
// of the transition at sample t out of state p with newest bit b is, in
// this order of precedence:
// - start condition (the first ninit' transitions, ninit' the start-tail
//   length, at most taps-2; only when a start tail is given): the path must
//   start in state 0: metric 0 when the window's bits before sample 0 are
//   all 0, else METRIC_INFINITY; with a start tail, the transition at
//   sample 0 out of state 0 costs 0 even when ninit' is 0;
// - otherwise the distance to the received sample, or METRIC_INFINITY when
//   a bit of the window at a sample of the block (0 .. t) is one the mask
//   excludes: the detector's forward pass forms no metric there.
// The end tail has no condition of its own: its samples allow only their
// known bit, whatever its value, through the mask, and their received
// samples count. Where the start condition holds the received values and
// the start tail's values no longer count; only its length does.
struct MapExpectation {
    std::vector<std::vector<double>> branch[2]; // [b][p][t], S x ndata
    std::vector<std::vector<double>> forward;   // [p][t]: best prefix sum over transitions 0 .. t-1 into p
    std::vector<std::vector<double>> backward;  // [p][t]: best suffix sum over transitions t .. ndata-2 from p
    std::vector<double> soft;                   // samples 0 .. ndata-2
};

inline int32_t shortenedTail(int32_t length, int32_t taps)
{
    const int32_t longest = taps >= 2 ? taps - 2 : 0;
    return length < longest ? length : longest;
}

// The branch metric at sample t of the path or window `code` (offset as
// for bitOf), by the rules above.
inline double mapBranchMetric(const DetectorInputs &in, Code code, int32_t t, int32_t offset)
{
    const int32_t older = olderOf(in);
    const int32_t ninit = shortenedTail(in.ninit, in.taps);
    if (in.ninit > 0 && (t < ninit || t == 0)) {
        bool startsInZero = true;
        for (int32_t j = t - older; j < 0; ++j) {
            startsInZero = startsInZero && bitOf(code, offset, j) == 0;
        }
        if (startsInZero) {
            return 0.0;
        }
        if (t < ninit) {
            return METRIC_INFINITY;
        }
    }
    for (int32_t j = t - older > 0 ? t - older : 0; j <= t; ++j) {
        if (!allowedByMask(in, j, bitOf(code, offset, j))) {
            return METRIC_INFINITY;
        }
    }
    return distanceAt(in, code, t, offset);
}

// The window of sample t (offset taps-1-t: bit 0 is x[t-older]) of a state
// p before sample t (bit k = x[t-1-k]) and a newest bit b.
inline Code windowOf(int32_t p, int b, int32_t older)
{
    Code code = 0;
    for (int32_t k = 0; k < older; ++k) {
        code |= static_cast<Code>((p >> k) & 1) << (older - 1 - k);
    }
    return code | static_cast<Code>(b) << older;
}

inline MapExpectation enumerateMaxLogMap(const DetectorInputs &in)
{
    const int32_t older = olderOf(in);
    const int32_t states = 1 << older;
    const int32_t ndata = in.ndata;
    const int32_t transitions = ndata - 1;
    MapExpectation e;
    for (int b = 0; b < 2; ++b) {
        e.branch[b].assign(static_cast<size_t>(states), std::vector<double>(static_cast<size_t>(ndata)));
        for (int32_t p = 0; p < states; ++p) {
            for (int32_t t = 0; t < ndata; ++t) {
                // Column ndata-1 lies outside every path; the forward pass
                // fills it as any other sample, the conditions leave it.
                e.branch[b][static_cast<size_t>(p)][static_cast<size_t>(t)] =
                    mapBranchMetric(in, windowOf(p, b, older), t, older - t);
            }
        }
    }
    const double unset = -1.0;
    e.forward.assign(static_cast<size_t>(states), std::vector<double>(static_cast<size_t>(ndata), unset));
    e.backward.assign(static_cast<size_t>(states), std::vector<double>(static_cast<size_t>(ndata), unset));
    if (transitions < 1) {
        for (int32_t p = 0; p < states; ++p) {
            e.forward[static_cast<size_t>(p)][0] = 0.0;
            e.backward[static_cast<size_t>(p)][0] = 0.0;
        }
        return e;
    }
    std::vector<double> best[2];
    best[0].assign(static_cast<size_t>(transitions), METRIC_INFINITY);
    best[1].assign(static_cast<size_t>(transitions), METRIC_INFINITY);
    const int32_t length = older + transitions;
    std::vector<double> d(static_cast<size_t>(transitions));
    std::vector<double> prefix(static_cast<size_t>(transitions) + 1);
    std::vector<double> suffix(static_cast<size_t>(transitions) + 1);
    auto lower = [&](std::vector<std::vector<double>> &m, int32_t p, int32_t t, double v) {
        double &slot = m[static_cast<size_t>(p)][static_cast<size_t>(t)];
        slot = slot == unset || v < slot ? v : slot;
    };
    for (Code code = 0; code < (Code{1} << length); ++code) {
        for (int32_t t = 0; t < transitions; ++t) {
            d[static_cast<size_t>(t)] = mapBranchMetric(in, code, t, older);
        }
        prefix[0] = 0.0;
        for (int32_t t = 0; t < transitions; ++t) {
            prefix[static_cast<size_t>(t) + 1] = prefix[static_cast<size_t>(t)] + d[static_cast<size_t>(t)];
        }
        suffix[static_cast<size_t>(transitions)] = 0.0;
        for (int32_t t = transitions - 1; t >= 0; --t) {
            suffix[static_cast<size_t>(t)] = d[static_cast<size_t>(t)] + suffix[static_cast<size_t>(t) + 1];
        }
        for (int32_t t = 0; t <= transitions; ++t) {
            const int32_t state = stateBefore(code, older, t);
            lower(e.forward, state, t, prefix[static_cast<size_t>(t)]);
            lower(e.backward, state, t, suffix[static_cast<size_t>(t)]);
        }
        for (int32_t t = 0; t < transitions; ++t) {
            const double total =
                (prefix[static_cast<size_t>(t)] + d[static_cast<size_t>(t)]) + suffix[static_cast<size_t>(t) + 1];
            double &slot = best[bitOf(code, older, t)][static_cast<size_t>(t)];
            slot = total < slot ? total : slot;
        }
    }
    e.soft.resize(static_cast<size_t>(transitions));
    for (int32_t t = 0; t < transitions; ++t) {
        const double m0 = best[0][static_cast<size_t>(t)];
        const double m1 = best[1][static_cast<size_t>(t)];
        e.soft[static_cast<size_t>(t)] = m0 > m1 ? m0 - m1 : m1 - m0;
    }
    return e;
}

// The console text of a matrix: per row " Row %i\n", each entry as "%e ",
// then "\n".
inline std::string printedMatrix(const std::vector<std::vector<double>> &m)
{
    std::string text;
    char field[64];
    for (size_t r = 0; r < m.size(); ++r) {
        std::snprintf(field, sizeof field, " Row %i\n", static_cast<int>(r));
        text += field;
        for (double v : m[r]) {
            std::snprintf(field, sizeof field, "%e ", v);
            text += field;
        }
        text += "\n";
    }
    return text;
}

inline std::string expectedDump(const MapExpectation &e)
{
    return printedMatrix(e.branch[0]) + printedMatrix(e.branch[1]) + printedMatrix(e.forward) +
           printedMatrix(e.backward);
}

} // namespace path_enumeration
