#include "orx/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "orx/istorage.h"
#include "orx/objptr.h"
#include "orx_test/counted_object.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/memory_storage.h"
#include "orx_test/tracked_record.h"

namespace {

using orx::Variant;
using orx_test::CountedObject;
using orx_test::CountingAllocator;
using orx_test::TrackedRecord;

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { TrackedRecord::live = 0; }

    void TearDown() override
    {
        EXPECT_EQ(TrackedRecord::live, 0);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.foreign_frees(), 0);
        EXPECT_EQ(allocator_.refs(), 0u);
    }

    static TrackedRecord& RecordIn(Variant& v)
    {
        return *static_cast<TrackedRecord*>(v.Get<orx::vtObject>()->get());
    }

    CountingAllocator allocator_;
    orx_test::TrackedRecordType record_type_;
};

TEST_F(VariantTest, ADefaultVariantIsEmptyAndHoldsNoValue)
{
    Variant v;
    EXPECT_EQ(v.type(), orx::vtEmpty);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.Get<orx::vtInt32>(), nullptr);
    EXPECT_EQ(v.Referenced(), nullptr);
}

TEST_F(VariantTest, SetGivesTheTagAndOnlyThatTypeIsVisible)
{
    Variant v;
    v.Set<orx::vtInt32>(-7);
    EXPECT_EQ(v.type(), 5u);
    ASSERT_NE(v.Get<orx::vtInt32>(), nullptr);
    EXPECT_EQ(*v.Get<orx::vtInt32>(), -7);
    EXPECT_EQ(v.Get<orx::vtUInt32>(), nullptr);

    v.Set<orx::vtUInt64>(0x0123456789ABCDEFull);
    EXPECT_EQ(v.type(), 10u);
    // Little-endian: the low word comes first in the payload.
    std::uint32_t words[2];
    std::memcpy(words, v.Get<orx::vtUInt64>(), sizeof words);
    EXPECT_EQ(words[0], 0x89ABCDEFu);
    EXPECT_EQ(words[1], 0x01234567u);

    v.Set<orx::vtString16>(u"text");
    EXPECT_EQ(v.type(), 15u);
    EXPECT_EQ(v.Get<orx::vtString16>()->view(), u"text");
}

TEST_F(VariantTest, StoringAnotherTypeReleasesTheOldString)
{
    Variant v;
    v.Set<orx::vtString8>("a text longer than the inline buffer", &allocator_);
    EXPECT_EQ(allocator_.live_blocks(), 1u);
    EXPECT_EQ(allocator_.refs(), 1u);
    v.Set<orx::vtBool>(std::uint8_t{1});
    EXPECT_EQ(v.type(), 2u);
    EXPECT_EQ(allocator_.live_blocks(), 0u);
    EXPECT_EQ(allocator_.refs(), 0u);
}

TEST_F(VariantTest, SetMayCopyFromItsOwnValue)
{
    Variant v;
    v.Set<orx::vtString8>("a text longer than the inline buffer", &allocator_);
    v.Set<orx::vtString8>(*v.Get<orx::vtString8>());
    EXPECT_EQ(v.Get<orx::vtString8>()->view(), "a text longer than the inline buffer");
}

TEST_F(VariantTest, ClearingAnInterfaceReleasesItExactlyOnce)
{
    CountedObject object;
    {
        Variant v;
        v.Set<orx::vtInterface>(&object);
        EXPECT_EQ(object.refs(), 1u);
        v.Clear();
        EXPECT_EQ(object.refs(), 0u);
        EXPECT_EQ(v.type(), orx::vtEmpty);
        v.Clear();
    }
    EXPECT_EQ(object.refs(), 0u);
    EXPECT_TRUE(object.reached_zero());

    Variant null_interface;
    null_interface.Set<orx::vtInterface>(nullptr);
    EXPECT_EQ(null_interface.type(), 13u);
}

TEST_F(VariantTest, ClearingAByteRangeLeavesTheCallersBytes)
{
    std::uint8_t bytes[] = {1, 2, 3};
    Variant v;
    v.Set<orx::vtByteRange>(orx::ByteRange{bytes, bytes + 3});
    EXPECT_EQ(v.Get<orx::vtByteRange>()->size(), 3u);
    v.Clear();
    EXPECT_EQ(v.type(), orx::vtEmpty);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 3);
}

TEST_F(VariantTest, AByteVectorGoesBackToItsAllocator)
{
    {
        Variant v;
        auto& bytes = v.Set<orx::vtByteVector>(&allocator_);
        bytes.append(3, std::uint8_t{0xAB});
        EXPECT_EQ(v.type(), 0x1007u);
        EXPECT_EQ(allocator_.live_blocks(), 1u);
        EXPECT_EQ(allocator_.refs(), 1u);
    }
    EXPECT_EQ(allocator_.frees(), 1);

    Variant heap;
    heap.Set<orx::vtByteVector>().append(2, std::uint8_t{1});
    heap.Clear();  // a vector without allocator frees with free(): the sanitizer checks it
}

