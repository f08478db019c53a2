/*
 * Tests both sides of handing a storage's name over in a caller's buffer. orx::ReadStorageName
 * drives a name operation and fills a std::string, so its tests script that operation with
 * NameSource or a lambda. orx::CopyStorageName plays the operation itself, so its tests call it
 * directly and look at the result, the size left behind and the raw bytes. On both sides a size
 * asked for counts the closing zero, while the size reported after a copy does not.
 */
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
    // Kept apart from the text so that a test can announce a size that does not fit it, such as 2
    // for "abc".
    std::uint32_t reported;
    int calls = 0;

    orx::result_t operator()(char* buffer, std::uint32_t* size)
    {
        ++calls;
        if (!buffer) {
            *size = reported;
            return orx::sOk;
        }
        // With "abc" and a size of 2 the check is 2 < 4, so the call is refused with buffer and
        // size untouched.
        if (*size < text.size() + 1)
            return orx::eBufferTooSmall;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *size = static_cast<std::uint32_t>(text.size());
        return orx::sOk;
    }
};

TEST(StorageNameTest, SizeFirstThenTheNameCutToItsLength)
{
    // Lengths are in bytes: the last name has four letters but 5 bytes, so it asks for 6.
    for (const char* text : {"", "a", "caf\xC3\xA9"}) {
        NameSource source{text, static_cast<std::uint32_t>(std::strlen(text) + 1)};
        std::string name = "old";
        // std::ref keeps the count in this source; counting in a copy would leave calls at 0.
        ASSERT_EQ(orx::ReadStorageName(std::ref(source), &name), orx::sOk) << text;
        EXPECT_EQ(name, text);
        // One call with a null buffer for the size, one with a buffer for the name.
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
    // None of the three failures, thrown or returned, may touch the caller's string.
    EXPECT_EQ(name, "kept");
}

// Every answer of the name buffer protocol, for each storage's choice of short-buffer answer.
TEST(CopyStorageNameTest, EveryAnswerOfTheBufferProtocol)
{
    using orx::ShortNameBuffer;
    // A size request must give 5 whatever the size held before, so one row starts from this value.
    constexpr std::uint32_t kUntouched = 0xEEEEEEEE;
    struct Case {
        const char* what;
        ShortNameBuffer answer;
        bool with_buffer;
        std::uint32_t size;
        orx::result_t result;
        std::uint32_t size_after;
        std::string written;  // the buffer's first bytes afterwards ('#' untouched)
    };
    // "name" needs 5 bytes. When it does not fit, kKeepsSize leaves the size alone and kLearnsSize
    // stores 5; kEmptyIsNoRequest takes size 0 as success and otherwise acts like kKeepsSize.
    const Case cases[] = {
        {"size asked", ShortNameBuffer::kKeepsSize, false, kUntouched, orx::sOk, 5, "######"},
        {"size asked", ShortNameBuffer::kLearnsSize, false, 0, orx::sOk, 5, "######"},
        {"size asked", ShortNameBuffer::kEmptyIsNoRequest, false, 0, orx::sOk, 5, "######"},
        {"exact fit", ShortNameBuffer::kKeepsSize, true, 5, orx::sOk, 4, std::string("name\0#", 6)},
        {"exact fit", ShortNameBuffer::kLearnsSize, true, 5, orx::sOk, 4, std::string("name\0#", 6)},
        {"roomy", ShortNameBuffer::kEmptyIsNoRequest, true, 6, orx::sOk, 4,
         std::string("name\0#", 6)},
        {"one short", ShortNameBuffer::kKeepsSize, true, 4, orx::eBufferTooSmall, 4, "######"},
        {"one short", ShortNameBuffer::kLearnsSize, true, 4, orx::eBufferTooSmall, 5, "######"},
        {"one short", ShortNameBuffer::kEmptyIsNoRequest, true, 4, orx::eBufferTooSmall, 4,
         "######"},
        {"size 0", ShortNameBuffer::kKeepsSize, true, 0, orx::eBufferTooSmall, 0, "######"},
        {"size 0", ShortNameBuffer::kLearnsSize, true, 0, orx::eBufferTooSmall, 5, "######"},
        {"size 0", ShortNameBuffer::kEmptyIsNoRequest, true, 0, orx::sOk, 0, "######"},
    };
    for (const Case& c : cases) {
        const auto answer = static_cast<int>(c.answer);
        char buffer[6];
        std::memset(buffer, '#', sizeof buffer);
        std::uint32_t size = c.size;
        EXPECT_EQ(orx::CopyStorageName("name", c.with_buffer ? buffer : nullptr, &size, c.answer),
                  c.result)
            << c.what << " " << answer;
        EXPECT_EQ(size, c.size_after) << c.what << " " << answer;
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.written) << c.what << " " << answer;
    }
    for (ShortNameBuffer answer : {ShortNameBuffer::kKeepsSize, ShortNameBuffer::kLearnsSize,
                                   ShortNameBuffer::kEmptyIsNoRequest})
        EXPECT_EQ(orx::CopyStorageName("name", nullptr, nullptr, answer), orx::eInvalidArg);
}

// The empty name and a name with a zero inside are copied whole, with the zero after them.
TEST(CopyStorageNameTest, TheWholeNameAndItsZero)
{
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(orx::CopyStorageName("", buffer, &size, orx::ShortNameBuffer::kKeepsSize), orx::sOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], '\0');
    size = sizeof buffer;
    // The explicit length is needed because a plain literal would end at the inner zero.
    const std::string inner_zero("a\0b", 3);
    ASSERT_EQ(orx::CopyStorageName(inner_zero, buffer, &size, orx::ShortNameBuffer::kLearnsSize),
              orx::sOk);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
}

}  // namespace
