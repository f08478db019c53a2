// The storage serializer: the shape of an object in a storage tree, what a read forgives, the
// failure chains, and round trips through the XML storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orx/generated_meta_info_ops.h"
#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/meta_info_catalogue.h"
#include "orx/vector_container_ops.h"
#include "orx_test/memory_storage.h"
#include "orx_test/memory_stream.h"
#include "orx_test/plain_vector_ops.h"
#include "orx_test/sample_records.h"
#include "orx_test/table_meta_info_provider.h"
#include "serialization_error.h"
#include "storage_serializer.h"
#include "temp_directory.h"
#include "text_storage_factory.h"
#include "values_free_storage_adapter.h"
#include "xml_test_fixture.h"

// An element type whose key names its node in a container.
struct KeyedItem {
    // The field table marks this member with kKey, so it names the element's node in a container
    // and is not stored as a value there. A read takes it back from the node's name.
    orx::string_t key;
    std::int32_t value = 0;
};
// This has to come before kKeyedItem, which takes its id from MetaInfoTraits<KeyedItem>::kId. The
// trait's cell is defined further down, once the descriptor that it points at exists.
ORX_DESCRIBED_EMBEDDABLE_TYPE(KeyedItem, 0x7E570010, ::orx::type_word::kEmbeddedDescribed);

// The same with a key that is not a text.
struct NumberKeyedItem {
    // The only member, so its table entry can give offset 0 and size 4 directly. A number cannot
    // name a node, and the write and the read of a list of these are both expected to fail with
    // eInvalidType.
    std::int32_t key = 0;
};
ORX_DESCRIBED_EMBEDDABLE_TYPE(NumberKeyedItem, 0x7E570011, ::orx::type_word::kEmbeddedDescribed);

