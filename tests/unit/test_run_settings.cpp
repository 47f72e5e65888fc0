/*
 * Checks how the gateway turns its argument arrays into run settings, and which text it prints on
 * the way. readRunSettings takes the flag vector as fifth argument, converts and checks its
 * values, fills the settings and returns whether the run may proceed. The shape and truncation
 * functions are also tested on their own. Printed text collects in one shared buffer, so a test
 * clears it before the call under test and takes it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gateway/run_settings.h"
#include "test_helpers.h"

using namespace qarsim;

namespace {

// Compared as a whole, so trailing blanks, the two tabs and the space after some line breaks all
// count.
const std::string USAGE_TEXT = "Error: not enough parameters \n "
                               "Binary Viterbi-Algorithm with Soft-Output\n "
                               "function paths=qarsim(kandata,h,init,out,flags,hpoints)\n"
                               " viterbi Algorithm for binary Transmission   \n"
                               " chandata =channeldata              \n"
                               " h        =impuls response            \n"
                               " init     =Tailbits start             \n"
                               " out      =Tailbits end               \n"
                               " Flags [1]= Offset                    \n"
                               "         -1: symetrical  [-1,1]       \n"
                               "         _0: asymetrical [0,1]        \n"
                               "       [2]=Sova Strategy              \n"
                               "          0: Hagenauer  /TV           \n"
                               "         _1: SOVA  / TimeVariant      \n"
                               "          2: MAX Log MAP  Type II /TV \n"
                               "       [3]=alpha (Hagenauer)          \n"
                               "            N0  MAP                   \n"
                               "       [4]=Interpolation Strategy     \n"
                               "\t\t _0: interpolation            \n"
                               "          1: side-extrapolation       \n"
                               "       [5]=debug                      \n"
                               "         _0: None                     \n"
                               "          1: Normal                   \n"
                               "          2: Extreme                  \n"
                               " qarsim_dec: h-points                 \n";

// Just the first line of the banner; tests match it as a prefix and do not compare the lines that
// follow.
const std::string BANNER_START = " Viterbi Decoder V3.0\n";

// What one call of readRunSettings left behind: its return value, the settings it filled and the
// text it printed.
struct SettingsOutcome {
    bool proceeds;
    RunSettings settings;
    std::string output;
};

// Takes ownership of flags and destroys it, so the caller must neither use nor free it afterwards.
// The argument table has seven slots and the count passed is 5 + extraArgs, so extraArgs must not
// exceed 2.
SettingsOutcome readWithFlags(mxArray *flags, int extraArgs = 0)
{
    mxArray *kandata = makeComplexRow({1.0, 2.0}, {0.5, 0.5});
    mxArray *h = makeComplexRow({1.0, 0.5}, {0.1, 0.1});
    mxArray *empty = fakeCreateArray(0, 0, false);
    const mxArray *args[7] = {kandata, h, empty, empty, flags, empty, empty};
    SettingsOutcome outcome{};
    // Cleared after the arrays are built, so that the captured text comes from readRunSettings
    // alone.
    fakeClearOutput();
    outcome.proceeds = readRunSettings(5 + extraArgs, args, outcome.settings);
    outcome.output = fakeTakeOutput();
    mxDestroyArray(kandata);
    mxDestroyArray(h);
    mxDestroyArray(empty);
    mxDestroyArray(flags);
    return outcome;
}

} // namespace

// Covers both counts below the minimum, none and one. The whole output must be the usage text, and
// the null result shows that the call ended without producing an array.
TEST(Usage, FewerThanTwoArgumentsPrintTheUsageText)
{
    // Guards the expected text itself: the line lengths, summed in order, give 987 characters. A
    // blank lost while editing the literal stops the test here, before it can look like a gateway
    // error.
    ASSERT_EQ(USAGE_TEXT.size(), 31u + 43 + 56 + 46 + 37 + 39 * 13 + 33 + 39 * 6);
    for (int nrhs = 0; nrhs < 2; ++nrhs) {
        std::vector<mxArray *> args;
        if (nrhs == 1) {
            args.push_back(makeRow({1.0}));
        }
        GatewayCall call = callGateway(args, 1);
        EXPECT_EQ(call.output, USAGE_TEXT);
        EXPECT_EQ(call.results[0], nullptr);
        releaseCall(call);
    }
}

// Two arguments are the smallest accepted count. Without flags the detector kind and alpha default
// to 1, the other numbers to 0, and the alphabet to the asymmetric symbols 0 and 1. Nothing is
// printed, since the debug level is 0.
TEST(Settings, DefaultsWithTwoArguments)
{
    mxArray *kandata = makeComplexRow({1.0}, {1.0});
    mxArray *h = makeComplexRow({1.0, 0.5}, {0.1, 0.1});
    const mxArray *args[2] = {kandata, h};
    RunSettings settings{};
    fakeClearOutput();
    ASSERT_TRUE(readRunSettings(2, args, settings));
    EXPECT_EQ(fakeTakeOutput(), "");
    EXPECT_EQ(settings.offset, 0);
    EXPECT_EQ(settings.detectorKind, 1);
    EXPECT_EQ(settings.alpha, 1.0);
    EXPECT_EQ(settings.interpolationStrategy, 0);
    EXPECT_EQ(settings.debugLevel, 0);
    EXPECT_EQ(settings.ninit, 0);
    EXPECT_EQ(settings.nout, 0);
    EXPECT_EQ(settings.nhpoints, 0);
    EXPECT_EQ(settings.symbolAlphabet.value[0], 0.0);
    EXPECT_EQ(settings.symbolAlphabet.value[1], 1.0);
    mxDestroyArray(kandata);
    mxDestroyArray(h);
}

// One flag vector with its expected outcome. The output text "banner" is a marker for a prefix
// check, not the literal text. The numbers after output are compared only if proceeds is true, so
// refused cases just fill them with zeros.
struct FlagCase {
    const char *name;
    std::vector<double> flags;
    size_t rows; // 0: a row vector of the flags
    bool proceeds;
    std::string output;
    int32_t offset, detectorKind;
    double alpha;
    int32_t interpolationStrategy, debugLevel;
};

TEST(Settings, FlagDecodingAndRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string banner = BANNER_START;
    // Integer flags are truncated before they are checked: -1.7 becomes -1 and passes, while 1.5
    // becomes 1 and is refused. Alpha stays a double; 0 and NaN are replaced by 0.001, but -2.5 is
    // kept. A NaN offset turns into the smallest int32 and is refused, whereas a NaN debug level
    // reads as 0. Flags after the fifth are ignored. The 2x3 matrix is not a vector, so its fives
    // are not read and the defaults stand.
    const FlagCase cases[] = {
        {"symmetric", {-1}, 0, true, "", -1, 1, 1.0, 0, 0},
        {"alpha zero", {0, 1, 0}, 0, true, "", 0, 1, 0.001, 0, 0},
        {"alpha nan", {0, 1, nan}, 0, true, "", 0, 1, 0.001, 0, 0},
        {"alpha kept", {0, 1, -2.5}, 0, true, "", 0, 1, -2.5, 0, 0},
        {"offset -1.7", {-1.7}, 0, true, "", -1, 1, 1.0, 0, 0},
        {"offset 1.5", {1.5}, 0, false, "Symmetrie= 1 , must be 0 or -1! Quitting\n", 0, 0, 0, 0, 0},
        {"offset 2", {2}, 0, false, "Symmetrie= 2 , must be 0 or -1! Quitting\n", 0, 0, 0, 0, 0},
        {"kind 3", {0, 3}, 0, false, "Sova-Strategy= 3 , must be 0, 1 or 2! Quitting\n", 0, 0, 0, 0, 0},
        {"kind -0.5", {0, -0.5}, 0, true, "", 0, 0, 1.0, 0, 0},
        {"kind 2", {0, 2}, 0, true, "", 0, 2, 1.0, 0, 0},
        {"strategy 2", {0, 1, 1, 2}, 0, false, "Interpolation-Strategy= 2, must be 0 or 1! Quitting\n", 0, 0, 0, 0,
         0},
        {"strategy 1", {0, 1, 1, 1}, 0, true, "", 0, 1, 1.0, 1, 0},
        {"debug 0.5", {0, 1, 1, 0, 0.5}, 0, true, "", 0, 1, 1.0, 0, 0},
        {"debug 2 banner", {0, 1, 1, 0, 2}, 0, true, "banner", 0, 1, 1.0, 0, 2},
        {"debug nan", {0, 1, 1, 0, nan}, 0, true, "", 0, 1, 1.0, 0, 0},
        {"seven flags", {-1, 0, 2, 1, 0, 9, 9}, 0, true, "", -1, 0, 2.0, 1, 0},
        {"empty flags", {}, 0, true, "", 0, 1, 1.0, 0, 0},
        {"2x3 matrix", {5, 5, 5, 5, 5, 5}, 2, true, "", 0, 1, 1.0, 0, 0},
        // A failed check stops before the banner.
        {"refused before banner", {3, 1, 1, 0, 1}, 0, false, "Symmetrie= 3 , must be 0 or -1! Quitting\n", 0, 0,
         0, 0, 0},
        {"offset nan", {nan}, 0, false, "Symmetrie= -2147483648 , must be 0 or -1! Quitting\n", 0, 0, 0, 0, 0},
        {"kind huge", {0, 1e300}, 0, false, "Sova-Strategy= 2147483647 , must be 0, 1 or 2! Quitting\n", 0, 0, 0,
         0, 0},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A row count of 0 in the case means one row, or a 0x0 array if there are no flags. The
        // next line tests rows first because it divides by it: six flags in 2 rows give 3 columns.
        const size_t rows = c.rows == 0 ? (c.flags.empty() ? 0 : 1) : c.rows;
        const size_t cols = rows == 0 ? 0 : c.flags.size() / rows;
        SettingsOutcome outcome = readWithFlags(makeArray(rows, cols, c.flags));
        EXPECT_EQ(outcome.proceeds, c.proceeds);
        if (c.output == "banner") {
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test. The newline count then fixes the banner's length at three lines.
            EXPECT_EQ(outcome.output.rfind(banner, 0), 0u) << outcome.output;
            EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 3);
        } else {
            EXPECT_EQ(outcome.output, c.output);
        }
        // After a refusal the settings are not compared, as reading stops at the failed check.
        if (c.proceeds) {
            EXPECT_EQ(outcome.settings.offset, c.offset);
            EXPECT_EQ(outcome.settings.detectorKind, c.detectorKind);
            EXPECT_EQ(outcome.settings.alpha, c.alpha);
            EXPECT_EQ(outcome.settings.interpolationStrategy, c.interpolationStrategy);
            EXPECT_EQ(outcome.settings.debugLevel, c.debugLevel);
        }
    }
}

// The notice about an empty first argument must come before the banner, which the fifth flag, 1,
// switches on. Only the start of the output is compared, and the return value is not looked at.
TEST(Settings, EmptyKandataIsReportedFirst)
{
    mxArray *flags = makeRow({0, 1, 1, 0, 1});
    mxArray *kandata = fakeCreateArray(0, 0, true);
    mxArray *h = makeComplexRow({1.0, 0.5}, {0.1, 0.1});
    // The flag array also stands in for the third and fourth arguments, so that kandata is the
    // only empty one. It is one array used three times and is destroyed once.
    const mxArray *args[5] = {kandata, h, flags, flags, flags};
    RunSettings settings{};
    fakeClearOutput();
    readRunSettings(5, args, settings);
    EXPECT_EQ(fakeTakeOutput().rfind(" Input Parameter contains no data \n" + BANNER_START, 0), 0u);
    mxDestroyArray(flags);
    mxDestroyArray(kandata);
    mxDestroyArray(h);
}

// vectorLength gives the element count of a row or column and 0 for everything else. A length of 0
// therefore does not mean empty: a 2x2 matrix also yields 0, but without the notice.
TEST(Settings, VectorLengthAndTailCounts)
{
    struct Shape {
        size_t rows, cols;
        int32_t length;
    };
    const Shape shapes[] = {{0, 0, 0}, {0, 5, 0}, {1, 1, 1}, {1, 7, 7}, {7, 1, 7}, {2, 2, 0}, {2, 3, 0}};
    for (const Shape &s : shapes) {
        mxArray *a = fakeCreateArray(s.rows, s.cols, false);
        fakeClearOutput();
        EXPECT_EQ(vectorLength(a, true), s.length);
        EXPECT_EQ(fakeTakeOutput(), "");
        // With false as second argument an empty array is reported; with true, as above, the same
        // array passes silently.
        vectorLength(a, false);
        EXPECT_EQ(fakeTakeOutput(), s.rows == 0 || s.cols == 0 ? " Input Parameter contains no data \n" : "");
        // Starting from -1, which no shape contains, shows that both dimensions are really
        // written. A 0x5 array must keep its 5 columns although it holds no elements.
        int32_t rows = -1, cols = -1;
        arrayDims(a, rows, cols);
        EXPECT_EQ(rows, static_cast<int32_t>(s.rows));
        EXPECT_EQ(cols, static_cast<int32_t>(s.cols));
        mxDestroyArray(a);
    }
}

// Converting a double outside the int32 range, or NaN, is undefined in C++, so such values need
// handling before the cast. Here 3e9 and infinity give the largest int32, -3e9, minus infinity and
// NaN the smallest. That one is written -2147483647 - 1 because 2147483648 does not fit an int.
TEST(Settings, TruncationTowardZeroClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int32_t out;
    } cases[] = {{-1.7, -1},         {2.9, 2},           {-0.5, 0},          {0.0, 0},
                 {2147483647.9, 2147483647}, {3e9, 2147483647}, {-3e9, -2147483647 - 1}, {inf, 2147483647},
                 {-inf, -2147483647 - 1},   {nan, -2147483647 - 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(truncateToInt32(c.in), c.out) << c.in;
    }
}

// The symbol alphabet is part of the settings: the symmetric symbols as
// soon as flag [1] reads -1, the asymmetric ones otherwise.
TEST(Settings, AlphabetFollowsTheOffset)
{
    // The truncated flag decides, not the raw one: -1.7 becomes -1 and selects the symbols -1 and
    // 1, while -0.5 becomes 0 and selects 0 and 1. The second symbol is 1 in both alphabets, so
    // bit0 is enough to tell them apart.
    const struct {
        std::vector<double> flags;
        double bit0;
    } cases[] = {{{}, 0.0}, {{0}, 0.0}, {{-1}, -1.0}, {{-1.7, 2}, -1.0}, {{-0.5}, 0.0}, {{-1, 0, 1, 0, 0}, -1.0}};
    for (const auto &c : cases) {
        mxArray *flags = c.flags.empty() ? fakeCreateArray(0, 0, false) : makeArray(1, c.flags.size(), c.flags);
        const SettingsOutcome outcome = readWithFlags(flags);
        ASSERT_TRUE(outcome.proceeds);
        EXPECT_EQ(outcome.settings.symbolAlphabet.value[0], c.bit0);
        EXPECT_EQ(outcome.settings.symbolAlphabet.value[1], 1.0);
        // Ties the two fields together: the offset is -1 exactly when the first symbol is -1.
        EXPECT_EQ(outcome.settings.offset == -1, c.bit0 == -1.0);
    }
}

// Shapes of every kind of array, read without asking a complex array for
// its columns before its data.
TEST(Settings, ShapesOfArraysWithAndWithoutRows)
{
    const struct {
        size_t rows, cols;
        int32_t length;
    } cases[] = {{1, 5, 5}, {5, 1, 5}, {1, 1, 1}, {2, 3, 0}, {0, 5, 0}, {5, 0, 0}, {0, 0, 0}};
    for (const auto &c : cases) {
        for (bool complex : {false, true}) {
            mxArray *array = fakeCreateArray(c.rows, c.cols, complex);
            // The access record and the query counter are reset before the first read, so the
            // count checked at the end covers just arrayDims, vectorLength and elementCount.
            fakeForgetDataAccess(array);
            fakeResetColumnQueries();
            int32_t rows = -1;
            int32_t cols = -1;
            arrayDims(array, rows, cols);
            EXPECT_EQ(rows, static_cast<int32_t>(c.rows));
            EXPECT_EQ(cols, static_cast<int32_t>(c.cols));
            EXPECT_EQ(vectorLength(array, true), c.length);
            // Unlike vectorLength, elementCount accepts matrices: a 2x3 array has length 0 but 6
            // elements.
            EXPECT_EQ(elementCount(array), c.rows * c.cols);
            EXPECT_EQ(fakeColumnQueriesBeforeData(), 0) << c.rows << "x" << c.cols;
            mxDestroyArray(array);
        }
    }
}
