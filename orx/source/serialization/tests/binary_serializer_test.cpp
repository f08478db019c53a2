// The binary format's bytes, its reader's answers to damaged input, and the failure chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "binary_serialization_error.h"
#include "binary_serializer.h"
#include "orx/generated_meta_info_ops.h"
#include "orx/meta_info_catalogue.h"
#include "orx/thread_manager_settings.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/plain_vector_ops.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"

namespace {

using orx::MetaInfo;
using orx::MetaInfoField;
using Bytes = std::vector<std::uint8_t>;
namespace tw = orx::type_word;
namespace tc = orx::type_code;
namespace bf = orx::binary_flags;

// Holds a single value so that a bare number or string can be tested as a whole root object. The
// member must stay at offset 0, because ValueField writes that offset into its table entry.
template <class T>
struct One {
    T value{};
};

// Serialized under id 0x22. Three descriptors share that id: kPair with both fields, kFirstOnly
// with the first alone and kTriple with one more, which lets one stream be read as if by older and
// newer programs.
struct Pair {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// Begins with the same two members as Pair at the same offsets. kTripleFields depends on this,
// since it reuses entries whose offsets were taken from Pair.
struct Triple {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
};

// The number after the nested object is a probe: if a reader leaves `inner` at the wrong position,
// `after` comes out wrong.
struct Outer {
    Pair inner;
    std::int32_t after = 0;
};

// Like Outer, but the nested object is held by pointer, so it may be absent and its type is named
// in the stream. The trailing number again shows whether reading went on at the right byte.
struct Holder {
    orx::SerObjectPtr object;
    std::int32_t after = 0;
};

struct Numbers {
    orx::vector_t<std::int32_t> values;
};

// Each link may hold the next one: objects nested as deep as the input says.
struct Chain {
    orx::SerObjectPtr next;
};

// Elements far larger than the byte or two each takes in the input.
struct Block {
    std::uint8_t bytes[65536];
};
struct Blocks {
    orx::vector_t<Block> values;
};

// A vector of 16-byte ids: code 15 with both container bits.
struct Id16 {
    std::uint8_t bytes[16];
};
struct Ids {
    orx::vector_t<Id16> values;
};

// Builds the table entry for the only member of One<T>: offset 0 and the size of T. The caller
// must pass the type code that fits T, as nothing here ties the two together.
template <class T>
constexpr MetaInfoField ValueField(std::uint32_t code)
{
    return {code, "value", 0, 0, sizeof(T), nullptr, nullptr, {}, 0};
}

// A table carries no length; kFieldTableEnd marks where it stops, so every table here must finish
// with it.
constexpr MetaInfoField kInt32Fields[] = {ValueField<std::int32_t>(tc::kInt32), orx::kFieldTableEnd};
constexpr MetaInfoField kInt64Fields[] = {ValueField<std::int64_t>(tc::kInt64), orx::kFieldTableEnd};
constexpr MetaInfoField kString8Fields[] = {ValueField<orx::string8_t>(tc::kString8),
                                            orx::kFieldTableEnd};
constexpr MetaInfoField kString16Fields[] = {ValueField<orx::string_t>(tc::kString16),
                                             orx::kFieldTableEnd};
constexpr MetaInfoField kPairFields[] = {
    {tc::kInt32, "first", 0, offsetof(Pair, first), 4, nullptr, nullptr, {}, 0},
    {tc::kInt32, "second", 0, offsetof(Pair, second), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// Copies the entry from kPairFields, so `first` keeps the same offset and code. The missing
// `second` makes this the descriptor of an older reader.
constexpr MetaInfoField kFirstOnlyFields[] = {kPairFields[0], orx::kFieldTableEnd};
// The two shared entries come first and the new field last. Fields are not named in the stream,
// only ordered, so a newer form can add fields at the end but not between existing ones.
constexpr MetaInfoField kTripleFields[] = {
    kPairFields[0], kPairFields[1],
    {tc::kInt32, "third", 0, offsetof(Triple, third), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// Kept as a constant because Outer and Holder refer to the nested type by this id, not by a
// pointer to its descriptor. The provider turns the id into a descriptor at run time, so tests can
// change what a nested Pair is read as by editing the provider's list.
constexpr std::uint32_t kPairId = 0x22;
constexpr MetaInfoField kOuterFields[] = {
    {kPairId, "inner", tw::kKindEmbedded, offsetof(Outer, inner), sizeof(Pair), nullptr, nullptr,
     {}, 0},
    {tc::kInt32, "after", 0, offsetof(Outer, after), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// In the stream this kind of field is a presence byte, then for a present object its type id, its
// frame size unless frames are off, and its fields. An absent object is the single byte 0.
constexpr MetaInfoField kHolderFields[] = {
    {kPairId, "object", tw::kKindSerObjectPtr, offsetof(Holder, object),
     sizeof(orx::SerObjectPtr), nullptr, nullptr, {}, 0},
    {tc::kInt32, "after", 0, offsetof(Holder, after), 4, nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// The container bit makes the field a count followed by the elements. The operations table is the
// typed access to the vector, so its element type must match the one in `values`.
const MetaInfoField kNumbersFields[] = {
    {tc::kInt32, "values", tw::kContainer, 0, sizeof(orx::vector_t<std::int32_t>), nullptr,
     nullptr, &orx_test::kPlainVectorOps<std::int32_t>, 0},
    orx::kFieldTableEnd,
};

constexpr std::uint32_t kChainId = 0x26;
// The field names its own type's id, so the description is recursive and only the input decides
// how deep a read goes.
constexpr MetaInfoField kChainFields[] = {
    {kChainId, "next", tw::kKindSerObjectPtr, 0, sizeof(orx::SerObjectPtr), nullptr, nullptr, {},
     0},
    orx::kFieldTableEnd,
};
// The code makes each element a number in the stream, while the vector operations work on Block.
// That gap between input size and memory size is what ContainerCountIsBoundedByTheMemoryItAsksFor
// needs.
const MetaInfoField kBlocksFields[] = {
    {tc::kInt32, "values", tw::kContainer, 0, sizeof(orx::vector_t<Block>), nullptr, nullptr,
     &orx_test::kPlainVectorOps<Block>, 0},
    orx::kFieldTableEnd,
};

const MetaInfoField kIdsFields[] = {
    {tc::kInt8, "values", tw::kContainerBits, 0, sizeof(orx::vector_t<Id16>), nullptr, nullptr,
     &orx_test::kPlainVectorOps<Id16>, 0},
    orx::kFieldTableEnd,
};

// The ids of the descriptors defined here are all below 0x80 and so take one byte in the stream.
// Tests count on this when they index into output: after a 4-byte header the id is at offset 4 and
// the first field at offset 5.
const MetaInfo kInt32{0x11, "Int32", sizeof(One<std::int32_t>), kInt32Fields,
                      &orx::detail::kGeneratedMetaInfoOps<One<std::int32_t>>};
const MetaInfo kInt64{0x12, "Int64", sizeof(One<std::int64_t>), kInt64Fields,
                      &orx::detail::kGeneratedMetaInfoOps<One<std::int64_t>>};
const MetaInfo kString8{0x13, "String8", sizeof(One<orx::string8_t>), kString8Fields,
                        &orx::detail::kGeneratedMetaInfoOps<One<orx::string8_t>>};
const MetaInfo kString16{0x14, "String16", sizeof(One<orx::string_t>), kString16Fields,
                         &orx::detail::kGeneratedMetaInfoOps<One<orx::string_t>>};
const MetaInfo kPair{kPairId, "Pair", sizeof(Pair), kPairFields,
                     &orx::detail::kGeneratedMetaInfoOps<Pair>};
// Older and newer forms of Pair under the same id.
const MetaInfo kFirstOnly{kPairId, "Pair", sizeof(Pair), kFirstOnlyFields,
                          &orx::detail::kGeneratedMetaInfoOps<Pair>};
// Has the size and operations of Triple, not Pair, so it may only be used with memory that holds a
// Triple. It is not in provider_; a root object is read with the descriptor the caller passes.
const MetaInfo kTriple{kPairId, "Pair", sizeof(Triple), kTripleFields,
                       &orx::detail::kGeneratedMetaInfoOps<Triple>};
const MetaInfo kOuter{0x23, "Outer", sizeof(Outer), kOuterFields,
                      &orx::detail::kGeneratedMetaInfoOps<Outer>};
const MetaInfo kHolder{0x24, "Holder", sizeof(Holder), kHolderFields,
                       &orx::detail::kGeneratedMetaInfoOps<Holder>};
const MetaInfo kNumbers{0x25, "Numbers", sizeof(Numbers), kNumbersFields,
                        &orx::detail::kGeneratedMetaInfoOps<Numbers>};
const MetaInfo kChain{kChainId, "Chain", sizeof(Chain), kChainFields,
                      &orx::detail::kGeneratedMetaInfoOps<Chain>};
const MetaInfo kBlocks{0x27, "Blocks", sizeof(Blocks), kBlocksFields,
                       &orx::detail::kGeneratedMetaInfoOps<Blocks>};
const MetaInfo kIds{0x28, "Ids", sizeof(Ids), kIdsFields,
                    &orx::detail::kGeneratedMetaInfoOps<Ids>};

// Gives each test a serializer over test doubles that count what is still held. Write and Read
// wrap the calls with an allocator and an explicit descriptor; tests about ownership, missing
// descriptors or failure records call the serializer directly. The destructor turns a leaked block
// or reference in any test into a failure.
class BinarySerializerTest : public ::testing::Test {
protected:
    BinarySerializerTest()
    {
        // The services are registered before the serializer is built, so they are there if its
        // constructor asks for them.
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        serializer_ = new orx::BinarySerializer(&locator_, &provider_, 0, false);
        // A new serializer starts without a reference of its own; this one is the fixture's and is
        // given back in the destructor.
        serializer_->AddRef();
    }

    ~BinarySerializerTest() override
    {
        // Must come before the checks: the serializer may hold references to the provider and to
        // services until its last reference goes. The doubles are members, so they outlive this
        // body.
        serializer_->Release();
        // Test bodies have ended by now, so their local holders have already freed what they
        // owned. Anything a test received from allocator_ as a raw pointer it must have freed
        // itself.
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(provider_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
    }

    // Reaches the calls that tests make through the interface, such as GetSerializedSize and
    // DeserializeFromRange.
    orx::IBinarySerializer2* second() const { return serializer_; }

    // Serializes with a null buffer and size 0, so the output block comes from allocator_, and
    // returns a copy of it. A failed write is reported as a test failure and gives an empty
    // result, so callers that index into the bytes count on success.
    Bytes Write(const void* object, const MetaInfo& descriptor, std::uint32_t flags = 0)
    {
        const orx::ObjectDescriptorPair pair{object, &descriptor};
        void* buffer = nullptr;
        std::uint32_t size = 0;
        const orx::result_t result =
            serializer_->SerializeEx(&pair, &allocator_, &buffer, &size, flags);
        EXPECT_EQ(result, orx::sOk);
        if (orx::Failed(result))
            return {};
        Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
        // The block belongs to the caller after a successful write. It is freed once copied, so a
        // Write leaves no live block behind.
        allocator_.Free(buffer);
        return bytes;
    }

    // Reads into `object` with `descriptor`; *consumed receives the position at the end.
    orx::result_t Read(const Bytes& bytes, void* object, const MetaInfo& descriptor,
                       std::uint32_t flags = 0, std::uint32_t* consumed = nullptr)
    {
        // ByteRange holds non-const pointers, while the tests keep their input const.
        auto* begin = const_cast<std::uint8_t*>(bytes.data());
        const orx::ByteRange input{begin, begin + bytes.size()};
        orx::SerObjectPtr target(object, &descriptor, nullptr);
        std::uint32_t position = 0;
        const orx::result_t result = serializer_->DeserializeEx(&input, &target, &position, flags);
        // The object is the test's own, often on the stack. It is taken back out of the pointer
        // before that goes out of scope, on success and on failure alike.
        target.Detach();
        if (consumed)
            *consumed = position;
        return result;
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    // Order matters: tests replace or erase entry 5, which is kPair, counting from 0 at
    // ThreadManagerSettings. A descriptor added before it would shift that index. kFirstOnly and
    // kTriple are left out because they share kPair's id.
    orx_test::TableMetaInfoProvider provider_{
        {orx::DescriptorOf<orx::ThreadManagerSettings>(), &kInt32, &kInt64, &kString8, &kString16,
         &kPair, &kOuter, &kHolder, &kNumbers, &kChain, &kBlocks, &kIds}};
    orx::BinarySerializer* serializer_;
};

TEST_F(BinarySerializerTest, ThreadManagerSettingsGivesTheDocumentedBytes)
{
    const MetaInfo& descriptor = *orx::DescriptorOf<orx::ThreadManagerSettings>();
    const orx::ThreadManagerSettings settings{10000000, 60000};
    // Both rows hold the 4-byte header, a five-byte id, then the two numbers. 10000000 splits into
    // the 7-bit groups 4, 0x62, 0x2D, 0 and becomes 84 E2 AD 00; 60000 splits into 3, 0x54, 0x60
    // and becomes 83 D4 60. The second row adds the frame end after the id as four bytes, low byte
    // first: 0x14 is 20, the length of the whole output.
    const struct {
        std::uint32_t flags;
        Bytes bytes;
    } cases[] = {
        {0, {0x01, 0x00, 0x00, 0x00, 0x8B, 0x8B, 0xA6, 0x89, 0x0C, 0x84, 0xE2, 0xAD, 0x00, 0x83,
             0xD4, 0x60}},
        {bf::kAbsoluteFrames,
         {0x01, 0x00, 0x00, 0x00, 0x8B, 0x8B, 0xA6, 0x89, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x84, 0xE2,
          0xAD, 0x00, 0x83, 0xD4, 0x60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const Bytes bytes = Write(&settings, descriptor, c.flags);
        EXPECT_EQ(bytes, c.bytes);
        orx::ThreadManagerSettings back{};
        // A read with flags above the header's 16 bits names the header's absence itself.
        const std::uint32_t read_flags = c.flags ? c.flags | bf::kNoHeader : 0;
        // Drops the 4-byte header in the flagged case, to match kNoHeader in read_flags.
        const Bytes input = c.flags ? Bytes(bytes.begin() + 4, bytes.end()) : bytes;
        if (c.flags) {
            // Absolute frame ends count from the start of the output, header included.
            Bytes shifted = input;
            // With the header gone the id fills bytes 0 to 4 and the frame end starts at byte 5.
            // The stored 20 has to become 16, the length of the shortened input, or the frame
            // would end past it.
            shifted[5] = static_cast<std::uint8_t>(shifted[5] - 4);
            EXPECT_EQ(Read(shifted, &back, descriptor, read_flags), orx::sOk);
        } else {
            EXPECT_EQ(Read(input, &back, descriptor, read_flags), orx::sOk);
        }
        EXPECT_EQ(back.maximumThreads, 10000000u);
        EXPECT_EQ(back.idleTimeout, 60000u);
    }
}

TEST_F(BinarySerializerTest, NumbersAreBase128MostSignificantFirst)
{
    // Negative numbers are written as their unsigned bit pattern. For -1 in 32 bits the top group
    // has only 4 bits left, giving 8F and five bytes in all; in 64 bits nine full groups leave 1
    // bit, giving 81 and ten bytes. 300 is 2 * 128 + 44, so 82 2C. Each byte but the last has its
    // high bit set.
    const struct {
        std::int64_t value;
        const MetaInfo* descriptor;
        Bytes bytes;
    } cases[] = {
        {-1, &kInt32, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-1, &kInt64, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {128, &kInt32, {0x81, 0x00}},
        {300, &kInt32, {0x82, 0x2C}},
        {0, &kInt32, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Header, then the id, which fits one byte for both descriptors.
        Bytes expected{0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(c.descriptor->serialization_id)};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        if (c.descriptor == &kInt32) {
            const One<std::int32_t> value{static_cast<std::int32_t>(c.value)};
            const Bytes bytes = Write(&value, kInt32);
            EXPECT_EQ(bytes, expected);
            One<std::int32_t> back{};
            EXPECT_EQ(Read(bytes, &back, kInt32), orx::sOk);
            EXPECT_EQ(back.value, value.value);
        } else {
            const One<std::int64_t> value{c.value};
            const Bytes bytes = Write(&value, kInt64);
            EXPECT_EQ(bytes, expected);
            One<std::int64_t> back{};
            EXPECT_EQ(Read(bytes, &back, kInt64), orx::sOk);
            EXPECT_EQ(back.value, value.value);
        }
    }
}

// After the count, each element as an inline byte array is written: its size, its bytes.
TEST_F(BinarySerializerTest, VectorOfByteArraysKeepsEveryByteOfEachElement)
{
    Ids ids;
    // The first id starts at 0xA0, so all its bytes have the high bit set. Written as
    // variable-length numbers they would take two bytes each; the test expects them raw.
    for (std::uint8_t first : {std::uint8_t{0xA0}, std::uint8_t{0x10}}) {
        Id16 id{};
        for (std::uint8_t i = 0; i < 16; ++i)
            id.bytes[i] = static_cast<std::uint8_t>(first + i);
        ids.values.push_back(id);
    }
    const Bytes bytes = Write(&ids, kIds);
    // 0x28 is the id and 0x02 the element count. Each element then adds its size, 0x10 for 16, and
    // its 16 bytes.
    Bytes expected{0x01, 0x00, 0x00, 0x00, 0x28, 0x02};
    for (const Id16& id : ids.values) {
        expected.push_back(0x10);
        expected.insert(expected.end(), id.bytes, id.bytes + 16);
    }
    EXPECT_EQ(bytes, expected);
    Ids back;
    ASSERT_EQ(Read(bytes, &back, kIds), orx::sOk);
    ASSERT_EQ(back.values.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(0, std::memcmp(back.values[i].bytes, ids.values[i].bytes, 16)) << i;
}

TEST_F(BinarySerializerTest, StringsInBothModes)
{
    // In the normal mode a string is its count of 16-bit units, then each unit as a
    // variable-length number: U+00E9 is 233, or 1 * 128 + 105, hence 81 69. In compatibility mode
    // the count is twice the number of units with the closing zero included, though the text
    // follows as UTF-8: "ab" gives (2 + 1) * 2 = 6, and U+20AC gives (1 + 1) * 2 = 4 before three
    // bytes of text and the zero. An empty string is a lone 0 in both.
    const struct {
        std::u16string text;
        std::uint32_t flags;
        Bytes bytes;
    } cases[] = {
        {u"AB", 0, {0x02, 0x41, 0x42}},
        {u"\u00E9", 0, {0x01, 0x81, 0x69}},
        {u"", 0, {0x00}},
        {u"ab", bf::kCompatibility, {0x06, 0x61, 0x62, 0x00}},
        {u"", bf::kCompatibility, {0x00}},
        // Non-ASCII text is written in the form the compatibility reader decodes.
        {u"\u00E9", bf::kCompatibility, {0x04, 0xC3, 0xA9, 0x00}},
        {u"\u20AC", bf::kCompatibility, {0x04, 0xE2, 0x82, 0xAC, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.text.size());
        One<orx::string_t> value;
        value.value = orx::string_t(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
        const Bytes bytes = Write(&value, kString16, c.flags);
        // The compatibility header is 12 bytes against 4 in the normal mode. One more byte is the
        // id, so the string starts at header + 1.
        const std::size_t header = c.flags ? 12 : 4;
        ASSERT_GT(bytes.size(), header + 1);
        EXPECT_EQ(Bytes(bytes.begin() + header + 1, bytes.end()), c.bytes);
        One<orx::string_t> back;
        // Starts from a non-empty string so that the rows with empty text prove the read replaces
        // the old value.
        back.value = orx::string_t(u"stale");
        EXPECT_EQ(Read(Bytes(bytes.begin() + header, bytes.end()), &back, kString16,
                       c.flags | bf::kNoHeader),
                  orx::sOk);
        EXPECT_EQ(std::u16string(back.value.c_str(), back.value.size()), c.text);
    }

    One<orx::string8_t> narrow;
    narrow.value = orx::string8_t("ab");
    const Bytes bytes = Write(&narrow, kString8, bf::kCompatibility);
    // Offset 13 is the 12-byte header and the id. For a narrow string the count is in bytes with
    // the closing zero, so "ab" gives 3, not the 6 of the 16-bit form.
    EXPECT_EQ(Bytes(bytes.begin() + 13, bytes.end()), (Bytes{0x03, 0x61, 0x62, 0x00}));
    One<orx::string8_t> back;
    // The input begins at the id although kNoHeader is not passed: a compatibility read is
    // expected to look for no header.
    EXPECT_EQ(Read(Bytes(bytes.begin() + 12, bytes.end()), &back, kString8, bf::kCompatibility),
              orx::sOk);
    EXPECT_EQ(std::string(back.value.c_str()), "ab");
}

TEST_F(BinarySerializerTest, CompatibilityHeaderCarriesTheComplementOfTheLowBits)
{
    const One<std::int32_t> value{5};
    // The header's ninth byte holds the two low flag bits inverted: low 0 gives 3, low 1 gives 2,
    // low 3 gives 0. The other header bytes do not change with them.
    for (const std::uint32_t low : {0u, 1u, 2u, 3u}) {
        const Bytes bytes = Write(&value, kInt32, bf::kCompatibility | low);
        const Bytes expected{0x73, 0x74, 0x72, 0x6D, 0x02, 0x00, 0x00, 0x00,
                             static_cast<std::uint8_t>(3 - low), 0x00, 0x00, 0x00};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), expected);
    }
    // Without a header the output is just the id 0x11 and the value 5.
    EXPECT_EQ(Write(&value, kInt32, bf::kNoHeader), (Bytes{0x11, 0x05}));
}

TEST_F(BinarySerializerTest, DamagedOrForeignInputGivesItsCode)
{
    One<std::int32_t> back{};
    // Every row is meant for kInt32, whose id is 0x11 and whose field starts at offset 5 when
    // there is a header. The flags are those the caller passes, which the reader compares with the
    // ones stored in the header. In the last row 0x85 has its high bit set, so it promises a
    // further byte that the input does not have.
    const struct {
        Bytes bytes;
        std::uint32_t flags;
        orx::result_t result;
    } cases[] = {
        // Six varint bytes where 32 bits are expected.
        {{0x01, 0x00, 0x00, 0x00, 0x11, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}, 0,
         orx::eUnspecifiedError},
        // The header holds other flags than the caller's.
        {{0x01, 0x00, 0x04, 0x00, 0x11, 0x05}, 0x0002, orx::eInvalidSignature},
        // Without the header the version byte reads as id 1.
        {{0x01, 0x00, 0x00, 0x00, 0x11, 0x05}, bf::kNoHeader, orx::eNotMatched},
        // A varint that ends at the limit.
        {{0x01, 0x00, 0x00, 0x00, 0x11, 0x85}, 0, orx::eInvalidSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(Read(c.bytes, &back, kInt32, c.flags), c.result);
    }
}

TEST_F(BinarySerializerTest, CallersBlockThatCannotGrowCountsTheSize)
{
    const orx::ThreadManagerSettings settings{10000000, 60000};
    const orx::ObjectDescriptorPair pair{&settings,
                                         orx::DescriptorOf<orx::ThreadManagerSettings>()};
    // The output needs 16 bytes, so these 4 are too few in every call below. The block is on the
    // stack, so a serializer that tried to free it would be in error.
    std::uint8_t block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    void* buffer = block;
    // `size` is both the capacity given and the size returned, so it is set again before each
    // call.
    std::uint32_t size = sizeof block;
    // With no allocator the block cannot be replaced. kCountingAllowed makes the writer go on
    // counting past the end, so the call still fails but reports the 16 bytes that are needed.
    EXPECT_EQ(serializer_->SerializeEx(&pair, nullptr, &buffer, &size, bf::kCountingAllowed),
              orx::eBufferTooSmall);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(buffer, block);

    size = sizeof block;
    // The same call without the counting flag fails with the same code; no size is expected from
    // it.
    EXPECT_EQ(serializer_->SerializeEx(&pair, nullptr, &buffer, &size, 0), orx::eBufferTooSmall);

    size = sizeof block;
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(serializer_->SerializeEx(&pair, &allocator_, &buffer, &size, 0), orx::sOk);
    // The output moved to a new block; the caller's stays the caller's and is never freed.
    EXPECT_NE(buffer, block);
    EXPECT_EQ(size, 16u);
    // Checked before the Write below, which allocates and frees a block of its own.
    EXPECT_EQ(allocator_.live_blocks(), 1u);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + 16),
              Write(&settings, *orx::DescriptorOf<orx::ThreadManagerSettings>()));
    allocator_.Free(buffer);

    std::uint32_t counted = 0;
    const std::uint32_t flags = 0;
    // Counts without a buffer and must agree with the size of the real output.
    EXPECT_EQ(second()->GetSerializedSize(&pair, &flags, &counted, nullptr), orx::sOk);
    EXPECT_EQ(counted, 16u);
}

TEST_F(BinarySerializerTest, ReadersOfOtherVersionsOfADescriptor)
{
    const Pair pair{7, 8};
    // A newer reader with one more field keeps that field's value.
    const Bytes plain = Write(&pair, kPair);
    // 99 is a value the stream does not hold, so finding it afterwards shows the third field was
    // left alone and not zeroed. The input ends exactly where that field would start, which counts
    // as an older writer's object.
    Triple newer{0, 0, 99};
    std::uint32_t consumed = 0;
    EXPECT_EQ(Read(plain, &newer, kTriple, 0, &consumed), orx::sOk);
    EXPECT_EQ(newer.first, 7);
    EXPECT_EQ(newer.second, 8);
    EXPECT_EQ(newer.third, 99);
    EXPECT_EQ(consumed, plain.size());

    // With frames, an older reader skips the bytes of the field it does not know.
    const Outer outer{{7, 300}, 5};
    const Bytes framed = Write(&outer, kOuter);
    // Makes nested Pairs read through the one-field form from here on. The stream was written with
    // both fields, so 300, two bytes long, is left over in the nested frame. The reader must jump
    // to the frame's end to find `after`; going on from where it stopped would take 82 2C for it.
    provider_.known()[5] = &kFirstOnly;
    Outer older{};
    EXPECT_EQ(Read(framed, &older, kOuter, 0, &consumed), orx::sOk);
    EXPECT_EQ(older.inner.first, 7);
    EXPECT_EQ(older.inner.second, 0);
    EXPECT_EQ(older.after, 5);
    EXPECT_EQ(consumed, framed.size());
}

// Without a descriptor an existing object is refused: the stored id must not decide what the
// caller's memory is taken for. Here it names a type larger than the caller's object.
TEST_F(BinarySerializerTest, ObjectWithoutDescriptorIsNotTypedByTheStoredId)
{
    const One<std::int64_t> larger{0x1122334455667788};
    Bytes bytes = Write(&larger, kInt64);
    // The object has 4 bytes, while the stream names the type with an 8-byte value. `after` lies
    // right behind it, so a read that trusted the stored id would overwrite it and be noticed.
    struct Guarded {
        One<std::int32_t> object{0x0A0B0C0D};
        std::int32_t after = 0x01020304;
    };
    auto* const begin = bytes.data();
    // The three entry points take the object in different ways, so each has a small adapter. All
    // pass an object with a null descriptor, and each checks that the caller's pointer comes back
    // unchanged even though the call is refused.
    const struct {
        const char* entry;
        orx::result_t (*read)(orx::BinarySerializer&, std::uint8_t*, std::uint32_t, void*);
    } cases[] = {
        {"Deserialize",
         [](orx::BinarySerializer& serializer, std::uint8_t* data, std::uint32_t size,
            void* object) {
             void* slot = object;
             const orx::result_t result = serializer.Deserialize(data, size, &slot, nullptr);
             EXPECT_EQ(slot, object);
             return result;
         }},
        {"DeserializeEx",
         [](orx::BinarySerializer& serializer, std::uint8_t* data, std::uint32_t size,
            void* object) {
             const orx::ByteRange input{data, data + size};
             orx::SerObjectPtr target(object, nullptr, nullptr);
             std::uint32_t consumed = 0;
             const orx::result_t result = serializer.DeserializeEx(&input, &target, &consumed, 0);
             EXPECT_EQ(target.Detach(), object);
             return result;
         }},
        {"DeserializeFromRange",
         [](orx::BinarySerializer& serializer, std::uint8_t* data, std::uint32_t size,
            void* object) {
             orx::ByteRange input{data, data + size};
             orx::SerObjectPtr target(object, nullptr, nullptr);
             std::uint32_t flags_and_version[2] = {0, 0};
             const orx::result_t result =
                 serializer.DeserializeFromRange(&target, flags_and_version, &input, nullptr);
             EXPECT_EQ(target.Detach(), object);
             return result;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Guarded mine;
        EXPECT_EQ(c.read(*serializer_, begin, static_cast<std::uint32_t>(bytes.size()),
                         &mine.object),
                  orx::eInvalidArg);
        EXPECT_EQ(mine.object.value, 0x0A0B0C0D);
        EXPECT_EQ(mine.after, 0x01020304);
    }

    // Without an object the stored id gives the type of the new one.
    void* made = nullptr;
    ASSERT_EQ(serializer_->Deserialize(begin, static_cast<std::uint32_t>(bytes.size()), &made,
                                       nullptr),
              orx::sOk);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<One<std::int64_t>*>(made)->value, 0x1122334455667788);
    // Destroy only ends the object's life; its memory came from allocator_ and is freed
    // separately.
    kInt64.operations->Destroy(made);
    allocator_.Free(made);
    // The same through an owning pointer: it also receives the descriptor found by the stored id,
    // and frees the object when the test ends.
    orx::SerObjectPtr holder;
    const orx::ByteRange input{begin, begin + bytes.size()};
    std::uint32_t consumed = 0;
    ASSERT_EQ(serializer_->DeserializeEx(&input, &holder, &consumed, 0), orx::sOk);
    EXPECT_EQ(holder.descriptor(), &kInt64);
    ASSERT_FALSE(holder.empty());
    EXPECT_EQ(static_cast<One<std::int64_t>*>(holder.get())->value, 0x1122334455667788);
}

TEST_F(BinarySerializerTest, ConsumesTheWholeInputUnlessFramesAreOff)
{
    const One<std::int32_t> value{3};
    Bytes bytes = Write(&value, kInt32);
    // One byte after the last known field. With frames on, the root object reaches to the end of
    // the input, so the byte is taken for a newer writer's field and skipped: all 7 bytes are
    // consumed.
    bytes.push_back(0x77);
    One<std::int32_t> back{};
    std::uint32_t consumed = 0;
    EXPECT_EQ(Read(bytes, &back, kInt32, 0, &consumed), orx::sOk);
    EXPECT_EQ(consumed, bytes.size());
    Bytes unframed = Write(&value, kInt32, bf::kNoFrames | bf::kNoHeader);
    unframed.push_back(0x77);
    EXPECT_EQ(Read(unframed, &back, kInt32, bf::kNoFrames | bf::kNoHeader, &consumed), orx::sOk);
    // Without frames nothing says where the object ends, so reading stops after its last field: 2
    // of 3 bytes, the id and the value.
    EXPECT_EQ(consumed, unframed.size() - 1);
}

TEST_F(BinarySerializerTest, AbsentPolymorphicObjectIsOneZeroByte)
{
    Holder empty;
    empty.after = 4;
    const Bytes bytes = Write(&empty, kHolder);
    // After the 4-byte header and the id come the presence byte 0 and then `after`.
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.end()), (Bytes{0x00, 0x04}));

    // An object the holder owned is dropped, not leaked, when the stream says absent.
    Holder back;
    void* owned = kPair.operations->Create(nullptr, &allocator_);
    back.object.Attach(owned, &kPair, &allocator_);
    EXPECT_EQ(Read(bytes, &back, kHolder), orx::sOk);
    EXPECT_TRUE(back.object.empty());
    EXPECT_EQ(back.after, 4);

    Holder full;
    // Create with a null place takes the memory from allocator_, and the values are then put in by
    // constructing a Pair there. Attach passes the object to the holder together with the
    // allocator that must free it.
    full.object.Attach(new (kPair.operations->Create(nullptr, &allocator_)) Pair{1, 2}, &kPair,
                       &allocator_);
    full.after = 6;
    const Bytes present = Write(&full, kHolder);
    Holder read;
    EXPECT_EQ(Read(present, &read, kHolder), orx::sOk);
    ASSERT_FALSE(read.object.empty());
    EXPECT_EQ(static_cast<Pair*>(read.object.get())->second, 2);
    EXPECT_EQ(read.after, 6);
}

// An object of a type the reader does not know is skipped whole.
TEST_F(BinarySerializerTest, UnknownPolymorphicObjectIsSkippedWhole)
{
    Holder full;
    full.object.Attach(new (kPair.operations->Create(nullptr, &allocator_)) Pair{1, 2}, &kPair,
                       &allocator_);
    full.after = 6;
    const Bytes bytes = Write(&full, kHolder);
    // Entry 5 is kPair. The stream was written before this, so it still holds the Pair, its id and
    // its frame size; the frame size is what lets the reader step over it to `after`.
    provider_.known().erase(provider_.known().begin() + 5);
    Holder read;
    read.after = 0;
    EXPECT_EQ(Read(bytes, &read, kHolder), orx::sOk);
    EXPECT_TRUE(read.object.empty());
    EXPECT_EQ(read.after, 6);
}

// Damage that the forward-compatible rule must not forgive.
TEST_F(BinarySerializerTest, FrameOrCountPastTheLimitIsAFailure)
{
    const Outer outer{{7, 8}, 5};
    Bytes frame = Write(&outer, kOuter);
    frame[5] = 0x40;  // the nested frame's size runs past the input
    Outer back{};
    EXPECT_EQ(Read(frame, &back, kOuter), orx::eInvalidSize);

    Numbers numbers;
    numbers.values.push_back(1);
    numbers.values.push_back(2);
    // The output is the header, id 0x25, count 2 and one byte for each element. With the count
    // changed to 9 only two bytes follow, and nine elements need at least nine, so it is refused
    // from the count alone.
    Bytes count = Write(&numbers, kNumbers);
    ASSERT_EQ(count[5], 0x02);
    count[5] = 0x09;
    Numbers read;
    EXPECT_EQ(Read(count, &read, kNumbers), orx::eInvalidSize);

    // Restores the count and reads into the same object, which shows that the refused read left it
    // usable.
    count[5] = 0x02;
    EXPECT_EQ(Read(count, &read, kNumbers), orx::sOk);
    ASSERT_EQ(read.values.size(), 2u);
    EXPECT_EQ(read.values[1], 2);
}

// Input that ends where a field starts is an older writer's object: the fields from there on
// keep their values. Input that ends anywhere else is damage.
TEST_F(BinarySerializerTest, InputEndingInsideAFieldIsAFailure)
{
    Holder holder;
    holder.object.Attach(new (kPair.operations->Create(nullptr, &allocator_)) Pair{1, 2}, &kPair,
                         &allocator_);
    holder.after = 6;
    // 300 takes two bytes: the count alone does not tell that the input is short.
    Numbers numbers;
    numbers.values.push_back(300);
    numbers.values.push_back(2);
    // field_starts lists the lengths at which a cut falls between fields and must read as success.
    // The framed holder has only two: once the frame size is read, the nested object's bytes are
    // promised, so a cut before `second` is damage. The unframed holder has no such promise, so 3
    // and 4, the starts of `first` and `second`, are accepted as well.
    const struct {
        const char* name;
        const void* object;
        const MetaInfo& descriptor;
        std::uint32_t flags;
        std::vector<std::size_t> field_starts;
    } cases[] = {
        // header, id, {present, id, frame size, first, second}, after
        {"framed holder", &holder, kHolder, 0, {5, 13}},
        // id, {present, id, first, second}, after
        {"unframed holder", &holder, kHolder, bf::kNoHeader | bf::kNoFrames, {1, 3, 4, 5}},
        // header, id, {count, 300, 2}
        {"numbers", &numbers, kNumbers, 0, {5}},
    };
    for (const auto& c : cases) {
        const Bytes full = Write(c.object, c.descriptor, c.flags);
        // Tries every length from nothing to the whole stream. Length 0 is a failure in each row,
        // since not even the id is there.
        for (std::size_t length = 0; length <= full.size(); ++length) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            const bool field_start =
                length == full.size() ||
                std::find(c.field_starts.begin(), c.field_starts.end(), length) !=
                    c.field_starts.end();
            // A new object for each cut, so no values carry over from the last one. It is
            // destroyed and freed whatever the result, and the fixture's block count then shows
            // whether a failed read leaked a nested object.
            void* read = c.descriptor.operations->Create(nullptr, &allocator_);
            const orx::result_t result = Read(cut, read, c.descriptor, c.flags);
            c.descriptor.operations->Destroy(read);
            allocator_.Free(read);
            if (field_start)
                EXPECT_EQ(result, orx::sOk) << c.name << " cut to " << length;
            else
                EXPECT_TRUE(orx::Failed(result)) << c.name << " cut to " << length;
        }
    }
    // Inside a field the code is "input ended".
    const Bytes full = Write(&holder, kHolder);
    Holder back;
    // Six bytes are the header, the holder's id and the presence byte 1, which says an object
    // follows; its id is missing.
    EXPECT_EQ(Read(Bytes(full.begin(), full.begin() + 6), &back, kHolder), orx::eOutOfSpace);
    Numbers short_numbers;
    const Bytes counted = Write(&numbers, kNumbers);
    // Without its last byte the stream has count 2 and the two bytes of 300. Two bytes could hold
    // two elements, so the count passes and the read fails only at the second element.
    EXPECT_EQ(Read(Bytes(counted.begin(), counted.end() - 1), &short_numbers, kNumbers),
              orx::eOutOfSpace);
}

TEST_F(BinarySerializerTest, ObjectsNestedPastTheBoundAreRefused)
{
    // Unframed links: id, then per link its presence byte and id, then the absent last one.
    const auto links = [](std::uint32_t count) {
        Bytes bytes{kChainId};
        for (std::uint32_t i = 1; i < count; ++i) {
            bytes.push_back(1);
            bytes.push_back(kChainId);
        }
        bytes.push_back(0);
        return bytes;
    };
    // The bound itself is allowed and one more is not. 5000 stands for input that goes far past it
    // and must be stopped by the bound, not by running out of stack.
    const struct {
        std::uint32_t count;
        orx::result_t result;
    } cases[] = {
        {1, orx::sOk},
        {orx::kMaxObjectDepth, orx::sOk},
        {orx::kMaxObjectDepth + 1, orx::eInsufficientResources},
        {5000, orx::eInsufficientResources},
    };
    for (const auto& c : cases) {
        Chain chain;
        EXPECT_EQ(Read(links(c.count), &chain, kChain, bf::kNoHeader | bf::kNoFrames), c.result)
            << c.count;
    }
    // Framed levels count the same.
    Chain deep;
    Chain* last = &deep;
    // Runs kMaxObjectDepth times and adds one object each time, so with `deep` itself the chain is
    // one longer than allowed.
    for (std::uint32_t i = 1; i <= orx::kMaxObjectDepth; ++i) {
        auto* next = new (kChain.operations->Create(nullptr, &allocator_)) Chain;
        last->next.Attach(next, &kChain, &allocator_);
        last = next;
    }
    Chain back;
    // Only reading is bounded: Write expects success on the same chain that Read must refuse.
    EXPECT_EQ(Read(Write(&deep, kChain), &back, kChain), orx::eInsufficientResources);
}

TEST_F(BinarySerializerTest, ContainerCountIsBoundedByTheMemoryItAsksFor)
{
    // Every element takes one byte of input but 64 KiB once read.
    const std::uint64_t bound = orx::kMaxReadAllocation / sizeof(Block);
    // Builds an unframed stream by hand: id 0x27, the count, then one byte per element. As the
    // elements really are there, the check of the count against the remaining input passes and
    // only the memory limit can refuse it.
    const auto blocks = [](std::uint64_t count) {
        Bytes bytes{0x27};
        std::uint8_t groups[10];
        int used = 0;
        std::uint64_t rest = count;
        // Splits the count into 7-bit groups, lowest first. It runs at least once, so that 0 still
        // gives a byte, and ten groups are enough for 64 bits.
        do {
            groups[used++] = static_cast<std::uint8_t>(rest & 0x7F);
            rest >>= 7;
        } while (rest);
        // Writes the groups in reverse, highest first, with the high bit on all but the last. For
        // 300 the groups are 44 and 2, which gives 82 2C.
        for (int i = used - 1; i >= 0; --i)
            bytes.push_back(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0)));
        bytes.insert(bytes.end(), count, 0x01);
        return bytes;
    };
    Blocks read;
    EXPECT_EQ(Read(blocks(bound + 1), &read, kBlocks, bf::kNoHeader | bf::kNoFrames),
              orx::eInsufficientResources);
    // The refusal comes before any element is stored.
    EXPECT_TRUE(read.values.empty());
    EXPECT_EQ(Read(blocks(3), &read, kBlocks, bf::kNoHeader | bf::kNoFrames), orx::sOk);
    EXPECT_EQ(read.values.size(), 3u);
}

// Without frames the bytes of an object of an unknown type cannot be skipped.
TEST_F(BinarySerializerTest, UnknownPolymorphicObjectWithoutFramesIsNotFound)
{
    Holder full;
    full.object.Attach(new (kPair.operations->Create(nullptr, &allocator_)) Pair{1, 2}, &kPair,
                       &allocator_);
    full.after = 6;
    const std::uint32_t flags = bf::kNoHeader | bf::kNoFrames;
    const Bytes bytes = Write(&full, kHolder, flags);
    // As in the framed test, Pair is no longer known when the stream is read. Here no frame size
    // follows the id, so the reader cannot find where `after` begins and has to fail.
    provider_.known().erase(provider_.known().begin() + 5);
    Holder read;
    EXPECT_EQ(Read(bytes, &read, kHolder, flags), orx::eMetaInfoNotFound);
    EXPECT_TRUE(read.object.empty());
}

TEST_F(BinarySerializerTest, CompatibilityStringDamageIsRefused)
{
    // The valid form of this string is 06 61 62 00. The last row decodes to 0xFFFFFFFE, an even
    // number, so it is not refused for being odd but for being far too large.
    const struct {
        Bytes value;
    } cases[] = {
        {{0x05, 0x61, 0x62, 0x00}},        // odd byte count
        {{0x08, 0x61, 0x62, 0x00}},        // count past the input
        {{0x06, 0x61, 0x62, 0x63}},        // no zero unit at the end
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7E}},  // a count of 2^31 and more
    };
    for (const auto& c : cases) {
        // Starts with kString16's id and no header, as compatibility input does in these tests.
        Bytes bytes{0x14};
        bytes.insert(bytes.end(), c.value.begin(), c.value.end());
        One<orx::string_t> back;
        EXPECT_EQ(Read(bytes, &back, kString16, bf::kCompatibility), orx::eUnspecifiedError);
    }
}

TEST_F(BinarySerializerTest, NestedFailureGivesOneRecordPerLevel)
{
    const Outer outer{{7, 8}, 5};
    Bytes bytes = Write(&outer, kOuter);
    // The nested object's second field becomes a varint that never ends inside its frame.
    ASSERT_EQ(bytes.size(), 12u);
    // Offsets: header 0 to 3, Outer's id 4, frame size 5 to 8, `first` 9, `second` 10, `after` 11.
    // Setting the high bit turns 8 into 0x88, which asks for another byte, but the frame ends at
    // 11. The byte there belongs to `after` and must not be used.
    bytes[10] = 0x88;
    // No object is given, so the reader creates the Outer itself and must destroy it again on
    // failure, leaving the pointer empty.
    orx::SerObjectPtr target(nullptr, &kOuter, nullptr);
    std::uint32_t flags_and_version[2] = {0, 0};
    orx::ByteRange input{bytes.data(), bytes.data() + bytes.size()};
    orx::ISerializationError* failures = nullptr;
    EXPECT_EQ(second()->DeserializeFromRange(&target, flags_and_version, &input, &failures),
              orx::eInvalidSize);
    EXPECT_TRUE(target.empty());
    ASSERT_NE(failures, nullptr);

    orx::IBinarySerializationErrorChain* first = nullptr;
    // The chain starts at the innermost failure: the first record names Pair and `second`, the
    // next one Outer and `inner`, the field that held it.
    ASSERT_EQ(failures->QueryInterface(orx::IBinarySerializationErrorChain::interface_id,
                                       reinterpret_cast<void**>(&first)),
              orx::sOk);
    orx::SerializationErrorDetails details;
    EXPECT_EQ(first->GetDetails(&details), orx::sOk);
    EXPECT_EQ(std::string(details.type_name.c_str()), "Pair");
    EXPECT_EQ(std::string(details.field_name.c_str()), "second");
    std::uint32_t first_offset = 0;
    EXPECT_EQ(first->GetOffset(&first_offset), orx::sOk);

    orx::IBinarySerializationErrorChain* next = nullptr;
    EXPECT_EQ(first->GetNext(&next), orx::sOk);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetDetails(&details), orx::sOk);
    EXPECT_EQ(std::string(details.type_name.c_str()), "Outer");
    EXPECT_EQ(std::string(details.field_name.c_str()), "inner");
    // Starts at 1 while first_offset starts at 0, so two calls that wrote nothing would not look
    // equal.
    std::uint32_t second_offset = 1;
    EXPECT_EQ(next->GetOffset(&second_offset), orx::sOk);
    EXPECT_EQ(second_offset, first_offset);
    // Both levels report the position where reading stopped, the end of the nested frame, and not
    // where their own field began.
    EXPECT_EQ(first_offset, 11u);

    // Starts non-null to show that the last record really writes null and does not only return
    // sFalse.
    orx::IBinarySerializationErrorChain* end = first;
    EXPECT_EQ(next->GetNext(&end), orx::sFalse);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(next->GetNext(nullptr), orx::eInvalidArg);
    // QueryInterface and GetNext each handed out a reference, separate from the one in `failures`,
    // so there are three to give back.
    next->Release();
    first->Release();
    failures->Release();
}

TEST_F(BinarySerializerTest, FailureRecordTexts)
{
    const struct {
        orx::result_t code;
        std::u16string text;
    } cases[] = {
        {orx::eInvalidArg, u"Invalid descriptor or buffer pointer passed"},
        {orx::eUnspecifiedError,
         u"Serializer can't deserialize specified object with specified descriptor"},
        {orx::eOutOfSpace, u"Out of space"},
    };
    for (const auto& c : cases) {
        // Built directly, without a serializer, so the texts are checked for the code alone. Like
        // the serializer it starts without a reference, hence the AddRef; the Release below
        // destroys it.
        auto* record = new orx::BinarySerializationError(&locator_, c.code, nullptr, nullptr, -1);
        record->AddRef();
        orx::string_t text;
        EXPECT_EQ(record->GetDescription(&text), orx::sOk);
        EXPECT_EQ(std::u16string(text.c_str(), text.size()), c.text);
        std::int32_t code = 0;
        EXPECT_EQ(record->GetResult(&code), orx::sOk);
        EXPECT_EQ(code, c.code);
        record->Release();
    }
}

TEST_F(BinarySerializerTest, NullArgumentsGiveCodes)
{
    std::uint32_t size = 0;
    const orx::ObjectDescriptorPair pair{nullptr, &kInt32};
    EXPECT_EQ(serializer_->SerializeEx(&pair, nullptr, nullptr, &size, 0),
              static_cast<orx::result_t>(0x80000072u));
    void* object = nullptr;
    EXPECT_EQ(serializer_->Deserialize(nullptr, 0, &object, &kInt32),
              static_cast<orx::result_t>(0x80000072u));
    EXPECT_EQ(serializer_->DeserializeEx(nullptr, nullptr, nullptr, 0), orx::eInvalidArg);
}

// A value type whose binary form is one byte and whose reader runs out of memory.
class ThrowingHook final : public orx::ValueHook {
public:
    orx::result_t SaveV2(orx::IServiceLocator*, const void*, orx::IStorage*) const override
    {
        return orx::eNotImplemented;
    }
    orx::result_t WriteV2(orx::IServiceLocator*, const void*,
                          orx::vector_t<std::uint8_t>* out) const override
    {
        // Writes the same byte whatever the value is, so the expected stream does not depend on
        // the object.
        out->push_back(0x2A);
        return orx::sOk;
    }
    orx::result_t LoadV2(orx::IServiceLocator*, void**, orx::IStorage*) const override
    {
        return orx::eNotImplemented;
    }
    orx::result_t ReadV2(orx::IServiceLocator*, void**, orx::ReadCursor*) const override
    {
        // Thrown from inside the reader's call to the hook, so the serializer has to catch it on
        // the way out.
        throw std::bad_alloc();
    }
};
// Defined before the table below, which stores its address.
const ThrowingHook kThrowingHook;
const MetaInfoField kHookedFields[] = {
    {tc::kInt32, "value", tw::kExtendedHook, 0, 4, &kThrowingHook, nullptr, {}, 0},
    orx::kFieldTableEnd,
};
// Not in provider_; the tests pass it as the root descriptor, so no lookup by id is needed.
const MetaInfo kHooked{0x31, "Hooked", sizeof(One<std::int32_t>), kHookedFields,
                       &orx::detail::kGeneratedMetaInfoOps<One<std::int32_t>>};

// Exceptions inside a read come back as codes, and as a record when failures are asked for.
TEST_F(BinarySerializerTest, ExceptionsBecomeCodesAndRecords)
{
    const One<std::int32_t> value{1};
    const Bytes bytes = Write(&value, kHooked);
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()), (Bytes{0x31, 0x2A}));

    One<std::int32_t> back{};
    const orx::result_t code = Read(bytes, &back, kHooked);
    EXPECT_EQ(code, orx::eOutOfMemory);

    // Points at the test's stack object, so it has to be detached before it goes out of scope, as
    // Read does.
    orx::SerObjectPtr target(&back, &kHooked, nullptr);
    std::uint32_t flags_and_version[2] = {0, 0};
    Bytes input_bytes = bytes;
    orx::ByteRange input{input_bytes.data(), input_bytes.data() + input_bytes.size()};
    orx::ISerializationError* failures = nullptr;
    // The same stream through the entry point that reports failures must give the code Read gave,
    // and the record must carry it too.
    EXPECT_EQ(second()->DeserializeFromRange(&target, flags_and_version, &input, &failures),
              code);
    target.Detach();
    ASSERT_NE(failures, nullptr);
    std::int32_t recorded = 0;
    EXPECT_EQ(failures->GetResult(&recorded), orx::sOk);
    EXPECT_EQ(recorded, code);
    failures->Release();
}

TEST(BinarySerializerConstruction, ModeOtherThanZeroOrOneIsRefused)
{
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    // Mode 2 is the first value past the two allowed. When a constructor throws, the language
    // frees the memory but does not run the class's destructor, so any service reference taken
    // before the check has to be released by the members already built; the count below verifies
    // that.
    EXPECT_THROW(new orx::BinarySerializer(&locator, nullptr, 2, false),
                 orx::CheckFailedException);
    EXPECT_EQ(locator.refs(), 0u);
}

}  // namespace
