// The campaign's random draws: a counter-based generator keyed by (seed,
// point, block). Every word of a block is a keyed mix of its index, so any
// block is drawn alone, on any thread, in any order; the Gaussian values
// come from the words by Box-Muller with a logarithm and a sine and cosine
// of our own, built from integer operations, the IEEE-754 basic operations
// and the square root only. Every machine, compiler and variant therefore
// draws the same values bit for bit. The generic form here; the AVX2 and
// AVX-512 forms of the Gaussian draws (random_draws_avx2.cpp,
// random_draws_avx512.cpp) perform the same operations in the same order.
#pragma once

#include <cstdint>

#include "base/instruction_sets.h"

namespace qarsim {

// The generator's name and version, recorded with every campaign: results
// of another generator are never added to these.
constexpr const char *GENERATOR_NAME = "qarsim-cbrng 1: fmix32 x2 words, Box-Muller with own log and sincos";

// The draws of a block fall into streams of their own, so that adding a
// kind of draw never shifts another.
enum DrawStream : uint32_t {
    STREAM_BITS = 0,    // the block's bits, 32 to a word, least significant first
    STREAM_NOISE = 1,   // words 2i and 2i+1: the complex noise of sample i
    STREAM_CHANNEL = 2, // a fading channel's random taps, phases and angles
    STREAM_CSI = 3,     // the estimation error of the snapshots given to the detector
};

// The key of one stream of one block: two 32-bit words.
struct StreamKey {
    uint32_t a;
    uint32_t b;
};

// The finaliser mix of 32-bit words: a bijection (two xor-shifts and two
// odd multipliers, alternating).
inline uint32_t mixWord(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}

// The key of stream `stream` of block `block` (from 0) of point `point`
// (from 1) of a campaign of seed `seed`: the three absorbed one after the
// other by the mix, twice from different starts, then the stream.
StreamKey streamKey(uint32_t seed, uint32_t point, uint32_t block, uint32_t stream);

// Word `index` of a stream.
inline uint32_t streamWord(StreamKey key, uint32_t index)
{
    return mixWord(mixWord(index ^ key.a) ^ key.b);
}

// bits[i] (count of them, caller's) = bit i mod 32 of word i / 32 of the
// stream, 0 or 1.
void drawBits(StreamKey key, int32_t count, int32_t *bits);

// The natural logarithm of w + 0.5 over 2^32 (a uniform value in (0, 1))
// for a word w.
double logUniformWord(uint32_t w);

// sin and cos of 2 pi t for a t in [-2^20, 2^20] (in turns), from the
// quarter turn nearest to t and two polynomials on the eighth turn around
// it.
void sinCosTurns(double t, double &s, double &c);

// sinCosTurns of t[i] into s[i] and c[i] for i < count (caller's), by the
// given variant (one the CPU runs; every variant gives the same bits).
void sinCosTurnsMany(const double *t, int32_t count, double *s, double *c, KernelVariant kernel);

// One complex Gaussian value from two words: re and im independent, each
// of standard deviation `scale`: amplitude scale * sqrt(-2 ln u1) with u1
// from w1, angle 2 pi u2 with u2 from w2.
void gaussianFromWords(uint32_t w1, uint32_t w2, double scale, double &re, double &im);

// count complex Gaussian values (re[i], im[i], caller's) from the words
// 2 (first + i) and 2 (first + i) + 1 of the stream, each part of standard
// deviation scale, by the given variant (one the CPU runs; every variant
// gives the same bits).
void drawGaussian(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                  KernelVariant kernel);

// The same values added to re[i] and im[i]: the noise of a block's samples.
void addGaussian(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                 KernelVariant kernel);

#if defined(QARSIM_X86_KERNELS)
// The SIMD forms (random_draws_avx2.cpp, random_draws_avx512.cpp): the
// values of indices first .. first+done-1 where done (returned) is count
// rounded down to the form's width; add: added to re and im instead of
// written.
int32_t gaussianAvx2(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add);
int32_t gaussianAvx512(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                       bool add);
// sinCosTurnsMany of the first count rounded down to the form's width (8,
// 4) values; returns their number.
int32_t sinCosTurnsAvx512(const double *t, int32_t count, double *s, double *c);
int32_t sinCosTurnsAvx2(const double *t, int32_t count, double *s, double *c);
#endif

// The constants the forms share.
namespace draws {
constexpr double TWO_POW_32_INV = 1.0 / 4294967296.0;
constexpr double SQRT2 = 1.41421356237309504880;
constexpr double LN2_HI = 6.93147180369123816490e-01; // ln 2 in its upper 32 bits
constexpr double LN2_LO = 1.90821492927058770002e-10; // the rest
// log((1 + s) / (1 - s)) = 2 s + s (L1 z + L2 z^2 + ... + L8 z^8), z = s^2,
// Lk = 2 / (2k + 1), evaluated from L8 down (Horner).
constexpr double LOG_COEFFICIENTS[] = {2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0,
                                       2.0 / 9.0,  2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0};
// sin x = x + x z (S1 + z (S2 + ... + z S7)), cos x = 1 + z (C1 + ... + z C8),
// z = x^2, |x| <= pi/4: the Taylor coefficients, from the highest down.
constexpr double SIN_COEFFICIENTS[] = {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                       1.0 / 362880.0,         -1.0 / 5040.0,     1.0 / 120.0,
                                       -1.0 / 6.0};
constexpr double COS_COEFFICIENTS[] = {1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0,
                                       -1.0 / 3628800.0,       1.0 / 40320.0,         -1.0 / 720.0,
                                       1.0 / 24.0,             -1.0 / 2.0};
constexpr int LOG_TERMS = 8;
constexpr int SIN_TERMS = 7;
constexpr int COS_TERMS = 8;
constexpr double TWO_PI = 6.28318530717958647692;
} // namespace draws

} // namespace qarsim
