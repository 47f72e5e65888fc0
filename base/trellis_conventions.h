// Trellis conventions shared by the channel model and the detectors.
//
// S = 2^(taps-1) states; bit k of a state is the bit k+1 samples before the
// newest one. Out of state p with newest bit b the trellis goes to
// (2p + b) mod S; state n has the predecessors n >> 1 and (n >> 1) + S/2.
#pragma once

#include <cstdint>

namespace qarsim {

// The metric of an unreached state or an excluded transition.
constexpr double METRIC_INFINITY = 1e300;
// A trellis of 2 to 10 taps: 2 to 512 states.
constexpr int32_t MAX_TAPS = 10;
constexpr int32_t MAX_STATES = 512;

// Largest k with 2^k <= value; 0 for a value below 2. For the S states of a
// trellis: log2 S, the taps less one.
constexpr int32_t floorLog2(int32_t value)
{
    int32_t k = 0;
    while (value > 1) {
        value >>= 1;
        ++k;
    }
    return k;
}

// The symbol values the bits stand for.
struct SymbolAlphabet {
    double value[2]; // the symbol sent for bit 0 and for bit 1
};

} // namespace qarsim
