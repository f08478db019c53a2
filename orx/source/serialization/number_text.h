// Doubles as text, shared by the storages: the "C" locale's scientific form and the reading of
// a number at the start of a text.
#pragma once

#include <string>
#include <string_view>

namespace orx {

// 16 digits after the point and a lower-case exponent of at least two digits, as a standard
// stream with precision 16 and the scientific flag writes it: 1.5 gives 1.5000000000000000e+00.
std::string ScientificText(double value);

// Reads a number as a standard input stream in the "C" locale does: leading whitespace is
// skipped and reading stops at the first character that cannot continue the number. False,
// with *value unchanged, when the text does not start with a number.
bool ReadLeadingDouble(std::string_view text, double* value);

}  // namespace orx
