// The channel of one call, from its CIR input to the reference source the
// detectors read: the mode the input asks for, the CIR over the block (the
// straight pieces of a time-variant trajectory, or the trajectory sample by
// sample where the pieces cannot follow its placement, or the input as it
// is) and the reference source over it. The gateway plans the call (the
// mode, the trajectory's plan) and prints its trace between the steps.
#pragma once

#include <cstdint>

#include "channel/cir_interpolation.h"
#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "base/trellis_conventions.h"

namespace qarsim {

enum ChannelMode : int32_t {
    CHANNEL_TIME_INVARIANT = -1,               // one CIR for every sample
    CHANNEL_INTERPOLATION = CIR_INTERPOLATION, // snapshots, interpolated between h-points
    CHANNEL_EXTRAPOLATION = CIR_EXTRAPOLATION, // snapshots, side-extrapolated
    CHANNEL_EXTERN_COMPUTED = 2,               // one CIR per sample, given
};

// Whether the mode forms a trajectory from snapshots.
inline bool timeVariantMethod(ChannelMode mode)
{
    return mode == CHANNEL_INTERPOLATION || mode == CHANNEL_EXTRAPOLATION;
}

// What the channel of a call is formed from.
struct ChannelPlan {
    ChannelMode mode;
    int32_t taps;    // rows of the CIR input
    int32_t ndata;   // samples of the block
    bool trajectory; // a CIR per sample is kept: storage.cirTrajectory (taps x ndata) made by the caller
    CirPlan cir;     // the time-variant modes: the trajectory's plan
    HPoints hpoints; // the call's h-points (read only)
};

// The channel's storage; the owners release it when they go.
struct ChannelStorage {
    OwnedComplexMatrix cirTrajectory; // taps x ndata; empty unless kept or formed sample by sample
    CirPieceStorage cirPieces;        // a time-variant trajectory's straight pieces
    bool pieces;                      // the trajectory is held as those pieces
};

// The CIR over the block from cirInput (taps x CIR columns, read only) as
// plan says: for the time-variant modes the straight pieces unless a
// trajectory is kept, and the trajectory sample by sample where a kept one
// is asked for or the pieces cannot follow the placement (made here where
// not kept, unless storage holds one from an earlier block of the same
// shape); for the others the input copied into a kept trajectory (its
// first column for every sample, or column by column). Prints what the
// trajectory's forming prints. False when working storage is not available.
bool formChannelCir(const ChannelPlan &plan, ComplexMatrix cirInput, ChannelStorage &storage);

// The reference source over what formChannelCir formed (cirInput and
// storage must outlive its use), for the symbols of alphabet.
ReferenceSource channelReferences(const ChannelPlan &plan, ComplexMatrix cirInput, const ChannelStorage &storage,
                                  SymbolAlphabet alphabet);

// The trace line that names the mode (" Time Invariant\n" ...).
const char *channelModeLine(ChannelMode mode);

} // namespace qarsim
