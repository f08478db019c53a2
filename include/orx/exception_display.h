// The display text of a framework exception, as traces show it:
//     <what> - <description>. At <file>(<line>) 
// in the C library's current multibyte encoding, one such part per exception of the nested
// chain, joined by ";". Trace expressions take exceptions as operands:
//     ORX_TRACE(tracer, kTraceError) << "Can't load: " << exception;
#pragma once

#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/format_stream.h"

namespace orx::text {

// The part of `exception` alone (its nested exceptions not included). std::bad_cast when `what`
// or the file name cannot be read in the locale encoding; a text that the locale cannot encode
// becomes "<Exception display text conversion error>".
string8_t ExceptionDisplayPart(const Exception& exception);
// The same part as UTF-16, before the conversion to the locale encoding; std::bad_cast as above.
string_t ExceptionDisplayPartUtf16(const Exception& exception);

// The display text of `exception` and its nested chain, as traces show it.
string8_t ExceptionDisplayText(const Exception& exception);
// Writes the display text of `exception` and its nested chain. The stream's width, fill and
// adjustment apply to the first part; the width is 0 afterwards.
void WriteExceptionDisplayText(FormatStream& stream, const Exception& exception);

inline FormatStream& operator<<(FormatStream& stream, const Exception& exception)
{
    WriteExceptionDisplayText(stream, exception);
    return stream;
}

}  // namespace orx::text
