/*
 * Checks the mapping from result codes to their fixed texts and from errno numbers to result
 * codes. Two lookups answer for one table each and give a fallback text for a code outside it,
 * while ResultCodeToString picks the table from the code itself and returns a string of its own.
 * The tables here hold raw 32-bit numbers next to the texts, so a changed constant or a changed
 * text shows up as a mismatch. The errno tests cover three conversions that differ in how they
 * treat zero and the numbers a lock call can give. The tests share no state and can run in any
 * order.
 */
#include "orx/result_codes.h"

#include <gtest/gtest.h>

#include "orx/basic_string.h"

#include <string>

namespace {

// Makes a string of the text so that EXPECT_EQ compares characters; on two bare pointers it would
// compare addresses. The pointer must not be null, because the string constructor reads up to the
// terminator.
std::u16string Text(const char16_t* text) { return text; }

struct CodeText {
    orx::result_t code;
    const char16_t* text;
};

// The texts are matched by logs and host programs: every code of both tables, by its number.
TEST(ResultCodeText, EveryCodeOfBothTablesHasItsText)
{
    // The code is unsigned because the failure numbers have the top bit set, while result_t is
    // signed; the loops below cast it at the call.
    struct Row {
        std::uint32_t code;
        const char16_t* text;
    };
    // The numbering has gaps, such as 0x80000047 to 0x80000049, and a code in a gap gets the
    // fallback text: 0x80000073 is checked for that in a later test.
    const Row general[] = {
        {0x00000000u, u"No error"},
        {0x00000001u, u"False"},
        {0x80000001u, u"Interface not supported"},
        {0x80000040u, u"Unexpected"},
        {0x80000041u, u"Out of memory"},
        {0x80000042u, u"Not supported"},
        {0x80000043u, u"Not implemented"},
        {0x80000044u, u"Buffer too small"},
        {0x80000045u, u"Access denied"},
        {0x80000046u, u"Invalid argument"},
        {0x8000004Au, u"Not matched"},
        {0x8000004Bu, u"Unspecified error"},
        {0x8000004Cu, u"Not found"},
        {0x8000004Du, u"Found"},
        {0x8000004Fu, u"Locked"},
        {0x80000050u, u"Not locked"},
        {0x80000051u, u"Operation cancelled"},
        {0x80000057u, u"Method not found"},
        {0x80000058u, u"Stack is empty"},
        {0x80000059u, u"Media error"},
        {0x8000005Au, u"Invalid signature"},
        {0x8000005Bu, u"Invalid version"},
        {0x8000005Cu, u"Invalid size"},
        {0x8000005Du, u"Invalid type"},
        {0x8000005Eu, u"Invalid index"},
        {0x80000062u, u"Out of space"},
        {0x80000063u, u"Not ready"},
        {0x80000064u, u"Less than"},
        {0x80000065u, u"More than"},
        {0x80000066u, u"Prohibited"},
        {0x80000067u, u"Already done"},
        {0x80000068u, u"Need reboot"},
        {0x80000069u, u"Bases corrupted"},
        {0x8000006Au, u"Invalid state"},
        {0x8000006Bu, u"Not initialized"},
        {0x8000006Cu, u"Insufficient resources"},
        {0x80000071u, u"Invalid result"},
        {0x80000072u, u"Unknown exception"},
        {0x80000076u, u"Meta information not found"},
        {0x80000180u, u"Property not found"},
        {0x80000221u, u"Operation timeout"},
    };
    // The numbers step from 0x80010109 straight to 0x80010110, as if they were decimal. The
    // hexadecimal values between them, such as 0x8001010A, belong to no row.
    const Row platform[] = {
        {0x80010100u, u"Unspecified platform error"},
        {0x80010101u, u"Invalid handle"},
        {0x80010102u, u"File not found"},
        {0x80010103u, u"Path not found"},
        {0x80010104u, u"Sharing violation"},
        {0x80010105u, u"Already exists"},
        {0x80010106u, u"Wait abandoned"},
        {0x80010107u, u"Symbol not found"},
        {0x80010108u, u"Sxs is incorrect"},
        {0x80010109u, u"Invalid path name"},
        {0x80010110u, u"Cannot open an anonymous level security token"},
        {0x80010111u, u"Password is invalid"},
        {0x80010112u, u"Module not found"},
    };
    // Takes the length from size() instead of searching for a terminator, so a wrong length in the
    // returned string fails the comparison as well.
    auto converted = [](orx::result_t code) {
        const orx::string_t text = orx::ResultCodeToString(code);
        return std::u16string(text.data(), text.size());
    };
    for (const Row& row : general) {
        const auto code = static_cast<orx::result_t>(row.code);
        EXPECT_EQ(Text(orx::GetResultCodeText(code)), row.text) << std::hex << row.code;
        // A general code must miss in the platform lookup, which keeps the two tables disjoint and
        // gives each code one text.
        EXPECT_EQ(Text(orx::GetPlatformResultCodeText(code)), u"Unknown platform result code")
            << std::hex << row.code;
        // The conversion has to reach the same text without being told which table to use.
        EXPECT_EQ(converted(code), row.text) << std::hex << row.code;
    }
    for (const Row& row : platform) {
        const auto code = static_cast<orx::result_t>(row.code);
        EXPECT_EQ(Text(orx::GetPlatformResultCodeText(code)), row.text) << std::hex << row.code;
        // The same check in the other direction: the general lookup does not fall through to the
        // platform table, even for a code that has a text there.
        EXPECT_EQ(Text(orx::GetResultCodeText(code)), u"Unknown result code")
            << std::hex << row.code;
        EXPECT_EQ(converted(code), row.text) << std::hex << row.code;
    }
    // The named constants are the numbers of the tables.
    const std::pair<orx::result_t, std::uint32_t> names[] = {
        {orx::sOk, 0x00000000u},          {orx::sFalse, 0x00000001u},
        {orx::eNoInterface, 0x80000001u}, {orx::eUnexpected, 0x80000040u},
        {orx::eOutOfMemory, 0x80000041u}, {orx::eNotSupported, 0x80000042u},
        {orx::eNotImplemented, 0x80000043u}, {orx::eBufferTooSmall, 0x80000044u},
        {orx::eAccessDenied, 0x80000045u}, {orx::eInvalidArg, 0x80000046u},
        {orx::eNotMatched, 0x8000004Au}, {orx::eUnspecifiedError, 0x8000004Bu},
        {orx::eNotFound, 0x8000004Cu}, {orx::eFound, 0x8000004Du},
        {orx::eLocked, 0x8000004Fu}, {orx::eNotLocked, 0x80000050u},
        {orx::eOperationCancelled, 0x80000051u}, {orx::eMethodNotFound, 0x80000057u},
        {orx::eStackIsEmpty, 0x80000058u}, {orx::eMediaError, 0x80000059u},
        {orx::eInvalidSignature, 0x8000005Au}, {orx::eInvalidVersion, 0x8000005Bu},
        {orx::eInvalidSize, 0x8000005Cu}, {orx::eInvalidType, 0x8000005Du},
        {orx::eInvalidIndex, 0x8000005Eu}, {orx::eOutOfSpace, 0x80000062u},
        {orx::eNotReady, 0x80000063u}, {orx::eLessThan, 0x80000064u},
        {orx::eMoreThan, 0x80000065u}, {orx::eProhibited, 0x80000066u},
        {orx::eAlreadyDone, 0x80000067u}, {orx::eNeedReboot, 0x80000068u},
        {orx::eBasesCorrupted, 0x80000069u}, {orx::eInvalidState, 0x8000006Au},
        {orx::eNotInitialized, 0x8000006Bu}, {orx::eInsufficientResources, 0x8000006Cu},
        {orx::eInvalidResult, 0x80000071u}, {orx::eUnknownException, 0x80000072u},
        {orx::eMetaInfoNotFound, 0x80000076u}, {orx::ePropertyNotFound, 0x80000180u},
        {orx::eOperationTimeout, 0x80000221u}, {orx::ePlatformError, 0x80010100u},
        {orx::eInvalidHandle, 0x80010101u}, {orx::eFileNotFound, 0x80010102u},
        {orx::ePathNotFound, 0x80010103u}, {orx::eSharingViolation, 0x80010104u},
        {orx::eAlreadyExists, 0x80010105u}, {orx::eWaitAbandoned, 0x80010106u},
        {orx::eSymbolNotFound, 0x80010107u}, {orx::eSxsIncorrect, 0x80010108u},
        {orx::eInvalidPathName, 0x80010109u}, {orx::eAnonymousTokenFailed, 0x80010110u},
        {orx::ePasswordInvalid, 0x80010111u}, {orx::eModuleNotFound, 0x80010112u},
    };
    // Compares bit patterns: eNoInterface is negative as a result_t, but cast back to unsigned it
    // is 0x80000001 as listed.
    for (const auto& [name, number] : names)
        EXPECT_EQ(static_cast<std::uint32_t>(name), number);
}

// The general lookup gives its fallback for three kinds of code: the violation constants, which
// have no text of their own, constants of the platform table, and plain numbers that belong to
// neither table.
TEST(ResultCodeText, CodesOutsideTheGeneralTableAreUnknown)
{
    // The braces give 2 and -1 the type result_t, since the element type of the list can only be
    // deduced when all elements agree. The 2 lies just past the success codes 0 and 1, and -1 has
    // all bits set.
    for (orx::result_t code : {orx::eRequireViolation, orx::eInvariantViolation,
                               orx::eEnsureViolation, orx::ePlatformError, orx::eModuleNotFound,
                               orx::result_t{2}, orx::result_t{-1}})
        EXPECT_EQ(Text(orx::GetResultCodeText(code)), u"Unknown result code") << std::hex << code;
}

// Takes the first row, the first row after the jump in the numbering and the last row, this time
// through the named constants.
TEST(ResultCodeText, PlatformTable)
{
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::ePlatformError)),
              u"Unspecified platform error");
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::eAnonymousTokenFailed)),
              u"Cannot open an anonymous level security token");
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::eModuleNotFound)), u"Module not found");
    // The first two lie in the gap between 0x80010109 and 0x80010110. The third has bit 16 set but
    // not the top bit, and the last one is a code of the general table.
    for (std::uint32_t code : {0x8001010Au, 0x8001010Fu, 0x00010005u, 0x80000046u})
        EXPECT_EQ(Text(orx::GetPlatformResultCodeText(static_cast<orx::result_t>(code))),
                  u"Unknown platform result code")
            << std::hex << code;
}

