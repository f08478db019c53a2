/*
 * Checks the Punycode encoder and decoder on published samples, on each status they return and on
 * random labels sent through both. Two helpers call the codec with a stated amount of room and
 * guard elements behind it, and check that the guards survive and that a failed call leaves the
 * length alone. The tests then look only at the status and the result. The samples serve three
 * times: for encoding, for decoding, and for finding the smallest room that is enough.
 */
#include "netloom/source/url_normalizer/punycode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "rfc3492_samples.h"

namespace {

using Punycode::Status;

// On any status but success the text is empty, so a test that compares only the text fails on an
// error too, unless it expects an empty text.
struct Encoded {
    Status status;
    std::string text;
};

Encoded EncodeWithRoom(const std::u32string& points, std::uint32_t room,
                       const unsigned char* flags = nullptr)
{
    // Eight guard characters follow the room that Encode is told about.
    std::string buffer(room + 8, '#');
    // Goes in as the room and, on success, comes back as the number of characters written.
    std::uint32_t length = room;
    const Status status = Punycode::Encode(static_cast<std::uint32_t>(points.size()),
                                           points.data(), flags, &length, buffer.data());
    // Nothing is written past the room.
    EXPECT_EQ(buffer.substr(room), std::string(8, '#'));
    if (status != Punycode::kSuccess) {
        EXPECT_EQ(length, room) << "the length changes only on success";
        return {status, {}};
    }
    return {status, buffer.substr(0, length)};
}

struct Decoded {
    Status status;
    std::u32string points;
    // One flag for each code point. Without with_flags, Decode gets no array and these keep the
    // filler value 9, which means nothing.
    std::vector<unsigned char> upper;
};

Decoded DecodeWithRoom(const std::string& text, std::uint32_t room, bool with_flags = false)
{
    std::u32string buffer(room + 4, U'#');
    std::vector<unsigned char> flags(room + 4, 9);
    std::uint32_t length = room;
    const Status status =
        Punycode::Decode(static_cast<std::uint32_t>(text.size()), text.data(), &length,
                         buffer.data(), with_flags ? flags.data() : nullptr);
    EXPECT_EQ(buffer.substr(room), std::u32string(4, U'#'));
    if (status != Punycode::kSuccess) {
        EXPECT_EQ(length, room);
        return {status, {}, {}};
    }
    // Cuts off the unused room and the guards, so that the flags line up with the points.
    flags.resize(length);
    return {status, buffer.substr(0, length), flags};
}

// The sample with its deltas written without case annotation: the basic code points as they
// are, the digits in lower case.
std::string WithoutAnnotation(const std::string& punycode)
{
    // The last "-" is the delimiter, since basic code points may hold others before it. In
    // "bcher-kva" it is at index 5 and the digits start at 6; without any "-" the whole text is
    // digits.
    const auto delimiter = punycode.rfind('-');
    const std::size_t digits = delimiter == std::string::npos ? 0 : delimiter + 1;
    std::string plain = punycode;
    // std::tolower is undefined for negative values other than EOF, hence the step through
    // unsigned char.
    for (std::size_t i = digits; i < plain.size(); ++i)
        plain[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(plain[i])));
    return plain;
}

TEST(Punycode, EncodesTheRfcSamplesWithTheirCaseAnnotation)
{
    for (const auto& sample : urlnorm_test::kPunycodeSamples) {
        const auto text = urlnorm_test::ReadSampleCodePoints(sample.code_points);
        // The case flags appear as the case of the digits, so the same points encoded without
        // flags must differ from the sample in nothing but those letters.
        const Encoded annotated = EncodeWithRoom(text.points, 256, text.upper.data());
        EXPECT_EQ(annotated.status, Punycode::kSuccess) << sample.name;
        EXPECT_EQ(annotated.text, sample.punycode) << sample.name;

        const Encoded plain = EncodeWithRoom(text.points, 256);
        EXPECT_EQ(plain.text, WithoutAnnotation(sample.punycode)) << sample.name;
    }
}

TEST(Punycode, DecodesTheRfcSamplesAndTheirCaseAnnotation)
{
    for (const auto& sample : urlnorm_test::kPunycodeSamples) {
        const auto text = urlnorm_test::ReadSampleCodePoints(sample.code_points);
        const Decoded decoded = DecodeWithRoom(sample.punycode, 256, true);
        EXPECT_EQ(decoded.status, Punycode::kSuccess) << sample.name;
        EXPECT_EQ(decoded.points, text.points) << sample.name;
        EXPECT_EQ(decoded.upper, text.upper) << sample.name;
        // Without case flags, the letters' case changes nothing but the flags.
        EXPECT_EQ(DecodeWithRoom(WithoutAnnotation(sample.punycode), 256).points, text.points)
            << sample.name;
    }
}

