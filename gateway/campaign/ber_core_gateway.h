// The campaign core's entry (the module qarsim_ber_core): arguments read
// and checked, the core run, the results handed to the host. Only this
// part of the core touches the host, and only on the calling thread.
#pragma once

#include "gateway/host_api.h"

namespace qarsim {

// The operations, by the first argument.
enum BerCoreOperation : int32_t {
    BER_CORE_RUN = 1,       // a chunk of blocks of one point: the point's counts updated
    BER_CORE_BLOCK = 2,     // one block as drawn: bits, samples, true CIR, what the detector is given
    BER_CORE_GENERATOR = 3, // the generator's name
    BER_CORE_GAUSSIAN = 4,  // Gaussian values of one stream (the generator's tests)
    BER_CORE_WORDS = 5,     // words of one stream (the generator's tests)
};

// The positions in the settings vector of BER_CORE_RUN and BER_CORE_BLOCK.
enum BerCoreSetting : int32_t {
    SETTING_SEED,
    SETTING_POINT,
    SETTING_BLOCK,
    SETTING_TAPS,
    SETTING_NINIT,
    SETTING_NOUT,
    SETTING_OFFSET,
    SETTING_ALPHA,
    SETTING_N0,
    SETTING_MIN_ERRORS,
    SETTING_BLOCK_LIMIT,
    SETTING_CHANNEL,
    SETTING_DOPPLER,
    SETTING_CSI,
    SETTING_INTERPOLATION,
    SETTING_CSI_ERROR,
    SETTING_SNAPSHOTS,
    SETTING_COUNT,
};

// The entry: qarsim_ber_core(operation, ...). Bad arguments end the call
// with an error of identifier qarsim:ber_core:..., raised after every
// storage of the call is released; nothing of the caller's changes.
//   BER_CORE_RUN: (1, settings, detectors, edges, channel, hpoints, first,
//     count, counts, threads) -> counts [, perBlockErrors]
//   BER_CORE_BLOCK: (2, settings, detectors, edges, channel, hpoints,
//     block) -> bits, received, cir, given
//   BER_CORE_GENERATOR: (3) -> name
//   BER_CORE_GAUSSIAN, BER_CORE_WORDS: (4 or 5, seed, point, block,
//     stream, first, count) -> 1 x count values
// settings: SETTING_COUNT values (BerCoreSetting); detectors: 1 to 3
// distinct kinds; edges: none or at least two ascending bin edges of
// |LLR|; channel: the taps (CAMPAIGN_FIXED_TAPS, complex), taps x block
// (CAMPAIGN_FIXED_PER_SAMPLE, complex) or 2 x paths [powers; K factors]
// (CAMPAIGN_FADING); hpoints: of the snapshots (CSI_SNAPSHOTS);
// counts: errors, blocks, block errors, seconds and active per detector,
// then the calibration sums (detectors x bins x 3).
void berCoreEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

} // namespace qarsim
