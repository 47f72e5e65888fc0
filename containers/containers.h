// Counted vectors and row-pointer matrices of 32-bit integers, doubles and
// complex values (real and imaginary parts in separate arrays).
//
// Three kinds of types:
// - the handles IntVector ... ComplexMatrix: plain views (sizes and
//   pointers) through which elements are read and written; copying one
//   shares the storage;
// - the const views ConstIntVector ... ConstComplexMatrix: the same, read
//   only; every handle converts to its const view;
// - the owners OwnedIntVector ... OwnedComplexMatrix: a handle that also
//   holds its storage, one zeroed block per container, obtained by a create
//   function that reports failure and released by the destructor the way it
//   was obtained. Owners move, never copy; an owner is its own handle (it
//   derives from it), so it is passed wherever a handle or a const view is
//   taken.
//
// An owner's block, aligned to 64 bytes: a matrix's row tables, then its
// rows (for a complex matrix all real rows, then all imaginary rows). Rows
// lie in row order at a fixed stride (intMatrixRowStride/realMatrixRowStride
// elements: whole 64-byte lines, one more where the count of lines would be
// a multiple of 8), each row starting on a 64-byte boundary: a walk down a
// column then spreads over the cache's sets. A
// vector's elements (for a complex vector the real parts, then from the next
// 64-byte boundary the imaginary parts) lie one after the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/allocation.h"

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

// Read-only views. Each converts implicitly from its handle (and so from its
// owner); the storage stays where it is.
struct ConstIntVector {
    int32_t count;
    const int32_t *data;

    ConstIntVector() : count(0), data(nullptr) {}
    ConstIntVector(const IntVector &v) : count(v.count), data(v.data) {}
};

struct ConstRealVector {
    int32_t count;
    const double *data;

    ConstRealVector() : count(0), data(nullptr) {}
    ConstRealVector(const RealVector &v) : count(v.count), data(v.data) {}
};

struct ConstComplexVector {
    int32_t count;
    const double *re;
    const double *im;

    ConstComplexVector() : count(0), re(nullptr), im(nullptr) {}
    ConstComplexVector(const ComplexVector &v) : count(v.count), re(v.re), im(v.im) {}
};

struct ConstIntMatrix {
    int32_t rows;
    int32_t cols;
    const int32_t *const *data;

    ConstIntMatrix() : rows(0), cols(0), data(nullptr) {}
    ConstIntMatrix(const IntMatrix &m) : rows(m.rows), cols(m.cols), data(m.data) {}
};

struct ConstRealMatrix {
    int32_t rows;
    int32_t cols;
    const double *const *data;

    ConstRealMatrix() : rows(0), cols(0), data(nullptr) {}
    ConstRealMatrix(const RealMatrix &m) : rows(m.rows), cols(m.cols), data(m.data) {}
};

struct ConstComplexMatrix {
    int32_t rows;
    int32_t cols;
    const double *const *re;
    const double *const *im;

    ConstComplexMatrix() : rows(0), cols(0), re(nullptr), im(nullptr) {}
    ConstComplexMatrix(const ComplexMatrix &m) : rows(m.rows), cols(m.cols), re(m.re), im(m.im) {}
};

namespace containers_detail {
struct OwnerAccess;
}

// A handle together with the one block it points into. Empty (sizes 0,
// pointers null, nothing held) when default-constructed, moved from or
// released, and after a failed create. The fields of the handle are the
// container's view; changing them does not change what the destructor
// releases.
template <typename Handle>
class Owned : public Handle {
public:
    Owned() noexcept : Handle{}, block_{nullptr, 0, BlockSource::NONE, nullptr} {}
    ~Owned() { releaseBlock(block_); }

