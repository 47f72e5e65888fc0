// The taps of a fading channel over one block (campaign_core.h): block
// fading, or every tap a sum of sinusoids of Clarke's spectrum, each
// sinusoid turned on from sample to sample by its own step, the sums of all
// taps formed together (by the kernel variant's form), the lines of sight
// added where they have an amplitude.
#include <cmath>

#include "simulation/campaign_core.h"
#include "simulation/simulation_kernels.h"

namespace qarsim {

namespace {

// The words of the channel stream one tap takes: the scatter angle's
// offset, the line of sight's phase and angle, the block-fading value's
// two words, three unused, and one phase per sinusoid.
constexpr uint32_t WORDS_PER_TAP = 8 + FADING_SINUSOIDS;

double uniformOfWord(uint32_t w)
{
    return (static_cast<double>(w) + 0.5) * draws::TWO_POW_32_INV;
}

// A unit phasor turning by `step` turns per sample from `phase` turns.
struct Phasor {
    double re;
    double im;
    double stepRe;
    double stepIm;
};

Phasor startPhasor(double phase, double step)
{
    Phasor p{};
    sinCosTurns(phase, p.im, p.re);
    sinCosTurns(step, p.stepIm, p.stepRe);
    return p;
}

void turn(Phasor &p)
{
    const double re = p.re * p.stepRe - p.im * p.stepIm;
    const double im = p.re * p.stepIm + p.im * p.stepRe;
    p.re = re;
    p.im = im;
}

// The sum of the FADING_SINUSOIDS values in a fixed tree: halves added
// element by element until one value is left (for 16: v[j] + v[j + 8],
// then + 4, + 2, + 1), the order a vector unit adds them in.
double pairwiseSum(const double *v)
{
    static_assert(FADING_SINUSOIDS == 16, "the tree is written for 16 sinusoids");
    double half[8];
    for (int32_t j = 0; j < 8; ++j) {
        half[j] = v[j] + v[j + 8];
    }
    for (int32_t j = 0; j < 4; ++j) {
        half[j] = half[j] + half[j + 4];
    }
    half[0] = half[0] + half[2];
    half[1] = half[1] + half[3];
    return half[0] + half[1];
}

} // namespace

void drawFadingCir(const FadingChannel &f, StreamKey key, ComplexMatrix cir, KernelVariant kernel)
{
    const int32_t samples = cir.cols;
    // The taps that change within the block, their sinusoids turned
    // together; then their lines of sight.
    TapSinusoids turning[MAX_TAPS];
    Phasor turningLos[MAX_TAPS];
    double turningLosAmplitude[MAX_TAPS];
    int32_t count = 0;
    // Sinusoid m of a turning tap: the angle (m + offset) / M turns, its
    // phase from its word, its step doppler times the angle's cosine; the
    // phasors (cos, sin) of the phase and of the step, for all taps at once.
    constexpr int32_t M = FADING_SINUSOIDS;
    double angle[MAX_TAPS * M];
    double turns[2 * MAX_TAPS * M]; // the phases, then the steps
    double sine[2 * MAX_TAPS * M];
    double cosine[2 * MAX_TAPS * M];
    for (int32_t k = 0; k < cir.rows; ++k) {
        if (k >= f.paths || !(f.power[k] > 0.0)) {
            for (int32_t t = 0; t < samples; ++t) {
                cir.re[k][t] = 0.0;
                cir.im[k][t] = 0.0;
            }
            continue;
        }
        const uint32_t base = static_cast<uint32_t>(k) * WORDS_PER_TAP;
        const double kFactor = f.rice[k];
        const double losAmplitude = std::sqrt(f.power[k] * kFactor / (kFactor + 1.0));
        const double scatterAmplitude = std::sqrt(f.power[k] / (kFactor + 1.0));
        double losAngleSin = 0.0;
        double losAngleCos = 0.0;
        sinCosTurns(uniformOfWord(streamWord(key, base + 2u)), losAngleSin, losAngleCos);
        const Phasor los = startPhasor(uniformOfWord(streamWord(key, base + 1u)), f.doppler * losAngleCos);
        if (!(f.doppler > 0.0)) {
            // Block fading: one value for the whole block.
            double gRe = 0.0;
            double gIm = 0.0;
            gaussianFromWords(streamWord(key, base + 3u), streamWord(key, base + 4u), std::sqrt(0.5), gRe, gIm);
            const double re = losAmplitude * los.re + scatterAmplitude * gRe;
            const double im = losAmplitude * los.im + scatterAmplitude * gIm;
            for (int32_t t = 0; t < samples; ++t) {
                cir.re[k][t] = re;
                cir.im[k][t] = im;
            }
            continue;
        }
        TapSinusoids &tap = turning[count];
        const double offset = uniformOfWord(streamWord(key, base));
        for (int32_t m = 0; m < M; ++m) {
            angle[count * M + m] = (static_cast<double>(m) + offset) / static_cast<double>(M);
            turns[count * M + m] = uniformOfWord(streamWord(key, base + 8u + static_cast<uint32_t>(m)));
        }
        tap.scale = scatterAmplitude / std::sqrt(static_cast<double>(FADING_SINUSOIDS));
        tap.rowRe = cir.re[k];
        tap.rowIm = cir.im[k];
        tap.zero = false;
        turningLos[count] = los;
        turningLosAmplitude[count] = losAmplitude;
        ++count;
    }
    if (count == 0) {
        return;
    }
    const int32_t n = count * M;
    sinCosTurnsMany(angle, n, sine, cosine, kernel);
    for (int32_t i = 0; i < n; ++i) {
        turns[n + i] = f.doppler * cosine[i];
    }
    sinCosTurnsMany(turns, 2 * n, sine, cosine, kernel);
    for (int32_t i = 0; i < count; ++i) {
        TapSinusoids &tap = turning[i];
        for (int32_t m = 0; m < M; ++m) {
            tap.pRe[m] = cosine[i * M + m];
            tap.pIm[m] = sine[i * M + m];
            tap.stepRe[m] = cosine[n + i * M + m];
            tap.stepIm[m] = sine[n + i * M + m];
        }
    }
    // The scaled sums into the taps' rows.
    const SimulationKernels &kernels = simulationKernels(kernel);
    const int32_t done = kernels.sinusoidSums != nullptr ? kernels.sinusoidSums(turning, count, samples) : 0;
    for (int32_t i = 0; i < count; ++i) {
        TapSinusoids &tap = turning[i];
        // The phasors in arrays of their own, apart from the rows written.
        double pRe[FADING_SINUSOIDS];
        double pIm[FADING_SINUSOIDS];
        for (int32_t m = 0; m < FADING_SINUSOIDS; ++m) {
            pRe[m] = tap.pRe[m];
            pIm[m] = tap.pIm[m];
        }
        bool zero = false;
        for (int32_t t = done; t < samples; ++t) {
            const double re = tap.scale * pairwiseSum(pRe);
            const double im = tap.scale * pairwiseSum(pIm);
            tap.rowRe[t] = re;
            tap.rowIm[t] = im;
            zero = zero || re == 0.0 || im == 0.0;
            for (int32_t m = 0; m < FADING_SINUSOIDS; ++m) {
                const double nextRe = pRe[m] * tap.stepRe[m] - pIm[m] * tap.stepIm[m];
                const double nextIm = pRe[m] * tap.stepIm[m] + pIm[m] * tap.stepRe[m];
                pRe[m] = nextRe;
                pIm[m] = nextIm;
            }
        }
        tap.zero = tap.zero || zero;
    }
    // A tap's value is losAmplitude * los + scaled sum. Where the line of
    // sight has no amplitude its product is a zero, which leaves every sum
    // but a zero as it is: then only a row holding a zero needs the pass
    // (whose zero takes its sign from the sum of two zeros).
    for (int32_t i = 0; i < count; ++i) {
        const TapSinusoids &tap = turning[i];
        const double losAmplitude = turningLosAmplitude[i];
        if (losAmplitude == 0.0 && !tap.zero) {
            continue;
        }
        Phasor los = turningLos[i];
        for (int32_t t = 0; t < samples; ++t) {
            tap.rowRe[t] = losAmplitude * los.re + tap.rowRe[t];
            tap.rowIm[t] = losAmplitude * los.im + tap.rowIm[t];
            turn(los);
        }
    }
}

} // namespace qarsim
