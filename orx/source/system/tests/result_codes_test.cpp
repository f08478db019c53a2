#include "orx/result_codes.h"

#include <gtest/gtest.h>

#include "orx/basic_string.h"

#include <string>

namespace {

std::u16string Text(const char16_t* text) { return text; }

struct CodeText {
    orx::result_t code;
    const char16_t* text;
};

TEST(ResultCodeText, GeneralTableAnswersItsOwnCodes)
{
    const CodeText cases[] = {
        {orx::sOk, u"No error"},
        {orx::sFalse, u"False"},
        {orx::eNoInterface, u"Interface not supported"},
        {orx::eInvalidArg, u"Invalid argument"},
        {orx::eNotMatched, u"Not matched"},
        {orx::eMetaInfoNotFound, u"Meta information not found"},
        {orx::ePropertyNotFound, u"Property not found"},
        {orx::eOperationTimeout, u"Operation timeout"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(orx::GetResultCodeText(c.code)), c.text) << std::hex << c.code;
}

TEST(ResultCodeText, CodesOutsideTheGeneralTableAreUnknown)
{
    for (orx::result_t code : {orx::eRequireViolation, orx::eInvariantViolation,
                               orx::eEnsureViolation, orx::ePlatformError, orx::eModuleNotFound,
                               orx::result_t{2}, orx::result_t{-1}})
        EXPECT_EQ(Text(orx::GetResultCodeText(code)), u"Unknown result code") << std::hex << code;
}

TEST(ResultCodeText, PlatformTable)
{
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::ePlatformError)),
              u"Unspecified platform error");
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::eAnonymousTokenFailed)),
              u"Cannot open an anonymous level security token");
    EXPECT_EQ(Text(orx::GetPlatformResultCodeText(orx::eModuleNotFound)), u"Module not found");
    for (std::uint32_t code : {0x8001010Au, 0x8001010Fu, 0x00010005u, 0x80000046u})
        EXPECT_EQ(Text(orx::GetPlatformResultCodeText(static_cast<orx::result_t>(code))),
                  u"Unknown platform result code")
            << std::hex << code;
}

TEST(ResultCodeText, LookupsReturnTheSamePointerEveryTime)
{
    EXPECT_EQ(orx::GetResultCodeText(orx::eInvalidArg), orx::GetResultCodeText(orx::eInvalidArg));
    EXPECT_EQ(orx::GetResultCodeText(0x12345), orx::GetResultCodeText(0x54321));
    EXPECT_EQ(orx::GetPlatformResultCodeText(orx::eFileNotFound),
              orx::GetPlatformResultCodeText(orx::eFileNotFound));
}

TEST(ResultCodeText, PlatformRangeIgnoresTheSignBit)
{
    EXPECT_TRUE(orx::IsPlatformResultCode(orx::ePlatformError));
    EXPECT_TRUE(orx::IsPlatformResultCode(0x00010005));
    EXPECT_FALSE(orx::IsPlatformResultCode(orx::eInvalidArg));
    EXPECT_FALSE(orx::IsPlatformResultCode(static_cast<orx::result_t>(0x80020000u)));
}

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
        EXPECT_EQ(s.allocator(), nullptr);
    }
}

TEST(ResultCodeToString, ReturnsACopyOfTheStaticText)
{
    orx::string_t s = orx::ResultCodeToString(orx::eInvalidArg);
    EXPECT_NE(s.data(), orx::GetResultCodeText(orx::eInvalidArg));
    s.append(u"!", 1);
    EXPECT_EQ(Text(orx::GetResultCodeText(orx::eInvalidArg)), u"Invalid argument");
}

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

TEST(LockErrnoToResult, BusyAndTimedOutMeanNotObtained)
{
    EXPECT_EQ(orx::LockErrnoToResult(0), orx::sOk);
    EXPECT_EQ(orx::LockErrnoToResult(16), orx::sFalse);
    EXPECT_EQ(orx::LockErrnoToResult(110), orx::sFalse);
    EXPECT_EQ(orx::LockErrnoToResult(1), orx::eAccessDenied);
    EXPECT_EQ(orx::LockErrnoToResult(35), orx::ePlatformError);
}

}  // namespace