    Owned(Owned &&other) noexcept : Handle(other), block_(other.block_) { other.forget(); }
    Owned &operator=(Owned &&other) noexcept
    {
        if (this != &other) {
            releaseBlock(block_);
            static_cast<Handle &>(*this) = other;
            block_ = other.block_;
            other.forget();
        }
        return *this;
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    // Where the block came from (NONE for an empty container).
    BlockSource blockSource() const { return block_.source; }

    // Bytes of the block this container holds (0 for an empty container).
    size_t blockBytes() const { return block_.bytes; }

    // Releases the storage now; the container is empty afterwards.
    void release()
    {
        releaseBlock(block_);
        forget();
    }

private:
    friend struct containers_detail::OwnerAccess;

    void forget()
    {
        static_cast<Handle &>(*this) = Handle{};
        block_ = StorageBlock{nullptr, 0, BlockSource::NONE, nullptr};
    }

    StorageBlock block_;
};

using OwnedIntVector = Owned<IntVector>;
using OwnedRealVector = Owned<RealVector>;
using OwnedComplexVector = Owned<ComplexVector>;
using OwnedIntMatrix = Owned<IntMatrix>;
using OwnedRealMatrix = Owned<RealMatrix>;
using OwnedComplexMatrix = Owned<ComplexMatrix>;

// Creation. Releases whatever the owner held, then obtains one zeroed block
// for the requested sizes and points the handle into it. True on success;
// false for negative sizes, a request that overflows, or storage that is not
// available, and the owner is then empty. Sizes of 0 succeed and hold
// nothing.
//   n / rows, cols: the requested sizes;
//   v / m: the owner, written in full.
bool createIntVector(int32_t n, OwnedIntVector &v);
bool createRealVector(int32_t n, OwnedRealVector &v);
bool createComplexVector(int32_t n, OwnedComplexVector &v);
bool createIntMatrix(int32_t rows, int32_t cols, OwnedIntMatrix &m);
bool createRealMatrix(int32_t rows, int32_t cols, OwnedRealMatrix &m);
bool createComplexMatrix(int32_t rows, int32_t cols, OwnedComplexMatrix &m);

// Creation without the zero-fill, for a container whose every element the
// caller writes before anything reads it (say why where it is used):
// otherwise as the create functions above, the elements' values
// unspecified.
bool createIntVectorUnfilled(int32_t n, OwnedIntVector &v);
bool createIntMatrixUnfilled(int32_t rows, int32_t cols, OwnedIntMatrix &m);
bool createRealVectorUnfilled(int32_t n, OwnedRealVector &v);
bool createComplexMatrixUnfilled(int32_t rows, int32_t cols, OwnedComplexMatrix &m);

// Elements from the start of one row of an owned matrix of cols columns to
// the start of the next (int32 elements, and double elements for real and
// complex matrices); 0 for a negative count.
int64_t intMatrixRowStride(int32_t cols);
int64_t realMatrixRowStride(int32_t cols);

// The bytes the create function of each owner obtains for these sizes (its
// one block: row tables, rows at their stride, and the padding that starts
// every part on a 64-byte boundary); UINT64_MAX when the sizes are negative or
// the count does not fit 64 bits. The detectors' storage estimates are
// built on these.
uint64_t intVectorStorageBytes(int32_t n);
uint64_t realVectorStorageBytes(int32_t n);
uint64_t complexVectorStorageBytes(int32_t n);
uint64_t intMatrixStorageBytes(int32_t rows, int32_t cols);
uint64_t realMatrixStorageBytes(int32_t rows, int32_t cols);
uint64_t complexMatrixStorageBytes(int32_t rows, int32_t cols);

// Fills; every element of the view is written.
void fillRealVector(RealVector v, double value);
void fillRealMatrix(RealMatrix m, double value);
void fillComplexMatrix(ComplexMatrix m, double value);

// Diagnostic prints through the host's console.
void printIntVector(IntVector v);
void printRealMatrix(RealMatrix m);

// Host transfer; host arrays are column-major and hold at least as many
// elements as the container.
void complexVectorFromHost(ComplexVector v, const double *pr, const double *pi);
void realVectorToHost(double *dst, ConstRealVector v);
void complexMatrixFromHost(ComplexMatrix m, const double *pr, const double *pi);
void complexMatrixToHost(double *pr, double *pi, ConstComplexMatrix m);

} // namespace qarsim
