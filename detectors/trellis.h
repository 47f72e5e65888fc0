// Trellis conventions shared by the detectors.
//
// S = 2^(taps-1) states; bit k of a state is the bit k+1 samples before the
// newest one. Out of state p with newest bit b the trellis goes to
// (2p + b) mod S; state n has the predecessors n >> 1 and (n >> 1) + S/2.
#pragma once

#include <cstdint>

#include "containers/containers.h"

namespace qarsim {

constexpr double METRIC_INFINITY = 1e300;
constexpr int32_t MAX_TAPS = 10;
constexpr int32_t MAX_STATES = 512;

// Rows of the known-symbol mask.
constexpr int32_t MASK_STATUS_ROW = 0;
constexpr int32_t MASK_BIT_ROW = 1;
constexpr int32_t MASK_SPARE_ROW = 2;
constexpr int32_t SYMBOL_KNOWN = 1;
constexpr int32_t SYMBOL_FREE = 2;

// Survivor path of one state: the previous block of 32 samples and the
// current block decided so far (bit q = q-th sample of the block).
struct PathRegister {
    uint32_t older;
    uint32_t current;
};

// mask: 3 rows by ndata columns. Row 0: 1 known, 2 free; row 1: the known
// bit (a tail value above 0.0 is bit 1); row 2: all 1.
void buildKnownSymbolMask(IntMatrix mask, const double *init, int32_t ninit, const double *out, int32_t nout);

void unpackDecisionWord(uint32_t word, int32_t *destination);

// words holds nb + 2 decision words; blocks 0 .. nb-1 are read from words
// 2 .. nb+1.
void unpackDecisions(const uint32_t *words, int32_t nb, int32_t ndata, IntVector bits);

} // namespace qarsim
