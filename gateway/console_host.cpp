// The module's console bound to the host's print.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/console.h"
#include "gateway/host_api.h"

namespace qarsim {

namespace {

// Longer texts are handed to the host in pieces of at most this many bytes.
constexpr size_t WRITE_PIECE_BYTES = 1 << 30;

} // namespace

void consoleWrite(const char *text, size_t length)
{
    while (length > 0) {
        const size_t piece = length < WRITE_PIECE_BYTES ? length : WRITE_PIECE_BYTES;
        mexPrintf("%.*s", static_cast<int>(piece), text);
        text += piece;
        length -= piece;
    }
}

void consoleVPrintf(const char *format, va_list values)
{
    // Short texts (every trace line and message) are formed on the stack.
    char local[512];
    va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(local, sizeof local, format, values);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof local) {
        va_end(again);
        consoleWrite(local, static_cast<size_t>(length));
        return;
    }
    // A longer text needs storage of its own; without it the text is cut to
    // what the stack held.
    const size_t size = static_cast<size_t>(length) + 1;
    char *text = static_cast<char *>(std::malloc(size));
    if (text == nullptr) {
        va_end(again);
        consoleWrite(local, sizeof local - 1);
        return;
    }
    std::vsnprintf(text, size, format, again);
    va_end(again);
    consoleWrite(text, static_cast<size_t>(length));
    std::free(text);
}

void consolePrintf(const char *format, ...)
{
    va_list values;
    va_start(values, format);
    consoleVPrintf(format, values);
    va_end(values);
}

} // namespace qarsim
