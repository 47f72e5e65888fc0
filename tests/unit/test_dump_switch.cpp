// The QARSIM_DUMP switch: read per call into the settings; with "0" the
// Max-Log-MAP detector prints none of its working matrices and everything
// else of a call (results to the last bit, every other line) stays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/run_settings.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

// Sets or clears QARSIM_DUMP for one scope and restores what was there.
class DumpVariable {
public:
    explicit DumpVariable(const char *value)
    {
        const char *old = std::getenv("QARSIM_DUMP");
        hadValue_ = old != nullptr;
        if (hadValue_) {
            oldValue_ = old;
        }
        set(value);
    }
    ~DumpVariable()
    {
        set(hadValue_ ? oldValue_.c_str() : nullptr);
    }
    DumpVariable(const DumpVariable &) = delete;
    DumpVariable &operator=(const DumpVariable &) = delete;

    static void set(const char *value)
    {
        if (value == nullptr) {
            unsetenv("QARSIM_DUMP");
        } else {
            setenv("QARSIM_DUMP", value, 1);
        }
    }

private:
    bool hadValue_ = false;
    std::string oldValue_;
};

struct Call {
    std::string output;
    std::vector<std::vector<double>> parts; // real and imaginary part of each result
};

// One call of a block of ndata samples over h (taps x columns, complex) with
// the given tails, flags and h-points; all three results.
Call runCall(int32_t ndata, int32_t taps, int32_t columns, const std::vector<double> &init,
             const std::vector<double> &out, const std::vector<double> &flags, const std::vector<double> &hpoints)
{
    std::vector<double> re(static_cast<size_t>(ndata));
    std::vector<double> im(static_cast<size_t>(ndata));
    for (int32_t i = 0; i < ndata; ++i) {
        re[static_cast<size_t>(i)] = std::sin(0.9 * i) + ((i * 7) % 3 == 0 ? 0.8 : -0.6);
        im[static_cast<size_t>(i)] = 0.4 * std::cos(1.7 * i);
    }
    const auto entries = static_cast<size_t>(taps * columns);
    std::vector<double> hre(entries);
    std::vector<double> him(entries);
    for (size_t e = 0; e < entries; ++e) {
        const auto tap = static_cast<double>(e % static_cast<size_t>(taps));
        const auto column = static_cast<double>(e / static_cast<size_t>(taps));
        hre[e] = 1.0 / (tap + 1.0) + 0.03 * column;
        him[e] = 0.1 * tap - 0.02 * column;
    }
    auto row = [](const std::vector<double> &values) {
        return values.empty() ? fakeCreateArray(0, 0, false) : makeArray(1, values.size(), values);
    };
    GatewayCall call = callGateway({makeArray(1, static_cast<size_t>(ndata), re, &im),
                                    makeArray(static_cast<size_t>(taps), static_cast<size_t>(columns), hre, &him),
                                    row(init), row(out), row(flags), row(hpoints)},
                                   3);
    Call result;
    result.output = call.output;
    for (mxArray *array : call.results) {
        if (array == nullptr) {
            result.parts.emplace_back();
            continue;
        }
        const size_t n = mxGetM(array) * mxGetN(array);
        const double *pr = mxGetPr(array);
        const double *pi = mxGetPi(array);
        result.parts.emplace_back(pr, pr + n);
        result.parts.emplace_back(pi == nullptr ? std::vector<double>() : std::vector<double>(pi, pi + n));
    }
    releaseCall(call);
    return result;
}

bool sameBits(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size() ||
            (!a[k].empty() && std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(double)) != 0)) {
            return false;
        }
    }
    return true;
}

// The text without the matrix dump: every " Row n" line and the line of
// numbers after it left out. rowHeaders counts the headers left out.
std::string withoutDump(const std::string &text, int &rowHeaders)
{
    std::string kept;
    rowHeaders = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 5, " Row ") == 0) {
            ++rowHeaders;
            const size_t numbers = text.find('\n', end);
            at = numbers == std::string::npos ? text.size() : numbers + 1;
            continue;
        }
        kept.append(text, at, end - at);
        at = end;
    }
    return kept;
}

} // namespace

