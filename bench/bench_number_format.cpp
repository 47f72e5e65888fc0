// The "%e" text of the Max-Log-MAP dump: ns per number for the fast exact
// conversion, for the two library conversions it replaces or falls back to
// (std::to_chars, snprintf), and for the whole matrix print beside writing
// the same bytes raw through the same host calls (the test host only keeps
// the text) and to /dev/null.
#include "bench_common.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "containers/containers.h"
#include "base/number_format.h"
#include "mex.h"
#include "tests/unit/number_format_values.h"

namespace {

constexpr int VALUES = 1 << 16;

std::vector<double> drawValues(int64_t kind)
{
    std::mt19937_64 rng(99);
    std::vector<double> values(VALUES);
    for (double &value : values) {
        value = drawValue(static_cast<ValueKind>(kind), rng);
    }
    return values;
}

const char *kindName(int64_t kind)
{
    static const char *const NAMES[] = {"bit_pattern", "dump_range", "seventh_digit_tie", "near_power_of_ten",
                                        "every_exponent"};
    return NAMES[kind];
}

template <typename Format>
void runFormat(benchmark::State &state, Format format)
{
    const std::vector<double> values = drawValues(state.range(0));
    std::vector<char> text(static_cast<size_t>(VALUES) * 32);
    for (auto _ : state) {
        char *out = text.data();
        for (double value : values) {
            out = format(value, out);
            *out++ = ' ';
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kindName(state.range(0)));
    reportTimePer(state, "per_number", VALUES);
}

void BM_FormatScientific(benchmark::State &state)
{
    runFormat(state, [](double value, char *out) { return formatScientific(value, out); });
}

// The conversion the dump used before: std::to_chars, 6 digits after the point.
void BM_FormatToChars(benchmark::State &state)
{
    runFormat(state, [](double value, char *out) {
        return std::to_chars(out, out + 32, value, std::chars_format::scientific, 6).ptr;
    });
}

void BM_FormatSnprintf(benchmark::State &state)
{
    runFormat(state, [](double value, char *out) { return formatScientificByLibrary(value, out); });
}

// A dump-sized matrix: forward-metric-like values with a share of entries at
// and above METRIC_INFINITY.
OwnedRealMatrix dumpMatrix(int32_t rows, int32_t cols)
{
    OwnedRealMatrix m;
    if (!createRealMatrix(rows, cols, m)) {
        return m;
    }
    std::mt19937_64 rng(7);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            m.data[r][c] = drawValue(ValueKind::DUMP_RANGE, rng);
        }
    }
    return m;
}

constexpr int32_t DUMP_ROWS = 64;
constexpr int32_t DUMP_COLS = 4096;

// The text of the dump matrix, printed once; the matrix is released before
// the measurement.
std::string dumpText()
{
    const OwnedRealMatrix m = dumpMatrix(DUMP_ROWS, DUMP_COLS);
    fakeClearOutput();
    printRealMatrix(m);
    return fakeTakeOutput();
}

// printRealMatrix as the detector calls it; the test host keeps the text.
void BM_DumpMatrix(benchmark::State &state)
{
    OwnedRealMatrix m = dumpMatrix(DUMP_ROWS, DUMP_COLS);
    for (auto _ : state) {
        fakeClearOutput();
        printRealMatrix(m);
    }
    const std::string text = fakeTakeOutput();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    reportTimePer(state, "per_number", static_cast<double>(DUMP_ROWS) * DUMP_COLS);
}

// The same bytes, made beforehand, handed to the host in the same 8 KiB
// pieces: what printing costs without any conversion.
void BM_DumpRawBytes(benchmark::State &state)
{
    const std::string text = dumpText();
    constexpr size_t PIECE = 8192 - 64;
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += PIECE) {
        pieces.push_back(text.substr(at, PIECE));
    }
    char piece[8192];
    for (auto _ : state) {
        fakeClearOutput();
        for (const std::string &p : pieces) {
            std::memcpy(piece, p.c_str(), p.size() + 1);
            mexPrintf("%s", piece);
        }
    }
    fakeClearOutput();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    reportTimePer(state, "per_number", static_cast<double>(DUMP_ROWS) * DUMP_COLS);
}

// The same pair with a real sink, /dev/null through the C library: the
// fields converted piece by piece and written, against the bytes made
// beforehand and written in the same pieces.
constexpr size_t SINK_PIECE = 8192;

void BM_DumpConvertToDevNull(benchmark::State &state)
{
    OwnedRealMatrix m = dumpMatrix(DUMP_ROWS, DUMP_COLS);
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("no /dev/null");
        return;
    }
    std::vector<char> piece(SINK_PIECE);
    const int32_t perPiece = static_cast<int32_t>((SINK_PIECE - SCIENTIFIC_MAX_CHARS) / SCIENTIFIC_FIELD_MAX_CHARS);
    for (auto _ : state) {
        for (int32_t r = 0; r < DUMP_ROWS; ++r) {
            for (int32_t c = 0; c < DUMP_COLS; c += perPiece) {
                const int32_t count = DUMP_COLS - c < perPiece ? DUMP_COLS - c : perPiece;
                const char *end = formatScientificFields(m.data[r] + c, count, piece.data());
                std::fwrite(piece.data(), 1, static_cast<size_t>(end - piece.data()), sink);
            }
        }
    }
    std::fclose(sink);
    reportTimePer(state, "per_number", static_cast<double>(DUMP_ROWS) * DUMP_COLS);
}

void BM_DumpBytesToDevNull(benchmark::State &state)
{
    const std::string text = dumpText();
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("no /dev/null");
        return;
    }
    std::vector<char> piece(SINK_PIECE);
    const size_t perPiece = SINK_PIECE - SCIENTIFIC_MAX_CHARS;
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += perPiece) {
            const size_t n = text.size() - at < perPiece ? text.size() - at : perPiece;
            std::memcpy(piece.data(), text.data() + at, n);
            std::fwrite(piece.data(), 1, n, sink);
        }
    }
    std::fclose(sink);
    reportTimePer(state, "per_number", static_cast<double>(DUMP_ROWS) * DUMP_COLS);
}

} // namespace

BENCHMARK(BM_FormatScientific)->DenseRange(0, 4)->ArgName("kind");
BENCHMARK(BM_FormatToChars)->DenseRange(0, 4)->ArgName("kind");
BENCHMARK(BM_FormatSnprintf)->DenseRange(0, 4)->ArgName("kind");
BENCHMARK(BM_DumpMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpRawBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpConvertToDevNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpBytesToDevNull)->Unit(benchmark::kMillisecond);
