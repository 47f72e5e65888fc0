// The campaign core: its generator (every form against the generic one,
// the logarithm and the sine and cosine against the C library's, the
// statistics of the draws), its decisions and soft values against whole
// calls of the module on the same samples, its counts for any number of
// threads, and its entry's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/campaign/ber_core_gateway.h"
#include "kernel_variants.h"
#include "simulation/campaign_core.h"
#include "simulation/random_draws.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

// QARSIM_KERNEL set for the module's calls of one test, unset afterwards.
struct KernelEnvironment {
    // The last argument 1 replaces a value already set. Being a constructor and destructor pair,
    // the variable is also unset when a failed ASSERT returns early from the function holding the
    // object, so a later test does not inherit the variant.
    explicit KernelEnvironment(KernelVariant variant) { setenv("QARSIM_KERNEL", variantName(variant), 1); }
    ~KernelEnvironment() { unsetenv("QARSIM_KERNEL"); }
};

// Both parts of the samples are drawn at sigma 1 and one of them is returned. Two calls with the
// same key, start and count, one with im set, therefore give the two parts of the same samples,
// which the tests below rely on.
std::vector<double> gaussian(StreamKey key, uint32_t first, int32_t count, KernelVariant kernel, bool im = false)
{
    std::vector<double> re(static_cast<size_t>(count));
    std::vector<double> imag(static_cast<size_t>(count));
    drawGaussian(key, first, count, 1.0, re.data(), imag.data(), kernel);
    return im ? imag : re;
}

} // namespace

TEST(CampaignGenerator, EveryFormDrawsTheGenericValues)
{
    const StreamKey key = streamKey(7, 3, 11, STREAM_NOISE);
    for (KernelVariant variant : supportedVariants()) {
        // The counts lie just below, at and above 8, and 1001 leaves a remainder of 1 after blocks
        // of 8, so a form working in groups also has to get its last, partial group right.
        for (int32_t count : {1, 7, 8, 9, 31, 64, 1001}) {
            for (uint32_t first : {0u, 5u, 1000000u}) {
                // The arrays start at values other than zero because addGaussian adds to what is
                // there; a form that overwrote its output would fail the comparison below.
                std::vector<double> re(static_cast<size_t>(count), 0.25);
                std::vector<double> im(static_cast<size_t>(count), -0.5);
                addGaussian(key, first, count, 0.75, re.data(), im.data(), variant);
                for (int32_t i = 0; i < count; ++i) {
                    double gRe = 0.0;
                    double gIm = 0.0;
                    // A sample owns two consecutive words of the stream, found from its absolute
                    // index: with first = 5 and i = 2 these are words 14 and 15. A draw may thus
                    // start anywhere and still give the values of one long draw.
                    const uint32_t index = 2u * (first + static_cast<uint32_t>(i));
                    gaussianFromWords(streamWord(key, index), streamWord(key, index + 1u), 0.75, gRe, gIm);
                    // The expected value is rounded once as the scaled draw and once more in the
                    // addition. A form that fused its last multiplication with this addition could
                    // differ in the last bit and fail.
                    ASSERT_TRUE(sameBits(re[static_cast<size_t>(i)], 0.25 + gRe)) << variantName(variant) << " " << i;
                    ASSERT_TRUE(sameBits(im[static_cast<size_t>(i)], -0.5 + gIm)) << variantName(variant) << " " << i;
                }
            }
        }
    }
}

TEST(CampaignGenerator, LogarithmAndSineCloseToTheLibrarys)
{
    // Words from the smallest to the largest, and a spread between.
    std::vector<uint32_t> words = {0u, 1u, 2u, 3u, 0x7fffffffu, 0x80000000u, 0xb504f333u, 0xfffffffeu, 0xffffffffu};
    for (uint32_t i = 0; i < 20000; ++i) {
        words.push_back(mixWord(i));
    }
    for (uint32_t w : words) {
        // The half keeps u strictly inside (0, 1): word 0 gives 2^-33 and the largest word 1 -
        // 2^-33, so the logarithm is finite and never zero. The sum needs 33 bits at most, so a
        // double holds it exactly.
        const double u = (static_cast<double>(w) + 0.5) / 4294967296.0;
        const double mine = logUniformWord(w);
        // The bound is relative, with a small absolute floor for words near the top. For the
        // largest word the logarithm is about -1.16e-10 and the bound about 2.2e-25; for word 0 it
        // is about -22.9 and the bound about 2.3e-14.
        EXPECT_NEAR(mine, std::log(u), 1e-15 * std::fabs(std::log(u)) + 1e-25) << w;
        double s = 0.0;
        double c = 0.0;
        sinCosTurns(u, s, c);
        EXPECT_NEAR(s, std::sin(2 * M_PI * u), 2e-15) << w;
        EXPECT_NEAR(c, std::cos(2 * M_PI * u), 2e-15) << w;
    }
    // Turns outside [0, 1), negative ones included, and odd eighths, where sine and cosine have
    // equal magnitude. The bound is wider than above because the reference's own argument is
    // rounded: at 100.01 turns it is about 628, where neighbouring doubles lie 1.1e-13 apart.
    for (double t : {-3.3, -0.875, -0.125, 0.0, 0.125, 0.375, 2.6, 100.01}) {
        double s = 0.0;
        double c = 0.0;
        sinCosTurns(t, s, c);
        EXPECT_NEAR(s, std::sin(2 * M_PI * t), 1e-13) << t;
        EXPECT_NEAR(c, std::cos(2 * M_PI * t), 1e-13) << t;
    }
}

