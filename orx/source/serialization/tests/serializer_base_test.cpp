// The walker's object shape, seen through a serializer that records every visitor call.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "orx/generated_meta_info_ops.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"
#include "serializer_base.h"

namespace {

using orx::MetaInfo;
using orx::MetaInfoField;
using orx::SerializationContext;
using orx::Variant;
namespace tw = orx::type_word;
namespace tc = orx::type_code;

// Two int32 fields, at offsets 0 and 4. Three descriptors share this struct with different field
// tables, so a test can tell what the table does apart from what the memory holds.
struct Plain {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// An optional int32 with its enabled byte behind it.
struct WithEnabled {
    std::int32_t value = 0;
    std::uint8_t enabled = 0;
};

// Counts constructions minus destructions made through CountedOps. The count is static and
// outlives a test, so a test that checks it has to reset it first.
struct Counted {
    static inline int live = 0;
    std::int32_t number = 0;
};

// A value with an initialized byte: the walker constructs and destroys it in place.
class CountedOps final : public orx::MetaInfoOps {
public:
    // Only the count changes here and in Destroy; the bytes of the value stay as they are. A
    // number found in the field after a read therefore came from the read, not from construction.
    void Construct(void*, const void*) const override { ++Counted::live; }
    // Gives no object: the marked value lives inside its owner, so only Construct and Destroy
    // matter to these tests.
    void* Create(const void*, orx::IAllocator*) const override { return nullptr; }
    void Destroy(void*) const override { --Counted::live; }
    void Assign(const void*, void*) const override {}
    orx::result_t Reserved() const override { return orx::sOk; }
};
const CountedOps kCountedOps;

struct WithInitialized {
    std::int32_t value = 0;
    std::uint8_t initialized = 0;
};

// The mark and the operations sit in this record. The field refers to it through kDescribed,
// instead of holding the mark in its own type word as kEnabledFields does.
constexpr orx::FieldTypeRecord kInitializedRecord{
    orx::FieldTypeRecord::kFormat, tw::kInitializedMark, 0, 4, nullptr, nullptr, &kCountedOps};

struct WithVariant {
    Variant value;
};

struct WithPointer {
    std::int32_t* value = nullptr;
};

constexpr MetaInfoField kPlainFields[] = {
    {tc::kInt32, "first", 0, offsetof(Plain, first), 4, nullptr, nullptr, {}, 0},
    {tc::kInt32, "second", 0, offsetof(Plain, second), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// The second entry has a code the walker doesn't know but still points at a real member. If the
// walker did handle it, the change would show in Plain::second.
constexpr MetaInfoField kUnknownCodeFields[] = {
    {tc::kInt32, "first", 0, offsetof(Plain, first), 4, nullptr, nullptr, {}, 0},
    {66, "future", 0, offsetof(Plain, second), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// The size runs up to and including the enabled byte: offset 4 plus 1 gives 5. It is not
// sizeof(WithEnabled), which also counts the padding behind that byte.
constexpr MetaInfoField kEnabledFields[] = {
    {tc::kInt32, "limit", tw::kEnabledMark, 0, offsetof(WithEnabled, enabled) + 1, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
constexpr MetaInfoField kInitializedFields[] = {
    {tc::kInt32, "count", tc::kDescribed, 0, sizeof(WithInitialized), nullptr, nullptr,
     &kInitializedRecord, 0},
    orx::kFieldTableEnd,
};
constexpr MetaInfoField kVariantFields[] = {
    {tc::kVariant, "setting", 0, 0, sizeof(Variant), nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
constexpr MetaInfoField kPointerFields[] = {
    {tc::kInt32, "target", tw::kPointer, 0, sizeof(void*), nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// Holds the end entry alone, so a walk finds it at once and visits no field.
constexpr MetaInfoField kEmptyFields[] = {orx::kFieldTableEnd};

// The ids are written in hex here but appear in decimal in the expected strings: 0x1001 is 4097,
// and so on up to 0x1007, which is 4103.
const MetaInfo kPlain{0x1001, "Plain", sizeof(Plain), kPlainFields,
                      &orx::detail::kGeneratedMetaInfoOps<Plain>};
const MetaInfo kUnknownCode{0x1002, "UnknownCode", sizeof(Plain), kUnknownCodeFields,
                            &orx::detail::kGeneratedMetaInfoOps<Plain>};
const MetaInfo kEnabled{0x1003, "Enabled", sizeof(WithEnabled), kEnabledFields,
                        &orx::detail::kGeneratedMetaInfoOps<WithEnabled>};
const MetaInfo kInitialized{0x1004, "Initialized", sizeof(WithInitialized), kInitializedFields,
                            &orx::detail::kGeneratedMetaInfoOps<WithInitialized>};
const MetaInfo kVariantHolder{0x1005, "VariantHolder", sizeof(WithVariant), kVariantFields,
                              &orx::detail::kGeneratedMetaInfoOps<WithVariant>};
const MetaInfo kPointerHolder{0x1006, "PointerHolder", sizeof(WithPointer), kPointerFields,
                              &orx::detail::kGeneratedMetaInfoOps<WithPointer>};
const MetaInfo kEmpty{0x1007, "Empty", sizeof(Plain), kEmptyFields,
                      &orx::detail::kGeneratedMetaInfoOps<Plain>};

// One stored value: what a scripted read answers for a name.
struct Stored {
    // A failing result is returned as it is and the value is then ignored. Otherwise the value is
    // narrowed to the type the walker asks for.
    orx::result_t result;
    std::uint64_t value;
};

// Records writes as "name=tag:value" and answers reads from a script keyed by name.
class RecordingSerializer final : public orx::SerializerBase {
public:
    using SerializerBase::SerializerBase;

    // The entry holds the variant's numeric type tag and then its number, so an int32 7 named
    // "first" becomes "first=5:7". A uint32 has tag 9 and a bool tag 2. For other types the entry
    // ends after the tag.
    orx::result_t WriteValue(SerializationContext&, const char* name, std::int32_t,
                             const Variant* value, const MetaInfoField*) override
    {
        std::string entry = std::string(name) + "=" + std::to_string(value->base_type());
        if (const auto* number = value->Get<orx::vtUInt32>())
            entry += ":" + std::to_string(*number);
        if (const auto* number = value->Get<orx::vtInt32>())
            entry += ":" + std::to_string(*number);
        if (const auto* flag = value->Get<orx::vtBool>())
            entry += ":" + std::to_string(*flag);
        written.push_back(entry);
        return orx::sOk;
    }

    // The type is taken from the variant passed in, so the walker must have set it before the
    // call. A type other than the three below is left unchanged and still reported as a success.
    orx::result_t ReadValue(SerializationContext&, const char* name, std::int32_t,
                            Variant* value, const MetaInfoField*) override
    {
        // Noted before the lookup, so names that are absent or scripted to fail are listed too.
        // Tests rely on this to see how far a read got.
        read.push_back(name);
        const auto found = script.find(name);
        if (found == script.end())
            return orx::eNotFound;
        if (orx::Failed(found->second.result))
            return found->second.result;
        if (auto* number = value->Get<orx::vtUInt32>())
            *number = static_cast<std::uint32_t>(found->second.value);
        else if (auto* number = value->Get<orx::vtInt32>())
            *number = static_cast<std::int32_t>(found->second.value);
        else if (auto* flag = value->Get<orx::vtBool>())
            *flag = static_cast<std::uint8_t>(found->second.value);
        return orx::sOk;
    }

    orx::result_t WriteNestedObject(SerializationContext& context, const char* name,
                                    std::int32_t, const void* object, const MetaInfo* descriptor,
                                    std::uint32_t mode) override
    {
        // The mode is recorded in braces, then the object's own fields follow as ordinary entries.
        // A null object leaves just this one entry and counts as written.
        written.push_back(std::string(name) + "{" + std::to_string(mode) + "}");
        return object ? WriteObject(context, descriptor, object, true) : orx::sOk;
    }

    orx::result_t ReadNestedObject(SerializationContext& context, const char*, std::int32_t,
                                   void** object, const MetaInfo** descriptor,
                                   const MetaInfoField&, std::uint32_t) override
    {
        return ReadObject(context, *descriptor, object, true);
    }

    // The field tables in this file hold no container and no hook field, so the four methods from
    // here on only return an error. A walk that reached one by mistake would fail its test through
    // that code.
    orx::result_t WriteContainer(SerializationContext&, const char*, std::int32_t, const void*,
                                 const MetaInfoField&) override
    {
        return orx::eNotSupported;
    }
    orx::result_t ReadContainer(SerializationContext&, const char*, std::int32_t, void*,
                                const MetaInfoField&) override
    {
        return orx::eNotSupported;
    }
    orx::result_t WriteWithHook(SerializationContext&, const void*,
                                const MetaInfoField&) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t ReadWithHook(SerializationContext&, void*, const MetaInfoField&) override
    {
        return orx::eNotImplemented;
    }

    // Entries are kept in call order and pile up over several writes, so a test that writes twice
    // clears the list in between.
    std::vector<std::string> written;
    std::vector<std::string> read;
    std::map<std::string, Stored> script;
};

class SerializerBaseTest : public ::testing::Test {
protected:
    // The services are registered before the test body runs, because constructing a serializer can
    // already send requests to the locator.
    SerializerBaseTest()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    void TearDown() override
    {
        // Runs after the test body, when its local serializers are gone. By then, blocks from the
        // allocator must have been given back and references to the provider released, also in
        // tests that expect an error.
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(provider_.refs(), 0u);
    }

    orx::result_t Write(RecordingSerializer& serializer, const void* object,
                        const MetaInfo& descriptor)
    {
        // A new context for each call, so no setting carries over from one write to the next.
        // Tests that need skip_id or strict build their own context instead.
        SerializationContext context;
        context.descriptor = &descriptor;
        return serializer.Serialize(context, object, &descriptor);
    }

    // Both pointers go in and out. A null object asks the walker to create one, and a null
    // descriptor makes it find the type by the stored id.
    orx::result_t Read(RecordingSerializer& serializer, void** object,
                       const MetaInfo** descriptor)
    {
        SerializationContext context;
        context.descriptor = *descriptor;
        return serializer.Deserialize(context, object, descriptor);
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx_test::TableMetaInfoProvider provider_{{&kPlain, &kUnknownCode, &kEnabled, &kInitialized,
                                               &kVariantHolder, &kPointerHolder, &kEmpty}};
};

TEST_F(SerializerBaseTest, WritesTheIdThenTheFieldsInTableOrder)
{
    // The last argument says whether the metadata registry is to be used. With false, descriptors
    // come from the provider alone.
    RecordingSerializer serializer(&locator_, &provider_, false);
    const Plain plain{7, -3};
    EXPECT_EQ(Write(serializer, &plain, kPlain), orx::sOk);
    EXPECT_EQ(serializer.written,
              (std::vector<std::string>{"unique_id=9:4097", "first=5:7", "second=5:-3"}));
}

TEST_F(SerializerBaseTest, EmptyFieldTableWritesOnlyTheId)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    const Plain plain{};
    EXPECT_EQ(Write(serializer, &plain, kEmpty), orx::sOk);
    EXPECT_EQ(serializer.written, (std::vector<std::string>{"unique_id=9:4103"}));

    // The stored id matches, so the read succeeds, but there is no field to fill and the target
    // keeps its 5.
    serializer.script["unique_id"] = {orx::sOk, kEmpty.serialization_id};
    Plain target{5, 6};
    void* object = &target;
    const MetaInfo* descriptor = &kEmpty;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    EXPECT_EQ(target.first, 5);
}

TEST_F(SerializerBaseTest, SkipIdWritesNoId)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    const Plain plain{1, 2};
    SerializationContext context;
    // Drops only the id entry; the fields are written as before.
    context.skip_id = 1;
    EXPECT_EQ(serializer.Serialize(context, &plain, &kPlain), orx::sOk);
    EXPECT_EQ(serializer.written, (std::vector<std::string>{"first=5:1", "second=5:2"}));
}

TEST_F(SerializerBaseTest, TypeCodeAboveTheTableIsSkippedBothWays)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    const Plain plain{1, 2};
    EXPECT_EQ(Write(serializer, &plain, kUnknownCode), orx::sOk);
    EXPECT_EQ(serializer.written, (std::vector<std::string>{"unique_id=9:4098", "first=5:1"}));

    serializer.script["unique_id"] = {orx::sOk, kUnknownCode.serialization_id};
    serializer.script["first"] = {orx::sOk, 9};
    // 44 is a value no script entry supplies, so finding it afterwards shows that the unknown
    // field was passed over and not cleared.
    Plain target{0, 44};
    void* object = &target;
    const MetaInfo* descriptor = &kUnknownCode;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    EXPECT_EQ(target.first, 9);
    EXPECT_EQ(target.second, 44);
}

TEST_F(SerializerBaseTest, WithoutProviderOrRegistryNothingIsTouched)
{
    // With no provider and the registry turned off there is no source of descriptors. Both
    // directions then fail before the first visitor call, even though the caller passes a
    // descriptor itself.
    RecordingSerializer serializer(&locator_, nullptr, false);
    const Plain plain{};
    EXPECT_EQ(Write(serializer, &plain, kPlain), orx::eNotInitialized);
    void* object = nullptr;
    const MetaInfo* descriptor = &kPlain;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::eNotInitialized);
    EXPECT_TRUE(serializer.written.empty());
    EXPECT_TRUE(serializer.read.empty());
}

TEST_F(SerializerBaseTest, StoredIdOfAnotherTypeReadsNoField)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    // The stored id is 4103 while the caller expects kPlain, 4097. The mismatch must end the read
    // right after the id, before a field of the target is touched.
    serializer.script["unique_id"] = {orx::sOk, kEmpty.serialization_id};
    Plain target{};
    void* object = &target;
    const MetaInfo* descriptor = &kPlain;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::eNotMatched);
    EXPECT_EQ(serializer.read, (std::vector<std::string>{"unique_id"}));
}

TEST_F(SerializerBaseTest, WithoutDescriptorTheStoredIdIsLookedUpAndHandedBack)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    serializer.script["unique_id"] = {orx::sOk, kPlain.serialization_id};
    serializer.script["first"] = {orx::sOk, 11};
    serializer.script["second"] = {orx::sOk, 12};
    // Nothing is known beforehand: the id 4097 leads to kPlain through the provider, and the
    // walker then creates the object and fills it.
    void* object = nullptr;
    const MetaInfo* descriptor = nullptr;
    ASSERT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    ASSERT_EQ(descriptor, &kPlain);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Plain*>(object)->first, 11);
    EXPECT_EQ(static_cast<Plain*>(object)->second, 12);
    // The created object now belongs to the caller. It has to be destroyed through the serializer,
    // before TearDown checks for live blocks.
    serializer.DestroyObject(descriptor, object);
}

// An object that a failing read created is destroyed again: nothing is left to leak.
TEST_F(SerializerBaseTest, FailedReadDestroysTheObjectItCreated)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    serializer.script["unique_id"] = {orx::sOk, kPlain.serialization_id};
    // The id is accepted, so the failure comes while the fields are being read. Unlike an absent
    // name, this error also ends a read that is not strict. The caller's pointer must still be
    // null afterwards.
    serializer.script["first"] = {orx::eInvalidSize, 0};
    void* object = nullptr;
    const MetaInfo* descriptor = &kPlain;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::eInvalidSize);
    EXPECT_EQ(object, nullptr);
}

TEST_F(SerializerBaseTest, StrictReadStopsAtAnAbsentField)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    // Only the second field has a stored value. The strict read meets the absent "first" and
    // stops, so "second" stays 0; the lenient read passes over the gap and stores 5.
    serializer.script["second"] = {orx::sOk, 5};
    Plain target{};
    void* object = &target;
    SerializationContext context;
    context.strict = 1;
    // ReadObject is called directly, without Deserialize, and no "unique_id" has to be scripted
    // for it.
    EXPECT_EQ(serializer.ReadObject(context, &kPlain, &object, false), orx::eNotFound);
    EXPECT_EQ(target.second, 0);

    SerializationContext lenient;
    EXPECT_EQ(serializer.ReadObject(lenient, &kPlain, &object, false), orx::sOk);
    EXPECT_EQ(target.second, 5);
}

TEST_F(SerializerBaseTest, LookupMissIsTracedOnlyWhenTheLevelAdmitsIt)
{
    const std::string expected =
        "SerializerBase::GetMetaInfo: result is orx::eMetaInfoNotFound for object id - 3735928559";
    // The miss is reported as a warning. A tracer set to kTraceWarning receives the one line,
    // while one set to kTraceDanger gets none; the returned code is the same for both.
    for (const std::uint32_t level : {orx::kTraceWarning, orx::kTraceDanger}) {
        // A new tracer and locator for each level keep the captured lines apart. Both are declared
        // before the serializer, so they outlive it.
        orx_test::CapturingTracer tracer(level);
        orx_test::ScriptableLocator locator;
        locator.Provide(orx::IAllocator::service_id, &allocator_);
        locator.Provide(orx::ITracer::service_id, &tracer);
        RecordingSerializer serializer(&locator, &provider_, false);
        const MetaInfo* found = nullptr;
        EXPECT_EQ(serializer.GetMetaInfo(0xDEADBEEF, &found), orx::eMetaInfoNotFound);
        const auto lines = tracer.lines();
        if (level == orx::kTraceWarning) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, orx::kTraceWarning);
            EXPECT_EQ(lines[0].text, expected);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(SerializerBaseTest, EnabledMarkIsWrittenAfterTheValueWhateverItHolds)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    // With 0 as well as 1 the value 42 is written, and the flag follows under the field's name
    // plus "_enabled". The flag is data for the reader and doesn't decide whether the value is
    // stored.
    for (const std::uint8_t enabled : {0, 1}) {
        serializer.written.clear();
        const WithEnabled value{42, enabled};
        EXPECT_EQ(Write(serializer, &value, kEnabled), orx::sOk);
        EXPECT_EQ(serializer.written,
                  (std::vector<std::string>{"unique_id=9:4099", "limit=5:42",
                                            "limit_enabled=2:" + std::to_string(enabled)}));
    }
    serializer.script["unique_id"] = {orx::sOk, kEnabled.serialization_id};
    serializer.script["limit"] = {orx::sOk, 17};
    serializer.script["limit_enabled"] = {orx::sOk, 1};
    WithEnabled target{};
    void* object = &target;
    const MetaInfo* descriptor = &kEnabled;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    EXPECT_EQ(target.value, 17);
    EXPECT_EQ(target.enabled, 1);
}

TEST_F(SerializerBaseTest, InitializedMarkConstructsAndDestroysTheValue)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    // The value 5 counts as not constructed because its flag is 0. Only the flag is written and no
    // "count" entry appears, unlike with the enabled mark.
    const WithInitialized unset{5, 0};
    EXPECT_EQ(Write(serializer, &unset, kInitialized), orx::sOk);
    EXPECT_EQ(serializer.written,
              (std::vector<std::string>{"unique_id=9:4100", "count_initialized=2:0"}));

