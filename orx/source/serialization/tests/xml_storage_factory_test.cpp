/*
 * Checks how XML storages are opened from files, streams and strings, and how their changes get
 * back to where they came from. A change stays in the tree until Commit or the last release writes
 * the whole document, so tests often drop the storage and then look at the target. Opening is
 * tried with missing, empty, malformed, oversized and too deeply nested input, each with its own
 * result code and, through the second factory, an error description. Counts of stream references,
 * allocator blocks and directory entries show that failures leave nothing behind.
 */
#include "xml_storage_factory.h"

#include <csignal>
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "orx/itracer.h"
#include "orx_test/memory_stream.h"
#include "temp_directory.h"
#include "xml_document.h"
#include "xml_test_fixture.h"

namespace {

using orx_test::MemoryStream;
using orx_test::ReadFile;
using orx_test::Ref;
using orx_test::TempDirectory;
using orx_test::Utf16Path;
using orx_test::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The helpers move the raw output pointers into a Ref, so a storage is released even when a later
// assertion ends the test.
class XmlStorageFactoryTest : public orx_test::XmlFixture {
protected:
    orx::result_t OpenFile(const std::string& path, bool read_only, Ref<orx::IStorage>* out)
    {
        const orx::string_t units = Utf16Path(path);
        orx::IStorage* storage = nullptr;
        const orx::result_t result = factory_->OpenFromFile(&units, read_only, &storage);
        // The output is replaced on failure too: the pointer starts as null, so a failed open
        // leaves the caller's Ref empty. A storage that the Ref held before is released here,
        // after the new open.
        out->reset(storage);
        return result;
    }

    orx::result_t OpenStream(MemoryStream& stream, bool read_only, Ref<orx::IStorage>* out)
    {
        orx::IStorage* storage = nullptr;
        const orx::result_t result = factory_->OpenFromIO(&stream, read_only, &storage);
        out->reset(storage);
        return result;
    }