TEST_F(VariantTest, ADescribedObjectIsClonedIntoTheVariantsAllocator)
{
    const TrackedRecord source(42);
    Variant v;
    v.SetObjectCopy(&source, &record_type_.descriptor, &allocator_);
    EXPECT_EQ(v.type(), 17u);
    EXPECT_EQ(record_type_.ops.creates, 1);
    const orx::SerObjectPtr& holder = *v.Get<orx::vtObject>();
    EXPECT_NE(holder.get(), &source);
    EXPECT_TRUE(allocator_.owns(holder.get()));
    EXPECT_EQ(holder.descriptor(), &record_type_.descriptor);
    EXPECT_EQ(allocator_.refs(), 1u);
    EXPECT_EQ(RecordIn(v).value, 42u);

    v.Clear();
    EXPECT_EQ(record_type_.ops.destroys, 1);
    EXPECT_EQ(allocator_.live_blocks(), 0u);
    EXPECT_EQ(allocator_.refs(), 0u);
    EXPECT_EQ(TrackedRecord::live, 1);  // only the source
}

TEST_F(VariantTest, AFailedCloneThrowsBadAlloc)
{
    const TrackedRecord source(1);
    Variant v;
    v.Set<orx::vtInt32>(3);
    allocator_.FailAllocAt(1);
    EXPECT_THROW(v.SetObjectCopy(&source, &record_type_.descriptor, &allocator_), std::bad_alloc);
    EXPECT_EQ(v.type(), 5u);
    EXPECT_THROW(v.SetObjectCopy(&source, &record_type_.descriptor, nullptr), std::bad_alloc);
    EXPECT_EQ(allocator_.refs(), 0u);
}

TEST_F(VariantTest, AnAdoptedHolderIsOwnedWithoutACopy)
{
    const TrackedRecord prototype(9);
    void* object = record_type_.ops.Create(&prototype, &allocator_);
    Variant v;
    v.Set<orx::vtObject>(object, &record_type_.descriptor, &allocator_);
    EXPECT_EQ(v.Get<orx::vtObject>()->get(), object);
    EXPECT_EQ(record_type_.ops.creates, 1);
}

