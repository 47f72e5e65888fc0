#include "containers/containers.h"

#include "containers/allocation.h"

namespace qarsim {

namespace {

template <typename T>
T *allocateElements(int32_t n)
{
    return static_cast<T *>(allocateZeroed(static_cast<size_t>(n), sizeof(T)));
}

// Row table plus the rows: one block holding every row in order where the
// allocation layer asks for it for a matrix of this size (a large block can
// then be given whole large pages), one allocation per row otherwise. On
// failure everything obtained so far is released and nullptr returned.
template <typename T>
T **allocateRows(int32_t rows, int32_t cols)
{
    T **table = allocateElements<T *>(rows);
    if (table == nullptr) {
        return nullptr;
    }
    const size_t elements = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (rows > 0 && matrixRowsInOneBlock(elements * sizeof(T))) {
        T *block = static_cast<T *>(allocateLargeZeroed(elements, sizeof(T)));
        if (block == nullptr) {
            releaseStorage(table);
            return nullptr;
        }
        for (int32_t r = 0; r < rows; ++r) {
            table[r] = block + static_cast<size_t>(r) * static_cast<size_t>(cols);
        }
        return table;
    }
    for (int32_t r = 0; r < rows; ++r) {
        table[r] = allocateElements<T>(cols);
        if (table[r] == nullptr) {
            for (int32_t k = 0; k < r; ++k) {
                releaseStorage(table[k]);
            }
            releaseStorage(table);
            return nullptr;
        }
    }
    return table;
}

template <typename T>
void releaseRows(T **table, int32_t rows, int32_t cols)
{
    if (table == nullptr) {
        return;
    }
    const size_t elements = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (rows > 0 && matrixRowsInOneBlock(elements * sizeof(T))) {
        releaseLargeStorage(table[0]);
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            releaseStorage(table[r]);
        }
    }
    releaseStorage(table);
}

template <typename Vector, typename T>
bool allocPlainVector(int32_t n, Vector &v)
{
    v = Vector{};
    if (n < 0) {
        return false;
    }
    T *data = allocateElements<T>(n);
    if (data == nullptr) {
        return false;
    }
    v.count = n;
    v.data = data;
    return true;
}

template <typename Matrix, typename T>
bool allocPlainMatrix(int32_t rows, int32_t cols, Matrix &m)
{
    m = Matrix{};
    if (rows < 0 || cols < 0) {
        return false;
    }
    T **data = allocateRows<T>(rows, cols);
    if (data == nullptr) {
        return false;
    }
    m.rows = rows;
    m.cols = cols;
    m.data = data;
    return true;
}

} // namespace

bool allocIntVector(int32_t n, IntVector &v)
{
    return allocPlainVector<IntVector, int32_t>(n, v);
}

bool allocRealVector(int32_t n, RealVector &v)
{
    return allocPlainVector<RealVector, double>(n, v);
}

bool allocComplexVector(int32_t n, ComplexVector &v)
{
    v = ComplexVector{};
    if (n < 0) {
        return false;
    }
    double *re = allocateElements<double>(n);
    double *im = re == nullptr ? nullptr : allocateElements<double>(n);
    if (im == nullptr) {
        releaseStorage(re);
        return false;
    }
    v.count = n;
    v.re = re;
    v.im = im;
    return true;
}

bool allocIntMatrix(int32_t rows, int32_t cols, IntMatrix &m)
{
    return allocPlainMatrix<IntMatrix, int32_t>(rows, cols, m);
}

bool allocRealMatrix(int32_t rows, int32_t cols, RealMatrix &m)
{
    return allocPlainMatrix<RealMatrix, double>(rows, cols, m);
}

bool allocComplexMatrix(int32_t rows, int32_t cols, ComplexMatrix &m)
{
    m = ComplexMatrix{};
    if (rows < 0 || cols < 0) {
        return false;
    }
    double **re = allocateRows<double>(rows, cols);
    double **im = re == nullptr ? nullptr : allocateRows<double>(rows, cols);
    if (im == nullptr) {
        releaseRows(re, rows, cols);
        return false;
    }
    m.rows = rows;
    m.cols = cols;
    m.re = re;
    m.im = im;
    return true;
}

void freeVector(IntVector &v)
{
    releaseStorage(v.data);
}

void freeVector(RealVector &v)
{
    releaseStorage(v.data);
}

void freeComplexVector(ComplexVector &v)
{
    releaseStorage(v.re);
    releaseStorage(v.im);
}

void freeMatrix(IntMatrix &m)
{
    releaseRows(m.data, m.rows, m.cols);
}

void freeMatrix(RealMatrix &m)
{
    releaseRows(m.data, m.rows, m.cols);
}

void freeComplexMatrix(ComplexMatrix &m)
{
    releaseRows(m.re, m.rows, m.cols);
    releaseRows(m.im, m.rows, m.cols);
}

void fillRealVector(RealVector v, double value)
{
    for (int32_t i = 0; i < v.count; ++i) {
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

void realVectorToHost(double *dst, RealVector v)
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

void complexMatrixToHost(double *pr, double *pi, ComplexMatrix m)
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
