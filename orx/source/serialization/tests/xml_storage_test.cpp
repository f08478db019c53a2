/*
 * Exercises an XML-backed storage through its interfaces: a document is loaded from a stream, a
 * path or literal text, read or changed through its nodes, and written back by Commit. Writable
 * cases run over a MemoryStream, so the committed bytes can be compared exactly, while storages
 * made by FromText refuse changes. Interface calls report result codes, and each pointer they
 * return carries a reference that must be given up, by a Ref or by Release. Releasing the last
 * node of a changed document writes it as well, so the stream is declared before the storage and
 * outlives it.
 */
#include "xml_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ios>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "istorage_child_removal.h"
#include "orx/exception.h"
#include "orx/istorage_location.h"
#include "orx/ivalue_text_converter.h"
#include "orx/ixml_storage_options.h"
#include "orx_test/memory_stream.h"
#include "stream_rewrite.h"
#include "temp_directory.h"
#include "xml_test_fixture.h"

namespace {

using orx_test::MemoryStream;
using orx_test::Ref;
using ::testing::HasSubstr;

// Adds writable storages to the shared fixture, whose helpers (NewChild, Child, Write, Read, Text,
// Name, FromText) do the routine calls in the cases below.
class XmlStorageTest : public orx_test::XmlFixture {
protected:
    // A writable storage over a stream holding `text`; Commit rewrites the stream.
    Ref<orx::IStorage> OverStream(MemoryStream& stream)
    {
        // Starts as null so that an open that fails without setting it gives an empty Ref instead
        // of a stray pointer.
        orx::IStorage* storage = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The test therefore goes on after a failed open.
        EXPECT_EQ(factory_->OpenFromIO(&stream, false, &storage), orx::sOk);
        return Ref<orx::IStorage>(storage);
    }
};

// Names are mapped on the way in, on lookup as well as on creation: "1" is stored as "item_1", and
// asking for "1" still finds it. An empty stream gives a document whose root element is called
// "root".
TEST_F(XmlStorageTest, NameStartingWithOtherThanALetterGetsThePrefix)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    NewChild(*root, "1");
    char name[32];
    // Goes in as the buffer's capacity and comes back as the name's length without the terminator,
    // here from 32 to 6.
    std::uint32_t size = sizeof name;
    ASSERT_EQ(root->GetChildName(0, name, &size), orx::sOk);
    EXPECT_STREQ(name, "item_1");
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Name(*Child(*root, "1")), "item_1");
    EXPECT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "<root>\n    <item_1 />\n</root>\n");
}

// A stream that cannot be read (write-only) or whose old content is too large to keep is
// committed without keeping it, every time.
TEST_F(XmlStorageTest, CommitsToAStreamWhoseOldContentCannotBeKept)
{
    const auto write_only = [](MemoryStream& stream) { stream.FailRead(orx::eInvalidHandle); };
    const auto oversized = [](MemoryStream& stream) {
        // One more than the limit is the smallest size that counts as too large.
        stream.ReportSize(orx::kMaxKeptContent + 1);
    };
    // Lambdas without captures convert to plain function pointers, which lets the table hold them.
    // The reads flag tells whether attempts to read are tolerated for that kind of stream.
    const struct {
        const char* name;
        void (*prepare)(MemoryStream&);
        bool reads;
    } cases[] = {{"write-only", write_only, true}, {"oversized", oversized, false}};
    for (const auto& c : cases) {
        MemoryStream stream;
        auto root = OverStream(stream);
        c.prepare(stream);
        // Repeating the commit shows that each one replaces the previous output: after the third,
        // the stream holds the document with n="3" and nothing of the first two.
        for (std::uint32_t value = 1; value <= 3; ++value) {
            ASSERT_EQ(Write<orx::vtUInt32>(*root, "n", value), orx::sOk);
            EXPECT_EQ(root->Commit(), orx::sOk) << c.name << " commit " << value;
            EXPECT_EQ(stream.bytes(), "<root n=\"" + std::to_string(value) + "\" />\n")
                << c.name;
        }
        // For the oversized stream the reported size alone has to settle the matter, so no read
        // may be counted even after three commits.
        if (!c.reads) {
            EXPECT_EQ(stream.reads(), 0) << c.name;
        }
    }
}

// A commit that put a new file in place of the path would turn the link into a regular file and
// could give the document other permissions. Both are checked after changing the document through
// the link.
TEST_F(XmlStorageTest, CommitToAPathKeepsASymbolicLinkAndTheFilesMode)
{
    for (const mode_t mode : {mode_t{0644}, mode_t{0600}, mode_t{0664}}) {
        orx_test::TempDirectory folder;
        const std::string file = folder.File("document.xml");
        const std::string link = folder.File("link.xml");
        orx_test::WriteFile(file, "<root n=\"1\" />\n");
        // Set explicitly because the umask limits the mode a new file gets. With a common umask of
        // 022, for example, 0664 would come out as 0644.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        // The block ends the storage's life before the files are inspected, so a write made on
        // release would be seen too.
        ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
        {
            const orx::string_t units = orx_test::Utf16Path(link);
            orx::IStorage* storage = nullptr;
            ASSERT_EQ(factory_->OpenFromFile(&units, false, &storage), orx::sOk);
            Ref<orx::IStorage> root(storage);
            ASSERT_EQ(Write<orx::vtUInt32>(*root, "n", 2), orx::sOk);
            ASSERT_EQ(root->Commit(), orx::sOk);
        }
        struct stat seen {};
        // lstat describes the link itself, where stat would follow it to the document.
        ASSERT_EQ(::lstat(link.c_str(), &seen), 0);
        EXPECT_TRUE(S_ISLNK(seen.st_mode)) << std::oct << mode;
        ASSERT_EQ(::stat(file.c_str(), &seen), 0);
        // The mask drops the file type bits and keeps the permission bits together with
        // set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(seen.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(orx_test::ReadFile(file), "<root n=\"2\" />\n") << std::oct << mode;
    }
}

