// The known-symbol mask and the survivor registers of the detectors; the
// state numbering is in base/trellis_conventions.h.
#pragma once

#include <cstdint>

#include "containers/containers.h"
#include "base/trellis_conventions.h"

namespace qarsim {

// Rows of the known-symbol mask.
constexpr int32_t MASK_STATUS_ROW = 0;
constexpr int32_t MASK_BIT_ROW = 1;
constexpr int32_t MASK_SPARE_ROW = 2;
constexpr int32_t SYMBOL_KNOWN = 1;
constexpr int32_t SYMBOL_FREE = 2;

// The metric difference recorded for a state whose losing candidate came
// from an unreached predecessor (with the sign of the difference).
constexpr double DIFFERENCE_INFINITY = 1.2277e301;
// The reliability the soft-output Viterbi detector's walk starts from.
constexpr double INITIAL_RELIABILITY = 1e99;

// Survivor path of one state: the previous block of 32 samples and the
// current block decided so far (bit q = q-th sample of the block).
struct PathRegister {
    uint32_t older;
    uint32_t current;
};

// Which samples carry a known symbol, and its bit, as the detectors read
// them. A plain view (it owns nothing), in one of two forms:
// - the tails: samples 0 .. startKnown-1 and endKnown .. ndata-1 are known,
//   their bits (0 or 1) in startBits[i] and endBits[i - endKnown] (where
//   the tails overlap both hold the same combined bit); no storage per
//   sample, nothing at all without tails. buildKnownSymbols forms it.
// - a whole mask (status != nullptr): row MASK_STATUS_ROW and row
//   MASK_BIT_ROW of a 3 x ndata mask, known symbols anywhere; converted
//   implicitly from the mask.
struct KnownSymbols {
    int32_t ndata;
    int32_t startKnown;
    int32_t endKnown;
    const int32_t *startBits; // startKnown entries, read only
    const int32_t *endBits;   // ndata - endKnown entries, read only
    const int32_t *status;    // whole mask: ndata entries; nullptr for the tails
    const int32_t *bit;       // whole mask: ndata entries

    KnownSymbols()
        : ndata(0), startKnown(0), endKnown(0), startBits(nullptr), endBits(nullptr), status(nullptr), bit(nullptr)
    {
    }
    // mask: 3 x ndata, viewed.
    KnownSymbols(const ConstIntMatrix &mask)
        : ndata(mask.cols), startKnown(0), endKnown(mask.cols), startBits(nullptr), endBits(nullptr),
          status(mask.data[MASK_STATUS_ROW]), bit(mask.data[MASK_BIT_ROW])
    {
    }
    KnownSymbols(const IntMatrix &mask) : KnownSymbols(ConstIntMatrix(mask)) {}
};

// Whether the symbol of sample i (0 <= i < ndata) is known.
inline bool symbolKnown(const KnownSymbols &known, int32_t i)
{
    if (known.status != nullptr) {
        return known.status[i] == SYMBOL_KNOWN;
    }
    return i < known.startKnown || i >= known.endKnown;
}

// The known bit of sample i, where symbolKnown is true.
inline int32_t knownBit(const KnownSymbols &known, int32_t i)
{
    if (known.status != nullptr) {
        return known.bit[i];
    }
    return i < known.startKnown ? known.startBits[i] : known.endBits[i - known.endKnown];
}

// The first sample of i .. limit-1 whose symbol is known; limit when none is.
inline int32_t nextKnown(const KnownSymbols &known, int32_t i, int32_t limit)
{
    if (known.status != nullptr) {
        while (i < limit && known.status[i] != SYMBOL_KNOWN) {
            ++i;
        }
        return i;
    }
    if (i < known.startKnown) {
        return i;
    }
    return known.endKnown < limit ? (i > known.endKnown ? i : known.endKnown) : limit;
}

// The tails form of the known symbols of a block of ndata samples, the same
// samples and bits as buildKnownSymbolMask marks: a tail value above 0.0 is
// bit 1, and where the tails overlap a sample has bit 1 when either tail
// gives it. init: ninit tail values, out: nout tail values (read; either
// may be nullptr when its count is 0; 0 <= ninit, nout <= ndata);
// startBits: ninit entries, endBits: nout entries, written in full (caller's,
// viewed by the result).
KnownSymbols buildKnownSymbols(const double *init, int32_t ninit, const double *out, int32_t nout, int32_t ndata,
                               int32_t *startBits, int32_t *endBits);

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

// The same decisions as values: entry t of values (ndata doubles, written)
// is a copy of value[bit t], for the bits unpackDecisions gives. words: nb +
// 2 decision words (read); value: the two values (read). The values are
// moved, never computed.
void decisionValues(const uint32_t *words, int32_t nb, int32_t ndata, const double value[2], double *values);

} // namespace qarsim
