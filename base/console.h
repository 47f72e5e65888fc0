// Text out to the host's console, for every part of the module. The gateway
// binds these to the host's print at link time (gateway/console_host.cpp);
// the unit tests' fake host collects the text per thread. Nothing here keeps
// state between calls.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qarsim {

// Writes length bytes of text (no terminating zero needed) as they are.
void consoleWrite(const char *text, size_t length);

// Writes the text a printf-style format and its values give.
void consolePrintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The same with the values in a va_list (which it uses up).
void consoleVPrintf(const char *format, va_list values);

} // namespace qarsim
