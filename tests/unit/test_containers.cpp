#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "containers/containers.h"
#include "base/finite_values.h"
#include "detectors/kernels/acs_kernels.h"
#include "mex.h"

using namespace qarsim;

// A fill writes every element of the view and nothing past the end of a
// row: the rows of an owner lie in one block, so a write past a row's end
// would land in the padding up to the next row (or in the next row), where
// no memory checker sees it.
TEST(Containers, FillsSetEveryElementAndNothingElse)
{
    struct Shape {
        int32_t rows;
        int32_t cols;
    };
    const Shape shapes[] = {{2, 3}, {1, 1}, {5, 9}, {3, 64}, {4, 0}, {0, 5}};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
        OwnedComplexMatrix cm;
        OwnedRealMatrix rm;
        OwnedRealVector rv;
        ASSERT_TRUE(createComplexMatrix(shape.rows, shape.cols, cm));
        ASSERT_TRUE(createRealMatrix(shape.rows, shape.cols, rm));
        ASSERT_TRUE(createRealVector(shape.cols, rv));
        const int32_t stride = static_cast<int32_t>(realMatrixRowStride(shape.cols));
        for (double value : {2.5, -1.0, 0.0}) {
            fillComplexMatrix(cm, value);
            fillRealMatrix(rm, value);
            fillRealVector(rv, value);
            for (int32_t r = 0; r < shape.rows; ++r) {
                for (int32_t c = 0; c < stride; ++c) {
                    const double expected = c < shape.cols ? value : 0.0;
                    EXPECT_EQ(cm.re[r][c], expected) << r << ", " << c;
                    EXPECT_EQ(cm.im[r][c], expected) << r << ", " << c;
                    EXPECT_EQ(rm.data[r][c], expected) << r << ", " << c;
                }
            }
            for (int32_t c = 0; c < shape.cols; ++c) {
                EXPECT_EQ(rv.data[c], value) << c;
            }
        }
    }
}

TEST(Containers, HostCopiesAreColumnMajor)
{
    const double pr[6] = {0, 1, 2, 3, 4, 5};
    const double pi[6] = {10, 11, 12, 13, 14, 15};
    OwnedComplexMatrix cm;
    ASSERT_TRUE(createComplexMatrix(2, 3, cm));
    complexMatrixFromHost(cm, pr, pi);
    EXPECT_EQ(cm.re[1][1], 3.0); // host position 3
    EXPECT_EQ(cm.re[0][2], 4.0); // host position 4
    EXPECT_EQ(cm.im[1][1], 13.0);
    double backRe[6] = {};
    double backIm[6] = {};
    complexMatrixToHost(backRe, backIm, cm);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(backRe[k], pr[k]);
        EXPECT_EQ(backIm[k], pi[k]);
    }
    OwnedComplexVector cv;
    ASSERT_TRUE(createComplexVector(3, cv));
    complexVectorFromHost(cv, pr, pi);
    EXPECT_EQ(cv.re[2], 2.0);
    EXPECT_EQ(cv.im[2], 12.0);
    OwnedRealVector rv;
    ASSERT_TRUE(createRealVector(2, rv));
    rv.data[0] = 7.0;
    rv.data[1] = 8.0;
    double dst[2] = {};
    realVectorToHost(dst, rv);
    EXPECT_EQ(dst[1], 8.0);
}

TEST(Containers, PrintFormats)
{
    OwnedIntVector v;
    ASSERT_TRUE(createIntVector(0, v));
    fakeClearOutput();
    printIntVector(v);
    EXPECT_EQ(fakeTakeOutput(), "\n");
    ASSERT_TRUE(createIntVector(2, v));
    v.data[0] = 3;
    v.data[1] = 17;
    printIntVector(v);
    EXPECT_EQ(fakeTakeOutput(), "   3    17  \n");

    OwnedRealMatrix m;
    ASSERT_TRUE(createRealMatrix(0, 3, m));
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), "");
    ASSERT_TRUE(createRealMatrix(2, 0, m));
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), " Row 0\n\n Row 1\n\n");
    ASSERT_TRUE(createRealMatrix(2, 2, m));
    m.data[0][0] = 1.5;
    m.data[0][1] = -2.0;
    m.data[1][0] = 1e300;
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), " Row 0\n1.500000e+00 -2.000000e+00 \n Row 1\n1.000000e+300 0.000000e+00 \n");
}

