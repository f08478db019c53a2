// The configuration syntax: the tree a file is read into, its lookups and its error lines.
#include "plugin/source/config_file.h"

#include <gtest/gtest.h>

#include "mail_server_harness.h"
#include "plugin_fixture.h"

namespace {

using namespace mdxzaf;
using mdxzaf_test::CapturedOutput;

// Gives each test a work folder, one file in it and a capture of the output. Read overwrites that
// file, so a test can parse several texts in turn.
class ConfigFileTest : public testing::Test {
protected:
    std::unique_ptr<cfgfItem> Read(const std::string& text)
    {
        mdxzaf_harness::WriteFile(path, text);
        return cfgfReadConfigFile(path, false);
    }
    mdxzaf_harness::WorkFolder folder;
    // Initialised from `folder`, which therefore has to be declared first.
    const std::string path = folder.File("test.cfg");
    CapturedOutput output;
};

TEST_F(ConfigFileTest, ReadsStringsArraysAndNestedDictionaries)
{
    auto tree = Read("A = 1;\nB = (x, y z);\nC = { D = q; };\n");
    ASSERT_TRUE(tree);
    EXPECT_STREQ(cfgfGetDictValueStr(tree.get(), "A"), "1");
    const cfgfItem* b = cfgfGetDictValue(tree.get(), "B", cfgfArray);
    ASSERT_TRUE(b);
    // A blank separates elements just as a comma does, so "x, y z" makes three.
    ASSERT_EQ(b->length(), 3u);
    EXPECT_EQ(cfgfGetArrayValue(b, 0)->text, "x");
    EXPECT_EQ(cfgfGetArrayValue(b, 1)->text, "y");
    EXPECT_EQ(cfgfGetArrayValue(b, 2)->text, "z");
    EXPECT_EQ(cfgfGetArrayValue(b, 3), nullptr);
    // An item remembers the line its value stands on, which error messages later quote.
    EXPECT_EQ(b->line, 2);
    const cfgfItem* c = cfgfGetDictValue(tree.get(), "C", cfgfDictionary);
    ASSERT_TRUE(c);
    EXPECT_STREQ(cfgfGetDictValueStr(c, "D"), "q");
    EXPECT_EQ(c->line, 3);
    // A well-formed file must not produce any output.
    EXPECT_EQ(output.Text(), "");
}

TEST_F(ConfigFileTest, QuotedStringsKeepTheHeaderSeparatorAndUndoOtherEscapes)
{
    struct Case {
        const char* quoted;
        const char* text;
    } cases[] = {
        {R"("a\eb")", R"(a\eb)"},
        {R"("a\qb")", "aqb"},
        {R"("say \"hi\"")", "say \"hi\""},
        {R"("one\\two")", R"(one\two)"},
        {R"("")", ""},
        {R"("x # not a comment; y = z")", "x # not a comment; y = z"},
    };
    for (const Case& c : cases) {
        auto tree = Read(std::string("K = ") + c.quoted + ";");
        ASSERT_TRUE(tree) << c.quoted;
        EXPECT_STREQ(cfgfGetDictValueStr(tree.get(), "K"), c.text) << c.quoted;
    }
}

TEST_F(ConfigFileTest, TheLastOfEqualKeysWinsWhileTheNthAccessorsSeeBoth)
{
    auto tree = Read("K = first;\nK = second;\n");
    ASSERT_TRUE(tree);
    EXPECT_STREQ(cfgfGetDictValueStr(tree.get(), "K"), "second");
    EXPECT_STREQ(cfgfGetDictNthKey(tree.get(), 0), "K");
    // The accessors by position keep file order and duplicates, which a lookup by key can't show.
    EXPECT_EQ(cfgfGetDictNthValue(tree.get(), 0)->text, "first");
    EXPECT_EQ(cfgfGetDictNthValue(tree.get(), 1)->text, "second");
    EXPECT_EQ(cfgfGetDictNthValue(tree.get(), 2), nullptr);
    EXPECT_EQ(cfgfGetDictValueStr(tree.get(), "k"), nullptr);  // keys compare exactly
}

// Some messages carry the line in front of the line break and others after it, so the whole text
// is compared. In "A=b#c;" the comment begins right after b and swallows the semicolon, which is
// why one is missed. An unterminated string ends at its line's end, hence 'open' without the next
// line.
TEST_F(ConfigFileTest, SyntaxErrorsWriteTheirMessageAndYieldNoTree)
{
    struct Case {
        const char* text;
        std::string message;
    } cases[] = {
        {"A = ;", "\n* Line 1: unexpected character ';'\n"},
        {"A=b#c;\n", "line 1 \n* Syntax error: ';' expected\n"},
        {"A = 1;\nB = 2", "line 2 \n* Syntax error: ';' expected\n"},
        {"A = 1;\nB 2;", "line 2 \n* Syntax error: '=' expected after 'B'\n"},
        {"A = (x, y", "\n* Line 1: unexpected character ''\n"},
        {"A = \"open\nB = 1;", "\n* Line 1: unterminated string 'open'\n"},
        {"A = x;\n\n  $ = y;", "\n* Line 3: unexpected character '$'\n"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the messages of earlier cases out of the comparison.
        CapturedOutput one;
        EXPECT_EQ(Read(c.text), nullptr) << c.text;
        EXPECT_EQ(one.Text(), "* Error in " + path + " " + c.message) << c.text;
    }
}

TEST_F(ConfigFileTest, EndsOfFileThatAreNotErrors)
{
    // A nested dictionary may end with the file; at the top level "}" ends the read.
    auto open_dictionary = Read("A = { B = 1; ");
    ASSERT_TRUE(open_dictionary);
    EXPECT_STREQ(cfgfGetDictValueStr(cfgfGetDictValue(open_dictionary.get(), "A", cfgfDictionary), "B"), "1");
    EXPECT_EQ(Read("A = ( { B = 1; "), nullptr);  // an array may not
    // Tab, carriage return and line feed all count as blanks, and comments may stand before an
    // item or after it.
    auto tree = Read("# comment\n A\t=\r\n x ; # trailing\n} whatever ( is ignored");
    ASSERT_TRUE(tree);
    EXPECT_STREQ(cfgfGetDictValueStr(tree.get(), "A"), "x");
    // One item only: the words after the closing brace are neither parsed nor reported.
    EXPECT_EQ(tree->length(), 1u);
}

TEST_F(ConfigFileTest, MissingFileAndTooDeepNesting)
{
    EXPECT_EQ(cfgfReadConfigFile(folder.File("absent.cfg"), false), nullptr);
    EXPECT_EQ(output.Text(), "* Error in " + folder.File("absent.cfg") + " \n* unable to open file\n");
    CapturedOutput deep;
    // 5000 open brackets must end in a message and a null tree instead of exhausting the stack.
    // Only part of the message is compared, so the exact limit may change.
    EXPECT_EQ(Read("A = " + std::string(5000, '(') + ";"), nullptr);
    EXPECT_NE(deep.Text().find("nesting too deep"), std::string::npos);
}

// Two mistakes are told apart: a value of another type under the key, and a lookup in something
// that is no dictionary. Both give null and quote the line of the item concerned.
TEST_F(ConfigFileTest, TypedLookupsReportAnotherTypeWithTheValuesLine)
{
    auto tree = Read("S = text;\nA = (1);\n");
    ASSERT_TRUE(tree);
    EXPECT_EQ(cfgfGetDictValue(tree.get(), "S", cfgfArray), nullptr);
    EXPECT_EQ(output.Text(), "* Error in " + path + " line 1 \n* incorrect value type; expected Array got String\n");
    CapturedOutput second;
    // cfgfAnyType accepts whatever type the value has, which is how the array gets past the lookup
    // here.
    const cfgfItem* array = cfgfGetDictValue(tree.get(), "A", cfgfAnyType);
    EXPECT_EQ(cfgfGetDictValue(array, "x", cfgfString), nullptr);
    EXPECT_EQ(second.Text(), "* Error in " + path + " line 2 \n* wrong item type (Array), dictionary expected\n");
    // A null container gives null, so lookups can be chained; ReadConfigFile depends on this after
    // a failed read.
    EXPECT_EQ(cfgfGetDictValue(nullptr, "x", cfgfString), nullptr);
    EXPECT_EQ(cfgfGetDictValueStr(tree.get(), "missing"), nullptr);
}

TEST_F(ConfigFileTest, BuiltTreesPrintAndFree)
{
    cfgfItem root = cfgfNewDictionary();
    cfgfItem list = cfgfNewArray();
    ASSERT_TRUE(cfgfAddToArray(&list, cfgfNewString("one")));
    ASSERT_TRUE(cfgfAddToDictionary(&root, "L", list));
    ASSERT_TRUE(cfgfAddToDictionary(&root, "S", cfgfNewString("two")));
    // The target is a dictionary, so adding an element without a key is refused and the tree stays
    // as it was, as the dump below shows.
    EXPECT_FALSE(cfgfAddToArray(&root, list));
    CapturedOutput dump;
    cfgfDumpItem(&root);
    // The number in brackets is the item count; "--" closes an array and "---" a dictionary.
    EXPECT_EQ(dump.Text(), "dictionary(2)\n{L}=array(1)\nstr=one\n--\n{S}=str=two\n---\n");

    const char* const present[] = {"L", "S", nullptr};
    const char* const wanted[] = {"L", "X", nullptr};
    // The result is -1 when all names are found, otherwise the index of the first that is not: "X"
    // stands at 1 in `wanted`. With cfgfString asked for, "L" at 0 already fails, being an array.
    EXPECT_EQ(cfgfCheckPresence(&root, present, cfgfAnyType), -1);
    EXPECT_EQ(cfgfCheckPresence(&root, wanted, cfgfAnyType), 1);
    EXPECT_EQ(cfgfCheckPresence(&root, present, cfgfString), 0);
    const char* const only_l[] = {"L", nullptr};
    // The opposite check: it looks for keys of the dictionary that the list doesn't name. "S" is
    // the item at index 1 and is missing from `only_l`, hence 1.
    EXPECT_EQ(cfgfCheckValidity(&root, present), -1);
    EXPECT_EQ(cfgfCheckValidity(&root, only_l), 1);

    cfgfFreeItem(&root);
    // Freeing resets the item to an empty one of type cfgfAnyType, so a second call finds nothing
    // to free and reports it.
    EXPECT_EQ(root.type, cfgfAnyType);
    EXPECT_EQ(root.length(), 0u);
    CapturedOutput again;
    cfgfFreeItem(&root);
    EXPECT_NE(again.Text().find("Can't deallocate: unknown item type (0)"), std::string::npos);
}

TEST(EqualStringsNoCaseTest, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(EqualStringsNoCase("No", "no"), 1);
    EXPECT_EQ(EqualStringsNoCase("NO", "no"), 1);
    EXPECT_EQ(EqualStringsNoCase("N", "no"), 0);
    EXPECT_EQ(EqualStringsNoCase("nO!", "No!"), 1);
    // These bytes are an upper and a lower case letter in Latin-1; they must stay different
    // whatever the locale.
    EXPECT_EQ(EqualStringsNoCase("\xC4", "\xE4"), 0);
    EXPECT_EQ(EqualStringsNoCase("", ""), 1);
}

}  // namespace
