// The decoding run through the fake host: the exits that end a call early,
// and the behaviour when storage runs out at any allocation of a call. Leaks
// on any of these paths fail the sanitizer variant of these tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <string>
#include <vector>

#include "channel/cir_interpolation.h"
#include "detectors/max_log_map.h"
#include "detectors/sova.h"
#include "detectors/viterbi.h"
#include "test_helpers.h"

namespace {

const std::string OUT_OF_MEMORY = "Out of memory  Quitting\n";
const std::string NOT_COMPLEX = " Input Symbols and Channel impulse response must BOTH\n"
                                " be complex !\n"
                                " If necessary add some small imaginary part. Quitting \n";

struct CallShape {
    size_t dataRows;
    size_t dataCols;
    bool dataComplex;
    size_t hRows;
    size_t hCols;
    bool hComplex;
    std::vector<double> init;
    std::vector<double> out;
    std::vector<double> flags;
    std::vector<double> hpoints;
};

mxArray *makeOptionalRow(const std::vector<double> &values)
{
    if (values.empty()) {
        return fakeCreateArray(0, 0, false);
    }
    return makeArray(1, values.size(), values);
}

// Deterministic complex samples and taps; h weights its newest tap most.
std::vector<mxArray *> buildArgs(const CallShape &shape)
{
    const size_t n = shape.dataRows * shape.dataCols;
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (size_t i = 0; i < n; ++i) {
        re[i] = std::sin(0.7 * static_cast<double>(i)) + 0.5;
        im[i] = std::cos(1.3 * static_cast<double>(i)) * 0.3;
    }
    const size_t m = shape.hRows * shape.hCols;
    std::vector<double> hre(m);
    std::vector<double> him(m);
    for (size_t e = 0; e < m; ++e) {
        const size_t tap = shape.hRows == 1 ? e : e % shape.hRows;
        const size_t column = shape.hRows == 1 ? 0 : e / shape.hRows;
        hre[e] = 1.0 / static_cast<double>(tap + 1) + 0.01 * static_cast<double>(column);
        him[e] = 0.05 * static_cast<double>(tap) - 0.002 * static_cast<double>(column);
    }
    std::vector<mxArray *> args;
    args.push_back(makeArray(shape.dataRows, shape.dataCols, re, shape.dataComplex ? &im : nullptr));
    args.push_back(makeArray(shape.hRows, shape.hCols, hre, shape.hComplex ? &him : nullptr));
    args.push_back(makeOptionalRow(shape.init));
    args.push_back(makeOptionalRow(shape.out));
    args.push_back(makeOptionalRow(shape.flags));
    args.push_back(makeOptionalRow(shape.hpoints));
    return args;
}

bool noResults(const GatewayCall &call)
{
    for (mxArray *result : call.results) {
        if (result != nullptr) {
            return false;
        }
    }
    return true;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string TAP_REFUSAL_START = "Number of Taps=";
const std::string TAP_REFUSAL_END = ", must be 2 to 9 for a vector h or 2 to 10 rows for a matrix h  Quitting\n";

struct EarlyExitCase {
    const char *name;
    CallShape shape;
    std::string output;
};

} // namespace

// Every exit before the results exist prints its message whatever the debug
// level, returns nothing and releases what the run had allocated.
TEST(DecodingRun, RefusalsReturnNoResultsAndReleaseEverything)
{
    const std::vector<double> debug3 = {0, 1, 1, 0, 0};
    const EarlyExitCase cases[] = {
        {"real kandata", {1, 8, false, 1, 3, true, {}, {}, {}, {}}, NOT_COMPLEX},
        {"real h", {1, 8, true, 1, 3, false, {}, {}, {}, {}}, NOT_COMPLEX},
        {"kandata matrix", {2, 8, true, 1, 3, true, {}, {}, {}, {}}, ""},
        {"ten taps", {1, 8, true, 1, 10, true, {}, {}, {}, {}}, "Max Number of Taps exceeded  Quitting\n"},
        {"scalar h", {1, 8, true, 1, 1, true, {}, {}, {}, {}}, TAP_REFUSAL_START + "1" + TAP_REFUSAL_END},
        {"empty h", {1, 8, true, 0, 0, true, {}, {}, {}, {}}, TAP_REFUSAL_START + "0" + TAP_REFUSAL_END},
        {"matrix h of 11 rows", {1, 8, true, 11, 3, true, {}, {}, {}, {}},
         TAP_REFUSAL_START + "11" + TAP_REFUSAL_END},
        {"start tail longer than block", {1, 4, true, 1, 3, true, {1, 0, 1, 0, 1}, {}, {}, {}},
         "Number of Tailbits start=5, must be 0 to ndata=4  Quitting\n"},
        {"end tail longer than block", {4, 1, true, 1, 3, true, {}, {0, 0, 0, 0, 0}, {}, {}},
         "Number of Tailbits end=5, must be 0 to ndata=4  Quitting\n"},
        {"more gaps than samples", {1, 2, true, 3, 4, true, {}, {}, {0, 1, 1, 0}, {}},
         "Interpolation of 4 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
        {"more snapshots than samples", {1, 2, true, 3, 3, true, {}, {}, {0, 1, 1, 1}, {}},
         "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
        // Inner h-points (1, 1, 0 once truncated) send an interpolation to
        // the extrapolation, which needs one sample per snapshot.
        {"interpolation handed over", {1, 2, true, 3, 3, true, {}, {}, {0, 1, 1, 0}, {1.9, 1, 0.9}},
         "Extrapolation of 3 CIR snapshots needs at least 3 samples, ndata=2  Quitting\n"},
    };
    for (const EarlyExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (double debugLevel : {0.0, 3.0}) {
            CallShape shape = c.shape;
            if (debugLevel != 0.0) {
                shape.flags.resize(5, 0.0);
                if (c.shape.flags.empty()) {
                    shape.flags = debug3;
                }
                shape.flags[4] = debugLevel;
            }
            GatewayCall call = callGateway(buildArgs(shape), 3);
            EXPECT_TRUE(noResults(call));
            // With a trace the message closes the text printed so far.
            EXPECT_TRUE(endsWith(call.output, c.output)) << call.output;
            if (debugLevel == 0.0) {
                EXPECT_EQ(call.output, c.output);
            }
            releaseCall(call);
        }
    }
}

// Calls next to the refusals that the run lets through.
TEST(DecodingRun, CallsAtTheLimitsRun)
{
    const CallShape shapes[] = {
        {1, 8, true, 1, 9, true, {}, {}, {}, {}},                       // nine taps in a vector
        {1, 8, true, 10, 3, true, {}, {}, {}, {}},                      // ten rows in a matrix
        {1, 8, true, 1, 2, true, {}, {}, {}, {}},                       // two taps
        {1, 4, true, 1, 3, true, {1, 0, 1, 0}, {0, 1, 0, 0}, {}, {}},   // tails as long as the block
        {1, 2, true, 3, 3, true, {}, {}, {0, 1, 1, 0}, {}},             // one sample per gap
        {1, 3, true, 3, 3, true, {}, {}, {0, 1, 1, 1}, {}},             // ndata = ncol in extern mode
        {1, 4, true, 2, 3, true, {}, {}, {0, 1, 1, 1}, {}},             // extrapolation, ncol < ndata
        // h-points on both ends send the extrapolation back to the
        // interpolation, which needs one sample per gap only.
        {1, 2, true, 2, 3, true, {}, {}, {0, 1, 1, 1}, {0, 1, 1}},
    };
    for (const CallShape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << "h " << shape.hRows << "x" << shape.hCols << ", ndata "
                                        << shape.dataRows * shape.dataCols);
        GatewayCall call = callGateway(buildArgs(shape), 3);
        EXPECT_EQ(call.output.find("Quitting"), std::string::npos) << call.output;
        EXPECT_NE(call.results[0], nullptr);
        EXPECT_NE(call.results[1], nullptr);
        EXPECT_NE(call.results[2], nullptr);
        releaseCall(call);
    }
}

// A mismatching h-point count is refused like every other call that says
// "Quitting": no results, in every time-variant mode and for every number of
// results asked for, also where the placement would have been refused; the
// trace before the message is that of any call. A vector h ignores the count.
TEST(DecodingRun, HPointCountMismatchIsRefusedWithoutResults)
{
    struct CountCase {
        const char *name;
        CallShape shape;
        std::string output;
    };
    const CountCase cases[] = {
        {"interpolation", {1, 20, true, 3, 2, true, {}, {}, {0, 1, 1, 0}, {3, 17, 19}},
         "number of hPoints=3, must match Channel=2   Quitting\n"},
        {"extrapolation", {1, 20, true, 3, 4, true, {}, {}, {0, 1, 1, 1}, {3}},
         "number of hPoints=1, must match Channel=4   Quitting\n"},
        {"extern", {1, 5, true, 2, 5, true, {}, {}, {}, {0, 1}}, "number of hPoints=2, must match Channel=5   Quitting\n"},
        {"too many snapshots", {1, 2, true, 3, 6, true, {}, {}, {}, {0, 1}},
         "number of hPoints=2, must match Channel=6   Quitting\n"},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int nlhs = 0; nlhs <= 3; ++nlhs) {
            fakeFailAllocation(0);
            fakeFailArrayCreation(0);
            GatewayCall call = callGateway(buildArgs(c.shape), nlhs);
            EXPECT_EQ(call.output, c.output);
            EXPECT_TRUE(noResults(call)) << "nlhs " << nlhs;
            EXPECT_EQ(fakeArrayCreationCount(), 0);
            EXPECT_EQ(fakeAllocationCount(), 0);
            releaseCall(call);
        }
        // At debug level 2 the message follows the set-up trace up to the
        // placement line, as at level 0 it stands alone.
        CallShape traced = c.shape;
        traced.flags.resize(5, 0.0);
        if (c.shape.flags.empty()) {
            traced.flags[1] = 1;
            traced.flags[2] = 1;
        }
        traced.flags[4] = 2;
        GatewayCall call = callGateway(buildArgs(traced), 3);
        EXPECT_TRUE(noResults(call));
        EXPECT_TRUE(endsWith(call.output, "platzierung fuer kanalmatrix\n" + c.output)) << call.output;
        releaseCall(call);
    }
    CallShape vectorH = {1, 20, true, 1, 3, true, {}, {}, {}, {3, 17, 19}};
    GatewayCall call = callGateway(buildArgs(vectorH), 1);
    EXPECT_EQ(call.output, "");
    releaseCall(call);
}

// Fails each allocation of a call in turn: every one ends the call with the
// out-of-memory message, no results and nothing left allocated.
TEST(DecodingRun, EveryAllocationFailureEndsTheCallCleanly)
{
    struct ModeCase {
        const char *name;
        size_t hRows;
        size_t hCols;
        double strategy;
        std::vector<double> hpoints;
    };
    const ModeCase modes[] = {
        {"time invariant", 1, 4, 0, {}},
        {"interpolation", 4, 3, 0, {0, 20, 39}},
        {"extrapolation", 4, 3, 1, {}},
        {"extern computed", 4, 40, 0, {}},
    };
    long swept = 0;
    for (double detector : {0.0, 1.0, 2.0}) {
        for (const ModeCase &mode : modes) {
            for (int nlhs : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "detector " << detector << ", " << mode.name << ", nlhs " << nlhs);
                const CallShape shape = {1,          40,         true, mode.hRows, mode.hCols, true, {1, 0}, {0, 0},
                                         {0, detector, 1, mode.strategy, 0}, mode.hpoints};
                fakeFailAllocation(0);
                GatewayCall complete = callGateway(buildArgs(shape), nlhs);
                const long allocations = fakeAllocationCount();
                EXPECT_NE(complete.results[0], nullptr);
                EXPECT_EQ(complete.output.find(OUT_OF_MEMORY), std::string::npos);
                releaseCall(complete);
                ASSERT_GT(allocations, 0);
                swept += allocations;
                for (long k = 1; k <= allocations; ++k) {
                    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << allocations);
                    std::vector<mxArray *> args = buildArgs(shape);
                    fakeFailAllocation(k);
                    GatewayCall call = callGateway(args, nlhs);
                    fakeFailAllocation(0);
                    EXPECT_TRUE(noResults(call));
                    EXPECT_TRUE(endsWith(call.output, OUT_OF_MEMORY)) << call.output;
                    releaseCall(call);
                }
            }
        }
    }
    RecordProperty("allocations_swept", static_cast<int>(swept));
    fakeFailAllocation(0);
}

