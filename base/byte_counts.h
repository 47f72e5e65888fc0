// Byte counts of working storage: a sum that holds at the largest value
// instead of wrapping around, and the rounding of a part to whole cache
// lines. Every folder may include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarsim {

// The cache line the parts of a working block start on.
constexpr size_t LINE_BYTES = 64;

// a + b, held at UINT64_MAX instead of wrapping around.
constexpr uint64_t addBytes(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// bytes rounded up to whole lines of LINE_BYTES.
constexpr size_t roundUpToLine(size_t bytes)
{
    return (bytes + LINE_BYTES - 1) / LINE_BYTES * LINE_BYTES;
}

} // namespace qarsim