TEST(CampaignGenerator, MeanVarianceAndTails)
{
    const int32_t n = 200000;
    const StreamKey key = streamKey(1, 1, 0, STREAM_NOISE);
    const std::vector<double> re = gaussian(key, 0, n, KERNEL_GENERIC);
    const std::vector<double> im = gaussian(key, 0, n, KERNEL_GENERIC, true);
    for (const std::vector<double> *part : {&re, &im}) {
        double sum = 0.0;
        double squares = 0.0;
        double fourth = 0.0;
        // Indexed by the number of sigmas itself, so entry 0 stays zero.
        int32_t beyond[4] = {0, 0, 0, 0};
        for (double x : *part) {
            sum += x;
            squares += x * x;
            fourth += x * x * x * x;
            for (int k = 1; k <= 3; ++k) {
                beyond[k] += std::fabs(x) > k ? 1 : 0;
            }
        }
        // Each bound is five standard errors of its estimate. A standard normal x has variance 1,
        // x^2 has variance 2 and x^4 has variance 105 - 9 = 96, which gives about 0.011, 0.016 and
        // 0.11 for n = 200000. The key is fixed, so a run does not fail by chance.
        EXPECT_NEAR(sum / n, 0.0, 5.0 / std::sqrt(n));
        EXPECT_NEAR(squares / n, 1.0, 5.0 * std::sqrt(2.0 / n));
        EXPECT_NEAR(fourth / n, 3.0, 5.0 * std::sqrt(96.0 / n));
        for (int k = 1; k <= 3; ++k) {
            // The two-sided probability that |x| exceeds k: about 0.317, 0.0455 and 0.0027, or
            // 63462, 9100 and 540 of the 200000 draws. The count is binomial, so at k = 3 the
            // allowed distance is about 117.
            const double p = std::erfc(k / std::sqrt(2.0));
            EXPECT_NEAR(beyond[k], n * p, 5.0 * std::sqrt(n * p * (1 - p)) + 1) << k;
        }
    }
    // The tails of the amplitude, exactly: the amplitude exceeds r (in
    // sigmas) for the words w whose uniform value lies below exp(-r^2/2),
    // down to 6 sigma and beyond.
    for (int r = 1; r <= 6; ++r) {
        // The amplitude is sqrt(-2 ln u), so it exceeds r where ln u lies below -r^2/2. At r = 6
        // that is -18, still above the logarithm of word 0 (about -22.9); at r = 7 it would be
        // -24.5 and no word would qualify, leaving the search without an answer.
        const double limit = -0.5 * r * r;
        // The largest word whose logarithm lies below the limit (the
        // logarithm grows with the word).
        uint64_t low = 0;
        uint64_t high = 4294967295u;
        while (low < high) {
            // Rounded up on purpose: when high is low + 1, a midpoint rounded down would equal low
            // and the loop would not end. The 64-bit type holds the sum, which can reach 2^33 - 1.
            // Throughout, low is a word whose logarithm lies below the limit.
            const uint64_t mid = (low + high + 1) / 2;
            if (logUniformWord(static_cast<uint32_t>(mid)) < limit) {
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        // Word w qualifies when (w + 0.5) / 2^32 is below exp(limit), hence the subtracted half.
        // The largest whole word below that point is at most 1 away: for r = 6 the point is about
        // 64.9 and the search ends at 64.
        const double expected = std::exp(limit) * 4294967296.0 - 0.5;
        EXPECT_NEAR(static_cast<double>(low), expected, 1.0) << r;
    }
}

TEST(CampaignGenerator, NeighbouringKeysIndependent)
{
    const int32_t n = 100000;
    const std::vector<double> base = gaussian(streamKey(5, 2, 10, STREAM_NOISE), 0, n, KERNEL_GENERIC);
    // Each neighbour differs from the base key in a single argument, so a key derivation that
    // ignored or merged one of them would show up as a correlation.
    const StreamKey neighbours[] = {streamKey(5, 2, 11, STREAM_NOISE), streamKey(5, 3, 10, STREAM_NOISE),
                                    streamKey(6, 2, 10, STREAM_NOISE), streamKey(5, 2, 10, STREAM_CHANNEL)};
    for (const StreamKey &key : neighbours) {
        const std::vector<double> other = gaussian(key, 0, n, KERNEL_GENERIC);
        // Lag 1 also catches a neighbouring key that yields the same stream shifted by one sample,
        // which lag 0 alone would miss.
        for (int32_t lag : {0, 1}) {
            double product = 0.0;
            for (int32_t i = 0; i + lag < n; ++i) {
                product += base[static_cast<size_t>(i)] * other[static_cast<size_t>(i + lag)];
            }
            // The product of two independent unit normals has variance 1, so the standard error of
            // the mean is 1 / sqrt(n), about 0.0032, and the bound five times that.
            EXPECT_NEAR(product / n, 0.0, 5.0 / std::sqrt(n));
        }
    }
    // Within a stream, neighbouring samples and the two parts of a sample.
    const std::vector<double> im = gaussian(streamKey(5, 2, 10, STREAM_NOISE), 0, n, KERNEL_GENERIC, true);
    double lagOne = 0.0;
    double parts = 0.0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        lagOne += base[static_cast<size_t>(i)] * base[static_cast<size_t>(i + 1)];
        parts += base[static_cast<size_t>(i)] * im[static_cast<size_t>(i)];
    }
    EXPECT_NEAR(lagOne / n, 0.0, 5.0 / std::sqrt(n));
    EXPECT_NEAR(parts / n, 0.0, 5.0 / std::sqrt(n));
    // Bits: half ones, and no two neighbouring keys alike.
    std::vector<int32_t> a(4096);
    std::vector<int32_t> b(4096);
    drawBits(streamKey(5, 2, 10, STREAM_BITS), 4096, a.data());
    drawBits(streamKey(5, 2, 11, STREAM_BITS), 4096, b.data());
    // Both counts are binomial with 4096 trials at one half: mean 2048 and standard deviation
    // sqrt(4096) / 2 = 32, which is the 32 in the bounds. Two equal streams would agree 4096
    // times, two complementary ones never.
    int32_t ones = 0;
    int32_t agree = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ones += a[i];
        agree += a[i] == b[i] ? 1 : 0;
    }
    EXPECT_NEAR(ones, 2048, 5 * 32);
    EXPECT_NEAR(agree, 2048, 5 * 32);
}