// Every argument the call reads must be a full double array; anything else
// is refused by name before any result exists, whatever the debug level.
TEST(Hardening, ArgumentsOfAnotherClassAreRefusedByName)
{
    const char *names[] = {"kandata", "h", "init", "out", "flags", "hpoints"};
    const FakeClass classes[] = {FakeClass::SINGLE, FakeClass::INT32, FakeClass::LOGICAL, FakeClass::CHAR,
                                 FakeClass::CELL};
    const CallShape valid = {1, 20, true, 1, 3, true, {1, 0}, {0, 0}, {0, 1, 1, 0, 2}, {}};
    for (size_t position = 0; position < 6; ++position) {
        const std::string message = "Argument " + std::to_string(position + 1) + " (" + names[position] +
                                    ") must be a full (not sparse) array of class double  Quitting\n";
        for (int variant = 0; variant <= 5; ++variant) {
            SCOPED_TRACE(testing::Message() << names[position] << ", variant " << variant);
            std::vector<mxArray *> args = buildArgs(valid);
            const mxArray *given = args[position];
            const bool sparse = variant == 5;
            mxArray *replacement = fakeCreateArray(mxGetM(given), mxGetN(given), mxIsComplex(given),
                                                   sparse ? FakeClass::DOUBLE : classes[variant], sparse);
            mxDestroyArray(args[position]);
            args[position] = replacement;
            GatewayCall call = callGateway(args, 3);
            EXPECT_EQ(call.output, message);
            EXPECT_TRUE(noResults(call));
            releaseCall(call);
        }
    }
    // Arguments after the sixth are not read, so their class does not matter.
    std::vector<mxArray *> args = buildArgs(valid);
    args.push_back(fakeCreateArray(1, 1, false, FakeClass::CELL));
    GatewayCall call = callGateway(args, 1);
    EXPECT_EQ(call.output.find("Quitting"), std::string::npos) << call.output;
    EXPECT_NE(call.results[0], nullptr);
    releaseCall(call);
}