// The pointers are compared as they are, without Text, because the point is that a lookup hands
// out one stored text and does not build a new one for each call.
TEST(ResultCodeText, LookupsReturnTheSamePointerEveryTime)
{
    EXPECT_EQ(orx::GetResultCodeText(orx::eInvalidArg), orx::GetResultCodeText(orx::eInvalidArg));
    // Two different unknown codes share one fallback text, so the pointer does not depend on the
    // number asked for.
    EXPECT_EQ(orx::GetResultCodeText(0x12345), orx::GetResultCodeText(0x54321));
    EXPECT_EQ(orx::GetPlatformResultCodeText(orx::eFileNotFound),
              orx::GetPlatformResultCodeText(orx::eFileNotFound));
}

// The range is decided by the upper half of the code without its top bit: 0x80010100 and
// 0x00010005 both leave 1 there and belong to the platform, 0x80000046 leaves 0 and 0x80020000
// leaves 2.
TEST(ResultCodeText, PlatformRangeIgnoresTheSignBit)
{
    EXPECT_TRUE(orx::IsPlatformResultCode(orx::ePlatformError));
    EXPECT_TRUE(orx::IsPlatformResultCode(0x00010005));
    EXPECT_FALSE(orx::IsPlatformResultCode(orx::eInvalidArg));
    EXPECT_FALSE(orx::IsPlatformResultCode(static_cast<orx::result_t>(0x80020000u)));
}