    Counted::live = 0;
    serializer.script["unique_id"] = {orx::sOk, kInitialized.serialization_id};
    // The stored flag turns the target's 0 into 1, so the walker must construct the value once,
    // which brings live to 1, and then read 77 into it.
    serializer.script["count_initialized"] = {orx::sOk, 1};
    serializer.script["count"] = {orx::sOk, 77};
    WithInitialized target{};
    void* object = &target;
    const MetaInfo* descriptor = &kInitialized;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(target.value, 77);
    EXPECT_EQ(target.initialized, 1);

    // The same target is read again, now with a constructed value in it. The stored 0 must destroy
    // that value, bringing live back to 0, although "count" is still in the script.
    serializer.script["count_initialized"] = {orx::sOk, 0};
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(target.initialized, 0);
}

TEST_F(SerializerBaseTest, VariantFieldsCarryTheirTag)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    WithVariant holder;
    // The tag is written first, as a uint32 of its own: "setting_type=9:5" says that an int32
    // follows, and "setting=5:-8" is that int32.
    holder.value.Set<orx::vtInt32>(-8);
    EXPECT_EQ(Write(serializer, &holder, kVariantHolder), orx::sOk);
    EXPECT_EQ(serializer.written, (std::vector<std::string>{"unique_id=9:4101",
                                                            "setting_type=9:5", "setting=5:-8"}));