// The finiteness check reads the values' bits several at a time: a value
// at every position of a block that is not a multiple of that width (and of
// h), against std::isfinite, whatever its sign, payload or size.
TEST(Hardening, FinitenessIsJudgedAtEveryPosition)
{
    const double values[] = {
        std::numeric_limits<double>::quiet_NaN(),  -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),   -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::max(),        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(), -0.0,
    };
    const CallShape shape = {1, 23, true, 1, 7, true, {}, {}, {}, {}};
    for (size_t argument : {size_t{0}, size_t{1}}) {
        const size_t count = argument == 0 ? 23 : 7;
        for (size_t element = 0; element < count; ++element) {
            for (bool imaginary : {false, true}) {
                for (double value : values) {
                    SCOPED_TRACE(testing::Message() << "argument " << argument << ", element " << element
                                                    << (imaginary ? " imaginary" : " real") << ", value " << value);
                    std::vector<mxArray *> args = buildArgs(shape);
                    (imaginary ? mxGetPi(args[argument]) : mxGetPr(args[argument]))[element] = value;
                    GatewayCall call = callGateway(args, 1);
                    const std::string refusal = std::string(argument == 0 ? "kandata" : "h") +
                                                " holds a value that is not finite (NaN or Inf)  Quitting\n";
                    if (std::isfinite(value)) {
                        EXPECT_EQ(call.output.find("not finite"), std::string::npos) << call.output;
                        EXPECT_NE(call.results[0], nullptr);
                    } else {
                        EXPECT_EQ(call.output, refusal);
                        EXPECT_TRUE(noResults(call));
                    }
                    releaseCall(call);
                }
            }
        }
    }
}

