/*
 * Exercises a storage tree that is kept as a text document: walking and changing nodes, converting
 * values, committing to a stream and coping with failures. Nodes are handles on one shared
 * document and keep its root alive. A change marks the document, and a commit from root or child
 * writes the whole text; with auto-commit the last release does so if the mark is still set. Many
 * tests therefore depend on the order in which references are reset before the stream is
 * inspected. Failures are injected through the stream and the allocator, usually after loading, so
 * that just the step under test meets them.
 */
#include "text_storage.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "istorage_child_removal.h"
#include "orx/file_io.h"
#include "orx/istorage_location.h"
#include "orx/ivalue_text_converter.h"
#include "orx/variant.h"
#include "temp_directory.h"
#include "text_test_fixture.h"

namespace {

using orx::IStorage;
using orx::Variant;
using orx_test::MemoryStream;
using orx_test::StorageRef;

class TextStorageTest : public orx_test::TextStorageFixture {
protected:
    // Adds an entry and hands its reference to the returned holder. Callers often drop the result
    // at once: that releases the handle, while the entry stays in the document. On failure the
    // test is marked failed and the holder is empty.
    static StorageRef<IStorage> NewChild(IStorage& parent, const char* name)
    {
        IStorage* child = nullptr;
        EXPECT_EQ(parent.CreateChild(name, &child), orx::sOk) << name;
        return StorageRef<IStorage>(child);
    }

    static StorageRef<IStorage> Child(IStorage& parent, const char* name)
    {
        IStorage* child = nullptr;
        EXPECT_EQ(parent.OpenChild(name, &child), orx::sOk) << name;
        return StorageRef<IStorage>(child);
    }

    // Returns the result unchecked, unlike the helpers that expect sOk, so that tests can also
    // assert a refusal. The number is stored as an unquoted token.
    static orx::result_t SetNumber(IStorage& node, const char* name, std::uint32_t number)
    {
        Variant value;
        value.Set<orx::vtUInt32>(number);
        return node.SetValue(name, &value, nullptr);
    }

    static orx::result_t SetText(IStorage& node, const char* name, const char* text)
    {
        Variant value;
        value.Set<orx::vtString8>(text);
        return node.SetValue(name, &value, nullptr);
    }

    static std::string TextOf(IStorage& node, const char* name)
    {
        Variant value;
        // Giving the variant a type first asks GetValue to convert to 8-bit text. An empty variant
        // would receive the type inferred from the document, which for quoted text is a 16-bit
        // string.
        value.Set<orx::vtString8>();
        EXPECT_EQ(node.GetValue(name, &value, nullptr), orx::sOk) << name;
        const orx::string8_t* text = value.Get<orx::vtString8>();
        return text ? std::string(text->data(), text->size()) : "?";
    }

    static std::string Name(IStorage& node)
    {
        char buffer[64];
        // The size goes in as the buffer's capacity and comes back as the length without the
        // terminating zero.
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(node.GetName(buffer, &size), orx::sOk);
        return std::string(buffer, size);
    }

    static std::uint32_t Children(IStorage& node)
    {
        // The odd start value keeps a call that leaves the count unset from passing as an empty
        // node.
        std::uint32_t count = 99;
        EXPECT_EQ(node.GetChildCount(&count), orx::sOk);
        return count;
    }

    static std::uint32_t Values(IStorage& node)
    {
        std::uint32_t count = 99;
        EXPECT_EQ(node.GetValueCount(&count), orx::sOk);
        return count;
    }

    // The query adds a reference, and the returned holder takes it over.
    static StorageRef<orx::IStorageChildRemoval> Removal(IStorage& node)
    {
        orx::IStorageChildRemoval* removal = nullptr;
        EXPECT_EQ(node.QueryInterface(orx::IStorageChildRemoval::interface_id,
                                      reinterpret_cast<void**>(&removal)),
                  orx::sOk);
        return StorageRef<orx::IStorageChildRemoval>(removal);
    }

    // The document's text after a commit, for a storage loaded with OneLine().
    static std::string Committed(IStorage& root, const MemoryStream& stream)
    {
        EXPECT_EQ(root.Commit(), orx::sOk);
        return stream.bytes();
    }

    // Negative values for both settings print the document with no line breaks or spaces, for
    // example {"c":{"t":"x"}}, which keeps expected texts short.
    static orx::TextStorageOptions OneLine()
    {
        orx::TextStorageOptions options;
        options.nestedIndent = -1;
        options.indentStep = -1;
        return options;
    }
};

TEST_F(TextStorageTest, LoadingNeedsAnObjectOrAnArray)
{
    const std::size_t blocks = allocator_.live_blocks();
    struct Case {
        std::string text;
        orx::result_t result;
    };
    // The texts null, 5 and "text" are well formed, but a storage needs a container at its root,
    // so they give eUnexpected. Broken texts give the reader's own codes.
    const Case cases[] = {
        {"[]", orx::sOk},
        {" {} ", orx::sOk},
        {"null", orx::eUnexpected},
        {"5", orx::eUnexpected},
        {"\"text\"", orx::eUnexpected},
        {"", orx::eInvalidState},
        {"{\"a\":[1,", orx::eInvalidState},
        {"{\"a\" 1}", orx::eUnexpected},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.text);
        StorageRef<IStorage> storage;
        // Auto-commit is on, so the release below would write if loading alone marked the document
        // as changed.
        EXPECT_EQ(Load(stream, &storage, false, nullptr, true), c.result) << c.text;
        if (c.result == orx::sOk) {
            EXPECT_EQ(Children(*storage), 0u);
            EXPECT_EQ(Values(*storage), 0u);
        } else {
            EXPECT_EQ(storage, nullptr);
        }
        storage.reset();
        // A failed load is released without writing anything.
        EXPECT_EQ(stream.bytes(), c.text);
        EXPECT_EQ(stream.refs(), 0u);
    }
    EXPECT_EQ(allocator_.live_blocks(), blocks);
}

