/*
 * Runs LzexeDecode over streams in which 16-bit control words hold flag bits, and literals,
 * distances and long lengths follow as bytes. Two parameterized suites pass small streams through
 * one helper, which gives the decoder an output area of exactly the stated capacity. One suite
 * expects exact bytes back and the other expects a refusal. A last test packs larger contents with
 * two encoders and expects each to come back unchanged.
 */
#include "ZUtils/lzexe_decode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>

#include "squeeze_fixture.h"

namespace {

using zaf_sqz::LzexeDecode;
using crateio_test::Bytes;
using crateio_test::LzStreamWriter;

// The bytes decoded into an area of `capacity` bytes, or empty when the stream is refused.
std::optional<Bytes> Decode(const Bytes& packed, std::uint32_t capacity)
{
    // The fill makes a byte that was counted but not written show up as 0xEE in the comparison,
    // where a zero could pass for real output.
    Bytes output(capacity, 0xEE);
    const std::optional<std::uint32_t> written =
        LzexeDecode(packed.data(), static_cast<std::uint32_t>(packed.size()), output.data(),
                    capacity);
    if (!written)
        return std::nullopt;
    // This check does not stop the helper, so the resize still runs. The resize cuts the area to
    // the reported count, as when a capacity of 10 receives only 2 bytes.
    EXPECT_LE(*written, capacity);
    output.resize(*written);
    return output;
}

Bytes Repeated(std::uint8_t byte, std::size_t count)
{
    // The parentheses matter: braces would make a list whose elements are the two arguments.
    return Bytes(count, byte);
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 0x00 to count - 1, then `tail`.
Bytes Counting(std::size_t count, const Bytes& tail = {})
{
    Bytes bytes(count);
    // The cast wraps at 256, so index 256 holds 0 again. After 8192 bytes, a match 8192 back
    // therefore starts at 0, 1, 2.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return Concat(bytes, tail);
}

// A stream of the literals of `prefix`, then `token`, then the end marker.
template <class Token>
Bytes StreamOf(const Bytes& prefix, Token token)
{
    // Each literal uses one flag bit, so the length of the prefix decides where the token's flags
    // fall within a control word.
    LzStreamWriter writer;
    for (std::uint8_t byte : prefix)
        writer.Literal(byte);
    token(writer);
    writer.End();
    return writer.bytes();
}

struct DecodeCase {
    // The name also becomes the test's suffix, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    Bytes packed;
    std::uint32_t capacity;
    Bytes expected;
};

// GoogleTest finds this by argument type, so it must stay in the struct's namespace. Without it a
// failure would print the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class LzexeDecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LzexeDecodeCases, DecodesExactly)
{
    const DecodeCase& c = GetParam();
    const std::optional<Bytes> decoded = Decode(c.packed, c.capacity);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(*decoded, c.expected) << c.name;
}

Bytes Letters(char first, char last)
{
    Bytes bytes;
    // The last letter must be below the largest char value, or the condition would never become
    // false.
    for (char c = first; c <= last; ++c)
        bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// Flags are read lowest bit first: 0x51 gives 1 for a literal, 0 0 0 1 for a short match of length
// 1 + 2, then 0 1 for the long form. A short distance is 256 minus its byte. A long distance is
// 8192 minus the number made of hi's top five bits above lo: 0xF9 and 255 give 8192 - 8191 = 1.
// The low three bits of hi plus 2 are the length; if they are 0, a third byte plus 1 is, except
// that 0 ends the stream and 1 does nothing.
INSTANTIATE_TEST_SUITE_P(
    Streams, LzexeDecodeCases,
    ::testing::Values(
        // A literal, a short match of 3 at distance 1, and the end marker in the long form.
        DecodeCase{"literal_short_match_end", {0x51, 0x00, 0x61, 0xFF, 0x00, 0x00, 0x00}, 4,
                   Repeated(0x61, 4)},
        // The second control word comes before the sixteenth literal's byte.
        DecodeCase{"sixteen_literals",
                   Concat(Concat(Bytes{0xFF, 0xFF}, Letters(0x41, 0x4F)),
                          {0x02, 0x00, 0x50, 0x00, 0x00, 0x00}),
                   16, Letters(0x41, 0x50)},
        DecodeCase{"long_match_distance_1",
                   StreamOf({7}, [](LzStreamWriter& w) { w.LongMatch(255, 0xF9); }), 4,
                   Repeated(7, 4)},
        DecodeCase{"long_match_distance_8192",
                   StreamOf(Counting(8192), [](LzStreamWriter& w) { w.LongMatch(0, 0x01); }),
                   8195, Counting(8192, {0, 1, 2})},
        DecodeCase{"short_match_d0_is_256_back",
                   StreamOf(Counting(256), [](LzStreamWriter& w) { w.ShortMatch(0, 0, 0); }),
                   258, Counting(256, {0, 1})},
        DecodeCase{"short_match_d255_is_1_back",
                   StreamOf({9}, [](LzStreamWriter& w) { w.ShortMatch(1, 1, 255); }), 6,
                   Repeated(9, 6)},
        DecodeCase{"no_operation_writes_nothing",
                   StreamOf({1, 2}, [](LzStreamWriter& w) {
                       // These bytes spell a distance of 6638 with only two bytes written, so the
                       // third byte must be acted on before the distance is checked.
                       w.LongMatch(0x12, 0x30, 1);
                       w.Literal(3);
                   }),
                   3, {1, 2, 3}},
        DecodeCase{"third_byte_gives_length_256",
                   StreamOf({5}, [](LzStreamWriter& w) { w.LongMatch(255, 0xF8, 255); }), 257,
                   Repeated(5, 257)},
        // The end marker is any long form with low hi bits 0 and third byte 0.
        DecodeCase{"end_marker_whatever_lo_and_high_bits",
                   [] {
                       // Read as a distance, 0x5C and 0xA8 would mean 2724 back with one byte
                       // written. The stream still succeeds because the end is recognised first.
                       LzStreamWriter w;
                       w.Literal(4);
                       w.LongMatch(0x5C, 0xA8, 0);
                       return w.bytes();
                   }(),
                   1, {4}},
        // Bytes after the end marker are not read.
        DecodeCase{"bytes_after_the_end_are_ignored",
                   Concat(crateio_test::EncodeLiterals({1, 2}), {0xDE, 0xAD}), 2, {1, 2}},
        // An end marker whose second flag is a word's 16th bit is followed by a word of 0.
        DecodeCase{"end_marker_ending_a_word", crateio_test::EncodeLiterals(Repeated(3, 14)), 14,
                   Repeated(3, 14)},
        DecodeCase{"early_end_returns_what_was_written", crateio_test::EncodeLiterals({1, 2}),
                   10, {1, 2}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    Bytes packed;
    std::uint32_t capacity;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class LzexeDecodeRefused : public ::testing::TestWithParam<RefusedCase> {};

// Only the refusal is compared; what the decoder wrote before it gave up is dropped by the helper.
TEST_P(LzexeDecodeRefused, FailsWithoutCrossingALimit)
{
    const RefusedCase& c = GetParam();
    // Copies: the sanitizers catch any read or write outside the exact buffers.
    const Bytes packed = c.packed;
    EXPECT_FALSE(Decode(packed, c.capacity).has_value()) << c.name;
}

// Each stream breaks one limit by a known amount. The byte 253 means 3 back with 2 bytes written,
// and a match of 5 after one literal needs 6 bytes where the capacity is 5. A word of 0 asks for a
// short match whose distance byte is absent.
INSTANTIATE_TEST_SUITE_P(
    Streams, LzexeDecodeRefused,
    ::testing::Values(
        RefusedCase{"empty_input", {}, 4},
        RefusedCase{"one_byte_control_word", {0xFF}, 4},
        RefusedCase{"literal_byte_missing", {0x01, 0x00}, 4},
        RefusedCase{"no_end_marker", {0x01, 0x00, 0x41}, 4},
        RefusedCase{"next_control_word_missing", Concat(Bytes{0xFF, 0xFF}, Letters(0x41, 0x4F)),
                    16},
        RefusedCase{"long_match_third_byte_missing", {0x02, 0x00, 0xFF, 0x00}, 4},
        RefusedCase{"short_match_byte_missing", {0x00, 0x00}, 4},
        RefusedCase{"literal_past_the_output", crateio_test::EncodeLiterals({1, 2, 3}), 2},
        RefusedCase{"match_past_the_output",
                    StreamOf({1}, [](LzStreamWriter& w) { w.ShortMatch(1, 1, 255); }), 5},
        RefusedCase{"distance_before_the_start",
                    StreamOf({1, 2}, [](LzStreamWriter& w) { w.ShortMatch(0, 1, 253); }), 16},
        RefusedCase{"long_distance_before_the_start",
                    StreamOf(Counting(100), [](LzStreamWriter& w) { w.LongMatch(0, 0x01); }),
                    200},
        RefusedCase{"match_with_no_output_yet",
                    StreamOf({}, [](LzStreamWriter& w) { w.LongMatch(255, 0xF9); }), 16}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        return std::string(info.param.name);
    });

TEST(LzexeDecode, RoundTripsTheWritersStreams)
{
    Bytes text;
    // The phrase has 31 characters, so the remainder never picks the terminating zero.
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<std::uint8_t>("squeeze the anti-phishing base "[i % 31]));
    const Bytes noise = crateio_test::PseudoRandomBytes(20000, 7);
    const Bytes mixed = Concat(Concat(text, noise), Concat(Repeated(0, 70000), text));
    const Bytes empty;
    // Pointers keep the list from copying the large contents. The empty one checks that a capacity
    // of 0 still decodes to a success with no bytes.
    for (const Bytes* content :
         std::initializer_list<const Bytes*>{&empty, &text, &noise, &mixed}) {
        for (crateio_test::Encoder encode :
             {crateio_test::EncodeLiterals, crateio_test::SqueezeCompressed}) {
            const std::optional<Bytes> decoded =
                Decode(encode(*content), static_cast<std::uint32_t>(content->size()));
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, *content);
        }
    }
    // Literals cost nine bits each, so a writer that used nothing else would produce more than the
    // 96000 bytes it was given and fail here.
    EXPECT_LT(crateio_test::SqueezeCompressed(mixed).size(), mixed.size() / 2)
        << "the system's writer must exercise the match forms";
}

}  // namespace
