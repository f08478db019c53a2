#include "storage_name.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// A name operation that reports `reported` as the size a null buffer needs and copies `text`.
struct NameSource {
    std::string text;
    std::uint32_t reported;
    int calls = 0;

    orx::result_t operator()(char* buffer, std::uint32_t* size)
    {
        ++calls;
        if (!buffer) {
            *size = reported;
            return orx::sOk;
        }
        if (*size < text.size() + 1)
            return orx::eBufferTooSmall;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *size = static_cast<std::uint32_t>(text.size());
        return orx::sOk;
    }
};

TEST(StorageNameTest, SizeFirstThenTheNameCutToItsLength)
{
    for (const char* text : {"", "a", "caf\xC3\xA9"}) {
        NameSource source{text, static_cast<std::uint32_t>(std::strlen(text) + 1)};
        std::string name = "old";
        ASSERT_EQ(orx::ReadStorageName(std::ref(source), &name), orx::sOk) << text;
        EXPECT_EQ(name, text);
        EXPECT_EQ(source.calls, 2);
    }
}

TEST(StorageNameTest, FailuresAndImpossibleSizes)
{
    std::string name = "kept";
    NameSource all_ones{"x", UINT32_MAX};
    try {
        orx::ReadStorageName(std::ref(all_ones), &name);
        ADD_FAILURE() << "no exception";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "orx::basic_string_t fill constructor");
    }
    // A size too small for the name: the storage's refusal is the result.
    NameSource short_size{"abc", 2};
    EXPECT_EQ(orx::ReadStorageName(std::ref(short_size), &name), orx::eBufferTooSmall);
    auto missing = [](char*, std::uint32_t*) { return orx::ePathNotFound; };
    EXPECT_EQ(orx::ReadStorageName(missing, &name), orx::ePathNotFound);
    EXPECT_EQ(name, "kept");
}

}  // namespace
