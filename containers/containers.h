// Counted vectors and row-pointer matrices of 32-bit integers, doubles and
// complex values (real and imaginary parts in separate arrays).
//
// A container is a plain handle: copying it shares the storage. Whoever
// allocates a container releases it. Every allocation zero-fills and reports
// failure: on false the structure is left empty (sizes 0, pointers null), so
// it can still be released safely. Releasing a zero-initialised structure
// ({}) is a no-op, which lets a caller release everything it declared on any
// exit path.
#pragma once

#include <cstdint>

namespace qarsim {

struct IntVector {
    int32_t count;
    int32_t *data;
};

struct RealVector {
    int32_t count;
    double *data;
};

struct ComplexVector {
    int32_t count;
    double *re;
    double *im;
};

struct IntMatrix {
    int32_t rows;
    int32_t cols;
    int32_t **data;
};

struct RealMatrix {
    int32_t rows;
    int32_t cols;
    double **data;
};

struct ComplexMatrix {
    int32_t rows;
    int32_t cols;
    double **re;
    double **im;
};

// Allocation: true on success; on failure nothing stays allocated.
bool allocIntVector(int32_t n, IntVector &v);
bool allocRealVector(int32_t n, RealVector &v);
bool allocComplexVector(int32_t n, ComplexVector &v);
bool allocIntMatrix(int32_t rows, int32_t cols, IntMatrix &m);
bool allocRealMatrix(int32_t rows, int32_t cols, RealMatrix &m);
bool allocComplexMatrix(int32_t rows, int32_t cols, ComplexMatrix &m);

// Release. The structure's fields are left as they were.
void freeVector(IntVector &v);
void freeVector(RealVector &v);
void freeComplexVector(ComplexVector &v);
void freeMatrix(IntMatrix &m);
void freeMatrix(RealMatrix &m);
void freeComplexMatrix(ComplexMatrix &m);

// Fills.
void fillRealVector(RealVector v, double value);
void fillRealMatrix(RealMatrix m, double value);
void fillComplexMatrix(ComplexMatrix m, double value);

// Diagnostic prints through the host's console.
void printIntVector(IntVector v);
void printRealMatrix(RealMatrix m);

// Host transfer; host arrays are column-major and hold at least as many
// elements as the container.
void complexVectorFromHost(ComplexVector v, const double *pr, const double *pi);
void realVectorToHost(double *dst, RealVector v);
void complexMatrixFromHost(ComplexMatrix m, const double *pr, const double *pi);
void complexMatrixToHost(double *pr, double *pi, ComplexMatrix m);

} // namespace qarsim