TEST(Containers, LargeMatrixDumpMatchesPerNumberFormatting)
{
    // The dump is gathered in pieces; its text must equal one "%e " per number.
    OwnedRealMatrix m;
    ASSERT_TRUE(createRealMatrix(7, 1500, m));
    std::string expected;
    char field[64];
    for (int r = 0; r < 7; ++r) {
        std::snprintf(field, sizeof field, " Row %i\n", r);
        expected += field;
        for (int c = 0; c < 1500; ++c) {
            m.data[r][c] = (r + 1) * 1.37e-3 * (c - 700) + (c % 3 == 0 ? 1e300 : 0.0);
            std::snprintf(field, sizeof field, "%e ", m.data[r][c]);
            expected += field;
        }
        expected += "\n";
    }
    fakeClearOutput();
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), expected);
}

// Every double, whatever its exponent, sign or kind, prints as printf's "%e"
// would print it: random bit patterns plus the values where rounding and
// spelling differ most easily.
TEST(Containers, DumpFieldsEqualPrintfForEveryKindOfDouble)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  1e300,
                                  1.2277e301,
                                  0.5,
                                  1.0000005,
                                  1.0000015,
                                  2.5e-7,
                                  9.9999995e5,
                                  9999999.5,
                                  1e99};
    std::mt19937_64 rng(2024);
    for (int k = 0; k < 100000; ++k) {
        const uint64_t pattern = rng();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        values.push_back(value);
    }
    std::uniform_real_distribution<double> metric(0.0, 4e5);
    for (int k = 0; k < 20000; ++k) {
        values.push_back(metric(rng));
    }
    OwnedRealMatrix m;
    ASSERT_TRUE(createRealMatrix(1, static_cast<int32_t>(values.size()), m));
    std::string expected = " Row 0\n";
    char field[64];
    for (size_t c = 0; c < values.size(); ++c) {
        m.data[0][c] = values[c];
        std::snprintf(field, sizeof field, "%e ", values[c]);
        expected += field;
    }
    expected += "\n";
    fakeClearOutput();
    printRealMatrix(m);
    EXPECT_TRUE(fakeTakeOutput() == expected);
}

// ---------------------------------------------------------------------------
// Owners: one zeroed block each, released by the destructor.

static_assert(!std::is_copy_constructible<OwnedComplexMatrix>::value, "owners are not copied");
static_assert(!std::is_copy_assignable<OwnedRealVector>::value, "owners are not copied");
static_assert(std::is_nothrow_move_constructible<OwnedIntMatrix>::value, "owners move");
static_assert(std::is_nothrow_move_assignable<OwnedComplexVector>::value, "owners move");

namespace {

// Every element of a view, visited in row order.
template <typename Visit>
void forEachElement(int32_t rows, int32_t cols, Visit visit)
{
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            visit(r, c);
        }
    }
}

