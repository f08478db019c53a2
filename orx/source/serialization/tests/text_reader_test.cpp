/*
 * Checks how text turns into a tree of nodes: which inputs are accepted, which result code a
 * malformed one gives, how escapes and buffer refills are handled, and that printed trees read
 * back unchanged. Most cases pass a string to ReadTree and compare the tree held by a TextSlot
 * through its one-line print. Cases that need control over the reads build a MemoryStream, put a
 * TextInput over it and call ReadTextValue directly. Several tests reuse one slot, so a successful
 * read has to replace what the slot held before.
 */
#include "text_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "orx_test/counting_allocator.h"
#include "orx_test/memory_stream.h"
#include "text_test_fixture.h"

namespace {

using orx::TextSlot;
using orx::TextStorageOptions;
using orx_test::OneLine;
using orx_test::PrintTree;
using orx_test::ReadTree;

TEST(TextReader, FormatCases)
{
    struct Case {
        std::string text;
        orx::result_t result;
        std::string tree;  // one-line print of what was read
    };
    // A wrong character gives eUnexpected, while text that ends where a value, a comma or a
    // closing bracket is still due gives eInvalidState. Two endings differ: an unterminated string
    // and a name with no colon after it are eUnexpected. One comma before a closing bracket is
    // dropped, so "[1,2,]" prints as [1,2], but a comma with no item before it is refused. In an
    // unquoted token ':', '=' and '>' may follow the first character, as in 12:30, but not start
    // it.
    const Case cases[] = {
        {"[]", orx::sOk, "[]"},
        {" [ \r\n\t] ", orx::sOk, "[]"},
        {"{}", orx::sOk, "{}"},
        {"{ }", orx::sOk, "{}"},
        {"[1, \"two\" ,[],{}]", orx::sOk, "[1,\"two\",[],{}]"},
        {"[1,2,]", orx::sOk, "[1,2]"},
        {"{\"a\" : 1 ,}", orx::sOk, "{\"a\":1}"},
        {"{\"t\":12:30,\"u\":x=>y,\"v\":truex,\"w\":-1.5e3}", orx::sOk,
         "{\"t\":12:30,\"u\":x=>y,\"v\":truex,\"w\":-1.5e3}"},
        {"{\"n\":null,\"q\":\"null\",\"u\":NULL}", orx::sOk,
         "{\"n\":null,\"q\":\"null\",\"u\":NULL}"},
        {"{} trailing text is not read", orx::sOk, "{}"},
        {"[,]", orx::eUnexpected, ""},
        {"[,1]", orx::eUnexpected, ""},
        {"[1,,2]", orx::eUnexpected, ""},
        {"[1 2]", orx::eUnexpected, ""},
        {"{a:1}", orx::eUnexpected, ""},
        {"{\"a\" 1}", orx::eUnexpected, ""},
        {"{\"a\"=1}", orx::eUnexpected, ""},
        {"{\"a\"=>1}", orx::eUnexpected, ""},
        {"{\"a\"::1}", orx::eUnexpected, ""},
        {"{\"a\":=1}", orx::eUnexpected, ""},
        {"{\"a\":>1}", orx::eUnexpected, ""},
        {"{\"a\":1 \"b\":2}", orx::eUnexpected, ""},
        {"]", orx::eUnexpected, ""},
        {"}", orx::eUnexpected, ""},
        {"\"\\u0041\"", orx::eUnexpected, ""},
        {"\"\\x\"", orx::eUnexpected, ""},
        {"\"unterminated", orx::eUnexpected, ""},
        {"{\"a\"", orx::eUnexpected, ""},
        {"", orx::eInvalidState, ""},
        {" \n ", orx::eInvalidState, ""},
        {"[", orx::eInvalidState, ""},
        {"[1", orx::eInvalidState, ""},
        {"{\"a\":", orx::eInvalidState, ""},
        {"{\"a\":1", orx::eInvalidState, ""},
    };
    for (const Case& c : cases) {
        TextSlot slot;
        EXPECT_EQ(ReadTree(c.text, &slot), c.result) << c.text;
        // The tree is compared on success alone, because a failed read may leave a partial tree in
        // the slot.
        if (c.result == orx::sOk) {
            EXPECT_EQ(OneLine(slot.get()), c.tree) << c.text;
        }
    }
}

TEST(TextReader, NullTokenAndQuotedFlags)
{
    TextSlot slot;
    ASSERT_EQ(ReadTree("null", &slot), orx::sOk);
    // The bare word null is stored as an empty slot, not as a scalar node. The match is
    // case-sensitive: NULL below becomes an unquoted scalar with that text, and the quoted form is
    // an ordinary string.
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(ReadTree("\"null\"", &slot), orx::sOk);
    ASSERT_NE(slot->AsScalar(), nullptr);
    EXPECT_TRUE(slot->AsScalar()->quoted());
    ASSERT_EQ(ReadTree("NULL", &slot), orx::sOk);
    EXPECT_FALSE(slot->AsScalar()->quoted());
    EXPECT_EQ(slot->AsScalar()->text().view(), "NULL");
}

TEST(TextReader, EscapesAndRawBytesInStrings)
{
    TextSlot slot;
    ASSERT_EQ(ReadTree("\"\\b\\t\\n\\f\\r\\\"\\/\\\\\"", &slot), orx::sOk);
    EXPECT_EQ(slot->AsScalar()->text().view(), "\b\t\n\f\r\"/\\");

    // A raw line feed and the bytes of a multi-byte sequence are kept as they are; the line feed
    // is printed back escaped.
    ASSERT_EQ(ReadTree("{\"a\":\"x\ny\xC3\xA9\"}", &slot), orx::sOk);
    EXPECT_EQ(OneLine(slot.get()), "{\"a\":\"x\\ny\xC3\xA9\"}");

    ASSERT_EQ(ReadTree("\"a/b\"", &slot), orx::sOk);
    // A slash is printed escaped whether or not it was escaped in the source, so both spellings
    // yield the same text.
    EXPECT_EQ(OneLine(slot.get()), "\"a\\/b\"");
    ASSERT_EQ(ReadTree("\"a\\/b\"", &slot), orx::sOk);
    EXPECT_EQ(slot->AsScalar()->text().view(), "a/b");
}

TEST(TextReader, EscapeStateCarriesOverABufferRefill)
{
    // The backslash is the last byte of the first 512-byte read, its quote the first of the next.
    const std::string text = "\"" + std::string(510, 'a') + "\\\"b\"";
    // The opening quote, 510 letters and the backslash fill the 512 bytes exactly. The limit of 1
    // repeats the read with the text arriving in the smallest pieces.
    for (std::size_t chunk : {std::size_t{512}, std::size_t{1}}) {
        orx_test::MemoryStream stream(text);
        stream.LimitReadChunk(chunk);
        orx::TextInput input(stream);
        TextSlot slot;
        ASSERT_EQ(orx::ReadTextValue(input, slot, nullptr), orx::sOk);
        EXPECT_EQ(slot->AsScalar()->text().view(), std::string(510, 'a') + "\"b");
    }
}

TEST(TextReader, ReadsThroughTheBufferInOnePass)
{
    std::string text = "[";
    for (int i = 0; i < 400; ++i)
        text += "\"item\",";
    text += "]";
    // The text has 400 * 7 + 2 = 2802 bytes. That takes five full buffers and a partial one, plus
    // a last empty read, so the bound below works out as 2802 / 512 + 2 = 7.
    orx_test::MemoryStream stream(text);
    orx::TextInput input(stream);
    TextSlot slot;
    ASSERT_EQ(orx::ReadTextValue(input, slot, nullptr), orx::sOk);
    EXPECT_EQ(slot->AsArray()->item_count(), 400u);
    // One Read per 512 bytes, and one that finds nothing more.
    EXPECT_LE(stream.reads(), static_cast<int>(text.size() / 512 + 2));
}

TEST(TextReader, AReadFailureIsTheResult)
{
    orx_test::MemoryStream stream("[1]");
    stream.FailRead(orx::eAccessDenied);
    orx::TextInput input(stream);
    TextSlot slot;
    // The stream's own code has to come through; treating the failure as the end of the text would
    // give eInvalidState.
    EXPECT_EQ(orx::ReadTextValue(input, slot, nullptr), orx::eAccessDenied);
    EXPECT_EQ(input.Expect("["), orx::eUnexpected);
}

TEST(TextReader, NestingBeyondTheLimitIsRefused)
{
    const std::uint32_t limit = orx::kMaxTextNesting;
    TextSlot slot;
    EXPECT_EQ(ReadTree(std::string(limit, '[') + std::string(limit, ']'), &slot), orx::sOk);
    std::string objects;
    for (std::uint32_t i = 0; i < limit; ++i)
        objects += "{\"a\":";
    EXPECT_EQ(ReadTree(objects + "1" + std::string(limit, '}'), &slot), orx::sOk);

    EXPECT_EQ(ReadTree(std::string(limit + 1, '[') + std::string(limit + 1, ']'), &slot),
              orx::eUnexpected);
    // Both this text and the next one are unfinished, which alone would give eInvalidState.
    // Getting eUnexpected shows that the depth is checked on the way down, before the end of the
    // input is reached.
    EXPECT_EQ(ReadTree(std::string(300000, '['), &slot), orx::eUnexpected);
    EXPECT_EQ(ReadTree("{\"a\":" + objects + "1", &slot), orx::eUnexpected);
}

TEST(TextReader, APartialTreeIsFreedWithItsSlot)
{
    orx_test::CountingAllocator allocator;
    {
        // The slot lives in an inner scope so that its destructor has run before the allocator is
        // examined.
        TextSlot slot;
        EXPECT_EQ(ReadTree("{\"a\":[1,{\"b\":\"long enough to need a block\"},", &slot, &allocator),
                  orx::eInvalidState);
        EXPECT_NE(slot, nullptr);
    }
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.refs(), 0u);
}