    serializer.written.clear();
    holder.value.Set<orx::vtObject>(nullptr, &kPlain, nullptr);
    Plain nested{3, 4};
    // An object held by the variant is written as a nested object under the name "value", not
    // "setting", with mode 3. Its fields follow without an id entry of their own.
    holder.value.Get<orx::vtObject>()->Attach(&nested, &kPlain, nullptr);
    EXPECT_EQ(Write(serializer, &holder, kVariantHolder), orx::sOk);
    EXPECT_EQ(serializer.written,
              (std::vector<std::string>{"unique_id=9:4101", "setting_type=9:17", "value{3}",
                                        "first=5:3", "second=5:4"}));
    // The nested object lives on the stack, so the variant has to let go of it before the next Set
    // replaces what it holds.
    holder.value.Get<orx::vtObject>()->Detach();

    orx::IObject* none = nullptr;
    // The type alone leads to the refusal: an interface can't be written as a field, even when the
    // pointer is null.
    holder.value.Set<orx::vtInterface>(none);
    EXPECT_EQ(Write(serializer, &holder, kVariantHolder), orx::eNotSupported);
}

TEST_F(SerializerBaseTest, VariantFieldReadsTheStoredTag)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    serializer.script["unique_id"] = {orx::sOk, kVariantHolder.serialization_id};
    // The target's variant has not been given a type. The stored tag chooses uint32, and only then
    // can "setting" be read into it as 99.
    serializer.script["setting_type"] = {orx::sOk, orx::vtUInt32};
    serializer.script["setting"] = {orx::sOk, 99};
    WithVariant target;
    void* object = &target;
    const MetaInfo* descriptor = &kVariantHolder;
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::sOk);
    ASSERT_NE(target.value.Get<orx::vtUInt32>(), nullptr);
    EXPECT_EQ(*target.value.Get<orx::vtUInt32>(), 99u);

    // An interface tag in the stored data is refused as well, but with eUnexpected, where writing
    // such a variant gives eNotSupported.
    serializer.script["setting_type"] = {orx::sOk, orx::vtInterface};
    EXPECT_EQ(Read(serializer, &object, &descriptor), orx::eUnexpected);
}

