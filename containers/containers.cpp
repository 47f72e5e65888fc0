#include "containers/containers.h"

#include "base/byte_counts.h"
#include "containers/allocation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qarsim {

namespace containers_detail {

// The one place that hands an owner its block and its view.
struct OwnerAccess {
    template <typename Handle>
    static void adopt(Owned<Handle> &owner, const StorageBlock &block, const Handle &view)
    {
        static_cast<Handle &>(owner) = view;
        owner.block_ = block;
    }
};

} // namespace containers_detail

namespace {

// Layout of an owner's one block: the row tables (none for a vector), then
// the elements of each part (one part, or the real and the imaginary parts),
// each part starting on a 64-byte boundary of the block. A matrix's rows
// follow each other at a stride of whole 64-byte lines, so that every row
// starts on a line of its own. Rows a multiple of 8 lines (512 bytes) apart
// get one line more: a walk down a column (all states at one sample) would
// otherwise use at most 8 of the first-level cache's 64 sets, all of them
// in one set for rows a multiple of 4 KiB long, and take twice as long.
// Other strides are kept as they are: the forward pass's reads of 8
// samples from every row were measured slower on strides padded further
// (to an odd number of lines).
constexpr uint64_t PART_ALIGNMENT = 64;
constexpr uint64_t CROWDED_STRIDE_LINES = 8;

struct BlockLayout {
    uint64_t partOffset[2]; // first byte of each part's elements
    uint64_t rowStride;     // bytes from one row to the next (matrices)
    uint64_t bytes;         // the whole block
};

bool checkedMultiply(uint64_t a, uint64_t b, uint64_t &product)
{
    if (a != 0 && b > UINT64_MAX / a) {
        return false;
    }
    product = a * b;
    return true;
}

bool checkedAdd(uint64_t a, uint64_t b, uint64_t &sum)
{
    if (b > UINT64_MAX - a) {
        return false;
    }
    sum = a + b;
    return true;
}

// The stride of rows of rowBytes bytes: whole lines, never a multiple of
// CROWDED_STRIDE_LINES of them.
uint64_t rowStrideBytes(uint64_t rowBytes)
{
    uint64_t lines = (rowBytes + LINE_BYTES - 1) / LINE_BYTES;
    if (lines % CROWDED_STRIDE_LINES == 0 && lines != 0) {
        ++lines;
    }
    return lines * LINE_BYTES;
}

// tableRows: row pointers per part (0 for a vector); partRows rows of
// partRowStride bytes make up each part. False when the block's size does
// not fit 64 bits.
bool planBlock(uint64_t tableRows, uint64_t partRows, uint64_t partRowStride, int parts, BlockLayout &layout)
{
    layout = BlockLayout{{0, 0}, partRowStride, 0};
    uint64_t offset = 0;
    uint64_t partBytes = 0;
    if (!checkedMultiply(tableRows * static_cast<uint64_t>(parts), sizeof(void *), offset) ||
        !checkedMultiply(partRows, partRowStride, partBytes)) {
        return false;
    }
    for (int k = 0; k < parts; ++k) {
        const uint64_t misalignment = offset % PART_ALIGNMENT;
        if (misalignment != 0 && !checkedAdd(offset, PART_ALIGNMENT - misalignment, offset)) {
            return false;
        }
        layout.partOffset[k] = offset;
        if (!checkedAdd(offset, partBytes, offset)) {
            return false;
        }
    }
    layout.bytes = offset;
    return true;
}

bool planVector(int32_t n, uint64_t elementSize, int parts, BlockLayout &layout)
{
    return n >= 0 && planBlock(0, 1, static_cast<uint64_t>(n) * elementSize, parts, layout);
}

bool planMatrix(int32_t rows, int32_t cols, uint64_t elementSize, int parts, BlockLayout &layout)
{
    return rows >= 0 && cols >= 0 &&
           planBlock(static_cast<uint64_t>(rows), static_cast<uint64_t>(rows),
                     rowStrideBytes(static_cast<uint64_t>(cols) * elementSize), parts, layout);
}

uint64_t plannedBytes(bool planned, const BlockLayout &layout)
{
    return planned ? layout.bytes : UINT64_MAX;
}

// zeroed: every byte of the block 0 (the create functions), or left as the
// allocator hands it out (the unfilled ones).
bool obtainBlock(const BlockLayout &layout, StorageBlock &block, bool zeroed = true)
{
    block = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
    if (layout.bytes > SIZE_MAX) {
        return false;
    }
    return zeroed ? allocateBlock(static_cast<size_t>(layout.bytes), 1, block)
                  : allocateBlockUnfilled(static_cast<size_t>(layout.bytes), 1, block);
}

template <typename T>
T *partStart(const StorageBlock &block, const BlockLayout &layout, int part)
{
    if (block.data == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<T *>(static_cast<unsigned char *>(block.data) + layout.partOffset[part]);
}

// Points the rows-entry table at the rows of a part, one stride apart.
template <typename T>
void pointRows(T **table, T *first, int32_t rows, const BlockLayout &layout)
{
    const size_t stride = static_cast<size_t>(layout.rowStride / sizeof(T));
    for (int32_t r = 0; r < rows; ++r) {
        table[r] = first + static_cast<size_t>(r) * stride;
    }
}

template <typename T, typename Handle>
bool createPlainVector(int32_t n, Owned<Handle> &v, bool zeroed = true)
{
    v.release();
    BlockLayout layout;
    StorageBlock block;
    if (!planVector(n, sizeof(T), 1, layout) || !obtainBlock(layout, block, zeroed)) {
        return false;
    }
    Handle view{};
    view.count = n;
    view.data = partStart<T>(block, layout, 0);
    containers_detail::OwnerAccess::adopt(v, block, view);
    return true;
}

template <typename T, typename Handle>
bool createPlainMatrix(int32_t rows, int32_t cols, Owned<Handle> &m, bool zeroed = true)
{
    m.release();
    BlockLayout layout;
    StorageBlock block;
    if (!planMatrix(rows, cols, sizeof(T), 1, layout) || !obtainBlock(layout, block, zeroed)) {
        return false;
    }
    Handle view{};
    view.rows = rows;
    view.cols = cols;
    if (block.data != nullptr) {
        view.data = static_cast<T **>(block.data);
        pointRows(view.data, partStart<T>(block, layout, 0), rows, layout);
    }
    containers_detail::OwnerAccess::adopt(m, block, view);
    return true;
}

} // namespace

bool createIntVector(int32_t n, OwnedIntVector &v)
{
    return createPlainVector<int32_t>(n, v);
}

bool createRealVector(int32_t n, OwnedRealVector &v)
{
    return createPlainVector<double>(n, v);
}

bool createComplexVector(int32_t n, OwnedComplexVector &v)
{
    v.release();
    BlockLayout layout;
    StorageBlock block;
    if (!planVector(n, sizeof(double), 2, layout) || !obtainBlock(layout, block)) {
        return false;
    }
    ComplexVector view{};
    view.count = n;
    view.re = partStart<double>(block, layout, 0);
    view.im = partStart<double>(block, layout, 1);
    containers_detail::OwnerAccess::adopt(v, block, view);
    return true;
}

bool createIntMatrix(int32_t rows, int32_t cols, OwnedIntMatrix &m)
{
    return createPlainMatrix<int32_t>(rows, cols, m);
}

bool createRealMatrix(int32_t rows, int32_t cols, OwnedRealMatrix &m)
{
    return createPlainMatrix<double>(rows, cols, m);
}

namespace {

bool createComplexMatrixBlock(int32_t rows, int32_t cols, OwnedComplexMatrix &m, bool zeroed)
{
    m.release();
    BlockLayout layout;
    StorageBlock block;
    if (!planMatrix(rows, cols, sizeof(double), 2, layout) || !obtainBlock(layout, block, zeroed)) {
        return false;
    }
    ComplexMatrix view{};
    view.rows = rows;
    view.cols = cols;
    if (block.data != nullptr) {
        view.re = static_cast<double **>(block.data);
        view.im = view.re + rows;
        pointRows(view.re, partStart<double>(block, layout, 0), rows, layout);
        pointRows(view.im, partStart<double>(block, layout, 1), rows, layout);
    }
    containers_detail::OwnerAccess::adopt(m, block, view);
    return true;
}

} // namespace

bool createComplexMatrix(int32_t rows, int32_t cols, OwnedComplexMatrix &m)
{
    return createComplexMatrixBlock(rows, cols, m, true);
}

bool createIntVectorUnfilled(int32_t n, OwnedIntVector &v)
{
    return createPlainVector<int32_t>(n, v, false);
}

bool createIntMatrixUnfilled(int32_t rows, int32_t cols, OwnedIntMatrix &m)
{
    return createPlainMatrix<int32_t>(rows, cols, m, false);
}

bool createRealVectorUnfilled(int32_t n, OwnedRealVector &v)
{
    return createPlainVector<double>(n, v, false);
}

bool createComplexMatrixUnfilled(int32_t rows, int32_t cols, OwnedComplexMatrix &m)
{
    return createComplexMatrixBlock(rows, cols, m, false);
}

namespace {

template <typename T>
int64_t rowStrideElements(int32_t cols)
{
    if (cols < 0) {
        return 0;
    }
    return static_cast<int64_t>(rowStrideBytes(static_cast<uint64_t>(cols) * sizeof(T)) / sizeof(T));
}

} // namespace

int64_t intMatrixRowStride(int32_t cols)
{
    return rowStrideElements<int32_t>(cols);
}

int64_t realMatrixRowStride(int32_t cols)
{
    return rowStrideElements<double>(cols);
}

uint64_t intVectorStorageBytes(int32_t n)
{
    BlockLayout layout;
    return plannedBytes(planVector(n, sizeof(int32_t), 1, layout), layout);
}

uint64_t realVectorStorageBytes(int32_t n)
{
    BlockLayout layout;
    return plannedBytes(planVector(n, sizeof(double), 1, layout), layout);
}

uint64_t complexVectorStorageBytes(int32_t n)
{
    BlockLayout layout;
    return plannedBytes(planVector(n, sizeof(double), 2, layout), layout);
}

uint64_t intMatrixStorageBytes(int32_t rows, int32_t cols)
{
    BlockLayout layout;
    return plannedBytes(planMatrix(rows, cols, sizeof(int32_t), 1, layout), layout);
}

uint64_t realMatrixStorageBytes(int32_t rows, int32_t cols)
{
    BlockLayout layout;
    return plannedBytes(planMatrix(rows, cols, sizeof(double), 1, layout), layout);
}

uint64_t complexMatrixStorageBytes(int32_t rows, int32_t cols)
{
    BlockLayout layout;
    return plannedBytes(planMatrix(rows, cols, sizeof(double), 2, layout), layout);
}

void fillRealVector(RealVector v, double value)
{
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight values a step, two per store.
    const __m128d pair = _mm_set1_pd(value);
    for (; i + 8 <= v.count; i += 8) {
        _mm_storeu_pd(v.data + i, pair);
        _mm_storeu_pd(v.data + i + 2, pair);
        _mm_storeu_pd(v.data + i + 4, pair);
        _mm_storeu_pd(v.data + i + 6, pair);
    }
#endif
    for (; i < v.count; ++i) {
        v.data[i] = value;
    }
}

void fillRealMatrix(RealMatrix m, double value)
{
    for (int32_t r = 0; r < m.rows; ++r) {
        for (int32_t c = 0; c < m.cols; ++c) {
            m.data[r][c] = value;
        }
    }
}

void fillComplexMatrix(ComplexMatrix m, double value)
{
    for (int32_t r = 0; r < m.rows; ++r) {
        for (int32_t c = 0; c < m.cols; ++c) {
            m.re[r][c] = value;
            m.im[r][c] = value;
        }
    }
}

void complexVectorFromHost(ComplexVector v, const double *pr, const double *pi)
{
    for (int32_t i = 0; i < v.count; ++i) {
        v.re[i] = pr[i];
        v.im[i] = pi[i];
    }
}

void realVectorToHost(double *dst, ConstRealVector v)
{
    for (int32_t i = 0; i < v.count; ++i) {
        dst[i] = v.data[i];
    }
}

void complexMatrixFromHost(ComplexMatrix m, const double *pr, const double *pi)
{
    const size_t rows = static_cast<size_t>(m.rows);
    for (int32_t c = 0; c < m.cols; ++c) {
        for (int32_t r = 0; r < m.rows; ++r) {
            const size_t at = static_cast<size_t>(r) + static_cast<size_t>(c) * rows;
            m.re[r][c] = pr[at];
            m.im[r][c] = pi[at];
        }
    }
}

void complexMatrixToHost(double *pr, double *pi, ConstComplexMatrix m)
{
    const size_t rows = static_cast<size_t>(m.rows);
    for (int32_t c = 0; c < m.cols; ++c) {
        for (int32_t r = 0; r < m.rows; ++r) {
            const size_t at = static_cast<size_t>(r) + static_cast<size_t>(c) * rows;
            pr[at] = m.re[r][c];
            pi[at] = m.im[r][c];
        }
    }
}

} // namespace qarsim
