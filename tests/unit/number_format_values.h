// Doubles that exercise a "%e" conversion: random bit patterns, values in the
// ranges the Max-Log-MAP dump prints, exact ties at the seventh significant
// digit, neighbours of powers of ten and of 9.9999995e..., every binary
// exponent. Shared by the quick unit test and the long check.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

enum class ValueKind {
    BIT_PATTERN,     // any 64-bit pattern: NaNs, infinities, subnormals
    DUMP_RANGE,      // metrics 0 .. 4e5, sums with 1e300, small branch metrics
    SEVENTH_DIGIT_TIE, // exactly halfway between two 7-digit texts
    NEAR_POWER_OF_TEN, // a few ulps around 10^e and 9.9999995 * 10^e
    EVERY_EXPONENT,  // a random fraction under each binary exponent
};

inline double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double stepUlps(double value, int steps)
{
    const double towards = steps > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
        value = std::nextafter(value, towards);
    }
    return value;
}

// One value of the given kind from rng.
inline double drawValue(ValueKind kind, std::mt19937_64 &rng)
{
    switch (kind) {
    case ValueKind::BIT_PATTERN:
        return fromBits(rng());
    case ValueKind::DUMP_RANGE: {
        const uint64_t pick = rng() % 8;
        std::uniform_real_distribution<double> metric(0.0, 4e5);
        std::uniform_real_distribution<double> branch(0.0, 8.0);
        if (pick == 0) {
            return 1e300 * static_cast<double>(1 + rng() % 3) + metric(rng);
        }
        if (pick == 1) {
            return branch(rng) * std::ldexp(1.0, -static_cast<int>(rng() % 60));
        }
        if (pick == 2) {
            return -metric(rng);
        }
        return metric(rng);
    }
    case ValueKind::SEVENTH_DIGIT_TIE: {
        // Below 1e7: c / 2^(k+1) with c odd and c * 5^k of eight digits is
        // d.dddddd5 * 10^(6-k) exactly. From 1e7 up: an odd eight-digit
        // number ending in 5, times 10^j with the product still exact.
        if (rng() % 2 == 0) {
            const int k = static_cast<int>(rng() % 11); // 0 .. 10
            const double fives = std::pow(5.0, k);
            const auto first = static_cast<uint64_t>(std::ceil(2e6 / fives));
            const auto last = static_cast<uint64_t>(std::floor(2e7 / fives));
            uint64_t c = first + rng() % (last - first + 1);
            c |= 1;
            return std::ldexp(static_cast<double>(c), -(k + 1));
        }
        const uint64_t d = 1000000 + rng() % 9000000;
        const double tie = static_cast<double>(d * 10 + 5);
        const int j = static_cast<int>(rng() % 12);
        return tie * std::pow(10.0, j); // exact while below 2^53 * 2^j
    }
    case ValueKind::NEAR_POWER_OF_TEN: {
        const int e = -323 + static_cast<int>(rng() % 632);
        const double base = (rng() % 2 == 0) ? std::pow(10.0, e) : 9.9999995 * std::pow(10.0, e);
        if (!std::isfinite(base) || base == 0.0) {
            return 1.0;
        }
        return stepUlps(base, static_cast<int>(rng() % 9) - 4);
    }
    case ValueKind::EVERY_EXPONENT:
    default: {
        const uint64_t biased = rng() % 2047; // 0 (subnormal) .. 2046
        const uint64_t fraction = rng() & ((uint64_t{1} << 52) - 1);
        const uint64_t sign = rng() & (uint64_t{1} << 63);
        return fromBits(sign | (biased << 52) | fraction);
    }
    }
}