TEST(Punycode, TheExactRoomIsEnoughAndOneLessIsNot)
{
    for (const auto& sample : urlnorm_test::kPunycodeSamples) {
        const auto text = urlnorm_test::ReadSampleCodePoints(sample.code_points);
        // The room is counted without a zero byte, as the encoder needs none.
        const auto room = static_cast<std::uint32_t>(std::strlen(sample.punycode));
        EXPECT_EQ(EncodeWithRoom(text.points, room, text.upper.data()).text, sample.punycode)
            << sample.name;
        EXPECT_EQ(EncodeWithRoom(text.points, room - 1, text.upper.data()).status,
                  Punycode::kBigOutput)
            << sample.name;

        // For decoding, the room counts code points and not characters of the text.
        const auto points = static_cast<std::uint32_t>(text.points.size());
        EXPECT_EQ(DecodeWithRoom(sample.punycode, points).points, text.points) << sample.name;
        EXPECT_EQ(DecodeWithRoom(sample.punycode, points - 1).status, Punycode::kBigOutput)
            << sample.name;
    }
}

TEST(Punycode, EncodeStatuses)
{
    // One basic code point needs room for itself and the delimiter.
    EXPECT_EQ(EncodeWithRoom(U"a", 1).status, Punycode::kBigOutput);
    EXPECT_EQ(EncodeWithRoom(U"a", 2).text, "a-");
    EXPECT_EQ(EncodeWithRoom(U"abc", 4).text, "abc-");

    // With no code points at all the delimiter is left out as well.
    const Encoded empty = EncodeWithRoom(U"", 5);
    EXPECT_EQ(empty.status, Punycode::kSuccess);
    EXPECT_EQ(empty.text, "");

    // A delta past 0xFFFFFFFF.
    EXPECT_EQ(EncodeWithRoom(std::u32string{0x80, 0xFFFFFFFF}, 64).status, Punycode::kOverflow);
    EXPECT_EQ(EncodeWithRoom(U"\u00FC", 0).status, Punycode::kBigOutput);

    std::uint32_t room = 8;
    char out[8];
    // A null input with a count of 1, or a null length, is reported as bad input before anything
    // else can matter.
    EXPECT_EQ(Punycode::Encode(1, nullptr, nullptr, &room, out), Punycode::kBadInput);
    EXPECT_EQ(Punycode::Encode(1, U"a", nullptr, nullptr, out), Punycode::kBadInput);
}

TEST(Punycode, DecodeStatuses)
{
    struct Case {
        std::string text;
        Status status;
    };
    // "bcher-kva" is a whole label; without its last digit the delta is unfinished. Bytes above
    // 0x7F are refused even before the delimiter, where only basic code points may stand. Nothing
    // after the delimiter, as in "abc-", is no error.
    const Case cases[] = {
        // The last "-" is the first character: it is read as a digit.
        {"-abc", Punycode::kBadInput},
        {"-", Punycode::kBadInput},
        {"abc-d!f", Punycode::kBadInput},
        {"abc-de f", Punycode::kBadInput},
        {"\xC3\xBC-kva", Punycode::kBadInput},
        // Input ending inside a delta.
        {"bcher-kv", Punycode::kBadInput},
        // Digits that never end a delta make its value pass 0xFFFFFFFF.
        {"999999999999", Punycode::kOverflow},
        {"", Punycode::kSuccess},
        {"abc-", Punycode::kSuccess},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeWithRoom(c.text, 64).status, c.status) << c.text;

    EXPECT_EQ(DecodeWithRoom("bcher-kva", 64).points, U"b\u00FCcher");
    // No room is needed when there is nothing to write.
    EXPECT_EQ(DecodeWithRoom("", 0).points, U"");
    // More basic code points than room.
    EXPECT_EQ(DecodeWithRoom("abc-", 2).status, Punycode::kBigOutput);

    std::uint32_t room = 8;
    char32_t out[8];
    EXPECT_EQ(Punycode::Decode(3, nullptr, &room, out, nullptr), Punycode::kBadInput);
    EXPECT_EQ(Punycode::Decode(3, "a-b", nullptr, out, nullptr), Punycode::kBadInput);
}

TEST(Punycode, ArbitraryLabelsRoundTrip)
{
    // A fixed pseudo-random walk over code points of every range, basic ones included.
    std::uint32_t state = 12345;
    // The shift drops the low bits, the weakest of such a generator, and leaves 24, enough for the
    // largest bound, 0x110000.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // The range is drawn as well as the value, so that small code points stay frequent. Surrogate
    // values can turn up too; the codec takes them as plain numbers.
    const std::uint32_t tops[] = {0x80, 0x800, 0x10000, 0x110000};
    for (int round = 0; round < 500; ++round) {
        std::u32string label(1 + next() % 60, U'\0');
        for (auto& c : label)
            c = static_cast<char32_t>(next() % tops[next() % 4]);
        const Encoded encoded = EncodeWithRoom(label, 1024);
        // Stops the test here, since decoding the empty text of a failed call would only add a
        // misleading second failure.
        ASSERT_EQ(encoded.status, Punycode::kSuccess);
        EXPECT_EQ(DecodeWithRoom(encoded.text, 256).points, label);
    }
}

}  // namespace