    static orx::result_t SetNumber(orx::IStorage& node, const char* name, std::uint32_t number)
    {
        orx::Variant value;
        value.Set<orx::vtUInt32>(number);
        // The code is returned and not checked, because some tests expect the write to be refused.
        return node.SetValue(name, &value, nullptr);
    }
};

TEST_F(XmlStorageFactoryTest, FactoriesAnswerTheirOwnInterfaceOnly)
{
    void* out = nullptr;
    ASSERT_EQ(factory_->QueryInterface(0, &out), orx::sOk);
    static_cast<orx::IObject*>(out)->Release();
    // Each factory answers for its own interface and refuses the other's, so callers cannot get
    // from one to the other by a query.
    EXPECT_EQ(factory_->QueryInterface(orx::IXmlStorageFactory2::interface_id, &out),
              orx::eNoInterface);
    ASSERT_EQ(factory2_->QueryInterface(orx::IXmlStorageFactory2::interface_id, &out), orx::sOk);
    static_cast<orx::IObject*>(out)->Release();
    EXPECT_EQ(factory2_->QueryInterface(orx::IXmlStorageFactory::interface_id, &out),
              orx::eNoInterface);
}

TEST_F(XmlStorageFactoryTest, TextStorageIsReadOnlyWithoutTarget)
{
    auto root = FromText("<r a='1'/>");
    // There is nowhere to write to, and nothing has changed, so the commit succeeds without doing
    // anything. The changing call below is what gets refused.
    EXPECT_EQ(root->Commit(), orx::sOk);
    orx::IStorage* child = nullptr;
    EXPECT_EQ(root->CreateChild("c", &child), orx::eUnspecifiedError);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(Text(*root, "a"), "1");
}

TEST_F(XmlStorageFactoryTest, TextWithoutElementOrNotWellFormedIsAMediaError)
{
    // In turn: no text, no element, an element left open, an end tag that does not match, and text
    // outside any element. None yields a root, and all give the same code.
    for (const char* text : {"", "<!-- only a comment -->", "<r>", "<r></s>", "plain"}) {
        orx::IStorage* storage = nullptr;
        EXPECT_EQ(factory_->OpenFromText(text, &storage), orx::eMediaError) << text;
        EXPECT_EQ(storage, nullptr);
    }
    // No storage is held at this point, so two blocks are what the fixture itself keeps. A higher
    // number would mean that a failed open left its document allocated.
    EXPECT_EQ(allocator_.live_blocks(), 2u);
}

TEST_F(XmlStorageFactoryTest, MissingFileOpenedWritableIsCreatedOnRelease)
{
    TempDirectory directory;
    const std::string path = directory.File("settings.xml");
    // The mask is cleared so that the mode asked for at creation appears unchanged below. It
    // belongs to the whole process, and the file is made on release, so it is restored only after
    // the reset.
    const mode_t mask = ::umask(0);
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenFile(path, false, &root), orx::sOk);
    EXPECT_EQ(Name(*root), "root");
    root.reset();
    ::umask(mask);
    // Nothing was changed or committed by hand; a new document counts as unsaved from the start,
    // so the release alone writes it.
    EXPECT_EQ(ReadFile(path), "<root />\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The AND strips the file type bits from the mode; what remains is read and write for owner
    // and group.
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    EXPECT_EQ(directory.Entries(), 1u);
}

TEST_F(XmlStorageFactoryTest, MissingOrEmptyFileOpenedReadOnlyFails)
{
    TempDirectory directory;
    Ref<orx::IStorage> root;
    EXPECT_EQ(OpenFile(directory.File("missing.xml"), true, &root), orx::eUnspecifiedError);
    EXPECT_EQ(root, nullptr);
    // An empty file gets the same code as a missing one, since neither holds a document and a
    // read-only storage cannot start one.
    WriteFile(directory.File("empty.xml"), "");
    EXPECT_EQ(OpenFile(directory.File("empty.xml"), true, &root), orx::eUnspecifiedError);
    // A directory cannot be read as a document; the failure is its own, not "missing".
    EXPECT_NE(OpenFile(directory.File(""), false, &root), orx::sOk);
    EXPECT_EQ(root, nullptr);
}

TEST_F(XmlStorageFactoryTest, FileIsRewrittenOnCommit)
{
    TempDirectory directory;
    const std::string path = directory.File("data.xml");
    WriteFile(path, "<?xml version=\"1.0\" ?>\n<data n=\"1\" />\n");
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenFile(path, false, &root), orx::sOk);
    ASSERT_EQ(SetNumber(*root, "n", 2), orx::sOk);
    ASSERT_EQ(root->Commit(), orx::sOk);
    // The declaration survives the rewrite, as it is part of the document and not of the file
    // handling.
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" ?>\n<data n=\"2\" />\n");
    // A single entry means that no temporary file stays beside the document.
    EXPECT_EQ(directory.Entries(), 1u);
    // Committed and unchanged since: nothing more is written on release.
    WriteFile(path, "changed behind its back");
    // The release writes when changes are pending. The text put there meanwhile is no valid
    // document, so its survival proves that no write took place.
    root.reset();
    EXPECT_EQ(ReadFile(path), "changed behind its back");
}

TEST_F(XmlStorageFactoryTest, FailingWriteLeavesTheStoredFileIntact)
{
    TempDirectory directory;
    const std::string path = directory.File("data.xml");
    const std::string stored = "<data n=\"1\" />\n";
    WriteFile(path, stored);
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenFile(path, false, &root), orx::sOk);
    ASSERT_EQ(SetNumber(*root, "n", 2), orx::sOk);
    ASSERT_EQ(SetNumber(*root, "long", 123456789), orx::sOk);

    // A file size limit makes every write past a few bytes fail, as a full disk does.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Just the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    rlimit tiny = old_limit;
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later, because the limit holds for the whole process and must
    // be lifted before anything else writes a file.
    const orx::result_t committed = root->Commit();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_NE(committed, orx::sOk);
    // The old text has to be complete. The new document takes 32 bytes and the limit is 8, so
    // writing straight into the file would have destroyed it.
    EXPECT_EQ(ReadFile(path), stored);
    EXPECT_EQ(directory.Entries(), 1u);
    // A failed commit keeps the changes pending: the second attempt, with the limit gone, writes
    // both values without their being set again.
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(ReadFile(path), "<data n=\"2\" long=\"123456789\" />\n");
}

