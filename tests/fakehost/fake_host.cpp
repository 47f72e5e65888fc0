/*
 * Keeps host arrays as heap objects with separate real and imaginary vectors, and records what a
 * call does with them. Creating arrays, asking for columns and printing update per-thread state
 * that the test-side functions set, read and reset. A test therefore arms a fault or clears a
 * counter first, makes the call on the same thread, and then reads the counts or takes the console
 * text. Errors and refused creations leave as C++ exceptions.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mex.h"

// re holds rows * cols values; im holds as many for a complex array and stays empty for a real
// one.
struct FakeArray {
    size_t rows;
    size_t cols;
    bool complex;
    FakeClass elementClass;
    bool sparse;
    std::vector<double> re;
    std::vector<double> im;
    bool dataHandedOut; // mxGetPr or mxGetPi has been asked
};

namespace {

// One console per thread, so that calls on several threads stay apart.
thread_local std::string consoleText;

thread_local long arrayCreations = 0;
thread_local long failingCreation = 0;
thread_local long columnQueriesBeforeData = 0;

} // namespace

size_t mxGetM(const mxArray *array)
{
    return array->rows;
}

size_t mxGetN(const mxArray *array)
{
    // Queries count until mxGetPr or mxGetPi sets the flag: two calls on a fresh complex array add
    // 2, a call after mxGetPr adds nothing.
    if (array->complex && !array->dataHandedOut) {
        ++columnQueriesBeforeData;
    }
    return array->cols;
}

size_t mxGetNumberOfElements(const mxArray *array)
{
    return array->rows * array->cols;
}

double *mxGetPr(const mxArray *array)
{
    auto *mutableArray = const_cast<mxArray *>(array);
    mutableArray->dataHandedOut = true;
    // data() of an empty vector need not be null, so an array without elements gives null
    // explicitly.
    return mutableArray->re.empty() ? nullptr : mutableArray->re.data();
}

double *mxGetPi(const mxArray *array)
{
    auto *mutableArray = const_cast<mxArray *>(array);
    mutableArray->dataHandedOut = true;
    if (!array->complex || mutableArray->im.empty()) {
        return nullptr;
    }
    return mutableArray->im.data();
}

bool mxIsComplex(const mxArray *array)
{
    return array->complex;
}

bool mxIsDouble(const mxArray *array)
{
    return array->elementClass == FakeClass::DOUBLE;
}

bool mxIsSparse(const mxArray *array)
{
    return array->sparse;
}

mxArray *fakeCreateArray(size_t rows, size_t cols, bool complex, FakeClass elementClass, bool sparse)
{
    auto *array = new FakeArray{rows, cols, complex, elementClass, sparse, {}, {}, false};
    array->re.assign(rows * cols, 0.0);
    if (complex) {
        array->im.assign(rows * cols, 0.0);
    }
    return array;
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity)
{
    ++arrayCreations;
    // The count goes up before the test, and nothing is allocated before the throw. With
    // failingCreation 2 the first creation succeeds, the second throws, and the third succeeds
    // again.
    if (failingCreation != 0 && arrayCreations == failingCreation) {
        throw FakeHostAbort{arrayCreations};
    }
    return fakeCreateArray(m, n, complexity == mxCOMPLEX);
}

mxArray *mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity)
{
    (void)classId; // only doubles are asked for
    mxArray *array = mxCreateDoubleMatrix(m, n, complexity);
    double poison;
    std::memcpy(&poison, &FAKE_UNINIT_BITS, sizeof poison);
    array->re.assign(array->re.size(), poison);
    // For a real array im has size 0, so it stays empty and mxGetPi still gives null.
    array->im.assign(array->im.size(), poison);
    return array;
}

void fakeFailArrayCreation(long number)
{
    failingCreation = number;
    arrayCreations = 0;
}

long fakeArrayCreationCount()
{
    return arrayCreations;
}

long fakeColumnQueriesBeforeData()
{
    return columnQueriesBeforeData;
}

void fakeResetColumnQueries()
{
    columnQueriesBeforeData = 0;
}

void fakeForgetDataAccess(const mxArray *array)
{
    const_cast<mxArray *>(array)->dataHandedOut = false;
}

void mxDestroyArray(mxArray *array)
{
    delete array;
}

int mexPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Text handed over whole (the matrix dump's pieces) is appended as it
    // is, so that the benchmarks measure the module and not this host.
    if (std::strcmp(format, "%s") == 0) {
        const char *text = va_arg(args, const char *);
        const size_t length = std::strlen(text);
        consoleText.append(text, length);
        va_end(args);
        return static_cast<int>(length);
    }
    if (std::strcmp(format, "%.*s") == 0) {
        const int length = va_arg(args, int);
        const char *text = va_arg(args, const char *);
        const size_t limit = length > 0 ? static_cast<size_t>(length) : 0;
        // The search stops at limit, so text needs no terminator within its length. A length of 5
        // over the bytes a, b, 0, c, d appends 2.
        const void *end = std::memchr(text, '\0', limit);
        const size_t used = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - text) : limit;
        consoleText.append(text, used);
        va_end(args);
        return static_cast<int>(used);
    }
    va_list counting;
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the
    // writing pass.
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        consoleText.append(text.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return length;
}

void mexErrMsgIdAndTxt(const char *id, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    // Cuts a message off after 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw FakeHostError{id, text};
}

mxArray *mxCreateString(const char *text)
{
    const size_t length = std::strlen(text);
    mxArray *array = fakeCreateArray(1, length, false, FakeClass::CHAR);
    for (size_t i = 0; i < length; ++i) {
        // Through unsigned char, so that a byte such as 0xE9 is stored as 233 even where char is
        // signed.
        array->re[i] = static_cast<double>(static_cast<unsigned char>(text[i]));
    }
    return array;
}

std::string fakeString(const mxArray *array)
{
    std::string text;
    for (double c : array->re) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

std::string fakeTakeOutput()
{
    std::string text;
    // The swap also empties the console, so the next take starts from nothing.
    text.swap(consoleText);
    return text;
}

void fakeClearOutput()
{
    consoleText.clear();
}