namespace {

// A campaign's settings for the tests: bpsk, three detectors.
CampaignSettings baseSettings(int32_t block, int32_t taps)
{
    // Value initialisation leaves every field not set below at zero, so without further changes
    // ninit and nout are 0 and there are no calibration bins. The tap tables hold ten entries, so
    // taps must not exceed 10.
    CampaignSettings s{};
    s.seed = 3;
    s.point = 2;
    s.block = block;
    s.taps = taps;
    s.alphabet = SymbolAlphabet{{-1.0, 1.0}};
    s.alpha = 0.8;
    s.n0 = 0.3;
    // The noise of one real part carries half of n0. A test that changes n0 has to set sigma
    // again, as nothing here recomputes it: n0 = 0.2 goes with sqrt(0.1) and n0 = 0.5 with 0.5.
    s.sigma = std::sqrt(s.n0 / 2.0);
    s.detectors = 3;
    s.detector[0] = DETECTOR_VITERBI;
    s.detector[1] = DETECTOR_SOVA;
    s.detector[2] = DETECTOR_MAX_LOG_MAP;
    s.channel = CAMPAIGN_FIXED_TAPS;
    const double re[] = {0.75, 0.45, -0.30, 0.20, 0.10, -0.2, 0.05, 0.1, 0.02, 0.03};
    const double im[] = {0.20, -0.35, 0.25, 0.10, -0.05, 0.1, 0.0, -0.1, 0.04, 0.01};
    for (int32_t k = 0; k < taps; ++k) {
        s.tapRe[k] = re[k];
        s.tapIm[k] = im[k];
    }
    s.kernel = KERNEL_GENERIC;
    return s;
}

// A fading channel of `paths` taps.
void makeFading(CampaignSettings &s, int32_t paths, double doppler, CsiKind csi)
{
    s.channel = CAMPAIGN_FADING;
    FadingChannel &f = s.fading;
    f.paths = paths;
    for (int32_t k = 0; k < paths; ++k) {
        // The power falls by 3 dB per path: 1, 0.501, 0.251 and so on. Only the first path gets a
        // Rice value other than zero.
        f.power[k] = std::pow(10.0, -0.3 * k);
        f.rice[k] = k == 0 ? 2.0 : 0.0;
    }
    f.doppler = doppler;
    f.csi = csi;
    f.csiError = 0.01;
}

// The module's call on the block's samples with what the detector was
// given: its paths as bits, and its soft values.
void moduleCall(const CampaignSettings &s, int32_t d, const std::vector<double> &yRe, const std::vector<double> &yIm,
                ConstComplexMatrix given, const std::vector<double> &hpoints, int32_t interpolation,
                std::vector<int32_t> &bits, std::vector<double> &soft)
{
    // The CIR is copied column by column, all taps of one sample before the next, because mxArray
    // data is column-major. The function returns void, as the ASSERT below demands, so its results
    // leave through the reference parameters.
    std::vector<double> gRe;
    std::vector<double> gIm;
    for (int32_t c = 0; c < given.cols; ++c) {
        for (int32_t k = 0; k < given.rows; ++k) {
            gRe.push_back(given.re[k][c]);
            gIm.push_back(given.im[k][c]);
        }
    }
    // A CIR of one column goes in as a row vector of taps, any other as a taps by columns matrix,
    // so the module gets a constant channel in its vector form.
    const bool vector = given.cols == 1;
    mxArray *h = vector ? makeArray(1, static_cast<size_t>(given.rows), gRe, &gIm)
                        : makeArray(static_cast<size_t>(given.rows), static_cast<size_t>(given.cols), gRe, &gIm);
    // The known symbols before and after the block are all -1.0, the alphabet's value for bit 0.
    // With ninit or nout zero the row is empty.
    std::vector<double> init(static_cast<size_t>(s.ninit), -1.0);
    std::vector<double> out(static_cast<size_t>(s.nout), -1.0);
    GatewayCall call = callGateway({makeComplexRow(yRe, yIm), h, makeArray(1, init.size(), init),
                                    makeArray(1, out.size(), out),
                                    makeRow({-1.0, static_cast<double>(s.detector[d]), s.alpha,
                                             static_cast<double>(interpolation), 0.0}),
                                    makeArray(1, hpoints.size(), hpoints)},
                                   2);
    ASSERT_NE(call.results[0], nullptr) << call.output;
    bits.assign(static_cast<size_t>(s.block), 0);
    soft.assign(static_cast<size_t>(s.block), 0.0);
    for (int32_t t = 0; t < s.block; ++t) {
        // The module returns symbols, the core bits. Comparing with zero translates them only for
        // an alphabet with a negative value for bit 0 and a positive one for bit 1, as
        // baseSettings has it.
        bits[static_cast<size_t>(t)] = mxGetPr(call.results[0])[t] > 0 ? 1 : 0;
        soft[static_cast<size_t>(t)] = mxGetPr(call.results[1])[t];
    }
    releaseCall(call);
}

// Every detector of s decides and rates blocks 0 .. blocks-1 as the module
// does on the same samples.
void expectModuleDecisions(const CampaignSettings &s, int32_t blocks, const std::vector<double> &hpoints,
                           int32_t interpolation, const char *what)
{
    // The core takes its variant from s.kernel, the module from the environment, so both sides run
    // the same one. The object has to live until the last module call of this function.
    const KernelEnvironment environment(s.kernel);
    const int32_t cols = givenColumns(s);
    for (int32_t b = 0; b < blocks; ++b) {
        OwnedIntVector bits;
        OwnedComplexVector y;
        OwnedComplexMatrix cir;
        OwnedComplexMatrix given;
        ASSERT_TRUE(createIntVector(s.block, bits) && createComplexVector(s.block, y) &&
                    createComplexMatrix(s.taps, s.block, cir) && createComplexMatrix(s.taps, cols, given));
        // The block is drawn here for the module's sake only. decodeCampaignBlock below receives
        // the settings and the block number but no samples, so the comparison holds only if that
        // number alone fixes the same bits, channel and noise on both sides.
        ASSERT_TRUE(drawCampaignBlock(s, static_cast<uint32_t>(b), bits, y, cir, given));
        const std::vector<double> yRe(y.re, y.re + s.block);
        const std::vector<double> yIm(y.im, y.im + s.block);
        for (int32_t d = 0; d < s.detectors; ++d) {
            OwnedIntVector decided;
            OwnedRealVector soft;
            ASSERT_TRUE(createIntVector(s.block, decided) && createRealVector(s.block, soft));
            ASSERT_TRUE(decodeCampaignBlock(s, static_cast<uint32_t>(b), d, decided, soft));
            std::vector<int32_t> moduleBits;
            std::vector<double> moduleSoft;
            moduleCall(s, d, yRe, yIm, given, hpoints, interpolation, moduleBits, moduleSoft);
            for (int32_t t = 0; t < s.block; ++t) {
                ASSERT_EQ(decided.data[t], moduleBits[static_cast<size_t>(t)])
                    << what << " " << variantName(s.kernel) << " block " << b << " detector " << d << " sample " << t;
                // Decisions are compared for every detector, soft values only for those other than
                // Viterbi, and these bit for bit rather than within a tolerance.
                if (s.detector[d] != DETECTOR_VITERBI) {
                    ASSERT_TRUE(sameBits(soft.data[t], moduleSoft[static_cast<size_t>(t)]))
                        << what << " " << variantName(s.kernel) << " block " << b << " detector " << d << " sample "
                        << t;
                }
            }
        }
    }
}

} // namespace

