// Max-Log-MAP detector and its start-tail boundary conditions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/instruction_sets.h"
#include "channel/reference_outputs.h"
#include "containers/containers.h"
#include "detectors/trellis.h"

namespace qarsim {

// Rewrites the first columns of the two branch-metric matrices (S x ndata,
// newest bit 0 and newest bit 1) for a start tail of ninit symbols: the
// trellis leaves state 0 only and spreads from it with either bit, over the
// first min(ninit, log2(S/2)) columns (entry [0][0] alone when that is 0).
// Without a start tail (ninit <= 0) nothing changes. An end tail rewrites
// nothing: it acts through the known-symbol mask, as in the forward pass.
void applyMapBoundaryConditions(int32_t ninit, RealMatrix bm0, RealMatrix bm1);

// The forward and backward min-sum recursions over the branch metrics of
// both bits (all four matrices S x ndata); column 0 of forward and column
// ndata-1 of backward are left as they are.
void runMapRecursions(ConstRealMatrix bm0, ConstRealMatrix bm1, RealMatrix forward, RealMatrix backward);

// Soft values of samples 0 .. ndata-2 from the branch, forward and backward
// metrics: the best path through a bit-0 transition against the best through
// a bit-1 transition.
void computeMapSoftValues(ConstRealMatrix bm0, ConstRealMatrix bm1, ConstRealMatrix forward,
                          ConstRealMatrix backward, RealVector soft);

// Hard decisions as detectViterbi (same arguments); soft values of samples
// 0 .. ndata-2 from the min-sum recursions (soft, ndata values, caller's;
// soft[ndata-1] is left as the caller set it). ninit and nout are the tail
// lengths before reduction: a start tail (ninit > 0) sets the start
// conditions; the end tail acts through mask alone (its samples allow only
// their known bit, their received samples count), so nout is not read. Prints its four working matrices unless
// dumpMatrices is false; nothing else depends on it. False when working
// storage is not available.
bool detectMaxLogMap(const ReferenceSource &source, ConstComplexVector received, IntVector bits,
                     const KnownSymbols &mask,
                     int32_t ninit, int32_t nout, RealVector soft, KernelVariant kernel, bool dumpMatrices);

// The forward recursion over a block whose branch metrics are the
// distances of the reference outputs alone, as mapPlainForwardBlockAvx512
// states it (same arguments), with the vectors of the given variant (one the
// CPU runs) where they serve.
void mapPlainForward(const double *references, size_t referenceStride, const double *receivedRe,
                     const double *receivedIm, int32_t count, int32_t states, double *forward, double *branch,
                     KernelVariant kernel);

// Whether a pass excluded no transition at count samples whose branch
// metrics (2S each, sample-major, newest bit 0 first; read only) it
// recorded, as mapExcludesNothingAvx512 states it, with the vectors of the
// given variant where they serve.
bool mapExcludesNothing(const double *branch, int32_t count, int32_t states, KernelVariant kernel);

// Bytes of working storage detectMaxLogMap obtains at most for S states
// (2 .. MAX_STATES) and ndata samples (>= 1): the branch metrics of both
// bits, the forward and backward metrics, the dump's row matrix and the
// forward pass's block.
uint64_t maxLogMapWorkingBytes(int32_t states, int32_t ndata);

// The same from whole reference matrices (S x ndata each, newest bit 0 and
// 1), with the variant QARSIM_KERNEL asks for.
//   refBit0, refBit1: S x ndata reference outputs (read); received: ndata
//   samples (read); bits: ndata, written; mask: 3 x ndata (read);
//   ninit, nout: the tail lengths; soft: ndata, written as above;
//   kernel: the variant (one the CPU runs); dumpMatrices: whether the
//   four matrices are printed.
bool detectMaxLogMap(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1, ConstComplexVector received,
                     IntVector bits, ConstIntMatrix mask, int32_t ninit, int32_t nout, RealVector soft,
                     KernelVariant kernel, bool dumpMatrices = true);

} // namespace qarsim
