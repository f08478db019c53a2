/*
 * Tests the object store and its enumerator, which keep serialized objects as named children of a
 * storage. The fixture supplies four kinds of storage, the factory that makes stores, and a record
 * serializer whose writes can be made to fail. Saving and loading go from the store through the
 * serializer registered in the locator to a child node, so the tests check the loaded value, the
 * child count or the committed bytes. Parameterised tests repeat the same steps over several
 * storages, while the rest use one chosen storage. Reference and object counts show whether stores
 * and enumerators let go of what they held.
 */
#include "storage_object_store.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "orx/istorage_enumerator.h"
#include "orx/istorage_enumerator_factory.h"
#include "orx/istorage_object_store.h"
#include "orx/istorage_serializer.h"
#include "orx/itext_storage_factory.h"
#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/meta_info_catalogue.h"
#include "orx/module_object_count.h"
#include "orx/variant.h"
#include "orx_test/memory_storage.h"
#include "orx_test/memory_stream.h"
#include "orx_test/table_meta_info_provider.h"
#include "orx_test/tracked_record.h"
#include "record_serializer.h"
#include "storage_enumerator_factory.h"
#include "storage_serializer.h"
#include "text_storage_factory.h"
#include "values_free_storage_adapter.h"
#include "xml_test_fixture.h"

namespace {

using orx_test::MemoryStream;
using orx_test::RecordSerializer;
using orx_test::Ref;
using orx_test::TrackedRecord;

// The storages a store is used over: an XML document, an adapter over one, the text storage,
// and one that can delete children by name only.
enum class Over { kXml, kAdapterOverXml, kMemory, kText };

// Holds one XML document that the kXml and kAdapterOverXml storages share, so a test that uses
// both works on the same children.
class StoreTest : public orx_test::XmlFixture {
protected:
    StoreTest()
    {
        // Has to be registered before a store is made: without this service the factory answers
        // eNoInterface.
        locator_.Provide(orx::IStorageSerializer::service_id, &serializer_);
        stores_ = Make<orx::StorageEnumeratorFactory, orx::IStorageEnumeratorFactory>();
        orx::IStorage* xml = nullptr;
        EXPECT_EQ(factory_->OpenFromIO(&stream_, false, &xml), orx::sOk);
        xml_.reset(xml);
    }

    // Gives the caller a reference of its own in each case. The memory storage is a new one on
    // each call, while the XML cases lead back to xml_.
    Ref<orx::IStorage> StorageOver(Over over)
    {
        switch (over) {
        case Over::kXml:
            // Ref takes over a reference without adding one, so the fixture's own reference has to
            // be doubled first; otherwise xml_ would be released twice.
            xml_->AddRef();
            return Ref<orx::IStorage>(xml_.get());
        case Over::kAdapterOverXml: {
            auto adapters = Make<orx::ValuesFreeStorageAdapterFactory,
                                 orx::IValuesFreeStorageAdapterFactory>();
            orx::IStorage* adapter = nullptr;
            EXPECT_EQ(adapters->CreateAdapter(xml_.get(), &adapter), orx::sOk);
            return Ref<orx::IStorage>(adapter);
        }
        case Over::kText: {
            auto texts = Make<orx::TextStorageFactory, orx::ITextStorageFactory>();
            orx::IStorage* text = nullptr;
            EXPECT_EQ(texts->CreateStorage(&text_stream_, nullptr, &text), orx::sOk);
            return Ref<orx::IStorage>(text);
        }
        // Leaves the switch for the return below it, which also gives the function a result after
        // the last case.
        case Over::kMemory:
            break;
        }
        return Ref<orx::IStorage>(orx_test::MemoryStorage::Create());
    }

    // The stream a committed storage is written to.
    const MemoryStream& StreamOf(Over over) const
    {
        return over == Over::kText ? text_stream_ : stream_;
    }

    // What the storage gives for a child it does not have.
    static orx::result_t MissingChild(Over over)
    {
        return over == Over::kText ? orx::eNotFound : orx::ePathNotFound;
    }

    Ref<orx::IStorageObjectStore> StoreOver(orx::IStorage& storage)
    {
        orx::IStorageObjectStore* store = nullptr;
        EXPECT_EQ(stores_->Create(&storage, &store), orx::sOk);
        return Ref<orx::IStorageObjectStore>(store);
    }

