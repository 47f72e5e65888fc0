#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "containers/containers.h"
#include "base/number_format.h"
#include "mex.h"
#include "number_format_values.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

using namespace qarsim;

namespace {

std::string fast(double value)
{
    char text[SCIENTIFIC_MAX_CHARS];
    return std::string(text, formatScientific(value, text));
}

std::string library(double value)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%e", value);
    return std::string(text, static_cast<size_t>(length));
}

// Instrumented runs are tens of times slower: they check fewer values.
int valuesPerKind()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 20000;
#else
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) {
        return 4000;
    }
#endif
    return 200000;
#endif
}

} // namespace

// Written out by hand: the text every C library's "%e" gives, ties at the
// seventh digit rounded to even, the spellings of the special values.
TEST(NumberFormat, KnownTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0.000000e+00"},
        {-0.0, "-0.000000e+00"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {1.0, "1.000000e+00"},
        {-2.0, "-2.000000e+00"},
        {1.5, "1.500000e+00"},
        {1e300, "1.000000e+300"},
        {2e300, "2.000000e+300"},
        {1e300 + 1e300 + 1e300, "3.000000e+300"},
        {1.2277e301, "1.227700e+301"},
        {std::numeric_limits<double>::max(), "1.797693e+308"},
        {std::numeric_limits<double>::min(), "2.225074e-308"},
        {std::numeric_limits<double>::denorm_min(), "4.940656e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-4.940656e-324"},
        {1e-300, "1.000000e-300"},
        {123456.0, "1.234560e+05"},
        {0.1, "1.000000e-01"},
        {9.9999994, "9.999999e+00"},
        {9.9999996, "1.000000e+01"},
        {999999.96, "1.000000e+06"},
        {999999.95, "9.999999e+05"}, // 999999.949999999953...
        {99999.9949, "9.999999e+04"},
        // Exact ties: to the even neighbour.
        {1234567.5, "1.234568e+06"},
        {1234568.5, "1.234568e+06"},
        {9999999.5, "1.000000e+07"},
        {9999998.5, "9.999998e+06"},
        {12345675.0, "1.234568e+07"},
        {12345665.0, "1.234566e+07"},
        {123456650000.0, "1.234566e+11"},
        {0.12890625, "1.289062e-01"},  // 33 / 256
        {0.376953125, "3.769531e-01"}, // 193 / 512
        {2.5e-7 * 4, "1.000000e-06"},
        {1.0000005, "1.000001e+00"}, // just above the tie as a double
        {1.0000015, "1.000001e+00"}, // just below the tie as a double
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fast(c.value), c.text) << "value " << library(c.value);
    }
}

// Powers of ten and their neighbours at every decimal exponent: the
// exponent choice and the carry into a new exponent.
TEST(NumberFormat, EveryPowerOfTenAndItsNeighbours)
{
    for (int e = -323; e <= 308; ++e) {
        char literal[32];
        std::snprintf(literal, sizeof literal, "1e%d", e);
        const double power = std::strtod(literal, nullptr);
        std::snprintf(literal, sizeof literal, "9.9999995e%d", e);
        const double belowNext = std::strtod(literal, nullptr);
        for (double base : {power, belowNext}) {
            for (int steps = -3; steps <= 3; ++steps) {
                const double value = stepUlps(base, steps);
                ASSERT_EQ(fast(value), library(value)) << "near 1e" << e << ", " << steps << " ulps";
                ASSERT_EQ(fast(-value), library(-value));
            }
        }
    }
}

// Random values of each kind against the C library's own text.
TEST(NumberFormat, RandomValuesOfEveryKindEqualTheLibrary)
{
    const ValueKind kinds[] = {ValueKind::BIT_PATTERN, ValueKind::DUMP_RANGE, ValueKind::SEVENTH_DIGIT_TIE,
                               ValueKind::NEAR_POWER_OF_TEN, ValueKind::EVERY_EXPONENT};
    const int count = valuesPerKind();
    for (ValueKind kind : kinds) {
        std::mt19937_64 rng(77 + static_cast<uint64_t>(kind));
        int mismatches = 0;
        for (int i = 0; i < count && mismatches < 5; ++i) {
            const double value = drawValue(kind, rng);
            const std::string expected = library(value);
            const std::string got = fast(value);
            if (got != expected) {
                ++mismatches;
                ADD_FAILURE() << "kind " << static_cast<int>(kind) << ": " << got << " instead of " << expected;
            }
        }
    }
}

// Every seven-digit significand: the integers 1000000 .. 9999999 are exact
// doubles and print as their own digits, here spelt out by integer
// arithmetic. Instrumented runs take every 97th.
TEST(NumberFormat, EverySevenDigitSignificand)
{
    const uint32_t step = valuesPerKind() < 200000 ? 97 : 1;
    std::string expected = "0.000000e+06";
    for (uint32_t n = 1000000; n < 10000000; n += step) {
        uint32_t rest = n;
        for (int position = 7; position >= 0; --position) {
            if (position == 1) {
                continue;
            }
            expected[static_cast<size_t>(position)] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        expected[1] = '.';
        const std::string got = fast(static_cast<double>(n));
        if (got != expected) {
            FAIL() << got << " instead of " << expected;
        }
    }
}

// The matrix print hands its text over in pieces; rows of the longest
// fields ("-1.234567e+300 "), the shortest ("0.000000e+00 "), both mixed and
// the library's ("-nan ", "inf ") at lengths around a piece's capacity
// give the same text as one snprintf per number.
TEST(NumberFormat, MatrixPrintAcrossPieceBoundaries)
{
    const std::vector<double> patterns[] = {
        {-1.2345671e300},
        {0.0},
        {-1.2345671e300, 0.5, 12345675.0, -7.5e-200},
        {-std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e-310},
    };
    for (const auto &pattern : patterns) {
        for (int32_t cols : {0, 1, 500, 540, 541, 542, 543, 545, 600, 1083, 1084, 1085, 2000}) {
            OwnedRealMatrix m;
            ASSERT_TRUE(createRealMatrix(3, cols, m));
            std::string expected;
            char field[64];
            for (int32_t r = 0; r < 3; ++r) {
                std::snprintf(field, sizeof field, " Row %i\n", r);
                expected += field;
                for (int32_t c = 0; c < cols; ++c) {
                    m.data[r][c] = pattern[static_cast<size_t>(c + r) % pattern.size()];
                    expected += library(m.data[r][c]) + " ";
                }
                expected += "\n";
            }
            fakeClearOutput();
            printRealMatrix(m);
            EXPECT_TRUE(fakeTakeOutput() == expected) << cols << " columns";
        }
    }
}

// The library path writes what snprintf writes, within the stated room.
TEST(NumberFormat, LibraryPathWithinTheStatedRoom)
{
    for (double value : {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(), 1e-100,
                         -std::numeric_limits<double>::quiet_NaN()}) {
        char text[SCIENTIFIC_MAX_CHARS];
        const char *end = formatScientificByLibrary(value, text);
        EXPECT_LE(end - text, SCIENTIFIC_MAX_CHARS);
        EXPECT_EQ(std::string(static_cast<const char *>(text), end), library(value));
    }
}
