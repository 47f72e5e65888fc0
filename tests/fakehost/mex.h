// In-process host for the unit tests: just the host operations the module
// uses, plus what a test needs to build arguments and read the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef size_t mwSize;

struct FakeArray;
typedef FakeArray mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
typedef enum { mxDOUBLE_CLASS = 6 } mxClassID;

// The host operations.
size_t mxGetM(const mxArray *array);
size_t mxGetN(const mxArray *array);
size_t mxGetNumberOfElements(const mxArray *array);
double *mxGetPr(const mxArray *array);
double *mxGetPi(const mxArray *array);
bool mxIsComplex(const mxArray *array);
bool mxIsDouble(const mxArray *array);
bool mxIsSparse(const mxArray *array);
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
// The elements are left as they are: the fake host fills them with
// FAKE_UNINIT_BITS, which no computation gives, so that an element the
// module leaves unwritten shows in its results. Counted, and failed on
// request, as mxCreateDoubleMatrix is.
mxArray *mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
constexpr uint64_t FAKE_UNINIT_BITS = 0x7FF4DEADBEEF0001u;
void mxDestroyArray(mxArray *array);
int mexPrintf(const char *format, ...);
// Ends the call with an error: the fake host throws FakeHostError.
void mexErrMsgIdAndTxt(const char *id, const char *format, ...);
// A row of characters (held as doubles of class CHAR).
mxArray *mxCreateString(const char *text);

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// Test side. The element class only tells double from anything else: the
// storage of a non-double array is still handed out as doubles, as a careless
// gateway would read it.
enum class FakeClass { DOUBLE, SINGLE, INT32, LOGICAL, CHAR, CELL };

mxArray *fakeCreateArray(size_t rows, size_t cols, bool complex, FakeClass elementClass = FakeClass::DOUBLE,
                         bool sparse = false);

// A result the host cannot create: the host ends the call (MATLAB) or
// throws (Octave), and mxCreateDoubleMatrix never returns. The fake host
// throws this; only a test catches it, around mexFunction.
struct FakeHostAbort {
    long creation; // the 1-based number of the creation that failed
};

// An error the module raised through mexErrMsgIdAndTxt: its identifier and
// message. Only a test catches it, around mexFunction.
struct FakeHostError {
    std::string id;
    std::string message;
};

// The text of a character array made by mxCreateString.
std::string fakeString(const mxArray *array);

// The mxCreateDoubleMatrix or mxCreateUninitNumericMatrix with the given 1-based number on the calling
// thread throws FakeHostAbort (0 turns this off); the count restarts with
// every call of fakeFailArrayCreation.
void fakeFailArrayCreation(long number);
long fakeArrayCreationCount();

// Octave 7 allocates, and never releases, storage for the shape of a complex
// array asked for its columns (mxGetN) before its data (mxGetPr, mxGetPi).
// The fake host counts such queries on the calling thread; an argument
// counts as fresh again after fakeForgetDataAccess, as every argument of a
// real call is.
long fakeColumnQueriesBeforeData();
void fakeResetColumnQueries();
void fakeForgetDataAccess(const mxArray *array);

// Console text printed on the calling thread since the last take or clear.
std::string fakeTakeOutput();
void fakeClearOutput();

// Allocation fault injection, per thread: the allocation with the given
// 1-based number fails (0 turns injection off). The count restarts with
// every call of fakeFailAllocation.
void fakeFailAllocation(long number);
long fakeAllocationCount();

// Bytes the module holds from its allocation layer on the calling thread
// (storage released on another thread than it was obtained on is counted
// there), and the most it held at once since the last reset; the reset
// starts the peak from what is held now.
int64_t fakeLiveBytes();
int64_t fakePeakBytes();
void fakeResetPeakBytes();

// The physical memory the module sees on the calling thread, in bytes (0:
// the machine's own).
void fakeSetPhysicalMemory(uint64_t bytes);