// A forbidden character is an error and is not replaced, unlike a bad first character, which gets
// a prefix. Child names and value names follow the same rule.
TEST_F(XmlStorageTest, NameWithAForbiddenCharacterIsRefused)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    for (const char* name : {"a/b", "a b", "a<b"}) {
        orx::IStorage* child = nullptr;
        EXPECT_EQ(root->CreateChild(name, &child), orx::eInvalidArg) << name;
        EXPECT_EQ(child, nullptr);
        orx::Variant value;
        value.Set<orx::vtUInt32>(1u);
        // The last argument is an optional text converter; null selects the built-in text forms.
        EXPECT_EQ(root->SetValue(name, &value, nullptr), orx::eInvalidArg) << name;
    }
    try {
        // Called directly, the mapping throws. The interface calls above report the same
        // eInvalidArg as a result code, so the exception does not cross the interface.
        orx::xml::MapName("a b");
        FAIL() << "no exception";
    } catch (const orx::InvalidArgumentException& error) {
        EXPECT_EQ(error.GetResult(), orx::eInvalidArg);
        // The message, file and line are compared literally, so changing any of the three in
        // MapName makes this case fail.
        EXPECT_EQ(error.GetMessage().view(), u"Invalid character in xml tag name");
        EXPECT_STREQ(error.GetFile(), "xml_storage");
        EXPECT_EQ(error.GetLine(), 308);
    }
    // Hyphen, dot, colon, digit and underscore pass after the first character. In first place an
    // underscore gets the prefix, and so does a non-ASCII letter, whose UTF-8 bytes are otherwise
    // kept unchanged.
    EXPECT_EQ(orx::xml::MapName("a-b.c:d_9"), "a-b.c:d_9");
    EXPECT_EQ(orx::xml::MapName("_x"), "item__x");
    EXPECT_EQ(orx::xml::MapName("\xC3\xA9t\xC3\xA9"), "item_\xC3\xA9t\xC3\xA9");
}

// Three outcomes must stay apart: an empty or null name gives eUnknownException, a name with a
// forbidden character gives eInvalidArg, and a valid name that is not there gives ePathNotFound.
TEST_F(XmlStorageTest, EmptyOrNullNamesFailTheirCheck)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    orx::IStorage* child = nullptr;
    EXPECT_EQ(root->CreateChild("", &child), orx::eUnknownException);
    EXPECT_EQ(root->CreateChild(nullptr, &child), orx::eUnknownException);
    EXPECT_EQ(root->OpenChild("", &child), orx::eUnknownException);
    EXPECT_EQ(root->DeleteChild(nullptr), orx::eUnknownException);
    EXPECT_EQ(root->OpenChild("missing", &child), orx::ePathNotFound);
    EXPECT_EQ(root->DeleteChild("missing"), orx::ePathNotFound);
}

// The text form has no minus sign for integers. Types up to 32 bits are widened to 32 bits with
// their sign: the 8-bit -2 becomes 0xFFFFFFFE, written as 4294967294. A 64-bit -1 uses all 64
// bits. Reading back cuts the number to the target's width, so the low byte 0xFE gives -2 again.
TEST_F(XmlStorageTest, SignedValuesAreStoredSignExtendedAsUnsigned)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    ASSERT_EQ(Write<orx::vtInt32>(*root, "n", -1), orx::sOk);
    ASSERT_EQ(Write<orx::vtInt8>(*root, "small", -2), orx::sOk);
    ASSERT_EQ(Write<orx::vtInt64>(*root, "wide", -1), orx::sOk);
    EXPECT_EQ(Text(*root, "n"), "4294967295");
    EXPECT_EQ(Text(*root, "small"), "4294967294");
    EXPECT_EQ(Text(*root, "wide"), "18446744073709551615");
    std::int32_t as_signed = 0;
    std::uint32_t as_unsigned = 0;
    std::int8_t small = 0;
    ASSERT_EQ(Read<orx::vtInt32>(*root, "n", &as_signed), orx::sOk);
    ASSERT_EQ(Read<orx::vtUInt32>(*root, "n", &as_unsigned), orx::sOk);
    ASSERT_EQ(Read<orx::vtInt8>(*root, "small", &small), orx::sOk);
    // The same text serves both types, which makes the reader's type, and not the stored text,
    // decide the sign.
    EXPECT_EQ(as_signed, -1);
    EXPECT_EQ(as_unsigned, 4294967295u);
    EXPECT_EQ(small, -2);
}

