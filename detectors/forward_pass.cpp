#include "detectors/forward_pass.h"

namespace {

constexpr int32_t REACHED = 1;
constexpr int32_t UNREACHED = -1;

// Samples whose reference outputs a time-variant source forms at a time:
// about 32 KiB of them, a power of two that divides the 32 samples of a
// register block.
int32_t referenceBlockSamples(int32_t states)
{
    int32_t samples = 1024 / states;
    if (samples < 1) {
        samples = 1;
    }
    return samples > 32 ? 32 : samples;
}

size_t roundUp(size_t bytes)
{
    return (bytes + 63) / 64 * 64;
}

// Where the parts of the working block lie, in bytes from its start.
struct WorkingLayout {
    size_t metric;
    size_t registers;
    size_t reached;
    size_t words;
    size_t references;
    size_t total;
    int32_t blockSamples;
};

WorkingLayout workingLayout(int32_t states, int32_t ndata, bool timeInvariant)
{
    const size_t s = static_cast<size_t>(states);
    const size_t nb = (static_cast<size_t>(ndata) + 31) / 32;
    WorkingLayout layout{};
    layout.blockSamples = timeInvariant ? 1 : referenceBlockSamples(states);
    layout.metric = 0;
    layout.registers = layout.metric + roundUp(2 * s * sizeof(double));
    layout.reached = layout.registers + roundUp(2 * s * sizeof(PathRegister));
    layout.words = layout.reached + roundUp(2 * s * sizeof(int32_t));
    layout.references = layout.words + roundUp((nb + 2) * sizeof(uint32_t));
    layout.total = layout.references + roundUp(static_cast<size_t>(layout.blockSamples) *
                                               referenceDoublesPerSample(states) * sizeof(double));
    return layout;
}

struct Side {
    double *metric;
    PathRegister *registers;
    int32_t *reached;
};

inline double branchDistance(double refRe, double refIm, double rRe, double rIm)
{
    const double dRe = refRe - rRe;
    const double dIm = refIm - rIm;
    return dRe * dRe + dIm * dIm;
}

// One sample by the exact rules of every state: unreached predecessors form
// no distance, a bit that is not allowed reaches no state, an unreached
// state keeps the metric and register the receiving side held. Returns
// whether every state is reached afterwards.
bool decideSample(const double *refs, int32_t states, double rRe, double rIm, int32_t allowed, uint32_t bitMask,
                  const Side &current, const Side &receiving, double *differences, double *branch)
{
    const int32_t half = states / 2;
    bool all = true;
    for (int32_t b = 0; b < 2; ++b) {
        const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
        const double *refIm = refRe + states;
        double *branchOfBit = branch != nullptr ? branch + static_cast<size_t>(b) * static_cast<size_t>(states)
                                                : nullptr;
        const bool bitAllowed = (allowed >> b) & 1;
        for (int32_t p = 0; p < half; ++p) {
            const int32_t n = 2 * p + b;
            const int32_t p2 = p + half;
            double c1 = METRIC_INFINITY;
            double c2 = METRIC_INFINITY;
            double d1 = METRIC_INFINITY;
            double d2 = METRIC_INFINITY;
            if (bitAllowed && current.reached[p] == REACHED) {
                d1 = branchDistance(refRe[p], refIm[p], rRe, rIm);
                c1 = current.metric[p] + d1;
            }
            if (bitAllowed && current.reached[p2] == REACHED) {
                d2 = branchDistance(refRe[p2], refIm[p2], rRe, rIm);
                c2 = current.metric[p2] + d2;
            }
            if (branchOfBit != nullptr) {
                branchOfBit[p] = d1;
                branchOfBit[p2] = d2;
            }
            double recorded = 0.0;
            if (bitAllowed && (c1 < METRIC_INFINITY || c2 < METRIC_INFINITY)) {
                const double difference = c1 - c2;
                const bool fromSecond = difference > 0;
                receiving.metric[n] = fromSecond ? c2 : c1;
                PathRegister survivor = fromSecond ? current.registers[p2] : current.registers[p];
                if (b == 1) {
                    survivor.current |= bitMask;
                }
                receiving.registers[n] = survivor;
                receiving.reached[n] = REACHED;
                recorded = difference;
                if (fromSecond && c1 == METRIC_INFINITY) {
                    recorded = DIFFERENCE_INFINITY;
                } else if (difference <= 0 && c2 == METRIC_INFINITY) {
                    recorded = -DIFFERENCE_INFINITY;
                }
            } else {
                receiving.reached[n] = UNREACHED;
                all = false;
            }
            if (differences != nullptr) {
                differences[n] = recorded;
            }
        }
    }
    return all;
}

// The reached flags after a kernel sample that left some state unreached:
// the candidates formed again, by the same operations, from the side the
// sample read (every state reached there, both bits allowed).
void markReached(const double *refs, int32_t states, double rRe, double rIm, const Side &current,
                 const Side &receiving)
{
    const int32_t half = states / 2;
    for (int32_t b = 0; b < 2; ++b) {
        const double *refRe = refs + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
        const double *refIm = refRe + states;
        for (int32_t p = 0; p < half; ++p) {
            const int32_t p2 = p + half;
            const double c1 = current.metric[p] + branchDistance(refRe[p], refIm[p], rRe, rIm);
            const double c2 = current.metric[p2] + branchDistance(refRe[p2], refIm[p2], rRe, rIm);
            receiving.reached[2 * p + b] = c1 < METRIC_INFINITY || c2 < METRIC_INFINITY ? REACHED : UNREACHED;
        }
    }
}

} // namespace

