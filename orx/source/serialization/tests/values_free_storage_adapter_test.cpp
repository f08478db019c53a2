/*
 * Exercises an adapter that lays values and child nodes over an inner storage, mostly an XML
 * document held in a memory stream. The fixture opens that stream writable and wraps the storage
 * in an adapter; tests write through the adapter, then compare the committed text or read back by
 * name and index. A parameterized variant repeats some tests with few and with many sibling
 * values, since a large node is answered from cached listings. Some tests use a memory storage
 * instead to provoke refusals and failures, and the last drives the storage serializer through the
 * adapter both ways.
 */
#include "values_free_storage_adapter.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "istorage_child_removal.h"
#include "orx/generated_meta_info_ops.h"
#include "orx/istorage_adapter_options.h"
#include "orx/istorage_location.h"
#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/meta_info.h"
#include "orx/module_object_count.h"
#include "orx/variant.h"
#include "orx_test/memory_storage.h"
#include "orx_test/memory_stream.h"
#include "orx_test/plain_vector_ops.h"
#include "orx_test/table_meta_info_provider.h"
#include "storage_serializer.h"
#include "xml_test_fixture.h"

namespace {

// A described list of plain values, as the storage serializer writes containers.
struct NumberRecord {
    orx::vector_t<std::int32_t> values;
};
// The size given is that of the whole vector, not of one number; the elements are reached through
// the vector operations. The end marker has to stay last, because the table carries no count.
const orx::MetaInfoField kNumberRecordFields[] = {
    {orx::type_code::kInt32, "values", orx::type_word::kContainer, 0,
     sizeof(orx::vector_t<std::int32_t>), nullptr, nullptr,
     &orx_test::kPlainVectorOps<std::int32_t>, 0},
    orx::kFieldTableEnd,
};
// The round-trip test expects this record's serialization_id as the unique_id attribute of the
// root element.
const orx::MetaInfo kNumberRecord{0x7E570F01, "Numbers", sizeof(NumberRecord),
                                  kNumberRecordFields,
                                  &orx::detail::kGeneratedMetaInfoOps<NumberRecord>};

using orx_test::MemoryStream;
using orx_test::Ref;

// Sibling counts on both sides of the size from which the adapter caches its listings.
constexpr std::uint32_t kFewSiblings = 5;
// MissingNamesGiveTheMissingCodes puts the boundary at 32 siblings, so 5 lies below it and 40
// above. If the boundary moves past either number, both parameters exercise the same path and that
// test's expectation has to move too.
constexpr std::uint32_t kManySiblings = 40;

// Members are destroyed in reverse order of declaration: first the adapter, then the XML storage
// under it, then the factory, and the stream last. Keep that order, because the storage still uses
// the stream until it is released.
class AdapterTest : public orx_test::XmlFixture {
protected:
    // A constructor cannot use the ASSERT macros, which return from the function, so the checks
    // here are EXPECT and a failed setup does not stop the test by itself.
    AdapterTest()
    {
        adapters_ = Make<orx::ValuesFreeStorageAdapterFactory,
                         orx::IValuesFreeStorageAdapterFactory>();
        orx::IStorage* storage = nullptr;
        // The false asks for a writable storage; with a read-only one the writes in the tests
        // would be refused.
        EXPECT_EQ(factory_->OpenFromIO(&stream_, false, &storage), orx::sOk);
        xml_.reset(storage);
        adapter_ = Adapt(*xml_);
    }

    Ref<orx::IStorage> Adapt(orx::IStorage& inner)
    {
        // The raw pointer comes back with a reference that the returned Ref takes over, so callers
        // never release an adapter by hand.
        orx::IStorage* adapter = nullptr;
        EXPECT_EQ(adapters_->CreateAdapter(&inner, &adapter), orx::sOk);
        return Ref<orx::IStorage>(adapter);
    }

    // The document as committed through the adapter.
    std::string Document()
    {
        // Committing first matters: changes live in the tree until then, and the stream would
        // still show the previous text. It covers the fixture's own stream, not storages that a
        // test opens for itself.
        EXPECT_EQ(adapter_->Commit(), orx::sOk);
        return stream_.bytes();
    }