// Parsing skips leading white space, takes a 0x or 0X prefix as hexadecimal and stops at the first
// character that does not belong to the number, so " 7xyz" reads as 7. Text without a digit at the
// start, or no text, is eInvalidType.
TEST_F(XmlStorageTest, NumbersFollowTheNumberRule)
{
    auto root = FromText("<r hex='0x1F' bad='abc' lead=' 7xyz' tab='\t0X10' minus='-1' "
                         "flag='4294967296' on='2' empty=''/>");
    std::uint8_t byte = 0;
    EXPECT_EQ(Read<orx::vtUInt8>(*root, "hex", &byte), orx::sOk);
    EXPECT_EQ(byte, 31);
    EXPECT_EQ(Read<orx::vtUInt8>(*root, "lead", &byte), orx::sOk);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(Read<orx::vtUInt8>(*root, "tab", &byte), orx::sOk);
    EXPECT_EQ(byte, 16);
    std::uint32_t word = 0;
    EXPECT_EQ(Read<orx::vtUInt32>(*root, "bad", &word), orx::eInvalidType);
    EXPECT_EQ(Read<orx::vtUInt32>(*root, "empty", &word), orx::eInvalidType);
    std::uint64_t wide = 0;
    // A minus sign is accepted for an unsigned type and wraps, so -1 becomes the largest 64-bit
    // number.
    EXPECT_EQ(Read<orx::vtUInt64>(*root, "minus", &wide), orx::sOk);
    EXPECT_EQ(wide, UINT64_MAX);
    // Starts at 7 so that the 0 expected next has to be written by the call. The text 4294967296
    // is 2 to the power 32, whose low 32 bits are all zero, hence false; 2 is not zero and is
    // normalised to 1.
    std::uint8_t flag = 7;
    // Only the low 32 bits decide.
    EXPECT_EQ(Read<orx::vtBool>(*root, "flag", &flag), orx::sOk);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Read<orx::vtBool>(*root, "on", &flag), orx::sOk);
    EXPECT_EQ(flag, 1);
}

// One digit before the point and sixteen after it make seventeen significant digits, enough for a
// double to come back with exactly the same value. That is why the read value can be compared with
// EXPECT_EQ.
TEST_F(XmlStorageTest, DoublesAreWrittenInScientificForm)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    ASSERT_EQ(Write<orx::vtDouble>(*root, "d", 0.5), orx::sOk);
    ASSERT_EQ(Write<orx::vtDouble>(*root, "e", -1234.5), orx::sOk);
    EXPECT_EQ(Text(*root, "d"), "5.0000000000000000e-01");
    EXPECT_EQ(Text(*root, "e"), "-1.2345000000000000e+03");
    double read = 0;
    EXPECT_EQ(Read<orx::vtDouble>(*root, "e", &read), orx::sOk);
    EXPECT_EQ(read, -1234.5);
    // Doubles are parsed as leniently as integers: leading spaces are skipped and trailing letters
    // ignored, but text that holds no number is eInvalidType.
    auto parsed = FromText("<r a='  2.5abc' b='x'/>");
    EXPECT_EQ(Read<orx::vtDouble>(*parsed, "a", &read), orx::sOk);
    EXPECT_EQ(read, 2.5);
    EXPECT_EQ(Read<orx::vtDouble>(*parsed, "b", &read), orx::eInvalidType);
}

TEST_F(XmlStorageTest, OtherValueTypesRoundTrip)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    ASSERT_EQ(Write<orx::vtBool>(*root, "b", 1), orx::sOk);
    // A date is stored as its plain integer in decimal, with no calendar formatting.
    ASSERT_EQ(Write<orx::vtDateTime>(*root, "t", 132000000000000000), orx::sOk);
    ASSERT_EQ(Write<orx::vtString16>(*root, "s", orx::string_t(u"\u00e9\u20ac<&")), orx::sOk);
    ASSERT_EQ(Write<orx::vtString8>(*root, "a", orx::string8_t("plain")), orx::sOk);
    orx::vector_t<std::uint8_t> bytes;
    // The zero byte shows that a byte vector's length does not depend on a terminator. Each byte
    // becomes two upper-case hexadecimal digits, so three bytes give 00AB7F.
    for (std::uint8_t b : {0x00, 0xAB, 0x7F})
        bytes.push_back(b);
    ASSERT_EQ(Write<orx::vtByteVector>(*root, "v", bytes), orx::sOk);
    EXPECT_EQ(Text(*root, "b"), "1");
    EXPECT_EQ(Text(*root, "t"), "132000000000000000");
    EXPECT_EQ(Text(*root, "v"), "00AB7F");
    // Text returns the unescaped value in UTF-8. Escaping of < and & appears in the committed
    // bytes checked below.
    EXPECT_EQ(Text(*root, "s"), "\xC3\xA9\xE2\x82\xAC<&");
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_THAT(stream.bytes(), HasSubstr("s=\"\xC3\xA9\xE2\x82\xAC&lt;&amp;\""));

    orx::string_t units;
    ASSERT_EQ(Read<orx::vtString16>(*root, "s", &units), orx::sOk);
    EXPECT_EQ(units.view(), u"\u00e9\u20ac<&");
    orx::string8_t local;
    ASSERT_EQ(Read<orx::vtString8>(*root, "a", &local), orx::sOk);
    EXPECT_EQ(std::string(local.data(), local.size()), "plain");
    orx::vector_t<std::uint8_t> back;
    ASSERT_EQ(Read<orx::vtByteVector>(*root, "v", &back), orx::sOk);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1], 0xAB);

    // A by-reference Variant reads into the caller's variable and keeps its tag.
    std::uint16_t target = 0;
    orx::Variant by_reference;
    by_reference.SetReference<orx::vtUInt16>(&target);
    ASSERT_EQ(root->GetValue("t", &by_reference, nullptr), orx::sOk);
    EXPECT_EQ(by_reference.type(), orx::vtUInt16 | orx::vtByRef);
    EXPECT_EQ(target, static_cast<std::uint16_t>(132000000000000000));
}