TEST_F(TextStorageTest, LoadingStartsAtTheStreamsPositionAndIgnoresTrailingText)
{
    MemoryStream stream("junk{\"a\":\"x\"} and more");
    // The offset 4 skips the word junk; loading must begin there and not at the start of the
    // stream.
    ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 4, nullptr), orx::sOk);
    auto storage = Loaded(stream);
    EXPECT_EQ(TextOf(*storage, "a"), "x");
}

TEST_F(TextStorageTest, ArrayRootFromTheFirstItemName)
{
    MemoryStream stream;
    auto storage = Created(stream, nullptr);
    // A new root has no kind yet, and the first name decides it. A name of zeros only makes it an
    // array, after which a new item must name the next free position: with one item present "0001"
    // is accepted and "0002" is not.
    NewChild(*storage, "0000");
    IStorage* child = nullptr;
    EXPECT_EQ(storage->CreateChild("0002", &child), orx::eInvalidArg);
    NewChild(*storage, "0001");
    char name[8];
    std::uint32_t size = sizeof name;
    ASSERT_EQ(storage->GetChildName(1, name, &size), orx::sOk);
    EXPECT_EQ(std::string(name, size), "0001");
}

TEST_F(TextStorageTest, NodeCreationFromTheFirstName)
{
    MemoryStream stream;
    auto storage = Created(stream);
    IStorage* child = nullptr;
    // On a node whose kind is still open an empty name is refused, since it would settle neither
    // an array nor an object.
    EXPECT_EQ(storage->CreateChild("", &child), orx::eInvalidArg);
    EXPECT_EQ(storage->CreateChild(nullptr, &child), orx::eInvalidArg);
    Variant value;
    value.Set<orx::vtUInt32>(1);
    EXPECT_EQ(storage->SetValue("", &value, nullptr), orx::eInvalidArg);
    EXPECT_EQ(SetNumber(*storage, "0", 7), orx::sOk);  // zeros only: an array
    EXPECT_EQ(SetNumber(*storage, "x", 7), orx::eInvalidArg);
    EXPECT_EQ(SetNumber(*storage, "1", 8), orx::sOk);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "[\n  7,\n  8\n]");

    // The values 7 and 8 take positions 0 and 1, so the next item is 2; values and children share
    // one numbering when items are added.
    auto object = NewChild(*storage, "0002");
    EXPECT_EQ(SetNumber(*object, "", 1), orx::eInvalidArg);
    EXPECT_EQ(SetNumber(*object, "a", 1), orx::sOk);
    EXPECT_EQ(SetNumber(*object, "", 2), orx::sOk);  // on an object the empty name is a name
    EXPECT_EQ(Values(*object), 2u);
}

TEST_F(TextStorageTest, ValuesAreAppendedAndFoundFirstFirst)
{
    MemoryStream stream("{}");
    auto storage = Loaded(stream);
    // SetValue appends even when the name exists, and lookups take the first match. Deleting "n"
    // therefore uncovers the second value, and a third delete finds nothing.
    ASSERT_EQ(SetText(*storage, "n", "first"), orx::sOk);
    ASSERT_EQ(SetText(*storage, "n", "second"), orx::sOk);
    EXPECT_EQ(Values(*storage), 2u);
    EXPECT_EQ(TextOf(*storage, "n"), "first");
    ASSERT_EQ(storage->DeleteChild("n"), orx::sOk);
    EXPECT_EQ(TextOf(*storage, "n"), "second");
    EXPECT_EQ(storage->DeleteChild("n"), orx::sOk);
    EXPECT_EQ(storage->DeleteChild("n"), orx::eNotFound);
}

TEST_F(TextStorageTest, ArrayPositions)
{
    MemoryStream stream("[{},{}]");
    auto storage = Loaded(stream);
    // Deleting a well-formed position past the end is no error and returns sFalse, while a name
    // that is not a number is refused.
    EXPECT_EQ(storage->DeleteChild("5"), orx::sFalse);
    EXPECT_EQ(storage->DeleteChild("1a"), orx::eInvalidArg);
    // The pointer is preset to a live node without an added reference. A failed open has to
    // overwrite it with null and must not release it.
    IStorage* child = &*storage;
    EXPECT_EQ(storage->OpenChild("2", &child), orx::eNotFound);
    EXPECT_EQ(child, nullptr);
    auto second = Child(*storage, "1");
    // A node opened by name reports the name as the caller spelled it. One opened by index gets
    // the four-digit form, so the same item is "1" here and "0001" below.
    EXPECT_EQ(Name(*second), "1");
    IStorage* at = nullptr;
    ASSERT_EQ(storage->OpenChildAt(1, &at), orx::sOk);
    EXPECT_EQ(Name(*at), "0001");
    at->Release();
    EXPECT_EQ(storage->OpenChildAt(2, &at), orx::eNotFound);
    EXPECT_EQ(at, nullptr);
}

