#include <charconv>
#include <cstdio>

#include "containers/containers.h"
#include "gateway/host_api.h"

namespace qarsim {

namespace {

// Text is gathered here and handed to the host in large pieces: one host
// call per number would dominate a large matrix dump.
constexpr int PRINT_CHUNK_BYTES = 8192;
constexpr int PRINT_FIELD_RESERVE = 64; // longer than any "%e " or " Row %i\n"

struct PrintBuffer {
    char text[PRINT_CHUNK_BYTES];
    int used;
};

void flushPrintBuffer(PrintBuffer &buffer)
{
    if (buffer.used > 0) {
        mexPrintf("%s", buffer.text);
        buffer.used = 0;
        buffer.text[0] = '\0';
    }
}

void reservePrintSpace(PrintBuffer &buffer)
{
    if (buffer.used > PRINT_CHUNK_BYTES - PRINT_FIELD_RESERVE) {
        flushPrintBuffer(buffer);
    }
}

template <typename... Values>
void appendFormatted(PrintBuffer &buffer, const char *format, Values... values)
{
    reservePrintSpace(buffer);
    const int room = PRINT_CHUNK_BYTES - buffer.used;
    const int written = std::snprintf(buffer.text + buffer.used, static_cast<size_t>(room), format, values...);
    if (written > 0) {
        buffer.used += written < room ? written : room - 1;
    }
}

// One "%e " field. std::to_chars gives the same correctly rounded digits,
// exponent and inf/nan spellings as printf's "%e" at four times its speed;
// a library without it falls back to printf.
void appendScientific(PrintBuffer &buffer, double value)
{
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    reservePrintSpace(buffer);
    char *start = buffer.text + buffer.used;
    char *end = buffer.text + PRINT_CHUNK_BYTES - 2;
    const std::to_chars_result result = std::to_chars(start, end, value, std::chars_format::scientific, 6);
    if (result.ec == std::errc()) {
        result.ptr[0] = ' ';
        result.ptr[1] = '\0';
        buffer.used += static_cast<int>(result.ptr - start) + 1;
        return;
    }
#endif
    appendFormatted(buffer, "%e ", value);
}

} // namespace

void printIntVector(IntVector v)
{
    for (int32_t i = 0; i < v.count; ++i) {
        mexPrintf("%4i  ", v.data[i]);
    }
    mexPrintf("\n");
}

void printRealMatrix(RealMatrix m)
{
    PrintBuffer buffer;
    buffer.used = 0;
    buffer.text[0] = '\0';
    for (int32_t r = 0; r < m.rows; ++r) {
        appendFormatted(buffer, " Row %i\n", r);
        for (int32_t c = 0; c < m.cols; ++c) {
            appendScientific(buffer, m.data[r][c]);
        }
        appendFormatted(buffer, "%s", "\n");
    }
    flushPrintBuffer(buffer);
}

} // namespace qarsim