// A byte range points into memory owned by the caller, so a value may fill it but cannot make it
// grow. Here two bytes are available: four hexadecimal digits of either case fit, six do not.
TEST_F(XmlStorageTest, ByteRangesAreBoundByTheCallersMemory)
{
    auto root = FromText("<r fits='a1B2' long='000102' odd='abc' bad='zz' empty=''/>");
    std::uint8_t memory[2] = {9, 9};
    orx::Variant value;
    value.Set<orx::vtByteRange>(orx::ByteRange{memory, memory + 2});
    ASSERT_EQ(root->GetValue("fits", &value, nullptr), orx::sOk);
    EXPECT_EQ(memory[0], 0xA1);
    EXPECT_EQ(memory[1], 0xB2);
    EXPECT_EQ(root->GetValue("long", &value, nullptr), orx::eInvalidType);
    EXPECT_EQ(root->GetValue("odd", &value, nullptr), orx::eInvalidType);
    EXPECT_EQ(root->GetValue("bad", &value, nullptr), orx::eInvalidType);
    // The too-long value starts with 00, so a decoder that stored bytes before checking the length
    // would have changed this one.
    EXPECT_EQ(memory[0], 0xA1);
    // Shortens the range to one byte. An empty value is then read successfully and leaves the end
    // pointer alone, so the range does not tell the caller how many bytes were read.
    value.Get<orx::vtByteRange>()->end = memory + 1;
    ASSERT_EQ(root->GetValue("empty", &value, nullptr), orx::sOk);
    EXPECT_EQ(value.Get<orx::vtByteRange>()->end, memory + 1);
}

TEST_F(XmlStorageTest, TypesWithoutATextFormAreNeitherWrittenNorRead)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    orx::Variant object;
    object.Set<orx::vtInterface>(nullptr);
    EXPECT_EQ(root->SetValue("i", &object, nullptr), orx::eUnspecifiedError);
    ASSERT_EQ(Write<orx::vtUInt32>(*root, "n", 5), orx::sOk);
    // Unlike writing, reading into such a type reports success. The Variant keeps its tag and does
    // not turn into a number, so sOk alone is no proof that a value was delivered.
    EXPECT_EQ(root->GetValue("n", &object, nullptr), orx::sOk);
    EXPECT_EQ(object.type(), orx::vtInterface);
}

// A default-constructed Variant passed to SetValue acts as a delete request. Deleting a name that
// is not there succeeds too, so callers need no check beforehand.
TEST_F(XmlStorageTest, EmptyVariantRemovesTheValue)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    ASSERT_EQ(Write<orx::vtUInt32>(*root, "a", 1), orx::sOk);
    ASSERT_EQ(Write<orx::vtUInt32>(*root, "b", 2), orx::sOk);
    // Writing a name again replaces its value, which is why the count below is 2 and not 3.
    ASSERT_EQ(Write<orx::vtUInt32>(*root, "a", 3), orx::sOk);
    std::uint32_t count = 0;
    ASSERT_EQ(root->GetValueCount(&count), orx::sOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Text(*root, "a"), "3");
    orx::Variant empty;
    ASSERT_EQ(root->SetValue("a", &empty, nullptr), orx::sOk);
    ASSERT_EQ(root->SetValue("absent", &empty, nullptr), orx::sOk);
    ASSERT_EQ(root->GetValueCount(&count), orx::sOk);
    EXPECT_EQ(count, 1u);
    orx::Variant value;
    EXPECT_EQ(root->GetValue("a", &value, nullptr), orx::eFileNotFound);
    // With "a" gone, "b" has moved to index 0, so index 1 is past the end. Values report this as
    // eFileNotFound, whereas children use ePathNotFound.
    EXPECT_EQ(root->GetValueAt(1, &value, nullptr), orx::eFileNotFound);
    ASSERT_EQ(root->GetValueAt(0, &value, nullptr), orx::sOk);
    char name[8];
    std::uint32_t size = sizeof name;
    ASSERT_EQ(root->GetValueName(0, name, &size), orx::sOk);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(root->GetValueName(1, name, &size), orx::eFileNotFound);
}

// The empty name stands for the element's own text. Reading looks at the first node inside the
// element and writing appends when that node is not text, so a value just written after a child
// cannot be read back this way.
TEST_F(XmlStorageTest, OwnTextGoesAfterTheChildren)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    NewChild(*root, "child");
    ASSERT_EQ(Write<orx::vtString16>(*root, "", orx::string_t(u"text")), orx::sOk);
    // The first child is an element, so the node reads as having no text of its own.
    EXPECT_EQ(Text(*root, ""), "");
    ASSERT_EQ(root->Commit(), orx::sOk);
    // Text beside other nodes is written as it stands: indentation there would become text.
    EXPECT_EQ(stream.bytes(), "<root><child />text</root>\n");

    // The first node is text here, so it is returned; the text after the child element is not
    // joined to it.
    auto leaf = FromText("<r>first<x/>second</r>");
    EXPECT_EQ(Text(*leaf, ""), "first");
}

