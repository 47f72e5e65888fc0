// The inner loop of a bit-error-rate campaign: for a range of blocks of one
// point, each block's bits and noise drawn from its own key, the received
// samples formed through the channel (a fixed one, or a fading one drawn
// per block), every requested detector run on them in-process as a call of
// the module runs it, and the errors and calibration sums counted in block
// order under the stopping rule. Blocks are shared among threads (one
// working block each, reused from block to block); what is counted does not
// depend on the number of threads. Nothing here touches the host.
#pragma once

#include <cstdint>

#include "channel/cir_interpolation.h"
#include "containers/containers.h"
#include "base/trellis_conventions.h"
#include "detectors/detection.h"
#include "simulation/random_draws.h"

namespace qarsim {

constexpr int32_t CAMPAIGN_MAX_DETECTORS = 3;

// Sinusoids per tap of a fading channel that changes within the block.
constexpr int32_t FADING_SINUSOIDS = 16;

enum CampaignChannelKind : int32_t {
    CAMPAIGN_FIXED_TAPS = 0,       // one CIR for every sample of every block: tapRe, tapIm
    CAMPAIGN_FIXED_PER_SAMPLE = 1, // one CIR per sample, the same in every block: cir
    CAMPAIGN_FADING = 2,           // a random CIR per block: fading
};

// What the detector is given of a fading channel.
enum CsiKind : int32_t {
    CSI_PERFECT = 0,   // the true CIR of every sample
    CSI_SNAPSHOTS = 1, // snapshots of the true CIR at the plan's anchors, interpolated or extrapolated
    CSI_STATIC = 2,    // one snapshot at the block's centre, for every sample
};

// A symbol-spaced fading channel. Tap k (k < paths) is
//   sqrt(power[k] K/(K+1)) exp(j 2 pi (fD cos(2 pi t0) t + p0))
//   + sqrt(power[k] / (K+1)) g(t),   K = rice[k],
// with t0, p0 uniform per block and tap; g is a unit-power complex Gaussian
// value per block when doppler is 0, otherwise a sum of FADING_SINUSOIDS
// complex sinusoids of Doppler frequencies fD cos(2 pi (m + u) / M) and
// uniform phases, u uniform: its autocorrelation over the blocks is
// J0(2 pi fD lag) (Clarke's spectrum), and a block stands alone.
struct FadingChannel {
    int32_t paths;           // taps of the profile, 1 .. MAX_TAPS
    double power[MAX_TAPS];  // mean power of every tap (linear)
    double rice[MAX_TAPS];   // K factor of every tap (linear, 0: Rayleigh)
    double doppler;          // fD T: 0 block fading, > 0 changes within the block
    CsiKind csi;
    CirPlan plan;            // CSI_SNAPSHOTS: the plan of the snapshots over the block
    HPoints hpoints;         // CSI_SNAPSHOTS: the h-points the plan was made with
    const int32_t *snapshotAt; // CSI_SNAPSHOTS: the sample of each of plan.snapshots snapshots
                               // (caller's, read only)
    double csiError;         // variance of the error added to every tap of every snapshot given,
                             // relative to the tap's mean power
};

// The constants of one point of a campaign.
struct CampaignSettings {
    uint32_t seed;
    uint32_t point;       // the point's position in the campaign, from 1
    int32_t block;        // samples per block, >= 1
    int32_t taps;         // the detector's taps, 2 .. MAX_TAPS
    int32_t ninit;        // known bit-0 symbols at the start and the end
    int32_t nout;
    SymbolAlphabet alphabet;
    double alpha;         // flag 3 of the module
    double sigma;         // noise standard deviation per real dimension
    double n0;            // noise variance per complex sample (the LLR scale)
    int32_t detectors;    // 1 .. CAMPAIGN_MAX_DETECTORS
    DetectorKind detector[CAMPAIGN_MAX_DETECTORS];
    int32_t bins;         // calibration bins (0: none)
    const double *edges;  // bins + 1 ascending edges of |LLR| (caller's)
    CampaignChannelKind channel;
    double tapRe[MAX_TAPS]; // CAMPAIGN_FIXED_TAPS: the taps, tap 0 weighting the newest symbol
    double tapIm[MAX_TAPS];
    ConstComplexMatrix cir; // CAMPAIGN_FIXED_PER_SAMPLE: taps x block (caller's)
    FadingChannel fading;   // CAMPAIGN_FADING
    KernelVariant kernel;
};

// The counts of a point so far, per detector, carried from chunk to chunk
// (and across a saved and resumed campaign): each chunk adds its blocks one
// by one in block order, so the sums do not depend on how the blocks were
// split into chunks or shared among threads.
struct PointCounts {
    double errors[CAMPAIGN_MAX_DETECTORS];
    double blocks[CAMPAIGN_MAX_DETECTORS];
    double blockErrors[CAMPAIGN_MAX_DETECTORS];
    double seconds[CAMPAIGN_MAX_DETECTORS]; // time spent in the detector (summed over threads)
    bool active[CAMPAIGN_MAX_DETECTORS];    // not yet stopped
    // detectors x bins x 3 (count, errors, predicted errors), element
    // (d, b, j) at d + detectors * (b + bins * j); caller's.
    double *calibration;
};

// The bit positions a detector's calibration counts: the counted bits
// (after the start tail, before the end tail) that carry a reliability.
// The soft-output Viterbi detector learns nothing about the last
// max(S/4, taps-1) samples (their soft values are 1.0), Max-Log-MAP nothing
// about the last one; hard decisions have none. The first position, and
// one past the last.
void calibratedPositions(const CampaignSettings &settings, DetectorKind kind, int32_t &from, int32_t &to);

// Decodes blocks first .. first+count-1 (count >= 1) with every detector
// still active in counts, on up to `threads` threads (>= 1), and adds them
// to counts in block order, per detector, up to the first block at which
// its errors reach minErrors or its blocks reach blockLimit (the detector
// then stops). perBlockErrors: null, or count x detectors (element (i, d)
// at i + count * d) written with every block's errors (-1 where a detector
// did not run). False when storage is not available (counts are then left
// as they were).
bool runCampaignChunk(const CampaignSettings &settings, uint32_t first, int32_t count, int32_t threads,
                      double minErrors, double blockLimit, PointCounts &counts, double *perBlockErrors);

// Columns of what the detector is given per block: block for a CIR per
// sample, the snapshots, 1 for a static one, 1 for fixed taps.
int32_t givenColumns(const CampaignSettings &settings);

// One block exactly as the campaign draws it: bits (block, written: 0 or
// 1), the received samples (block, written), the true CIR of every sample
// (taps x block, written) and what the detector is given (taps x
// givenColumns, written). False when storage is not available.
bool drawCampaignBlock(const CampaignSettings &settings, uint32_t block, IntVector bits, ComplexVector received,
                       ComplexMatrix cir, ComplexMatrix given);

// One block decoded by detector d (index into settings.detector) as the
// campaign decodes it: decided bits and soft values (block each, written).
// For the tests. False when storage is not available.
bool decodeCampaignBlock(const CampaignSettings &settings, uint32_t block, int32_t d, IntVector decided,
                         RealVector soft);

// The tap values of a fading channel for samples 0 .. cir.cols-1 of one
// block (the rows from fading.paths on are 0), from the block's channel
// stream, the sums of sinusoids by the given variant (one the CPU runs;
// every variant gives the same bits).
void drawFadingCir(const FadingChannel &fading, StreamKey key, ComplexMatrix cir, KernelVariant kernel);

// The sinusoids of one tap of a fading channel as they turn from sample to
// sample, and the row of the CIR their scaled sums go to.
struct TapSinusoids {
    double pRe[FADING_SINUSOIDS];    // the phasors of the next sample
    double pIm[FADING_SINUSOIDS];
    double stepRe[FADING_SINUSOIDS]; // each phasor's turn per sample
    double stepIm[FADING_SINUSOIDS];
    double scale;                    // the factor of the sums
    double *rowRe;                   // the tap's row of the CIR (written)
    double *rowIm;
    bool zero;                       // a value written to the rows is 0 (set, never cleared)
};

#if defined(QARSIM_X86_KERNELS)
// The AVX-512 form of the taps' sums of sinusoids (fading_channel_avx512.cpp):
// for every tap of taps[0 .. count-1] and samples t = 0 .. done-1, done the
// samples rounded down to a multiple of 8, rowRe[t] = scale times the sum
// of the FADING_SINUSOIDS real parts in the tree of the generic form (and
// so rowIm), each phasor then turned by its step; zero set where such a
// value is 0. The phasors are left as turned (those of sample done);
// returns done.
int32_t sinusoidSumsAvx512(TapSinusoids *taps, int32_t count, int32_t samples);
// The AVX2 form (fading_channel_avx2.cpp): the same, done the samples
// rounded down to a multiple of 4.
int32_t sinusoidSumsAvx2(TapSinusoids *taps, int32_t count, int32_t samples);
#endif

} // namespace qarsim
