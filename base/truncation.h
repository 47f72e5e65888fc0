// A double read as a 32-bit count, flag or sample position.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qarsim {

// Truncated toward zero and clamped to the 32-bit range; not-a-number gives
// the smallest 32-bit value.
inline int32_t truncateToInt32(double value)
{
    if (std::isnan(value)) {
        return std::numeric_limits<int32_t>::min();
    }
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(truncated);
}

} // namespace qarsim