// The range picks the table first, and a miss is then answered by that table alone. So 0x8001010A
// gets the platform fallback, while 0x80000073 gets the general one.
TEST(ResultCodeToString, PlatformCodesUseThePlatformTable)
{
    const std::pair<std::uint32_t, const char16_t*> cases[] = {
        {0x80010100u, u"Unspecified platform error"},
        {0x80010112u, u"Module not found"},
        {0x8001010Au, u"Unknown platform result code"},
        // A non-negative value with bit 16 set is routed to the platform table too.
        {0x00010005u, u"Unknown platform result code"},
        {0x80000046u, u"Invalid argument"},
        {0x00000000u, u"No error"},
        {0x80000073u, u"Unknown result code"},
    };
    for (const auto& [code, text] : cases) {
        const orx::string_t s = orx::ResultCodeToString(static_cast<orx::result_t>(code));
        EXPECT_EQ(std::u16string(s.data(), s.size()), text) << std::hex << code;
        // The returned string carries no allocator, whether its text was found or is a fallback.
        EXPECT_EQ(s.allocator(), nullptr);
    }
}

TEST(ResultCodeToString, ReturnsACopyOfTheStaticText)
{
    orx::string_t s = orx::ResultCodeToString(orx::eInvalidArg);
    // The string must have its own storage; if it pointed at the shared text, the append below
    // could change what later lookups return.
    EXPECT_NE(s.data(), orx::GetResultCodeText(orx::eInvalidArg));
    s.append(u"!", 1);
    EXPECT_EQ(Text(orx::GetResultCodeText(orx::eInvalidArg)), u"Invalid argument");
}