// Rows follow each other at the stride, in row order, each on a 64-byte
// boundary.
template <typename T>
bool rowsInOrder(T *const *table, int32_t rows, int64_t stride)
{
    for (int32_t r = 0; r < rows; ++r) {
        if (table[r] != table[0] + static_cast<size_t>(r) * static_cast<size_t>(stride) ||
            reinterpret_cast<uintptr_t>(table[r]) % 64 != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Row strides written out by hand: whole 64-byte lines, one line more
// where the count of lines would be a multiple of 8.
TEST(Owners, RowStridesAreWholeLinesNeverAMultipleOfEight)
{
    struct StrideCase {
        int32_t cols;
        int64_t real;    // doubles, 8 to a line
        int64_t integer; // int32 elements, 16 to a line
    };
    const StrideCase cases[] = {
        {0, 0, 0},          {1, 8, 16},         {8, 8, 16},           {9, 16, 16},      {16, 16, 16},
        {17, 24, 32},       {25, 32, 32},       {48, 48, 48},         {64, 72, 64},     {128, 136, 144},
        {512, 520, 528},    {1000, 1000, 1008}, {1024, 1032, 1040},   {4096, 4104, 4112},
        {100000, 100000, 100000}, {-3, 0, 0},
    };
    for (const StrideCase &c : cases) {
        SCOPED_TRACE(c.cols);
        EXPECT_EQ(realMatrixRowStride(c.cols), c.real);
        EXPECT_EQ(intMatrixRowStride(c.cols), c.integer);
    }
}

// The block of each owner, written out by hand: row tables of 8-byte
// pointers, then each part starting on a 64-byte boundary of the block,
// matrix rows at their stride.
TEST(Owners, BlockSizesFollowTheLayout)
{
    struct SizeCase {
        const char *type;
        int32_t rows; // ignored for vectors
        int32_t cols; // the count for vectors
        uint64_t bytes;
    };
    const SizeCase cases[] = {
        {"int vector", 0, 5, 20},          {"int vector", 0, 0, 0},
        {"real vector", 0, 5, 40},         {"real vector", 0, 1, 8},
        {"complex vector", 0, 5, 104},     {"complex vector", 0, 8, 128},
        {"complex vector", 0, 0, 0},       {"int matrix", 3, 5, 256},
        {"int matrix", 3, 0, 64},          {"real matrix", 3, 5, 256},
        {"real matrix", 0, 7, 0},          {"real matrix", 8, 1, 576},
        {"real matrix", 9, 1, 704},        {"real matrix", 2, 16, 320},
        {"real matrix", 2, 64, 1216},
        {"real matrix", 2, 17, 448},       {"real matrix", 1, 24, 256},
        {"complex matrix", 3, 5, 448},     {"complex matrix", 4, 8, 576},
        {"complex matrix", 1, 1, 192},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.rows << " x " << c.cols);
        const std::string type = c.type;
        const int64_t before = fakeLiveBytes();
        uint64_t stated = 0;
        size_t held = 0;
        int64_t live = 0;
        if (type == "int vector") {
            OwnedIntVector v;
            ASSERT_TRUE(createIntVector(c.cols, v));
            stated = intVectorStorageBytes(c.cols);
            held = v.blockBytes();
            live = fakeLiveBytes() - before;
        } else if (type == "real vector") {
            OwnedRealVector v;
            ASSERT_TRUE(createRealVector(c.cols, v));
            stated = realVectorStorageBytes(c.cols);
            held = v.blockBytes();
            live = fakeLiveBytes() - before;
        } else if (type == "complex vector") {
            OwnedComplexVector v;
            ASSERT_TRUE(createComplexVector(c.cols, v));
            stated = complexVectorStorageBytes(c.cols);
            held = v.blockBytes();
            live = fakeLiveBytes() - before;
        } else if (type == "int matrix") {
            OwnedIntMatrix m;
            ASSERT_TRUE(createIntMatrix(c.rows, c.cols, m));
            stated = intMatrixStorageBytes(c.rows, c.cols);
            held = m.blockBytes();
            live = fakeLiveBytes() - before;
        } else if (type == "real matrix") {
            OwnedRealMatrix m;
            ASSERT_TRUE(createRealMatrix(c.rows, c.cols, m));
            stated = realMatrixStorageBytes(c.rows, c.cols);
            held = m.blockBytes();
            live = fakeLiveBytes() - before;
        } else {
            OwnedComplexMatrix m;
            ASSERT_TRUE(createComplexMatrix(c.rows, c.cols, m));
            stated = complexMatrixStorageBytes(c.rows, c.cols);
            held = m.blockBytes();
            live = fakeLiveBytes() - before;
        }
        EXPECT_EQ(stated, c.bytes);
        EXPECT_EQ(held, c.bytes);
        EXPECT_EQ(live, static_cast<int64_t>(c.bytes));
        EXPECT_EQ(fakeLiveBytes(), before); // released by the destructor
    }
}

// Every element starts at zero, rows lie in order in one block, and no two
// elements share storage: a distinct value written to each reads back.
// Under the sanitizers and the memory checker, every element also lies
// inside the block.
TEST(Owners, MatricesAreZeroedRowsInOneBlockAndDisjoint)
{
    struct Shape {
        int32_t rows;
        int32_t cols;
    };
    const Shape shapes[] = {{1, 1}, {3, 5}, {7, 13}, {16, 100}, {2, 0}, {0, 4}, {1, 1000}, {64, 512}, {3, 17}};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
        const long allocationsBefore = fakeAllocationCount();
        OwnedIntMatrix im;
        OwnedRealMatrix rm;
        OwnedComplexMatrix cm;
        ASSERT_TRUE(createIntMatrix(shape.rows, shape.cols, im));
        ASSERT_TRUE(createRealMatrix(shape.rows, shape.cols, rm));
        ASSERT_TRUE(createComplexMatrix(shape.rows, shape.cols, cm));
        // One block each, none for a matrix without rows.
        EXPECT_EQ(fakeAllocationCount() - allocationsBefore, shape.rows > 0 ? 3 : 0);
        EXPECT_EQ(im.rows, shape.rows);
        EXPECT_EQ(im.cols, shape.cols);
        EXPECT_EQ(cm.rows, shape.rows);
        EXPECT_EQ(cm.cols, shape.cols);
        EXPECT_TRUE(rowsInOrder(im.data, shape.rows, intMatrixRowStride(shape.cols)));
        EXPECT_TRUE(rowsInOrder(rm.data, shape.rows, realMatrixRowStride(shape.cols)));
        EXPECT_TRUE(rowsInOrder(cm.re, shape.rows, realMatrixRowStride(shape.cols)));
        EXPECT_TRUE(rowsInOrder(cm.im, shape.rows, realMatrixRowStride(shape.cols)));
        if (shape.rows > 0) {
            // The imaginary rows follow the real ones, both inside the block.
            EXPECT_GE(cm.im[0], cm.re[shape.rows - 1] + shape.cols);
        }
        bool zero = true;
        forEachElement(shape.rows, shape.cols, [&](int32_t r, int32_t c) {
            zero = zero && im.data[r][c] == 0 && rm.data[r][c] == 0.0 && cm.re[r][c] == 0.0 && cm.im[r][c] == 0.0;
        });
        EXPECT_TRUE(zero);
        int32_t next = 1;
        forEachElement(shape.rows, shape.cols, [&](int32_t r, int32_t c) {
            im.data[r][c] = next;
            rm.data[r][c] = next + 0.5;
            cm.re[r][c] = next + 0.25;
            cm.im[r][c] = -next;
            ++next;
        });
        next = 1;
        bool distinct = true;
        forEachElement(shape.rows, shape.cols, [&](int32_t r, int32_t c) {
            distinct = distinct && im.data[r][c] == next && rm.data[r][c] == next + 0.5 &&
                       cm.re[r][c] == next + 0.25 && cm.im[r][c] == -next;
            ++next;
        });
        EXPECT_TRUE(distinct);
    }
}

TEST(Owners, VectorsAreZeroedAndDisjoint)
{
    for (int32_t n : {0, 1, 5, 8, 9, 1000}) {
        SCOPED_TRACE(n);
        OwnedIntVector iv;
        OwnedRealVector rv;
        OwnedComplexVector cv;
        ASSERT_TRUE(createIntVector(n, iv));
        ASSERT_TRUE(createRealVector(n, rv));
        ASSERT_TRUE(createComplexVector(n, cv));
        EXPECT_EQ(iv.count, n);
        EXPECT_EQ(rv.count, n);
        EXPECT_EQ(cv.count, n);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(iv.data[i], 0);
            EXPECT_EQ(rv.data[i], 0.0);
            EXPECT_EQ(cv.re[i], 0.0);
            EXPECT_EQ(cv.im[i], 0.0);
            iv.data[i] = i + 1;
            rv.data[i] = i + 0.5;
            cv.re[i] = i + 0.25;
            cv.im[i] = -i - 1.0;
        }
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(iv.data[i], i + 1);
            EXPECT_EQ(rv.data[i], i + 0.5);
            EXPECT_EQ(cv.re[i], i + 0.25);
            EXPECT_EQ(cv.im[i], -i - 1.0);
        }
    }
}