TEST_F(VariantTest, CopiesOwnTheirPayloads)
{
    CountedObject object;
    const TrackedRecord record(5);
    Variant interface_value;
    interface_value.Set<orx::vtInterface>(&object);
    Variant string_value;
    string_value.Set<orx::vtString8>("a text longer than the inline buffer", &allocator_);
    Variant object_value;
    object_value.SetObjectCopy(&record, &record_type_.descriptor, &allocator_);
    Variant vector_value;
    vector_value.Set<orx::vtByteVector>(&allocator_).append(4, std::uint8_t{7});
    {
        const Variant a(interface_value);
        const Variant b(string_value);
        const Variant c(object_value);
        const Variant d(vector_value);
        EXPECT_EQ(object.refs(), 2u);
        EXPECT_EQ(*b.Get<orx::vtString8>(), *string_value.Get<orx::vtString8>());
        EXPECT_NE(b.Get<orx::vtString8>()->data(), string_value.Get<orx::vtString8>()->data());
        EXPECT_NE(c.Get<orx::vtObject>()->get(), object_value.Get<orx::vtObject>()->get());
        EXPECT_EQ(record_type_.ops.creates, 2);
        EXPECT_EQ(d.Get<orx::vtByteVector>()->size(), 4u);
        EXPECT_EQ(allocator_.refs(), 6u);
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(allocator_.refs(), 3u);
    EXPECT_EQ(record_type_.ops.destroys, 1);
}

TEST_F(VariantTest, CopyAssignmentAndMoveKeepTheCountsRight)
{
    CountedObject object;
    Variant source;
    source.Set<orx::vtInterface>(&object);

    Variant target;
    target.Set<orx::vtString8>("a text longer than the inline buffer", &allocator_);
    target = source;
    EXPECT_EQ(object.refs(), 2u);
    EXPECT_EQ(allocator_.live_blocks(), 0u);

    const orx::Variant& same = target;
    target = same;
    EXPECT_EQ(object.refs(), 2u);

    Variant moved(std::move(target));
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(object.refs(), 2u);

    source = std::move(moved);
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(*source.Get<orx::vtInterface>(), &object);

    Variant other;
    other.Set<orx::vtDouble>(0.5);
    swap(source, other);
    EXPECT_EQ(*source.Get<orx::vtDouble>(), 0.5);
    EXPECT_EQ(*other.Get<orx::vtInterface>(), &object);
    EXPECT_EQ(object.refs(), 1u);
}

TEST_F(VariantTest, AByReferenceVariantReadsAndWritesTheCallersVariable)
{
    std::int32_t caller = 1;
    Variant v;
    v.SetReference<orx::vtInt32>(&caller);
    EXPECT_EQ(v.type(), 0x4005u);
    EXPECT_EQ(v.base_type(), 5u);
    EXPECT_TRUE(v.is_by_reference());
    EXPECT_EQ(v.Referenced(), &caller);
    ASSERT_EQ(v.Get<orx::vtInt32>(), &caller);
    *v.Get<orx::vtInt32>() = 42;
    EXPECT_EQ(caller, 42);
    EXPECT_EQ(v.type(), 0x4005u);
    EXPECT_EQ(v.Get<orx::vtUInt32>(), nullptr);

    const Variant copy(v);
    EXPECT_EQ(copy.Get<orx::vtInt32>(), &caller);

    v.Clear();
    EXPECT_EQ(caller, 42);

    orx::vector_t<std::uint8_t> bytes;
    ASSERT_TRUE(v.SetReference(orx::vtByteVector, &bytes));
    EXPECT_EQ(v.type(), 0x5007u);
    EXPECT_EQ(v.Get<orx::vtByteVector>(), &bytes);
}

TEST_F(VariantTest, AStorageReadsThroughAByReferenceTagAndKeepsIt)
{
    orx::objptr_t<orx::IStorage> node;
    *node.Ref() = orx_test::MemoryStorage::Create();
    Variant stored;
    stored.Set<orx::vtString8>("42");
    ASSERT_EQ(node->SetValue("count", &stored, nullptr), orx::sOk);

    std::int32_t caller = 0;
    Variant v;
    v.SetReference<orx::vtInt32>(&caller);
    ASSERT_EQ(node->GetValue("count", &v, nullptr), orx::sOk);
    EXPECT_EQ(caller, 42);
    EXPECT_EQ(v.type(), 0x4005u);
}

TEST_F(VariantTest, AByReferenceVariantOwnsNothing)
{
    CountedObject object;
    orx::IObject* pointer = &object;
    object.AddRef();
    {
        Variant v;
        ASSERT_TRUE(v.SetReference(orx::vtInterface, &pointer));
        Variant copy(v);
    }
    EXPECT_EQ(object.refs(), 1u);

    orx::string8_t text("a text longer than the inline buffer", &allocator_);
    {
        Variant v;
        v.SetReference<orx::vtString8>(&text);
        // Storing a value replaces the reference and leaves the variable alone.
        v.Set<orx::vtUInt8>(std::uint8_t{3});
        EXPECT_EQ(v.type(), 7u);
    }
    EXPECT_EQ(text.view(), "a text longer than the inline buffer");
    object.Release();
}

TEST_F(VariantTest, SetReferenceRefusesTagsWithoutValueAndNullTargets)
{
    std::int32_t caller = 0;
    Variant v;
    v.Set<orx::vtInt8>(std::int8_t{4});
    for (const orx::variant_tag_t tag : {0u, 1u, 18u, 0x1005u, 0x4005u}) {
        EXPECT_FALSE(v.SetReference(tag, &caller)) << tag;
        EXPECT_EQ(v.type(), 3u);
    }
    EXPECT_FALSE(v.SetReference(orx::vtInt32, nullptr));
    EXPECT_EQ(v.type(), 3u);
}

TEST_F(VariantTest, ResetToGivesTheZeroValueOfEveryTagThatHasOne)
{
    struct Case {
        orx::variant_tag_t tag;
        bool made;
    };
    const Case cases[] = {
        {0, true},   {1, true},   {2, true},    {3, true},      {4, true},      {5, true},
        {6, true},   {7, true},   {8, true},    {9, true},      {10, true},     {11, true},
        {12, true},  {13, false}, {14, true},   {15, true},     {16, false},    {17, true},
        {18, false}, {0x1007, true}, {0x1005, false}, {0x4005, false},
    };
    for (const Case& c : cases) {
        Variant v;
        v.Set<orx::vtString8>("a text longer than the inline buffer", &allocator_);
        EXPECT_EQ(v.ResetTo(c.tag), c.made) << c.tag;
        EXPECT_EQ(v.type(), c.made ? c.tag : orx::vtEmpty) << c.tag;
        EXPECT_EQ(allocator_.live_blocks(), 0u) << c.tag;
    }

    Variant v;
    ASSERT_TRUE(v.ResetTo(orx::vtInt64));
    EXPECT_EQ(*v.Get<orx::vtInt64>(), 0);
    ASSERT_TRUE(v.ResetTo(orx::vtDouble));
    EXPECT_EQ(*v.Get<orx::vtDouble>(), 0.0);
    ASSERT_TRUE(v.ResetTo(orx::vtString16));
    EXPECT_TRUE(v.Get<orx::vtString16>()->empty());
    ASSERT_TRUE(v.ResetTo(orx::vtObject));
    EXPECT_TRUE(v.Get<orx::vtObject>()->empty());
    ASSERT_TRUE(v.ResetTo(orx::vtByteVector));
    EXPECT_TRUE(v.Get<orx::vtByteVector>()->empty());
}

}  // namespace