    static std::uint32_t ReadUInt(orx::IStorage& node, const char* name)
    {
        // A failed read is reported with the value's name and yields 0, so expect a second failure
        // from the caller's comparison unless it also expects 0.
        std::uint32_t value = 0;
        EXPECT_EQ(Read<orx::vtUInt32>(node, name, &value), orx::sOk) << name;
        return value;
    }

    // An adapter over a read-only XML document; the stream must outlive it.
    Ref<orx::IStorage> AdaptText(MemoryStream& stream)
    {
        // The local reference to the XML storage ends with this function, so the returned adapter
        // must keep the tree alive by a reference of its own.
        orx::IStorage* xml = nullptr;
        EXPECT_EQ(factory_->OpenFromIO(&stream, true, &xml), orx::sOk);
        Ref<orx::IStorage> inner(xml);
        return Adapt(*inner);
    }

    static std::uint32_t ValueCount(orx::IStorage& node)
    {
        std::uint32_t count = 0;
        EXPECT_EQ(node.GetValueCount(&count), orx::sOk);
        return count;
    }

    static std::uint32_t ChildCount(orx::IStorage& node)
    {
        std::uint32_t count = 0;
        EXPECT_EQ(node.GetChildCount(&count), orx::sOk);
        return count;
    }

    static std::string ValueName(orx::IStorage& node, std::uint32_t index)
    {
        char buffer[64];
        // The size goes in as the buffer's capacity and comes back as the length without the
        // terminator, which is why the string is built from both. 64 bytes leave room for names of
        // up to 63 characters.
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(node.GetValueName(index, buffer, &size), orx::sOk) << index;
        return std::string(buffer, size);
    }

    static std::string ChildName(orx::IStorage& node, std::uint32_t index)
    {
        char buffer[64];
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(node.GetChildName(index, buffer, &size), orx::sOk) << index;
        return std::string(buffer, size);
    }

    // Values named "s0", "s1", ... that make the node as large as wanted.
    static void AddSiblings(orx::IStorage& node, std::uint32_t count)
    {
        // Each value equals its index, so s3 holds 3. The ASSERT leaves this helper only; the
        // calling test goes on after a failure, and its count checks then fail as well.
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(Write<orx::vtUInt32>(node, ("s" + std::to_string(i)).c_str(), i), orx::sOk);
    }

    // The starting document is a bare root element, so counts begin at zero and the expected texts
    // contain just what a test wrote.
    MemoryStream stream_{"<root/>"};
    Ref<orx::IValuesFreeStorageAdapterFactory> adapters_;
    Ref<orx::IStorage> xml_;
    Ref<orx::IStorage> adapter_;
};

// The parameter is the number of sibling values added before the behaviour under test, so each
// such test runs once below and once above the caching size.
class AdapterSizeTest : public AdapterTest, public ::testing::WithParamInterface<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(FewAndManySiblings, AdapterSizeTest,
                         ::testing::Values(kFewSiblings, kManySiblings));

TEST_F(AdapterTest, NamedValueIsAnElementWithText)
{
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "timeout", 30), orx::sOk);
    EXPECT_EQ(Document(), "<root>\n    <timeout>30</timeout>\n</root>\n");
    EXPECT_EQ(ValueCount(*adapter_), 1u);
    EXPECT_EQ(ChildCount(*adapter_), 0u);
    // The element's tag is the value's name, and an element holding just text counts as a value
    // and not as a child.
    EXPECT_EQ(ValueName(*adapter_, 0), "timeout");
    EXPECT_EQ(ReadUInt(*adapter_, "timeout"), 30u);
}

TEST_F(AdapterTest, NumberedValuesAreItems)
{
    ASSERT_EQ(Write<orx::vtString8>(*adapter_, "0000", orx::string8_t("a")), orx::sOk);
    ASSERT_EQ(Write<orx::vtString8>(*adapter_, "0001", orx::string8_t("b")), orx::sOk);
    EXPECT_EQ(Document(), "<root>\n    <item>a</item>\n    <item>b</item>\n</root>\n");
    // The document holds no numbers: both elements are tagged item, and the names are worked out
    // from their positions, padded to four digits.
    EXPECT_EQ(ValueName(*adapter_, 0), "0000");
    EXPECT_EQ(ValueName(*adapter_, 1), "0001");
    EXPECT_EQ(Text(*adapter_, "0001"), "b");
    // A number without the padding names the same position.
    EXPECT_EQ(Text(*adapter_, "1"), "b");
}

