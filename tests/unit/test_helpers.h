// Small helpers shared by the unit tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mex.h"

// Whether two doubles have the same bit pattern (a NaN equals itself, 0.0
// and -0.0 differ).
inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A real or complex host array, column-major values.
inline mxArray *makeArray(size_t rows, size_t cols, const std::vector<double> &re,
                          const std::vector<double> *im = nullptr)
{
    mxArray *array = fakeCreateArray(rows, cols, im != nullptr);
    double *pr = mxGetPr(array);
    for (size_t k = 0; k < re.size() && k < rows * cols; ++k) {
        pr[k] = re[k];
    }
    if (im != nullptr) {
        double *pi = mxGetPi(array);
        for (size_t k = 0; k < im->size() && k < rows * cols; ++k) {
            pi[k] = (*im)[k];
        }
    }
    return array;
}

inline mxArray *makeRow(std::initializer_list<double> values)
{
    return makeArray(1, values.size(), std::vector<double>(values));
}

inline mxArray *makeComplexRow(const std::vector<double> &re, const std::vector<double> &im)
{
    return makeArray(1, re.size(), re, &im);
}

// Runs the gateway with owned arguments, returns the console text and hands
// back the results (the caller destroys them with destroyAll).
struct GatewayCall {
    std::vector<mxArray *> args;
    std::vector<mxArray *> results;
    std::string output;
};

inline void destroyAll(std::vector<mxArray *> &arrays)
{
    for (mxArray *array : arrays) {
        if (array != nullptr) {
            mxDestroyArray(array);
        }
    }
    arrays.clear();
}

inline GatewayCall callGateway(std::vector<mxArray *> args, int nlhs)
{
    GatewayCall call;
    call.args = std::move(args);
    call.results.assign(static_cast<size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    std::vector<const mxArray *> rhs(call.args.begin(), call.args.end());
    fakeClearOutput();
    mexFunction(nlhs, call.results.data(), static_cast<int>(rhs.size()), rhs.data());
    call.output = fakeTakeOutput();
    return call;
}

inline void releaseCall(GatewayCall &call)
{
    destroyAll(call.args);
    destroyAll(call.results);
}
