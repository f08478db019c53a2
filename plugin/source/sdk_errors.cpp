/*
 * Turns a result code of the SDK into fixed English text and reports failed calls. PrintErrorExit
 * builds on PrintError, which takes its wording from ZafErrorToString, so the three give the same
 * text for the same code. Nothing is kept between calls, and the returned texts are string
 * literals that a caller must not free.
 */
#include "plugin/source/sdk_errors.h"

#include "plugin/source/output.h"
#include "plugin/source/program.h"

namespace mdxzaf {

const char* ZafErrorToString(_zaf_error_t code)
{
    switch (code) {
    case ZAF_S_OK: return "operation completed successfully";
    case ZAF_S_TRUE: return "success (true)";
    case ZAF_S_FALSE: return "success (false)";
    case ZAF_S_NOTHING_TO_UPDATE: return "success (nothing to update)";
    case ZAF_E_FAILED: return "operation has failed";
    case ZAF_E_NOT_SUPPORTED: return "operation is not supported";
    case ZAF_E_BAD_PARAMETER: return "invalid argument is provided";
    case ZAF_E_NOT_INITIALIZED: return "SDK has not been initialized";
    case ZAF_E_NO_MEMORY: return "not enough memory";
    case ZAF_E_IO: return "I/O error occurred";
    case ZAF_E_BASES_CORRUPTED: return "bases are corrupted";
    case ZAF_E_CANCELED: return "operation was canceled";
    case ZAF_E_TIMEOUT: return "operation timed out";
    case ZAF_E_ALREADY_INITIALIZED: return "SDK has been already initialized";
    case ZAF_E_FILE_NOT_FOUND: return "file not found";
    case ZAF_E_ACCESS_DENIED: return "access denied";
    case ZAF_E_SCANNING_QUEUE_FULL: return "scanning queue reached its maximum length";
    case ZAF_E_SERVICE_DISABLED: return "service is disabled";
    case ZAF_E_ALREADY_STARTED: return "operation already started";
    // A code without a case of its own still yields printable text, so the result can go straight
    // into a "%s" and is never null.
    default: return "unknown error";
    }
}

void PrintError(_zaf_error_t code, const char* text)
{
    if (code != ZAF_S_OK) PrintMsg("* %s, code = %s\n", text, ZafErrorToString(code));
}

void PrintErrorExit(_zaf_error_t code, const char* text)
{
    PrintError(code, text);
    // The line is written before the program ends, so the reason for exit status 1 can be read.
    if (code != ZAF_S_OK) EndProgram(1);
}

}  // namespace mdxzaf
