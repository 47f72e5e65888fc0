// The known-symbol mask and the survivor registers of the detectors; the
// state numbering is in containers/trellis_conventions.h.
#pragma once

#include <cstdint>

#include "containers/containers.h"
#include "containers/trellis_conventions.h"

namespace qarsim {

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

// mask: 3 rows by ndata columns, written in full. Row 0: 1 known, 2 free;
// row 1: the known bit (a tail value above 0.0 is bit 1); row 2: all 1.
// init: ninit tail values, out: nout tail values (read; either may be
// nullptr when its count is 0).
void buildKnownSymbolMask(IntMatrix mask, const double *init, int32_t ninit, const double *out, int32_t nout);

// destination: 32 entries, written with bits 0 .. 31 of word.
void unpackDecisionWord(uint32_t word, int32_t *destination);

// words holds nb + 2 decision words (read); blocks 0 .. nb-1 are read from
// words 2 .. nb+1 into the first ndata entries of bits (written).
void unpackDecisions(const uint32_t *words, int32_t nb, int32_t ndata, IntVector bits);

} // namespace qarsim