TEST_F(AdapterTest, CreatedChildIsMarkedEmptyUntilContentArrives)
{
    // The name asks for position 2 in an empty node. The new adapter keeps presenting the name it
    // was asked for, while the element really lands at position 0, as the listing at the end of
    // the test shows.
    auto child = NewChild(*adapter_, "0002");
    EXPECT_EQ(Name(*child), "0002");
    // An element without content could be an empty value or an empty node. The marker attribute
    // settles it, which is why the element counts as one child and no value here.
    EXPECT_EQ(Document(), "<root>\n    <item empty=\"1\" />\n</root>\n");
    EXPECT_EQ(ChildCount(*adapter_), 1u);
    EXPECT_EQ(ValueCount(*adapter_), 0u);

    // The first write into the child takes the marker away again; from then on the nested element
    // shows that this is a node.
    ASSERT_EQ(Write<orx::vtUInt32>(*child, "port", 25), orx::sOk);
    EXPECT_EQ(Document(), "<root>\n    <item>\n        <port>25</port>\n    </item>\n</root>\n");
    // Names in a listing follow the position in the tree, so the parent says 0000 for the child
    // that calls itself 0002.
    EXPECT_EQ(ChildName(*adapter_, 0), "0000");
}

TEST_P(AdapterSizeTest, WithoutMarkersAnEmptyChildIsStillFound)
{
    orx::IStorageAdapterOptions* options = nullptr;
    ASSERT_EQ(adapter_->QueryInterface(orx::IStorageAdapterOptions::interface_id,
                                       reinterpret_cast<void**>(&options)),
              orx::sOk);
    // The option is set before the child is created, since it decides whether creation writes a
    // marker and since the child takes its options over from this adapter.
    ASSERT_EQ(options->SetOptions(orx::kAdapterNoEmptyMarkers), orx::sOk);
    options->Release();

    AddSiblings(*adapter_, GetParam());
    auto created = NewChild(*adapter_, "0000");
    EXPECT_EQ(Document().find("empty"), std::string::npos);
    // Unmarked and empty, it counts as a value; opening it by its number still finds it.
    EXPECT_EQ(ChildCount(*adapter_), 0u);
    // With 5 siblings the count is 6: the unmarked empty element is added to the values.
    EXPECT_EQ(ValueCount(*adapter_), GetParam() + 1);
    auto opened = Child(*adapter_, "0000");
    // Writing through one adapter and reading through the other proves that both stand on the same
    // inner element and that opening did not create a second one.
    ASSERT_EQ(Write<orx::vtUInt32>(*opened, "v", 7), orx::sOk);
    EXPECT_EQ(ReadUInt(*created, "v"), 7u);

    // The opened child was never given options itself, so a match here means that they were passed
    // down from the parent.
    std::uint32_t inherited = 0;
    ASSERT_EQ(opened->QueryInterface(orx::IStorageAdapterOptions::interface_id,
                                     reinterpret_cast<void**>(&options)),
              orx::sOk);
    EXPECT_EQ(options->GetOptions(&inherited), orx::sOk);
    options->Release();
    EXPECT_EQ(inherited, orx::kAdapterNoEmptyMarkers);
}

TEST_F(AdapterTest, UniqueIdIsTheFirstValue)
{
    // The attribute takes index 0 and moves the elements up by one: a is value 1 and b is value 2,
    // three values in all.
    MemoryStream stream("<root unique_id=\"7\"><a>1</a><b>2</b></root>");
    auto adapter = AdaptText(stream);
    EXPECT_EQ(ValueCount(*adapter), 3u);
    EXPECT_EQ(ValueName(*adapter, 0), "unique_id");
    EXPECT_EQ(ValueName(*adapter, 2), "b");
    for (auto [index, expected] : {std::pair{0u, 7u}, std::pair{1u, 1u}, std::pair{2u, 2u}}) {
        orx::Variant value;
        // The variant is typed before the call, and the result is read as that type; the document
        // itself holds just text.
        value.ResetTo(orx::vtUInt32);
        ASSERT_EQ(adapter->GetValueAt(index, &value, nullptr), orx::sOk) << index;
        EXPECT_EQ(*value.Get<orx::vtUInt32>(), expected) << index;
    }
    EXPECT_EQ(ReadUInt(*adapter, "unique_id"), 7u);
}