TEST_F(XmlStorageTest, OwnTextBesideChildrenSurvivesCommitAndReload)
{
    // The white space around a does not count as text of r, so r is indented afresh on commit.
    // Inside a, real text stands beside elements, so its content stays on one line.
    MemoryStream stream("<r>\n    <a>x<b>y</b></a>\n</r>");
    {
        // The block releases both nodes before the stream is opened again, so that no earlier
        // storage can still write to it.
        auto root = OverStream(stream);
        auto a = Child(*root, "a");
        NewChild(*a, "c");
        ASSERT_EQ(root->Commit(), orx::sOk);
    }
    EXPECT_EQ(stream.bytes(), "<r>\n    <a>x<b>y</b><c /></a>\n</r>\n");
    // Loading and committing twice more shows that the output is stable: no indentation creeps
    // into the mixed content and none piles up around it.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
        auto root = OverStream(stream);
        EXPECT_EQ(Text(*Child(*root, "a"), ""), "x");
        ASSERT_EQ(root->Commit(), orx::sOk);
    }
    EXPECT_EQ(stream.bytes(), "<r>\n    <a>x<b>y</b><c /></a>\n</r>\n");
}

// Whatever a document holds that loads, a commit writes it so that it loads back to the same tree:
// values read between single quotes may hold double quotes and "?>", and values may hold what
// looks like a character reference (which an encoder must not pass through as one).
TEST_F(XmlStorageTest, CommittedDocumentLoadsBackToTheSameTree)
{
    // Pairs an input document with the exact bytes expected after a commit and with what must be
    // found on loading those bytes again.
    struct Case {
        const char* name;
        const char* document;
        const char* committed;
        // The root's attribute a and its one child v's text; null where there is none.
        const char* attribute;
        const char* child_text;
    };
    // In the first two cases the loader takes everything up to the closing single quote as the
    // version. Declaration values are written between double quotes, so an unescaped quote would
    // end the value, "?>" would end the declaration and the rest would become elements. An
    // attribute holding a double quote is written between single quotes, with the quote still
    // escaped.
    const Case cases[] = {
        {"declaration value holding markup",
         "<?xml version='1.0\"?><injected/><?pi x=\"'?>\n<r><v>1</v></r>",
         "<?xml version=\"1.0&quot;?&gt;&lt;injected/&gt;&lt;?pi x=&quot;\" ?>\n<r>\n    <v>1</v>\n</r>\n",
         nullptr, "1"},
        {"declaration value that would break the document",
         "<?xml version='1.0\"?><injected a=\"1\"/><x y=\"'?>\n<r/>",
         "<?xml version=\"1.0&quot;?&gt;&lt;injected a=&quot;1&quot;/&gt;&lt;x y=&quot;\" ?>\n<r />\n",
         nullptr, nullptr},
        {"every declaration value", "<?xml version='1' encoding='\"' standalone='&lt;'?><r/>",
         "<?xml version=\"1\" encoding=\"&quot;\" standalone=\"&lt;\" ?>\n<r />\n", nullptr,
         nullptr},
        {"text holding a character reference", "<r><v>&amp;#x41;</v></r>",
         "<r>\n    <v>&amp;#x41;</v>\n</r>\n", nullptr, "&#x41;"},
        {"attribute holding a character reference and a double quote", "<r a='&amp;#x41;\"'/>",
         "<r a='&amp;#x41;&quot;' />\n", "&#x41;\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.document);
        // Nothing was changed, yet the bytes differ from the input, as when <r/> becomes <r />.
        // Commit on a writable storage thus writes even an untouched document.
        ASSERT_EQ(OverStream(stream)->Commit(), orx::sOk);
        EXPECT_EQ(stream.bytes(), c.committed);
        ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
        auto root = OverStream(stream);
        // The helper only records a failed open, so the Ref has to be checked before it is
        // dereferenced.
        ASSERT_TRUE(root);
        EXPECT_EQ(Name(*root), "r");
        std::uint32_t values = 0;
        ASSERT_EQ(root->GetValueCount(&values), orx::sOk);
        // The exact counts, together with the root's name, would reveal markup that had escaped
        // from a value and become a node or an attribute.
        EXPECT_EQ(values, c.attribute ? 1u : 0u);
        if (c.attribute) {
            EXPECT_EQ(Text(*root, "a"), c.attribute);
        }
        std::uint32_t children = 0;
        ASSERT_EQ(root->GetChildCount(&children), orx::sOk);
        EXPECT_EQ(children, c.child_text ? 1u : 0u);
        if (c.child_text) {
            EXPECT_EQ(Text(*Child(*root, "v"), ""), c.child_text);
        }
    }
}

// When the first node is text it is replaced where it stands, so the old text does not remain
// beside the new one.
TEST_F(XmlStorageTest, SettingOwnTextReplacesTheFirstText)
{
    MemoryStream stream("<r>old</r>");
    auto root = OverStream(stream);
    ASSERT_EQ(Write<orx::vtString16>(*root, "", orx::string_t(u"new")), orx::sOk);
    EXPECT_EQ(Text(*root, ""), "new");
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "<r>new</r>\n");
}

// Leading, trailing and repeated spaces and line breaks belong to the value when the text holds
// anything else.
TEST_F(XmlStorageTest, WhitespaceOfTextIsKeptOnLoad)
{
    auto root = FromText("<r>  two  spaces\n and a line </r>");
    EXPECT_EQ(Text(*root, ""), "  two  spaces\n and a line ");
}