namespace {

using orx::MetaInfo;
using orx::MetaInfoField;
using orx_test::MemoryStorage;
using orx_test::Ref;
namespace tc = orx::type_code;
namespace tw = orx::type_word;

// The code expected when a required argument is null. It is not the same as eInvalidArg, which is
// expected for a missing descriptor, so a test must choose between the two with care.
constexpr orx::result_t kCheckFailed = static_cast<orx::result_t>(0x80000072u);

// The table is passed on as a bare pointer without a count, so kFieldTableEnd must stay the last
// entry. Offsets and sizes have to follow the struct: a member moved or resized in KeyedItem needs
// no edit for its offset, but the 4 of "value" is written by hand.
const MetaInfoField kKeyedItemFields[] = {
    {tc::kString16, "key", tw::kKey, offsetof(KeyedItem, key), sizeof(orx::string_t), nullptr,
     nullptr, {}, 0},
    {tc::kInt32, "value", 0, offsetof(KeyedItem, value), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
const MetaInfo kKeyedItem{orx::MetaInfoTraits<KeyedItem>::kId, "KeyedItem", sizeof(KeyedItem),
                          kKeyedItemFields, &orx::detail::kGeneratedMetaInfoOps<KeyedItem>};

// The same kKey flag as in the table above, but on a 32-bit integer. This entry alone is what
// KeyFieldThatIsNoTextIsRefused depends on.
const MetaInfoField kNumberKeyedItemFields[] = {
    {tc::kInt32, "key", tw::kKey, 0, 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
const MetaInfo kNumberKeyedItem{orx::MetaInfoTraits<NumberKeyedItem>::kId, "NumberKeyedItem",
                                sizeof(NumberKeyedItem), kNumberKeyedItemFields,
                                &orx::detail::kGeneratedMetaInfoOps<NumberKeyedItem>};

// Each link may hold the next one: objects nested as deep as the stored tree.
struct StoredChain {
    // A link owns the next one through the allocator given to Attach, so letting the first link go
    // must release the whole chain. The block count taken when the fixture goes away would show a
    // link left behind.
    orx::SerObjectPtr next;
};

// Elements far larger than the value that each takes in a storage.
struct StoredBlock {
    // Must stay the first member: the field table treats an element as a 32-bit integer, so the
    // four bytes at the element's start are what is stored and read.
    std::int32_t value;
    // Brings an element to 4 + 65532 = 65536 bytes. A stored "5" is one character, yet reading it
    // back asks for 64 KiB, which lets a small tree reach the allocation bound.
    std::uint8_t rest[65532];
};
struct StoredBlocks {
    orx::vector_t<StoredBlock> values;
};

// Used twice: as the type of the field "next" and as the descriptor's own id. The type can thus
// refer to itself by number, without the table needing the address of a descriptor that is defined
// after it.
constexpr std::uint32_t kStoredChainId = 0x7E570030;
constexpr MetaInfoField kStoredChainFields[] = {
    {kStoredChainId, "next", tw::kKindSerObjectPtr, 0, sizeof(orx::SerObjectPtr), nullptr, nullptr, {},
     0},
    orx::kFieldTableEnd,
};
// Not among the descriptors that the fixture registers. The nesting test adds it to the provider
// itself, because the type of a held object is looked up by its stored id.
const MetaInfo kStoredChain{kStoredChainId, "Chain", sizeof(StoredChain), kStoredChainFields,
                      &orx::detail::kGeneratedMetaInfoOps<StoredChain>};
// The type code says 32-bit integer while the vector operations step by the full 65536 bytes of
// StoredBlock. Keep the two apart: the first gives the stored form, the second the distance
// between elements and the memory a resize takes.
const MetaInfoField kStoredBlocksFields[] = {
    {tc::kInt32, "values", tw::kContainer, 0, sizeof(orx::vector_t<StoredBlock>), nullptr, nullptr,
     &orx_test::kPlainVectorOps<StoredBlock>, 0},
    orx::kFieldTableEnd,
};
const MetaInfo kStoredBlocks{0x7E570031, "Blocks", sizeof(StoredBlocks), kStoredBlocksFields,
                       &orx::detail::kGeneratedMetaInfoOps<StoredBlocks>};

// A vector of 16-byte ids: code 15 with both container bits.
struct StoredId {
    std::uint8_t bytes[16];
};
struct StoredIds {
    orx::vector_t<StoredId> values;
};
// The type code alone would mean a single byte. Together with both container bits an element is
// one value holding all 16 bytes: two ids must give the values "0000" and "0001", not 32 values.
const MetaInfoField kStoredIdsFields[] = {
    {tc::kInt8, "values", tw::kContainerBits, 0, sizeof(orx::vector_t<StoredId>), nullptr,
     nullptr, &orx_test::kPlainVectorOps<StoredId>, 0},
    orx::kFieldTableEnd,
};
const MetaInfo kStoredIds{0x7E570032, "Ids", sizeof(StoredIds), kStoredIdsFields,
                          &orx::detail::kGeneratedMetaInfoOps<StoredIds>};

template <class Element>
struct List {
    // Must stay at offset 0, since EmbeddedListField and PointerListField both give 0 as the
    // field's offset for whatever element type is used.
    orx::vector_t<Element> items;
};

template <class Element>
constexpr MetaInfoField EmbeddedListField()
{
    // The element's own id stands where a plain field has its type code, and kDescribed marks it
    // as such. The vector record supplies the resizing and stepping for this element type, so the
    // serializer needs no knowledge of Element.
    return {orx::MetaInfoTraits<Element>::kId, "items", tc::kDescribed, 0,
            sizeof(orx::vector_t<Element>), nullptr, nullptr,
            &orx::detail::kVectorTypeRecord<Element>, 0};
}

// A vector of described objects held through SerObjectPtr; with `keep_nulls` an empty holder
// leaves an empty node.
constexpr MetaInfoField PointerListField(bool keep_nulls)
{
    // The type is 0 because the elements have no common one: a write takes it from each holder's
    // descriptor, a read from the stored "unique_id". For keep_nulls the flag kInlineArray takes
    // the place of kContainer; it is not added to it.
    return {0, "items", tw::kKindSerObjectPtr | (keep_nulls ? tw::kInlineArray : tw::kContainer),
            0, sizeof(orx::vector_t<orx::SerObjectPtr>), nullptr, nullptr,
            &orx_test::kPlainVectorOps<orx::SerObjectPtr>, 0};
}

const MetaInfoField kKeyedListFields[] = {EmbeddedListField<KeyedItem>(), orx::kFieldTableEnd};
const MetaInfoField kNumberKeyedListFields[] = {EmbeddedListField<NumberKeyedItem>(),
                                                orx::kFieldTableEnd};
// This table and the next differ in the null flag alone, so a difference between the two cases in
// the pointer vector test can come from nothing else.
const MetaInfoField kPointerListFields[] = {PointerListField(false), orx::kFieldTableEnd};
const MetaInfoField kNullKeepingListFields[] = {PointerListField(true), orx::kFieldTableEnd};

const MetaInfo kKeyedList{0x7E570020, "KeyedList", sizeof(List<KeyedItem>), kKeyedListFields,
                          &orx::detail::kGeneratedMetaInfoOps<List<KeyedItem>>};
const MetaInfo kNumberKeyedList{0x7E570021, "NumberKeyedList", sizeof(List<NumberKeyedItem>),
                                kNumberKeyedListFields,
                                &orx::detail::kGeneratedMetaInfoOps<List<NumberKeyedItem>>};
// PointerList and NullKeepingList describe the same C++ type under two ids. The id in a stored
// node therefore also decides how nulls were treated, and reading one as the other is a mismatch
// of types.
const MetaInfo kPointerList{0x7E570022, "PointerList", sizeof(List<orx::SerObjectPtr>),
                            kPointerListFields,
                            &orx::detail::kGeneratedMetaInfoOps<List<orx::SerObjectPtr>>};
const MetaInfo kNullKeepingList{0x7E570023, "NullKeepingList", sizeof(List<orx::SerObjectPtr>),
                                kNullKeepingListFields,
                                &orx::detail::kGeneratedMetaInfoOps<List<orx::SerObjectPtr>>};

}  // namespace

// These define static members of a class in namespace orx, which the language does not allow
// inside an unnamed namespace. That is why the unnamed namespace is closed before them and opened
// again after them.
const orx::MetaInfo* const orx::MetaInfoTraits<KeyedItem>::cell = &kKeyedItem;
const orx::MetaInfo* const orx::MetaInfoTraits<NumberKeyedItem>::cell = &kNumberKeyedItem;

namespace {

// The node of a tree: its values and children, for comparing what was written.
std::vector<std::string> ValueNames(orx::IStorage& node)
{
    // Names come back in the order the storage lists them, and the tests compare whole vectors, so
    // a changed order of writing fails them just as a missing name does.
    std::uint32_t count = 0;
    EXPECT_EQ(node.GetValueCount(&count), orx::sOk);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[256];
        // The size goes in by address and may be changed by the call, so it is set to the full
        // buffer again for each name.
        std::uint32_t size = sizeof name;
        EXPECT_EQ(node.GetValueName(i, name, &size), orx::sOk);
        names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> ChildNames(orx::IStorage& node)
{
    std::uint32_t count = 0;
    EXPECT_EQ(node.GetChildCount(&count), orx::sOk);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[256];
        std::uint32_t size = sizeof name;
        EXPECT_EQ(node.GetChildName(i, name, &size), orx::sOk);
        names.emplace_back(name);
    }
    return names;
}

// Gives a text that can be compared in one EXPECT_EQ. An absent value shows up as "<missing>" in
// the failure output, which tells it from a value that is present but empty.
std::string StoredText(MemoryStorage& node, const std::string& name)
{
    std::string text;
    return node.ValueText(name, &text) ? text : "<missing>";
}

using Names = std::vector<std::string>;

// Gives each test a new serializer over a table of known types, and makes each test a leak check
// as well: trees, holders and storages created in a test body must be gone before the fixture is
// destroyed, or the counts in the destructor fail.
class StorageSerializerTest : public orx_test::XmlFixture {
protected:
    StorageSerializerTest()
    {
        // A type has to be registered when a read finds it by its stored id, as with pointer
        // elements and holders without an expected type. StoredBlocks and StoredIds are left out,
        // since their tests hand the descriptor in directly.
        for (const MetaInfo* descriptor : {&kKeyedItem, &kNumberKeyedItem, &kKeyedList,
                                           &kNumberKeyedList, &kPointerList, &kNullKeepingList})
            provider_.Add(descriptor);
        serializer_ = new orx::StorageSerializer(&locator_, &provider_, false);
        // The pointer is a plain one, so the fixture takes its reference by hand here and gives it
        // back with Release in the destructor.
        serializer_->AddRef();
    }

    ~StorageSerializerTest() override
    {
        // The order matters: the serializer and the factories may hold blocks and provider
        // references, so they go before the counts are read. The allocator belongs to the base
        // class and the provider is a member, so both still exist while this body runs.
        serializer_->Release();
        factory_.reset();
        factory2_.reset();
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(provider_.refs(), 0u);
        EXPECT_EQ(MemoryStorage::live_objects(), 0);
    }

    // The serializer has two interface bases whose methods share names. Tests choose one through
    // these two accessors, because flags and the error chain are reached through the second
    // interface, and the two differ in whether a failed check is traced.
    orx::IStorageSerializer* first() const { return serializer_; }
    orx::IStorageSerializer2* second() const { return serializer_; }

    static Ref<MemoryStorage> NewTree() { return Ref<MemoryStorage>(MemoryStorage::Create()); }

    // The cast holds only because the child of a MemoryStorage is a MemoryStorage as well; do not
    // use this on an XML or text storage. The returned Ref takes over the reference that OpenChild
    // gave.
    static Ref<MemoryStorage> MemoryChild(MemoryStorage& parent, const char* name)
    {
        orx::IStorage* child = nullptr;
        EXPECT_EQ(parent.OpenChild(name, &child), orx::sOk) << name;
        return Ref<MemoryStorage>(static_cast<MemoryStorage*>(child));
    }

    // With the default flags of 0 a write includes "unique_id". The null last argument means that
    // the caller gets the result code but no failure chain; tests that want the chain call
    // second() themselves.
    orx::result_t Write(orx::IStorage& storage, const void* object, const MetaInfo& descriptor,
                        std::uint32_t flags = 0)
    {
        return second()->Serialize(orx::ObjectDescriptorPair{object, &descriptor}, &storage,
                                   flags, nullptr);
    }

    // Reads into `object` (which keeps its memory) as `descriptor`.
    orx::result_t Read(orx::IStorage& storage, void* object, const MetaInfo& descriptor,
                       std::uint32_t flags = 0, orx::ISerializationError** error = nullptr)
    {
        // The holder gets the caller's own memory and no allocator, so the serializer reads in
        // place instead of creating an object.
        orx::SerObjectPtr holder(object, &descriptor, nullptr);
        const orx::result_t result = second()->Deserialize(holder, &storage, flags, error);
        // The memory belongs to the caller, often on the stack, so the holder has to let go of it
        // before its destructor runs, whether the read succeeded or not.
        holder.Detach();
        return result;
    }

    // A writable XML storage in a new file, and the same file opened again.
    Ref<orx::IStorage> XmlFile(const std::string& path, bool read_only)
    {
        // The storage factory takes UTF-16 paths. With read_only false the file need not exist
        // yet: the round trip test opens a path in an empty temporary directory this way.
        const orx::string_t units = orx_test::Utf16Path(path);
        orx::IStorage* storage = nullptr;
        EXPECT_EQ(factory_->OpenFromFile(&units, read_only, &storage), orx::sOk);
        return Ref<orx::IStorage>(storage);
    }

    // A record with every field form, a held object among them.
    void FillSample(orx_test::SampleRecord& record)
    {
        // The values are picked to break a careless text form: negative numbers of both widths, a
        // fraction that binary floating point holds exactly, and below them texts and bytes that
        // need escaping or more than ASCII. ExpectSampleAsFilled repeats most of them as literals,
        // so the two must be changed together.
        record.number = -1;
        record.wide = -2;
        record.real = 0.5;
        record.flag = true;
        record.time = 116444736000000000;
        // The "<" cannot stand unescaped in XML, so this fails to come back if the text is written
        // as it is.
        record.text8 = orx::string8_t("a<b");
        // Three characters that take one, two and three bytes in UTF-8, which covers the lengths
        // that a single UTF-16 unit can turn into.
        record.text16 = orx::string_t(u"A\u00e9\u20ac");
        // Gives 0x00, 0x11, 0x22 and so on up to 0x77, eight different bytes, so a swapped or lost
        // byte shows.
        for (std::uint8_t i = 0; i < 8; ++i)
            record.bytes[i] = static_cast<std::uint8_t>(i * 17);
        // The blob starts with a zero byte on purpose: a length taken up to the first zero would
        // give an empty blob in place of two bytes.
        record.blob.push_back(0);
        record.blob.push_back(0xAB);
        // A variant has to bring back its type along with its value. The check asks for vtInt32
        // and gets null if the 300 came back as another type, for example as text.
        record.any.Set<orx::vtInt32>(300);
        record.numbers.push_back(128);
        record.conditions.resize(2);
        // Only the second element is changed, so the first must come back with its defaults and
        // still take its place. Losing it would move the 5 to index 0.
        record.conditions[1].from = 5;
        record.embedded.monthDays = 3;
        record.endpoint.family = orx::kIpFamilyV4;
        record.endpoint.v4.address.address = 0x0A010203;
        record.endpoint.v4.port = 80;
        const orx::MetaInfo* settings = orx::DescriptorOf<orx::ThreadManagerSettings>();
        // The object is created by its descriptor's own operations from allocator_, and the same
        // allocator goes to Attach below. The record then owns the object and can free it where it
        // was taken from.
        auto* threads = static_cast<orx::ThreadManagerSettings*>(
            settings->operations->Create(nullptr, &allocator_));
        threads->maximumThreads = 11;
        threads->idleTimeout = 12;
        record.object.Attach(threads, settings, &allocator_);
    }

    static void ExpectSampleAsFilled(const orx_test::SampleRecord& back,
                                     const orx_test::SampleRecord& record)
    {
        // A failed ASSERT in here leaves this helper only, not the test that called it. The sizes
        // are asserted before any element is indexed, and the descriptor of the held object before
        // it is cast.
        EXPECT_EQ(back.number, -1);
        EXPECT_EQ(back.wide, -2);
        EXPECT_EQ(back.real, 0.5);
        EXPECT_TRUE(back.flag);
        EXPECT_EQ(back.time, 116444736000000000);
        EXPECT_STREQ(back.text8.c_str(), "a<b");
        EXPECT_TRUE(back.text16 == record.text16);
        EXPECT_EQ(std::vector<std::uint8_t>(back.bytes, back.bytes + 8),
                  std::vector<std::uint8_t>(record.bytes, record.bytes + 8));
        ASSERT_EQ(back.blob.size(), 2u);
        EXPECT_EQ(back.blob[1], 0xAB);
        ASSERT_NE(back.any.Get<orx::vtInt32>(), nullptr);
        EXPECT_EQ(*back.any.Get<orx::vtInt32>(), 300);
        ASSERT_EQ(back.numbers.size(), 1u);
        EXPECT_EQ(back.numbers[0], 128);
        ASSERT_EQ(back.conditions.size(), 2u);
        EXPECT_EQ(back.conditions[1].from, 5u);
        EXPECT_EQ(back.endpoint.family, orx::kIpFamilyV4);
        EXPECT_EQ(back.endpoint.v4.address.address, 0x0A010203u);
        EXPECT_EQ(back.endpoint.v4.port, 80);
        EXPECT_EQ(back.embedded.monthDays, 3u);
        // Descriptors are compared by address, which works because a type has a single descriptor
        // object. Only after this match is the cast of the untyped pointer on the next line valid.
        ASSERT_EQ(back.object.descriptor(), orx::DescriptorOf<orx::ThreadManagerSettings>());
        const auto* threads = static_cast<const orx::ThreadManagerSettings*>(back.object.get());
        EXPECT_EQ(threads->maximumThreads, 11u);
        EXPECT_EQ(threads->idleTimeout, 12u);
    }

    // A schedule entry holding a daily schedule through its SerObjectPtr.
    void FillEntry(orx::ScheduleEntry& entry)
    {
        // ExpectEntryAsFilled checks these same literals, so a value changed here has to be
        // changed there too. The set fields lie at three depths: the entry, the schedule embedded
        // in it, and the daily schedule held by pointer.
        entry.schedule.scheduleReceiverId[0] = 0xAB;
        entry.schedule.scheduleId = 9;
        // The daily schedule is taken from allocator_ and attached with it, so the entry releases
        // it when it goes out of scope. Nothing in the calling test has to free it.
        auto* daily = static_cast<orx::DailySchedule*>(
            orx::DescriptorOf<orx::DailySchedule>()->operations->Create(nullptr, &allocator_));
        daily->periodInDays = 2;
        daily->timeOfDay = 3600;
        daily->conditions.duration = 60;
        entry.schedule.schedule.Attach(daily, orx::DescriptorOf<orx::DailySchedule>(),
                                       &allocator_);
        entry.lastDeliveryTimeForStorage = 130000000000000000;
        entry.isDisabled = true;
    }

    static void ExpectEntryAsFilled(const orx::ScheduleEntry& back)
    {
        EXPECT_EQ(back.schedule.scheduleReceiverId[0], 0xAB);
        EXPECT_EQ(back.schedule.scheduleId, 9u);
        EXPECT_EQ(back.lastDeliveryTimeForStorage, 130000000000000000);
        EXPECT_TRUE(back.isDisabled);
        // The field can hold schedules of different types, so the concrete one is confirmed before
        // the cast. On a mismatch the helper stops here and reads no foreign memory.
        ASSERT_EQ(back.schedule.schedule.descriptor(), orx::DescriptorOf<orx::DailySchedule>());
        const auto* daily = static_cast<const orx::DailySchedule*>(back.schedule.schedule.get());
        EXPECT_EQ(daily->periodInDays, 2u);
        EXPECT_EQ(daily->timeOfDay, 3600u);
        EXPECT_EQ(daily->conditions.duration, 60u);
    }

    // Starts with the descriptors of the sample records; the constructor adds those of this test.
    // Its reference count must be 0 again at the end, which shows that the serializer let go of
    // it.
    orx_test::TableMetaInfoProvider provider_{orx_test::SampleDescriptors()};
    orx::StorageSerializer* serializer_;
};

// ---- the shape of an object ----

TEST_F(StorageSerializerTest, ObjectNodeHoldsItsIdAndItsFieldsByName)
{
    const orx::ThreadManagerSettings settings{10000000, 60000};
    auto tree = NewTree();
    ASSERT_EQ(first()->Serialize(tree.get(), &settings,
                                 orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::sOk);
    EXPECT_EQ(ValueNames(*tree), (Names{"unique_id", "maximumThreads", "idleTimeout"}));
    // The id is stored in decimal and unsigned: 0xB169848C is 2976482444, which is above the
    // largest signed 32-bit value, 2147483647. Printed as signed it would come out negative and
    // not match.
    EXPECT_EQ(StoredText(*tree, "unique_id"), std::to_string(0xB169848Cu));
    EXPECT_EQ(StoredText(*tree, "maximumThreads"), "10000000");
    EXPECT_EQ(StoredText(*tree, "idleTimeout"), "60000");

    orx::ThreadManagerSettings back{};
    void* object = &back;
    EXPECT_EQ(first()->Deserialize(tree.get(), &object,
                                   orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::sOk);
    EXPECT_EQ(object, &back);
    EXPECT_EQ(back.maximumThreads, 10000000u);
    EXPECT_EQ(back.idleTimeout, 60000u);
}

TEST_F(StorageSerializerTest, SkipIdWritesNoIdAndReadsWithoutLookingAtIt)
{
    const orx::ThreadManagerSettings settings{7, 8};
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &settings, *orx::DescriptorOf<orx::ThreadManagerSettings>(),
                    orx::storage_flags::kSkipId),
              orx::sOk);
    EXPECT_EQ(ValueNames(*tree), (Names{"maximumThreads", "idleTimeout"}));
    orx::ThreadManagerSettings back{};
    // A missing id on the node being read is a failure even without the strict flag, unlike a
    // missing field value. The caller has to say with kSkipId that no id is expected.
    EXPECT_EQ(Read(*tree, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::eFileNotFound);
    EXPECT_EQ(Read(*tree, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>(),
                   orx::storage_flags::kSkipId),
              orx::sOk);
    EXPECT_EQ(back.maximumThreads, 7u);
}

TEST_F(StorageSerializerTest, OtherStoredIdIsNotMatched)
{
    const orx::ThreadManagerSettings settings{7, 8};
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &settings, *orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::sOk);
    tree->PutText("unique_id", "12345");
    // Skipping ids forgives a missing one only: a stored id of another type is still refused.
    for (const std::uint32_t flags : {0u, orx::storage_flags::kSkipId}) {
        // Starts with values that differ from the stored 7 and 8, so the check of maximumThreads
        // below shows that the id is compared before any field is written.
        orx::ThreadManagerSettings back{1, 2};
        EXPECT_EQ(Read(*tree, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>(), flags),
                  orx::eNotMatched)
            << flags;
        EXPECT_EQ(back.maximumThreads, 1u) << flags;
    }
}

TEST_F(StorageSerializerTest, PlainVectorGivesOneValuePerElementInItsOwnNode)
{
    orx_test::SampleRecord record;
    for (std::int32_t value : {5, -1, 300})
        record.numbers.push_back(value);
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    auto numbers = MemoryChild(*tree, "numbers");
    EXPECT_EQ(ValueNames(*numbers), (Names{"0000", "0001", "0002"}));
    EXPECT_EQ(StoredText(*numbers, "0001"), "-1");
    EXPECT_TRUE(ChildNames(*numbers).empty());
}

TEST_F(StorageSerializerTest, PlainVectorReadResizesToTheValueCountAndKeepsMissingDefaults)
{
    orx_test::SampleRecord record;
    record.numbers.push_back(1);
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    auto numbers = MemoryChild(*tree, "numbers");
    // Leaves the values "0000" and "0002", two in number, with a gap at "0001". The target starts
    // with three sevens: it is cut to two elements, the first becomes 10, the second finds no
    // "0001" and keeps its 7, and "0002" is not looked up because index 2 is past the count.
    numbers->PutText("0000", "10");
    numbers->PutText("0002", "12");

    orx_test::SampleRecord back;
    for (std::int32_t value : {7, 7, 7})
        back.numbers.push_back(value);
    ASSERT_EQ(Read(*tree, &back, orx_test::kSampleRecordDescriptor), orx::sOk);
    ASSERT_EQ(back.numbers.size(), 2u);
    EXPECT_EQ(back.numbers[0], 10);
    EXPECT_EQ(back.numbers[1], 7);
    // With strict set the missing "0001" fails the read.
    EXPECT_EQ(Read(*tree, &back, orx_test::kSampleRecordDescriptor, orx::storage_flags::kStrict),
              orx::eFileNotFound);
}

// The name of element `index` in a container node: four digits at the least.
std::string IndexName(std::uint64_t index)
{
    // Room for the 20 digits of the largest 64-bit number and the closing zero. The width in the
    // format is a minimum: 7 gives "0007" and 12345 gives "12345", the same rule that the
    // serializer follows.
    char name[24];
    std::snprintf(name, sizeof name, "%04llu", static_cast<unsigned long long>(index));
    return name;
}

TEST_F(StorageSerializerTest, VectorOfByteArraysKeepsEveryByteOfEachElement)
{
    StoredIds ids;
    // The two elements hold A0 to AF and 10 to 1F, so all 32 bytes differ. An element cut short,
    // repeated or swapped with the other is seen by the comparison at the end.
    for (std::uint8_t first : {std::uint8_t{0xA0}, std::uint8_t{0x10}}) {
        StoredId id{};
        for (std::uint8_t i = 0; i < 16; ++i)
            id.bytes[i] = static_cast<std::uint8_t>(first + i);
        ids.values.push_back(id);
    }
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &ids, kStoredIds), orx::sOk);
    EXPECT_EQ(ValueNames(*MemoryChild(*tree, "values")), (Names{"0000", "0001"}));
    StoredIds back;
    ASSERT_EQ(Read(*tree, &back, kStoredIds), orx::sOk);
    ASSERT_EQ(back.values.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(0, std::memcmp(back.values[i].bytes, ids.values[i].bytes, 16)) << i;
}

TEST_F(StorageSerializerTest, ValueCountIsBoundedByTheMemoryItAsksFor)
{
    // The largest number of 65536-byte elements within the read limit. The division rounds down,
    // so bound + 1 elements are sure to go past it. The case of 3 shows that the elements
    // themselves can be read.
    const std::uint64_t bound = orx::kMaxReadAllocation / sizeof(StoredBlock);
    const struct {
        std::uint64_t count;
        orx::result_t result;
    } cases[] = {{3, orx::sOk}, {bound + 1, orx::eInsufficientResources}};
    for (const auto& c : cases) {
        auto tree = NewTree();
        const StoredBlocks none;
        // Writing an empty record gives the tree its id and its "values" node. The values are then
        // put in by hand, so the large case needs many short texts but not the huge vector that it
        // describes.
        ASSERT_EQ(Write(*tree, &none, kStoredBlocks), orx::sOk);
        auto values = MemoryChild(*tree, "values");
        for (std::uint64_t i = 0; i < c.count; ++i)
            values->PutText(IndexName(i).c_str(), "5");
        StoredBlocks back;
        EXPECT_EQ(Read(*tree, &back, kStoredBlocks), c.result) << c.count;
        // After the refusal the vector must still be empty: the count is judged before memory is
        // taken, not after a resize has already happened.
        EXPECT_EQ(back.values.size(), c.result == orx::sOk ? c.count : 0u);
    }
}

TEST_F(StorageSerializerTest, ObjectsNestedPastTheBoundAreRefused)
{
    // Each nested link is created from its stored id, so the provider must know the type. Without
    // this the deeper links could not be read and the bound would not be reached.
    provider_.known().push_back(&kStoredChain);
    for (const std::uint32_t levels : {orx::kMaxObjectDepth, orx::kMaxObjectDepth + 1}) {
        StoredChain first;
        StoredChain* last = &first;
        // Counts from 1 because the first link is on the stack already. For levels = 3 the loop
        // runs twice and gives three nested objects.
        for (std::uint32_t i = 1; i < levels; ++i) {
            auto* next = new (kStoredChain.operations->Create(nullptr, &allocator_)) StoredChain;
            last->next.Attach(next, &kStoredChain, &allocator_);
            last = next;
        }
        auto tree = NewTree();
        // The write has to succeed in both cases, one level past the bound included. The limit is
        // on reads, where the depth comes from stored data and each level costs stack.
        ASSERT_EQ(Write(*tree, &first, kStoredChain), orx::sOk);
        StoredChain back;
        EXPECT_EQ(Read(*tree, &back, kStoredChain),
                  levels > orx::kMaxObjectDepth ? orx::eInsufficientResources : orx::sOk)
            << levels;
    }
}

TEST_F(StorageSerializerTest, EmptyVectorGivesAnEmptyNodeThatResizesNothing)
{
    orx_test::SampleRecord record;
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    auto numbers = MemoryChild(*tree, "numbers");
    EXPECT_TRUE(ValueNames(*numbers).empty());
    EXPECT_TRUE(ChildNames(*numbers).empty());

    orx_test::SampleRecord back;
    // Reading an empty container node changes nothing: one number and three conditions remain as
    // they were. An empty vector that is written and read into a filled object therefore does not
    // clear it, so a caller who needs that must start from an empty target.
    back.numbers.push_back(4);
    back.conditions.resize(3);
    ASSERT_EQ(Read(*tree, &back, orx_test::kSampleRecordDescriptor), orx::sOk);
    EXPECT_EQ(back.numbers.size(), 1u);
    EXPECT_EQ(back.conditions.size(), 3u);
}

// Records the names that a write gives, and nothing else.
class NameLog final : public orx::IStorage {
public:
    // The log lives on the stack, so references are not counted and the constant 1 is enough.
    // Release must not delete anything.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
    orx::result_t CreateChild(const char* name, orx::IStorage** child) override
    {
        // Returning the log itself as the child puts the names of the whole tree into one list in
        // the order of writing: a node's name, then the names inside it. The indexing in the test
        // below rests on this.
        names.emplace_back(name);
        *child = this;
        return orx::sOk;
    }
    // The methods from here on fail unless a write needs them. CreateChild and SetValue are the
    // two that do real work, so the log also shows that a write asks the storage for nothing back.
    orx::result_t DeleteChild(const char*) override { return orx::eNotImplemented; }
    orx::result_t OpenChild(const char*, orx::IStorage**) override { return orx::eNotImplemented; }
    orx::result_t GetName(char*, std::uint32_t*) override { return orx::eNotImplemented; }
    orx::result_t GetChildCount(std::uint32_t*) override { return orx::eNotImplemented; }
    orx::result_t GetChildName(std::uint32_t, char*, std::uint32_t*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t OpenChildAt(std::uint32_t, orx::IStorage**) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t GetValueCount(std::uint32_t*) override { return orx::eNotImplemented; }
    orx::result_t GetValueName(std::uint32_t, char*, std::uint32_t*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t SetValue(const char* name, const orx::Variant*,
                           orx::IValueTextConverter*) override
    {
        names.emplace_back(name);
        return orx::sOk;
    }
    orx::result_t GetValue(const char*, orx::Variant*, orx::IValueTextConverter*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t GetValueAt(std::uint32_t, orx::Variant*, orx::IValueTextConverter*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Commit() override { return orx::eNotImplemented; }

    std::vector<std::string> names;
};

TEST_F(StorageSerializerTest, IndexNamesGrowPastFourDigits)
{
    orx_test::SampleRecord record;
    // Gives the indexes 0 to 10001, which passes the point where four digits no longer suffice. A
    // log is used because the names are all that matters here.
    record.numbers.resize(10002);
    NameLog log;
    ASSERT_EQ(Write(log, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    const auto numbers = std::find(log.names.begin(), log.names.end(), "numbers");
    ASSERT_NE(numbers, log.names.end());
    // Makes sure that numbers[10002], the last entry looked at, exists. Since numbers[0] is the
    // node's own name, index n is found at n + 1: "9999" at 10000 and "10000" at 10001.
    ASSERT_GT(log.names.end() - numbers, 10002);
    EXPECT_EQ(numbers[1], "0000");
    EXPECT_EQ(numbers[10], "0009");
    EXPECT_EQ(numbers[10000], "9999");
    EXPECT_EQ(numbers[10001], "10000");
    EXPECT_EQ(numbers[10002], "10001");
}

TEST_F(StorageSerializerTest, KeyedElementsAreNamedByTheirKeysWithoutTheKeyValue)
{
    List<KeyedItem> list;
    list.items.resize(2);
    list.items[0].key = orx::string_t(u"a");
    list.items[0].value = 1;
    list.items[1].key = orx::string_t(u"b");
    list.items[1].value = 2;
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &list, kKeyedList), orx::sOk);
    auto items = MemoryChild(*tree, "items");
    EXPECT_EQ(ChildNames(*items), (Names{"a", "b"}));
    auto b = MemoryChild(*items, "b");
    // The key is absent from the values because the node's name already carries it; storing it
    // twice would allow the two to disagree. The element does have an id of its own, even though
    // its type is known from the list.
    EXPECT_EQ(ValueNames(*b), (Names{"unique_id", "value"}));
    EXPECT_EQ(StoredText(*b, "unique_id"), std::to_string(kKeyedItem.serialization_id));

    List<KeyedItem> back;
    ASSERT_EQ(Read(*tree, &back, kKeyedList), orx::sOk);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_TRUE(back.items[0].key == orx::string_t(u"a"));
    EXPECT_TRUE(back.items[1].key == orx::string_t(u"b"));
    EXPECT_EQ(back.items[1].value, 2);
}

TEST_F(StorageSerializerTest, KeyFieldThatIsNoTextIsRefused)
{
    List<NumberKeyedItem> list;
    list.items.resize(1);
    // The failed write is not undone: the root's id and the "items" node are already in the tree
    // when the key is refused. The second half of the test builds on what is left there.
    auto tree = NewTree();
    EXPECT_EQ(Write(*tree, &list, kNumberKeyedList), orx::eInvalidType);

    // A stored list of that type cannot be read either.
    auto items = MemoryChild(*tree, "items");
    // A child is needed for the read to meet an element at all; with an empty node it would
    // succeed without looking at the key.
    NewChild(*items, "7");
    List<NumberKeyedItem> back;
    EXPECT_EQ(Read(*tree, &back, kNumberKeyedList), orx::eInvalidType);
}

TEST_F(StorageSerializerTest, PointerVectorWritesTheActualTypeAndSkipsNullsUnlessKept)
{
    const orx::ThreadManagerSettings settings{3, 4};
    KeyedItem keyed;
    keyed.key = orx::string_t(u"k");
    // The list has three slots: the settings, a null and a keyed item. Without null keeping the
    // null leaves nothing; with it, slot 1 gives the empty node "0001". The keyed item is named by
    // its key "k" in both, since naming goes by the actual type of the element.
    const struct {
        const MetaInfo* descriptor;
        Names children;
    } cases[] = {
        {&kPointerList, {"0000", "k"}},
        {&kNullKeepingList, {"0000", "0001", "k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor->type_name);
        List<orx::SerObjectPtr> list;
        list.items.resize(3);
        // The objects stay on the stack, so the holders get no allocator to free them with. The
        // const_cast is needed because a holder takes a pointer to changeable memory; the write
        // only reads through it.
        list.items[0] = orx::SerObjectPtr(const_cast<orx::ThreadManagerSettings*>(&settings),
                                          orx::DescriptorOf<orx::ThreadManagerSettings>(),
                                          nullptr);
        list.items[2] = orx::SerObjectPtr(&keyed, &kKeyedItem, nullptr);
        auto tree = NewTree();
        ASSERT_EQ(Write(*tree, &list, *c.descriptor), orx::sOk);
        auto items = MemoryChild(*tree, "items");
        EXPECT_EQ(ChildNames(*items), c.children);
        auto settings_node = MemoryChild(*items, "0000");
        EXPECT_EQ(StoredText(*settings_node, "unique_id"), std::to_string(0xB169848Cu));

        // Read back into a new list: each stored node gives one element, the empty one none.
        List<orx::SerObjectPtr> back;
        ASSERT_EQ(Read(*tree, &back, *c.descriptor), orx::sOk);
        // In the skipping case three slots come back as two elements, so "k" moves from index 2 to
        // index 1. Positions survive only in the null-keeping list.
        ASSERT_EQ(back.items.size(), c.children.size());
        const auto* read_settings =
            static_cast<const orx::ThreadManagerSettings*>(back.items[0].get());
        ASSERT_NE(read_settings, nullptr);
        EXPECT_EQ(back.items[0].descriptor(), orx::DescriptorOf<orx::ThreadManagerSettings>());
        EXPECT_EQ(read_settings->idleTimeout, 4u);
        const auto& last = back.items[c.children.size() - 1];
        ASSERT_EQ(last.descriptor(), &kKeyedItem);
        EXPECT_TRUE(static_cast<const KeyedItem*>(last.get())->key == orx::string_t(u"k"));
        if (c.children.size() == 3) {
            EXPECT_TRUE(back.items[1].empty());
        }
    }
}

TEST_F(StorageSerializerTest, PointerElementOfUnknownTypeIsSkippedUnlessStrict)
{
    const orx::ThreadManagerSettings settings{3, 4};
    List<orx::SerObjectPtr> list;
    list.items.resize(2);
    // Both holders point at the same settings. The object is written twice, into "0000" and
    // "0001", and nothing links the two copies.
    for (auto& item : list.items)
        item = orx::SerObjectPtr(const_cast<orx::ThreadManagerSettings*>(&settings),
                                 orx::DescriptorOf<orx::ThreadManagerSettings>(), nullptr);
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &list, kPointerList), orx::sOk);
    auto items = MemoryChild(*tree, "items");
    // No registered type has the id 99. The lenient read keeps an empty holder in the element's
    // place, so the size stays 2 and the second element keeps its index; the strict read fails at
    // this element.
    MemoryChild(*items, "0000")->PutText("unique_id", "99");

    List<orx::SerObjectPtr> back;
    ASSERT_EQ(Read(*tree, &back, kPointerList), orx::sOk);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_TRUE(back.items[0].empty());
    EXPECT_FALSE(back.items[1].empty());
    List<orx::SerObjectPtr> strict;
    EXPECT_EQ(Read(*tree, &strict, kPointerList, orx::storage_flags::kStrict),
              orx::eMetaInfoNotFound);
}

TEST_F(StorageSerializerTest, NullPointerFieldGivesAnEmptyNodeAndReadsBackAsNull)
{
    orx_test::SampleRecord record;
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    auto object = MemoryChild(*tree, "object");
    EXPECT_TRUE(ValueNames(*object).empty());
    EXPECT_TRUE(ChildNames(*object).empty());

    // A holder with a descriptor but no object: the serializer has to create the object, of the
    // type named here, before it reads the fields.
    orx::SerObjectPtr holder(nullptr, &orx_test::kSampleRecordDescriptor, nullptr);
    ASSERT_EQ(first()->Deserialize(holder, tree.get()), orx::sOk);
    ASSERT_FALSE(holder.empty());
    EXPECT_TRUE(static_cast<orx_test::SampleRecord*>(holder.get())->object.empty());
}

TEST_F(StorageSerializerTest, HeldObjectWithoutDescriptorIsRefused)
{
    orx::ThreadManagerSettings settings{1, 2};
    orx_test::SampleRecord record;
    // The object is present but nothing tells its type, so there is no field table to write it by.
    // This is refused, while a holder that is empty altogether is written as an empty node.
    record.object = orx::SerObjectPtr(&settings, nullptr, nullptr);
    auto tree = NewTree();
    EXPECT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::eInvalidArg);
}

TEST_F(StorageSerializerTest, EmbeddedNodeWithoutIdIsLeftAloneUnlessIdsAreSkipped)
{
    orx_test::SampleRecord record;
    record.embedded.duration = 42;
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    auto embedded = MemoryChild(*tree, "embedded");
    // Setting an empty variant takes the value out of the node. A field set to it is afterwards
    // reported as missing, not as an empty text.
    orx::Variant nothing;
    ASSERT_EQ(embedded->SetValue("unique_id", &nothing, nullptr), orx::sOk);

    orx_test::SampleRecord back;
    back.embedded.duration = 1;
    // An embedded object whose node has no id is passed over as a whole, so the stored 42 is not
    // taken and the 1 stays. With kSkipId the missing id is expected and the same node is read.
    ASSERT_EQ(Read(*tree, &back, orx_test::kSampleRecordDescriptor), orx::sOk);
    EXPECT_EQ(back.embedded.duration, 1u);
    ASSERT_EQ(Read(*tree, &back, orx_test::kSampleRecordDescriptor, orx::storage_flags::kSkipId),
              orx::sOk);
    EXPECT_EQ(back.embedded.duration, 42u);
}

// ---- the interfaces ----

TEST_F(StorageSerializerTest, HolderReadTakesANewObjectWithTheSerializersAllocator)
{
    const orx::ThreadManagerSettings settings{5, 6};
    auto tree = NewTree();
    ASSERT_EQ(first()->Serialize(orx::ObjectDescriptorPair{
                                     &settings, orx::DescriptorOf<orx::ThreadManagerSettings>()},
                                 tree.get()),
              orx::sOk);
    // No expected type: it comes from the stored id.
    orx::SerObjectPtr holder;
    ASSERT_EQ(first()->Deserialize(holder, tree.get()), orx::sOk);
    ASSERT_FALSE(holder.empty());
    EXPECT_EQ(holder.descriptor(), orx::DescriptorOf<orx::ThreadManagerSettings>());
    EXPECT_EQ(holder.allocator(), &allocator_);
    // Memory for a new object has to come from the serializer's allocator, because the holder
    // later frees it through the allocator that it was given.
    EXPECT_TRUE(allocator_.owns(holder.get()));
    EXPECT_EQ(static_cast<orx::ThreadManagerSettings*>(holder.get())->idleTimeout, 6u);

    // A holder with an object is read into and otherwise left as it was.
    orx::ThreadManagerSettings mine{};
    orx::SerObjectPtr existing(&mine, orx::DescriptorOf<orx::ThreadManagerSettings>(), nullptr);
    ASSERT_EQ(first()->Deserialize(existing, tree.get()), orx::sOk);
    EXPECT_EQ(existing.get(), &mine);
    EXPECT_EQ(existing.allocator(), nullptr);
    EXPECT_EQ(mine.maximumThreads, 5u);
    // The object is on the stack of this test, so the holder gives it up before it is destroyed.
    existing.Detach();
}

TEST_F(StorageSerializerTest, ObjectWithoutDescriptorIsNotTypedByTheStoredId)
{
    const orx::ThreadManagerSettings settings{5, 6};
    auto tree = NewTree();
    ASSERT_EQ(Write(*tree, &settings, *orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::sOk);
    orx::ThreadManagerSettings mine{};
    void* object = &mine;
    // The stored id must not decide how memory that already exists is filled: it could name a
    // larger type than the one that lies there. So an object without a descriptor is refused, and
    // the next check shows that it was not touched.
    EXPECT_EQ(first()->Deserialize(tree.get(), &object, nullptr), orx::eInvalidArg);
    EXPECT_EQ(mine.maximumThreads, 0u);
    // Without an object the stored id gives the type of the new one.
    object = nullptr;
    ASSERT_EQ(first()->Deserialize(tree.get(), &object, nullptr), orx::sOk);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<orx::ThreadManagerSettings*>(object)->maximumThreads, 5u);
    // The object came back as a raw pointer that no holder owns, so the test has to free it with
    // the same allocator. Otherwise the block count at the end of the test is not 0.
    allocator_.Free(object);
}

TEST_F(StorageSerializerTest, NullArgumentsAreFailedChecks)
{
    const orx::ThreadManagerSettings settings{};
    const MetaInfo* descriptor = orx::DescriptorOf<orx::ThreadManagerSettings>();
    auto tree = NewTree();
    orx::SerObjectPtr holder;
    void* object = nullptr;
    const orx::ObjectDescriptorPair pair{&settings, descriptor};
    const orx::ObjectDescriptorPair no_object{nullptr, descriptor};
    EXPECT_EQ(first()->Serialize(nullptr, &settings, descriptor), kCheckFailed);
    EXPECT_EQ(first()->Serialize(tree.get(), nullptr, descriptor), kCheckFailed);
    EXPECT_EQ(first()->Serialize(pair, nullptr), kCheckFailed);
    EXPECT_EQ(first()->Serialize(no_object, tree.get()), kCheckFailed);
    EXPECT_EQ(first()->Deserialize(nullptr, &object, descriptor), kCheckFailed);
    EXPECT_EQ(first()->Deserialize(holder, nullptr), kCheckFailed);
    // The first interface reports these six failures by result alone. The check has to stand
    // before the calls on the second interface, which do leave trace lines.
    EXPECT_TRUE(tracer_.lines().empty());
    EXPECT_EQ(first()->Serialize(tree.get(), &settings, nullptr), orx::eInvalidArg);
    EXPECT_EQ(first()->Deserialize(tree.get(), nullptr, descriptor), orx::eInvalidArg);

    // The second interface traces what it caught, and leaves *error alone.
    auto* const untouched = reinterpret_cast<orx::ISerializationError*>(0x1234);
    orx::ISerializationError* error = untouched;
    EXPECT_EQ(second()->Serialize(pair, nullptr, 0, &error), kCheckFailed);
    EXPECT_EQ(second()->Serialize(no_object, tree.get(), 0, &error), kCheckFailed);
    EXPECT_EQ(second()->Deserialize(holder, nullptr, 0, &error), kCheckFailed);
    EXPECT_EQ(error, untouched);
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, orx::kTraceError);
        EXPECT_NE(line.text.find("storage_serializer"), std::string::npos) << line.text;
    }
    // The lines are expected in the order of the three calls above, one for each, so a call added
    // or moved there shifts these indexes.
    EXPECT_NE(lines[0].text.find("385"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("386"), std::string::npos) << lines[1].text;
    EXPECT_NE(lines[2].text.find("411"), std::string::npos) << lines[2].text;
}

TEST_F(StorageSerializerTest, SerializerWithoutProviderOrRegistryIsNotInitialized)
{
    auto* bare = new orx::StorageSerializer(&locator_, nullptr, true);
    bare->AddRef();
    const orx::ThreadManagerSettings settings{};
    auto tree = NewTree();
    EXPECT_EQ(bare->Serialize(tree.get(), &settings,
                              orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::eNotInitialized);
    // The missing setup is noticed before the first value is written, so the tree has not even
    // received an id.
    EXPECT_TRUE(ValueNames(*tree).empty());
    bare->Release();
}

TEST_F(StorageSerializerTest, QueryInterfaceAnswersItsTwoInterfacesOnly)
{
    for (const orx::iid_t iid : {orx::iid_t{0}, orx::IStorageSerializer::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(second()->QueryInterface(iid, &out), orx::sOk);
        // The result is a void pointer that the caller casts, so it must be the address of that
        // very base. The query starts from the other interface, which shows that either one leads
        // to both.
        EXPECT_EQ(out, first());
        first()->Release();
    }
    void* out = nullptr;
    ASSERT_EQ(first()->QueryInterface(orx::IStorageSerializer2::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, second());
    second()->Release();
    // A query that fails must leave the output as it was, so the test passes in the address of a
    // local and expects it back.
    int sentinel = 0;
    out = &sentinel;
    EXPECT_EQ(first()->QueryInterface(orx::ISerializationError::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &sentinel);
}

// ---- failure chains ----

class FailureChainTest : public StorageSerializerTest {
protected:
    // A stored ScheduleEntry whose schedule node lacks "scheduleId".
    Ref<MemoryStorage> EntryWithoutScheduleId()
    {
        orx::ScheduleEntry entry;
        auto tree = NewTree();
        EXPECT_EQ(Write(*tree, &entry, *orx::DescriptorOf<orx::ScheduleEntry>()), orx::sOk);
        auto schedule = MemoryChild(*tree, "schedule");
        orx::Variant nothing;
        // The entry is first written whole and then loses one value, so the rest of the tree is
        // valid and the read fails at this one field only.
        EXPECT_EQ(schedule->SetValue("scheduleId", &nothing, nullptr), orx::sOk);
        return tree;
    }

    // The query hands out a new reference, which is why the callers wrap the result in a Ref at
    // once. The record itself keeps its own reference.
    static orx::ISerializationErrorChain* ChainOf(orx::ISerializationError& record)
    {
        orx::ISerializationErrorChain* chain = nullptr;
        EXPECT_EQ(record.QueryInterface(orx::ISerializationErrorChain::interface_id,
                                        reinterpret_cast<void**>(&chain)),
                  orx::sOk);
        return chain;
    }

    static std::string NodeName(orx::ISerializationErrorChain& chain)
    {
        orx::IStorage* node = nullptr;
        EXPECT_EQ(chain.GetFailedNode(&node), orx::sOk);
        if (!node)
            return "<none>";
        Ref<orx::IStorage> held(node);
        return Name(*node);
    }

    static std::string Utf8(const orx::string_t& text)
    {
        return orx::xml::EncodeUtf8(text.data(), text.data() + text.size());
    }
};

TEST_F(FailureChainTest, StrictReadOfAMissingValueNamesTheFieldAndNodeFromInsideOut)
{
    auto tree = EntryWithoutScheduleId();
    orx::ScheduleEntry back;
    orx::ISerializationError* error = nullptr;
    ASSERT_EQ(Read(*tree, &back, *orx::DescriptorOf<orx::ScheduleEntry>(),
                   orx::storage_flags::kStrict, &error),
              orx::eFileNotFound);
    ASSERT_NE(error, nullptr);
    Ref<orx::ISerializationError> head(error);

    std::int32_t result = 0;
    EXPECT_EQ(head->GetResult(&result), orx::sOk);
    EXPECT_EQ(result, orx::eFileNotFound);
    orx::string_t text;
    EXPECT_EQ(head->GetDescription(&text), orx::sOk);
    EXPECT_EQ(Utf8(text), "Value not found");

    // The head of the chain is the innermost failure: the value "scheduleId" of
    // ScheduleDescriptor, at the node "schedule". The next record is the field that led there,
    // "schedule" of ScheduleEntry, at the root. Following the chain thus goes from the cause
    // outwards.
    Ref<orx::ISerializationErrorChain> inner(ChainOf(*head));
    orx::SerializationErrorDetails details;
    EXPECT_EQ(inner->GetDetails(&details), orx::sOk);
    EXPECT_STREQ(details.field_name.c_str(), "scheduleId");
    EXPECT_STREQ(details.type_name.c_str(), "ScheduleDescriptor");
    // Is 1 for a field stored as a value and 0 for one with a node of its own, as the outer record
    // shows. The element index is -1 because no container is involved.
    EXPECT_EQ(details.plain_field, 1);
    EXPECT_EQ(details.element_index, -1);
    EXPECT_EQ(details.descriptor.serialization_id, 0x141C3D6Cu);
    EXPECT_EQ(NodeName(*inner), "schedule");

    orx::ISerializationErrorChain* next = nullptr;
    ASSERT_EQ(inner->GetNext(&next), orx::sOk);
    Ref<orx::ISerializationErrorChain> outer(next);
    EXPECT_EQ(outer->GetDetails(&details), orx::sOk);
    EXPECT_STREQ(details.field_name.c_str(), "schedule");
    EXPECT_STREQ(details.type_name.c_str(), "ScheduleEntry");
    EXPECT_EQ(details.plain_field, 0);
    EXPECT_EQ(NodeName(*outer), "root");

    next = reinterpret_cast<orx::ISerializationErrorChain*>(0x1234);
    // The end of the chain is sFalse, not a failure code, so a loop has to test for the next
    // record and not for failure. The output is set to null there, replacing the address put in
    // above.
    EXPECT_EQ(outer->GetNext(&next), orx::sFalse);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(outer->GetNext(nullptr), orx::eInvalidArg);
}

TEST_F(FailureChainTest, NonStrictReadForgivesTheMissingValueAndHandsOutNoChain)
{
    auto tree = EntryWithoutScheduleId();
    orx::ScheduleEntry back;
    // A value other than the default shows that the missing field was left as it was and not reset
    // to 0.
    back.schedule.scheduleId = 77;
    auto* const untouched = reinterpret_cast<orx::ISerializationError*>(0x1234);
    orx::ISerializationError* error = untouched;
    EXPECT_EQ(Read(*tree, &back, *orx::DescriptorOf<orx::ScheduleEntry>(), 0, &error), orx::sOk);
    EXPECT_EQ(error, untouched);
    EXPECT_EQ(back.schedule.scheduleId, 77u);
}

TEST_F(FailureChainTest, DescriptionsOfTheMissingDataCodes)
{
    const struct {
        orx::result_t code;
        const char* text;
    } cases[] = {
        {orx::eFileNotFound, "Value not found"},
        {orx::ePathNotFound, "Node not found"},
        {orx::eInvalidType, "Invalid type of the value"},
        {orx::eNotMatched, nullptr},
    };
    for (const auto& c : cases) {
        // A record made without a field, type or node has to stay usable: its names are empty, and
        // its node comes back as null with a successful result.
        auto* record =
            new orx::SerializationError(&locator_, c.code, nullptr, nullptr, nullptr, -1);
        record->AddRef();
        Ref<orx::ISerializationError> held(record);
        orx::string_t text;
        EXPECT_EQ(record->GetDescription(&text), orx::sOk);
        const std::string expected =
            c.text ? c.text : Utf8(orx::ResultCodeToString(c.code));
        EXPECT_EQ(Utf8(text), expected);
        orx::IStorage* node = reinterpret_cast<orx::IStorage*>(0x1234);
        EXPECT_EQ(record->GetFailedNode(&node), orx::sOk);
        EXPECT_EQ(node, nullptr);
        orx::SerializationErrorDetails details;
        EXPECT_EQ(record->GetDetails(&details), orx::sOk);
        EXPECT_TRUE(details.type_name.empty());
        EXPECT_TRUE(details.field_name.empty());
    }
}

TEST_F(FailureChainTest, FailureWithoutRecordsGivesNullAndSuccessLeavesErrorAlone)
{
    const orx::ThreadManagerSettings settings{1, 2};
    const orx::ObjectDescriptorPair pair{&settings,
                                         orx::DescriptorOf<orx::ThreadManagerSettings>()};
    auto tree = NewTree();
    // "unique_id" itself is refused: no field was reached, so nothing is recorded.
    tree->set_read_only(true);
    auto* const untouched = reinterpret_cast<orx::ISerializationError*>(0x1234);
    orx::ISerializationError* error = untouched;
    EXPECT_EQ(second()->Serialize(pair, tree.get(), 0, &error), orx::eUnspecifiedError);
    EXPECT_EQ(error, nullptr);

    tree->set_read_only(false);
    error = untouched;
    EXPECT_EQ(second()->Serialize(pair, tree.get(), 0, &error), orx::sOk);
    EXPECT_EQ(error, untouched);
}

TEST_F(FailureChainTest, FailureInsideAContainerNamesTheElement)
{
    List<KeyedItem> list;
    // The third item keeps its default empty key. The first two are written, so the failure
    // belongs to index 2, and there is one record only: the fault lies in naming the element for
    // the field "items", before a field of the element is reached.
    list.items.resize(3);
    list.items[0].key = orx::string_t(u"a");
    list.items[1].key = orx::string_t(u"b");
    // The third key cannot name a node.
    auto tree = NewTree();
    orx::ISerializationError* error = nullptr;
    const orx::result_t result = second()->Serialize(
        orx::ObjectDescriptorPair{&list, &kKeyedList}, tree.get(), 0, &error);
    ASSERT_TRUE(orx::Failed(result));
    ASSERT_NE(error, nullptr);
    Ref<orx::ISerializationError> head(error);
    Ref<orx::ISerializationErrorChain> chain(ChainOf(*head));
    orx::SerializationErrorDetails details;
    EXPECT_EQ(chain->GetDetails(&details), orx::sOk);
    EXPECT_STREQ(details.field_name.c_str(), "items");
    EXPECT_EQ(details.element_index, 2);
    orx::ISerializationErrorChain* next = nullptr;
    EXPECT_EQ(chain->GetNext(&next), orx::sFalse);
}

// ---- through the XML storage ----

TEST_F(StorageSerializerTest, ScheduleEntryWithDailyScheduleRoundTripsThroughAnXmlFile)
{
    orx_test::TempDirectory folder;
    const std::string path = folder.File("schedules.xml");
    {
        // The inner block ends the life of the writing storage before the file is opened again, so
        // the second read depends on what Commit put on disk and on nothing held in memory.
        orx::ScheduleEntry entry;
        FillEntry(entry);
        auto storage = XmlFile(path, false);
        ASSERT_EQ(Write(*storage, &entry, *orx::DescriptorOf<orx::ScheduleEntry>()), orx::sOk);
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    auto storage = XmlFile(path, true);
    // The holder names no type, so the stored id has to find ScheduleEntry. The strict flag makes
    // the read fail if the write left out any field.
    orx::SerObjectPtr holder;
    ASSERT_EQ(second()->Deserialize(holder, storage.get(), orx::storage_flags::kStrict, nullptr),
              orx::sOk);
    ASSERT_EQ(holder.descriptor(), orx::DescriptorOf<orx::ScheduleEntry>());
    ExpectEntryAsFilled(*static_cast<const orx::ScheduleEntry*>(holder.get()));
}

TEST_F(StorageSerializerTest, EveryFieldFormRoundTripsThroughXmlText)
{
    orx_test::SampleRecord record;
    FillSample(record);

    // The text is both source and target: Commit puts the finished document back into this string,
    // and the second open reads it from there. It must therefore outlive the storage that was
    // opened on it.
    orx::string_t text(u"<root />");
    {
        orx::IStorage* storage = nullptr;
        ASSERT_EQ(factory_->OpenFromText16(&text, false, &storage), orx::sOk);
        Ref<orx::IStorage> held(storage);
        ASSERT_EQ(Write(*storage, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    orx::IStorage* storage = nullptr;
    ASSERT_EQ(factory_->OpenFromText16(&text, true, &storage), orx::sOk);
    Ref<orx::IStorage> held(storage);
    orx_test::SampleRecord back;
    ASSERT_EQ(Read(*storage, &back, orx_test::kSampleRecordDescriptor,
                   orx::storage_flags::kStrict),
              orx::sOk);
    ExpectSampleAsFilled(back, record);
}

TEST_F(StorageSerializerTest, MissingValueFromTheXmlStorageIsForgivenUnlessStrict)
{
    const std::string id = "unique_id=\"" + std::to_string(0xB169848Cu) + "\"";
    auto storage = FromText(("<root " + id + " maximumThreads=\"3\" />").c_str());
    // The stored node has maximumThreads but not idleTimeout. The 99 shows that the missing one is
    // kept, while the 0 becomes the stored 3.
    orx::ThreadManagerSettings back{0, 99};
    ASSERT_EQ(Read(*storage, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>()), orx::sOk);
    EXPECT_EQ(back.maximumThreads, 3u);
    EXPECT_EQ(back.idleTimeout, 99u);
    EXPECT_EQ(Read(*storage, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>(),
                   orx::storage_flags::kStrict),
              orx::eFileNotFound);
    // A value that is there but not a number is no missing value.
    auto damaged = FromText(("<root " + id + " maximumThreads=\"many\" />").c_str());
    EXPECT_EQ(Read(*damaged, &back, *orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::eInvalidType);
}

TEST_F(StorageSerializerTest, MissingBoolKeepsItsValueInEveryStorage)
{
    const std::string id = std::to_string(orx::DescriptorOf<orx::SchedulerSettings>()->serialization_id);
    auto texts = Make<orx::TextStorageFactory, orx::ITextStorageFactory2>();
    auto adapters = Make<orx::ValuesFreeStorageAdapterFactory, orx::IValuesFreeStorageAdapterFactory>();
    orx_test::MemoryStream text("{\"unique_id\":" + id + "}");
    orx::IStorage* loaded = nullptr;
    ASSERT_EQ(texts->LoadStorage(&text, true, nullptr, false, &loaded), orx::sOk);
    Ref<orx::IStorage> text_storage(loaded);
    auto xml = FromText(("<root unique_id=\"" + id + "\" />").c_str());
    // A second document of the same content, so that the adapter and the direct XML case do not
    // work on one storage.
    auto xml_for_adapter = FromText(("<root unique_id=\"" + id + "\" />").c_str());
    orx::IStorage* adapted = nullptr;
    ASSERT_EQ(adapters->CreateAdapter(xml_for_adapter.get(), &adapted), orx::sOk);
    Ref<orx::IStorage> adapter(adapted);

    const struct {
        const char* name;
        orx::IStorage* storage;
    } storages[] = {{"xml", xml.get()}, {"values-free adapter", adapter.get()},
                    {"text", text_storage.get()}};
    for (const auto& storage : storages) {
        // Both starting values are needed: a read that set the missing flag to false would still
        // pass with false alone, and one that set it to true would pass with true alone.
        for (const bool kept : {true, false}) {
            orx::SchedulerSettings settings{kept};
            ASSERT_EQ(Read(*storage.storage, &settings,
                           *orx::DescriptorOf<orx::SchedulerSettings>()),
                      orx::sOk)
                << storage.name;
            EXPECT_EQ(settings.asyncConcurrentSchedulesProcessing, kept) << storage.name;
        }
    }
}

// ---- through the text storage ----

TEST_F(StorageSerializerTest, DescribedRecordsRoundTripThroughTheTextStorage)
{
    auto texts = Make<orx::TextStorageFactory, orx::ITextStorageFactory2>();
    // Declared outside the block because it carries the document from the writing storage to the
    // reading one. Everything else made for writing is gone by then.
    orx_test::MemoryStream stream;
    {
        orx_test::SampleRecord sample;
        FillSample(sample);
        orx::ScheduleEntry entry;
        FillEntry(entry);
        List<KeyedItem> keyed;
        keyed.items.resize(2);
        keyed.items[0].key = orx::string_t(u"a");
        keyed.items[0].value = 1;
        keyed.items[1].key = orx::string_t(u"b");
        keyed.items[1].value = -2;
        // Elements of two types behind one pointer vector.
        orx::ThreadManagerSettings settings{3, 4};
        orx::DailySchedule daily{};
        daily.periodInDays = 5;
        daily.timeOfDay = 7;
        // Declared after the two objects that it points at, so it is destroyed before them. Its
        // holders have no allocator and do not own these objects.
        List<orx::SerObjectPtr> mixed;
        mixed.items.resize(2);
        mixed.items[0] = orx::SerObjectPtr(&settings,
                                           orx::DescriptorOf<orx::ThreadManagerSettings>(),
                                           nullptr);
        mixed.items[1] = orx::SerObjectPtr(&daily, orx::DescriptorOf<orx::DailySchedule>(),
                                           nullptr);

        orx::IStorage* raw = nullptr;
        ASSERT_EQ(texts->CreateStorage(&stream, nullptr, false, &raw), orx::sOk);
        Ref<orx::IStorage> document(raw);
        const struct {
            const char* name;
            const void* object;
            const MetaInfo* descriptor;
        } records[] = {
            {"sample", &sample, &orx_test::kSampleRecordDescriptor},
            {"entry", &entry, orx::DescriptorOf<orx::ScheduleEntry>()},
            {"keyed", &keyed, &kKeyedList},
            {"mixed", &mixed, &kPointerList},
        };
        for (const auto& record : records) {
            // A record gets a child node of its own, since "unique_id" and the field names of two
            // records would clash in a single node.
            auto node = NewChild(*document, record.name);
            EXPECT_EQ(Write(*node, record.object, *record.descriptor), orx::sOk) << record.name;
        }
        ASSERT_EQ(document->Commit(), orx::sOk);
    }
    // A copy taken now, because the commit at the end of the test writes into the same stream.
    const std::string written = stream.bytes();

    ASSERT_EQ(stream.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    orx::IStorage* raw = nullptr;
    ASSERT_EQ(texts->LoadStorage(&stream, false, nullptr, false, &raw), orx::sOk);
    Ref<orx::IStorage> document(raw);

    // Without an expected type: each record's type comes from its stored id.
    auto read = [&](const char* name, orx::SerObjectPtr& holder) {
        auto node = Child(*document, name);
        orx::ISerializationError* error = nullptr;
        EXPECT_EQ(second()->Deserialize(holder, node.get(), orx::storage_flags::kStrict, &error),
                  orx::sOk)
            << name;
        if (error)
            error->Release();
    };
    orx::SerObjectPtr sample;
    read("sample", sample);
    ASSERT_EQ(sample.descriptor(), &orx_test::kSampleRecordDescriptor);
    // The sample that was written is gone with its block, so a new one is filled in the same way
    // for the comparison.
    orx_test::SampleRecord expected;
    FillSample(expected);
    ExpectSampleAsFilled(*static_cast<const orx_test::SampleRecord*>(sample.get()), expected);

    orx::SerObjectPtr entry;
    read("entry", entry);
    ASSERT_EQ(entry.descriptor(), orx::DescriptorOf<orx::ScheduleEntry>());
    ExpectEntryAsFilled(*static_cast<const orx::ScheduleEntry*>(entry.get()));

    orx::SerObjectPtr keyed;
    read("keyed", keyed);
    ASSERT_EQ(keyed.descriptor(), &kKeyedList);
    const auto& items = static_cast<const List<KeyedItem>*>(keyed.get())->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].key == orx::string_t(u"a"));
    EXPECT_EQ(items[0].value, 1);
    EXPECT_TRUE(items[1].key == orx::string_t(u"b"));
    EXPECT_EQ(items[1].value, -2);

    orx::SerObjectPtr mixed;
    read("mixed", mixed);
    ASSERT_EQ(mixed.descriptor(), &kPointerList);
    const auto& elements = static_cast<const List<orx::SerObjectPtr>*>(mixed.get())->items;
    ASSERT_EQ(elements.size(), 2u);
    ASSERT_EQ(elements[0].descriptor(), orx::DescriptorOf<orx::ThreadManagerSettings>());
    EXPECT_EQ(static_cast<const orx::ThreadManagerSettings*>(elements[0].get())->idleTimeout,
              4u);
    ASSERT_EQ(elements[1].descriptor(), orx::DescriptorOf<orx::DailySchedule>());
    const auto* daily = static_cast<const orx::DailySchedule*>(elements[1].get());
    EXPECT_EQ(daily->periodInDays, 5u);
    EXPECT_EQ(daily->timeOfDay, 7u);

    // The document read back prints as it was written.
    ASSERT_EQ(document->Commit(), orx::sOk);
    EXPECT_EQ(stream.bytes(), written);
}

TEST_F(StorageSerializerTest, MissingDataFromTheTextStorageIsSkippedUnlessStrict)
{
    // The text storage reports a missing value or node as 0x8000004C, which a non-strict field
    // loop skips as well.
    auto texts = Make<orx::TextStorageFactory, orx::ITextStorageFactory2>();
    auto load = [&](orx_test::MemoryStream& stream) {
        orx::IStorage* storage = nullptr;
        EXPECT_EQ(texts->LoadStorage(&stream, true, nullptr, false, &storage), orx::sOk)
            << stream.bytes();
        return Ref<orx::IStorage>(storage);
    };
    orx_test::MemoryStream settings_text("{\"unique_id\":" + std::to_string(0xB169848Cu) +
                                         ",\"maximumThreads\":3}");
    auto settings = load(settings_text);
    orx::ThreadManagerSettings back{0, 99};
    const MetaInfo& descriptor = *orx::DescriptorOf<orx::ThreadManagerSettings>();
    ASSERT_EQ(Read(*settings, &back, descriptor), orx::sOk);
    EXPECT_EQ(back.maximumThreads, 3u);
    EXPECT_EQ(back.idleTimeout, 99u);
    // The code differs from the eFileNotFound that the XML storage gives for the same gap. Code
    // that reacts to missing data has to know both.
    EXPECT_EQ(Read(*settings, &back, descriptor, orx::storage_flags::kStrict), orx::eNotFound);

    // A container of plain values stops at its first missing index name; the field loop then
    // skips the container's failure.
    orx_test::MemoryStream sample_text("{\"unique_id\":" +
                                       std::to_string(orx_test::kSampleRecordId) +
                                       ",\"number\":4,\"numbers\":{\"0000\":5,\"0002\":7}}");
    auto sample = load(sample_text);
    orx_test::SampleRecord record;
    record.real = 2.5;
    for (std::int32_t value : {1, 1, 1})
        record.numbers.push_back(value);
    ASSERT_EQ(Read(*sample, &record, orx_test::kSampleRecordDescriptor), orx::sOk);
    EXPECT_EQ(record.number, 4);
    EXPECT_EQ(record.real, 2.5);
    ASSERT_EQ(record.numbers.size(), 2u);
    EXPECT_EQ(record.numbers[0], 5);
    EXPECT_EQ(record.numbers[1], 1);
    EXPECT_EQ(Read(*sample, &record, orx_test::kSampleRecordDescriptor,
                   orx::storage_flags::kStrict),
              orx::eNotFound);
}

}  // namespace