TEST_P(AdapterSizeTest, IndexEqualToTheCountIsMissing)
{
    AddSiblings(*adapter_, GetParam());
    // Creating the same name again adds another element instead of opening the first, so the node
    // ends up with as many children as values.
    for (std::uint32_t i = 0; i < GetParam(); ++i)
        NewChild(*adapter_, "c");
    const std::uint32_t children = ChildCount(*adapter_);
    const std::uint32_t values = ValueCount(*adapter_);
    ASSERT_EQ(children, GetParam());
    ASSERT_EQ(values, GetParam());

    char buffer[16];
    std::uint32_t size = sizeof buffer;
    orx::IStorage* child = nullptr;
    // With 5 children the valid indexes are 0 to 4, and 5 is asked for. A child past the end gives
    // the path code, a value past the end the file code; callers that list until failure depend on
    // the difference.
    EXPECT_EQ(adapter_->OpenChildAt(children, &child), orx::ePathNotFound);
    EXPECT_EQ(adapter_->GetChildName(children, buffer, &size), orx::ePathNotFound);
    EXPECT_EQ(adapter_->GetValueName(values, buffer, &size), orx::eFileNotFound);
    orx::Variant value;
    EXPECT_EQ(adapter_->GetValueAt(values, &value, nullptr), orx::eFileNotFound);
    // The last index is there.
    EXPECT_EQ(adapter_->OpenChildAt(children - 1, &child), orx::sOk);
    child->Release();
    // The children were created after the values, yet the last value is still the last sibling:
    // nodes take no place in the value numbering.
    EXPECT_EQ(ValueName(*adapter_, values - 1), "s" + std::to_string(GetParam() - 1));
}

TEST_P(AdapterSizeTest, ValueSetTwiceReadsTheLastText)
{
    AddSiblings(*adapter_, GetParam());
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "v", 1), orx::sOk);
    // The second write must replace the text of the existing element. Adding another one would
    // raise the count to two above the siblings, and a read by name might find the old text.
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "v", 2), orx::sOk);
    EXPECT_EQ(ReadUInt(*adapter_, "v"), 2u);
    EXPECT_EQ(ValueCount(*adapter_), GetParam() + 1);
    // A fresh adapter over the same tree reads the same.
    auto fresh = Adapt(*xml_);
    // The new adapter has no listing from the writes above, so its answer comes from the tree.
    // Agreement shows that the first adapter's answer was not just its own memory.
    EXPECT_EQ(ReadUInt(*fresh, "v"), 2u);
    const std::string document = Document();
    EXPECT_EQ(document.find("<v>1</v>"), std::string::npos);
    EXPECT_NE(document.find("<v>2</v>"), std::string::npos);
}

TEST_P(AdapterSizeTest, NumberedDeleteRemovesExactlyThatItem)
{
    // These siblings have names of their own, so they do not shift the numbers of the items
    // created next.
    AddSiblings(*adapter_, GetParam());
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The number is the same each time, yet every call appends a new item. Their n values 0, 1
        // and 2 record the order of creation, which tells them apart after the deletion.
        auto item = NewChild(*adapter_, "0000");
        ASSERT_EQ(Write<orx::vtUInt32>(*item, "n", i), orx::sOk);
    }
    ASSERT_EQ(adapter_->DeleteChild("0001"), orx::sOk);
    ASSERT_EQ(ChildCount(*adapter_), 2u);
    // Numbers close up after a deletion. Of the items 0, 1 and 2 the middle one is gone, so 0001
    // now names the item that holds 2, and 0002 names nothing.
    EXPECT_EQ(ReadUInt(*Child(*adapter_, "0000"), "n"), 0u);
    EXPECT_EQ(ReadUInt(*Child(*adapter_, "0001"), "n"), 2u);
    EXPECT_EQ(adapter_->DeleteChild("0002"), orx::ePathNotFound);
}