TEST_F(XmlStorageTest, OptionBitZeroWritesTextAsCData)
{
    struct Case {
        const char16_t* text;
        const char* printed;
    };
    // Text with a markup character goes into a CDATA section. A section cannot contain its own end
    // mark "]]>", so the second text falls back to escaping, and text without markup is written as
    // usual.
    const Case cases[] = {
        {u"a<b", "<root>\n    <![CDATA[a<b]]>\n</root>\n"},
        {u"x]]><", "<root>x]]&gt;&lt;</root>\n"},
        {u"plain", "<root>plain</root>\n"},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        auto root = OverStream(stream);
        orx::IXmlStorageOptions* options = nullptr;
        ASSERT_EQ(root->QueryInterface(orx::IXmlStorageOptions::interface_id,
                                       reinterpret_cast<void**>(&options)),
                  orx::sOk);
        Ref<orx::IXmlStorageOptions> held(options);
        ASSERT_EQ(options->SetOptions(orx::kXmlWriteTextAsCData), orx::sOk);
        ASSERT_EQ(Write<orx::vtString16>(*root, "", orx::string_t(c.text)), orx::sOk);
        ASSERT_EQ(root->Commit(), orx::sOk);
        EXPECT_EQ(stream.bytes(), c.printed);
        const std::string utf8 = orx::xml::EncodeUtf8(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The CDATA section stands on its own indented line, yet reading returns just its content:
        // the white space around it is not taken as text.
        EXPECT_EQ(Text(*FromText(stream.bytes().c_str()), ""), utf8);
    }
}

// The options are copied when a node is created or opened, not shared. A later change on the
// parent does not reach nodes that already exist, so options have to be set before the children
// are obtained.
TEST_F(XmlStorageTest, ChildrenCopyTheirParentsOptionsWhenOpened)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    auto before = NewChild(*root, "before");
    orx::IXmlStorageOptions* options = nullptr;
    ASSERT_EQ(root->QueryInterface(orx::IXmlStorageOptions::interface_id,
                                   reinterpret_cast<void**>(&options)),
              orx::sOk);
    Ref<orx::IXmlStorageOptions> held(options);
    options->SetOptions(1);
    auto after = NewChild(*root, "after");
    auto read = [](orx::IStorage& node) {
        orx::IXmlStorageOptions* own = nullptr;
        node.QueryInterface(orx::IXmlStorageOptions::interface_id, reinterpret_cast<void**>(&own));
        // Starts at a value neither node is expected to have, so a GetOptions that wrote nothing
        // would be noticed.
        std::uint32_t value = 99;
        own->GetOptions(&value);
        // QueryInterface handed out a reference of its own, and no Ref holds this one.
        own->Release();
        return value;
    };
    EXPECT_EQ(read(*before), 0u);
    EXPECT_EQ(read(*after), 1u);
}

TEST_F(XmlStorageTest, AnswersItsInterfacesOnly)
{
    auto root = FromText("<r/>");
    // An id of zero is answered as well as the four named interfaces.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::IStorage::interface_id,
                           orx::IStorageLocation::interface_id,
                           orx::IXmlStorageOptions::interface_id,
                           orx::IStorageChildRemoval::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(root->QueryInterface(iid, &out), orx::sOk) << iid;
        // Casting from void* adjusts nothing, so the pointer given out for each of these ids must
        // be usable directly as an IObject.
        static_cast<orx::IObject*>(out)->Release();
    }
    // Begins as a non-null address, so the null expected after the refusal must have been stored
    // by the call.
    void* out = &out;
    EXPECT_EQ(root->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

// A null buffer asks for the size needed, terminator included: 5 for "name". A capacity of 0 with
// a real buffer succeeds without writing. With 4 the call fails, leaving both buffer and size as
// they were. With 5 it succeeds and returns the length without the terminator, 4.
TEST_F(XmlStorageTest, NameBufferProtocol)
{
    auto root = FromText("<name/>");
    std::uint32_t size = 0;
    ASSERT_EQ(root->GetName(nullptr, &size), orx::sOk);
    EXPECT_EQ(size, 5u);
    char buffer[8] = "xxxxxxx";
    size = 0;
    EXPECT_EQ(root->GetName(buffer, &size), orx::sOk);
    EXPECT_EQ(buffer[0], 'x');
    size = 4;
    EXPECT_EQ(root->GetName(buffer, &size), orx::eBufferTooSmall);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 'x');
    size = 5;
    ASSERT_EQ(root->GetName(buffer, &size), orx::sOk);
    EXPECT_STREQ(buffer, "name");
    EXPECT_EQ(size, 4u);
}

// Text and comments are skipped when children are counted or indexed, so index 2 is the second a,
// the one that has k. Index 3 is one past the end.
TEST_F(XmlStorageTest, ChildrenAreElementsInDocumentOrder)
{
    auto root = FromText("<r>text<a/><!-- c --><b/><a k='2'/></r>");
    std::uint32_t count = 0;
    ASSERT_EQ(root->GetChildCount(&count), orx::sOk);
    EXPECT_EQ(count, 3u);
    orx::IStorage* third = nullptr;
    ASSERT_EQ(root->OpenChildAt(2, &third), orx::sOk);
    Ref<orx::IStorage> held(third);
    EXPECT_EQ(Text(*third, "k"), "2");
    orx::IStorage* none = nullptr;
    EXPECT_EQ(root->OpenChildAt(3, &none), orx::ePathNotFound);
    char name[4];
    std::uint32_t size = sizeof name;
    EXPECT_EQ(root->GetChildName(3, name, &size), orx::ePathNotFound);
    // OpenChild finds the first of equal names.
    EXPECT_EQ(Child(*root, "a")->GetValue("k", nullptr, nullptr), orx::eInvalidArg);
    orx::Variant value;
    EXPECT_EQ(Child(*root, "a")->GetValue("k", &value, nullptr), orx::eFileNotFound);
}

