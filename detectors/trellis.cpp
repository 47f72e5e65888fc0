/*
 * Turns known tail symbols and packed survivor decisions into the per-sample form the detectors
 * read. The tails become either a 3-row mask or a compact view over bit arrays the caller
 * supplies, and both forms give the same bit where the tails overlap. Decisions arrive 32 to a
 * word, lowest bit first, after two leading words that are skipped, and are expanded to integers
 * or to one of two doubles. The functions share no state.
 */
#include "detectors/trellis.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qarsim {

void buildKnownSymbolMask(IntMatrix mask, const double *init, int32_t ninit, const double *out, int32_t nout)
{
    const int32_t ndata = mask.cols;
    for (int32_t i = 0; i < ndata; ++i) {
        mask.data[MASK_STATUS_ROW][i] = SYMBOL_FREE;
        mask.data[MASK_BIT_ROW][i] = 0;
        mask.data[MASK_SPARE_ROW][i] = 1;
    }
    // Both tail loops only ever set a bit, so in an overlap the second cannot clear what the first
    // wrote, and the result is the OR of the two.
    for (int32_t i = 0; i < ninit; ++i) {
        mask.data[MASK_STATUS_ROW][i] = SYMBOL_KNOWN;
        if (init[i] > 0.0) {
            mask.data[MASK_BIT_ROW][i] = 1;
        }
    }
    for (int32_t i = 0; i < nout; ++i) {
        const int32_t c = ndata - nout + i;
        mask.data[MASK_STATUS_ROW][c] = SYMBOL_KNOWN;
        if (out[i] > 0.0) {
            mask.data[MASK_BIT_ROW][c] = 1;
        }
    }
}

KnownSymbols buildKnownSymbols(const double *init, int32_t ninit, const double *out, int32_t nout, int32_t ndata,
                               int32_t *startBits, int32_t *endBits)
{
    // With ndata 10, ninit 8 and nout 4 this is 6, so samples 6 and 7 overlap: i = 7 also looks at
    // out[1], and j = 1 at init[7].
    const int32_t endKnown = ndata - nout;
    for (int32_t i = 0; i < ninit; ++i) {
        const bool fromEnd = i >= endKnown && out[i - endKnown] > 0.0;
        startBits[i] = init[i] > 0.0 || fromEnd ? 1 : 0;
    }
    for (int32_t j = 0; j < nout; ++j) {
        const int32_t i = endKnown + j;
        const bool fromStart = i < ninit && init[i] > 0.0;
        endBits[j] = out[j] > 0.0 || fromStart ? 1 : 0;
    }
    KnownSymbols known;
    known.ndata = ndata;
    known.startKnown = ninit;
    known.endKnown = endKnown;
    known.startBits = startBits;
    known.endBits = endBits;
    return known;
}

void unpackDecisionWord(uint32_t word, int32_t *destination)
{
#if defined(__SSE2__)
    // Four bits at a time: a lane is all ones where its bit is set, and 0
    // minus that is 1.
    const __m128i all = _mm_set1_epi32(static_cast<int>(word));
    // The arguments run from the highest lane down, so lane 0 tests bit 0 and the stored order
    // matches the scalar loop.
    __m128i lanes = _mm_set_epi32(8, 4, 2, 1);
    for (int32_t q = 0; q < 32; q += 4) {
        const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(all, lanes), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + q), _mm_sub_epi32(_mm_setzero_si128(), set));
        lanes = _mm_slli_epi32(lanes, 4);
    }
#else
    for (int32_t q = 0; q < 32; ++q) {
        destination[q] = static_cast<int32_t>((word >> q) & 1u);
    }
#endif
}

void unpackDecisions(const uint32_t *words, int32_t nb, int32_t ndata, IntVector bits)
{
    int32_t w = 0;
    if (nb >= 2) {
        for (int32_t m = 0; m <= nb - 2; ++m) {
            unpackDecisionWord(words[m + 2], bits.data + 32 * m);
        }
        w = 32 * (nb - 1);
    }
    // The last block may be partial, so it is expanded aside to avoid writing past ndata. With nb
    // = 3 and ndata = 70, w is 64 and six entries are copied. ndata must not exceed 32 * nb.
    if (w < ndata) {
        int32_t last[32];
        unpackDecisionWord(words[nb + 1], last);
        for (int32_t i = w; i < ndata; ++i) {
            bits.data[i] = last[i - w];
        }
    }
}

namespace {

// The values of the four bits of every nibble: entry k, value j is value[bit
// j of k].
struct NibbleValues {
    double of[16][4];
};

// destination: 32 entries, written with the values of bits 0 .. 31 of word,
// four at a time.
void wordValues(uint32_t word, const NibbleValues &nibbles, double *destination)
{
    for (int32_t q = 0; q < 32; q += 4) {
        std::memcpy(destination + q, nibbles.of[(word >> q) & 15u], sizeof nibbles.of[0]);
    }
}

} // namespace

void decisionValues(const uint32_t *words, int32_t nb, int32_t ndata, const double value[2], double *values)
{
    NibbleValues nibbles;
    for (int32_t k = 0; k < 16; ++k) {
        for (int32_t j = 0; j < 4; ++j) {
            // Entry k = 5 (binary 0101) becomes value[1], value[0], value[1], value[0].
            std::memcpy(&nibbles.of[k][j], &value[(k >> j) & 1], sizeof(double));
        }
    }
    int32_t w = 0;
    if (nb >= 2) {
        for (int32_t m = 0; m <= nb - 2; ++m) {
            wordValues(words[m + 2], nibbles, values + 32 * m);
        }
        w = 32 * (nb - 1);
    }
    if (w < ndata) {
        double last[32];
        wordValues(words[nb + 1], nibbles, last);
        std::memcpy(values + w, last, static_cast<size_t>(ndata - w) * sizeof(double));
    }
}

} // namespace qarsim