// A create that cannot be served leaves an empty owner, whatever it held
// before, and holds nothing; sizes of 0 take no allocation at all.
TEST(Owners, FailedCreateLeavesTheOwnerEmpty)
{
    const int64_t before = fakeLiveBytes();
    OwnedComplexMatrix cm;
    OwnedRealVector rv;
    OwnedIntMatrix im;
    ASSERT_TRUE(createComplexMatrix(4, 6, cm));
    ASSERT_TRUE(createRealVector(10, rv));
    ASSERT_TRUE(createIntMatrix(3, 3, im));
    fakeFailAllocation(1);
    EXPECT_FALSE(createComplexMatrix(4, 6, cm));
    fakeFailAllocation(1);
    EXPECT_FALSE(createRealVector(10, rv));
    fakeFailAllocation(0);
    EXPECT_FALSE(createIntMatrix(-1, 3, im));
    EXPECT_EQ(cm.rows, 0);
    EXPECT_EQ(cm.cols, 0);
    EXPECT_EQ(cm.re, nullptr);
    EXPECT_EQ(cm.im, nullptr);
    EXPECT_EQ(cm.blockSource(), BlockSource::NONE);
    EXPECT_EQ(rv.count, 0);
    EXPECT_EQ(rv.data, nullptr);
    EXPECT_EQ(im.data, nullptr);
    EXPECT_EQ(fakeLiveBytes(), before);

    // Sizes that cannot be stored are refused before any allocation.
    fakeFailAllocation(0);
    OwnedRealMatrix huge;
    OwnedComplexVector negative;
    OwnedIntVector negativeInts;
    OwnedRealMatrix negativeCols;
    OwnedComplexMatrix negativeRows;
    EXPECT_FALSE(createRealMatrix(2147483647, 2147483647, huge));
    EXPECT_FALSE(createComplexVector(-1, negative));
    EXPECT_FALSE(createIntVector(-1, negativeInts));
    EXPECT_FALSE(createRealMatrix(3, -1, negativeCols));
    EXPECT_FALSE(createComplexMatrix(-2, 2, negativeRows));
    EXPECT_EQ(negativeRows.re, nullptr);
    EXPECT_EQ(fakeAllocationCount(), 0);
    EXPECT_EQ(realMatrixStorageBytes(2147483647, 2147483647), UINT64_MAX);
    EXPECT_EQ(complexVectorStorageBytes(-1), UINT64_MAX);
    EXPECT_EQ(intMatrixStorageBytes(3, -2), UINT64_MAX);

    OwnedIntVector empty;
    OwnedRealMatrix noRows;
    EXPECT_TRUE(createIntVector(0, empty));
    EXPECT_TRUE(createRealMatrix(0, 9, noRows));
    EXPECT_EQ(fakeAllocationCount(), 0);
    EXPECT_EQ(noRows.cols, 9);
    EXPECT_EQ(empty.blockSource(), BlockSource::NONE);
}

