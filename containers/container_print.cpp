#include <cstdio>

#include "containers/containers.h"
#include "base/console.h"
#include "base/number_format.h"

namespace qarsim {

namespace {

// Text is gathered here and handed to the host in large pieces: one host
// call per number would dominate a large matrix dump.
constexpr int PRINT_CHUNK_BYTES = 8192;
constexpr int PRINT_FIELD_RESERVE = 64; // longer than any " Row %i\n"

struct PrintBuffer {
    char text[PRINT_CHUNK_BYTES];
    int used;
};

void flushPrintBuffer(PrintBuffer &buffer)
{
    if (buffer.used > 0) {
        consoleWrite(buffer.text, static_cast<size_t>(buffer.used));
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

// The "%e " fields of one row, as many at a time as the buffer holds: the
// fast exact conversion, which gives printf's text.
void appendScientificRow(PrintBuffer &buffer, const double *row, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        // Room for the fields, the conversion's wide writes past the last
        // one, and the NUL.
        const int room = PRINT_CHUNK_BYTES - 1 - SCIENTIFIC_MAX_CHARS - buffer.used;
        const int32_t fit = room / SCIENTIFIC_FIELD_MAX_CHARS;
        if (fit <= 0) {
            flushPrintBuffer(buffer);
            continue;
        }
        const int32_t pieces = fit < count - done ? fit : count - done;
        char *end = formatScientificFields(row + done, pieces, buffer.text + buffer.used);
        *end = '\0';
        buffer.used = static_cast<int>(end - buffer.text);
        done += pieces;
    }
}

} // namespace

void printIntVector(IntVector v)
{
    for (int32_t i = 0; i < v.count; ++i) {
        consolePrintf("%4i  ", v.data[i]);
    }
    consoleWrite("\n", 1);
}

void printRealMatrix(RealMatrix m)
{
    PrintBuffer buffer;
    buffer.used = 0;
    buffer.text[0] = '\0';
    for (int32_t r = 0; r < m.rows; ++r) {
        appendFormatted(buffer, " Row %i\n", r);
        appendScientificRow(buffer, m.data[r], m.cols);
        appendFormatted(buffer, "%s", "\n");
    }
    flushPrintBuffer(buffer);
}

} // namespace qarsim