TEST(Hardening, NonFiniteSamplesAndTapsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct PoisonCase {
        const char *name;
        CallShape shape;
        size_t argument; // 0: kandata, 1: h
        size_t element;
        bool imaginary;
        double value;
    };
    const CallShape vectorH = {1, 20, true, 1, 3, true, {}, {}, {}, {}};
    const CallShape matrixH = {1, 20, true, 3, 2, true, {}, {}, {}, {}};
    const PoisonCase cases[] = {
        {"kandata nan", vectorH, 0, 7, false, nan},      {"kandata inf imaginary", vectorH, 0, 19, true, inf},
        {"kandata -inf", vectorH, 0, 0, false, -inf},    {"h nan imaginary", vectorH, 1, 2, true, nan},
        {"h inf", vectorH, 1, 0, false, inf},            {"matrix h -inf", matrixH, 1, 5, false, -inf},
        {"extern h nan", {1, 4, true, 2, 4, true, {}, {}, {}, {}}, 1, 7, true, nan},
    };
    for (const PoisonCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<mxArray *> args = buildArgs(c.shape);
        double *part = c.imaginary ? mxGetPi(args[c.argument]) : mxGetPr(args[c.argument]);
        part[c.element] = c.value;
        GatewayCall call = callGateway(args, 3);
        EXPECT_EQ(call.output, std::string(c.argument == 0 ? "kandata" : "h") +
                                   " holds a value that is not finite (NaN or Inf)  Quitting\n");
        EXPECT_TRUE(noResults(call));
        releaseCall(call);
    }
    // Finite extremes run: distances overflow, no state is reached, and every
    // output is still defined.
    std::vector<mxArray *> args = buildArgs(vectorH);
    mxGetPr(args[0])[3] = 1e308;
    mxGetPi(args[1])[0] = -1e308;
    GatewayCall call = callGateway(args, 3);
    EXPECT_EQ(call.output, "");
    ASSERT_NE(call.results[0], nullptr);
    for (size_t t = 0; t < 20; ++t) {
        const double bit = mxGetPr(call.results[0])[t];
        EXPECT_TRUE(bit == 0.0 || bit == 1.0) << t;
    }
    releaseCall(call);
}