// A move hands the block over and empties the source; a move assignment
// releases what the target held; release() empties at once.
TEST(Owners, MovesHandOverTheBlock)
{
    const int64_t before = fakeLiveBytes();
    OwnedComplexMatrix a;
    ASSERT_TRUE(createComplexMatrix(3, 4, a));
    a.re[2][3] = 7.0;
    double *const *table = a.re;
    OwnedComplexMatrix b(std::move(a));
    EXPECT_EQ(b.re, table);
    EXPECT_EQ(b.re[2][3], 7.0);
    EXPECT_EQ(a.re, nullptr);
    EXPECT_EQ(a.rows, 0);
    EXPECT_EQ(a.blockBytes(), 0u);
    const int64_t held = fakeLiveBytes() - before;
    EXPECT_EQ(held, static_cast<int64_t>(complexMatrixStorageBytes(3, 4)));

    OwnedComplexMatrix c;
    ASSERT_TRUE(createComplexMatrix(50, 50, c));
    c = std::move(b);
    EXPECT_EQ(c.re, table);
    EXPECT_EQ(fakeLiveBytes() - before, held);

    // Owners in a growing vector are moved, never copied or lost.
    std::vector<OwnedRealVector> many;
    for (int32_t k = 0; k < 40; ++k) {
        OwnedRealVector v;
        ASSERT_TRUE(createRealVector(k + 1, v));
        v.data[k] = k;
        many.push_back(std::move(v));
    }
    for (int32_t k = 0; k < 40; ++k) {
        EXPECT_EQ(many[static_cast<size_t>(k)].data[k], k);
    }
    many.clear();
    c.release();
    EXPECT_EQ(c.re, nullptr);
    EXPECT_EQ(fakeLiveBytes(), before);
}