TEST_F(AdapterTest, NumberedDeleteOverAStorageWithoutPositionsTakesOnlyTheFirst)
{
    // This storage cannot remove a child by its position. The adapter is left with removal by
    // name, and all numbered items share one name in the inner storage.
    Ref<orx::IStorage> memory(orx_test::MemoryStorage::Create());
    auto adapter = Adapt(*memory);
    NewChild(*adapter, "0000");
    NewChild(*adapter, "0001");
    // Deletion by name would take the first item: the adapter refuses instead.
    EXPECT_EQ(adapter->DeleteChild("0001"), orx::eNotSupported);
    EXPECT_EQ(ChildCount(*adapter), 2u);
    // Removal by name takes the first match, which is exactly what 0000 means, so this number can
    // still be served. The second call removes the item that has moved up to the front.
    EXPECT_EQ(adapter->DeleteChild("0000"), orx::sOk);
    EXPECT_EQ(ChildCount(*adapter), 1u);
    EXPECT_EQ(adapter->DeleteChild("0000"), orx::sOk);
    EXPECT_EQ(adapter->DeleteChild("0000"), orx::ePathNotFound);
}

TEST_F(AdapterTest, LetteredChildIsOpenedCreatedAndDeletedByItsName)
{
    {
        // The inner scope releases the creating adapter before the child is opened again, so the
        // value read below has to come from the tree.
        auto settings = NewChild(*adapter_, "settings");
        ASSERT_EQ(Write<orx::vtUInt32>(*settings, "level", 3), orx::sOk);
    }
    auto opened = Child(*adapter_, "settings");
    EXPECT_EQ(Name(*opened), "settings");
    EXPECT_EQ(ReadUInt(*opened, "level"), 3u);
    EXPECT_EQ(ChildName(*adapter_, 0), "settings");
    ASSERT_EQ(adapter_->DeleteChild("settings"), orx::sOk);
    EXPECT_EQ(ChildCount(*adapter_), 0u);
    // Deleting by name removes the element with its contents, and the root goes back to the short
    // form without children.
    EXPECT_EQ(Document(), "<root />\n");
}

TEST_P(AdapterSizeTest, MissingNamesGiveTheMissingCodes)
{
    AddSiblings(*adapter_, GetParam());
    orx::Variant value;
    orx::IStorage* child = nullptr;
    // The siblings are named with letters, so no item answers to a number. The same missing name
    // gives the file code when asked for as a value and the path code when opened or deleted as a
    // child.
    EXPECT_EQ(adapter_->GetValue("0000", &value, nullptr), orx::eFileNotFound);
    EXPECT_EQ(adapter_->OpenChild("0000", &child), orx::ePathNotFound);
    EXPECT_EQ(adapter_->OpenChild("absent", &child), orx::ePathNotFound);
    EXPECT_EQ(adapter_->DeleteChild("0000"), orx::ePathNotFound);
    // A lettered value name goes to the inner storage while the node is small.
    EXPECT_EQ(adapter_->GetValue("absent", &value, nullptr),
              GetParam() < 32 ? orx::ePathNotFound : orx::eFileNotFound);
}

