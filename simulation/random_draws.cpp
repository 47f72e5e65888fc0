// The generic form of the campaign's random draws (random_draws.h), and the
// choice of a form by the kernel variant.
#include "simulation/random_draws.h"

#include <cmath>
#include <cstring>

#include "simulation/simulation_kernels.h"

namespace qarsim {

namespace {

// c[0] z^(n-1) + ... + c[n-1], from the highest coefficient down.
double horner(double z, const double *c, int n)
{
    // For n = 3 this gives (c[0] z + c[1]) z + c[2]. The SIMD polynomial functions round after the
    // same products and sums, so regrouping here would break their bit-for-bit match. c[0] is read
    // before the loop, so n must be at least 1.
    double p = c[0];
    for (int k = 1; k < n; ++k) {
        p = p * z + c[k];
    }
    return p;
}

} // namespace

StreamKey streamKey(uint32_t seed, uint32_t point, uint32_t block, uint32_t stream)
{
    // Two chains absorb the same values from different starting constants. A mix between
    // absorptions makes the order count: point 1, block 2 and point 2, block 1 follow different
    // paths.
    uint32_t a = mixWord(seed ^ 0x9e3779b9u);
    a = mixWord(a ^ point);
    a = mixWord(a ^ block);
    uint32_t b = mixWord(seed ^ 0x7f4a7c15u);
    b = mixWord(b ^ point);
    b = mixWord(b ^ block);
    // The stream, absorbed into both words.
    return StreamKey{mixWord(a ^ (0x632be5abu * (stream + 1u))), mixWord(b ^ (0x85157af5u * (stream + 1u)))};
}

void drawBits(StreamKey key, int32_t count, int32_t *bits)
{
    for (int32_t i = 0; i < count; i += 32) {
        // With count 40, word 0 fills bits[0..31] and the low eight bits of word 1 fill
        // bits[32..39]; the rest of word 1 is dropped.
        const uint32_t word = streamWord(key, static_cast<uint32_t>(i / 32));
        const int32_t n = count - i < 32 ? count - i : 32;
        for (int32_t j = 0; j < n; ++j) {
            bits[i + j] = static_cast<int32_t>((word >> j) & 1u);
        }
    }
}

double logUniformWord(uint32_t w)
{
    using namespace draws;
    // The half is added exactly (33 significant bits at most) and keeps v above 0, so word 0 has a
    // finite logarithm.
    const double v = static_cast<double>(w) + 0.5;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // v is positive, so the shift leaves the biased exponent with no sign bit: v = 0.5 gives 1022
    // - 1023 = -1.
    double e = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
    const uint64_t mantissa = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double m = 0.0;
    std::memcpy(&m, &mantissa, sizeof m);
    // m in [sqrt(1/2), sqrt(2)).
    if (m > SQRT2) {
        m = m * 0.5;
        e = e + 1.0;
    }
    const double f = m - 1.0;
    // After the halving |s| stays below 0.172 and z below 0.03, which is why a short series is
    // enough.
    const double s = f / (2.0 + f);
    const double z = s * s;
    double p = horner(z, LOG_COEFFICIENTS, LOG_TERMS);
    p = p * z;
    const double logM = 2.0 * s + s * p;
    // The uniform value is v / 2^32.
    const double n = e - 32.0;
    // n is a whole number from -33 to 0 and LN2_HI has spare low bits, so n * LN2_HI is exact; the
    // small parts are summed first to keep their digits. Word 0 has e = -1, m = 1, n = -33 and
    // yields -33 ln 2, about -22.87.
    return n * LN2_HI + (n * LN2_LO + logM);
}

void sinCosTurns(double t, double &s, double &c)
{
    using namespace draws;
    // For t = 0.3, q = floor(1.7) = 1 and a is 0.05 turns, about 0.314; case 1 then gives s = cos
    // a = 0.951 and c = -sin a = -0.309.
    const double q = std::floor(4.0 * t + 0.5);
    // The quarter turns are taken off before the scaling by TWO_PI, so its rounding touches only
    // the small remainder.
    const double a = (t - q * 0.25) * TWO_PI;
    const double z = a * a;
    const double ps = horner(z, SIN_COEFFICIENTS, SIN_TERMS);
    const double sn = a + a * z * ps;
    const double pc = horner(z, COS_COEFFICIENTS, COS_TERMS);
    const double cs = 1.0 + z * pc;
    // The mask also serves negative turns: q = -1 gives 3, the same direction as three quarter
    // turns forward.
    switch (static_cast<int64_t>(q) & 3) {
    case 0:
        s = sn;
        c = cs;
        break;
    case 1:
        s = cs;
        c = -sn;
        break;
    case 2:
        s = -sn;
        c = -cs;
        break;
    default:
        s = -cs;
        c = sn;
        break;
    }
}

void sinCosTurnsMany(const double *t, int32_t count, double *s, double *c, KernelVariant kernel)
{
    const SimulationKernels &kernels = simulationKernels(kernel);
    // The kernel does a leading run and returns its length; the loop below finishes from there, or
    // does everything when the entry is null.
    const int32_t done = kernels.sinCosTurns != nullptr ? kernels.sinCosTurns(t, count, s, c) : 0;
    for (int32_t i = done; i < count; ++i) {
        sinCosTurns(t[i], s[i], c[i]);
    }
}

void gaussianFromWords(uint32_t w1, uint32_t w2, double scale, double &re, double &im)
{
    // The logarithm is below 0 for every word, so the root is real. Its lowest value, -22.87,
    // bounds the amplitude at about 6.76 times scale.
    const double amplitude = scale * std::sqrt(-2.0 * logUniformWord(w1));
    double s = 0.0;
    double c = 0.0;
    sinCosTurns((static_cast<double>(w2) + 0.5) * draws::TWO_POW_32_INV, s, c);
    re = amplitude * c;
    im = amplitude * s;
}

namespace {

void gaussianGeneric(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im, bool add)
{
    for (int32_t i = 0; i < count; ++i) {
        // Each sample owns an even word and the odd one after it, so a draw can start at any
        // sample. The arithmetic wraps modulo 2^32, so samples 2^31 apart share their words.
        const uint32_t index = 2u * (first + static_cast<uint32_t>(i));
        double gRe = 0.0;
        double gIm = 0.0;
        gaussianFromWords(streamWord(key, index), streamWord(key, index + 1u), scale, gRe, gIm);
        if (add) {
            re[i] = re[i] + gRe;
            im[i] = im[i] + gIm;
        } else {
            re[i] = gRe;
            im[i] = gIm;
        }
    }
}

void gaussianByVariant(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                       KernelVariant kernel, bool add)
{
    const SimulationKernels &kernels = simulationKernels(kernel);
    const int32_t done = kernels.gaussian != nullptr ? kernels.gaussian(key, first, count, scale, re, im, add) : 0;
    // The tail goes on at the sample where the kernel stopped: first = 100, count = 21 and done =
    // 16 leave five samples from index 116, written at re + 16.
    gaussianGeneric(key, first + static_cast<uint32_t>(done), count - done, scale, re + done, im + done, add);
}

} // namespace

void drawGaussian(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                  KernelVariant kernel)
{
    gaussianByVariant(key, first, count, scale, re, im, kernel, false);
}

void addGaussian(StreamKey key, uint32_t first, int32_t count, double scale, double *re, double *im,
                 KernelVariant kernel)
{
    gaussianByVariant(key, first, count, scale, re, im, kernel, true);
}

} // namespace qarsim