size_t kernelPassWorkingBytes(int32_t states, int32_t ndata, bool timeInvariant)
{
    return workingLayout(states, ndata, timeInvariant).total;
}

bool runKernelPass(const ReferenceSource &source, ComplexVector received, const IntMatrix &mask, IntVector bits,
                   KernelVariant kernel, PassRecording recording, int32_t &bestFinalState)
{
    const int32_t states = source.states;
    const int32_t ndata = received.count;
    const int32_t nb = (ndata + 31) / 32;
    const bool timeInvariant = referencesTimeInvariant(source);
    const WorkingLayout layout = workingLayout(states, ndata, timeInvariant);
    auto *block = static_cast<unsigned char *>(allocateZeroed(layout.total, 1));
    if (block == nullptr) {
        return false;
    }
    auto *metrics = reinterpret_cast<double *>(block + layout.metric);
    auto *registers = reinterpret_cast<PathRegister *>(block + layout.registers);
    auto *reached = reinterpret_cast<int32_t *>(block + layout.reached);
    auto *words = reinterpret_cast<uint32_t *>(block + layout.words);
    auto *references = reinterpret_cast<double *>(block + layout.references);
    const Side sides[2] = {
        {metrics, registers, reached},
        {metrics + states, registers + states, reached + states},
    };
    const size_t perSample = referenceDoublesPerSample(states);
    const int32_t blockSamples = layout.blockSamples;
    if (timeInvariant) {
        fillReferenceBlock(source, 0, 1, references);
    }

    // Start: every state reached with metric 0.0 and register {0, 0}, as
    // allocated. currentAll: every state of the current side is reached
    // (its flags are then not kept up to date).
    int32_t cur = 0;
    bool currentAll = true;
    const int32_t *status = mask.data[MASK_STATUS_ROW];
    const int32_t *knownBit = mask.data[MASK_BIT_ROW];

    AcsRun run{};
    run.states = states;
    run.metric[0] = sides[0].metric;
    run.metric[1] = sides[1].metric;
    run.registers[0] = sides[0].registers;
    run.registers[1] = sides[1].registers;
    run.referenceStride = timeInvariant ? 0 : perSample;

    for (int32_t b = 0; b < nb; ++b) {
        PathRegister *current = sides[cur].registers;
        words[b] = current[0].older;
        for (int32_t n = 0; n < states; ++n) {
            current[n].older = current[n].current;
            current[n].current = 0;
        }
        const int32_t first = 32 * b;
        const int32_t last = ndata - first < 32 ? ndata : first + 32;
        int32_t i = first;
        while (i < last) {
            const int32_t q = i - first;
            int32_t chunkEnd = last;
            const double *refs = references;
            if (!timeInvariant) {
                const int32_t chunkFirst = first + q / blockSamples * blockSamples;
                chunkEnd = chunkFirst + blockSamples < last ? chunkFirst + blockSamples : last;
                if (i == chunkFirst) {
                    fillReferenceBlock(source, chunkFirst, chunkEnd - chunkFirst, references);
                }
                refs = references + static_cast<size_t>(i - chunkFirst) * perSample;
            }
            const size_t at = static_cast<size_t>(i);
            double *differences = recording.differences != nullptr
                                      ? recording.differences + at * static_cast<size_t>(states)
                                      : nullptr;
            double *branch =
                recording.branch != nullptr ? recording.branch + at * 2 * static_cast<size_t>(states) : nullptr;
            uint8_t *decisions =
                recording.decisions != nullptr ? recording.decisions + at * decisionBytes(states) : nullptr;
            const uint32_t bitMask = static_cast<uint32_t>(1) << q;
            if (currentAll && status[i] != SYMBOL_KNOWN) {
                int32_t end = i + 1;
                while (end < chunkEnd && status[end] != SYMBOL_KNOWN) {
                    ++end;
                }
                run.current = cur;
                run.references = refs;
                run.receivedRe = received.re + i;
                run.receivedIm = received.im + i;
                run.count = end - i;
                run.newestMask = bitMask;
                run.differences = differences;
                run.branch = branch;
                run.decisions = decisions;
                bool reachedAll = true;
                const int32_t done = runAcsKernel(kernel, run, reachedAll);
                cur ^= done & 1;
                i += done;
                if (!reachedAll) {
                    const int32_t s = i - 1;
                    const double *refsOfLast = refs + run.referenceStride * static_cast<size_t>(done - 1);
                    markReached(refsOfLast, states, received.re[s], received.im[s], sides[cur ^ 1], sides[cur]);
                    currentAll = false;
                }
                continue;
            }
            if (currentAll) {
                for (int32_t n = 0; n < states; ++n) {
                    sides[cur].reached[n] = REACHED;
                }
            }
            const int32_t allowed = status[i] != SYMBOL_KNOWN ? 3 : (knownBit[i] == 1 ? 2 : (knownBit[i] == 0 ? 1 : 0));
            currentAll = decideSample(refs, states, received.re[i], received.im[i], allowed, bitMask, sides[cur],
                                      sides[cur ^ 1], differences, branch);
            if (decisions != nullptr) {
                for (size_t byte = 0; byte < decisionBytes(states); ++byte) {
                    decisions[byte] = 0;
                }
                for (int32_t n = 0; n < states; ++n) {
                    if (differences[n] > 0) {
                        decisions[n / 8] = static_cast<uint8_t>(decisions[n / 8] | (1u << (n % 8)));
                    }
                }
            }
            cur ^= 1;
            ++i;
        }
    }

    // Best final state: the lowest-numbered reached state of smallest metric.
    // When no state is reached at the end (distances that reach
    // METRIC_INFINITY or are not numbers) state 0 is taken, so that every
    // output stays defined.
    int32_t best = 0;
    double bestMetric = METRIC_INFINITY;
    for (int32_t n = 0; n < states; ++n) {
        if ((currentAll || sides[cur].reached[n] == REACHED) && sides[cur].metric[n] < bestMetric) {
            best = n;
            bestMetric = sides[cur].metric[n];
        }
    }
    words[nb] = sides[cur].registers[best].older;
    words[nb + 1] = sides[cur].registers[best].current;
    unpackDecisions(words, nb, ndata, bits);
    bestFinalState = best;
    releaseStorage(block);
    return true;
}