TEST_F(XmlStorageFactoryTest, EmptyStreamOpenedReadOnlyFails)
{
    MemoryStream stream;
    Ref<orx::IStorage> root;
    EXPECT_EQ(OpenStream(stream, true, &root), orx::eUnspecifiedError);
    EXPECT_EQ(root, nullptr);
    // A failed open must give back any reference it took on the stream.
    EXPECT_EQ(stream.refs(), 0u);
}

TEST_F(XmlStorageFactoryTest, EmptyStreamOpenedWritableGetsANewDocument)
{
    MemoryStream stream;
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenStream(stream, false, &root), orx::sOk);
    // The storage keeps one reference for as long as it may have to write, and drops it after the
    // commit on release.
    EXPECT_EQ(stream.refs(), 1u);
    root.reset();
    EXPECT_EQ(stream.bytes(), "<root />\n");
    EXPECT_EQ(stream.flushes(), 1);
    EXPECT_EQ(stream.refs(), 0u);
}

TEST_F(XmlStorageFactoryTest, StreamIsReadAndWrittenInPieces)
{
    MemoryStream stream("<r>\n    <c v=\"1\" />\n</r>\n");
    // The document is 25 bytes long, so reading it 3 at a time takes at least nine calls, and 31
    // bytes written 5 at a time take at least seven. Treating one short transfer as the end or as
    // a failure would break this.
    stream.LimitReadChunk(3);
    stream.LimitWriteChunk(5);
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenStream(stream, false, &root), orx::sOk);
    EXPECT_EQ(Text(*Child(*root, "c"), "v"), "1");
    ASSERT_EQ(SetNumber(*root, "w", 2), orx::sOk);
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "<r w=\"2\">\n    <c v=\"1\" />\n</r>\n");
}

TEST_F(XmlStorageFactoryTest, FullStreamIsReported)
{
    MemoryStream stream("<r />\n");
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenStream(stream, false, &root), orx::sOk);
    ASSERT_EQ(SetNumber(*root, "value", 12345), orx::sOk);
    // The limit comes after the opening, so just the commit runs into it. The change remains
    // pending when the test ends, and the Ref, declared after the stream, is released while the
    // stream still exists.
    stream.LimitCapacity(5);
    EXPECT_EQ(root->Commit(), orx::eOutOfSpace);
}

TEST_F(XmlStorageFactoryTest, FailedCommitOnReleaseIsTraced)
{
    MemoryStream stream;
    Ref<orx::IStorage> root;
    ASSERT_EQ(OpenStream(stream, false, &root), orx::sOk);
    stream.LimitCapacity(0);
    // A release has no way to hand the commit's code to its caller, so the failure goes to the
    // tracer as one error line. The reference on the stream has to be dropped all the same.
    root.reset();
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_THAT(lines[0].text, StartsWith("XML storage: commit on release failed: "));
    EXPECT_EQ(stream.refs(), 0u);
}

TEST_F(XmlStorageFactoryTest, ImpossibleStreamSizeFailsBeforeAnyAllocation)
{
    // The first size becomes 0 in 32 bits when one is added for a terminator, the second is
    // already 0 when cut to 32 bits, and the third is one past the document limit. Each must be
    // refused as the 64-bit number it is.
    for (std::uint64_t size : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000},
                               orx::xml::kMaxDocumentSize + 1}) {
        MemoryStream stream("<r/>");
        stream.ReportSize(size);
        // The counter is read after the stream is set up, so equality below covers the open alone:
        // the size is judged before any memory is taken or any byte is read.
        const int allocs = allocator_.allocs();
        Ref<orx::IStorage> root;
        EXPECT_EQ(OpenStream(stream, false, &root), orx::eUnknownException) << size;
        EXPECT_EQ(allocator_.allocs(), allocs);
        EXPECT_EQ(stream.reads(), 0);
    }
}

TEST_F(XmlStorageFactoryTest, StreamShorterThanItsSizeFails)
{
    MemoryStream stream("<r/>");
    // The stream holds 4 bytes and claims 10. The missing part must be an error, not a document
    // cut short, even though the bytes present would parse.
    stream.ReportSize(10);
    Ref<orx::IStorage> root;
    EXPECT_EQ(OpenStream(stream, false, &root), orx::eUnknownException);
    EXPECT_EQ(allocator_.live_blocks(), 2u);
}

