/*
 * Checks the squeeze encoder by pinning its exact output for tiny inputs and by decoding larger
 * outputs back to their content. Decoding always goes through one helper, which hands the decoder
 * a buffer of the expected size. The larger sizes lie at and just past certain limits, with
 * random, constant and nearly repeating content.
 */
#include "ZUtils/lzexe_encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ZUtils/lzexe_decode.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/squeeze_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using zaf_test::SqueezeCompressed;

// The result is cut to the number of bytes produced, so a stream that yields too few compares
// unequal to the content. A refused stream gives no value, which is different from the empty
// content that a valid stream of nothing gives.
std::optional<Bytes> Decompress(const Bytes& packed, std::size_t size)
{
    Bytes output(size);
    const auto produced = zaf_sqz::LzexeDecode(packed.data(), static_cast<std::uint32_t>(packed.size()),
                                               output.data(), static_cast<std::uint32_t>(output.size()));
    if (!produced)
        return std::nullopt;
    output.resize(*produced);
    return output;
}

std::string Hex(const Bytes& bytes)
{
    return zaf_test::Hex(std::string(bytes.begin(), bytes.end()));
}

TEST(SqueezeCompress, WritesTheShortestStreamsExactly)
{
    // All the streams end in FF 00 00, and even empty content makes five bytes.
    const struct {
        Bytes content;
        const char* stream;
    } cases[] = {
        // A literal, a short match of 3 at distance 1, the end marker.
        {{0x61, 0x61, 0x61, 0x61}, "51 00 61 FF FF 00 00"},
        {{0x61, 0x62}, "0B 00 61 62 FF 00 00"},
        {{}, "02 00 FF 00 00"},
        // A pair repeated: a short match of 2 at distance 2.
        {{0x61, 0x62, 0x61, 0x62}, "83 00 61 62 FE FF 00 00"},
    };
    for (const auto& c : cases) {
        const Bytes packed = SqueezeCompressed(c.content);
        EXPECT_EQ(Hex(packed), c.stream);
        EXPECT_EQ(Decompress(packed, c.content.size()), c.content);
    }
}

TEST(SqueezeCompress, MatchFormsByLengthAndDistance)
{
    // 300 distinct bytes, then copies at growing distances and lengths: the short form, the long
    // form with its length in the second byte, and the three-byte long form.
    Bytes unique(300);
    // Since 131 is odd, the first 256 bytes take every value once. The added i / 256 moves the
    // other 44 up by one: byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < unique.size(); ++i)
        unique[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
    const struct {
        std::size_t distance_from_end;
        std::size_t length;
    } copies[] = {{5, 4}, {280, 4}, {100, 9}, {290, 10}, {299, 256}};
    for (const auto& copy : copies) {
        Bytes content = unique;
        // No length exceeds its distance, so the copies read only the original 300 bytes: distance
        // 299 with length 256 takes the indexes 1 to 256.
        const std::size_t from = content.size() - copy.distance_from_end;
        for (std::size_t i = 0; i < copy.length; ++i)
            content.push_back(content[from + i]);
        const Bytes packed = SqueezeCompressed(content);
        EXPECT_EQ(Decompress(packed, content.size()), content) << copy.distance_from_end << "/" << copy.length;
        // The copy is one match, not literals: the stream is shorter than the content.
        EXPECT_LT(packed.size(), SqueezeCompressed(unique).size() + copy.length) << copy.length;
    }
}

struct RoundTripCase {
    const char* name;
    std::size_t size;
    int kind;  // 0 random, 1 zeros, 2 text with small changes
};

class SqueezeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SqueezeRoundTrip, DecodesToTheContent)
{
    const RoundTripCase& c = GetParam();
    Bytes content(c.size);
    // Seeded with the size, so a failing case meets the same bytes in each run.
    std::mt19937 random(static_cast<std::uint32_t>(c.size));
    const std::string line = "From: sender@example.org\r\nSubject: offer number ";
    for (std::size_t i = 0; i < c.size; ++i) {
        if (c.kind == 0)
            content[i] = static_cast<std::uint8_t>(random());
        else if (c.kind == 1)
            content[i] = 0;
        else
            content[i] = (i % 97 == 0) ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(line[i % line.size()]);
    }
    const Bytes packed = SqueezeCompressed(content);
    EXPECT_EQ(Decompress(packed, content.size()), content);
    // Random bytes do not shrink, so they are exempt. The 17664 zeros, for example, must pack into
    // fewer than 4416 bytes.
    if (c.kind != 0 && c.size > 1000) {
        EXPECT_LT(packed.size(), content.size() / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SqueezeRoundTrip,
    ::testing::Values(RoundTripCase{"One", 1, 0}, RoundTripCase{"Window", 8192, 0},
                      RoundTripCase{"WindowAndOne", 8193, 2}, RoundTripCase{"FirstSlide", 16385, 2},
                      RoundTripCase{"WorkBuffer", 17664, 1}, RoundTripCase{"WorkBufferAndOne", 17665, 2},
                      RoundTripCase{"RandomMiB", 1 << 20, 0}, RoundTripCase{"TextSeveralMiB", 3 << 20, 2},
                      RoundTripCase{"ZerosSeveralMiB", 3 << 20, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqueezeCompress, AFailingStreamGivesZero)
{
    std::FILE* stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(stream, nullptr);
    // Without a buffer a write reaches the device at once. With one, a short stream might fail
    // only in fclose, after the encoder had given its result.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    const Bytes content(1000, 7);
    EXPECT_EQ(zaf_sqz::SqueezeCompress(content.data(), stream, 1000), 0u);
    std::fclose(stream);
    EXPECT_EQ(zaf_sqz::SqueezeCompress(nullptr, nullptr, 0), 0u);
}

}  // namespace