// Inner failures are the adapter's results; a marker that cannot be removed stops the change.
TEST_F(AdapterTest, InnerFailuresComeBackUnchanged)
{
    Ref<orx::IStorage> memory(orx_test::MemoryStorage::Create());
    auto adapter = Adapt(*memory);
    auto marked = NewChild(*adapter, "c");
    // The storage turns read-only after the child exists, so its marker is already stored and
    // cannot be taken away any more.
    static_cast<orx_test::MemoryStorage&>(*memory).set_read_only(true);

    // Writing the first content means removing the marker, and that fails first. Going on
    // regardless would leave a node that has content and is still marked empty.
    EXPECT_EQ(Write<orx::vtUInt32>(*marked, "v", 1), orx::eUnspecifiedError);
    orx::IStorage* child = nullptr;
    EXPECT_EQ(marked->CreateChild("d", &child), orx::eUnspecifiedError);
    EXPECT_EQ(adapter->CreateChild("d", &child), orx::eUnspecifiedError);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(Write<orx::vtUInt32>(*adapter, "v", 1), orx::eUnspecifiedError);
    EXPECT_EQ(adapter->DeleteChild("c"), orx::eUnspecifiedError);
    // The child is looked up in the inner storage directly, because the adapter hides the marker
    // from its own listings. It must still be there with its old text, so the node goes on
    // counting as a child.
    auto inner = Child(*memory, "c");
    std::string text;
    EXPECT_TRUE(static_cast<orx_test::MemoryStorage&>(*inner).ValueText("empty", &text));
    EXPECT_EQ(text, "1");
    EXPECT_EQ(ChildCount(*adapter), 1u);
    EXPECT_EQ(ValueCount(*adapter), 0u);
}

TEST_F(AdapterTest, NumberedDeleteOnANodeWithoutChildren)
{
    // Numbering an empty node must end in the ordinary missing code instead of reaching for a
    // first item.
    EXPECT_EQ(adapter_->DeleteChild("0000"), orx::ePathNotFound);
}

TEST_F(AdapterTest, EmptyVariantRemovesTheValue)
{
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "a", 1), orx::sOk);
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "b", 2), orx::sOk);
    // A variant without a value is the request to remove, not a value to store as empty text.
    const orx::Variant none{};
    ASSERT_EQ(adapter_->SetValue("a", &none, nullptr), orx::sOk);
    EXPECT_EQ(ValueCount(*adapter_), 1u);
    EXPECT_EQ(Document(), "<root>\n    <b>2</b>\n</root>\n");
    // The value is gone already, and removing it again still succeeds, so callers need not check
    // for it first.
    EXPECT_EQ(adapter_->SetValue("a", &none, nullptr), orx::sOk);
}

// Removing a value never takes a child node of the same name with it.
TEST_P(AdapterSizeTest, EmptyVariantLeavesAChildNodeOfTheName)
{
    AddSiblings(*adapter_, GetParam());
    {
        auto settings = NewChild(*adapter_, "settings");
        ASSERT_EQ(Write<orx::vtUInt32>(*settings, "level", 3), orx::sOk);
    }
    const orx::Variant none{};
    // The name exists, but as a node. For value removal that counts as nothing to remove, and the
    // call succeeds without touching it.
    EXPECT_EQ(adapter_->SetValue("settings", &none, nullptr), orx::sOk);
    EXPECT_EQ(ChildCount(*adapter_), 1u);
    EXPECT_EQ(ReadUInt(*Child(*adapter_, "settings"), "level"), 3u);
    EXPECT_EQ(ValueCount(*adapter_), GetParam());
}

TEST_F(AdapterTest, FailedValueLeavesNoElementBehind)
{
    ASSERT_EQ(Write<orx::vtUInt32>(*adapter_, "kept", 1), orx::sOk);
    orx::Variant object;
    // An interface pointer has no text form, so the write has to fail. An element made before the
    // conversion must not stay behind, or it would be listed as a second, empty value.
    object.Set<orx::vtInterface>(static_cast<orx::IObject*>(xml_.get()));
    EXPECT_EQ(adapter_->SetValue("object", &object, nullptr), orx::eUnspecifiedError);
    EXPECT_EQ(ValueCount(*adapter_), 1u);
    EXPECT_EQ(Document(), "<root>\n    <kept>1</kept>\n</root>\n");
}

TEST_F(AdapterTest, OwnTextAndUniqueIdStayOnTheNode)
{
    auto child = NewChild(*adapter_, "c");
    // The id becomes an attribute of the element instead of a nested element. This is also the
    // first content, so the marker from the creation disappears.
    ASSERT_EQ(Write<orx::vtUInt32>(*child, "unique_id", 9), orx::sOk);
    ASSERT_EQ(Write<orx::vtString8>(*child, "", orx::string8_t("text")), orx::sOk);
    EXPECT_EQ(Document(), "<root>\n    <c unique_id=\"9\">text</c>\n</root>\n");
    EXPECT_EQ(Text(*child, ""), "text");
    // Two writes were made but one value is listed: the id counts, the element's own text does
    // not.
    EXPECT_EQ(ValueCount(*child), 1u);
}