TEST_F(TextStorageTest, AFailedOpenLeavesNoOldPointerBehind)
{
    MemoryStream stream("{\"v\":1,\"c\":{}}");
    auto storage = Loaded(stream);
    // The name "v" exists but belongs to a value, so opening it as a child fails just like a
    // missing name.
    const struct {
        const char* name;
        orx::result_t result;
    } cases[] = {
        {nullptr, orx::eInvalidArg},
        {"missing", orx::eNotFound},
        {"v", orx::eNotFound},
    };
    for (const auto& c : cases) {
        IStorage* child = &*storage;
        EXPECT_EQ(storage->OpenChild(c.name, &child), c.result) << (c.name ? c.name : "null");
        EXPECT_EQ(child, nullptr) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(storage->OpenChild("c", nullptr), orx::eInvalidArg);
    IStorage* at = &*storage;
    // Child positions skip values: "c" is child 0 although it comes second in the text, so there
    // is no child 1.
    EXPECT_EQ(storage->OpenChildAt(1, &at), orx::eNotFound);
    EXPECT_EQ(at, nullptr);
}

TEST_F(TextStorageTest, NodesAnswerTheirInterfacesOnly)
{
    MemoryStream stream("{\"c\":{}}");
    auto storage = Loaded(stream);
    auto child = Child(*storage, "c");
    // Root and child nodes must behave alike, so the same checks run on both.
    for (IStorage* node : {&*storage, &*child}) {
        for (const orx::iid_t iid : {orx::iid_t{0}, IStorage::interface_id}) {
            void* out = nullptr;
            ASSERT_EQ(node->QueryInterface(iid, &out), orx::sOk);
            // Id 0 and the storage interface both give back the node's own pointer, which lets
            // callers compare identities. The Release that follows returns the query's reference.
            EXPECT_EQ(out, static_cast<void*>(node));
            node->Release();
        }
        orx::IStorageChildRemoval* removal = nullptr;
        ASSERT_EQ(node->QueryInterface(orx::IStorageChildRemoval::interface_id,
                                       reinterpret_cast<void**>(&removal)),
                  orx::sOk);
        ASSERT_NE(removal, nullptr);
        // A live node with no child at that position answers ePathNotFound; compare the code for
        // detached nodes in ChildIsRemovedByPositionAmongNamesakes.
        EXPECT_EQ(removal->DeleteChildAt(7), orx::ePathNotFound);
        removal->Release();
        void* out = &out;
        EXPECT_EQ(node->QueryInterface(orx::IStorageLocation::interface_id, &out),
                  orx::eNoInterface);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(TextStorageTest, AnUnfilledChildIsNullAndOpensEmpty)
{
    MemoryStream stream;
    {
        auto storage = Created(stream, nullptr);
        // The child is never given content, so its kind stays open and it is written as null.
        NewChild(*storage, "empty");
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    EXPECT_EQ(stream.bytes(), "{\n  \"empty\": null\n}");
    // Loading starts at the current position, so the stream is rewound after the commit.
    ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    auto loaded = Loaded(stream);
    // A null entry counts as a child and not as a value. It opens as a node with nothing in it,
    // where lookups report eNotFound.
    EXPECT_EQ(Children(*loaded), 1u);
    EXPECT_EQ(Values(*loaded), 0u);
    auto empty = Child(*loaded, "empty");
    EXPECT_EQ(Children(*empty), 0u);
    EXPECT_EQ(Values(*empty), 0u);
    Variant value;
    EXPECT_EQ(empty->GetValue("x", &value, nullptr), orx::eNotFound);
    EXPECT_EQ(empty->GetValueAt(0, &value, nullptr), orx::eNotFound);
    char name[8];
    std::uint32_t size = sizeof name;
    EXPECT_EQ(empty->GetChildName(0, name, &size), orx::eNotFound);
    EXPECT_EQ(empty->DeleteChild("x"), orx::eNotFound);
}

TEST_F(TextStorageTest, ValuesAndChildrenAreKeptApart)
{
    MemoryStream stream("{\"v\":1,\"c\":{\"w\":2},\"d\":[3]}");
    auto storage = Loaded(stream);
    // "c" and "d" are children, since objects and arrays count as such, and "v" is the one value.
    EXPECT_EQ(Children(*storage), 2u);
    EXPECT_EQ(Values(*storage), 1u);
    IStorage* child = nullptr;
    EXPECT_EQ(storage->OpenChild("v", &child), orx::eNotFound);
    Variant value;
    EXPECT_EQ(storage->GetValue("c", &value, nullptr), orx::eNotFound);
    EXPECT_EQ(storage->GetValue("missing", &value, nullptr), orx::eNotFound);

    char name[8];
    std::uint32_t size = sizeof name;
    // Values and children are indexed separately: "v" is value 0, "c" is child 0 and "d" is child
    // 1, whatever their places in the text.
    ASSERT_EQ(storage->GetValueName(0, name, &size), orx::sOk);
    EXPECT_EQ(std::string(name, size), "v");
    size = sizeof name;
    ASSERT_EQ(storage->GetChildName(1, name, &size), orx::sOk);
    EXPECT_EQ(std::string(name, size), "d");
    EXPECT_EQ(storage->GetValueName(1, name, &size), orx::eNotFound);

    ASSERT_EQ(storage->GetValueAt(0, &value, nullptr), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtUInt32>(), 1u);
    auto list = Child(*storage, "d");
    // Clearing drops the type left by the previous read, so the next read infers it again; an
    // unquoted 3 comes back as vtUInt32.
    value.Clear();
    ASSERT_EQ(list->GetValue("0", &value, nullptr), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtUInt32>(), 3u);
}

TEST_F(TextStorageTest, NameBufferProtocol)
{
    MemoryStream stream("{\"child\":{}}");
    auto storage = Loaded(stream);
    auto child = Child(*storage, "child");
    std::uint32_t size = 0;
    // A null buffer asks for the space needed, zero included: 5 letters give 6. A successful copy
    // then reports 5, the length without the zero.
    ASSERT_EQ(child->GetName(nullptr, &size), orx::sOk);
    EXPECT_EQ(size, 6u);
    char buffer[6];
    EXPECT_EQ(child->GetName(buffer, &size), orx::sOk);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(buffer, "child");
    // One byte short is refused, and the size is raised to the 6 bytes needed so that the caller
    // can retry.
    size = 5;
    EXPECT_EQ(child->GetName(buffer, &size), orx::eBufferTooSmall);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(child->GetName(buffer, nullptr), orx::eInvalidArg);
    // The root has an empty name, which still needs one byte for its zero.
    size = 0;
    ASSERT_EQ(storage->GetName(nullptr, &size), orx::sOk);
    EXPECT_EQ(size, 1u);
}

TEST_F(TextStorageTest, ByReferenceVariantsAndInferredTypes)
{
    MemoryStream stream("{\"n\":42,\"q\":\"42\",\"b\":true,\"d\":\"2010-01-02 03:04:05.000006\"}");
    auto storage = Loaded(stream);
    std::int32_t number = 0;
    Variant value;
    // With a by-reference variant the converted number lands in the caller's variable, and the
    // variant keeps its by-reference type.
    value.SetReference<orx::vtInt32>(&number);
    ASSERT_EQ(storage->GetValue("n", &value, nullptr), orx::sOk);
    EXPECT_EQ(value.type(), 0x4005u);
    EXPECT_EQ(number, 42);

    Variant inferred;
    // An empty variant takes its type from the text: a quoted 42 stays a string despite its
    // digits, whereas an unquoted true becomes a vtBool holding 1.
    ASSERT_EQ(storage->GetValue("q", &inferred, nullptr), orx::sOk);
    EXPECT_EQ(inferred.Get<orx::vtString16>()->view(), u"42");
    inferred.Clear();
    ASSERT_EQ(storage->GetValue("b", &inferred, nullptr), orx::sOk);
    EXPECT_EQ(*inferred.Get<orx::vtBool>(), 1);

    Variant date;
    // Presetting the date type makes GetValue parse the text as a date instead of returning a
    // string.
    date.ResetTo(orx::vtDateTime);
    ASSERT_EQ(storage->GetValue("d", &date, nullptr), orx::sOk);
    // The unit is 100 nanoseconds, so the six microseconds at the end of the text are the 60 at
    // the end of the second term.
    EXPECT_EQ(*date.Get<orx::vtDateTime>(), 116444736000000000 + 12624014450000060);
}

TEST_F(TextStorageTest, FailedConversionsStoreNothing)
{
    MemoryStream stream("{\"old\":\"1600-01-01 00:00:00.000000\"}");
    auto storage = Loaded(stream);
    Variant empty;
    // A variant without a type has nothing to print, and a date of -2 is out of range. Neither
    // failure may append an entry, so the count below is still the one value that was loaded.
    EXPECT_EQ(storage->SetValue("e", &empty, nullptr), orx::eNotInitialized);
    Variant early;
    early.Set<orx::vtDateTime>(-2);
    EXPECT_EQ(storage->SetValue("d", &early, nullptr), orx::eInvalidArg);
    EXPECT_EQ(Values(*storage), 1u);
    EXPECT_EQ(storage->SetValue("x", nullptr, nullptr), orx::eInvalidArg);

    Variant date;
    date.ResetTo(orx::vtDateTime);
    // The date range also holds when reading: text for the year 1600 is refused rather than turned
    // into a number.
    EXPECT_EQ(storage->GetValue("old", &date, nullptr), orx::eInvalidArg);
}

TEST_F(TextStorageTest, SkipUniqueIdDropsExactlyThatName)
{
    orx::TextStorageOptions options;
    options.skipUniqueId = 1;
    MemoryStream stream;
    auto storage = Created(stream, &options);
    // The dropped name still reports success, so a caller cannot tell from the result that nothing
    // was stored.
    EXPECT_EQ(SetNumber(*storage, "unique_id", 1), orx::sOk);
    EXPECT_EQ(Values(*storage), 0u);
    // One character more or one less is an ordinary name, which rules out a prefix comparison.
    EXPECT_EQ(SetNumber(*storage, "unique_idx", 2), orx::sOk);
    EXPECT_EQ(SetNumber(*storage, "unique_i", 3), orx::sOk);
    EXPECT_EQ(Values(*storage), 2u);

    auto child = NewChild(*storage, "c");
    // The option belongs to the whole document, so it applies in child nodes too.
    EXPECT_EQ(SetNumber(*child, "unique_id", 4), orx::sOk);
    EXPECT_EQ(Values(*child), 0u);
}

TEST_F(TextStorageTest, ReadOnlyStorageChangesInMemoryButNeverCommits)
{
    MemoryStream stream("{\"a\":1}");
    StorageRef<IStorage> storage;
    ASSERT_EQ(Load(stream, &storage, true, nullptr, true), orx::sOk);
    // A read-only storage holds no reference to the stream once it is loaded, so it has nothing to
    // write to later.
    EXPECT_EQ(stream.refs(), 0u);
    EXPECT_EQ(SetNumber(*storage, "b", 2), orx::sOk);
    NewChild(*storage, "c");
    EXPECT_EQ(storage->DeleteChild("a"), orx::sOk);
    // "b" was added and "a" removed, leaving one value; "c" is a child and does not count.
    EXPECT_EQ(Values(*storage), 1u);
    // Commit is refused outright. Auto-commit was requested at loading as well, and the release
    // below still must not write.
    EXPECT_EQ(storage->Commit(), orx::eInvalidState);
    storage.reset();
    EXPECT_EQ(stream.bytes(), "{\"a\":1}");
    EXPECT_EQ(stream.writes(), 0);
}

TEST_F(TextStorageTest, AutoCommitOfANewStorageWritesAnEmptyObject)
{
    MemoryStream stream;
    // A new storage counts as changed from the start, so releasing it untouched writes a document.
    // A root whose kind was never settled is written as an empty object, not as null.
    Created(stream, nullptr, true).reset();
    EXPECT_EQ(stream.bytes(), "{\n\n}");
    EXPECT_EQ(stream.refs(), 0u);
}

TEST_F(TextStorageTest, AChangeIsMarkedEvenWhenItFails)
{
    MemoryStream stream("{\"a\":1}");
    StorageRef<IStorage> storage;
    ASSERT_EQ(Load(stream, &storage, false, nullptr, true), orx::sOk);
    storage.reset();
    EXPECT_EQ(stream.bytes(), "{\"a\":1}");  // loaded and unchanged: not written

    ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    ASSERT_EQ(Load(stream, &storage, false, nullptr, true), orx::sOk);
    // The delete fails, yet the document is marked as changed. The rewrite at release shows in the
    // white space alone: the compact text comes back in the default layout.
    EXPECT_EQ(storage->DeleteChild("missing"), orx::eNotFound);
    storage.reset();
    EXPECT_EQ(stream.bytes(), "{\n  \"a\": 1\n}");
}

TEST_F(TextStorageTest, CommitFromAnyNodeClearsTheMark)
{
    MemoryStream stream;
    const orx::TextStorageOptions options = OneLine();
    orx::IStorage* raw = nullptr;
    ASSERT_EQ(factory_->CreateStorage(&stream, &options, true, &raw), orx::sOk);
    // The holder takes over the reference that CreateStorage returned, so nothing is released by
    // hand.
    StorageRef<IStorage> storage(raw);
    auto child = NewChild(*storage, "c");
    ASSERT_EQ(SetText(*child, "t", "a\"b"), orx::sOk);
    // A commit on the child writes the whole document from the root, not just the child's part.
    ASSERT_EQ(child->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "{\"c\":{\"t\":\"a\\\"b\"}}");
    EXPECT_EQ(stream.flushes(), 1);
    child.reset();
    storage.reset();
    EXPECT_EQ(stream.flushes(), 1);  // nothing changed since the commit
}

TEST_F(TextStorageTest, ACommittedDocumentLoadsBackTheSameTree)
{
    MemoryStream stream;
    {
        auto storage = Created(stream);
        // The line feed and the slash are escaped when written and must come back as plain
        // characters.
        ASSERT_EQ(SetText(*storage, "text", "line\nbreak/slash"), orx::sOk);
        ASSERT_EQ(SetNumber(*storage, "n", 5), orx::sOk);
        auto list = NewChild(*storage, "list");
        // This item is never filled and is written as null, yet it still counts as one of the two
        // children after loading.
        NewChild(*list, "0000");
        auto second = NewChild(*list, "0001");
        ASSERT_EQ(SetNumber(*second, "x", 1), orx::sOk);
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    const std::string first = stream.bytes();
    ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    auto loaded = Loaded(stream);
    EXPECT_EQ(TextOf(*loaded, "text"), "line\nbreak/slash");
    auto list = Child(*loaded, "list");
    EXPECT_EQ(Children(*list), 2u);
    // Adding and removing a value leaves the same tree but marks it as changed. The commit must
    // then reproduce the same bytes, replacing the old text and not adding to it.
    ASSERT_EQ(SetNumber(*loaded, "more", 6), orx::sOk);
    ASSERT_EQ(loaded->DeleteChild("more"), orx::sOk);
    ASSERT_EQ(loaded->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), first);
}

// Converts every value to the text "<" + its number + ">" and reads texts back as their length.
class BracketConverter final : public orx::IValueTextConverter {
public:
    // On entry size is the buffer's capacity. If text and zero do not fit, it is set to the bytes
    // needed and eBufferTooSmall asks for a retry; on success it becomes the length without the
    // zero.
    orx::result_t ToText(const Variant* value, char* buffer, std::uint32_t* size) override
    {
        ++calls;
        if (fail_with != orx::sOk)
            return fail_with;
        const std::string text = "<" + std::to_string(*value->Get<orx::vtUInt32>()) + ">";
        if (*size < text.size() + 1) {
            *size = static_cast<std::uint32_t>(text.size() + 1);
            return orx::eBufferTooSmall;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *size = static_cast<std::uint32_t>(text.size());
        return orx::sOk;
    }
    orx::result_t FromText(const char* text, std::uint32_t length, Variant* value) override
    {
        // The text itself is stored before read_result is returned, so the variant is filled even
        // when a failure is reported. The test below relies on that.
        value->Set<orx::vtString8>(text, length);
        return read_result;
    }

    // Counts calls of ToText only, retries included, so the test can tell whether a first buffer
    // was large enough.
    int calls = 0;
    orx::result_t fail_with = orx::sOk;
    orx::result_t read_result = orx::sOk;
};

TEST_F(TextStorageTest, ConvertersReplaceTheOwnConversion)
{
    MemoryStream stream;
    auto storage = Created(stream);
    BracketConverter converter;
    Variant value;
    value.Set<orx::vtUInt32>(7);
    ASSERT_EQ(storage->SetValue("short", &value, &converter), orx::sOk);
    EXPECT_EQ(converter.calls, 1);
    value.Set<orx::vtUInt32>(4000000000u);
    // "<4000000000>" needs 13 bytes: fits the first buffer; a longer text grows it once.
    ASSERT_EQ(storage->SetValue("fits", &value, &converter), orx::sOk);
    // One further call for the second value means that it needed no retry.
    EXPECT_EQ(converter.calls, 2);

    Variant read;
    ASSERT_EQ(storage->GetValue("short", &read, &converter), orx::sOk);
    EXPECT_EQ(read.Get<orx::vtString8>()->view(), "<7>");
    converter.read_result = orx::eAccessDenied;
    // The converter's failure is passed on unchanged, and what it had put into the variant stays
    // there.
    EXPECT_EQ(storage->GetValueAt(1, &read, &converter), orx::eAccessDenied);
    EXPECT_EQ(read.Get<orx::vtString8>()->view(), "<4000000000>");

    // When ToText fails, its code is returned and no entry is appended, so the two earlier values
    // remain the only ones.
    converter.fail_with = orx::eAccessDenied;
    EXPECT_EQ(storage->SetValue("failed", &value, &converter), orx::eAccessDenied);
    EXPECT_EQ(Values(*storage), 2u);

    // Converted texts are quoted.
    ASSERT_EQ(storage->Commit(), orx::sOk);
    EXPECT_NE(stream.bytes().find("\"short\": \"<7>\""), std::string::npos);
}

// Produces a fixed 40-character text that does not fit the first buffer, and records the capacity
// offered on each call.
class LongConverter final : public orx::IValueTextConverter {
public:
    orx::result_t ToText(const Variant*, char* buffer, std::uint32_t* size) override
    {
        sizes.push_back(*size);
        if (*size < text.size() + 1) {
            *size = static_cast<std::uint32_t>(text.size() + 1);
            // Reports 41 bytes, the 40 characters and the zero, which is the size the storage is
            // expected to offer next.
            return orx::eBufferTooSmall;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        // Some converters leave *size at the capacity: only the text up to its zero counts.
        return orx::sOk;
    }
    orx::result_t FromText(const char*, std::uint32_t, Variant*) override { return orx::sOk; }

    std::string text = std::string(40, 'x');
    std::vector<std::uint32_t> sizes;
};

TEST_F(TextStorageTest, AConverterAsksOnceForALargerBuffer)
{
    MemoryStream stream;
    auto storage = Created(stream);
    LongConverter converter;
    Variant value;
    value.Set<orx::vtUInt32>(1);
    ASSERT_EQ(storage->SetValue("long", &value, &converter), orx::sOk);
    // The first attempt offers 15 bytes, and the second offers exactly the 41 that were asked for.
    EXPECT_EQ(converter.sizes, (std::vector<std::uint32_t>{15, 41}));
    // On success the converter left the size at 41, so getting 40 characters back shows that the
    // stored length comes from the terminating zero.
    EXPECT_EQ(TextOf(*storage, "long"), converter.text);
}

// A child keeps the document alive: released after the root it still works.
TEST_F(TextStorageTest, ChildrenHoldTheirRoot)
{
    const std::size_t blocks = allocator_.live_blocks();
    MemoryStream stream("{\"c\":{\"v\":\"x\"}}");
    StorageRef<IStorage> storage;
    ASSERT_EQ(Load(stream, &storage, false, nullptr, true), orx::sOk);
    auto child = Child(*storage, "c");
    // This drops the caller's reference only. The child still holds the root, so no write happens
    // yet and the stream stays referenced until the child is released.
    storage.reset();
    EXPECT_EQ(TextOf(*child, "v"), "x");
    ASSERT_EQ(SetText(*child, "w", "y"), orx::sOk);
    EXPECT_EQ(stream.refs(), 1u);
    child.reset();
    // The last release was the root's: the auto-commit ran then.
    EXPECT_EQ(stream.bytes(),
              "{\n  \"c\": {\n        \"v\": \"x\",\n        \"w\": \"y\"\n      }\n}");
    EXPECT_EQ(stream.refs(), 0u);
    EXPECT_EQ(allocator_.live_blocks(), blocks);
}

TEST_F(TextStorageTest, NodesOfADeletedEntryAreDetached)
{
    MemoryStream stream("{\"keep\":{},\"gone\":{\"inner\":{\"v\":1},\"list\":[{}]},\"after\":{}}");
    auto storage = Loaded(stream);
    auto keep = Child(*storage, "keep");
    // Handles are taken at several depths, one of them inside an array, and on the neighbours
    // before and after the entry to be deleted.
    auto gone = Child(*storage, "gone");
    auto inner = Child(*gone, "inner");
    auto list = Child(*gone, "list");
    auto item = Child(*list, "0");
    auto after = Child(*storage, "after");

    ASSERT_EQ(storage->DeleteChild("gone"), orx::sOk);
    // Handles into the deleted part stay valid objects, but calls on them report eNotFound instead
    // of reaching for nodes that have been freed.
    for (IStorage* detached : {gone.get(), inner.get(), list.get(), item.get()}) {
        std::uint32_t count = 0;
        EXPECT_EQ(detached->GetChildCount(&count), orx::eNotFound);
        EXPECT_EQ(detached->GetValueCount(&count), orx::eNotFound);
        Variant value;
        EXPECT_EQ(detached->GetValue("v", &value, nullptr), orx::eNotFound);
        EXPECT_EQ(SetNumber(*detached, "v", 1), orx::eNotFound);
        IStorage* child = nullptr;
        EXPECT_EQ(detached->CreateChild("x", &child), orx::eNotFound);
        EXPECT_EQ(detached->OpenChildAt(0, &child), orx::eNotFound);
    }
    // The neighbours must keep working, including the one behind the deleted entry, whose place in
    // the document has moved up.
    EXPECT_EQ(SetNumber(*keep, "v", 1), orx::sOk);
    EXPECT_EQ(SetNumber(*after, "v", 2), orx::sOk);
    EXPECT_EQ(Children(*storage), 2u);
}

TEST_F(TextStorageTest, ChildIsRemovedByPositionAmongNamesakes)
{
    MemoryStream stream("{\"n\":{\"a\":0},\"v\":1,\"n\":{\"a\":1,\"below\":{}},\"n\":null}");
    const orx::TextStorageOptions options = OneLine();
    StorageRef<IStorage> storage;
    ASSERT_EQ(Load(stream, &storage, false, &options), orx::sOk);
    IStorage* second = nullptr;
    // Opening by name would find the first "n", so the second is reached by its child position.
    // The children are the three entries named "n", at 0, 1 and 2; the value "v" takes no
    // position.
    ASSERT_EQ(storage->OpenChildAt(1, &second), orx::sOk);
    StorageRef<IStorage> doomed(second);
    auto below = Child(*doomed, "below");
    auto first = Child(*storage, "n");
    auto removal = Removal(*storage);

    ASSERT_EQ(removal->DeleteChildAt(1), orx::sOk);
    EXPECT_EQ(Committed(*storage, stream), "{\"n\":{\"a\":0},\"v\":1,\"n\":null}");
    for (IStorage* detached : {doomed.get(), below.get()}) {
        std::uint32_t count = 0;
        EXPECT_EQ(detached->GetChildCount(&count), orx::eNotFound);
        EXPECT_EQ(SetNumber(*detached, "v", 1), orx::eNotFound);
        // A detached node still answers the query for the removal interface, but the call gives
        // eNotFound. A live node without such a child gives ePathNotFound.
        EXPECT_EQ(Removal(*detached)->DeleteChildAt(0), orx::eNotFound);
    }
    EXPECT_EQ(SetNumber(*first, "b", 2), orx::sOk);
    // An entry that holds nothing yet is a child as well; values are never children.
    ASSERT_EQ(removal->DeleteChildAt(1), orx::sOk);
    // With the null entry gone as well, one child is left at position 0, and the value "v" is not
    // offered in its place.
    EXPECT_EQ(removal->DeleteChildAt(1), orx::ePathNotFound);
    EXPECT_EQ(Committed(*storage, stream), "{\"n\":{\"a\":0,\"b\":2},\"v\":1}");

    MemoryStream list_stream("[{\"i\":0},7,{\"i\":2}]");
    StorageRef<IStorage> list;
    ASSERT_EQ(Load(list_stream, &list, false, &options), orx::sOk);
    // In an array too the position counts children alone, so index 0 here is the first object and
    // the value 7 is kept.
    ASSERT_EQ(Removal(*list)->DeleteChildAt(0), orx::sOk);
    EXPECT_EQ(Committed(*list, list_stream), "[7,{\"i\":2}]");
    auto empty = NewChild(*storage, "fresh");
    EXPECT_EQ(Removal(*empty)->DeleteChildAt(0), orx::ePathNotFound);
}

TEST_F(TextStorageTest, CommitWritesShortWritesInFull)
{
    MemoryStream stream("{\"old\":1}");
    auto storage = Loaded(stream);
    ASSERT_EQ(SetText(*storage, "new", "a value long enough for several chunks"), orx::sOk);
    // The limits are set after loading, so they affect the commit alone. A write may now take as
    // few as 3 bytes, and the commit has to go on until the whole text is stored.
    stream.LimitWriteChunk(3);
    stream.LimitReadChunk(2);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(),
              "{\n  \"old\": 1,\n  \"new\": \"a value long enough for several chunks\"\n}");
}

TEST_F(TextStorageTest, AFailedCommitKeepsTheStoredDocument)
{
    // This text is 56 bytes long. The longer replacement passes 60 bytes, while the shorter one
    // has just 14 in the default layout, so the failing offsets below fall beyond the old end in
    // one case and inside the new text in the other.
    const std::string old = "{\"old\":1,\"gone\":\"a value that a shorter document drops\"}";
    struct Case {
        const char* what;
        bool longer;  // the new document is longer than the old one, else shorter
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*fail)(MemoryStream&);
        orx::result_t result;
    };
    const Case cases[] = {
        {"full device", true, [](MemoryStream& s) { s.LimitCapacity(60); }, orx::eOutOfSpace},
        {"write error", true,
         [](MemoryStream& s) {
             // Small chunks let some pieces succeed before the failing offset, so the commit has
             // already changed the stream and must put the old bytes back.
             s.LimitWriteChunk(4);
             s.FailWriteAt(60, orx::eAccessDenied);
         },
         orx::eAccessDenied},
        {"write error early", false,
         [](MemoryStream& s) {
             s.LimitWriteChunk(4);
             s.FailWriteAt(8, orx::eAccessDenied);
         },
         orx::eAccessDenied},
        {"cut refused", false, [](MemoryStream& s) { s.FailSetSize(orx::eAccessDenied); },
         orx::eAccessDenied},
        {"flush error", true, [](MemoryStream& s) { s.FailFlush(orx::eMediaError); },
         orx::eMediaError},
        {"flush error", false, [](MemoryStream& s) { s.FailFlush(orx::eMediaError); },
         orx::eMediaError},
    };
    for (const Case& c : cases) {
        MemoryStream stream(old);
        StorageRef<IStorage> storage;
        ASSERT_EQ(Load(stream, &storage, false, nullptr, true), orx::sOk);
        if (c.longer)
            ASSERT_EQ(SetText(*storage, "new", "a text that makes the document longer"), orx::sOk);
        else
            ASSERT_EQ(storage->DeleteChild("gone"), orx::sOk);
        // The failure is armed after loading and changing, so the commit is the first step to meet
        // it.
        c.fail(stream);
        EXPECT_EQ(storage->Commit(), c.result) << c.what;
        // Whatever the stage of the failure, be it writing, cutting the tail or flushing, the
        // stream must hold the old text again.
        EXPECT_EQ(stream.bytes(), old) << c.what;
        // Still changed: the release tries once more.
        const int writes = stream.writes();
        storage.reset();
        EXPECT_GT(stream.writes(), writes) << c.what;
    }
}

TEST_F(TextStorageTest, APrintingFailureLeavesTheStreamUntouched)
{
    MemoryStream stream("{\"old\":1}");
    auto storage = Loaded(stream);
    ASSERT_EQ(SetText(*storage, "new", "a text too long for the inline buffer of a string"),
              orx::sOk);
    // The change is already in the tree, so what fails now is building the text to be written.
    // That happens in full before the first write, which is why the stream sees none.
    allocator_.FailAllAllocs();
    EXPECT_EQ(storage->Commit(), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    EXPECT_EQ(stream.writes(), 0);
    EXPECT_EQ(stream.bytes(), "{\"old\":1}");
}

// Keeping the old document must not need more than the plain commit needs: a stream that can
// no longer be read is committed without keeping it.
TEST_F(TextStorageTest, AnUnreadableOldDocumentIsReplacedWithoutBeingKept)
{
    MemoryStream stream("{\"old\":1}");
    auto storage = Loaded(stream);
    ASSERT_EQ(SetNumber(*storage, "n", 2), orx::sOk);
    // Reading fails from here on, after the document was loaded, so the commit cannot fetch the
    // old bytes to keep them.
    stream.FailRead(orx::eAccessDenied);
    EXPECT_EQ(storage->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), "{\n  \"old\": 1,\n  \"n\": 2\n}");
    // Nothing to put back: a failing write reports its code and leaves what it wrote.
    ASSERT_EQ(SetNumber(*storage, "n", 3), orx::sOk);
    stream.FailWriteAt(0, orx::eMediaError);
    EXPECT_EQ(storage->Commit(), orx::eMediaError);
}

TEST_F(TextStorageTest, OverAFileStream)
{
    orx_test::TempDirectory directory;
    const std::string path = directory.File("store.txt");
    // The old file is over 200 bytes, far longer than what replaces it, so leftovers would show if
    // the file were not cut.
    orx_test::WriteFile(path, "{\"old\":\"" + std::string(200, 'o') + "\"}");
    // Each call makes a new file object on the same path and hands its reference to the holder.
    auto open = [&] {
        StorageRef<orx::detail::FileIO> file(orx::detail::FileIO::Create());
        EXPECT_EQ(orx::detail::FileIO::OpenUtf8(file->descriptor(), path.c_str(),
                                                orx::detail::FileIO::kAccessRead |
                                                    orx::detail::FileIO::kAccessWrite,
                                                orx::detail::FileIO::kOpenExisting),
                  orx::sOk);
        return file;
    };
    {
        auto file = open();
        orx::IStorage* raw = nullptr;
        ASSERT_EQ(factory_->LoadStorage(file.get(), false, nullptr, true, &raw), orx::sOk);
        StorageRef<IStorage> storage(raw);
        // There is no explicit commit: auto-commit writes when the storage leaves this scope. It
        // was declared after the file holder, so it is released first.
        ASSERT_EQ(storage->DeleteChild("old"), orx::sOk);
        ASSERT_EQ(SetText(*storage, "new", "short"), orx::sOk);
    }
    // The shorter document replaced the whole file.
    EXPECT_EQ(orx_test::ReadFile(path), "{\n  \"new\": \"short\"\n}");
    auto file = open();
    orx::IStorage* raw = nullptr;
    // The second load is read-only and without auto-commit; it just proves that the stored text
    // can be read back.
    ASSERT_EQ(factory_->LoadStorage(file.get(), true, nullptr, false, &raw), orx::sOk);
    StorageRef<IStorage> storage(raw);
    EXPECT_EQ(TextOf(*storage, "new"), "short");
}

TEST_F(TextStorageTest, AStorageFailingToMakeItsPartsLeaksNothing)
{
    const std::size_t blocks = allocator_.live_blocks();
    MemoryStream stream(
        "{\"a\":{\"b\":[1,2,\"three\"]},\"c\":\"a longer text than the inline one\"}");
    // Fails the first allocation, then the second, and so on, until loading needs fewer
    // allocations than n and succeeds. Each point of failure along the way has to report
    // eOutOfMemory.
    for (int n = 1; n < 40; ++n) {
        allocator_.FailAllocAt(n);
        StorageRef<IStorage> storage;
        const orx::result_t loaded = Load(stream, &storage);
        allocator_.FailAllocAt(0);
        if (orx::Succeeded(loaded))
            break;
        EXPECT_EQ(loaded, orx::eOutOfMemory) << n;
        // A failed load may have consumed part of the text, so the next round starts from the
        // beginning again.
        ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    }
    // Checked after the loop, so it covers the partial trees of the failed rounds as well as the
    // storage from the successful one, which was released on leaving the loop.
    EXPECT_EQ(allocator_.live_blocks(), blocks);
    EXPECT_EQ(stream.refs(), 0u);
}

}  // namespace