TEST(CampaignCore, DecidesAsTheModuleForEveryChannelAndVariant)
{
    for (KernelVariant variant : supportedVariants()) {
        for (int32_t taps : {2, 3, 5, 7}) {
            CampaignSettings s = baseSettings(150, taps);
            s.kernel = variant;
            // Known symbols at the start are tried with 3 taps and at the end with 5, so each kind
            // of tail occurs alone, and 2 and 7 taps run with neither.
            s.ninit = taps == 3 ? 2 : 0;
            s.nout = taps == 5 ? 3 : 0;
            expectModuleDecisions(s, 3, {}, 0, "fixed taps");
        }
        // One CIR per sample.
        CampaignSettings s = baseSettings(120, 4);
        s.kernel = variant;
        OwnedComplexMatrix cir;
        ASSERT_TRUE(createComplexMatrix(4, 120, cir));
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t t = 0; t < 120; ++t) {
                // Every sample gets its own taps: over the 120 samples the real parts grow by a
                // factor of up to 1.476 and the imaginary parts fall by up to 0.119. Using a
                // neighbouring sample's column would thus change the metrics.
                cir.re[k][t] = s.tapRe[k] * (1.0 + 0.004 * t);
                cir.im[k][t] = s.tapIm[k] - 0.001 * t;
            }
        }
        s.channel = CAMPAIGN_FIXED_PER_SAMPLE;
        s.cir = cir;
        expectModuleDecisions(s, 2, {}, 0, "per sample");
        // Fading, every kind of CSI, block fading and within the block.
        for (CsiKind csi : {CSI_PERFECT, CSI_SNAPSHOTS, CSI_STATIC}) {
            for (double doppler : {0.0, 0.01}) {
                for (int32_t interpolation : {0, 1}) {
                    CampaignSettings f = baseSettings(130, 4);
                    f.kernel = variant;
                    f.nout = 2;
                    makeFading(f, 4, doppler, csi);
                    std::vector<double> hpoints;
                    int32_t positions[4] = {0, 0, 0, 0};
                    if (csi == CSI_SNAPSHOTS) {
                        // Method 0 gets its three h-points explicitly, the last at 129, the final
                        // sample of the block counted from zero. Method 1 gets none and leaves the
                        // placing to the plan. The vector must not change after this, since the
                        // settings keep a pointer to its data.
                        hpoints = interpolation == 0 ? std::vector<double>{0, 40, 129} : std::vector<double>{};
                        f.fading.hpoints = HPoints{static_cast<int32_t>(hpoints.size()), hpoints.data()};
                        f.fading.plan = planCirTrajectory(static_cast<CirMethod>(interpolation), 3, 130, f.fading.hpoints);
                        int32_t anchors[5] = {0, 0, 0, 0, 0};
                        placeCirAnchors(f.fading.plan, f.fading.hpoints, IntVector{cirAnchorCount(f.fading.plan), anchors});
                        for (int32_t c = 0; c < 3; ++c) {
                            // The snapshots are taken from the plan's anchors: entries 0 to 2 for
                            // method 0, entries 1 to 3 for method 1, whose first anchor is passed
                            // over. Core and module then refer to the same sample positions.
                            positions[c] = anchors[c + interpolation];
                        }
                        // The array decays to a pointer, which is why positions is declared
                        // outside this branch: it has to outlive the comparison below.
                        f.fading.snapshotAt = positions;
                    }
                    expectModuleDecisions(f, 2, hpoints, interpolation, "fading");
                }
            }
        }
    }
}

