#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "containers/containers.h"
#include "mex.h"

using namespace qarsim;

TEST(Containers, AllocationZeroFillsEveryType)
{
    IntVector iv{};
    RealVector rv{};
    ComplexVector cv{};
    IntMatrix im{};
    RealMatrix rm{};
    ComplexMatrix cm{};
    ASSERT_TRUE(allocIntVector(5, iv));
    ASSERT_TRUE(allocRealVector(5, rv));
    ASSERT_TRUE(allocComplexVector(5, cv));
    ASSERT_TRUE(allocIntMatrix(3, 4, im));
    ASSERT_TRUE(allocRealMatrix(3, 4, rm));
    ASSERT_TRUE(allocComplexMatrix(3, 4, cm));
    EXPECT_EQ(iv.count, 5);
    EXPECT_EQ(cm.rows, 3);
    EXPECT_EQ(cm.cols, 4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(iv.data[i], 0);
        EXPECT_EQ(rv.data[i], 0.0);
        EXPECT_EQ(cv.re[i], 0.0);
        EXPECT_EQ(cv.im[i], 0.0);
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(im.data[r][c], 0);
            EXPECT_EQ(rm.data[r][c], 0.0);
            EXPECT_EQ(cm.re[r][c], 0.0);
            EXPECT_EQ(cm.im[r][c], 0.0);
        }
    }
    // Rows are separate allocations reached through the row table.
    EXPECT_NE(rm.data[0], rm.data[1]);
    freeVector(iv);
    freeVector(rv);
    freeComplexVector(cv);
    freeMatrix(im);
    freeMatrix(rm);
    freeComplexMatrix(cm);
}

TEST(Containers, EmptyContainersAllocateAndRelease)
{
    IntVector iv{};
    ASSERT_TRUE(allocIntVector(0, iv));
    EXPECT_EQ(iv.count, 0);
    RealMatrix rm{};
    ASSERT_TRUE(allocRealMatrix(0, 7, rm));
    EXPECT_EQ(rm.rows, 0);
    freeVector(iv);
    freeMatrix(rm);
    // A structure that was never allocated releases as a no-op.
    ComplexMatrix never{};
    freeComplexMatrix(never);
}

TEST(Containers, FailedAllocationLeavesNothingBehind)
{
    // Fail each allocation of a 3-row complex matrix in turn (2 tables +
    // 6 rows): the structure comes back empty and nothing leaks.
    for (long k = 1; k <= 8; ++k) {
        fakeFailAllocation(k);
        ComplexMatrix cm{};
        EXPECT_FALSE(allocComplexMatrix(3, 2, cm)) << k;
        EXPECT_EQ(cm.rows, 0);
        EXPECT_EQ(cm.re, nullptr);
        freeComplexMatrix(cm);
    }
    fakeFailAllocation(0);
    IntVector negative{};
    EXPECT_FALSE(allocIntVector(-1, negative));
}

TEST(Containers, FillsSetEveryElement)
{
    ComplexMatrix cm{};
    ASSERT_TRUE(allocComplexMatrix(2, 3, cm));
    fillComplexMatrix(cm, 2.5);
    EXPECT_EQ(cm.re[1][2], 2.5);
    EXPECT_EQ(cm.im[1][2], 2.5);
    fillComplexMatrix(cm, 0.0);
    EXPECT_EQ(cm.im[0][1], 0.0);
    RealMatrix rm{};
    ASSERT_TRUE(allocRealMatrix(2, 2, rm));
    fillRealMatrix(rm, -1.0);
    EXPECT_EQ(rm.data[1][1], -1.0);
    RealVector rv{};
    ASSERT_TRUE(allocRealVector(3, rv));
    fillRealVector(rv, 1.0);
    EXPECT_EQ(rv.data[2], 1.0);
    freeComplexMatrix(cm);
    freeMatrix(rm);
    freeVector(rv);
}

TEST(Containers, HostCopiesAreColumnMajor)
{
    const double pr[6] = {0, 1, 2, 3, 4, 5};
    const double pi[6] = {10, 11, 12, 13, 14, 15};
    ComplexMatrix cm{};
    ASSERT_TRUE(allocComplexMatrix(2, 3, cm));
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
    ComplexVector cv{};
    ASSERT_TRUE(allocComplexVector(3, cv));
    complexVectorFromHost(cv, pr, pi);
    EXPECT_EQ(cv.re[2], 2.0);
    EXPECT_EQ(cv.im[2], 12.0);
    RealVector rv{};
    ASSERT_TRUE(allocRealVector(2, rv));
    rv.data[0] = 7.0;
    rv.data[1] = 8.0;
    double dst[2] = {};
    realVectorToHost(dst, rv);
    EXPECT_EQ(dst[1], 8.0);
    freeComplexMatrix(cm);
    freeComplexVector(cv);
    freeVector(rv);
}

TEST(Containers, PrintFormats)
{
    IntVector v{};
    ASSERT_TRUE(allocIntVector(0, v));
    fakeClearOutput();
    printIntVector(v);
    EXPECT_EQ(fakeTakeOutput(), "\n");
    freeVector(v);
    ASSERT_TRUE(allocIntVector(2, v));
    v.data[0] = 3;
    v.data[1] = 17;
    printIntVector(v);
    EXPECT_EQ(fakeTakeOutput(), "   3    17  \n");
    freeVector(v);

    RealMatrix m{};
    ASSERT_TRUE(allocRealMatrix(0, 3, m));
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), "");
    freeMatrix(m);
    ASSERT_TRUE(allocRealMatrix(2, 0, m));
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), " Row 0\n\n Row 1\n\n");
    freeMatrix(m);
    ASSERT_TRUE(allocRealMatrix(2, 2, m));
    m.data[0][0] = 1.5;
    m.data[0][1] = -2.0;
    m.data[1][0] = 1e300;
    printRealMatrix(m);
    EXPECT_EQ(fakeTakeOutput(), " Row 0\n1.500000e+00 -2.000000e+00 \n Row 1\n1.000000e+300 0.000000e+00 \n");
    freeMatrix(m);
}

TEST(Containers, LargeMatrixDumpMatchesPerNumberFormatting)
{
    // The dump is gathered in pieces; its text must equal one "%e " per number.
    RealMatrix m{};
    ASSERT_TRUE(allocRealMatrix(7, 1500, m));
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
    freeMatrix(m);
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
    RealMatrix m{};
    ASSERT_TRUE(allocRealMatrix(1, static_cast<int32_t>(values.size()), m));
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
    freeMatrix(m);
}
