// The campaign core's stages on one thread, per bit of a block of 1000
// over 5 taps (S = 16), hard decisions: a whole chunk over a fixed h and
// over a fading channel (fD*T = 0.005, three interpolated snapshots), and
// the fading channel's taps and the noise alone. Argument: the kernel
// variant (0 generic, 1 AVX2, 2 AVX-512; a variant the CPU lacks is
// skipped).
#include "bench_common.h"

#include <cmath>
#include <vector>

#include "base/instruction_sets.h"
#include "simulation/campaign_core.h"
#include "simulation/random_draws.h"

using namespace qarsim;

namespace {

constexpr int32_t BLOCK = 1000;
constexpr int32_t TAPS = 5;

bool chooseVariant(benchmark::State &state, KernelVariant &variant)
{
    variant = static_cast<KernelVariant>(state.range(0));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return false;
    }
    const char *names[] = {"generic", "avx2", "avx512"};
    state.SetLabel(names[state.range(0)]);
    return true;
}

// The campaign of the timing script: bpsk, hard decisions, 12 dB.
CampaignSettings timingSettings(KernelVariant variant)
{
    CampaignSettings s{};
    s.seed = 1;
    s.point = 1;
    s.block = BLOCK;
    s.taps = TAPS;
    s.alphabet = SymbolAlphabet{{-1.0, 1.0}};
    s.alpha = 1.0;
    s.n0 = 0.06;
    s.sigma = std::sqrt(s.n0 / 2.0);
    s.detectors = 1;
    s.detector[0] = DETECTOR_VITERBI;
    s.channel = CAMPAIGN_FIXED_TAPS;
    const double re[] = {0.75, 0.45, -0.30, 0.20, 0.10};
    const double im[] = {0.20, -0.35, 0.25, 0.10, -0.05};
    for (int32_t k = 0; k < TAPS; ++k) {
        s.tapRe[k] = re[k];
        s.tapIm[k] = im[k];
    }
    s.kernel = variant;
    return s;
}

// The fading channel of the timing script: profile 0 -2 .. -8 dB,
// Rayleigh, fD*T = 0.005, three snapshots interpolated at evenly spread
// h-points. positions: the snapshots' samples (the caller's, 3).
void makeFading(CampaignSettings &s, int32_t *positions)
{
    s.channel = CAMPAIGN_FADING;
    FadingChannel &f = s.fading;
    f.paths = TAPS;
    for (int32_t k = 0; k < TAPS; ++k) {
        f.power[k] = std::pow(10.0, -0.2 * k);
        f.rice[k] = 0.0;
    }
    f.doppler = 0.005;
    f.csi = CSI_SNAPSHOTS;
    f.hpoints = HPoints{0, nullptr};
    f.plan = planCirTrajectory(CIR_INTERPOLATION, 3, BLOCK, f.hpoints);
    int32_t anchors[8] = {};
    placeCirAnchors(f.plan, f.hpoints, IntVector{cirAnchorCount(f.plan), anchors});
    for (int32_t c = 0; c < 3; ++c) {
        positions[c] = anchors[c];
    }
    f.snapshotAt = positions;
}

void runChunks(benchmark::State &state, const CampaignSettings &s)
{
    const int32_t blocks = 20;
    uint32_t first = 0;
    for (auto _ : state) {
        PointCounts counts{};
        counts.active[0] = true;
        if (!runCampaignChunk(s, first, blocks, 1, INFINITY, INFINITY, counts, nullptr)) {
            state.SkipWithError("no storage");
            return;
        }
        benchmark::DoNotOptimize(counts.errors[0]);
        first += static_cast<uint32_t>(blocks);
    }
    reportTimePer(state, "ns_per_bit", static_cast<double>(blocks) * BLOCK);
}

void BM_CampaignFixed(benchmark::State &state)
{
    KernelVariant variant;
    if (chooseVariant(state, variant)) {
        runChunks(state, timingSettings(variant));
    }
}
BENCHMARK(BM_CampaignFixed)->Arg(0)->Arg(1)->Arg(2);

void BM_CampaignFading(benchmark::State &state)
{
    KernelVariant variant;
    if (!chooseVariant(state, variant)) {
        return;
    }
    CampaignSettings s = timingSettings(variant);
    int32_t positions[3] = {};
    makeFading(s, positions);
    runChunks(state, s);
}
BENCHMARK(BM_CampaignFading)->Arg(0)->Arg(1)->Arg(2);

// The fading channel's taps of one block alone.
void BM_CampaignFadingTaps(benchmark::State &state)
{
    KernelVariant variant;
    if (!chooseVariant(state, variant)) {
        return;
    }
    CampaignSettings s = timingSettings(variant);
    int32_t positions[3] = {};
    makeFading(s, positions);
    OwnedComplexMatrix cir;
    if (!createComplexMatrix(TAPS, BLOCK, cir)) {
        state.SkipWithError("no storage");
        return;
    }
    uint32_t block = 0;
    for (auto _ : state) {
        drawFadingCir(s.fading, streamKey(1, 1, block++, STREAM_CHANNEL), cir, variant);
        benchmark::DoNotOptimize(cir.re[0]);
    }
    reportTimePer(state, "ns_per_bit", BLOCK);
}
BENCHMARK(BM_CampaignFadingTaps)->Arg(0)->Arg(1)->Arg(2);

// A block's noise alone, added to the samples.
void BM_CampaignNoise(benchmark::State &state)
{
    KernelVariant variant;
    if (!chooseVariant(state, variant)) {
        return;
    }
    std::vector<double> re(BLOCK, 0.0);
    std::vector<double> im(BLOCK, 0.0);
    uint32_t block = 0;
    for (auto _ : state) {
        addGaussian(streamKey(1, 1, block++, STREAM_NOISE), 0, BLOCK, 0.2, re.data(), im.data(), variant);
        benchmark::DoNotOptimize(re.data());
    }
    reportTimePer(state, "ns_per_bit", BLOCK);
}
BENCHMARK(BM_CampaignNoise)->Arg(0)->Arg(1)->Arg(2);

} // namespace

namespace {
// The per-block setup of the fading taps: a block of 8 samples.
void BM_CampaignFadingSetup(benchmark::State &state)
{
    KernelVariant variant;
    if (!chooseVariant(state, variant)) {
        return;
    }
    CampaignSettings s = timingSettings(variant);
    int32_t positions[3] = {};
    makeFading(s, positions);
    OwnedComplexMatrix cir;
    if (!createComplexMatrix(TAPS, 8, cir)) {
        state.SkipWithError("no storage");
        return;
    }
    uint32_t block = 0;
    for (auto _ : state) {
        drawFadingCir(s.fading, streamKey(1, 1, block++, STREAM_CHANNEL), cir, variant);
        benchmark::DoNotOptimize(cir.re[0]);
    }
}
BENCHMARK(BM_CampaignFadingSetup)->Arg(2);
}
