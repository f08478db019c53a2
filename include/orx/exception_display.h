// The display text of a framework exception, as traces show it:
//     <what> - <description>. At <file>(<line>) 
// in the C library's current multibyte encoding, one such part per exception of the nested
// chain, joined by ";".
#pragma once

#include "orx/basic_string.h"
#include "orx/exception.h"

namespace orx::text {

// The part of `exception` alone (its nested exceptions not included). std::bad_cast when `what`
// or the file name cannot be read in the locale encoding; a text that the locale cannot encode
// becomes "<Exception display text conversion error>".
string8_t ExceptionDisplayPart(const Exception& exception);

}  // namespace orx::text
