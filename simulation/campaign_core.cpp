// The inner loop of a campaign (campaign_core.h): a block drawn, decoded by
// every active detector and counted; blocks shared among threads; the
// counts added in block order.
#include "simulation/campaign_core.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "channel/channel_setup.h"
#include "channel/reference_outputs.h"

namespace qarsim {

namespace {

// The storage one thread works in, reused from block to block.
struct BlockWork {
    OwnedIntVector bits;       // taps - 1 bits before the block, then the block's own
    OwnedComplexVector received;
    OwnedIntVector decided;
    OwnedRealVector soft;
    OwnedComplexMatrix cir;        // fading: the true CIR, taps x block
    OwnedComplexMatrix given;      // fading with snapshots: taps x snapshots; static: taps x 1
    ChannelStorage channel;        // snapshots: their pieces, or the trajectory (taps x block) where
                                   // the pieces cannot follow the placement
    OwnedRealVector tailValues;    // the known symbols' values (bit 0), max(ninit, nout)
    OwnedIntVector startBits;
    OwnedIntVector endBits;
    KnownSymbols known;
    ReferenceSource references;
};

// Allocates all that one thread needs, once, so that drawing and decoding can reuse it for each
// block. On false the storage may be partly created and must not be used.
bool prepareWork(const CampaignSettings &s, BlockWork &w)
{
    const bool fading = s.channel == CAMPAIGN_FADING;
    const int32_t givenCols = fading ? givenColumns(s) : 0;
    // With 3 taps and a block of 100 the bit vector holds 102 entries. The CIR storage is made
    // only for fading, since fixed channels read their taps from the settings, and the given
    // matrix only when the detector does not get the true CIR.
    const bool ok = createIntVector(s.block + s.taps - 1, w.bits) && createComplexVector(s.block, w.received) &&
                    createIntVector(s.block, w.decided) && createRealVector(s.block, w.soft) &&
                    (!fading || createComplexMatrix(s.taps, s.block, w.cir)) &&
                    (!fading || s.fading.csi == CSI_PERFECT || createComplexMatrix(s.taps, givenCols, w.given)) &&
                    createRealVector(s.ninit > s.nout ? s.ninit : s.nout, w.tailValues) &&
                    createIntVector(s.ninit, w.startBits) && createIntVector(s.nout, w.endBits);
    if (!ok) {
        return false;
    }
    // One array of values serves both ends, which works because drawBlock sets the known bits at
    // the start and at the end to the same bit 0; hence its size is the larger of the two lengths.
    w.known = buildKnownSymbols(w.tailValues.data, s.ninit, w.tailValues.data, s.nout, s.block, w.startBits.data,
                                w.endBits.data);
    return true;
}

// y[t] = sum over taps k of cir(k, t) times the symbol k samples before t,
// tap by tap from tap 0.
template <typename TapAt>
void channelOutput(const CampaignSettings &s, const int32_t *bits, ComplexVector y, TapAt tapAt)
{
    const int32_t memory = s.taps - 1;
    for (int32_t t = 0; t < s.block; ++t) {
        double re = 0.0;
        double im = 0.0;
        for (int32_t k = 0; k < s.taps; ++k) {
            // The index cannot go negative, thanks to the bits kept ahead of the block: with 3
            // taps, t = 0 and k = 2 read bits[0], the oldest one.
            const double symbol = s.alphabet.value[bits[memory + t - k]];
            double tapRe = 0.0;
            double tapIm = 0.0;
            tapAt(k, t, tapRe, tapIm);
            re = re + tapRe * symbol;
            im = im + tapIm * symbol;
        }
        y.re[t] = re;
        y.im[t] = im;
    }
}

// The snapshots the detector is given: the true CIR at their samples, plus
// the estimation error.
void formGiven(const CampaignSettings &s, uint32_t block, BlockWork &w)
{
    const FadingChannel &f = s.fading;
    const int32_t cols = w.given.cols;
    const StreamKey key = streamKey(s.seed, s.point, block, STREAM_CSI);
    for (int32_t c = 0; c < cols; ++c) {
        // A static CIR is taken from the middle of the block: sample 49 for a block of 100, sample
        // 50 for 101.
        const int32_t at = f.csi == CSI_STATIC ? (s.block - 1) / 2 : f.snapshotAt[c];
        for (int32_t k = 0; k < s.taps; ++k) {
            double re = w.cir.re[k][at];
            double im = w.cir.im[k][at];
            // Taps from f.paths on get no error, and f.power is read only for indices below
            // f.paths.
            if (f.csiError > 0.0 && k < f.paths) {
                // Each pair of snapshot and tap owns two consecutive words of the stream: with 3
                // taps, c = 1 and k = 2 use words 10 and 11. No word is used twice within a block.
                const uint32_t index = 2u * static_cast<uint32_t>(c * s.taps + k);
                double eRe = 0.0;
                double eIm = 0.0;
                // The factor 0.5 shares the error variance between the real and imaginary parts:
                // csiError 0.02 and power 0.5 give 0.005 under the root.
                gaussianFromWords(streamWord(key, index), streamWord(key, index + 1u),
                                  std::sqrt(f.csiError * f.power[k] * 0.5), eRe, eIm);
                re = re + eRe;
                im = im + eIm;
            }
            w.given.re[k][c] = re;
            w.given.im[k][c] = im;
        }
    }
}

// The block's bits, samples and (fading) CIR and what the detector is
// given, and the reference source the detectors read.
bool drawBlock(const CampaignSettings &s, uint32_t block, BlockWork &w)
{
    int32_t *bits = w.bits.data;
    const int32_t memory = s.taps - 1;
    // The stream key depends on seed, point, block and purpose, not on the thread, so a block
    // comes out the same whoever draws it. All bits are drawn before the known ones are
    // overwritten, so the free bits do not change with ninit or nout.
    drawBits(streamKey(s.seed, s.point, block, STREAM_BITS), w.bits.count, bits);
    // The bits ahead of the block are cleared too: 3 taps and ninit 2 clear bits[0] to bits[3].
    // When ninit is 0 those earlier bits stay random.
    if (s.ninit > 0) {
        // A known start: the trellis starts in state 0.
        for (int32_t i = 0; i < memory + s.ninit; ++i) {
            bits[i] = 0;
        }
    }
    for (int32_t i = w.bits.count - s.nout; i < w.bits.count; ++i) {
        bits[i] = 0;
    }
    switch (s.channel) {
    case CAMPAIGN_FIXED_TAPS:
        channelOutput(s, bits, w.received, [&s](int32_t k, int32_t, double &re, double &im) {
            re = s.tapRe[k];
            im = s.tapIm[k];
        });
        w.references = timeInvariantReferences(s.tapRe, s.tapIm, s.taps, s.block, s.alphabet);
        break;
    case CAMPAIGN_FIXED_PER_SAMPLE:
        channelOutput(s, bits, w.received, [&s](int32_t k, int32_t t, double &re, double &im) {
            re = s.cir.re[k][t];
            im = s.cir.im[k][t];
        });
        w.references = trajectoryReferences(s.cir, s.alphabet);
        break;
    case CAMPAIGN_FADING: {
        drawFadingCir(s.fading, streamKey(s.seed, s.point, block, STREAM_CHANNEL), w.cir, s.kernel);
        ComplexMatrix cir = w.cir;
        channelOutput(s, bits, w.received, [&cir](int32_t k, int32_t t, double &re, double &im) {
            re = cir.re[k][t];
            im = cir.im[k][t];
        });
        // Leaves before formGiven, because w.given has no storage when the detector is handed the
        // true CIR.
        if (s.fading.csi == CSI_PERFECT) {
            w.references = trajectoryReferences(w.cir, s.alphabet);
            break;
        }
        formGiven(s, block, w);
        // The given CIR as the module's channel takes it: one for the block
        // (static), or snapshots formed by straight pieces where the
        // placement allows (the plan prints nothing: the caller refuses a
        // plan with messages).
        const ChannelMode mode =
            s.fading.csi == CSI_STATIC ? CHANNEL_TIME_INVARIANT : static_cast<ChannelMode>(s.fading.plan.method);
        const ChannelPlan plan{mode, s.taps, s.block, false, s.fading.plan, s.fading.hpoints};
        if (!formChannelCir(plan, w.given, w.channel)) {
            return false;
        }
        w.references = channelReferences(plan, w.given, w.channel, s.alphabet);
        break;
    }
    }
    // Noise comes last, since channelOutput assigns the samples rather than adding to them. The
    // references are formed from the channel alone and do not see it.
    addGaussian(streamKey(s.seed, s.point, block, STREAM_NOISE), 0u, s.block, s.sigma, w.received.re, w.received.im,
                s.kernel);
    return true;
}

bool decode(const CampaignSettings &s, DetectorKind kind, BlockWork &w)
{
    // The soft storage is shared by all detectors and blocks of a thread, so a position that is
    // not written would still hold an earlier result.
    if (kind == DETECTOR_MAX_LOG_MAP) {
        // The last soft value stays as the module's zero-filled result has it.
        w.soft.data[s.block - 1] = 0.0;
    }
    const DetectionSettings detection{kind, s.alpha, s.ninit, s.nout, s.kernel, false};
    return detectBits(detection, w.references, w.received, w.known, w.decided, w.soft);
}

// The bin of |LLR| value x: edges[b] <= x < edges[b+1]; -1 in none.
int32_t binOf(const CampaignSettings &s, double x)
{
    // The upper edge is excluded: with edges 0, 1, 2 the value 1.0 falls in bin 1 and 2.0 in none.
    // A not-a-number fails both comparisons and also ends at -1. There must be bins + 1 edges.
    for (int32_t b = 0; b < s.bins; ++b) {
        if (x >= s.edges[b] && x < s.edges[b + 1]) {
            return b;
        }
    }
    return -1;
}

// The errors of the decided bits among the counted ones, and the block's
// calibration sums (bins x 3: count, errors, predicted, written).
double countBlock(const CampaignSettings &s, DetectorKind kind, const BlockWork &w, double *calibration)
{
    // Steps over the taps - 1 earlier bits, so that sent[t] and decided[t] speak of the same
    // sample.
    const int32_t *sent = w.bits.data + (s.taps - 1);
    const int32_t *decided = w.decided.data;
    int32_t errors = 0;
    // Known symbols are left out of the count: a block of 100 with ninit and nout of 2 compares
    // positions 2 to 97, which is 96 bits.
    for (int32_t t = s.ninit; t < s.block - s.nout; ++t) {
        errors += decided[t] != sent[t] ? 1 : 0;
    }
    if (s.bins > 0) {
        for (int32_t j = 0; j < 3 * s.bins; ++j) {
            calibration[j] = 0.0;
        }
        int32_t from = 0;
        int32_t to = 0;
        calibratedPositions(s, kind, from, to);
        // SOVA values are multiplied by alpha before binning; the other kinds are taken as they
        // are.
        const double scale = kind == DETECTOR_SOVA ? s.alpha : 1.0;
        for (int32_t t = from; t < to; ++t) {
            // Division by n0 puts the soft value on the scale of the bin edges: a value of 2.0
            // with scale 1 and n0 0.5 becomes 4.0.
            const double magnitude = w.soft.data[t] * scale / s.n0;
            const int32_t b = binOf(s, magnitude);
            if (b < 0) {
                continue;
            }
            calibration[3 * b] += 1.0;
            calibration[3 * b + 1] += decided[t] != sent[t] ? 1.0 : 0.0;
            // A bit whose log-likelihood ratio has magnitude x is wrong with probability 1 / (1 +
            // exp(x)): one half at 0, about 0.018 at 4. The sum is the number of errors the soft
            // values predict, to be held against the errors counted beside it.
            calibration[3 * b + 2] += 1.0 / (1.0 + std::exp(magnitude));
        }
    }
    return static_cast<double>(errors);
}

// What the threads write per block and detector.
struct ChunkSlots {
    int32_t count;
    int32_t detectors;
    int32_t bins;
    double *errors;      // count x detectors, block-major
    double *seconds;
    double *calibration; // count x detectors x bins x 3, block-major
};

// The work of one thread: claim a block, draw it once, and run every active detector on the same
// samples. Results go to slots that belong to the block, so threads never write to the same place
// and need no lock. After a failure the other threads stop at their next claim.
void runBlocks(const CampaignSettings &s, uint32_t first, const bool *active, const ChunkSlots &slots,
               std::atomic<int32_t> &next, std::atomic<bool> &failed)
{
    BlockWork w;
    if (!prepareWork(s, w)) {
        failed = true;
        return;
    }
    for (;;) {
        // The atomic step hands out each index once. The counter runs past count, as every thread
        // needs one claim beyond the end to learn that it is done.
        const int32_t i = next.fetch_add(1);
        if (i >= slots.count || failed) {
            return;
        }
        if (!drawBlock(s, first + static_cast<uint32_t>(i), w)) {
            failed = true;
            return;
        }
        for (int32_t d = 0; d < s.detectors; ++d) {
            // The slots of an inactive detector are not written here, so runCampaignChunk must not
            // read them as results.
            if (!active[d]) {
                continue;
            }
            // The clock spans decoding and counting; drawing the block, which the detectors share,
            // is left out.
            const auto start = std::chrono::steady_clock::now();
            if (!decode(s, s.detector[d], w)) {
                failed = true;
                return;
            }
            // Block 2, detector 1 of 3 gives slot 7; with 4 bins its calibration sums then start
            // at 7 * 12 = 84.
            const size_t slot = static_cast<size_t>(i) * static_cast<size_t>(slots.detectors) + static_cast<size_t>(d);
            slots.errors[slot] = countBlock(s, s.detector[d], w, slots.calibration + slot * 3 * static_cast<size_t>(slots.bins));
            slots.seconds[slot] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
}

} // namespace

// Gives the half-open range of positions whose soft values enter the calibration: the known
// symbols at both ends and the detector's silent tail are excluded.
void calibratedPositions(const CampaignSettings &s, DetectorKind kind, int32_t &from, int32_t &to)
{
    from = s.ninit;
    to = s.block - s.nout;
    int32_t silent = 0;
    if (kind == DETECTOR_SOVA) {
        // The larger of a quarter of the states and the channel memory: 7 taps give 64 states and
        // 16 silent positions, while 3 taps give 4 states and 2 positions, as the quarter is only
        // 1.
        const int32_t states = static_cast<int32_t>(1) << (s.taps - 1);
        silent = states / 4 > s.taps - 1 ? states / 4 : s.taps - 1;
    } else if (kind == DETECTOR_MAX_LOG_MAP) {
        silent = 1;
    } else {
        // Other kinds get an empty range, so they add nothing to the calibration.
        to = from;
    }
    // The silent tail and the known end overlap rather than add up: block 100, nout 4 and silent
    // 16 end the range at 84, not 80.
    if (to > s.block - silent) {
        to = s.block - silent;
    }
    // In a short block the end could fall before the start; the range is then empty.
    if (to < from) {
        to = from;
    }
}

// The width of the CIR as the detector is given it: one column when a single CIR serves the whole
// block, one per sample when it is followed exactly, and otherwise one per snapshot.
int32_t givenColumns(const CampaignSettings &s)
{
    switch (s.channel) {
    case CAMPAIGN_FIXED_TAPS:
        return 1;
    case CAMPAIGN_FIXED_PER_SAMPLE:
        return s.block;
    case CAMPAIGN_FADING:
        break;
    }
    switch (s.fading.csi) {
    case CSI_PERFECT:
        return s.block;
    case CSI_SNAPSHOTS:
        return s.fading.plan.snapshots;
    case CSI_STATIC:
        break;
    }
    return 1;
}

bool runCampaignChunk(const CampaignSettings &s, uint32_t first, int32_t count, int32_t threads, double minErrors,
                      double blockLimit, PointCounts &counts, double *perBlockErrors)
{
    const int32_t nd = s.detectors;
    const size_t slotCount = static_cast<size_t>(count) * static_cast<size_t>(nd);
    // The vectors below are sized by 32-bit counts, so a chunk too large for them is refused
    // before the casts could cut the number short.
    if (slotCount > static_cast<size_t>(INT32_MAX) / 4 ||
        slotCount * static_cast<size_t>(s.bins) * 3 > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    OwnedRealVector errors;
    OwnedRealVector seconds;
    OwnedRealVector calibration;
    if (!createRealVector(static_cast<int32_t>(slotCount), errors) ||
        !createRealVector(static_cast<int32_t>(slotCount), seconds) ||
        !createRealVector(static_cast<int32_t>(slotCount * static_cast<size_t>(s.bins) * 3), calibration)) {
        return false;
    }
    // The threads work from this copy, and counts is changed only after they have all been joined.
    // A failed chunk therefore leaves counts as it was.
    bool active[CAMPAIGN_MAX_DETECTORS] = {false, false, false};
    for (int32_t d = 0; d < nd; ++d) {
        active[d] = counts.active[d];
    }
    const ChunkSlots slots{count, nd, s.bins, errors.data, seconds.data, calibration.data};
    std::atomic<int32_t> next(0);
    std::atomic<bool> failed(false);
    if (threads > count) {
        threads = count;
    }
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread is a worker too; with threads at 1 or less it does
    // all the blocks itself.
    for (int32_t k = 1; k < threads; ++k) {
        try {
            // std::thread copies its arguments, so the shared objects are wrapped as references.
            // They live on this stack frame, which is why each helper is joined before any return
            // below.
            helpers.emplace_back(runBlocks, std::cref(s), first, active, std::cref(slots), std::ref(next),
                                 std::ref(failed));
        } catch (const std::system_error &) {
            // Fewer threads than asked: the ones that started share the blocks.
            break;
        }
    }
    runBlocks(s, first, active, slots, next, failed);
    // Joined after a failure as well: destroying a thread that is still joinable would end the
    // program.
    for (std::thread &helper : helpers) {
        helper.join();
    }
    if (failed) {
        return false;
    }
    if (perBlockErrors != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t d = 0; d < nd; ++d) {
                // The caller's array is laid out by detector (count x detectors) while the slots
                // run by block. -1.0 marks a detector that was inactive when the chunk began.
                // Blocks past a detector's stopping point are reported here too.
                perBlockErrors[i + count * d] = active[d] ? errors.data[i * nd + d] : -1.0;
            }
        }
    }
    // In block order: each detector up to the block at which it stops.
    for (int32_t d = 0; d < nd; ++d) {
        // Blocks decoded beyond the stop are dropped, so the error counts do not depend on the
        // number of threads. With minErrors 100 and block errors of 60, 50 and 30 the detector
        // stops at 110 after two blocks, and the third is ignored.
        for (int32_t i = 0; i < count && counts.active[d]; ++i) {
            const size_t slot = static_cast<size_t>(i) * static_cast<size_t>(nd) + static_cast<size_t>(d);
            const double e = errors.data[slot];
            counts.errors[d] += e;
            counts.blocks[d] += 1.0;
            counts.blockErrors[d] += e > 0.0 ? 1.0 : 0.0;
            counts.seconds[d] += seconds.data[slot];
            const double *blockCal = calibration.data + slot * 3 * static_cast<size_t>(s.bins);
            for (int32_t b = 0; b < s.bins; ++b) {
                for (int32_t j = 0; j < 3; ++j) {
                    // The totals have the detector running fastest, then the bin, then the kind of
                    // sum: with 3 detectors and 4 bins, d = 1, b = 2, j = 1 is entry 1 + 3 * (2 +
                    // 4) = 19.
                    double &sum = counts.calibration[d + nd * (b + s.bins * j)];
                    sum = sum + blockCal[3 * b + j];
                }
            }
            if (counts.errors[d] >= minErrors || counts.blocks[d] >= blockLimit) {
                counts.active[d] = false;
            }
        }
    }
    return true;
}

// Draws one block again outside a campaign and copies out its parts. The same settings and block
// number give the samples the campaign decoded. The caller provides the storage: block entries for
// bits and samples, taps x block for cir.
bool drawCampaignBlock(const CampaignSettings &s, uint32_t block, IntVector bits, ComplexVector received,
                       ComplexMatrix cir, ComplexMatrix given)
{
    BlockWork w;
    if (!prepareWork(s, w) || !drawBlock(s, block, w)) {
        return false;
    }
    for (int32_t t = 0; t < s.block; ++t) {
        bits.data[t] = w.bits.data[s.taps - 1 + t];
        received.re[t] = w.received.re[t];
        received.im[t] = w.received.im[t];
    }
    for (int32_t k = 0; k < s.taps; ++k) {
        for (int32_t t = 0; t < s.block; ++t) {
            switch (s.channel) {
            case CAMPAIGN_FIXED_TAPS:
                cir.re[k][t] = s.tapRe[k];
                cir.im[k][t] = s.tapIm[k];
                break;
            case CAMPAIGN_FIXED_PER_SAMPLE:
                cir.re[k][t] = s.cir.re[k][t];
                cir.im[k][t] = s.cir.im[k][t];
                break;
            case CAMPAIGN_FADING:
                cir.re[k][t] = w.cir.re[k][t];
                cir.im[k][t] = w.cir.im[k][t];
                break;
            }
        }
        for (int32_t c = 0; c < given.cols; ++c) {
            if (s.channel == CAMPAIGN_FIXED_TAPS) {
                given.re[k][c] = s.tapRe[k];
                given.im[k][c] = s.tapIm[k];
            } else if (s.channel == CAMPAIGN_FADING && s.fading.csi != CSI_PERFECT) {
                given.re[k][c] = w.given.re[k][c];
                given.im[k][c] = w.given.im[k][c];
            } else {
                // Reads row k of cir, which the loop above has just filled, so given may have at
                // most s.block columns here.
                given.re[k][c] = cir.re[k][c];
                given.im[k][c] = cir.im[k][c];
            }
        }
    }
    return true;
}

// Repeats a single block for detector d, which must be below s.detectors, and returns its bits and
// soft values for the whole block, known symbols included. On false the outputs are left
// untouched.
bool decodeCampaignBlock(const CampaignSettings &s, uint32_t block, int32_t d, IntVector decided, RealVector soft)
{
    BlockWork w;
    if (!prepareWork(s, w) || !drawBlock(s, block, w) || !decode(s, s.detector[d], w)) {
        return false;
    }
    for (int32_t t = 0; t < s.block; ++t) {
        decided.data[t] = w.decided.data[t];
        soft.data[t] = w.soft.data[t];
    }
    return true;
}

} // namespace qarsim