// H-points beyond the 32-bit range are clamped (not-a-number to the smallest
// value) and then meet the placement checks like any other.
TEST(Hardening, HPointsThatDoNotFitAreClampedAndChecked)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CallShape shape = {1, 40, true, 3, 3, true, {}, {}, {0, 1, 1, 0, 0}, {nan, 20, 1e300}};
    GatewayCall call = callGateway(buildArgs(shape), 3);
    EXPECT_NE(call.output.find("-2147483648  "), std::string::npos) << call.output;
    EXPECT_NE(call.output.find("2147483647  "), std::string::npos) << call.output;
    EXPECT_NE(call.results[0], nullptr);
    releaseCall(call);
}

// A call whose working storage exceeds the physical memory is refused before
// it allocates anything or creates a result; one that fits runs.
TEST(Hardening, CallsLargerThanPhysicalMemoryAreRefused)
{
    // 9 taps, 256 states, 4000 samples: the reference outputs alone take
    // 2 * 256 * 4000 * 16 bytes, about 31 MiB.
    const CallShape shape = {1, 4000, true, 1, 9, true, {}, {}, {0, 2, 1, 0, 0}, {}};
    fakeSetPhysicalMemory(16u << 20);
    fakeFailAllocation(0);
    GatewayCall refused = callGateway(buildArgs(shape), 3);
    const long allocations = fakeAllocationCount();
    fakeSetPhysicalMemory(0);
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(noResults(refused));
    EXPECT_EQ(refused.output.rfind("Working storage of ", 0), 0u) << refused.output;
    EXPECT_TRUE(endsWith(refused.output, " MiB exceeds the physical memory of 16 MiB  Quitting\n")) << refused.output;
    releaseCall(refused);

    fakeSetPhysicalMemory(1u << 30);
    CallShape sova = shape;
    sova.flags[1] = 1;
    GatewayCall fits = callGateway(buildArgs(sova), 3);
    fakeSetPhysicalMemory(0);
    EXPECT_EQ(fits.output.find("Quitting"), std::string::npos);
    EXPECT_NE(fits.results[2], nullptr);
    releaseCall(fits);
}