TEST(CampaignCore, FadingTapsTheSameInEveryVariant)
{
    CampaignSettings s = baseSettings(300, 6);
    makeFading(s, 6, 0.02, CSI_PERFECT);
    OwnedComplexMatrix reference;
    OwnedComplexMatrix other;
    ASSERT_TRUE(createComplexMatrix(6, 300, reference) && createComplexMatrix(6, 300, other));
    const StreamKey key = streamKey(9, 1, 4, STREAM_CHANNEL);
    drawFadingCir(s.fading, key, reference, KERNEL_GENERIC);
    for (KernelVariant variant : supportedVariants()) {
        // One matrix serves all variants, each draw writing over the last. The key is the same as
        // for the reference, so a difference can come only from the variant.
        drawFadingCir(s.fading, key, other, variant);
        for (int32_t k = 0; k < 6; ++k) {
            for (int32_t t = 0; t < 300; ++t) {
                ASSERT_TRUE(sameBits(other.re[k][t], reference.re[k][t]) && sameBits(other.im[k][t], reference.im[k][t]))
                    << variantName(variant) << " tap " << k << " sample " << t;
            }
        }
    }
    // The taps move: the first and the last sample differ.
    EXPECT_NE(reference.re[0][0], reference.re[0][299]);
}

TEST(CampaignCore, ChunksAddUpAsOneRun)
{
    // A fading channel, blocks 0 .. 29 in one chunk or in four: the same
    // counts and sums, bit for bit, also where a detector stops.
    CampaignSettings s = baseSettings(200, 3);
    makeFading(s, 3, 0.01, CSI_PERFECT);
    s.n0 = 0.2;
    s.sigma = std::sqrt(0.1);
    // Four edges bound three bins, the last one open to infinity.
    const double edges[] = {0.0, 1.0, 3.0, INFINITY};
    s.edges = edges;
    s.bins = 3;
    std::vector<std::vector<double>> results;
    // Both lists add up to 30 blocks. The block limit of 25 falls inside the last chunk of the
    // second list, as 3 + 1 + 19 = 23, so a stop in mid-chunk is covered as well as one carried
    // over from earlier chunks.
    for (const std::vector<int32_t> &sizes : {std::vector<int32_t>{30}, std::vector<int32_t>{3, 1, 19, 7}}) {
        std::vector<double> calibration(27, 0.0);
        PointCounts counts{};
        for (int32_t d = 0; d < 3; ++d) {
            // Value initialisation leaves the flags false, so each detector must be switched on
            // before the first chunk.
            counts.active[d] = true;
        }
        counts.calibration = calibration.data();
        uint32_t next = 0;
        for (int32_t size : sizes) {
            // The counts, with the active flags, are carried from chunk to chunk, and next gives
            // the chunk's first block in the whole campaign. Restarting at 0 would draw the same
            // blocks again.
            ASSERT_TRUE(runCampaignChunk(s, next, size, 3, 60.0, 25.0, counts, nullptr));
            next += static_cast<uint32_t>(size);
        }
        std::vector<double> all(calibration);
        for (int32_t d = 0; d < 3; ++d) {
            all.insert(all.end(), {counts.errors[d], counts.blocks[d], counts.blockErrors[d],
                                   counts.active[d] ? 1.0 : 0.0});
        }
        results.push_back(all);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i) {
        // Sums of doubles depend on the order of addition, so equal bits also show that the split
        // leaves the order of summing unchanged.
        EXPECT_TRUE(sameBits(results[0][i], results[1][i])) << i;
    }
    // The block limit of 25 or the errors stopped every detector.
    for (int32_t d = 0; d < 3; ++d) {
        // The 27 calibration values come first, then four values per detector in the order errors,
        // blocks, block errors, active. For detector 2 the errors are at 35 and the blocks at 36.
        EXPECT_TRUE(results[0][27 + 4 * static_cast<size_t>(d) + 1] == 25.0 ||
                    results[0][27 + 4 * static_cast<size_t>(d)] >= 60.0);
    }
}

