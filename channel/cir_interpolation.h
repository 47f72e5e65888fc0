// The per-sample CIR of a time-variant channel from a few snapshots:
// interpolation between h-points and side-extrapolation. One plan decides
// everything about a call's trajectory before any storage exists (the
// method after the hand-over between the two, the placement of the
// snapshots, the messages, whether the block can hold the snapshots); the
// gateway refuses with it and the fill follows it.
#pragma once

#include <cstdint>

#include "channel/cir_piece_runs.h"
#include "containers/containers.h"

namespace qarsim {

// How the snapshots become one CIR per sample.
enum CirMethod : int32_t {
    // The first snapshot pinned to sample 0, the last to sample ndata-1, the
    // inner ones at their h-points; linear between them.
    CIR_INTERPOLATION = 0,
    // Every snapshot inside the block, linear between them, the CIR
    // continued along edge slopes to both block ends.
    CIR_EXTRAPOLATION = 1,
};

// Where the method places the snapshots.
enum SnapshotPlacement : int32_t {
    PLACEMENT_AT_HPOINTS,  // at the h-points, which the method accepts
    PLACEMENT_AUTOMATIC,   // evenly spaced: no h-points were given
    PLACEMENT_AFTER_ERROR, // evenly spaced: the h-points were unusable (reported)
};

// The h-points as the caller gives them: count doubles, read only, owned by
// the caller (the host's argument). H-point i is the sample position,
// counted from 0, that values[i] truncates to (truncateToInt32).
struct HPoints {
    int32_t count;
    const double *values;
};

// The sample position of h-point i (0 <= i < hpoints.count).
int32_t hpointPosition(HPoints hpoints, int32_t i);

// Every h-point position as "%4i  ", then "\n" (the list format of
// printIntVector).
void printHPoints(HPoints hpoints);

struct CirPlan {
    CirMethod requested;         // the method the call asked for
    CirMethod method;            // the method that forms the trajectory
    bool handedOver;             // method differs from requested; reported by the fill
    SnapshotPlacement placement; // of the snapshots, by method's rules
    bool fitsBlock;              // false: the block has too few samples for the snapshots
    int32_t snapshots;           // ncol, the columns of the CIR input
    int32_t samples;             // ndata, the columns of the trajectory
};

// Plans the trajectory of `snapshots` CIR snapshots over `samples` samples
// by the requested method. At most one hand-over happens: the interpolation
// passes h-points inside the block at both ends to the extrapolation, the
// extrapolation passes h-points on both ends to the interpolation. H-points
// of another count than the snapshots are unusable (a caller normally
// refuses them first). Reads hpoints only; prints nothing; allocates
// nothing.
CirPlan planCirTrajectory(CirMethod requested, int32_t snapshots, int32_t samples, HPoints hpoints);

// The refusal of a plan whose snapshots do not fit the block (fitsBlock
// false): the interpolation needs a sample per gap between snapshots, the
// extrapolation a sample per snapshot. One line ending in "Quitting".
void printCirRefusal(const CirPlan &plan);

// The anchors of the plan's method: plan.snapshots of them for the
// interpolation (snapshot c at anchor c), plan.snapshots + 2 for the
// extrapolation (sample 0, snapshot c at anchor c + 1, the last sample).
int32_t cirAnchorCount(const CirPlan &plan);

// Writes the plan's anchors (cirAnchorCount entries of anchors, caller's):
// the sample positions the fill pins the snapshots to. hpoints: those the
// plan was made with. Prints nothing.
void placeCirAnchors(const CirPlan &plan, HPoints hpoints, IntVector anchors);

// The working storage the fill of the plan allocates, in bytes.
uint64_t cirWorkingBytes(const CirPlan &plan);

// Fills the trajectory as planned and prints the plan's messages (hand-over;
// unusable h-points with the automatic placement) whatever the debug level.
// cirInput: taps x plan.snapshots, read only; cirTrajectory: taps x
// plan.samples, allocated by the caller, every entry written; hpoints: those
// the plan was made with. A plan that does not fit the block still writes
// only inside the trajectory. False only when working storage is not
// available (the trajectory is then not written).
bool formCirTrajectory(const CirPlan &plan, ComplexMatrix cirInput, ComplexMatrix cirTrajectory, HPoints hpoints);

// A trajectory held as its straight pieces instead of one CIR per sample,
// for a consumer that forms the CIR of a few samples at a time: piece i
// serves samples start[i] .. start[i+1]-1, at which the real part of tap k
// is baseRe[i * taps + k] + slopeRe[i * taps + k] * t with t = j - origin[i]
// as a double (the imaginary part alike), or baseRe[i * taps + k] itself
// where constant[i] is nonzero (a segment of length 0). Every value is the
// one formCirTrajectory writes at that sample, formed by the same
// operations. A plain view into a CirPieceStorage; all arrays read only.
struct CirPieces {
    int32_t count;           // pieces, at least 1
    int32_t taps;            // CIR taps
    int32_t samples;         // ndata: start[0] == 0, start[count] == samples
    const int32_t *start;    // count + 1 entries, ascending
    const int32_t *origin;   // count entries
    const int32_t *constant; // count entries
    const double *baseRe;    // count * taps entries each
    const double *slopeRe;
    const double *baseIm;
    const double *slopeIm;
};

// The storage behind a CirPieces view, released with the owner.
struct CirPieceStorage {
    OwnedIntVector positions; // start, origin, constant
    OwnedRealVector values;   // baseRe, slopeRe, baseIm, slopeIm
    CirPieces pieces;         // the view, valid once formCirPieces formed it
};

// What formCirPieces did.
enum CirPiecesOutcome : int32_t {
    PIECES_FORMED,     // storage.pieces holds the trajectory; the messages are printed
    PIECES_UNSUITABLE, // the placement does not cover the block in order (nothing printed):
                       // formCirTrajectory serves the call
    PIECES_NO_STORAGE, // working storage not available (nothing printed)
};

// The trajectory of the plan as straight pieces, with the same messages as
// formCirTrajectory when formed. cirInput: taps x plan.snapshots, read only;
// hpoints: those the plan was made with; storage: written (its view points
// into it). Serves placements whose anchors run from sample 0 to sample
// plan.samples-1 without stepping back, which every plan that fits its
// block has.
CirPiecesOutcome formCirPieces(const CirPlan &plan, ComplexMatrix cirInput, HPoints hpoints,
                               CirPieceStorage &storage);

// Bytes formCirPieces allocates for a plan of taps taps (the pieces and the
// anchors), at most.
uint64_t cirPieceBytes(const CirPlan &plan, int32_t taps);

// Whether every tap of every sample of the pieces is known to be a finite
// number: every base and slope finite and |base| + |slope| |t| below 2^1020
// over each piece's samples, so that no value base + slope * t overflows.
// False may also mean not known (a value near the overflow). Reads only.
bool cirPiecesFinite(const CirPieces &pieces);

// The taps of samples first .. first+count-1 (inside 0 .. pieces.samples-1)
// into tapRe[k * count + q] and tapIm[k * count + q] for the q-th of them
// (taps * count doubles each, caller's), with the vectors of the given
// kernel variant (one the CPU runs); every variant writes the same values.
void cirPieceTaps(const CirPieces &pieces, int32_t first, int32_t count, double *tapRe, double *tapIm,
                  KernelVariant kernel);

} // namespace qarsim
