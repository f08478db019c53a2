#include "orx/dl.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "orx/text_conversion.h"
#include "test_paths.h"
#include "orx_test/text.h"

namespace {

using orx_test::Utf16;

void* const kUntouched = reinterpret_cast<void*>(0x1234);

TEST(DlResult, CodesAndText)
{
    const orx::dl::Result ok;
    EXPECT_EQ(ok.code, 0);
    EXPECT_TRUE(ok.text.empty());
    EXPECT_EQ(ok.ToResultCode(), orx::sOk);

    const orx::dl::Result unconvertible(22);
    EXPECT_EQ(unconvertible.ToResultCode(), orx::eInvalidArg);
    EXPECT_TRUE(unconvertible.text.empty());

    orx::dl::Result refused;
    refused.SetText("no such file");
    EXPECT_EQ(refused.code, orx::dl::Result::kLoaderRefused);
    EXPECT_EQ(std::string(refused.text.view()), "no such file");
    EXPECT_EQ(refused.ToResultCode(), orx::ePlatformError);
}

TEST(DlOpen, AnEmptyPathOpensTheRunningProgram)
{
    void* handle = kUntouched;
    const orx::dl::Result result = orx::dl::Open(&handle, orx::string_t());
    ASSERT_EQ(result.code, 0);
    void* program = ::dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(handle, program);
    ::dlclose(program);
    ::dlclose(handle);
}

TEST(DlOpen, OpensAModuleByItsPath)
{
    void* handle = kUntouched;
    const orx::dl::Result result = orx::dl::Open(&handle, Utf16(test_paths::kTestModule));
    ASSERT_EQ(result.code, 0) << result.text.data();
    ASSERT_NE(handle, kUntouched);
    EXPECT_NE(orx::dl::FindObjectFactoryEntry(handle), nullptr);
    ::dlclose(handle);
}

TEST(DlOpen, ARefusalCarriesTheLoaderText)
{
    void* handle = kUntouched;
    const orx::dl::Result result = orx::dl::Open(&handle, Utf16("/nonexistent/libnothing.so"));
    EXPECT_EQ(result.code, orx::dl::Result::kLoaderRefused);
    EXPECT_NE(std::string(result.text.view()).find("libnothing.so"), std::string::npos);
    EXPECT_EQ(result.ToResultCode(), orx::ePlatformError);
    EXPECT_EQ(handle, kUntouched);
}

TEST(DlOpen, APathWithAZeroUnitCannotBeConverted)
{
    orx::string_t path = Utf16(test_paths::kTestModule);
    path.append(u"\0.bak", 5);
    void* handle = kUntouched;
    const orx::dl::Result result = orx::dl::Open(&handle, path);
    EXPECT_EQ(result.code, 22);
    EXPECT_EQ(result.ToResultCode(), orx::eInvalidArg);
    EXPECT_EQ(handle, kUntouched);
}

}  // namespace

namespace {

TEST(ModuleFileName, EightBitNamesFollowTheSameRuleAsTheTextForm)
{
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"crypto", "libcrypto.so"},
        {"dir/ssl", "dir/libssl.so"},
        {"/x", "/libx.so"},
        {"dir/", "dir/lib.so"},
        {"", "lib.so"},
    };
    for (const auto& c : cases) {
        const orx::string8_t name(c.name.data(), static_cast<std::uint32_t>(c.name.size()));
        EXPECT_EQ(std::string(orx::dl::ModuleFileName(name).view()), c.file) << c.name;
        EXPECT_EQ(std::u16string(orx::dl::ModuleFileName(Utf16(c.name)).view()),
                  std::u16string(Utf16(c.file).view()))
            << c.name;
    }
}

}  // namespace