TEST(CampaignCore, ThreadsGiveTheSameCounts)
{
    CampaignSettings s = baseSettings(300, 5);
    s.n0 = 0.5;
    s.sigma = 0.5;
    const double edges[] = {0.0, 0.5, 2.0, INFINITY};
    s.edges = edges;
    s.bins = 3;
    std::vector<double> reference;
    std::vector<double> referenceBlocks;
    // The single thread must stay first, since its run is the reference for the others.
    for (int32_t threads : {1, 3, 8}) {
        std::vector<double> calibration(27, 0.0);
        PointCounts counts{};
        for (int32_t d = 0; d < 3; ++d) {
            counts.active[d] = true;
        }
        counts.calibration = calibration.data();
        std::vector<double> perBlock(40 * 3);
        // The chunk starts at block 10, so entry i + 40 * d of perBlock belongs to block 10 + i
        // and detector d. The limit of 1e9 blocks is out of reach, which leaves the 200 errors as
        // the only way to stop.
        ASSERT_TRUE(runCampaignChunk(s, 10, 40, threads, 200.0, 1e9, counts, perBlock.data()));
        std::vector<double> all(calibration);
        for (int32_t d = 0; d < 3; ++d) {
            all.push_back(counts.errors[d]);
            all.push_back(counts.blocks[d]);
            all.push_back(counts.blockErrors[d]);
            all.push_back(counts.active[d] ? 1 : 0);
        }
        if (threads == 1) {
            reference = all;
            referenceBlocks = perBlock;
            continue;
        }
        ASSERT_EQ(all.size(), reference.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(sameBits(all[i], reference[i])) << threads << " " << i;
        }
        EXPECT_EQ(perBlock, referenceBlocks);
    }
    // The stopping rule: the blocks counted up to the first at which the
    // errors reach 200, from the per-block errors.
    for (int32_t d = 0; d < 3; ++d) {
        double errors = 0.0;
        int32_t blocks = 0;
        // The sum is tested before a block is added, so the block that reaches the limit still
        // counts. With 80, 90 and 50 errors the loop ends at 220 errors and 3 blocks.
        for (int32_t i = 0; i < 40 && errors < 200.0; ++i) {
            errors += referenceBlocks[static_cast<size_t>(i + 40 * d)];
            ++blocks;
        }
        EXPECT_EQ(reference[27 + 4 * static_cast<size_t>(d)], errors);
        EXPECT_EQ(reference[27 + 4 * static_cast<size_t>(d) + 1], blocks);
    }
}

