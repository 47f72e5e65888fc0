// The generic forms of the soft-output detector's pointer bits from
// recorded differences, with the variant's form where its kernel table has
// one (formPointerBits), and of the differences put in the order of the
// pointer bits (toPointerOrder).
#include "detectors/kernels/acs_kernels.h"

#include <cstring>

#include "detectors/kernels/kernel_table.h"

namespace qarsim {

void formPointerBits(KernelVariant variant, const double *differences, int32_t states, int32_t count,
                     uint16_t *bits)
{
    const KernelTable &kernels = kernelTable(variant);
    if (kernels.pointerBits != nullptr && kernels.pointerBits(differences, states, count, bits)) {
        return;
    }
    const size_t chunks = pointerChunksPerSample(states);
    for (int32_t k = 0; k < count; ++k) {
        const double *entry = differences + static_cast<size_t>(k) * static_cast<size_t>(states);
        uint16_t *to = bits + static_cast<size_t>(k) * chunks;
        for (size_t c = 0; c < chunks; ++c) {
            to[c] = 0;
        }
        for (int32_t n = 0; n < states; ++n) {
            const int32_t at = pointerPosition(n);
            to[at / 16] = static_cast<uint16_t>(to[at / 16] | static_cast<uint32_t>(entry[n] > 0) << (at & 15));
        }
    }
}

void toPointerOrder(double *differences, int32_t states, int32_t count)
{
    double sample[MAX_STATES];
    const size_t s = static_cast<size_t>(states);
    for (int32_t k = 0; k < count; ++k) {
        double *at = differences + static_cast<size_t>(k) * s;
        std::memcpy(sample, at, s * sizeof(double));
        for (int32_t n = 0; n < states; ++n) {
            at[pointerPosition(n)] = sample[n];
        }
    }
}

} // namespace qarsim
