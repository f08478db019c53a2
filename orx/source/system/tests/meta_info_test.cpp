// The descriptor machinery: the type-code table, type words and the generated operations.
#include "orx/meta_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "orx/generated_meta_info_ops.h"
#include "orx_test/counting_allocator.h"

namespace {

using orx::TypeCodeVariantTags;
using orx_test::CountingAllocator;

TEST(TypeCodeVariantTagsTest, HoldsTheTagOfEveryCode)
{
    // With 66 entries the codes 0 to 65 are valid indexes; the direct indexing in the loop below
    // relies on it.
    static_assert(sizeof(TypeCodeVariantTags) / sizeof(TypeCodeVariantTags[0]) == 66);
    struct Case {
        std::uint32_t code;
        std::uint32_t tag;
    };
    const Case cases[] = {
        {0, 0},  {1, 0},  {2, 7},   {3, 8},   {4, 9},   {5, 10},  {6, 2},   {7, 3},   {8, 8},
        {9, 0},  {10, 0}, {11, 9},  {12, 0},  {13, 5},  {14, 9},  {15, 3},  {16, 0},  {17, 4},
        {18, 5}, {19, 6}, {20, 9},  {24, 9},  {28, 9},  {29, 9},  {30, 10}, {31, 0},  {32, 11},
        {33, 14}, {34, 0}, {37, 0}, {38, 2},  {39, 12}, {40, 0},  {41, 16}, {42, 0},  {52, 0},
        {53, 5}, {54, 5}, {55, 0},  {59, 0},  {60, 9},  {61, 9},  {63, 9},  {64, 15}, {65, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeCodeVariantTags[c.code], c.tag) << "code " << c.code;
    // The function agrees with the table inside its range and gives tag 0 beyond it: 66 is the
    // first code past the end, 0xFFFFFFFF the largest one possible.
    EXPECT_EQ(orx::VariantTagOfTypeCode(18), 5u);
    EXPECT_EQ(orx::VariantTagOfTypeCode(66), 0u);  // out of range
    EXPECT_EQ(orx::VariantTagOfTypeCode(0xFFFFFFFF), 0u);
}

TEST(TypeWordTest, KindIgnoresTheMarkBits)
{
    using namespace orx::type_word;
    EXPECT_EQ(KindOf(kBasePart), kKindBasePart);
    EXPECT_EQ(KindOf(kSerObjectPtrField | kEnabledMark | kInitializedMark), kKindSerObjectPtr);
    EXPECT_EQ(KindOf(kValueTypeSelf), kKindEmbedded);
    // Literals pin the bit layout, which comparing names with names would not. For example,
    // 0x60010000 is 0x20010000 with one more bit, 0x40000000.
    EXPECT_EQ(kBasePart, 0x20040080u);
    EXPECT_EQ(kEmbeddedDescribed, 0x20010000u);
    EXPECT_EQ(kValueTypeSelf, 0x60010000u);
    EXPECT_EQ(kVectorOfEmbedded, 0x00012000u);
}

TEST(TypeWordTest, TheEffectiveWordIsTheRecordsForDescribedFields)
{
    constexpr orx::FieldTypeRecord record{2, 0x20040080, 0, 4, nullptr, nullptr, nullptr};
    // The field's own word says only that it is described; the effective one, 0x20040080, is the
    // second member of the record it points to.
    orx::MetaInfoField field{
        1, "f", orx::type_word::kDescribed, 0, 0, nullptr, nullptr, &record, 0};
    EXPECT_EQ(orx::EffectiveTypeWord(field), 0x20040080u);
    field.type_word = orx::type_code::kDescribed;  // 37 in the low bits has the same effect
    EXPECT_EQ(orx::EffectiveTypeWord(field), 0x20040080u);
    // The record is still attached, but a word that does not say described is taken as it stands.
    field.type_word = orx::type_word::kContainer;
    EXPECT_EQ(orx::EffectiveTypeWord(field), orx::type_word::kContainer);
    field.type_word = orx::type_word::kDescribed;
    field.type_record = {};
    EXPECT_EQ(orx::EffectiveTypeWord(field), orx::type_word::kDescribed);
}

// Has no initialisers and no constructor, so default-initialising it leaves its memory as it was;
// a test below depends on that.
struct Plain {
    std::uint32_t a;
    std::uint32_t b;
};

// Copies throw while `fail` is set, to show that Create frees its memory again.
struct Fragile {
    // Shared by the whole type, so a test that sets it has to clear it again.
    static inline bool fail = false;
    Fragile() = default;
    Fragile(const Fragile&)
    {
        if (fail)
            throw std::runtime_error("copy");
    }
    Fragile& operator=(const Fragile&) = default;
    std::uint32_t value = 7;
};

// Counts its constructions without touching its own memory, so a construction into null shows
// as a count instead of a crash.
struct CountedConstruction {
    static inline int defaults = 0;
    static inline int copies = 0;
    CountedConstruction() { ++defaults; }
    CountedConstruction(const CountedConstruction&) { ++copies; }
    CountedConstruction& operator=(const CountedConstruction&) = default;
};

TEST(GeneratedMetaInfoOpsTest, ConstructIntoNullDoesNothing)
{
    const Plain plain{1, 2};
    orx::detail::kGeneratedMetaInfoOps<Plain>.Construct(nullptr, &plain);
    EXPECT_EQ(plain.a, 1u);
    EXPECT_EQ(plain.b, 2u);

    const CountedConstruction source;
    // The source was default-constructed just above and counted, so the reset has to come after
    // it.
    CountedConstruction::defaults = 0;
    const auto& ops = orx::detail::kGeneratedMetaInfoOps<CountedConstruction>;
    // A source selects the copy constructor, a null source the default one; both are tried against
    // a null place.
    ops.Construct(nullptr, &source);
    ops.Construct(nullptr, nullptr);
    EXPECT_EQ(CountedConstruction::copies, 0);
    EXPECT_EQ(CountedConstruction::defaults, 0);
    // The same calls with a place do construct, so the counts can see a construction.
    alignas(CountedConstruction) unsigned char place[sizeof(CountedConstruction)];
    ops.Construct(place, &source);
    ops.Construct(place, nullptr);
    EXPECT_EQ(CountedConstruction::copies, 1);
    EXPECT_EQ(CountedConstruction::defaults, 1);
}

TEST(GeneratedMetaInfoOpsTest, APlainRecordBuiltWithoutSourceKeepsItsMemory)
{
    alignas(Plain) unsigned char memory[sizeof(Plain)];
    // A recognisable pattern: had the construction cleared the record, the bytes would read 0
    // instead of 0xAB.
    std::memset(memory, 0xAB, sizeof memory);
    orx::detail::kGeneratedMetaInfoOps<Plain>.Construct(memory, nullptr);
    for (const unsigned char byte : memory)
        EXPECT_EQ(byte, 0xAB);
}

TEST(GeneratedMetaInfoOpsTest, CopyAssignAndCreate)
{
    const auto& ops = orx::detail::kGeneratedMetaInfoOps<Plain>;
    const Plain source{3, 4};
    Plain target{0, 0};
    // Source first, then target, the reverse of Construct, which takes the place first.
    ops.Assign(&source, &target);
    EXPECT_EQ(target.a, 3u);
    EXPECT_EQ(target.b, 4u);

    CountingAllocator allocator;
    void* made = ops.Create(&source, &allocator);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(allocator.size_of(made), sizeof(Plain));
    EXPECT_EQ(static_cast<Plain*>(made)->b, 4u);
    // Destroy gets no allocator, so it ends the object only, and the block needs its own Free
    // afterwards, in this order.
    ops.Destroy(made);
    allocator.Free(made);
    EXPECT_EQ(ops.Reserved(), orx::sOk);
}

TEST(GeneratedMetaInfoOpsTest, CreateGivesNullWithoutMemory)
{
    const auto& ops = orx::detail::kGeneratedMetaInfoOps<Plain>;
    CountingAllocator allocator;
    allocator.FailAllocAt(1);
    EXPECT_EQ(ops.Create(nullptr, &allocator), nullptr);
    EXPECT_EQ(ops.Create(nullptr, nullptr), nullptr);
}

TEST(GeneratedMetaInfoOpsTest, ACopyThatThrowsLeavesNoBlockBehind)
{
    const auto& ops = orx::detail::kGeneratedMetaInfoOps<Fragile>;
    CountingAllocator allocator;
    const Fragile source;
    Fragile::fail = true;
    EXPECT_THROW(ops.Create(&source, &allocator), std::runtime_error);
    // EXPECT_THROW does not leave the test when it fails, so this line is reached either way and
    // later copies work again.
    Fragile::fail = false;
    // One allocation and no live block: memory was taken before the copy threw, and Create gave it
    // back before letting the exception through.
    EXPECT_EQ(allocator.allocs(), 1);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST(AbstractTypeOpsTest, DoesNothingAndAnswersNotSupported)
{
    const auto& ops = orx::detail::kAbstractTypeOps;
    CountingAllocator allocator;
    Plain object{5, 6};
    const Plain source{1, 1};
    ops.Construct(&object, &source);
    ops.Assign(&source, &object);
    ops.Destroy(&object);
    // Still 5 after Construct, Assign and Destroy, although the source holds 1: none of them
    // changed this member.
    EXPECT_EQ(object.a, 5u);
    EXPECT_EQ(ops.Create(&source, &allocator), nullptr);
    // The allocator would have worked, so the null above means that Create did not ask for memory.
    EXPECT_EQ(allocator.allocs(), 0);
    EXPECT_EQ(ops.Reserved(), orx::eNotSupported);
}

}  // namespace