TEST_F(XmlStorageFactoryTest, StreamFailuresGiveTheStreamsCode)
{
    MemoryStream sizeless("<r/>");
    // The stream's own code must come through, so that callers can tell a denied access from a
    // broken document.
    sizeless.FailGetSize(orx::eAccessDenied);
    Ref<orx::IStorage> root;
    EXPECT_EQ(OpenStream(sizeless, false, &root), orx::eAccessDenied);

    MemoryStream unreadable("<r/>");
    unreadable.FailRead(orx::eSharingViolation);
    orx::IStorage* storage = nullptr;
    orx::XmlParseErrorInfo info;
    EXPECT_EQ(factory2_->OpenExistingFromIOWithErrorInfo(&unreadable, true, &storage, &info),
              orx::eSharingViolation);
    EXPECT_EQ(storage, nullptr);
    // The description is a fixed sentence followed by the name of the stream's code. Row and kind
    // stay 0, because parsing never began and there is no place to point to.
    orx::string_t expected(u"Can't read from IO object. Error code: ");
    expected.append(orx::ResultCodeToString(orx::eSharingViolation));
    EXPECT_EQ(info.text.view(), expected.view());
    EXPECT_EQ(info.row, 0u);
    EXPECT_EQ(info.kind, 0u);
}

TEST_F(XmlStorageFactoryTest, SyntaxErrorReportsItsRowTextAndKind)
{
    // The end tag that does not match its element stands on the third line, which is the row
    // expected below.
    MemoryStream stream("<r>\n  <a/>\n  <b></c>\n</r>\n");
    orx::IStorage* storage = nullptr;
    orx::XmlParseErrorInfo info;
    EXPECT_EQ(factory2_->OpenExistingFromIOWithErrorInfo(&stream, false, &storage, &info),
              orx::eMediaError);
    // Takes over whatever came back, so that a storage returned by mistake is still released when
    // the next check fails.
    Ref<orx::IStorage> held(storage);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(info.row, 3u);
    EXPECT_GT(info.column, 0u);
    EXPECT_EQ(info.text.view(), u"Error reading end tag.");
    EXPECT_EQ(info.kind, orx::kXmlEndTagError);
    EXPECT_EQ(stream.refs(), 0u);
}

// Nesting that would exhaust the parser's stack is refused before parsing. Markup that hides no
// element (comments, CDATA, declarations, quoted values, empty elements) does not count, and
// markup that the parser ends at its first '>' hides none either.
TEST_F(XmlStorageFactoryTest, DocumentsNestedTooDeeplyAreRefused)
{
    // The start tag inside the quotes is part of the value, so each repetition adds one level, not
    // two.
    const std::string quoted_value = "<a x=\"<b>\">";
    // A tag name cannot begin with a digit, so the parser takes this as unknown markup and ends it
    // at the first '>', inside the quotes. The element after it is real and adds one level; a
    // count that trusted the quotes would miss it.
    const std::string behind_unknown = "<8 x=\"><a>";
    // Placed at the deepest point. At exactly the permitted depth, counting any of the openings in
    // here as a further level would refuse a document that has to load.
    const std::string inner = "<!-- <c> --><![CDATA[<d>]]><?pi <e>?><f/><?xml version=\"</a>\"?>";
    const struct {
        const std::string& level;
        std::uint32_t levels;
        bool loads;
    } cases[] = {
        {quoted_value, orx::xml::kMaxDocumentDepth, true},
        {quoted_value, orx::xml::kMaxDocumentDepth + 1, false},
        {quoted_value, 200000, false},
        {behind_unknown, orx::xml::kMaxDocumentDepth, true},
        {behind_unknown, orx::xml::kMaxDocumentDepth + 1, false},
    };
    for (const auto& c : cases) {
        // Names the failing case by its pattern and repeat count, because the document itself can
        // be very long.
        SCOPED_TRACE(c.level + " " + std::to_string(c.levels));
        std::string text;
        // The limit is tested from both sides, with exactly the permitted depth and one more. The
        // 200000 levels show that refusal does not itself depend on going down through them.
        for (std::uint32_t i = 0; i < c.levels; ++i)
            text += c.level;
        text += inner;
        for (std::uint32_t i = 0; i < c.levels; ++i)
            text += "</a>";
        MemoryStream stream(text);
        orx::IStorage* storage = nullptr;
        orx::XmlParseErrorInfo info;
        const orx::result_t result =
            factory2_->OpenExistingFromIOWithErrorInfo(&stream, true, &storage, &info);
        Ref<orx::IStorage> held(storage);
        if (c.loads) {
            EXPECT_EQ(result, orx::sOk);
            continue;
        }
        EXPECT_EQ(result, orx::eMediaError);
        EXPECT_EQ(storage, nullptr);
        // The refusal looks like a parse error, with a kind and a text, so callers need no
        // separate path for it.
        EXPECT_EQ(info.kind, orx::kXmlElementError);
        EXPECT_EQ(info.text.view(), u"Elements nested too deeply");
    }
}

