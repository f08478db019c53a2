/*
 * Exercises the text node tree and its printer through small trees built in memory. The helpers
 * ask a container for a named slot and then move a scalar or a nested container into it; a slot
 * left unfilled stands for null. Printer tests compare the exact output, spaces and line breaks
 * included, while container tests check status codes, out parameters and the order of entries. The
 * last test repeats the building with a counting allocator to follow ownership.
 */
#include "text_node.h"

#include <string>

#include <gtest/gtest.h>

#include "orx/text_conversion.h"
#include "orx_test/counting_allocator.h"
#include "text_test_fixture.h"

namespace {

using orx::TextArray;
using orx::TextNode;
using orx::TextObject;
using orx::TextScalar;
using orx::TextSlot;
using orx::TextStorageOptions;
using orx_test::OneLine;
using orx_test::PrintTree;

// The slot belongs to the node, so the caller fills it in place; leaving it alone makes a null
// entry.
TextSlot* Add(TextNode& node, const char* name)
{
    TextSlot* slot = nullptr;
    EXPECT_EQ(node.AddEntry(name, &slot), orx::sOk) << name;
    return slot;
}

void PutScalar(TextSlot* slot, const char* text, bool quoted)
{
    auto scalar = TextNode::Make<TextScalar>(nullptr);
    scalar->text().assign(text, static_cast<std::uint32_t>(std::char_traits<char>::length(text)));
    scalar->set_quoted(quoted);
    *slot = std::move(scalar);
}

template <class T>
T& PutNode(TextSlot* slot)
{
    auto node = TextNode::Make<T>(nullptr);
    // Taken before the move, which leaves the local pointer empty. The node itself stays where it
    // is, so the reference remains good while the slot owns it.
    T& made = *node;
    *slot = std::move(node);
    return made;
}

// a = "x", b = [1, 2], c = {d: true}, e = null.
TextSlot ExampleRoot()
{
    TextSlot root = TextNode::Make<TextObject>(nullptr);
    PutScalar(Add(*root, "a"), "x", true);
    auto& b = PutNode<TextArray>(Add(*root, "b"));
    PutScalar(Add(b, "0"), "1", false);
    PutScalar(Add(b, "1"), "2", false);
    auto& c = PutNode<TextObject>(Add(*root, "c"));
    PutScalar(Add(c, "d"), "true", false);
    Add(*root, "e");
    return root;
}

// A negative value turns that kind of layout off: -1 for both puts the whole tree on one line.
TextStorageOptions Options(std::int32_t nested, std::int32_t step, bool arrow = false)
{
    TextStorageOptions options;
    options.nestedIndent = nested;
    options.indentStep = step;
    options.arrowSeparator = arrow ? 1 : 0;
    return options;
}

TEST(TextPrinter, DefaultLayoutOfTheThirteenLineExample)
{
    const TextSlot root = ExampleRoot();
    // Entries sit at column 2. A nested container after the first entry opens on a new line four
    // columns further in, at 6, and its contents step to 8. The space after the colon stays even
    // when the line ends there.
    EXPECT_EQ(PrintTree(root.get(), TextStorageOptions{}),
              "{\n"
              "  \"a\": \"x\",\n"
              "  \"b\": \n"
              "      [\n"
              "        1,\n"
              "        2\n"
              "      ],\n"
              "  \"c\": \n"
              "      {\n"
              "        \"d\": true\n"
              "      },\n"
              "  \"e\": null\n"
              "}");
}

// Being first keeps the opening bracket beside its name, but the inner indentation does not
// change: the contents are still at column 8 and the closing bracket at 6.
TEST(TextPrinter, AFirstNestedEntryStaysOnItsLine)
{
    TextSlot root = TextNode::Make<TextObject>(nullptr);
    auto& c = PutNode<TextObject>(Add(*root, "c"));
    PutScalar(Add(c, "d"), "true", false);
    EXPECT_EQ(PrintTree(root.get(), TextStorageOptions{}),
              "{\n"
              "  \"c\": {\n"
              "        \"d\": true\n"
              "      }\n"
              "}");
}

TEST(TextPrinter, ArrayItemsStartNoLineBeforeTheirBracket)
{
    TextSlot root = TextNode::Make<TextArray>(nullptr);
    auto& object = PutNode<TextObject>(Add(*root, "0"));
    PutScalar(Add(object, "x"), "1", false);
    auto& array = PutNode<TextArray>(Add(*root, "1"));
    PutScalar(Add(array, "0"), "2", false);
    // Items have no name to hang from, so the extra four columns are not added: brackets stand at
    // 2 and contents at 4, for the first item and the later one alike.
    EXPECT_EQ(PrintTree(root.get(), TextStorageOptions{}),
              "[\n"
              "  {\n"
              "    \"x\": 1\n"
              "  },\n"
              "  [\n"
              "    2\n"
              "  ]\n"
              "]");
}

TEST(TextPrinter, CompactLayouts)
{
    const TextSlot root = ExampleRoot();
    EXPECT_EQ(PrintTree(root.get(), Options(-1, -1)),
              R"({"a":"x","b":[1,2],"c":{"d":true},"e":null})");
    EXPECT_EQ(PrintTree(root.get(), Options(-1, -1, true)),
              R"({"a"=>"x","b"=>[1,2],"c"=>{"d"=>true},"e"=>null})");
    // With indentation on, the arrow has a space on both sides, unlike in the compact form. The
    // first 15 characters reach just past the comma of the first entry.
    EXPECT_EQ(PrintTree(root.get(), Options(4, 2, true)).substr(0, 15), "{\n  \"a\" => \"x\",");
}

TEST(TextPrinter, EmptyRoots)
{
    struct Case {
        TextStorageOptions options;
        std::string text;
    };
    // An empty container still goes through the layout steps: the default leaves a blank line
    // between the brackets, a step of 2 without line breaks leaves two spaces, and -1 for both
    // leaves nothing.
    const Case cases[] = {
        {TextStorageOptions{}, "{\n\n}"},
        {Options(-1, 2), "{  }"},
        {Options(-1, -1), "{}"},
    };
    for (const Case& c : cases) {
        // A null root prints as an empty object, not as null, which is what an empty slot inside a
        // tree gives.
        EXPECT_EQ(PrintTree(nullptr, c.options), c.text);
        const TextSlot empty_array = TextNode::Make<TextArray>(nullptr);
        std::string brackets = c.text;
        brackets.front() = '[';
        brackets.back() = ']';
        EXPECT_EQ(PrintTree(empty_array.get(), c.options), brackets);
    }
}

TEST(TextPrinter, QuotedTextAndNamesAreEscaped)
{
    TextSlot root = TextNode::Make<TextObject>(nullptr);
    // The slash is escaped in names as well as in texts. Byte 0x01 and the two UTF-8 bytes of the
    // last character pass through unchanged.
    PutScalar(Add(*root, "a/b"), "\b\t\n\f\r\"/\\\x01\xC3\xA9", true);
    EXPECT_EQ(OneLine(root.get()), "{\"a\\/b\":\"\\b\\t\\n\\f\\r\\\"\\/\\\\\x01\xC3\xA9\"}");
}

TEST(TextPrinter, AnEmptyBareTextCannotBePrinted)
{
    TextSlot root = TextNode::Make<TextObject>(nullptr);
    // The name and colon are written before the value is found to be unprintable, so they remain
    // in the output, and "b" is never reached.
    PutScalar(Add(*root, "a"), "", false);
    PutScalar(Add(*root, "b"), "2", false);
    orx::string8_t text;
    orx::TextOutput out(text);
    EXPECT_EQ(orx::PrintTextDocument(root.get(), out, Options(-1, -1)), orx::eInvalidState);
    // The entries stop at the failure; the closing is still written.
    EXPECT_EQ(std::string(text.data(), text.size()), "{\"a\":}");
}

TEST(TextArray, EntryNamesMustCountTheItems)
{
    TextArray array(nullptr);
    TextSlot* slot = nullptr;
    // The array is empty, so the next name must be a number equal to 0. "1" is refused for its
    // value, the others because they are not plain digits.
    const char* refused[] = {"", "1", "x", "0x", "-0"};
    for (const char* name : refused)
        EXPECT_EQ(array.AddEntry(name, &slot), orx::eInvalidArg) << name;
    EXPECT_EQ(array.AddEntry("0000", &slot), orx::sOk);
    // Leading zeros are fine, but one item is present and the next name must therefore equal 1. A
    // refused name adds nothing, which the final count of 2 confirms.
    EXPECT_EQ(array.AddEntry("0002", &slot), orx::eInvalidArg);
    EXPECT_EQ(array.AddEntry("1", &slot), orx::sOk);
    EXPECT_EQ(array.item_count(), 2u);
}

TEST(TextArray, PositionsAndNames)
{
    TextArray array(nullptr);
    // The items are v0, null, v1. FindEntry numbers them together, so v1 is at 2; EntryAt numbers
    // values and nulls apart, so v1 is value 1 and the null is entry 0 of its kind.
    PutScalar(Add(array, "0"), "v0", false);
    Add(array, "1");
    PutScalar(Add(array, "2"), "v1", false);

    TextSlot* slot = nullptr;
    EXPECT_EQ(array.FindEntry("", &slot), orx::sOk);  // the empty name is position 0
    EXPECT_EQ(slot->get()->AsScalar()->text().view(), "v0");
    EXPECT_EQ(array.FindEntry("0002", &slot), orx::sOk);
    EXPECT_EQ(slot->get()->AsScalar()->text().view(), "v1");
    EXPECT_EQ(array.FindEntry("3", &slot), orx::eNotFound);
    // This number does not fit in 64 bits. It must count as past the end and not wrap round to a
    // small position that exists.
    EXPECT_EQ(array.FindEntry("99999999999999999999", &slot), orx::eNotFound);
    EXPECT_EQ(array.FindEntry("a", &slot), orx::eInvalidArg);

    std::uint32_t count = 0;
    EXPECT_EQ(array.CountEntries(true, &count), orx::sOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(array.CountEntries(false, &count), orx::sOk);
    EXPECT_EQ(count, 2u);

    // Names count the entries of the asked kind only.
    orx::string8_t name;
    EXPECT_EQ(array.EntryAt(1, false, &name, &slot), orx::sOk);
    // Names are padded to four digits. With kinds mixed, such a name does not lead back to its
    // item: looking up "0001" here means position 1, the null, not v1.
    EXPECT_EQ(name.view(), "0001");
    EXPECT_EQ(slot->get()->AsScalar()->text().view(), "v1");
    EXPECT_EQ(array.EntryAt(0, true, &name, &slot), orx::sOk);
    EXPECT_EQ(name.view(), "0000");
    EXPECT_EQ(slot->get(), nullptr);
    EXPECT_EQ(array.EntryAt(1, true, &name, &slot), orx::eNotFound);

    // A position past the end is a mild sFalse here, whereas an object answers eNotFound for a
    // missing name.
    EXPECT_EQ(array.RemoveEntry("7"), orx::sFalse);
    EXPECT_EQ(array.RemoveEntry("x"), orx::eInvalidArg);
    EXPECT_EQ(array.RemoveEntry("0"), orx::sOk);
    // Removal closes the gap, so the null moves from position 1 to 0 and v1 from 2 to 1.
    EXPECT_EQ(OneLine(&array), "[null,v1]");
}

TEST(TextArray, NamesOfLargeIndexes)
{
    TextArray children(nullptr);
    TextArray values(nullptr);
    orx::string8_t position;
    for (std::uint32_t i = 0; i <= 12345; ++i) {
        // AppendUnsigned adds to what is there. Without the clear, the third pass would offer
        // "012", which is 12 and not the expected 2, and be refused.
        position.clear();
        orx::text::FieldSpec decimal;
        orx::text::AppendUnsigned(position, &decimal, i, 10);
        TextSlot* slot = nullptr;
        ASSERT_EQ(children.AddEntry(position.view(), &slot), orx::sOk);
        if (i < 8) {
            ASSERT_EQ(values.AddEntry(position.view(), &slot), orx::sOk);
            PutScalar(slot, "v", false);
        }
    }
    orx::string8_t name;
    TextSlot* slot = nullptr;
    EXPECT_EQ(children.EntryAt(12345, true, &name, &slot), orx::sOk);
    // Four digits are a minimum width: 12345 keeps its five digits, while 7 below becomes "0007".
    EXPECT_EQ(name.view(), "12345");
    EXPECT_EQ(values.EntryAt(7, false, &name, &slot), orx::sOk);
    EXPECT_EQ(name.view(), "0007");
}

TEST(TextObject, NamesNeedNotBeUniqueAndLookupsTakeTheFirst)
{
    TextObject object(nullptr);
    PutScalar(Add(object, "n"), "first", false);
    Add(object, "child");
    PutScalar(Add(object, "n"), "second", false);
    PutScalar(Add(object, ""), "empty", false);

    TextSlot* slot = nullptr;
    EXPECT_EQ(object.FindEntry("n", &slot), orx::sOk);
    EXPECT_EQ(slot->get()->AsScalar()->text().view(), "first");
    EXPECT_EQ(object.FindEntry("N", &slot), orx::eNotFound);
    // The view is two characters long, "n" and a NUL. The lookup has to compare by length, since
    // stopping at the NUL would match "n".
    EXPECT_EQ(object.FindEntry(std::string_view("n\0", 2), &slot), orx::eNotFound);

    orx::string8_t name;
    // Among the values, the two "n" entries are 0 and 1 and the empty name is 2; "child" is null
    // and is counted separately.
    EXPECT_EQ(object.EntryAt(2, false, &name, &slot), orx::sOk);
    EXPECT_EQ(name.view(), "");
    EXPECT_EQ(object.EntryAt(0, true, &name, &slot), orx::sOk);
    EXPECT_EQ(name.view(), "child");

    // One call removes one entry, the first match, so "second" survives and the rest keep their
    // order.
    EXPECT_EQ(object.RemoveEntry("n"), orx::sOk);
    EXPECT_EQ(object.RemoveEntry("missing"), orx::eNotFound);
    EXPECT_EQ(OneLine(&object), R"({"child":null,"n":second,"":empty})");
}

TEST(TextScalar, HasNoEntries)
{
    TextScalar scalar(nullptr);
    TextSlot dummy;
    // Starts as non-null so that the checks can tell a slot reset by the failing call from one
    // left untouched. The count of 5 and the name "x" below serve the same purpose.
    TextSlot* slot = &dummy;
    EXPECT_EQ(scalar.AddEntry("a", &slot), orx::eNotSupported);
    EXPECT_EQ(slot, nullptr);
    slot = &dummy;
    EXPECT_EQ(scalar.FindEntry("a", &slot), orx::eNotSupported);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(scalar.RemoveEntry("a"), orx::eNotSupported);
    std::uint32_t count = 5;
    EXPECT_EQ(scalar.CountEntries(true, &count), orx::eNotSupported);
    EXPECT_EQ(count, 0u);
    orx::string8_t name("x");
    slot = &dummy;
    EXPECT_EQ(scalar.EntryAt(0, true, &name, &slot), orx::eNotSupported);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(slot, nullptr);
    // A null name pointer is reported ahead of the lack of support for entries.
    EXPECT_EQ(scalar.EntryAt(0, true, nullptr, &slot), orx::eInvalidArg);
}

TEST(TextNode, EveryPartComesFromTheDocumentsAllocator)
{
    orx_test::CountingAllocator allocator;
    {
        // The tree lives in an inner block so that it is destroyed before the counters are
        // compared with zero.
        TextSlot root = TextNode::Make<TextObject>(&allocator);
        TextSlot* slot = nullptr;
        ASSERT_EQ(root->AddEntry("a rather long entry name", &slot), orx::sOk);
        auto scalar = TextNode::Make<TextScalar>(&allocator);
        // The length is the 36 characters without the terminator. This text and the long entry
        // name are meant to need blocks of their own besides those of the two nodes, hence more
        // than three live blocks.
        scalar->text().assign("a text longer than the inline buffer", 36);
        *slot = std::move(scalar);
        EXPECT_GT(allocator.live_blocks(), 3u);
        EXPECT_GT(allocator.refs(), 0u);
    }
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.refs(), 0u);
    EXPECT_EQ(allocator.foreign_frees(), 0);

    // A failed creation must throw and also give back any reference it took on the allocator.
    allocator.FailAllAllocs();
    EXPECT_THROW(TextNode::Make<TextObject>(&allocator), std::bad_alloc);
    EXPECT_EQ(allocator.refs(), 0u);
}

}  // namespace
