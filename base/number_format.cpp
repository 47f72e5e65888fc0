#include "base/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/number_format_tables.h"

namespace qarsim {

namespace {

using number_format_tables::Binade;
using number_format_tables::BINADE;
using number_format_tables::BINADE_FIRST;
using number_format_tables::BINADE_LAST;
using number_format_tables::E10_FIRST;
using number_format_tables::EXPONENT_TEXT;
using number_format_tables::POW10_CEIL;
using number_format_tables::POW10_CEIL_FIRST;
using number_format_tables::SCALE;
using number_format_tables::SCALE_FIRST;
using number_format_tables::ScaleFactor;
using number_format_tables::THREE_DIGITS_BELOW;
using number_format_tables::THREE_DIGITS_FROM;

constexpr char DIGIT_PAIRS[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";

constexpr uint32_t SEVEN_DIGITS_FIRST = 1000000;
constexpr uint32_t SEVEN_DIGITS_END = 10000000;
constexpr uint64_t SIGN_BIT = uint64_t{1} << 63;

constexpr double FAST_ROUNDING_WINDOW = 0x1p-27;
constexpr double ROUNDING_SHIFT = 0x1p52;

inline uint64_t toBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline char *putText(char *out, const char *text, size_t length)
{
    std::memcpy(out, text, length);
    return out + length;
}

// The text d.dddddde+XX (e+XXX when threeDigits) of digits (1000000 ..
// 9999999, the significand) and e10 (the decimal exponent) at out. The end
// is known before the digits are, so that the next number need not wait for
// this one. Digits come from a fixed-point fraction: t / 2^44 is digits /
// 10^6 rounded up by less than 10^7 / 2^44 < 10^-6, so every step of
// "times 100, take the integer part" yields the exact next two digits.
inline char *putScientific(char *out, uint32_t digits, int32_t e10, bool threeDigits)
{
    constexpr int FRACTION_BITS = 44;
    constexpr uint64_t FRACTION_MASK = (uint64_t{1} << FRACTION_BITS) - 1;
    constexpr uint64_t INVERSE_MILLION = 17592187; // ceil(2^44 / 10^6)
    char *const end = out + 12 + (threeDigits ? 1 : 0);
    uint64_t t = uint64_t{digits} * INVERSE_MILLION;
    out[0] = static_cast<char>('0' + (t >> FRACTION_BITS));
    out[1] = '.';
    t = (t & FRACTION_MASK) * 100;
    std::memcpy(out + 2, DIGIT_PAIRS + 2 * (t >> FRACTION_BITS), 2);
    t = (t & FRACTION_MASK) * 100;
    std::memcpy(out + 4, DIGIT_PAIRS + 2 * (t >> FRACTION_BITS), 2);
    t = (t & FRACTION_MASK) * 100;
    std::memcpy(out + 6, DIGIT_PAIRS + 2 * (t >> FRACTION_BITS), 2);
    std::memcpy(out + 8, EXPONENT_TEXT[e10 - E10_FIRST], 8);
    return end;
}

// Whether the text of a finite positive double has a three-digit exponent.
// Without a branch: the dump mixes both kinds at random.
inline bool hasThreeExponentDigits(double magnitude)
{
    return static_cast<int>(magnitude < THREE_DIGITS_BELOW) | static_cast<int>(magnitude >= THREE_DIGITS_FROM);
}

// floor(log10(magnitude)) of a finite positive double magnitude =
// mantissa * 2^exp2 (top bit of mantissa set): floor((exp2 + 63) * log10 2)
// or one more, the larger one exactly where magnitude reaches 10^that (the
// smallest double not below it).
inline int32_t decimalExponent(double magnitude, int32_t exp2)
{
    const int32_t estimate = ((exp2 + 63) * 315653) >> 20;
    return estimate + (magnitude >= POW10_CEIL[estimate + 1 - POW10_CEIL_FIRST] ? 1 : 0);
}

#if defined(__SIZEOF_INT128__)
using Uint128 = unsigned __int128;

// The seven significant digits of a finite positive double magnitude =
// mantissa * 2^exp2 (top bit of mantissa set) with decimal exponent e10,
// rounded to nearest with ties to even, from the full 128-bit scale factor:
// a 192-bit product w2:w1:w0. False where even that cannot settle the
// rounding (a value within the factor's error of a tie).
bool sevenDigitsExactly(uint64_t mantissa, int32_t exp2, int32_t &e10, uint32_t &digits)
{
    const ScaleFactor &scale = SCALE[6 - e10 - SCALE_FIRST];
    const Uint128 low = static_cast<Uint128>(mantissa) * scale.lo;
    const Uint128 high = static_cast<Uint128>(mantissa) * scale.hi;
    const Uint128 middle = static_cast<Uint128>(static_cast<uint64_t>(high)) + (low >> 64);
    const uint64_t w0 = static_cast<uint64_t>(low);
    const uint64_t w1 = static_cast<uint64_t>(middle);
    const uint64_t w2 = static_cast<uint64_t>(high >> 64) + static_cast<uint64_t>(middle >> 64);
    const int32_t point = -(exp2 + scale.exp2) - 128; // binary point inside w2: 39 .. 44
    if (point < 1 || point > 63) {
        return false;
    }
    const uint64_t integer = w2 >> point;
    const uint64_t fractionTop = w2 & ((uint64_t{1} << point) - 1);
    const uint64_t half = uint64_t{1} << (point - 1);

    // The factor is exact, or 10^k rounded down to 128 bits, and then the
    // true product lies up to mantissa (< 2^64) units above the computed
    // one: decide only well clear of one half.
    const Uint128 top = (static_cast<Uint128>(fractionTop) << 64) | w1;
    const Uint128 halfTop = static_cast<Uint128>(half) << 64;
    uint64_t up = top > halfTop ? 1 : 0;
    if (top - (halfTop - 2) <= 4) {
        if (!scale.exact) {
            return false;
        }
        if (fractionTop != half) {
            up = fractionTop > half ? 1 : 0;
        } else if (w1 != 0 || w0 != 0) {
            up = 1;
        } else {
            up = integer & 1;
        }
    }
    uint64_t rounded = integer + up;
    if (rounded == SEVEN_DIGITS_END) {
        rounded = SEVEN_DIGITS_FIRST;
        ++e10;
    }
    if (rounded < SEVEN_DIGITS_FIRST || rounded >= SEVEN_DIGITS_END) {
        return false;
    }
    digits = static_cast<uint32_t>(rounded);
    return true;
}
#endif

// Zeros, subnormals, infinities, NaNs and the values near a tie. Kept out
// of line: the common path then needs no registers saved.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
char *formatUncommon(double value, uint64_t bits, char *out)
{
    const bool negative = (bits & SIGN_BIT) != 0;
    char *const start = out;
    out += negative ? 1 : 0;
    const auto biased = static_cast<uint32_t>((bits >> 52) & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff) {
        return fraction == 0 ? putText(out, "inf", 3) : putText(out, "nan", 3);
    }
    if (biased == 0 && fraction == 0) {
        return putText(out, "0.000000e+00", 12);
    }
#if defined(__SIZEOF_INT128__)
    uint64_t mantissa;
    int32_t exp2;
    if (biased != 0) {
        mantissa = (fraction << 11) | SIGN_BIT;
        exp2 = static_cast<int32_t>(biased) - 1086;
    } else {
        const int shift = __builtin_clzll(fraction);
        mantissa = fraction << shift;
        exp2 = -1074 - shift;
    }
    const double magnitude = fromBits(bits & ~SIGN_BIT);
    int32_t e10 = decimalExponent(magnitude, exp2);
    uint32_t digits = 0;
    if (sevenDigitsExactly(mantissa, exp2, e10, digits)) {
        return putScientific(out, digits, e10, hasThreeExponentDigits(magnitude));
    }
#endif
    return formatScientificByLibrary(value, start);
}

} // namespace

char *formatScientificByLibrary(double value, char *out)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%e", value);
    if (length <= 0 || length > SCIENTIFIC_MAX_CHARS) {
        return out;
    }
    return putText(out, text, static_cast<size_t>(length));
}

namespace {

inline char *formatOne(double value, char *out)
{
    const uint64_t bits = toBits(value);
    out[0] = '-';
    const auto biased = static_cast<uint32_t>((bits >> 52) & 0x7ff);
    if (biased - BINADE_FIRST <= BINADE_LAST - BINADE_FIRST) {
        // A normal number from 1.5e-300 on, scaled by the double nearest
        // 10^(6 - e10) into [1e6, 1e7). The factor and the product each add
        // a relative error of at most 2^-53, together less than 2^-28 at
        // 1e7: the rounding to an integer is settled wherever the fraction
        // of the product is further than 2^-27 from one half. The
        // arithmetic after the product is exact.
        char *const text = out + (bits >> 63);
        const double magnitude = fromBits(bits & ~SIGN_BIT);
        // The decimal exponent is the binade's lower one or, from the power
        // of ten inside the binade on, one more.
        const Binade &binade = BINADE[biased - BINADE_FIRST];
        // A branch: it lets the processor go on with the next number rather
        // than wait for the comparison.
        const bool fromPower = magnitude >= binade.threshold;
        int32_t e10 = binade.e10Below + (fromPower ? 1 : 0);
        const double scaled = magnitude * (fromPower ? binade.scale[1] : binade.scale[0]);
        // Adding 2^52 rounds scaled to the nearest integer, which then fills
        // the low bits of the sum's fraction field; the digits come from
        // there without a conversion. The distance to that integer tells
        // whether scaled lies near one half.
        const double shifted = scaled + ROUNDING_SHIFT;
        const double distance = scaled - (shifted - ROUNDING_SHIFT);
        if (std::fabs(std::fabs(distance) - 0.5) > FAST_ROUNDING_WINDOW) {
            auto digits = static_cast<uint32_t>(toBits(shifted));
            if (digits == SEVEN_DIGITS_END) {
                digits = SEVEN_DIGITS_FIRST;
                ++e10;
            }
            return putScientific(text, digits, e10, hasThreeExponentDigits(magnitude));
        }
    }
    return formatUncommon(value, bits, out);
}

} // namespace

char *formatScientific(double value, char *out)
{
    return formatOne(value, out);
}

char *formatScientificFields(const double *values, int32_t count, char *out)
{
    for (int32_t i = 0; i < count; ++i) {
        out = formatOne(values[i], out);
        *out++ = ' ';
    }
    return out;
}

} // namespace qarsim