// Once a document is read as UTF-8 the parser takes a lead byte together with the bytes it
// announces, even a quote or a '<': the depth is counted the same way, whatever the bytes.
TEST_F(XmlStorageFactoryTest, TheNestingBoundHoldsWhateverTheBytes)
{
    // A declaration that names no encoding and a byte order mark both lead to reading as UTF-8;
    // the Latin-1 declaration leads to reading byte by byte.
    const std::string declaration = "<?xml version=\"1.0\"?>";
    const std::string bom = "\xEF\xBB\xBF";
    const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // Puts the opening text in the middle of the levels and the closing text at the very end. With
    // prologue P, open X, close Q and 2 levels the result is P, two start tags, X, two end tags,
    // Q.
    const auto nested = [](const std::string& prologue, const std::string& open,
                           const std::string& close, std::uint32_t levels) {
        std::string text = prologue;
        for (std::uint32_t i = 0; i < levels; ++i)
            text += "<a>";
        text += open;
        for (std::uint32_t i = 0; i < levels; ++i)
            text += "</a>";
        return text + close;
    };
    // A quote swallowed inside a value: the value ends at the quote after the 'x'.
    const std::string swallowed_quote = "<r b=\"\xE0\"x\"><c>";
    // An end tag swallowed inside text: every "<a>" nests one deeper than it seems.
    std::string swallowed_ends = "<r>";
    // The byte E0 announces three bytes, so the '<' and '/' after it are taken as part of one
    // character and the end tag is lost. Each repetition therefore opens a level that is never
    // closed, and the limit is passed although the tags look balanced.
    for (std::uint32_t i = 0; i < orx::xml::kMaxDocumentDepth + 1; ++i)
        swallowed_ends += "<a>\xE0</a>";
    // The swallowed quote comes with two elements of its own, r and c, so the maximum minus 2
    // further levels just fits and minus 1 is one too many. The other documents have r alone
    // around the levels, so there the maximum minus 1 fits. Read as UTF-8, the byte E9 would also
    // swallow the quote after it.
    const struct {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"quote after a declaration, deep enough", nested(declaration + swallowed_quote, "", "</c></r>", orx::xml::kMaxDocumentDepth - 2), true},
        {"quote after a declaration, too deep", nested(declaration + swallowed_quote, "", "</c></r>", orx::xml::kMaxDocumentDepth - 1), false},
        {"quote after a byte order mark, too deep", nested(bom + swallowed_quote, "", "</c></r>", orx::xml::kMaxDocumentDepth), false},
        {"end tags in text after a declaration", declaration + swallowed_ends, false},
        {"end tags in text without a declaration", "<r>" + nested("", "\xE0", "", orx::xml::kMaxDocumentDepth - 1) + "</r>", true},
        // Other encodings are read a byte at a time: the quote ends the value.
        {"a Latin-1 value, deep enough", nested(latin + "<r b=\"\xE9\">", "", "</r>", orx::xml::kMaxDocumentDepth - 1), true},
        {"a Latin-1 value, too deep", nested(latin + "<r b=\"\xE9\">", "", "</r>", orx::xml::kMaxDocumentDepth), false},
    };
    for (const auto& c : cases) {
        MemoryStream stream(c.text);
        orx::IStorage* storage = nullptr;
        orx::XmlParseErrorInfo info;
        const orx::result_t result =
            factory2_->OpenExistingFromIOWithErrorInfo(&stream, true, &storage, &info);
        Ref<orx::IStorage> held(storage);
        if (c.loads) {
            EXPECT_EQ(result, orx::sOk) << c.name;
            continue;
        }
        // Some of these documents are malformed as well, so the code alone would not prove the
        // point; the text checked next shows that the depth was the reason.
        EXPECT_EQ(result, orx::eMediaError) << c.name;
        EXPECT_EQ(info.text.view(), u"Elements nested too deeply") << c.name;
    }
}

