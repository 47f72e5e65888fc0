// The taps of a fading channel over one block (campaign_core.h): block
// fading, or every tap a sum of sinusoids of Clarke's spectrum, each
// sinusoid turned on from sample to sample by its own step.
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
        Phasor los = startPhasor(uniformOfWord(streamWord(key, base + 1u)), f.doppler * losAngleCos);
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
        const double offset = uniformOfWord(streamWord(key, base));
        // The sinusoids' phasors and steps, one array per part, turned
        // together sample by sample.
        double pRe[FADING_SINUSOIDS];
        double pIm[FADING_SINUSOIDS];
        double stepRe[FADING_SINUSOIDS];
        double stepIm[FADING_SINUSOIDS];
        for (int32_t m = 0; m < FADING_SINUSOIDS; ++m) {
            double angleSin = 0.0;
            double angleCos = 0.0;
            sinCosTurns((static_cast<double>(m) + offset) / static_cast<double>(FADING_SINUSOIDS), angleSin, angleCos);
            const Phasor start = startPhasor(uniformOfWord(streamWord(key, base + 8u + static_cast<uint32_t>(m))),
                                             f.doppler * angleCos);
            pRe[m] = start.re;
            pIm[m] = start.im;
            stepRe[m] = start.stepRe;
            stepIm[m] = start.stepIm;
        }
        const double sumScale = scatterAmplitude / std::sqrt(static_cast<double>(FADING_SINUSOIDS));
        // The sums first, into the tap's rows, then the tap's values.
        double *sumRe = cir.re[k];
        double *sumIm = cir.im[k];
        const SimulationKernels &kernels = simulationKernels(kernel);
        const int32_t done =
            kernels.sinusoidSums != nullptr ? kernels.sinusoidSums(pRe, pIm, stepRe, stepIm, samples, sumRe, sumIm) : 0;
        for (int32_t t = done; t < samples; ++t) {
            sumRe[t] = pairwiseSum(pRe);
            sumIm[t] = pairwiseSum(pIm);
            for (int32_t m = 0; m < FADING_SINUSOIDS; ++m) {
                const double nextRe = pRe[m] * stepRe[m] - pIm[m] * stepIm[m];
                const double nextIm = pRe[m] * stepIm[m] + pIm[m] * stepRe[m];
                pRe[m] = nextRe;
                pIm[m] = nextIm;
            }
        }
        for (int32_t t = 0; t < samples; ++t) {
            cir.re[k][t] = losAmplitude * los.re + sumScale * sumRe[t];
            cir.im[k][t] = losAmplitude * los.im + sumScale * sumIm[t];
            turn(los);
        }
    }
}

} // namespace qarsim