// A pointer field holding null is refused, never followed.
TEST_F(SerializerBaseTest, NullPointerFieldIsRefused)
{
    RecordingSerializer serializer(&locator_, &provider_, false);
    WithPointer holder;
    EXPECT_EQ(Write(serializer, &holder, kPointerHolder), orx::eInvalidArg);

    // With a valid pointer the number behind it is written, in the same form as a plain int32
    // field.
    std::int32_t value = 6;
    holder.value = &value;
    // Drops whatever the refused write recorded before it failed, so the comparison covers the
    // second write alone.
    serializer.written.clear();
    EXPECT_EQ(Write(serializer, &holder, kPointerHolder), orx::sOk);
    EXPECT_EQ(serializer.written, (std::vector<std::string>{"unique_id=9:4102", "target=5:6"}));
}

TEST_F(SerializerBaseTest, RegistryIsAskedForOnlyWhenItIsToBeUsed)
{
    {
        // Building and destroying the serializer is enough for this check, as no read or write is
        // needed to see its requests.
        RecordingSerializer serializer(&locator_, nullptr, false);
    }
    for (const auto& request : locator_.requests())
        EXPECT_NE(request.first, orx::IMetaInfoRegistry::service_id);
    RecordingSerializer serializer(&locator_, nullptr, true);
    bool asked = false;
    // The locator's list still holds the earlier requests. The loop above found no registry among
    // them, so a hit here must come from the second serializer. The fixture provides no registry;
    // only the request itself counts.
    for (const auto& request : locator_.requests())
        asked = asked || request.first == orx::IMetaInfoRegistry::service_id;
    EXPECT_TRUE(asked);
}

}  // namespace
