// Coverage-guided fuzzing of the gateway through the fake host: the input
// bytes become one call [paths, soft, cir] = qarsim(...) with 0..7 arguments
// of any shape, class, complexity and value, sometimes with one allocation
// made to fail. Besides the sanitizers, every call is checked for what the
// caller relies on: the arguments are left untouched, nothing is written past
// the result slots, the results have the shapes of the call, the decided
// paths hold symbols only, and a failed allocation leaves no result behind.
//
// Input layout, read front to back; a byte past the end reads as 0:
//   nrhs % 8, nlhs % 4, fault byte (>= 240: the number of the allocation to
//   fail follows; its value % 3 picks the add-compare-select kernel:
//   generic, AVX2, AVX-512, or the best the CPU has when it lacks that one),
//   then per argument a header of five bytes
//     class  (< 232 double, otherwise one of the other classes)
//     form   (bit 0 flips the complexity: kandata and h default to complex,
//             the others to real; (form >> 4) == 15 marks the array sparse)
//     kind   (% 8: 0-3 row vector, 4-5 column vector, 6 empty, 7 matrix)
//     d, e   (lengths, by argument, see decodeShape; a byte >= 248 gives a
//             length near ndata, or near the columns of h for the h-points)
//   and after all headers the values of every argument, column-major, the
//   imaginary parts after the real ones, one value byte each (decodeValue):
//   below 192 the integers 0..95 and -1..-96, in steps of 1/8 for kandata
//   and h; 192..254 special values (NaN, infinities, extremes, 32-bit
//   limits, ndata-1 and the like); 255 followed by the eight bytes of a
//   double.
//
// The seeds in corpus/ reach every detector in every channel mode; they were
// written with this Python 3 snippet, run in tests/fuzz:
//
//   import os, random
//   def arg(kind, d, e=0): return bytes([0, 0, kind, d, e])  # double, default complexity
//   def seed(name, ndata, h_rows, h_cols, det, strategy, hpoints=()):
//       rnd = random.Random(name)
//       samples = bytes(rnd.randrange(0, 24) for _ in range(2 * ndata + 2 * h_rows * h_cols))
//       h = arg(0, h_cols) if h_rows == 1 else arg(7, h_rows, 251 if h_cols == ndata else h_cols)
//       head = bytes([6, 3, 0]) + arg(0, ndata) + h + arg(0, 2) + arg(0, 2) + arg(0, 5) + arg(0, len(hpoints))
//       flags = bytes([0, det, 1, strategy, det])  # debug level = detector
//       body = samples + bytes([1, 0, 0, 1]) + flags + bytes(hpoints)
//       open(os.path.join('corpus', name), 'wb').write(head + body)
//   for det in range(3):
//       seed(f'vector-{det}', 24, 1, 3, det, 0)
//       seed(f'interpolation-{det}', 24, 3, 3, det, 0)
//       seed(f'interpolation-hpoints-{det}', 24, 2, 3, det, 0, (0, 11, 23))
//       seed(f'extrapolation-{det}', 24, 3, 3, det, 1)
//       seed(f'extrapolation-hpoints-{det}', 24, 2, 3, det, 1, (5, 12, 18))
//       seed(f'extern-{det}', 12, 2, 12, det, 0)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "detectors/kernels/acs_kernels.h"
#include "gateway/decoding_run.h"
#include "gateway/run_settings.h"
#include "mex.h"