TEST(DumpSwitch, OnlyZeroSwitchesTheDumpOff)
{
    const struct {
        const char *value;
        bool dump;
    } cases[] = {
        {nullptr, true}, {"0", false}, {"1", true}, {"", true},     {"00", true},
        {" 0", true},    {"0 ", true}, {"off", true}, {"false", true}, {"-0", true},
    };
    for (const auto &c : cases) {
        const std::string shown = c.value == nullptr ? "(unset)" : std::string("\"") + c.value + "\"";
        EXPECT_EQ(dumpMatricesFromEnvironment(c.value), c.dump) << shown;

        // The same through the settings of a call, read when it starts.
        DumpVariable variable(c.value);
        mxArray *kandata = makeComplexRow({1.0, 2.0}, {0.5, 0.5});
        mxArray *h = makeComplexRow({1.0, 0.5}, {0.1, 0.1});
        const mxArray *args[2] = {kandata, h};
        RunSettings settings{};
        fakeClearOutput();
        ASSERT_TRUE(readRunSettings(2, args, settings));
        fakeClearOutput();
        EXPECT_EQ(settings.dumpMatrices, c.dump) << shown;
        mxDestroyArray(kandata);
        mxDestroyArray(h);
    }
}

// Whole calls with the dump on and off: the same results bit for bit, the
// same text but for the four matrices (4 S row headers, each with its line
// of numbers). The other detectors ignore the switch.
TEST(DumpSwitch, CallsWithoutTheDumpKeepEverythingElse)
{
    struct Case {
        int32_t ndata;
        int32_t taps;
        int32_t columns;
        std::vector<double> init;
        std::vector<double> out;
        std::vector<double> flags;
        std::vector<double> hpoints;
    };
    const Case cases[] = {
        {12, 2, 1, {}, {}, {0, 2}, {}},
        {40, 3, 1, {1, 0}, {0, 0}, {0, 2, 1, 0, 0}, {}},
        {40, 3, 1, {1, 0}, {0, 0}, {-1, 2, 0.5, 0, 2}, {}},
        {1, 3, 1, {}, {}, {0, 2, 1, 0, 1}, {}},
        {60, 5, 3, {}, {1}, {0, 2, 1, 0, 2}, {0, 30, 59}},
        {60, 4, 3, {1}, {}, {-1, 2, 1, 1, 1}, {10, 30, 50}},
        {30, 3, 30, {}, {}, {0, 2, 1, 0, 2}, {}},
        {50, 4, 1, {1, 1}, {0}, {-1, 0, 1, 0, 2}, {}},
        {50, 4, 1, {1, 1}, {0}, {-1, 1, 1, 0, 2}, {}},
        // Several blocks of 32 samples over trellises the vector block
        // recursions serve (with registers and from memory), with and
        // without tails, time-invariant and interpolated.
        {300, 5, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2, 1, 0, 0}, {}},
        {300, 7, 1, {}, {}, {0, 2, 1, 0, 0}, {}},
        {200, 6, 3, {1, 0, 1}, {0, 0}, {0, 2, 1, 0, 0}, {0, 100, 199}},
        {130, 8, 1, {0}, {0, 0, 0}, {0, 2, 1, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        const bool mapDetector = c.flags.size() >= 2 && c.flags[1] == 2.0;
        const int32_t states = 1 << (c.taps - 1);
        SCOPED_TRACE("ndata " + std::to_string(c.ndata) + ", taps " + std::to_string(c.taps) + ", columns " +
                     std::to_string(c.columns) + ", detector " + std::to_string(c.flags[1]));
        Call on;
        Call off;
        Call other;
        {
            DumpVariable variable(nullptr);
            on = runCall(c.ndata, c.taps, c.columns, c.init, c.out, c.flags, c.hpoints);
        }
        {
            DumpVariable variable("0");
            off = runCall(c.ndata, c.taps, c.columns, c.init, c.out, c.flags, c.hpoints);
        }
        {
            DumpVariable variable("1");
            other = runCall(c.ndata, c.taps, c.columns, c.init, c.out, c.flags, c.hpoints);
        }
        EXPECT_TRUE(sameBits(on.parts, off.parts));
        EXPECT_TRUE(sameBits(on.parts, other.parts));
        EXPECT_EQ(other.output, on.output);
        int rowHeaders = 0;
        const std::string stripped = withoutDump(on.output, rowHeaders);
        if (mapDetector) {
            EXPECT_EQ(rowHeaders, 4 * states);
            EXPECT_EQ(off.output, stripped);
            if (c.flags.size() < 5 || c.flags[4] == 0.0) {
                EXPECT_EQ(off.output, "");
            }
        } else {
            EXPECT_EQ(rowHeaders, 0);
            EXPECT_EQ(off.output, on.output);
        }
    }
}