// An element is located at its opening bracket, a value at the first character of its name. After
// the line break, two spaces put <child at row 2, column 3; five spaces put b at row 3, column 6.
// Own text, asked for by the empty name, has no location.
TEST_F(XmlStorageTest, LocationsCountFromOne)
{
    auto root = FromText("<r>\n  <child a='1'\n     b='2'/>\n</r>");
    auto child = Child(*root, "child");
    orx::IStorageLocation* location = nullptr;
    ASSERT_EQ(child->QueryInterface(orx::IStorageLocation::interface_id,
                                    reinterpret_cast<void**>(&location)),
              orx::sOk);
    Ref<orx::IStorageLocation> held(location);
    std::uint32_t row = 0, column = 0;
    ASSERT_EQ(location->GetLocation(&row, &column), orx::sOk);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(column, 3u);
    ASSERT_EQ(location->GetValueLocation("b", &row, &column), orx::sOk);
    EXPECT_EQ(row, 3u);
    EXPECT_EQ(column, 6u);
    EXPECT_EQ(location->GetValueLocation("c", &row, &column), orx::eNotFound);
    EXPECT_EQ(location->GetValueLocation("", &row, &column), orx::eNotFound);

    MemoryStream stream;
    auto made = OverStream(stream);
    auto fresh = NewChild(*made, "fresh");
    orx::IStorageLocation* fresh_location = nullptr;
    fresh->QueryInterface(orx::IStorageLocation::interface_id,
                          reinterpret_cast<void**>(&fresh_location));
    Ref<orx::IStorageLocation> fresh_held(fresh_location);
    // A node created in memory comes from no source text. Since real positions start at 1, zero
    // for both marks that there is none.
    ASSERT_EQ(fresh_location->GetLocation(&row, &column), orx::sOk);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(column, 0u);
}

// Nodes opened below a read-only root are read-only too, and removing a value by an empty Variant
// is refused like any other change.
TEST_F(XmlStorageTest, ReadOnlyStorageRefusesEveryChange)
{
    auto root = FromText("<r a='1'><c/></r>");
    auto child = Child(*root, "c");
    orx::IStorage* created = nullptr;
    EXPECT_EQ(root->CreateChild("x", &created), orx::eUnspecifiedError);
    EXPECT_EQ(root->DeleteChild("c"), orx::eUnspecifiedError);
    EXPECT_EQ(Write<orx::vtUInt32>(*root, "a", 2), orx::eUnspecifiedError);
    EXPECT_EQ(Write<orx::vtUInt32>(*child, "a", 2), orx::eUnspecifiedError);
    orx::Variant empty;
    EXPECT_EQ(root->SetValue("a", &empty, nullptr), orx::eUnspecifiedError);
    EXPECT_EQ(Text(*root, "a"), "1");
    // Nothing changed, nothing to write: the commit of a read-only storage succeeds.
    EXPECT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(child->Commit(), orx::sOk);
}

// A caller may still hold nodes of a subtree that has been deleted. They remain usable objects,
// but each call tried here, on the deleted element and on the one below it, answers ePathNotFound.
TEST_F(XmlStorageTest, NodeOfADeletedElementFailsCleanly)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    auto doomed = NewChild(*root, "doomed");
    auto below = NewChild(*doomed, "below");
    auto sibling = NewChild(*root, "kept");
    ASSERT_EQ(root->DeleteChild("doomed"), orx::sOk);
    for (orx::IStorage* node : {doomed.get(), below.get()}) {
        orx::Variant value;
        value.Set<orx::vtUInt32>(1u);
        EXPECT_EQ(node->SetValue("v", &value, nullptr), orx::ePathNotFound);
        EXPECT_EQ(node->GetValue("v", &value, nullptr), orx::ePathNotFound);
        std::uint32_t count = 0;
        EXPECT_EQ(node->GetChildCount(&count), orx::ePathNotFound);
        EXPECT_EQ(node->GetValueCount(&count), orx::ePathNotFound);
        orx::IStorage* child = nullptr;
        EXPECT_EQ(node->CreateChild("x", &child), orx::ePathNotFound);
        EXPECT_EQ(node->OpenChildAt(0, &child), orx::ePathNotFound);
        char name[8];
        std::uint32_t size = sizeof name;
        EXPECT_EQ(node->GetName(name, &size), orx::ePathNotFound);
    }
    // Nodes beside the deleted one keep working, and the commit writes what is left.
    ASSERT_EQ(Write<orx::vtUInt32>(*sibling, "v", 1), orx::sOk);
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "<root>\n    <kept v=\"1\" />\n</root>\n");
}