namespace {

// Calls the core's entry with owned arguments; the identifier of the error
// it raised ("" for none).
std::string entryError(std::vector<mxArray *> args, int nlhs = 1)
{
    // The function takes ownership of the arguments and destroys them whether or not the entry
    // raised an error, so a caller builds a new set for each call.
    std::vector<mxArray *> results(4, nullptr);
    std::vector<const mxArray *> rhs(args.begin(), args.end());
    std::string id;
    try {
        berCoreEntry(nlhs, results.data(), static_cast<int>(rhs.size()), rhs.data());
    } catch (const FakeHostError &error) {
        id = error.id;
        // A search limited to position 0 succeeds only if the message begins with the entry's
        // name.
        EXPECT_EQ(error.message.rfind("qarsim_ber_core: ", 0), 0u) << error.message;
    }
    destroyAll(results);
    destroyAll(args);
    return id;
}

// The positions must match the SETTING_ indices, by which the tests overwrite single values. The
// settings as they stand are accepted, so a test needs to spoil only one of them.
std::vector<double> runSettings()
{
    //      seed point block taps ninit nout offset alpha n0 minErr limit chan dopp csi interp csiErr snaps
    return {1, 1, 100, 3, 0, 0, -1, 1, 0.5, 10, 100, 0, 0, 0, 0, 0, 3};
}

std::vector<mxArray *> runArguments(std::vector<double> settings, mxArray *channel = nullptr,
                                    mxArray *counts = nullptr, mxArray *detectors = nullptr)
{
    // The default channel has three taps, in agreement with the taps setting of runSettings. A
    // null pointer selects a default, and an array passed in becomes part of the returned set, to
    // be destroyed with it.
    const std::vector<double> taps = {1.0, 0.5, 0.2};
    const std::vector<double> zero = {0.0, 0.0, 0.0};
    return {makeRow({1}),
            makeArray(1, settings.size(), settings),
            detectors != nullptr ? detectors : makeRow({0, 2}),
            makeRow({0, 1, INFINITY}),
            channel != nullptr ? channel : makeArray(1, 3, taps, &zero),
            makeArray(0, 0, {}),
            makeRow({0}),
            makeRow({5}),
            counts != nullptr ? counts : makeArray(1, 10 + 12, std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}),
            makeRow({2})};
}

} // namespace