namespace {

struct CallRecord {
    std::string output;
    std::vector<double> values; // every result, real then imaginary parts
};

CallRecord recordCall(const CallShape &shape, int nlhs)
{
    GatewayCall call = callGateway(buildArgs(shape), nlhs);
    CallRecord record;
    record.output = call.output;
    for (mxArray *result : call.results) {
        if (result == nullptr) {
            continue;
        }
        const size_t n = mxGetM(result) * mxGetN(result);
        record.values.insert(record.values.end(), mxGetPr(result), mxGetPr(result) + n);
        if (mxIsComplex(result)) {
            record.values.insert(record.values.end(), mxGetPi(result), mxGetPi(result) + n);
        }
    }
    releaseCall(call);
    return record;
}

bool sameRecord(const CallRecord &a, const CallRecord &b)
{
    return a.output == b.output && a.values.size() == b.values.size() &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

} // namespace

// Calls running at once on several threads give what they give one after
// another: nothing of one call is kept where another can see it.
TEST(Hardening, ConcurrentCallsMatchSerialCalls)
{
    std::vector<CallShape> shapes;
    for (double detector : {0.0, 1.0, 2.0}) {
        for (double debugLevel : {0.0, 2.0}) {
            shapes.push_back({1, 60, true, 1, 4, true, {1, 0}, {0, 0, 0}, {-1, detector, 2, 0, debugLevel}, {}});
            shapes.push_back({60, 1, true, 4, 3, true, {}, {}, {0, detector, 1, 0, debugLevel}, {0, 30, 59}});
            shapes.push_back({1, 60, true, 3, 3, true, {}, {1}, {0, detector, 1, 1, debugLevel}, {10, 30, 50}});
            shapes.push_back({1, 30, true, 5, 30, true, {}, {}, {0, detector, 1, 0, debugLevel}, {}});
        }
    }
    std::vector<CallRecord> serial;
    for (const CallShape &shape : shapes) {
        serial.push_back(recordCall(shape, 3));
    }
    constexpr int THREADS = 8;
    constexpr int CALLS_PER_THREAD = 48;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t]() {
            for (int k = 0; k < CALLS_PER_THREAD; ++k) {
                const size_t which = static_cast<size_t>(t * 7 + k) % shapes.size();
                if (!sameRecord(recordCall(shapes[which], 3), serial[which])) {
                    ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
    }
}

namespace {

// Calls of every kind: each detector and channel mode, hand-overs, unusable
// h-points, tails, refusals before and after the shapes are known.
std::vector<CallShape> callsOfEveryKind()
{
    std::vector<CallShape> shapes;
    for (double detector : {0.0, 1.0, 2.0}) {
        shapes.push_back({1, 12, true, 1, 3, true, {1, 0}, {0}, {0, detector, 1, 0, 0}, {}});
        shapes.push_back({12, 1, true, 3, 3, true, {}, {}, {-1, detector, 2, 0, 0}, {}});
        shapes.push_back({1, 12, true, 3, 3, true, {}, {1}, {0, detector, 1, 1, 0}, {2, 5, 9}});
        shapes.push_back({1, 12, true, 2, 3, true, {}, {}, {0, detector, 1, 0, 0}, {2, 5, 9}});  // handed over
        shapes.push_back({1, 12, true, 2, 3, true, {}, {}, {0, detector, 1, 1, 0}, {0, 5, 11}}); // handed back
        shapes.push_back({1, 12, true, 2, 3, true, {}, {}, {0, detector, 1, 0, 3}, {5, 3, 1}});  // unusable
        shapes.push_back({1, 6, true, 2, 6, true, {1}, {0}, {0, detector, 1, 0, 0}, {}});        // extern
    }
    shapes.push_back({1, 12, true, 3, 3, true, {}, {}, {}, {1, 2}});            // h-point count
    shapes.push_back({1, 12, false, 1, 3, true, {}, {}, {}, {}});              // real kandata
    shapes.push_back({1, 12, true, 1, 10, true, {}, {}, {}, {}});              // ten taps
    shapes.push_back({1, 12, true, 0, 5, true, {}, {}, {}, {}});               // h without rows
    shapes.push_back({0, 4, true, 1, 3, true, {}, {}, {}, {}});                // kandata without rows
    shapes.push_back({1, 12, true, 1, 3, true, {}, {}, {3}, {}});              // bad flag
    shapes.push_back({1, 2, true, 1, 3, true, {1, 0, 1}, {}, {}, {}});         // tail
    shapes.push_back({1, 2, true, 3, 4, true, {}, {}, {}, {}});                // snapshots do not fit
    return shapes;
}

} // namespace

// The results are the first storage a call creates: a host that cannot
// create one of them ends the call there (MATLAB) or throws (Octave, and the
// fake host), and the module then holds nothing of its own, so nothing can
// leak whatever the host does next.
TEST(DecodingRun, AHostThatCannotCreateAResultFindsTheModuleHoldingNothing)
{
    long aborted = 0;
    for (const CallShape &shape : callsOfEveryKind()) {
        for (int nlhs = 1; nlhs <= 3; ++nlhs) {
            fakeFailArrayCreation(0);
            fakeFailAllocation(0);
            GatewayCall complete = callGateway(buildArgs(shape), nlhs);
            const long creations = fakeArrayCreationCount();
            releaseCall(complete);
            for (long k = 1; k <= creations; ++k) {
                SCOPED_TRACE(testing::Message() << "h " << shape.hRows << "x" << shape.hCols << ", nlhs " << nlhs
                                                << ", creation " << k);
                std::vector<mxArray *> args = buildArgs(shape);
                std::vector<const mxArray *> rhs(args.begin(), args.end());
                std::vector<mxArray *> results(3, nullptr);
                fakeFailAllocation(0);
                fakeFailArrayCreation(k);
                bool thrown = false;
                try {
                    mexFunction(nlhs, results.data(), static_cast<int>(rhs.size()), rhs.data());
                } catch (const FakeHostAbort &abort) {
                    thrown = true;
                    EXPECT_EQ(abort.creation, k);
                }
                fakeFailArrayCreation(0);
                EXPECT_TRUE(thrown);
                EXPECT_EQ(fakeAllocationCount(), 0) << "the module had storage of its own";
                fakeClearOutput();
                // The host releases what it created for the ended call.
                destroyAll(results);
                destroyAll(args);
                ++aborted;
            }
        }
    }
    EXPECT_GT(aborted, 0);
    fakeFailArrayCreation(0);
}

// A call reads the shape of every argument without asking a complex array
// for its columns before its data: Octave 7 would allocate that shape and
// lose it, every call, for every such argument.
TEST(HostLeak, NoColumnQueryOfAComplexArgumentBeforeItsData)
{
    std::vector<CallShape> shapes = callsOfEveryKind();
    // Complex optional arguments and empty complex arrays as well.
    shapes.push_back({1, 12, true, 0, 0, true, {}, {}, {}, {}});
    shapes.push_back({1, 0, true, 1, 3, true, {}, {}, {}, {}});
    for (const CallShape &shape : shapes) {
        for (int nlhs = 0; nlhs <= 3; ++nlhs) {
            for (bool complexOptions : {false, true}) {
                SCOPED_TRACE(testing::Message() << "h " << shape.hRows << "x" << shape.hCols << ", ndata "
                                                << shape.dataRows * shape.dataCols << ", nlhs " << nlhs);
                std::vector<mxArray *> args = buildArgs(shape);
                if (complexOptions) {
                    for (size_t position = 2; position < args.size(); ++position) {
                        const mxArray *given = args[position];
                        std::vector<double> re(mxGetPr(given), mxGetPr(given) + mxGetNumberOfElements(given));
                        const std::vector<double> im(re.size(), 0.25);
                        mxArray *replacement = makeArray(mxGetM(given), mxGetNumberOfElements(given) /
                                                                            (mxGetM(given) ? mxGetM(given) : 1),
                                                         re, &im);
                        mxDestroyArray(args[position]);
                        args[position] = replacement;
                    }
                }
                for (const mxArray *arg : args) {
                    fakeForgetDataAccess(arg);
                }
                fakeResetColumnQueries();
                GatewayCall call = callGateway(args, nlhs);
                EXPECT_EQ(fakeColumnQueriesBeforeData(), 0) << call.output;
                releaseCall(call);
            }
        }
    }
}

namespace {

// The smallest physical memory with which a call is not refused for its
// storage: exactly the storage the run plans for it. A call that passes the
// check ends at its first allocation, which fails on purpose.
uint64_t plannedStorage(const CallShape &shape)
{
    uint64_t low = 1;                  // refused
    uint64_t high = uint64_t{1} << 40; // passes
    while (high - low > 1) {
        fakeFailAllocation(1);
        const uint64_t middle = low + (high - low) / 2;
        fakeSetPhysicalMemory(middle);
        GatewayCall call = callGateway(buildArgs(shape), 3);
        const bool refused = call.output.find("Working storage of ") != std::string::npos;
        releaseCall(call);
        (refused ? low : high) = middle;
    }
    fakeFailAllocation(0);
    fakeSetPhysicalMemory(0);
    return high;
}

} // namespace

// The storage check adds each detector's own estimate and the channel's
// working storage to the run's containers: between calls that differ only
// in the detector, or only in the way the snapshots become a trajectory,
// the planned storage differs by exactly the difference of those estimates.
TEST(DecodingRun, StorageCheckAddsTheDetectorsAndTheChannelsOwnEstimates)
{
    const int32_t ndata = 300;
    const int32_t states = 8; // 4 taps
    const CallShape viterbi = {1, 300, true, 4, 3, true, {}, {}, {0, 0, 1, 0, 0}, {}};
    CallShape sova = viterbi;
    sova.flags[1] = 1;
    CallShape map = viterbi;
    map.flags[1] = 2;
    CallShape extrapolated = viterbi;
    extrapolated.flags[3] = 1;
    const uint64_t base = plannedStorage(viterbi);
    // The hard detector writes the paths straight from its decisions; the
    // other two keep an array of the decided bits besides.
    const uint64_t bitsArray = qarsim::intVectorStorageBytes(ndata);
    EXPECT_EQ(plannedStorage(sova) - base,
              qarsim::sovaWorkingBytes(states, ndata, qarsim::chooseKernel(std::getenv("QARSIM_KERNEL"))) -
                  qarsim::viterbiWorkingBytes(states, ndata) + bitsArray);
    EXPECT_EQ(plannedStorage(map) - base,
              qarsim::maxLogMapWorkingBytes(states, ndata) - qarsim::viterbiWorkingBytes(states, ndata) + bitsArray);
    const qarsim::HPoints none{0, nullptr};
    EXPECT_EQ(plannedStorage(extrapolated) - base,
              qarsim::cirWorkingBytes(qarsim::planCirTrajectory(qarsim::CIR_EXTRAPOLATION, 3, ndata, none)) -
                  qarsim::cirWorkingBytes(qarsim::planCirTrajectory(qarsim::CIR_INTERPOLATION, 3, ndata, none)));
    // The estimates grow with the states and the samples.
    CallShape wider = viterbi;
    wider.hRows = 6;
    CallShape longer = viterbi;
    longer.dataCols = 600;
    EXPECT_GT(plannedStorage(wider), base);
    EXPECT_GT(plannedStorage(longer), base);
    EXPECT_GT(base, static_cast<uint64_t>(ndata) * (3 * sizeof(int32_t) + sizeof(int32_t) + sizeof(double)));
}

// The host leaves the paths, and the soft values of the hard detector,
// unfilled: every element of every result is written by the call, for
// every detector, with and without tails, for blocks that end inside, at
// and after a word of 32 decisions. The hard detector's soft values are
// all 1.0.
TEST(DecodingRun, EveryElementOfTheResultsIsWritten)
{
    for (double detector : {0.0, 1.0, 2.0}) {
        for (size_t ndata : {1u, 31u, 32u, 33u, 64u, 97u}) {
            for (bool tails : {false, true}) {
                for (int nlhs : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << "detector " << detector << ", ndata " << ndata << ", tails "
                                                    << tails << ", " << nlhs << " results");
                    CallShape shape = {1, ndata, true, 1, 3, true, {}, {}, {0, detector, 1, 0, 0}, {}};
                    if (tails && ndata >= 2) {
                        shape.init = {1, 0};
                        shape.out = {0, 1};
                    }
                    GatewayCall call = callGateway(buildArgs(shape), nlhs);
                    for (int slot = 0; slot < nlhs; ++slot) {
                        const mxArray *result = call.results[static_cast<size_t>(slot)];
                        ASSERT_NE(result, nullptr) << "result " << slot;
                        const size_t count = mxGetNumberOfElements(result);
                        for (const double *part : {mxGetPr(result), mxGetPi(result)}) {
                            for (size_t k = 0; part != nullptr && k < count; ++k) {
                                uint64_t bits;
                                std::memcpy(&bits, &part[k], sizeof bits);
                                ASSERT_NE(bits, FAKE_UNINIT_BITS) << "result " << slot << " element " << k;
                            }
                        }
                        if (slot == 1 && detector == 0.0) {
                            for (size_t k = 0; k < count; ++k) {
                                ASSERT_EQ(mxGetPr(result)[k], 1.0) << "element " << k;
                            }
                        }
                    }
                    releaseCall(call);
                }
            }
        }
    }
}

// The storage a call plans for holds what it really obtains at its peak
// (the module's own storage, which the fake allocator counts, plus the
// results, which the host holds), and not grossly more: within a tenth and
// a few KiB of the peak.
TEST(DecodingRun, PlannedStorageHoldsThePeakOfTheCall)
{
    struct PeakCase {
        const char *name;
        CallShape shape;
    };
    std::vector<PeakCase> cases;
    for (double detector : {0.0, 1.0, 2.0}) {
        cases.push_back({"vector h", {1, 2000, true, 1, 5, true, {1, 0}, {0}, {0, detector, 1, 0, 0}, {}}});
        cases.push_back({"interpolation", {1, 1500, true, 4, 6, true, {}, {}, {0, detector, 1, 0, 0}, {}}});
        cases.push_back({"extrapolation", {1, 1500, true, 4, 6, true, {}, {}, {0, detector, 1, 1, 0}, {}}});
        cases.push_back({"extern", {1, 300, true, 7, 300, true, {}, {}, {0, detector, 1, 0, 0}, {}}});
        cases.push_back({"ten taps", {1, 200, true, 10, 3, true, {}, {}, {0, detector, 1, 0, 0}, {}}});
    }
    for (const PeakCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", detector " << c.shape.flags[1]);
        const uint64_t planned = plannedStorage(c.shape);
        std::vector<mxArray *> args = buildArgs(c.shape);
        // Only the Max-Log-MAP dump is printed; the test host keeps it.
        fakeResetPeakBytes();
        const int64_t before = fakeLiveBytes();
        GatewayCall call = callGateway(args, 3);
        const uint64_t peak = static_cast<uint64_t>(fakePeakBytes() - before);
        ASSERT_NE(call.results[2], nullptr) << call.output.substr(0, 200);
        const uint64_t samples = c.shape.dataCols;
        // The third result has a row per tap: the elements of a vector h.
        const uint64_t taps = c.shape.hRows == 1 ? c.shape.hCols : c.shape.hRows;
        const uint64_t results = 2 * samples * sizeof(double) + taps * samples * 2 * sizeof(double);
        releaseCall(call);
        EXPECT_LE(peak + results, planned);
        EXPECT_LE(planned, (peak + results) + (peak + results) / 10 + 8192)
            << "planned " << planned << ", peak " << peak << " + results " << results;
        RecordProperty(std::string(c.name) + " detector " + std::to_string(static_cast<int>(c.shape.flags[1])),
                       std::to_string(planned) + " planned, " + std::to_string(peak + results) + " peak");
    }
}
