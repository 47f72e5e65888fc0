/*
 * Turns a channel description into the noiseless outputs of every trellis state, sample by sample.
 * Four builder functions each fill a ReferenceSource and tag it with a kind, and the later
 * functions branch on that tag. formReferenceBlock gathers taps with referenceTaps and offers them
 * to the variant's vector kernel. If there is no such kernel, or it declines, fillReferenceBlock
 * does the work, passing one sample's taps at a time to formSampleOutputs or copying ready-made
 * tables. Both routes write the same block layout, so callers need not know which one ran.
 */
#include "channel/reference_outputs.h"

#include "channel/channel_kernels.h"
#include "base/trellis_conventions.h"

namespace qarsim {

ReferenceSource timeInvariantReferences(const double *re, const double *im, int32_t taps, int32_t ndata,
                                        SymbolAlphabet alphabet)
{
    ReferenceSource source{};
    source.kind = REFERENCE_TIME_INVARIANT;
    source.taps = taps;
    // The newest symbol is not part of the state, so 4 taps give 1 << 3 = 8 states, one for each
    // pattern of the three older bits.
    source.states = static_cast<int32_t>(1) << (taps - 1);
    source.ndata = ndata;
    for (int32_t k = 0; k < taps; ++k) {
        source.tapRe[k] = re[k];
        source.tapIm[k] = im[k];
    }
    source.alphabet = alphabet;
    return source;
}

ReferenceSource trajectoryReferences(ConstComplexMatrix cir, SymbolAlphabet alphabet)
{
    // Value-initialised, so the fields belonging to the other kinds stay zero or null; only those
    // matching kind may be read.
    ReferenceSource source{};
    source.kind = REFERENCE_TRAJECTORY;
    source.taps = cir.rows;
    source.states = static_cast<int32_t>(1) << (cir.rows - 1);
    source.ndata = cir.cols;
    source.cir = cir;
    source.alphabet = alphabet;
    return source;
}

ReferenceSource pieceReferences(const CirPieces &pieces, SymbolAlphabet alphabet)
{
    ReferenceSource source{};
    source.kind = REFERENCE_PIECES;
    source.taps = pieces.taps;
    source.states = static_cast<int32_t>(1) << (pieces.taps - 1);
    source.ndata = pieces.samples;
    source.pieces = pieces;
    source.alphabet = alphabet;
    return source;
}

// Valid only for the two per-sample kinds: anything that is not REFERENCE_PIECES is read through
// cir, which the time-invariant and table builders leave empty. The kernel variant matters for
// pieces alone; a trajectory is plainly copied.
void referenceTaps(const ReferenceSource &source, int32_t first, int32_t count, double *tapRe, double *tapIm,
                   KernelVariant kernel)
{
    if (source.kind == REFERENCE_PIECES) {
        cirPieceTaps(source.pieces, first, count, tapRe, tapIm, kernel);
        return;
    }
    for (int32_t k = 0; k < source.taps; ++k) {
        const double *re = source.cir.re[k] + first;
        const double *im = source.cir.im[k] + first;
        // Rows are packed count apart, not ndata apart: with count 5, tap 2 of sample 3 lands at 2
        // * 5 + 3 = 13.
        double *toRe = tapRe + static_cast<size_t>(k) * static_cast<size_t>(count);
        double *toIm = tapIm + static_cast<size_t>(k) * static_cast<size_t>(count);
        for (int32_t q = 0; q < count; ++q) {
            toRe[q] = re[q];
            toIm[q] = im[q];
        }
    }
}

ReferenceSource tableReferences(ConstComplexMatrix refBit0, ConstComplexMatrix refBit1)
{
    ReferenceSource source{};
    source.kind = REFERENCE_TABLES;
    source.states = refBit0.rows;
    // Inverse of the state count used by the other builders: 8 rows give 3 + 1 = 4 taps. The shape
    // is taken from refBit0 alone, so refBit1 must match it. The alphabet stays zero because table
    // outputs are copied, never summed.
    source.taps = floorLog2(refBit0.rows) + 1;
    source.ndata = refBit0.cols;
    source.table[0] = refBit0;
    source.table[1] = refBit1;
    return source;
}

namespace {

// The outputs of one sample from its taps (tapRe[k], tapIm[k] for k < taps).
// States that share their low bits share the prefix of the older-tap sum:
// after level k the sums of the 2^(k+1) distinct low-bit patterns are known,
// each formed as 0.0 + a[bit 0] * tap 1 + a[bit 1] * tap 2 + ... in this
// order, exactly as the state-by-state accumulation forms it. The products
// of a level are formed once; they are the same values either way.
void formSampleOutputs(const double *tapRe, const double *tapIm, int32_t taps, SymbolAlphabet alphabet,
                       int32_t states, double *out)
{
    // Four runs of states doubles each, in the order that referenceDoublesPerSample describes.
    double *re0 = out;
    double *im0 = out + states;
    double *re1 = out + 2 * static_cast<size_t>(states);
    double *im1 = out + 3 * static_cast<size_t>(states);
    const double a0 = alphabet.value[0];
    const double a1 = alphabet.value[1];
    // The sums are built in re0 / im0 and turned into outputs in place.
    re0[0] = 0.0;
    im0[0] = 0.0;
    int32_t width = 1;
    for (int32_t k = 1; k < taps; ++k) {
        const double re0Term = a0 * tapRe[k];
        const double re1Term = a1 * tapRe[k];
        const double im0Term = a0 * tapIm[k];
        const double im1Term = a1 * tapIm[k];
        for (int32_t j = 0; j < width; ++j) {
            // Both sums are read before entry j is overwritten, and the new upper half starts at
            // width, so no sum still needed is lost. With 3 taps, entry 2 (binary 10) ends as a0 *
            // tap 1 + a1 * tap 2.
            const double sumRe = re0[j];
            const double sumIm = im0[j];
            re0[j + width] = sumRe + re1Term;
            im0[j + width] = sumIm + im1Term;
            re0[j] = sumRe + re0Term;
            im0[j] = sumIm + im0Term;
        }
        // After the last level width is 2^(taps-1), which must equal states for every entry to
        // have been set.
        width *= 2;
    }
    // The newest tap's term is added after the older taps' sum.
    const double newestRe0 = a0 * tapRe[0];
    const double newestIm0 = a0 * tapIm[0];
    const double newestRe1 = a1 * tapRe[0];
    const double newestIm1 = a1 * tapIm[0];
    for (int32_t j = 0; j < states; ++j) {
        const double sumRe = re0[j];
        const double sumIm = im0[j];
        // The bit 1 outputs go first into their own runs; re0 and im0 still hold the bare sums
        // until the last two statements replace them.
        re1[j] = newestRe1 + sumRe;
        im1[j] = newestIm1 + sumIm;
        re0[j] = newestRe0 + sumRe;
        im0[j] = newestIm0 + sumIm;
    }
}

} // namespace

void fillReferenceBlock(const ReferenceSource &source, int32_t first, int32_t count, double *block)
{
    const int32_t states = source.states;
    const size_t perSample = referenceDoublesPerSample(states);
    if (source.kind == REFERENCE_PIECES) {
        // The CIR of a few samples at a time, then their outputs.
        double taps[2][MAX_TAPS * REFERENCE_TAP_SAMPLES];
        for (int32_t done = 0; done < count; done += REFERENCE_TAP_SAMPLES) {
            // The last part may be short: a count of 70 is handled as 32, 32 and 6 samples.
            const int32_t part = count - done < REFERENCE_TAP_SAMPLES ? count - done : REFERENCE_TAP_SAMPLES;
            referenceTaps(source, first + done, part, taps[0], taps[1], KERNEL_GENERIC);
            for (int32_t q = 0; q < part; ++q) {
                double tapRe[MAX_TAPS];
                double tapIm[MAX_TAPS];
                for (int32_t k = 0; k < source.taps; ++k) {
                    // The stride is part, as referenceTaps packed it, not REFERENCE_TAP_SAMPLES; a
                    // short last part would otherwise read the wrong taps.
                    tapRe[k] = taps[0][k * part + q];
                    tapIm[k] = taps[1][k * part + q];
                }
                formSampleOutputs(tapRe, tapIm, source.taps, source.alphabet, states,
                                  block + static_cast<size_t>(done + q) * perSample);
            }
        }
        return;
    }
    for (int32_t q = 0; q < count; ++q) {
        double *out = block + static_cast<size_t>(q) * perSample;
        const int32_t i = first + q;
        switch (source.kind) {
        case REFERENCE_TIME_INVARIANT:
            // The index i is not used here, so every sample of the block receives identical
            // outputs.
            formSampleOutputs(source.tapRe, source.tapIm, source.taps, source.alphabet, states, out);
            break;
        case REFERENCE_TRAJECTORY: {
            double tapRe[MAX_TAPS];
            double tapIm[MAX_TAPS];
            for (int32_t k = 0; k < source.taps; ++k) {
                tapRe[k] = source.cir.re[k][i];
                tapIm[k] = source.cir.im[k][i];
            }
            formSampleOutputs(tapRe, tapIm, source.taps, source.alphabet, states, out);
            break;
        }
        case REFERENCE_PIECES: // formed above
            break;
        case REFERENCE_TABLES:
            for (int32_t b = 0; b < 2; ++b) {
                // Bit b starts at run 2 * b: with 4 states, bit 1 has its real parts from 8 and
                // its imaginary parts from 12.
                double *toRe = out + static_cast<size_t>(2 * b) * static_cast<size_t>(states);
                double *toIm = toRe + states;
                for (int32_t p = 0; p < states; ++p) {
                    // Column i of the table becomes a contiguous run, matching what
                    // formSampleOutputs writes.
                    toRe[p] = source.table[b].re[p][i];
                    toIm[p] = source.table[b].im[p][i];
                }
            }
            break;
        }
    }
}

void formReferenceBlock(const ReferenceSource &source, KernelVariant kernel, int32_t first, int32_t count,
                        double *block)
{
    const ChannelKernels &kernels = channelKernels(kernel);
    // Time-invariant and table sources skip the vector route, since referenceTaps cannot serve
    // them.
    if (referencesFromTaps(source) && kernels.formReferences != nullptr) {
        // Sized for REFERENCE_TAP_SAMPLES samples per tap, which is why count may not exceed 32 on
        // this route.
        double tapRe[MAX_TAPS * REFERENCE_TAP_SAMPLES];
        double tapIm[MAX_TAPS * REFERENCE_TAP_SAMPLES];
        referenceTaps(source, first, count, tapRe, tapIm, kernel);
        if (kernels.formReferences(tapRe, tapIm, source.taps, count, source.alphabet.value, source.states, block)) {
            return;
        }
    }
    // Also reached when the kernel returns false; the taps are then formed again from the source,
    // and the whole block is written here.
    fillReferenceBlock(source, first, count, block);
}

} // namespace qarsim