// The parser compares each attribute with every one before it in its element: their number is
// bounded so that the parse time grows with the document's size only.
TEST_F(XmlStorageFactoryTest, ElementsWithTooManyAttributesAreRefused)
{
    // Numbered names keep the attributes distinct. A repeated name is an error in XML by itself
    // and would hide whether the number was the cause.
    const auto element = [](std::uint32_t attributes, const char* value) {
        std::string text = "<r";
        for (std::uint32_t i = 0; i < attributes; ++i)
            text += " a" + std::to_string(i) + "=\"" + value + "\"";
        return text + " />";
    };
    // The maximum loads and one more does not, at the root as well as one level down, so the count
    // is kept per element. The value with two '=' signs would double or triple a count that looked
    // at those signs alone.
    const struct {
        std::string text;
        bool loads;
    } cases[] = {
        {element(orx::xml::kMaxElementAttributes, "1"), true},
        {element(orx::xml::kMaxElementAttributes + 1, "1"), false},
        // A '=' inside a value is no attribute.
        {element(orx::xml::kMaxElementAttributes, "x=y=z"), true},
        {"<r>" + element(orx::xml::kMaxElementAttributes + 1, "1") + "</r>", false},
        {element(80000, "1"), false},
    };
    for (const auto& c : cases) {
        MemoryStream stream(c.text);
        orx::IStorage* storage = nullptr;
        orx::XmlParseErrorInfo info;
        const orx::result_t result =
            factory2_->OpenExistingFromIOWithErrorInfo(&stream, true, &storage, &info);
        Ref<orx::IStorage> held(storage);
        if (c.loads) {
            // A failure prints the document's length, because the text would fill the log.
            EXPECT_EQ(result, orx::sOk) << c.text.size();
            continue;
        }
        EXPECT_EQ(result, orx::eMediaError) << c.text.size();
        EXPECT_EQ(info.kind, orx::kXmlElementError);
        EXPECT_EQ(info.text.view(), u"Too many attributes in one element");
    }
}