    // Returns the store's code unchecked, so that tests can provoke failures through it.
    orx::result_t Save(orx::IStorageObjectStore& store, const char16_t* name, std::uint32_t v)
    {
        TrackedRecord record(v);
        // The record is on the stack and outlives the call, so the holder gets no allocator. Load
        // passes one, because there the object has yet to be made.
        const orx::SerObjectPtr object(&record, &type_.descriptor, nullptr);
        const orx::string_t key(name);
        return store.Save(&key, &object);
    }

    // The value stored under the name; -1 when it cannot be loaded.
    std::int64_t Load(orx::IStorageObjectStore& store, const char16_t* name)
    {
        orx::SerObjectPtr object(nullptr, &type_.descriptor, &allocator_);
        const orx::string_t key(name);
        // Saved values are 32-bit unsigned, so in the 64-bit result -1 cannot be mistaken for one
        // of them.
        if (orx::Failed(store.Load(&key, &object)))
            return -1;
        return static_cast<TrackedRecord*>(object.get())->value;
    }

    // Hands back the code itself: sOk for a name that is stored and sFalse for one that is not, so
    // tests compare with both.
    static orx::result_t Contains(orx::IStorageObjectStore& store, const char16_t* name)
    {
        const orx::string_t key(name);
        return store.Contains(&key);
    }

    static Ref<orx::IStorageEnumerator> Enumerate(orx::IStorageObjectStore& store)
    {
        orx::IStorageEnumerator* enumerator = nullptr;
        EXPECT_EQ(store.Enumerate(&enumerator), orx::sOk);
        return Ref<orx::IStorageEnumerator>(enumerator);
    }

    static std::u16string CurrentName(orx::IStorageEnumerator& enumerator)
    {
        orx::string_t name;
        EXPECT_EQ(enumerator.GetCurrentName(&name), orx::sOk);
        return std::u16string(name.data(), name.size());
    }

    // Asks the storage rather than the store, so a leftover or doubled child counts even where a
    // lookup by name would hide it.
    static std::uint32_t Children(orx::IStorage& storage)
    {
        std::uint32_t count = 0;
        EXPECT_EQ(storage.GetChildCount(&count), orx::sOk);
        return count;
    }