// Both item elements share a name, so the position is what tells them apart: index 0 is the first
// item, 1 is other, 2 is the second item. Index 3 is refused and removes nothing.
TEST_F(XmlStorageTest, ChildIsRemovedByPositionAmongNamesakes)
{
    MemoryStream stream("<root><item a=\"0\"/><other/><item a=\"1\"><below/></item></root>");
    auto root = OverStream(stream);
    orx::IStorage* second = nullptr;
    ASSERT_EQ(root->OpenChildAt(2, &second), orx::sOk);
    // The temporary Ref takes over the reference in second and drops it at the end of the
    // statement, leaving doomed as the handle into the subtree about to be removed.
    auto doomed = Child(*Ref<orx::IStorage>(second), "below");
    orx::IStorageChildRemoval* removal = nullptr;
    ASSERT_EQ(root->QueryInterface(orx::IStorageChildRemoval::interface_id,
                                   reinterpret_cast<void**>(&removal)),
              orx::sOk);
    EXPECT_EQ(removal->DeleteChildAt(3), orx::ePathNotFound);
    ASSERT_EQ(removal->DeleteChildAt(2), orx::sOk);
    removal->Release();
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "<root>\n    <item a=\"0\" />\n    <other />\n</root>\n");
    std::uint32_t count = 0;
    EXPECT_EQ(doomed->GetChildCount(&count), orx::ePathNotFound);

    auto read_only = FromText("<r><c/></r>");
    ASSERT_EQ(read_only->QueryInterface(orx::IStorageChildRemoval::interface_id,
                                        reinterpret_cast<void**>(&removal)),
              orx::sOk);
    // Index 0 does exist here, so the refusal comes from the storage being read-only and not from
    // the position.
    EXPECT_EQ(removal->DeleteChildAt(0), orx::eUnspecifiedError);
    removal->Release();
}

// A child keeps the whole document and its stream in use after the root handle is gone. The write
// to the child alone leaves the stream empty; output appears once the last node is released.
TEST_F(XmlStorageTest, ChildrenKeepTheDocumentAlive)
{
    MemoryStream stream;
    Ref<orx::IStorage> child;
    {
        auto root = OverStream(stream);
        child = NewChild(*root, "c");
    }
    ASSERT_EQ(Write<orx::vtUInt32>(*child, "v", 7), orx::sOk);
    EXPECT_EQ(stream.bytes(), "");
    child.reset();
    // The last reference went with the child: the changed document was written then.
    EXPECT_EQ(stream.bytes(), "<root>\n    <c v=\"7\" />\n</root>\n");
    // The storage has given back its reference to the stream, which shows that nothing still
    // points at this stack object.
    EXPECT_EQ(stream.refs(), 0u);
    EXPECT_EQ(allocator_.live_blocks(), 2u);  // the two factories
}

// Produces a text of a chosen length whatever the value is, and reads a text back as its length,
// so the storage's buffer handling can be tested apart from any real conversion.
class UpperCaseConverter final : public orx::IValueTextConverter {
public:
    explicit UpperCaseConverter(std::size_t length) : length_(length) {}

    orx::result_t ToText(const orx::Variant*, char* buffer, std::uint32_t* size) override
    {
        ++to_text_calls;
        // On entry size is the capacity. If the text and its terminator do not fit, size becomes
        // the number of bytes needed, so the caller can retry with a larger buffer. On success it
        // is left alone, and the end of the text is marked by the terminator.
        if (*size < length_ + 1) {
            *size = static_cast<std::uint32_t>(length_ + 1);
            return orx::eBufferTooSmall;
        }
        std::string text(length_, 'Q');
        std::memcpy(buffer, text.c_str(), length_ + 1);
        return orx::sOk;
    }
    orx::result_t FromText(const char* text, std::uint32_t length, orx::Variant* value) override
    {
        // The value is set before the text is judged, so it is overwritten even when the result is
        // eInvalidType.
        value->Set<orx::vtUInt32>(length);
        return text[0] == 'Q' ? orx::sOk : orx::eInvalidType;
    }

    int to_text_calls = 0;

private:
    std::size_t length_;
};

// Up to 254 characters plus the terminator fit the buffer that SetValue tries first: one
// conversion, no allocation. For 1000 characters the first call asks for 1001 bytes, one block is
// allocated and a second call fills it.
TEST_F(XmlStorageTest, ConverterTextUpToAndBeyondTheStackBuffer)
{
    for (std::size_t length : {std::size_t{10}, std::size_t{254}, std::size_t{1000}}) {
        MemoryStream stream;
        auto root = OverStream(stream);
        UpperCaseConverter converter(length);
        orx::Variant value;
        value.Set<orx::vtUInt32>(0u);
        // Taken after the storage has been set up, so the difference below covers SetValue alone.
        const int blocks_before = allocator_.allocs();
        ASSERT_EQ(root->SetValue("v", &value, &converter), orx::sOk) << length;
        EXPECT_EQ(converter.to_text_calls, length < 255 ? 1 : 2);
        EXPECT_EQ(allocator_.allocs() - blocks_before, length < 255 ? 0 : 1);
        EXPECT_EQ(Text(*root, "v"), std::string(length, 'Q'));
        orx::Variant back;
        ASSERT_EQ(root->GetValue("v", &back, &converter), orx::sOk);
        EXPECT_EQ(*back.Get<orx::vtUInt32>(), length);
    }
}

TEST_F(XmlStorageTest, ConverterFailuresAreReported)
{
    MemoryStream stream;
    auto root = OverStream(stream);
    // A length of 1000 does not fit the first buffer, which forces the allocation that is made to
    // fail below.
    UpperCaseConverter converter(1000);
    orx::Variant value;
    value.Set<orx::vtUInt32>(0u);
    allocator_.FailAllAllocs();
    EXPECT_EQ(root->SetValue("v", &value, &converter), orx::eUnspecifiedError);
    allocator_.FailAllocAt(0);
    orx::Variant absent;
    // The failed SetValue stored nothing under the name, and an absent value is reported as such
    // even though a converter was passed.
    EXPECT_EQ(root->GetValue("v", &absent, &converter), orx::eFileNotFound);
}

}  // namespace