// Several numbers may share a result: 1 and 13 both give 0x80000045. A number without a result of
// its own gives 0x80010100, the unspecified platform error, and so do the neighbours 74 and 76 of
// the mapped 75 and the negative -1. Zero is the one case here that gives success.
TEST(ErrnoToResult, TableOfEveryNamedEntryAndTheEdges)
{
    const std::pair<int, std::uint32_t> cases[] = {
        {0, 0},           {1, 0x80000045u},  {2, 0x80010102u},  {5, 0x80000059u},
        {9, 0x80010101u}, {11, 0x8000006Cu}, {12, 0x80000041u}, {13, 0x80000045u},
        {16, 0x80010100u}, {17, 0x80010105u}, {20, 0x80010103u}, {22, 0x80000046u},
        {28, 0x80000062u}, {36, 0x8000005Cu}, {40, 0x8000006Au}, {75, 0x80000044u},
        {3, 0x80010100u}, {74, 0x80010100u}, {76, 0x80010100u}, {110, 0x80010100u},
        {-1, 0x80010100u},
    };
    for (const auto& [error_number, code] : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(orx::ErrnoToResult(error_number)), code)
            << "errno " << error_number;
}

// For use after a call that is known to have failed. ErrnoToResult would turn 0 into success, so
// here 0 becomes ePlatformError; 11 keeps the result it has in the general mapping, and the
// unmapped 111 ends as ePlatformError too.
TEST(ErrnoToFailure, ASystemCallFailureIsNeverASuccess)
{
    EXPECT_EQ(orx::ErrnoToFailure(0), orx::ePlatformError);
    EXPECT_EQ(orx::ErrnoToFailure(11), orx::eInsufficientResources);
    EXPECT_EQ(orx::ErrnoToFailure(111), orx::ePlatformError);
}

// ErrnoToResult gives 0x80010100 for both 16 and 110, but for a lock they mean that someone else
// holds it. They become sFalse, which is not a failure code, so a caller must compare with sOk to
// know that it has the lock. Other numbers, such as 1, stay failures.
TEST(LockErrnoToResult, BusyAndTimedOutMeanNotObtained)
{
    EXPECT_EQ(orx::LockErrnoToResult(0), orx::sOk);
    EXPECT_EQ(orx::LockErrnoToResult(16), orx::sFalse);
    EXPECT_EQ(orx::LockErrnoToResult(110), orx::sFalse);
    EXPECT_EQ(orx::LockErrnoToResult(1), orx::eAccessDenied);
    EXPECT_EQ(orx::LockErrnoToResult(35), orx::ePlatformError);
}

}  // namespace
