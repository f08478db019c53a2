// The plugin's texts for the SDK's result codes and the lines that report a failed SDK call.
#pragma once

#include "zafsdk/zafsdk.h"

namespace mdxzaf {

const char* ZafErrorToString(_zaf_error_t code);
// For a non-zero code (the success codes 1 to 3 too): "* <text>, code = <code's text>".
void PrintError(_zaf_error_t code, const char* text);
// PrintError, then exit status 1 for a non-zero code.
void PrintErrorExit(_zaf_error_t code, const char* text);

}  // namespace mdxzaf