// Every name the adapter reports follows the storage buffer protocol.
TEST_F(AdapterTest, NameBuffersAreNeverOverrun)
{
    // This child covers the case where the presented name differs from the inner one: its element
    // is tagged item, while the adapter says 0000.
    auto numbered = NewChild(*adapter_, "0000");
    ASSERT_EQ(Write<orx::vtUInt32>(*numbered, "value", 1), orx::sOk);
    using NameCall = std::function<orx::result_t(orx::IStorage&, char*, std::uint32_t*)>;
    const struct {
        const char* what;
        orx::IStorage* node;
        NameCall call;
        std::string expected;
    } cases[] = {
        {"presented name", numbered.get(),
         [](orx::IStorage& n, char* b, std::uint32_t* s) { return n.GetName(b, s); }, "0000"},
        {"inner name", adapter_.get(),
         [](orx::IStorage& n, char* b, std::uint32_t* s) { return n.GetName(b, s); }, "root"},
        {"child name", adapter_.get(),
         [](orx::IStorage& n, char* b, std::uint32_t* s) { return n.GetChildName(0, b, s); },
         "0000"},
        {"value name", numbered.get(),
         [](orx::IStorage& n, char* b, std::uint32_t* s) { return n.GetValueName(0, b, s); },
         "value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a buffer the call succeeds and reports the space needed with the terminator: 5
        // for 0000, 6 for value.
        std::uint32_t size = 0;
        ASSERT_EQ(c.call(*c.node, nullptr, &size), orx::sOk);
        EXPECT_EQ(size, c.expected.size() + 1);
        // The two sizes are no room at all and room for the characters without the terminator, 4
        // for root. The second catches an off-by-one check; in both cases the filled buffer must
        // keep all its x bytes.
        for (std::uint32_t small : {0u, static_cast<std::uint32_t>(c.expected.size())}) {
            char buffer[16];
            std::memset(buffer, 'x', sizeof buffer);
            size = small;
            EXPECT_EQ(c.call(*c.node, buffer, &size), orx::eBufferTooSmall);
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
        }
        char buffer[16];
        // With exactly enough room the call succeeds, and the size now comes back without the
        // terminator: 5 goes in for 0000 and 4 comes out.
        size = static_cast<std::uint32_t>(c.expected.size() + 1);
        ASSERT_EQ(c.call(*c.node, buffer, &size), orx::sOk);
        EXPECT_EQ(size, c.expected.size());
        EXPECT_STREQ(buffer, c.expected.c_str());
    }
}

TEST_F(AdapterTest, LocationIsTheInnerNodes)
{
    // The line breaks put the root on row 1, a on row 2 and c on row 3; rows count from 1.
    MemoryStream stream("<root>\n  <a>1</a>\n  <c unique_id=\"3\" />\n</root>");
    auto adapter = AdaptText(stream);
    orx::IStorageLocation* location = nullptr;
    ASSERT_EQ(adapter->QueryInterface(orx::IStorageLocation::interface_id,
                                      reinterpret_cast<void**>(&location)),
              orx::sOk);
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    EXPECT_EQ(location->GetLocation(&row, &column), orx::sOk);
    EXPECT_EQ(row, 1u);
    // A value's location is the element that holds it.
    EXPECT_EQ(location->GetValueLocation("a", &row, &column), orx::sOk);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(location->GetValueLocation("missing", &row, &column), orx::ePathNotFound);
    location->Release();

    auto child = Child(*adapter, "c");
    ASSERT_EQ(child->QueryInterface(orx::IStorageLocation::interface_id,
                                    reinterpret_cast<void**>(&location)),
              orx::sOk);
    // The id is an attribute, so its row is that of the element carrying it.
    EXPECT_EQ(location->GetValueLocation("unique_id", &row, &column), orx::sOk);
    EXPECT_EQ(row, 3u);
    location->Release();
}

TEST_F(AdapterTest, NoLocationWhereTheInnerStorageHasNone)
{
    Ref<orx::IStorage> memory(orx_test::MemoryStorage::Create());
    auto adapter = Adapt(*memory);
    // The pointer starts with a recognizable value that is not null, so the check below can tell
    // an untouched output from a cleared one. The adapter leaves it alone on refusal, unlike the
    // factory, which sets it to null.
    void* out = &out;
    EXPECT_EQ(adapter->QueryInterface(orx::IStorageLocation::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &out);
    // The adapter's other interfaces are there.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::IStorage::interface_id,
                           orx::IStorageAdapterOptions::interface_id,
                           orx::IStorageChildRemoval::interface_id}) {
        ASSERT_EQ(adapter->QueryInterface(iid, &out), orx::sOk) << iid;
        static_cast<orx::IObject*>(out)->Release();
    }
}

