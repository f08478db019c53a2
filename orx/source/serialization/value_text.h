// The text storage's conversions between typed values and the texts of its scalars, and the
// type chosen for a value read without one.
#pragma once

#include "orx/result_codes.h"

namespace orx {

class TextScalar;
class Variant;

// Sets the scalar's text and quoted flag from the value (through the pointer of a
// by-reference tag). eNotInitialized for a type without a text form (empty, interface,
// described object, others). A date-time below -1 throws TimeSystemError (eInvalidArg).
result_t VariantToText(const Variant* value, TextScalar* scalar);

// Converts the scalar's text into the value's type; an empty Variant first gets a type from
// InferVariantType. A text that does not match its type's form gives eUnexpected, UTF-8 that
// does not decode eInvalidArg, more hexadecimal bytes than a byte range holds eOutOfSpace, a
// type without a text form eNotInitialized; on failure the value is left as it was (an inferred
// type stays). A date before 1601 throws TimeSystemError (eInvalidArg).
result_t TextToVariant(const TextScalar* scalar, Variant* value);

// Gives an empty Variant the zero value of the type the text suggests: quoted text is a UTF-16
// string; unquoted true or false a boolean; a '.', 'E' or 'e' a double; other texts the
// smallest of 32- and 64-bit integers (signed with a leading '-') that can hold them, else a
// double.
void InferVariantType(const TextScalar* scalar, Variant* value);

}  // namespace orx
