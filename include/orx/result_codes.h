// Result codes of the framework: the value type, the named codes and their texts.
#pragma once

#include <cstdint>

#include "orx/string_fwd.h"

namespace orx {

// Negative values are failures; 0 and 1 are the two named successes.
using result_t = std::int32_t;

constexpr bool Succeeded(result_t result) { return result >= 0; }
constexpr bool Failed(result_t result) { return result < 0; }

constexpr result_t sOk = static_cast<result_t>(0x00000000u);
constexpr result_t sFalse = static_cast<result_t>(0x00000001u);
constexpr result_t eNoInterface = static_cast<result_t>(0x80000001u);
constexpr result_t eUnexpected = static_cast<result_t>(0x80000040u);
constexpr result_t eOutOfMemory = static_cast<result_t>(0x80000041u);
constexpr result_t eNotSupported = static_cast<result_t>(0x80000042u);
constexpr result_t eNotImplemented = static_cast<result_t>(0x80000043u);
constexpr result_t eBufferTooSmall = static_cast<result_t>(0x80000044u);
constexpr result_t eAccessDenied = static_cast<result_t>(0x80000045u);
constexpr result_t eInvalidArg = static_cast<result_t>(0x80000046u);
constexpr result_t eNotMatched = static_cast<result_t>(0x8000004Au);
constexpr result_t eUnspecifiedError = static_cast<result_t>(0x8000004Bu);
constexpr result_t eNotFound = static_cast<result_t>(0x8000004Cu);
constexpr result_t eFound = static_cast<result_t>(0x8000004Du);
constexpr result_t eLocked = static_cast<result_t>(0x8000004Fu);
constexpr result_t eNotLocked = static_cast<result_t>(0x80000050u);
constexpr result_t eOperationCancelled = static_cast<result_t>(0x80000051u);
constexpr result_t eMethodNotFound = static_cast<result_t>(0x80000057u);
constexpr result_t eStackIsEmpty = static_cast<result_t>(0x80000058u);
constexpr result_t eMediaError = static_cast<result_t>(0x80000059u);
constexpr result_t eInvalidSignature = static_cast<result_t>(0x8000005Au);
constexpr result_t eInvalidVersion = static_cast<result_t>(0x8000005Bu);
constexpr result_t eInvalidSize = static_cast<result_t>(0x8000005Cu);
constexpr result_t eInvalidType = static_cast<result_t>(0x8000005Du);
constexpr result_t eInvalidIndex = static_cast<result_t>(0x8000005Eu);
constexpr result_t eOutOfSpace = static_cast<result_t>(0x80000062u);
constexpr result_t eNotReady = static_cast<result_t>(0x80000063u);
constexpr result_t eLessThan = static_cast<result_t>(0x80000064u);
constexpr result_t eMoreThan = static_cast<result_t>(0x80000065u);
constexpr result_t eProhibited = static_cast<result_t>(0x80000066u);
constexpr result_t eAlreadyDone = static_cast<result_t>(0x80000067u);
constexpr result_t eNeedReboot = static_cast<result_t>(0x80000068u);
constexpr result_t eBasesCorrupted = static_cast<result_t>(0x80000069u);
constexpr result_t eInvalidState = static_cast<result_t>(0x8000006Au);
constexpr result_t eNotInitialized = static_cast<result_t>(0x8000006Bu);
constexpr result_t eInsufficientResources = static_cast<result_t>(0x8000006Cu);
constexpr result_t eInvalidResult = static_cast<result_t>(0x80000071u);
constexpr result_t eUnknownException = static_cast<result_t>(0x80000072u);
constexpr result_t eMetaInfoNotFound = static_cast<result_t>(0x80000076u);
constexpr result_t ePropertyNotFound = static_cast<result_t>(0x80000180u);
constexpr result_t eOperationTimeout = static_cast<result_t>(0x80000221u);

// Remote-call codes (facility 2): only these keep their value when a failed call travels back to
// its caller.
constexpr result_t eRemoteCallTimeout = static_cast<result_t>(0x80020221u);
constexpr result_t eConnectionClosed = static_cast<result_t>(0x80020223u);
constexpr result_t eRemotingProtocolError = static_cast<result_t>(0x80020224u);
constexpr result_t eRemotingInvalidMessage = static_cast<result_t>(0x80020225u);
constexpr result_t eRemotingReplyError = static_cast<result_t>(0x80020226u);
constexpr result_t eSecureTransportFailure = static_cast<result_t>(0x80020227u);
constexpr bool IsRemotingCode(result_t code)
{
    return ((static_cast<std::uint32_t>(code) >> 16) & 0x7FFF) == 2;
}

// Contract codes: no text of their own.
constexpr result_t eRequireViolation = static_cast<result_t>(0x80000073u);
constexpr result_t eInvariantViolation = static_cast<result_t>(0x80000074u);
constexpr result_t eEnsureViolation = static_cast<result_t>(0x80000075u);

// Platform codes.
constexpr result_t ePlatformError = static_cast<result_t>(0x80010100u);
constexpr result_t eInvalidHandle = static_cast<result_t>(0x80010101u);
constexpr result_t eFileNotFound = static_cast<result_t>(0x80010102u);
constexpr result_t ePathNotFound = static_cast<result_t>(0x80010103u);
constexpr result_t eSharingViolation = static_cast<result_t>(0x80010104u);
constexpr result_t eAlreadyExists = static_cast<result_t>(0x80010105u);
constexpr result_t eWaitAbandoned = static_cast<result_t>(0x80010106u);
constexpr result_t eSymbolNotFound = static_cast<result_t>(0x80010107u);
constexpr result_t eSxsIncorrect = static_cast<result_t>(0x80010108u);
constexpr result_t eInvalidPathName = static_cast<result_t>(0x80010109u);
constexpr result_t eAnonymousTokenFailed = static_cast<result_t>(0x80010110u);
constexpr result_t ePasswordInvalid = static_cast<result_t>(0x80010111u);
constexpr result_t eModuleNotFound = static_cast<result_t>(0x80010112u);
// Text of a code from the general table; "Unknown result code" for any other code.
// The pointer has static lifetime and is the same for every call with one code.
const char16_t* GetResultCodeText(result_t code);

// Text of a code from the platform table; "Unknown platform result code" for any other code.
const char16_t* GetPlatformResultCodeText(result_t code);

// True when the text of a code lives in the platform table (bits 16 to 30 equal to 1).
constexpr bool IsPlatformResultCode(result_t code)
{
    return (static_cast<std::uint32_t>(code) & 0x7FFF0000u) == 0x00010000u;
}

// The code's text in a new UTF-16 string without allocator (malloc): the platform table for
// platform codes, else the general table. Throws std::bad_alloc when memory runs out.
string_t ResultCodeToString(result_t code);

// errno value (0 to 75) to result code; anything else is ePlatformError.
result_t ErrnoToResult(int error_number);

// The code of a system call that failed with `error_number`: ErrnoToResult, where an entry that
// is no failure (errno 0) gives ePlatformError.
result_t ErrnoToFailure(int error_number);

// Error number of a pthread lock call: EBUSY and ETIMEDOUT mean "not obtained" (sFalse).
result_t LockErrnoToResult(int error_number);

}  // namespace orx

#define ORX_SUCCEEDED(result) (::orx::Succeeded(result))
#define ORX_FAILED(result) (::orx::Failed(result))