TEST_F(AdapterTest, AdaptersDrawOnlyTheirServicesAndGoAway)
{
    // The fixture's own objects are already counted, so the test compares with this number and not
    // with zero.
    const std::int32_t before = orx::ModuleObjectCount.load();
    {
        auto adapter = Adapt(*xml_);
        auto child = NewChild(*adapter, "c");
        // The count has to rise in between; otherwise the equality after the scope would also hold
        // for objects that are never counted.
        EXPECT_GT(orx::ModuleObjectCount.load(), before);
    }
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
}

TEST_F(AdapterTest, FactoryAnswersItsInterfaceAndChecksItsArguments)
{
    void* out = &out;
    EXPECT_EQ(adapters_->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(adapters_->QueryInterface(0, &out), orx::sOk);
    static_cast<orx::IObject*>(out)->Release();

    orx::IStorage* adapter = nullptr;
    EXPECT_EQ(adapters_->CreateAdapter(nullptr, &adapter), orx::eInvalidArg);
    EXPECT_EQ(adapters_->CreateAdapter(xml_.get(), nullptr), orx::eInvalidArg);

    // A locator that has lost its tracer cannot give an adapter its services.
    locator_.Forget(orx::ITracer::service_id);
    // Taken just before the failing call, so equality afterwards means that the half-made adapter
    // has gone again.
    const std::int32_t before = orx::ModuleObjectCount.load();
    EXPECT_EQ(adapters_->CreateAdapter(xml_.get(), &adapter), orx::eNoInterface);
    EXPECT_EQ(adapter, nullptr);
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
}

// The values-free layout as the storage serializer writes a list: one "item" element per value.
TEST_P(AdapterSizeTest, ListsRoundTripThroughTheStorageSerializer)
{
    orx_test::TableMetaInfoProvider provider({&kNumberRecord});
    auto* serializer = new orx::StorageSerializer(&locator_, &provider, false);
    // The test holds the serializer by this one reference and gives it back at the end.
    serializer->AddRef();
    NumberRecord numbers;
    for (std::uint32_t i = 0; i < GetParam(); ++i)
        numbers.values.push_back(static_cast<std::int32_t>(100 + i));
    ASSERT_EQ(serializer->Serialize(orx::ObjectDescriptorPair{&numbers, &kNumberRecord},
                                    adapter_.get()),
              orx::sOk);
    std::string items;
    for (std::int32_t value : numbers.values)
        items += "        <item>" + std::to_string(value) + "</item>\n";
    EXPECT_EQ(Document(), "<root unique_id=\"" + std::to_string(kNumberRecord.serialization_id) +
                              "\">\n    <values>\n" + items + "    </values>\n</root>\n");

    NumberRecord back;
    // The pointer already leads to a record, and the checks below read that record, so the values
    // must be filled in there.
    void* object = &back;
    // Reading goes through a new adapter over the same tree, so nothing remembered from the
    // writing can help. The temporary lives until the end of the full expression, which covers the
    // call.
    ASSERT_EQ(serializer->Deserialize(Adapt(*xml_).get(), &object, &kNumberRecord), orx::sOk);
    // The sizes are asserted first because the loop indexes both vectors.
    ASSERT_EQ(back.values.size(), numbers.values.size());
    for (std::uint32_t i = 0; i < GetParam(); ++i)
        EXPECT_EQ(back.values[i], numbers.values[i]) << i;
    serializer->Release();
}

}  // namespace
