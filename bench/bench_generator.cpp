// The campaign's generator alone: complex Gaussian samples per kernel
// variant (argument 0 generic, 1 AVX2, 2 AVX-512; a variant the CPU lacks
// is skipped), reported per complex sample; and the words of the bits.
#include "bench_common.h"

#include <vector>

#include "base/instruction_sets.h"
#include "simulation/random_draws.h"

using namespace qarsim;

namespace {

void BM_GeneratorGaussian(benchmark::State &state)
{
    // The argument does double duty, as the enum value here and as the index into the label names
    // below, so both must keep the same order and arguments stay within 0 to 2.
    const auto variant = static_cast<KernelVariant>(state.range(0));
    if (!kernelSupported(variant)) {
        state.SkipWithError("variant not supported by this CPU");
        return;
    }
    const char *names[] = {"generic", "avx2", "avx512"};
    state.SetLabel(names[state.range(0)]);
    const int32_t count = 1000;
    std::vector<double> re(count);
    std::vector<double> im(count);
    uint32_t block = 0;
    for (auto _ : state) {
        // Advancing block gives each iteration a new key, so the timing includes deriving the key
        // and does not rest on one repeated draw.
        drawGaussian(streamKey(1, 1, block++, STREAM_NOISE), 0, count, 0.5, re.data(), im.data(), variant);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
    // kIsRate divides the total by the elapsed seconds and kInvert flips it to seconds per sample:
    // 1000000 iterations of 1000 samples in 2 s give 5e8 per second, hence 2e-9.
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GeneratorGaussian)->Arg(0)->Arg(1)->Arg(2);

void BM_GeneratorBits(benchmark::State &state)
{
    const int32_t count = 1004;
    std::vector<int32_t> bits(count);
    uint32_t block = 0;
    for (auto _ : state) {
        // Takes no variant, so this benchmark needs no CPU check and no argument.
        drawBits(streamKey(1, 1, block++, STREAM_BITS), count, bits.data());
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["ns_per_bit"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GeneratorBits);

} // namespace
