/*
 * Turns result codes into fixed English texts and errno values into result codes.
 * ResultCodeToString picks one of two text tables with IsPlatformResultCode and copies the literal
 * into a string. ErrnoToResult holds the one errno mapping; ErrnoToFailure and LockErrnoToResult
 * build on it and differ from it only in how they treat success and a lock that was not obtained.
 * No state is kept, so the functions can be called in any order.
 */
#include "orx/result_codes.h"

#include <cerrno>

#include "orx/basic_string.h"

namespace orx {

// The returned text is a literal with static lifetime, so callers must not free it. It is never
// null: a code without a case gets the default text.
const char16_t* GetResultCodeText(result_t code)
{
    switch (code) {
    case sOk: return u"No error";
    case sFalse: return u"False";
    case eNoInterface: return u"Interface not supported";
    case eUnexpected: return u"Unexpected";
    case eOutOfMemory: return u"Out of memory";
    case eNotSupported: return u"Not supported";
    case eNotImplemented: return u"Not implemented";
    case eBufferTooSmall: return u"Buffer too small";
    case eAccessDenied: return u"Access denied";
    case eInvalidArg: return u"Invalid argument";
    case eNotMatched: return u"Not matched";
    case eUnspecifiedError: return u"Unspecified error";
    case eNotFound: return u"Not found";
    case eFound: return u"Found";
    case eLocked: return u"Locked";
    case eNotLocked: return u"Not locked";
    case eOperationCancelled: return u"Operation cancelled";
    case eMethodNotFound: return u"Method not found";
    case eStackIsEmpty: return u"Stack is empty";
    case eMediaError: return u"Media error";
    case eInvalidSignature: return u"Invalid signature";
    case eInvalidVersion: return u"Invalid version";
    case eInvalidSize: return u"Invalid size";
    case eInvalidType: return u"Invalid type";
    case eInvalidIndex: return u"Invalid index";
    case eOutOfSpace: return u"Out of space";
    case eNotReady: return u"Not ready";
    case eLessThan: return u"Less than";
    case eMoreThan: return u"More than";
    case eProhibited: return u"Prohibited";
    case eAlreadyDone: return u"Already done";
    case eNeedReboot: return u"Need reboot";
    case eBasesCorrupted: return u"Bases corrupted";
    case eInvalidState: return u"Invalid state";
    case eNotInitialized: return u"Not initialized";
    case eInsufficientResources: return u"Insufficient resources";
    case eInvalidResult: return u"Invalid result";
    case eUnknownException: return u"Unknown exception";
    case eMetaInfoNotFound: return u"Meta information not found";
    case ePropertyNotFound: return u"Property not found";
    case eOperationTimeout: return u"Operation timeout";
    default: return u"Unknown result code";
    }
}

// A new platform code needs a case here, or it is reported with the default text.
const char16_t* GetPlatformResultCodeText(result_t code)
{
    switch (code) {
    case ePlatformError: return u"Unspecified platform error";
    case eInvalidHandle: return u"Invalid handle";
    case eFileNotFound: return u"File not found";
    case ePathNotFound: return u"Path not found";
    case eSharingViolation: return u"Sharing violation";
    case eAlreadyExists: return u"Already exists";
    case eWaitAbandoned: return u"Wait abandoned";
    case eSymbolNotFound: return u"Symbol not found";
    case eSxsIncorrect: return u"Sxs is incorrect";
    case eInvalidPathName: return u"Invalid path name";
    case eAnonymousTokenFailed: return u"Cannot open an anonymous level security token";
    case ePasswordInvalid: return u"Password is invalid";
    case eModuleNotFound: return u"Module not found";
    default: return u"Unknown platform result code";
    }
}

string_t ResultCodeToString(result_t code)
{
    // The text of a code must stand in the table that this test selects; in the other table it
    // would not be found.
    return string_t(IsPlatformResultCode(code) ? GetPlatformResultCodeText(code)
                                               : GetResultCodeText(code));
}

// The mapping loses detail and cannot be reversed: EPERM and EACCES both become eAccessDenied.
// EBUSY and ETIMEDOUT have no case, so they end as ePlatformError unless the caller handles them
// first.
result_t ErrnoToResult(int error_number)
{
    switch (error_number) {
    case 0: return sOk;
    case EPERM: return eAccessDenied;
    case ENOENT: return eFileNotFound;
    case EIO: return eMediaError;
    case EBADF: return eInvalidHandle;
    case EAGAIN: return eInsufficientResources;
    case ENOMEM: return eOutOfMemory;
    case EACCES: return eAccessDenied;
    case EEXIST: return eAlreadyExists;
    case ENOTDIR: return ePathNotFound;
    case EINVAL: return eInvalidArg;
    case ENOSPC: return eOutOfSpace;
    case ENAMETOOLONG: return eInvalidSize;
    case ELOOP: return eInvalidState;
    case EOVERFLOW: return eBufferTooSmall;
    default: return ePlatformError;
    }
}

result_t ErrnoToFailure(int error_number)
{
    const result_t result = ErrnoToResult(error_number);
    // For use after a call that is known to have failed. If errno is 0, the mapping gives sOk, and
    // returning that would report success; ePlatformError takes its place.
    return Failed(result) ? result : ePlatformError;
}

result_t LockErrnoToResult(int error_number)
{
    // Tested before the general mapping, which would turn both into ePlatformError. A try-lock on
    // a held lock gives EBUSY and a timed wait that runs out gives ETIMEDOUT, so callers see sOk
    // for taken, sFalse for not obtained, and a failure for the rest.
    if (error_number == EBUSY || error_number == ETIMEDOUT)
        return sFalse;
    return ErrnoToResult(error_number);
}

}  // namespace orx