namespace {

constexpr int MAX_ARGUMENTS = 7;
constexpr int MAX_RESULTS = 3;
constexpr size_t MAX_SAMPLES = 400;
// Samples times trellis states a call may cost, so that one call stays short.
constexpr size_t STATE_SAMPLE_BUDGET = 4096;
constexpr size_t MIN_SAMPLE_BUDGET = 8;
constexpr double SAMPLE_STEP = 0.125;
constexpr uint8_t RAW_VALUE_BYTE = 255;
constexpr uint8_t FIRST_SPECIAL_BYTE = 192;
constexpr uint8_t FAULT_BYTE = 240;
const std::string OUT_OF_MEMORY_MESSAGE = "Out of memory  Quitting\n";

enum ArgumentRole { ROLE_KANDATA, ROLE_H, ROLE_INIT, ROLE_OUT, ROLE_FLAGS, ROLE_HPOINTS, ROLE_EXTRA };

enum ShapeKind { SHAPE_ROW, SHAPE_COLUMN, SHAPE_EMPTY, SHAPE_MATRIX };

struct ByteReader {
    const uint8_t *data;
    size_t size;
    size_t position;
};

struct ArgumentPlan {
    FakeClass elementClass;
    bool complex;
    bool sparse;
    ShapeKind kind;
    uint8_t d;
    uint8_t e;
    size_t rows;
    size_t cols;
};

// What the values of an argument may refer to, and the step of its plain
// values (1/8 for samples and taps, 1 for the integers of the other
// arguments).
struct ValueContext {
    size_t ndata;
    size_t hCols;
    double step;
};

// A saved copy of an argument, to find writes into it.
struct ArgumentCopy {
    size_t count;
    std::vector<double> re;
    std::vector<double> im;
};

uint8_t takeByte(ByteReader &reader)
{
    if (reader.position >= reader.size) {
        return 0;
    }
    return reader.data[reader.position++];
}

[[noreturn]] void failCheck(const char *what)
{
    std::fprintf(stderr, "qarsim fuzz check failed: %s\n", what);
    std::abort();
}

FakeClass decodeClass(uint8_t b)
{
    if (b < 232) {
        return FakeClass::DOUBLE;
    }
    const FakeClass others[] = {FakeClass::SINGLE, FakeClass::INT32, FakeClass::LOGICAL, FakeClass::CHAR,
                                FakeClass::CELL};
    return others[(b - 232) % 5];
}

ShapeKind decodeKind(uint8_t b)
{
    switch (b % 8) {
    case 0:
    case 1:
    case 2:
    case 3:
        return SHAPE_ROW;
    case 4:
    case 5:
        return SHAPE_COLUMN;
    case 6:
        return SHAPE_EMPTY;
    default:
        return SHAPE_MATRIX;
    }
}

// A length near a reference: bytes 248..255 give reference-3 .. reference+4.
size_t relativeLength(uint8_t b, size_t reference, size_t otherwise)
{
    if (b >= 248) {
        const long length = static_cast<long>(reference) + static_cast<long>(b) - 251;
        return length < 0 ? 0 : static_cast<size_t>(length);
    }
    return otherwise;
}

size_t vectorLengthFor(ArgumentRole role, uint8_t d, uint8_t e, const ValueContext &context)
{
    switch (role) {
    case ROLE_KANDATA:
        return static_cast<size_t>(d) + 256 * static_cast<size_t>(e & 1);
    case ROLE_H:
        return d % 12;
    case ROLE_INIT:
    case ROLE_OUT:
        return relativeLength(d, context.ndata, d % 16);
    case ROLE_FLAGS:
        return d % 8;
    case ROLE_HPOINTS:
        return relativeLength(d, context.hCols, d % 12);
    default:
        return d % 4;
    }
}

void decodeShape(ArgumentRole role, ArgumentPlan &plan, const ValueContext &context)
{
    switch (plan.kind) {
    case SHAPE_ROW:
        plan.rows = 1;
        plan.cols = vectorLengthFor(role, plan.d, plan.e, context);
        return;
    case SHAPE_COLUMN:
        plan.rows = vectorLengthFor(role, plan.d, plan.e, context);
        plan.cols = 1;
        return;
    case SHAPE_EMPTY:
        // 0 x n or n x 0, n from 0 to 2.
        plan.rows = (plan.e & 1) != 0 ? plan.d % 3 : 0;
        plan.cols = (plan.e & 1) != 0 ? 0 : plan.d % 3;
        return;
    case SHAPE_MATRIX:
        if (role == ROLE_H) {
            // Taps x snapshots: up to 11 rows, the columns often near ndata.
            plan.rows = plan.d % 12;
            plan.cols = relativeLength(plan.e, context.ndata, plan.e % 12);
        } else {
            plan.rows = 1 + plan.d % 4;
            plan.cols = 1 + plan.e % 4;
        }
        return;
    }
}

// The trellis states a call with this h would run (2^(taps-1), taps capped
// at 10), for the cost budget only.
size_t statesFor(const ArgumentPlan &h)
{
    size_t taps = h.rows;
    if (h.rows == 1 || h.cols == 1) {
        taps = h.rows > h.cols ? h.rows : h.cols;
    }
    if (taps < 1) {
        taps = 1;
    }
    if (taps > 10) {
        taps = 10;
    }
    return static_cast<size_t>(1) << (taps - 1);
}

double specialValue(uint8_t index, const ValueContext &context)
{
    const double ndata = static_cast<double>(context.ndata);
    const double hCols = static_cast<double>(context.hCols);
    const double table[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        2.0,
        3.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e308,
        -1e308,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        -std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        1e-300,
        1e-10,
        2147483648.0,  // 2^31
        -2147483648.0, // -2^31
        2147483647.0,
        -2147483649.0,
        2147483648.5,
        4294967296.0, // 2^32
        1e10,
        -1e10,
        9007199254740992.0, // 2^53
        -9007199254740992.0,
        9223372036854775808.0, // 2^63
        -9223372036854775808.0,
        1e20,
        -1e20,
        0.5,
        -0.5,
        0.999999999,
        -0.999999999,
        1.5,
        -1.5,
        2.5,
        -2.0,
        -3.0,
        4.0,
        9.0,
        10.0,
        11.0,
        512.0,
        ndata - 1.0,
        ndata,
        ndata + 1.0,
        ndata - 2.0,
        ndata - 0.5,
        std::floor(ndata / 2.0),
        -ndata,
        hCols - 1.0,
        hCols,
        hCols + 1.0,
        1.0 + 1e-15,
        1e-5,
        1e5,
        -1e5,
        255.0,
    };
    constexpr size_t count = sizeof(table) / sizeof(table[0]);
    return table[index % count];
}

double decodeValue(ByteReader &reader, const ValueContext &context)
{
    const uint8_t b = takeByte(reader);
    if (b < FIRST_SPECIAL_BYTE) {
        const int q = b < 96 ? static_cast<int>(b) : 95 - static_cast<int>(b);
        return static_cast<double>(q) * context.step;
    }
    if (b == RAW_VALUE_BYTE) {
        uint8_t raw[sizeof(double)];
        for (uint8_t &byte : raw) {
            byte = takeByte(reader);
        }
        double value;
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
    return specialValue(static_cast<uint8_t>(b - FIRST_SPECIAL_BYTE), context);
}

mxArray *buildArgument(ByteReader &reader, const ArgumentPlan &plan, const ValueContext &context)
{
    mxArray *array = fakeCreateArray(plan.rows, plan.cols, plan.complex, plan.elementClass, plan.sparse);
    const size_t count = plan.rows * plan.cols;
    double *pr = mxGetPr(array);
    for (size_t i = 0; i < count; ++i) {
        pr[i] = decodeValue(reader, context);
    }
    double *pi = mxGetPi(array);
    if (pi != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            pi[i] = decodeValue(reader, context);
        }
    }
    return array;
}

ArgumentCopy copyArgument(const mxArray *array)
{
    ArgumentCopy copy;
    copy.count = mxGetM(array) * mxGetN(array);
    const double *pr = mxGetPr(array);
    const double *pi = mxGetPi(array);
    if (pr != nullptr) {
        copy.re.assign(pr, pr + copy.count);
    }
    if (pi != nullptr) {
        copy.im.assign(pi, pi + copy.count);
    }
    return copy;
}

bool sameStorage(const std::vector<double> &saved, const double *now, size_t count)
{
    if (saved.empty()) {
        return now == nullptr || count == 0;
    }
    return now != nullptr && std::memcmp(saved.data(), now, count * sizeof(double)) == 0;
}

bool unchanged(const ArgumentCopy &copy, const mxArray *array)
{
    return mxGetM(array) * mxGetN(array) == copy.count && sameStorage(copy.re, mxGetPr(array), copy.count) &&
           sameStorage(copy.im, mxGetPi(array), copy.count);
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Taps of h as the run counts them: the length of a vector, the rows of a
// matrix.
size_t tapsOf(const mxArray *h)
{
    const size_t rows = mxGetM(h);
    const size_t cols = mxGetN(h);
    if (rows == 1 || cols == 1) {
        return rows > cols ? rows : cols;
    }
    return rows;
}

void checkResults(const std::vector<mxArray *> &plhs, const std::vector<mxArray *> &args, const std::string &output,
                  long failingAllocation)
{
    bool anyResult = false;
    for (mxArray *result : plhs) {
        anyResult = anyResult || result != nullptr;
    }
    if (!anyResult) {
        return;
    }
    if (args.size() < 2) {
        failCheck("results from a call without kandata and h");
    }
    if (endsWith(output, OUT_OF_MEMORY_MESSAGE)) {
        failCheck("results left after running out of memory");
    }
    if (failingAllocation != 0 && fakeAllocationCount() >= failingAllocation) {
        failCheck("results left after a failed allocation");
    }
    const mxArray *kandata = args[0];
    const size_t dataRows = mxGetM(kandata);
    const size_t dataCols = mxGetN(kandata);
    const size_t ndata = dataRows * dataCols;
    for (size_t slot = 0; slot < plhs.size(); ++slot) {
        const mxArray *result = plhs[slot];
        if (result == nullptr) {
            continue;
        }
        if (!mxIsDouble(result) || mxIsSparse(result)) {
            failCheck("a result that is not a full double array");
        }
        if (slot < 2) {
            if (mxGetM(result) != dataRows || mxGetN(result) != dataCols || mxIsComplex(result)) {
                failCheck("paths or soft values not shaped like kandata");
            }
        } else if (mxGetM(result) != tapsOf(args[1]) || mxGetN(result) != ndata || !mxIsComplex(result)) {
            failCheck("CIR result not taps x ndata complex");
        }
    }
    if (plhs[0] != nullptr) {
        // Decided symbols of either alphabet, or zeros where the run ended
        // after creating its results.
        const double *paths = mxGetPr(plhs[0]);
        for (size_t t = 0; t < ndata; ++t) {
            if (paths[t] != 0.0 && paths[t] != 1.0 && paths[t] != -1.0) {
                failCheck("a decided path value that is no symbol");
            }
        }
    }
}

void checkFailedAllocationReported(const std::string &output, long failingAllocation)
{
    if (failingAllocation != 0 && fakeAllocationCount() >= failingAllocation &&
        !endsWith(output, OUT_OF_MEMORY_MESSAGE)) {
        failCheck("a failed allocation that was not reported");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ByteReader reader{data, size, 0};
    const int nrhs = takeByte(reader) % (MAX_ARGUMENTS + 1);
    const int nlhs = takeByte(reader) % (MAX_RESULTS + 1);
    long failingAllocation = 0;
    const uint8_t faultByte = takeByte(reader);
    if (faultByte >= FAULT_BYTE) {
        const uint8_t where = takeByte(reader);
        // Mostly one of the first allocations; sometimes one deep in a run,
        // which a call may never reach.
        failingAllocation = where < 128 ? 1 + where % 32 : 1 + (where % 128) * 24 + takeByte(reader) % 24;
    }

    std::vector<ArgumentPlan> plans(static_cast<size_t>(nrhs));
    for (int i = 0; i < nrhs; ++i) {
        ArgumentPlan &plan = plans[static_cast<size_t>(i)];
        plan.elementClass = decodeClass(takeByte(reader));
        const uint8_t form = takeByte(reader);
        const bool complexByDefault = i == ROLE_KANDATA || i == ROLE_H;
        plan.complex = ((form & 1) != 0) != complexByDefault;
        plan.sparse = (form >> 4) == 15;
        plan.kind = decodeKind(takeByte(reader));
        plan.d = takeByte(reader);
        plan.e = takeByte(reader);
    }

    // Shapes in order of dependence: kandata (within the cost budget of the
    // taps of h, which never depend on ndata), h (columns relative to
    // ndata), then the rest.
    ValueContext context{0, 0, 1.0};
    if (nrhs >= 1) {
        decodeShape(ROLE_KANDATA, plans[0], context);
        size_t budget = MAX_SAMPLES;
        if (nrhs >= 2) {
            ArgumentPlan h = plans[1];
            decodeShape(ROLE_H, h, context);
            budget = STATE_SAMPLE_BUDGET / statesFor(h);
        }
        if (budget < MIN_SAMPLE_BUDGET) {
            budget = MIN_SAMPLE_BUDGET;
        }
        if (budget > MAX_SAMPLES) {
            budget = MAX_SAMPLES;
        }
        if (plans[0].rows > budget) {
            plans[0].rows = budget;
        }
        if (plans[0].cols > budget) {
            plans[0].cols = budget;
        }
        context.ndata = plans[0].rows * plans[0].cols;
    }
    if (nrhs >= 2) {
        decodeShape(ROLE_H, plans[1], context);
        context.hCols = plans[1].cols;
    }
    for (int i = 2; i < nrhs; ++i) {
        decodeShape(static_cast<ArgumentRole>(i), plans[static_cast<size_t>(i)], context);
    }

    std::vector<mxArray *> args;
    std::vector<ArgumentCopy> copies;
    for (int i = 0; i < nrhs; ++i) {
        context.step = i == ROLE_KANDATA || i == ROLE_H ? SAMPLE_STEP : 1.0;
        args.push_back(buildArgument(reader, plans[static_cast<size_t>(i)], context));
        copies.push_back(copyArgument(args.back()));
    }

    // Exactly as many slots as the host provides (at least one), so that a
    // write past them is a heap overflow.
    std::vector<mxArray *> plhs(static_cast<size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    std::vector<const mxArray *> prhs(args.begin(), args.end());
    fakeClearOutput();
    fakeFailAllocation(failingAllocation);
    // The gateway's two steps, as mexFunction takes them, with the kernel
    // variant of the input instead of the one QARSIM_KERNEL asks for.
    qarsim::RunSettings settings;
    if (qarsim::readRunSettings(nrhs, prhs.data(), settings)) {
        const char *const variants[] = {"generic", "avx2", "avx512"};
        settings.kernel = qarsim::chooseKernel(variants[faultByte % 3]);
        qarsim::runDecoding(nlhs, plhs.data(), prhs.data(), settings);
    }
    const std::string output = fakeTakeOutput();
    if (std::getenv("QARSIM_FUZZ_ECHO") != nullptr) {
        std::fprintf(stderr, "nrhs=%d nlhs=%d fail=%ld allocations=%ld\n%s", nrhs, nlhs, failingAllocation,
                     fakeAllocationCount(), output.c_str());
    }

    for (int i = 0; i < nrhs; ++i) {
        if (!unchanged(copies[static_cast<size_t>(i)], args[static_cast<size_t>(i)])) {
            failCheck("an argument changed by the call");
        }
    }
    checkFailedAllocationReported(output, failingAllocation);
    checkResults(plhs, args, output, failingAllocation);

    for (mxArray *result : plhs) {
        if (result != nullptr) {
            mxDestroyArray(result);
        }
    }
    for (mxArray *arg : args) {
        mxDestroyArray(arg);
    }
    fakeClearOutput();
    fakeFailAllocation(0);
    return 0;
}