TEST_F(XmlStorageFactoryTest, ParserDescriptionsMapToKinds)
{
    struct Case {
        const char* description;
        std::uint32_t kind;
    };
    // Kind 0 belongs to the text for no error, and a text that is not in the list falls back to 1,
    // as the last case shows. The others map by their exact wording, so the punctuation here
    // matters.
    const Case cases[] = {
        {"No error", 0},
        {"Error", 1},
        {"Failed to open file", 1},
        {"Memory allocation failed.", 1},
        {"Error parsing Unknown.", 1},
        {"Error null (0) or unexpected EOF found in input stream.", 1},
        {"Error parsing Declaration.", 2},
        {"Error parsing Element.", 3},
        {"Failed to read Element name", 4},
        {"Error reading Element value.", 5},
        {"Error reading Attributes.", 6},
        {"Error: empty tag.", 7},
        {"Error reading end tag.", 8},
        {"Error parsing Comment.", 9},
        {"Error parsing CDATA.", 10},
        {"Error document empty.", 11},
        {"anything else", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orx::xml::ParseErrorKind(c.description), c.kind) << c.description;
}

TEST_F(XmlStorageFactoryTest, ExistingStreamMustNotBeEmpty)
{
    MemoryStream stream;
    orx::IStorage* storage = nullptr;
    // OpenFromIO would start a new document in this writable empty stream; this call insists on an
    // existing one. An empty stream and one without an element fail with different codes.
    EXPECT_EQ(factory2_->OpenExistingFromIO(&stream, false, &storage), orx::eUnknownException);
    MemoryStream comment("<!-- c -->");
    EXPECT_EQ(factory2_->OpenExistingFromIO(&comment, false, &storage), orx::eMediaError);
    MemoryStream good("<r/>");
    ASSERT_EQ(factory2_->OpenExistingFromIO(&good, true, &storage), orx::sOk);
    Ref<orx::IStorage> held(storage);
    // The storage was opened read-only, so it can be read but refuses the change.
    EXPECT_EQ(SetNumber(*storage, "v", 1), orx::eUnspecifiedError);
}

TEST_F(XmlStorageFactoryTest, CreateOnIOStartsANamedDocument)
{
    MemoryStream stream("ignored");
    // An XML name cannot begin with a digit, so the root's tag gets a prefix instead of the name
    // being refused.
    const orx::string8_t name("1st");
    orx::IStorage* storage = nullptr;
    ASSERT_EQ(factory2_->CreateOnIO(&stream, &name, &storage), orx::sOk);
    // The old content is never looked at; it is replaced as a whole when the storage is released.
    EXPECT_EQ(stream.reads(), 0);
    storage->Release();
    EXPECT_EQ(stream.bytes(), "<item_1st />\n");

    MemoryStream unnamed;
    ASSERT_EQ(factory2_->CreateOnIO(&unnamed, nullptr, &storage), orx::sOk);
    storage->Release();
    EXPECT_EQ(unnamed.bytes(), "<root />\n");

    // A space cannot be mended by a prefix, so this name is refused.
    const orx::string8_t bad("a b");
    EXPECT_EQ(factory2_->CreateOnIO(&unnamed, &bad, &storage), orx::eInvalidArg);
}

TEST_F(XmlStorageFactoryTest, Text16TargetReceivesTheDocument)
{
    // The string is both source and target, so it has to outlive the storage. Its two characters
    // beyond ASCII show that the text survives the way into the document and back.
    orx::string_t text(u"<r s=\"\u00e9\u20ac\" />");
    orx::IStorage* storage = nullptr;
    ASSERT_EQ(factory_->OpenFromText16(&text, false, &storage), orx::sOk);
    Ref<orx::IStorage> root(storage);
    orx::Variant value;
    ASSERT_EQ(root->GetValue("s", &value, nullptr), orx::sOk);
    EXPECT_EQ(value.Get<orx::vtString16>()->view(), u"\u00e9\u20ac");
    ASSERT_EQ(SetNumber(*root, "n", 5), orx::sOk);
    ASSERT_EQ(root->Commit(), orx::sOk);
    EXPECT_EQ(text.view(), u"<r s=\"\u00e9\u20ac\" n=\"5\" />\n");

    // An empty string behaves like an empty stream: read-only it is an error, writable it receives
    // a new document on release.
    orx::string_t empty;
    EXPECT_EQ(factory_->OpenFromText16(&empty, true, &storage), orx::eUnspecifiedError);
    ASSERT_EQ(factory_->OpenFromText16(&empty, false, &storage), orx::sOk);
    storage->Release();
    EXPECT_EQ(empty.view(), u"<root />\n");
}

TEST_F(XmlStorageFactoryTest, StorageWithoutAllocatorIsNotMade)
{
    // The locator's own code is passed on, and it differs from the codes for bad text, so the
    // cause stays visible.
    locator_.Fail(orx::IAllocator::service_id, orx::eNotImplemented);
    orx::IStorage* storage = nullptr;
    EXPECT_EQ(factory_->OpenFromText("<r/>", &storage), orx::eNotImplemented);
    EXPECT_EQ(storage, nullptr);
}

TEST_F(XmlStorageFactoryTest, NullArgumentsAreRefused)
{
    orx::IStorage* storage = nullptr;
    MemoryStream stream;
    EXPECT_EQ(factory_->OpenFromText(nullptr, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory_->OpenFromText("<r/>", nullptr), orx::eInvalidArg);
    EXPECT_EQ(factory_->OpenFromFile(nullptr, false, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory_->OpenFromIO(nullptr, false, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory_->OpenFromText16(nullptr, false, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory2_->CreateOnIO(nullptr, nullptr, &storage), orx::eInvalidArg);
    // The stream is empty, which would otherwise give eUnknownException; the argument code shows
    // that the pointers are checked before the content.
    EXPECT_EQ(factory2_->OpenExistingFromIO(&stream, false, nullptr), orx::eInvalidArg);
}

}  // namespace