TEST(TextReader, PrintedTreesReadBackUnchanged)
{
    // The source is already in the exact one-line form, so it can be compared with its own print.
    // It holds a repeated name, an empty name and the three spellings null, NULL and "null", which
    // must stay distinct.
    const std::string source =
        "{\"a\":\"x\",\"\":\"empty name\",\"b\":[1,\"2\",null,[],{}],\"c\":{\"d\":true,"
        "\"e\":{\"f\":[[\"\\\"q\\\"\",\"\\\\\\/\\b\\t\\n\\f\\r\"]]}},\"n\":null,\"n\":NULL,"
        "\"s\":\"null\"}";
    TextSlot original;
    ASSERT_EQ(ReadTree(source, &original), orx::sOk);
    const std::string expected = OneLine(original.get());
    EXPECT_EQ(expected, source);

    // The first entry keeps the default layout. The trees are compared by their one-line print, so
    // the differing white space does not count.
    TextStorageOptions layouts[5];
    layouts[1].nestedIndent = 0;
    layouts[1].indentStep = 0;
    layouts[2].nestedIndent = -1;
    layouts[3].nestedIndent = -1;
    layouts[3].indentStep = -1;
    layouts[4].nestedIndent = 8;
    layouts[4].indentStep = 3;
    for (const TextStorageOptions& options : layouts) {
        const std::string printed = PrintTree(original.get(), options);
        TextSlot again;
        ASSERT_EQ(ReadTree(printed, &again), orx::sOk) << printed;
        EXPECT_EQ(OneLine(again.get()), expected) << printed;
    }
}

}  // namespace