    RecordSerializer serializer_;
    orx_test::TrackedRecordType type_;
    // Starts as an empty root element, under which saved names become child elements.
    MemoryStream stream_{"<root/>"};
    MemoryStream text_stream_;
    // This and xml_ are declared after the serializer and the streams, so they are released first
    // when the fixture is destroyed, while the things they use still exist.
    Ref<orx::IStorageEnumeratorFactory> stores_;
    Ref<orx::IStorage> xml_;
};

class StoreOverTest : public StoreTest, public ::testing::WithParamInterface<Over> {};

std::string StorageName(const ::testing::TestParamInfo<Over>& info)
{
    // Indexed by the enumerator's value, so the order must follow Over: kMemory is 2 and gives
    // "Memory". A new enumerator needs its name at the same position.
    static const char* const names[] = {"Xml", "AdapterOverXml", "Memory", "Text"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Storages, StoreOverTest,
                         ::testing::Values(Over::kXml, Over::kAdapterOverXml, Over::kMemory,
                                           Over::kText),
                         StorageName);

// Storages that can remove a child by position.
class StoreOverPositionalTest : public StoreOverTest {};

// Over::kMemory is left out because it is the storage that deletes by name only.
INSTANTIATE_TEST_SUITE_P(Storages, StoreOverPositionalTest,
                         ::testing::Values(Over::kXml, Over::kAdapterOverXml, Over::kText),
                         StorageName);

TEST_P(StoreOverTest, SavingANameAgainLeavesOneChildTheLast)
{
    auto storage = StorageOver(GetParam());
    auto store = StoreOver(*storage);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    ASSERT_EQ(Save(*store, u"b", 5), orx::sOk);
    ASSERT_EQ(Save(*store, u"a", 2), orx::sOk);
    EXPECT_EQ(Children(*storage), 2u);
    EXPECT_EQ(Load(*store, u"a"), 2);
    EXPECT_EQ(Load(*store, u"b"), 5);
    // The second save of "a" puts its child at the end and the earlier one goes, so the order
    // changes from a, b to b, a.
    auto names = Enumerate(*store);
    ASSERT_EQ(names->MoveNext(), orx::sOk);
    EXPECT_EQ(CurrentName(*names), u"b");
    ASSERT_EQ(names->MoveNext(), orx::sOk);
    EXPECT_EQ(CurrentName(*names), u"a");
}

TEST_P(StoreOverTest, FailedSaveKeepsTheStoredObject)
{
    auto storage = StorageOver(GetParam());
    auto store = StoreOver(*storage);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    // The setting stays until it is changed, so this one call makes both saves below fail. Loading
    // is not affected.
    serializer_.FailWrites(orx::eUnspecifiedError);
    EXPECT_EQ(Save(*store, u"a", 2), orx::eUnspecifiedError);
    // Dropping the old object before the new one is completely written would lose both, and this
    // load would give -1.
    EXPECT_EQ(Load(*store, u"a"), 1);
    // A failed first save of a name leaves nothing under it.
    EXPECT_EQ(Save(*store, u"n", 3), orx::eUnspecifiedError);
    // Checks the lookup and not the number of children, which the positional test below covers for
    // the storages that can promise it.
    EXPECT_EQ(Contains(*store, u"n"), orx::sFalse);
}

// Where the storage can remove a child by position, the unfinished child goes at once.
TEST_P(StoreOverPositionalTest, SaveAfterAFailedOneIsWhatLoads)
{
    auto storage = StorageOver(GetParam());
    auto store = StoreOver(*storage);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    // Committed bytes from before the failures, to compare with the ones after them.
    const std::string stored = StreamOf(GetParam()).bytes();
    serializer_.FailWrites(orx::eUnspecifiedError);
    // One failure replaces a stored name and the next adds a new one; neither may leave a second
    // child.
    ASSERT_EQ(Save(*store, u"a", 2), orx::eUnspecifiedError);
    ASSERT_EQ(Save(*store, u"n", 3), orx::eUnspecifiedError);
    EXPECT_EQ(Children(*storage), 1u);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    // A commit replaces the stream's contents instead of adding to them, so unchanged children
    // give exactly the same bytes.
    EXPECT_EQ(StreamOf(GetParam()).bytes(), stored);
    // Passing sOk turns the scripted failure off again.
    serializer_.FailWrites(orx::sOk);
    ASSERT_EQ(Save(*store, u"a", 4), orx::sOk);
    EXPECT_EQ(Load(*store, u"a"), 4);
    // Still one child: the save that succeeds replaces the record of value 1 and finds no remains
    // of the failed ones.
    EXPECT_EQ(Children(*storage), 1u);
}

TEST_F(StoreTest, FailedSaveOverXmlLeavesTheDocumentAsItWas)
{
    auto store = StoreOver(*xml_);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    ASSERT_EQ(xml_->Commit(), orx::sOk);
    const std::string stored = stream_.bytes();
    serializer_.FailWrites(orx::eUnspecifiedError);
    EXPECT_EQ(Save(*store, u"a", 2), orx::eUnspecifiedError);
    ASSERT_EQ(xml_->Commit(), orx::sOk);
    EXPECT_EQ(stream_.bytes(), stored);
    // Spelled out in full so that the comparison above cannot pass on two equally wrong documents:
    // the key becomes the element's name, and the record's type id and value its attributes.
    EXPECT_EQ(stored, "<root>\n    <a unique_id=\"" +
                          std::to_string(type_.descriptor.serialization_id) +
                          "\" value=\"1\" />\n</root>\n");
}

TEST_P(StoreOverTest, ContainsAndRemove)
{
    auto storage = StorageOver(GetParam());
    auto store = StoreOver(*storage);
    EXPECT_EQ(Contains(*store, u"a"), orx::sFalse);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    EXPECT_EQ(Contains(*store, u"a"), orx::sOk);
    const orx::string_t key(u"a");
    EXPECT_EQ(store->Remove(&key), orx::sOk);
    EXPECT_EQ(Contains(*store, u"a"), orx::sFalse);
    // A second removal is an error and not a quiet success, and the code is the storage's own:
    // eNotFound from the text storage, ePathNotFound from the others.
    EXPECT_EQ(store->Remove(&key), MissingChild(GetParam()));
    orx::SerObjectPtr object(nullptr, &type_.descriptor, &allocator_);
    EXPECT_EQ(store->Load(&key, &object), MissingChild(GetParam()));
    // A failed load must not leave a half-made object in the caller's holder.
    EXPECT_TRUE(object.empty());
}

TEST_F(StoreTest, EnumeratorStepsThroughTheChildren)
{
    auto store = StoreOver(*xml_);
    auto enumerator = Enumerate(*store);
    orx::string_t name;
    // A new enumerator stands before the first child, so there is no current name until MoveNext
    // has answered sOk.
    EXPECT_EQ(enumerator->GetCurrentName(&name), orx::eInvalidIndex);
    EXPECT_EQ(enumerator->MoveNext(), orx::sFalse);

    ASSERT_EQ(Save(*store, u"x", 10), orx::sOk);
    ASSERT_EQ(Save(*store, u"y", 11), orx::sOk);
    ASSERT_EQ(Save(*store, u"z", 12), orx::sOk);
    // Reset puts the enumerator back before the first child. It then finds the three children
    // saved after it was made, so it reads the storage as it goes and not a list taken at the
    // start.
    ASSERT_EQ(enumerator->Reset(), orx::sOk);
    const std::u16string names[] = {u"x", u"y", u"z"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(enumerator->MoveNext(), orx::sOk) << i;
        EXPECT_EQ(CurrentName(*enumerator), names[i]);
        orx::SerObjectPtr object(nullptr, &type_.descriptor, &allocator_);
        ASSERT_EQ(enumerator->GetCurrent(&name, &object), orx::sOk);
        EXPECT_EQ(std::u16string(name.data(), name.size()), names[i]);
        // The values were saved as 10, 11 and 12, so the name and the object are shown to come
        // from the same child.
        EXPECT_EQ(static_cast<TrackedRecord*>(object.get())->value, 10 + i);
    }
    EXPECT_EQ(enumerator->MoveNext(), orx::sFalse);
    // Stepping off the end leaves no current child, as before the first step; the last one, "z",
    // does not stay current.
    EXPECT_EQ(enumerator->GetCurrentName(&name), orx::eInvalidIndex);
    orx::SerObjectPtr object(nullptr, &type_.descriptor, &allocator_);
    EXPECT_EQ(enumerator->GetCurrent(&name, &object), orx::eInvalidIndex);
    // Past the end it stays past the end until Reset.
    EXPECT_EQ(enumerator->MoveNext(), orx::sFalse);
    ASSERT_EQ(enumerator->Reset(), orx::sOk);
    ASSERT_EQ(enumerator->MoveNext(), orx::sOk);
    EXPECT_EQ(CurrentName(*enumerator), u"x");
}

TEST_F(StoreTest, NamesTravelAsUtf8)
{
    auto store = StoreOver(*xml_);
    ASSERT_EQ(Save(*store, u"caf\u00e9", 1), orx::sOk);
    ASSERT_EQ(xml_->Commit(), orx::sOk);
    // The opening bracket and the space after the name make the search match the whole element
    // name and not a part of one.
    EXPECT_NE(stream_.bytes().find("<caf\xC3\xA9 "), std::string::npos);
    auto enumerator = Enumerate(*store);
    ASSERT_EQ(enumerator->MoveNext(), orx::sOk);
    EXPECT_EQ(CurrentName(*enumerator), u"caf\u00e9");
    EXPECT_EQ(Load(*store, u"caf\u00e9"), 1);
}

// Names are encoded one UTF-16 unit at a time, and child names are decoded from 1- to 3-byte
// sequences; a storage that keeps names as given shows the bytes.
TEST_F(StoreTest, NamesAreEncodedUnitByUnit)
{
    // The memory storage is used because it gives back a child's name byte for byte.
    auto storage = StorageOver(Over::kMemory);
    auto store = StoreOver(*storage);
    ASSERT_EQ(Save(*store, u"a\U0001F600", 1), orx::sOk);
    char buffer[16];
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(storage->GetChildName(0, buffer, &size), orx::sOk);
    // U+1F600 is the pair D83D DE00 in UTF-16. Each half becomes three bytes of its own, ED A0 BD
    // and ED B8 80, where standard UTF-8 would have the single sequence F0 9F 98 80. With the "a"
    // the size is 7.
    EXPECT_EQ(std::string(buffer, size), "a\xED\xA0\xBD\xED\xB8\x80");

    // A four-byte sequence gives one '?' and so does a stray continuation byte, after which
    // decoding goes on with the next character. The literals are split before "b" and "c" because
    // both are hex digits and would be read as part of the escape.
    const struct {
        const char* stored;
        std::u16string name;
    } cases[] = {
        {"a\xED\xA0\xBD\xED\xB8\x80", u"a\U0001F600"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80" "b", u"?b"},
        {"\x80" "c", u"?c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Empties the storage so that the child of this case is the first one the enumerator
        // meets.
        ASSERT_EQ(store->Clear(), orx::sOk);
        orx::IStorage* child = nullptr;
        // Created on the storage directly, because a save would run the name through the store's
        // own encoding.
        ASSERT_EQ(storage->CreateChild(c.stored, &child), orx::sOk);
        // Gives back the reference that CreateChild handed out; the child itself stays in the
        // storage.
        child->Release();
        auto enumerator = Enumerate(*store);
        ASSERT_EQ(enumerator->MoveNext(), orx::sOk);
        EXPECT_EQ(CurrentName(*enumerator), c.name);
    }
}

TEST_P(StoreOverTest, ClearRemovesChildrenThatShareAName)
{
    auto storage = StorageOver(GetParam());
    // Made on the storage, since saving through the store keeps one child for a name. The copies
    // of "x" stand both together and apart.
    for (const char* name : {"x", "x", "y", "x"}) {
        orx::IStorage* child = nullptr;
        ASSERT_EQ(storage->CreateChild(name, &child), orx::sOk);
        child->Release();
    }
    auto store = StoreOver(*storage);
    EXPECT_EQ(store->Clear(), orx::sOk);
    EXPECT_EQ(Children(*storage), 0u);
    // Clearing a storage that is already empty is a success too.
    EXPECT_EQ(store->Clear(), orx::sOk);
}

TEST_F(StoreTest, EnumeratorOutlivesItsStore)
{
    // Read before the store exists, so the count can match again only when both the store and the
    // enumerator are gone.
    const std::int32_t before = orx::ModuleObjectCount.load();
    Ref<orx::IStorageEnumerator> enumerator;
    {
        auto store = StoreOver(*xml_);
        ASSERT_EQ(Save(*store, u"kept", 7), orx::sOk);
        enumerator = Enumerate(*store);
    }
    ASSERT_EQ(enumerator->MoveNext(), orx::sOk);
    EXPECT_EQ(CurrentName(*enumerator), u"kept");
    orx::string_t name;
    orx::SerObjectPtr object(nullptr, &type_.descriptor, &allocator_);
    // The store has been released by now and the object still has to be deserialized, so the
    // enumerator needs its own hold on the serializer.
    ASSERT_EQ(enumerator->GetCurrent(&name, &object), orx::sOk);
    EXPECT_EQ(static_cast<TrackedRecord*>(object.get())->value, 7u);
    EXPECT_EQ(enumerator->MoveNext(), orx::sFalse);
    // Has to come before the two counts below, which would otherwise include the enumerator and
    // its reference to the serializer.
    enumerator.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
    EXPECT_EQ(serializer_.refs(), 0u);
}

TEST_F(StoreTest, StoreTakesTheStorageSerializerByItsClass)
{
    auto store = StoreOver(*xml_);
    bool asked = false;
    // One request with this pair of ids is enough, whatever else the locator was asked for.
    for (const auto& [service, class_id] : locator_.requests())
        asked |= service == orx::IStorageSerializer::service_id &&
                 class_id == orx::IStorageSerializer::class_id;
    EXPECT_TRUE(asked);
    // The living store holds exactly one reference, and releasing the store gives it back.
    EXPECT_EQ(serializer_.refs(), 1u);
    store.reset();
    EXPECT_EQ(serializer_.refs(), 0u);
}

TEST_F(StoreTest, FailedCreationLeavesNothingBehind)
{
    const std::int32_t before = orx::ModuleObjectCount.load();
    orx::IStorageObjectStore* store = nullptr;
    EXPECT_EQ(stores_->Create(xml_.get(), nullptr), orx::eInvalidArg);
    EXPECT_EQ(stores_->Create(nullptr, &store), orx::eInvalidArg);
    EXPECT_EQ(store, nullptr);

    // Makes the next allocation fail, which is one the store's creation needs; the exception
    // becomes a result code and a trace line.
    allocator_.FailAllocAt(1);
    EXPECT_EQ(stores_->Create(xml_.get(), &store), orx::eOutOfMemory);
    EXPECT_NE(tracer_.joined().find("Exception during object construction: "),
              std::string::npos);

    {
        // The store is made before the failure is set, so that the failure hits the enumerator.
        // The tracer is cleared because the message from the store's failure would satisfy the
        // search below.
        auto made = StoreOver(*xml_);
        tracer_.clear();
        allocator_.FailAllocAt(1);
        orx::IStorageEnumerator* enumerator = nullptr;
        EXPECT_EQ(made->Enumerate(&enumerator), orx::eOutOfMemory);
        EXPECT_EQ(enumerator, nullptr);
        EXPECT_NE(tracer_.joined().find("Exception during object construction: "),
                  std::string::npos);
    }

    // Done last, because no further store can be made once the service is gone.
    locator_.Forget(orx::IStorageSerializer::service_id);
    EXPECT_EQ(stores_->Create(xml_.get(), &store), orx::eNoInterface);
    EXPECT_EQ(store, nullptr);
    // The store made in the block above was released at its end, so it does not count here.
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
}

// A storage node that fails: its codes come back unchanged, a failing count in MoveNext as
// the enumerator's own.
TEST_F(StoreTest, FailuresOfTheStorageComeBack)
{
    // The store works on this child instead of the root, so that the test can take its node away
    // while store and enumerator still refer to it.
    auto box = NewChild(*xml_, "box");
    auto store = StoreOver(*box);
    ASSERT_EQ(Save(*store, u"a", 1), orx::sOk);
    auto enumerator = Enumerate(*store);
    ASSERT_EQ(xml_->DeleteChild("box"), orx::sOk);

    EXPECT_EQ(enumerator->MoveNext(), orx::eUnspecifiedError);
    EXPECT_EQ(Save(*store, u"a", 2), orx::ePathNotFound);
    EXPECT_EQ(Load(*store, u"a"), -1);
    // Contains reports no failure here: a node that is gone has no child of this name, so the
    // answer is a plain sFalse.
    EXPECT_EQ(Contains(*store, u"a"), orx::sFalse);
    EXPECT_EQ(store->Clear(), orx::ePathNotFound);
    const orx::string_t key(u"a");
    EXPECT_EQ(store->Remove(&key), orx::ePathNotFound);
}

TEST_F(StoreTest, NullArgumentsAreRefused)
{
    auto store = StoreOver(*xml_);
    const orx::string_t key(u"a");
    orx::SerObjectPtr object;
    EXPECT_EQ(store->Load(nullptr, &object), orx::eInvalidArg);
    EXPECT_EQ(store->Load(&key, nullptr), orx::eInvalidArg);
    EXPECT_EQ(store->Save(nullptr, &object), orx::eInvalidArg);
    EXPECT_EQ(store->Save(&key, nullptr), orx::eInvalidArg);
    EXPECT_EQ(store->Remove(nullptr), orx::eInvalidArg);
    EXPECT_EQ(store->Contains(nullptr), orx::eInvalidArg);
    EXPECT_EQ(store->Enumerate(nullptr), orx::eInvalidArg);
    auto enumerator = Enumerate(*store);
    // The enumerator has not moved yet, and still the answer is eInvalidArg and not eInvalidIndex:
    // the null check comes before the check of the position.
    EXPECT_EQ(enumerator->GetCurrentName(nullptr), orx::eInvalidArg);
    EXPECT_EQ(enumerator->GetCurrent(nullptr, &object), orx::eInvalidArg);
}

TEST_F(StoreTest, FactoryAndObjectsAnswerTheirInterfaces)
{
    auto store = StoreOver(*xml_);
    auto enumerator = Enumerate(*store);
    const struct {
        orx::IObject* object;
        orx::iid_t own;
    } cases[] = {
        {stores_.get(), orx::IStorageEnumeratorFactory::interface_id},
        {store.get(), orx::IStorageObjectStore::interface_id},
        {enumerator.get(), orx::IStorageEnumerator::interface_id},
    };
    for (const auto& c : cases) {
        // Both id 0 and the object's own interface id must lead to the very same pointer.
        for (orx::iid_t iid : {orx::iid_t{0}, c.own}) {
            void* out = nullptr;
            ASSERT_EQ(c.object->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
            EXPECT_EQ(out, c.object);
            // Each successful query added a reference, which has to be given back here.
            static_cast<orx::IObject*>(out)->Release();
        }
        // Starts as something other than null, so the check below proves that a refused query
        // clears it.
        void* out = &out;
        EXPECT_EQ(c.object->QueryInterface(0x12345678, &out), orx::eNoInterface);
        EXPECT_EQ(out, nullptr);
    }
}

// The store as the system uses it: the storage serializer over an adapter over XML.
TEST_F(StoreTest, ObjectsRoundTripThroughTheStorageSerializer)
{
    const orx::MetaInfo* descriptor = orx::DescriptorOf<orx::ThreadManagerSettings>();
    orx_test::TableMetaInfoProvider provider({descriptor});
    // Allocated with new and held through the AddRef below; the matching Release ends the test,
    // after the store and the locator have stopped using it.
    auto* serializer = new orx::StorageSerializer(&locator_, &provider, false);
    serializer->AddRef();
    locator_.Provide(orx::IStorageSerializer::service_id,
                     static_cast<orx::IStorageSerializer*>(serializer));
    {
        auto storage = StorageOver(Over::kAdapterOverXml);
        auto store = StoreOver(*storage);
        orx::ThreadManagerSettings settings{10000000, 60000};
        const orx::SerObjectPtr object(&settings, descriptor, nullptr);
        const orx::string_t key(u"manager");
        ASSERT_EQ(store->Save(&key, &object), orx::sOk);
        // The holder points at this same variable, so the second save sees 1000 without a new
        // holder.
        settings.idleTimeout = 1000;
        ASSERT_EQ(store->Save(&key, &object), orx::sOk);
        ASSERT_EQ(storage->Commit(), orx::sOk);
        // One manager element with 1000 in it: the first save's 60000 has been replaced and not
        // joined by a second child.
        EXPECT_EQ(stream_.bytes(), "<root>\n    <manager unique_id=\"" +
                                       std::to_string(descriptor->serialization_id) +
                                       "\">\n        <maximumThreads>10000000</maximumThreads>\n"
                                       "        <idleTimeout>1000</idleTimeout>\n"
                                       "    </manager>\n</root>\n");

        orx::SerObjectPtr loaded(nullptr, descriptor, &allocator_);
        ASSERT_EQ(store->Load(&key, &loaded), orx::sOk);
        const auto* back = static_cast<const orx::ThreadManagerSettings*>(loaded.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->maximumThreads, 10000000u);
        EXPECT_EQ(back->idleTimeout, 1000u);

        auto enumerator = Enumerate(*store);
        ASSERT_EQ(enumerator->MoveNext(), orx::sOk);
        orx::string_t name;
        orx::SerObjectPtr current(nullptr, descriptor, &allocator_);
        ASSERT_EQ(enumerator->GetCurrent(&name, &current), orx::sOk);
        EXPECT_EQ(std::u16string(name.data(), name.size()), u"manager");
        EXPECT_EQ(static_cast<const orx::ThreadManagerSettings*>(current.get())->idleTimeout,
                  1000u);
    }
    // Puts the fixture's serializer back before the release, so the locator does not go on handing
    // out the one that goes away.
    locator_.Provide(orx::IStorageSerializer::service_id, &serializer_);
    serializer->Release();
}

}  // namespace
