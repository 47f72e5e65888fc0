// A plain hard-decision Viterbi for a time-invariant channel, the yardstick
// of the module's own detectors: AVX2 add-compare-select with the path
// metrics of all states in registers, one decision word per sample and a
// traceback at the end. Same trellis, arithmetic and tie rule as the module
// (state p with newest bit b goes to (2p + b) mod S; the second predecessor
// wins only when c1 - c2 > 0; every state starts reached at metric 0), so
// its bits equal the module's on blocks without known symbols.
#pragma once

#include <cstdint>

// Whether the yardstick can run here (the CPU has AVX2). This and the next
// two are built without AVX2.
bool yardstickAvailable();

// The states the yardstick is built for (4, 8, 16, 64 and 256).
bool yardstickSupportsStates(int32_t states);

// Decides ndata bits. ref0Re, ref0Im, ref1Re, ref1Im: the reference outputs
// of the S states for newest bit 0 and 1 (S doubles each, read only).
// re, im: the ndata received samples (read only). decisions: working
// storage of ndata * S / 64 words (S <= 16: ndata / 4 words, rounded up), its
// contents overwritten. bits: ndata integers 0 or 1, written in full.
void yardstickViterbi(int32_t states, const double *ref0Re, const double *ref0Im, const double *ref1Re,
                      const double *ref1Im, const double *re, const double *im, int32_t ndata, uint64_t *decisions,
                      int32_t *bits);

// Words of decision storage the yardstick needs for ndata samples.
int64_t yardstickDecisionWords(int32_t states, int32_t ndata);