// An owner is passed wherever its handle or read-only view is taken.
TEST(Owners, ServeAsHandlesAndReadOnlyViews)
{
    OwnedComplexMatrix m;
    ASSERT_TRUE(createComplexMatrix(2, 3, m));
    const double pr[6] = {0, 1, 2, 3, 4, 5};
    const double pi[6] = {10, 11, 12, 13, 14, 15};
    complexMatrixFromHost(m, pr, pi);
    const ConstComplexMatrix view = m;
    EXPECT_EQ(view.rows, 2);
    EXPECT_EQ(view.re[1][1], 3.0);
    EXPECT_EQ(view.im[0][2], 14.0);
    double backRe[6] = {};
    double backIm[6] = {};
    complexMatrixToHost(backRe, backIm, m);
    EXPECT_EQ(0, std::memcmp(backRe, pr, sizeof pr));
    EXPECT_EQ(0, std::memcmp(backIm, pi, sizeof pi));
    OwnedRealVector v;
    ASSERT_TRUE(createRealVector(4, v));
    fillRealVector(v, 2.5);
    double out[4] = {};
    realVectorToHost(out, v);
    EXPECT_EQ(out[3], 2.5);
}

// The finiteness check in every form: arrays of every length up to 40 and
// at every offset from an aligned start, all finite (the largest magnitudes,
// the smallest subnormal, both zeros), then with one value that is not
// finite at each position in turn (both infinities, not-a-number with
// either sign and with a payload); the literal answer is whether such a
// value is there.
TEST(FiniteValues, EveryFormFindsEachValueThatIsNotFinite)
{
    const double finite[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(), -0.0, 0.0, 1.0, -3.5e300};
    double signedNan = -std::numeric_limits<double>::quiet_NaN();
    uint64_t payloadBits = 0x7ff0000000000001u; // a signalling payload
    double payloadNan;
    std::memcpy(&payloadNan, &payloadBits, sizeof payloadNan);
    const double notFinite[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), signedNan, payloadNan};
    struct Form {
        const char *name;
        bool (*check)(const double *, size_t);
    };
    std::vector<Form> forms = {{"plain", allFinite}};
#if defined(QARSIM_X86_KERNELS)
    if (kernelSupported(KERNEL_AVX2)) {
        forms.push_back({"avx2", allFiniteAvx2});
    }
    if (kernelSupported(KERNEL_AVX512)) {
        forms.push_back({"avx512", allFiniteAvx512});
    }
#endif
    std::vector<double> storage(64 + 8);
    for (const Form &form : forms) {
        for (size_t offset = 0; offset < 8; ++offset) {
            double *values = storage.data() + offset;
            for (size_t count = 0; count <= 40; ++count) {
                for (size_t k = 0; k < count; ++k) {
                    values[k] = finite[(k + offset) % (sizeof finite / sizeof finite[0])];
                }
                // Beyond the array: values the check must not read as its own.
                for (size_t k = count; k < count + 8 && k + offset < storage.size(); ++k) {
                    values[k] = notFinite[k % (sizeof notFinite / sizeof notFinite[0])];
                }
                EXPECT_TRUE(form.check(values, count)) << form.name << ", " << count << " values";
                for (size_t at = 0; at < count; ++at) {
                    const double kept = values[at];
                    for (double bad : notFinite) {
                        values[at] = bad;
                        EXPECT_FALSE(form.check(values, count))
                            << form.name << ", " << count << " values, position " << at << ", " << bad;
                    }
                    values[at] = kept;
                }
            }
        }
    }
}
