// Text of doubles as the C library's printf writes them with "%e" (glibc:
// six digits after the point, correctly rounded, ties to even; "inf",
// "nan", "-nan", "-0.000000e+00").
#pragma once

#include <cstdint>

// Room formatScientific needs at its output. The longest "%e" text of a
// double has 14 characters ("-1.797693e+308"); the conversion writes some
// pieces 8 bytes at a time and may scribble up to 24 bytes from out.
namespace qarsim {

constexpr int SCIENTIFIC_MAX_CHARS = 24;

// Writes the "%e" text of value at out without a terminating NUL and returns
// the end of the text. out: at least SCIENTIFIC_MAX_CHARS writable chars,
// owned by the caller; only the returned range is meaningful.
char *formatScientific(double value, char *out);

// The longest "%e " field: a text and its blank.
constexpr int SCIENTIFIC_FIELD_MAX_CHARS = 15;

// Writes count "%e " fields (each text followed by one blank) of values at
// out and returns the end. values: count doubles, read only. out: room for
// count * SCIENTIFIC_FIELD_MAX_CHARS + SCIENTIFIC_MAX_CHARS chars, owned by
// the caller; no terminating NUL.
char *formatScientificFields(const double *values, int32_t count, char *out);

// The same text by the C library itself (snprintf "%e"): the reference the
// fast conversion falls back to where it cannot prove its rounding.
// out: as for formatScientific.
char *formatScientificByLibrary(double value, char *out);

} // namespace qarsim
