#include "channel/channel_setup.h"

namespace qarsim {

namespace {

// The first column of the input repeated for every sample.
void expandTimeInvariant(ComplexMatrix cirInput, ComplexMatrix cirTrajectory)
{
    for (int32_t t = 0; t < cirTrajectory.cols; ++t) {
        for (int32_t k = 0; k < cirInput.rows; ++k) {
            cirTrajectory.re[k][t] = cirInput.re[k][0];
            cirTrajectory.im[k][t] = cirInput.im[k][0];
        }
    }
}

// One CIR per sample, taken as given.
void copyExternCir(ComplexMatrix cirInput, ComplexMatrix cirTrajectory)
{
    for (int32_t t = 0; t < cirTrajectory.cols; ++t) {
        for (int32_t k = 0; k < cirInput.rows; ++k) {
            cirTrajectory.re[k][t] = cirInput.re[k][t];
            cirTrajectory.im[k][t] = cirInput.im[k][t];
        }
    }
}

} // namespace

bool formChannelCir(const ChannelPlan &plan, ComplexMatrix cirInput, ChannelStorage &storage)
{
    storage.pieces = false;
    if (timeVariantMethod(plan.mode)) {
        if (!plan.trajectory) {
            const CirPiecesOutcome outcome = formCirPieces(plan.cir, cirInput, plan.hpoints, storage.cirPieces);
            if (outcome == PIECES_NO_STORAGE) {
                return false;
            }
            storage.pieces = outcome == PIECES_FORMED;
        }
        // A placement the pieces cannot follow is formed sample by sample,
        // into the trajectory kept or one made here (one from an earlier
        // block of the same shape taken again).
        if (!storage.pieces) {
            const bool made = plan.trajectory || storage.cirTrajectory.rows != 0 ||
                              createComplexMatrix(plan.taps, plan.ndata, storage.cirTrajectory);
            if (!made || !formCirTrajectory(plan.cir, cirInput, storage.cirTrajectory, plan.hpoints)) {
                return false;
            }
        }
    } else if (plan.mode == CHANNEL_TIME_INVARIANT) {
        if (plan.trajectory) {
            expandTimeInvariant(cirInput, storage.cirTrajectory);
        }
    } else if (plan.trajectory) {
        copyExternCir(cirInput, storage.cirTrajectory);
    }
    return true;
}

ReferenceSource channelReferences(const ChannelPlan &plan, ComplexMatrix cirInput, const ChannelStorage &storage,
                                  SymbolAlphabet alphabet)
{
    // The reference outputs are formed where the detector reads them: once
    // for a time-invariant channel, a few samples at a time otherwise.
    if (plan.mode == CHANNEL_TIME_INVARIANT) {
        double tapRe[MAX_TAPS];
        double tapIm[MAX_TAPS];
        for (int32_t k = 0; k < plan.taps; ++k) {
            tapRe[k] = cirInput.re[k][0];
            tapIm[k] = cirInput.im[k][0];
        }
        return timeInvariantReferences(tapRe, tapIm, plan.taps, plan.ndata, alphabet);
    }
    if (storage.pieces) {
        return pieceReferences(storage.cirPieces.pieces, alphabet);
    }
    if (plan.mode == CHANNEL_EXTERN_COMPUTED) {
        // One CIR per sample already: the input's columns.
        return trajectoryReferences(cirInput, alphabet);
    }
    return trajectoryReferences(storage.cirTrajectory, alphabet);
}

const char *channelModeLine(ChannelMode mode)
{
    switch (mode) {
    case CHANNEL_TIME_INVARIANT:
        return " Time Invariant\n";
    case CHANNEL_INTERPOLATION:
        return " Timevariant Interpolation\n";
    case CHANNEL_EXTRAPOLATION:
        return " Timevariant Extrapolation\n";
    case CHANNEL_EXTERN_COMPUTED:
        return " Extern Computed\n";
    }
    return "";
}

} // namespace qarsim