TEST(CampaignCoreEntry, RefusesBadArgumentsWithItsOwnErrors)
{
    // The unchanged arguments must pass first; otherwise the refusals below could not be put down
    // to the one value each case changes.
    EXPECT_EQ(entryError(runArguments(runSettings())), "");
    EXPECT_EQ(entryError({}), "qarsim:ber_core:operation");
    EXPECT_EQ(entryError({makeRow({9})}), "qarsim:ber_core:operation");
    EXPECT_EQ(entryError({makeRow({1.5})}), "qarsim:ber_core:operation");
    EXPECT_EQ(entryError({makeRow({1}), makeRow({1})}), "qarsim:ber_core:arguments");
    struct Case {
        int setting;
        double value;
        const char *id;
    };
    // Several values sit just past a limit: seed 2^32 no longer fits 32 bits, and ninit 101
    // exceeds the block of 100. In the last three cases the setting is allowed in itself but
    // contradicts the default channel array, for instance 4 taps against 3 given, so the channel
    // is what gets refused.
    const Case cases[] = {
        {SETTING_SEED, -1, "qarsim:ber_core:seed"},         {SETTING_SEED, 4294967296.0, "qarsim:ber_core:seed"},
        {SETTING_POINT, 0, "qarsim:ber_core:point"},        {SETTING_BLOCK, 0, "qarsim:ber_core:block"},
        {SETTING_BLOCK, NAN, "qarsim:ber_core:block"},      {SETTING_TAPS, 11, "qarsim:ber_core:taps"},
        {SETTING_TAPS, 1, "qarsim:ber_core:taps"},          {SETTING_NINIT, 101, "qarsim:ber_core:tails"},
        {SETTING_NOUT, -1, "qarsim:ber_core:tails"},        {SETTING_OFFSET, 1, "qarsim:ber_core:offset"},
        {SETTING_ALPHA, 0, "qarsim:ber_core:alpha"},        {SETTING_N0, 0, "qarsim:ber_core:n0"},
        {SETTING_N0, INFINITY, "qarsim:ber_core:n0"},       {SETTING_MIN_ERRORS, NAN, "qarsim:ber_core:limits"},
        {SETTING_CHANNEL, 3, "qarsim:ber_core:channel"},    {SETTING_DOPPLER, 0.6, "qarsim:ber_core:doppler"},
        {SETTING_CSI, 4, "qarsim:ber_core:csi"},            {SETTING_INTERPOLATION, 2, "qarsim:ber_core:interpolation"},
        {SETTING_CSI_ERROR, -1, "qarsim:ber_core:csi_error"}, {SETTING_SNAPSHOTS, 0, "qarsim:ber_core:snapshots"},
        {SETTING_TAPS, 4, "qarsim:ber_core:channel"},       {SETTING_CHANNEL, 1, "qarsim:ber_core:channel"},
        {SETTING_CHANNEL, 2, "qarsim:ber_core:channel"},
    };
    for (const Case &c : cases) {
        std::vector<double> settings = runSettings();
        settings[static_cast<size_t>(c.setting)] = c.value;
        EXPECT_EQ(entryError(runArguments(settings)), c.id) << c.setting << " " << c.value;
    }
    EXPECT_EQ(entryError(runArguments({1, 2, 3})), "qarsim:ber_core:settings");
    EXPECT_EQ(entryError(runArguments(runSettings(), nullptr, makeRow({0, 0}))), "qarsim:ber_core:counts");
    EXPECT_EQ(entryError(runArguments(runSettings(), nullptr, nullptr, makeRow({0, 0}))), "qarsim:ber_core:detectors");
    EXPECT_EQ(entryError(runArguments(runSettings(), nullptr, nullptr, makeRow({3}))), "qarsim:ber_core:detectors");
    EXPECT_EQ(entryError(runArguments(runSettings(), makeRow({1, NAN, 0}))), "qarsim:ber_core:channel");
    // A fading channel whose snapshots' h-points the plan cannot use as
    // they are (the module would say so on every block).
    std::vector<double> fading = runSettings();
    fading[SETTING_CHANNEL] = 2;
    fading[SETTING_CSI] = 1;
    std::vector<mxArray *> args = runArguments(fading, makeArray(2, 3, {1, 0, 0.5, 0, 0.25, 0}));
    // The default array has to be destroyed before its slot is reused, because entryError frees
    // only what the vector holds at the time of the call.
    mxDestroyArray(args[5]);
    args[5] = makeRow({10, 20, 30});
    EXPECT_EQ(entryError(args), "qarsim:ber_core:hpoints");
    // The same fading channel without h-points is accepted, so the refusal above came from the
    // points. In the next call only one value of the first row turns negative, and the channel is
    // refused.
    args = runArguments(fading, makeArray(2, 3, {1, 0, 0.5, 0, 0.25, 0}));
    EXPECT_EQ(entryError(args), "");
    args = runArguments(fading, makeArray(2, 3, {1, 0, -0.5, 0, 0.25, 0}));
    EXPECT_EQ(entryError(args), "qarsim:ber_core:channel");
    // Class and kind of an argument.
    args = runArguments(runSettings());
    mxDestroyArray(args[1]);
    // The array has the expected length, so its single-precision class is the only thing wrong
    // with it.
    args[1] = fakeCreateArray(1, SETTING_COUNT, false, FakeClass::SINGLE);
    EXPECT_EQ(entryError(args), "qarsim:ber_core:type");
    args = runArguments(runSettings());
    mxDestroyArray(args[7]);
    args[7] = makeRow({0});
    EXPECT_EQ(entryError(args), "qarsim:ber_core:blocks");
    args = runArguments(runSettings());
    mxDestroyArray(args[9]);
    args[9] = makeRow({-1});
    EXPECT_EQ(entryError(args), "qarsim:ber_core:threads");
    // The generator's name, and draws.
    std::vector<mxArray *> results(1, nullptr);
    mxArray *op = makeRow({3});
    // Called directly, because entryError destroys the results and returns only the identifier,
    // while here the returned string is wanted.
    const mxArray *rhs[] = {op};
    berCoreEntry(1, results.data(), 1, rhs);
    EXPECT_EQ(fakeString(results[0]), GENERATOR_NAME);
    destroyAll(results);
    mxDestroyArray(op);
    EXPECT_EQ(entryError({makeRow({4}), makeRow({1}), makeRow({1}), makeRow({0}), makeRow({1}), makeRow({0}),
                          makeRow({1e9})}),
              "qarsim:ber_core:key");
}
