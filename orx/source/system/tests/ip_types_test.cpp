// The network-address value types through their hooks: text forms in a storage node, binary
// forms in bytes.
#include "orx/ip_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orx/meta_info_catalogue.h"
#include "orx/objptr.h"
#include "orx/variant.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/memory_storage.h"

namespace {

using orx::DescriptorOf;
using orx_test::MemoryStorage;

// Reaches the hook through the type's descriptor, from its first field;
// EachTypeHasOneSelfFieldWithItsHook checks that this field exists and has a hook for the six
// types used here.
template <class T>
const orx::IValueHook& HookOf()
{
    return *DescriptorOf<T>()->fields[0].hook;
}

// Takes the words in reading order, most significant first, while the array holds them the other
// way round: Ipv6(0x20010DB8, 0, 0, 1) puts 0x20010DB8 in words[3] and reads as 2001:db8::1.
orx::ipv6_t Ipv6(std::uint32_t w3, std::uint32_t w2, std::uint32_t w1, std::uint32_t w0)
{
    orx::ipv6_t address;
    address.words[3] = w3;
    address.words[2] = w2;
    address.words[1] = w1;
    address.words[0] = w0;
    return address;
}

// Lives in this unnamed namespace, where the templates behind EXPECT_EQ would not find it by
// argument lookup. The tests therefore write EXPECT_TRUE(a == b).
bool operator==(const orx::ipv6_t& a, const orx::ipv6_t& b)
{
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

// A storage node for one value at a time.
class IpTextTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so each starts with its own node.
    // StorageFailuresComeBackUnchanged relies on that when it loads before anything has been
    // stored.
    IpTextTest() { *node_.Ref() = MemoryStorage::Create(); }

    template <class T>
    std::string Save(const T& value)
    {
        // The ASSERT macros return without a value and so cannot stand in a function that returns
        // a string; a failed save is recorded here and the helper goes on.
        EXPECT_EQ(HookOf<T>().SaveV2(nullptr, &value, node_.get()), orx::sOk);
        std::string text;
        EXPECT_TRUE(static_cast<MemoryStorage*>(node_.get())->ValueText("value", &text));
        return text;
    }

    // Stores `text` as the node's "value" and loads it into `value`.
    template <class T>
    orx::result_t Load(const std::string& text, T& value)
    {
        static_cast<MemoryStorage*>(node_.get())->PutText("value", text);
        // The hook takes the address of a pointer to the destination, not the destination itself,
        // so a local pointer is needed. The loaded value lands in the caller's object.
        void* destination = &value;
        return HookOf<T>().LoadV2(nullptr, &destination, node_.get());
    }

    orx::objptr_t<orx::IStorage> node_;
};

TEST_F(IpTextTest, Ipv4TextsWithAndWithoutPort)
{
    // The top byte of the number is the first part of the text: 0x0A is 10, then 1, 2 and 3.
    EXPECT_EQ(Save(orx::ipv4_t{0x0A010203}), "10.1.2.3");
    EXPECT_EQ(Save(orx::ipv4_t{0xFFFFFFFF}), "255.255.255.255");
    // Port 0 counts as no port, so the text has no ":0" at its end.
    EXPECT_EQ(Save(orx::ipv4_endpoint_t{{0x0A010203}, 0}), "10.1.2.3");
    EXPECT_EQ(Save(orx::ipv4_endpoint_t{{0x0A010203}, 80}), "10.1.2.3:80");
}

TEST_F(IpTextTest, Ipv6TextsCompressTheFirstRunOfZeroGroups)
{
    struct Case {
        orx::ipv6_t address;
        const char* text;
    };
    // The first run of two or more zero groups is shortened, even if a later one is longer: the
    // groups 1,0,0,2,0,0,0,3 give "1::2:0:0:0:3". A lone zero stays as it is, as in "1:0:2::3:0:0"
    // and "1:2:3:4:5:6:7:0". Some prefixes, such as ::ffff: and 5efe before the last word, have
    // that word written in dotted form, but "::1" keeps its plain form.
    const Case cases[] = {
        {Ipv6(0, 0, 0, 0), "::"},
        {Ipv6(0, 0, 0, 1), "::1"},
        {Ipv6(0x20010DB8, 0, 0, 1), "2001:db8::1"},
        {Ipv6(0x00010000, 0x00000002, 0, 0x3), "1::2:0:0:0:3"},
        {Ipv6(0x00010000, 0x00020000, 0x00000003, 0), "1:0:2::3:0:0"},
        {Ipv6(0, 0, 0x0000FFFF, 0x0A010203), "::ffff:10.1.2.3"},
        {Ipv6(0, 0, 0xFFFF0000, 0x0A010203), "::ffff:0:10.1.2.3"},
        {Ipv6(0, 0, 0, 0x0A010203), "::10.1.2.3"},
        {Ipv6(0xFE800000, 0, 0x00005EFE, 0x0A010203), "fe80::5efe:10.1.2.3"},
        {Ipv6(0x00010002, 0x00030004, 0x00050006, 0x00070000), "1:2:3:4:5:6:7:0"},
        {Ipv6(0x00010000, 0, 0, 0), "1::"},
        {Ipv6(0, 0x00010000, 0, 0x00000001), "::1:0:0:0:0:1"},
        {Ipv6(0x0000ABCD, 0, 0, 0), "0:abcd::"},
        {Ipv6(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Save(c.address), c.text);
        // Starts from words that are not zero, so a parser that skipped the groups hidden by "::"
        // would leave a 9 behind and fail the comparison.
        orx::ipv6_t back = Ipv6(9, 9, 9, 9);
        ASSERT_EQ(Load(c.text, back), orx::sOk) << c.text;
        EXPECT_TRUE(back == c.address) << c.text;
    }
}

TEST_F(IpTextTest, Ipv6EndpointsCarryScopeAndBracketedPort)
{
    // A scope id other than 0 adds "%2" to the address. A port other than 0 puts brackets around
    // both, since a bare ":8080" would look like one more group.
    const orx::ipv6_t address = Ipv6(0xFE800000, 0, 0, 1);
    EXPECT_EQ(Save(orx::ipv6_endpoint_t{address, 2, 0}), "fe80::1%2");
    EXPECT_EQ(Save(orx::ipv6_endpoint_t{address, 2, 8080}), "[fe80::1%2]:8080");
    EXPECT_EQ(Save(orx::ipv6_endpoint_t{address, 0, 443}), "[fe80::1]:443");
    EXPECT_EQ(Save(orx::ipv6_endpoint_t{Ipv6(0, 0, 0, 0), 0, 80}), "[::]:80");
    // The plain address type writes neither.
    EXPECT_EQ(Save(address), "fe80::1");

    for (const char* text : {"fe80::1%2", "[fe80::1%2]:8080"}) {
        // The 7s are there to be overwritten: for the text without a port, the port must come back
        // as 0 and not keep its old value.
        orx::ipv6_endpoint_t back{Ipv6(1, 2, 3, 4), 7, 7};
        ASSERT_EQ(Load(text, back), orx::sOk) << text;
        EXPECT_TRUE(back.address == address) << text;
        EXPECT_EQ(back.scope_id, 2u) << text;
        EXPECT_EQ(back.port, std::string(text)[0] == '[' ? 8080 : 0) << text;
    }

    orx::ipv6_t plain;
    // The plain address type takes the full endpoint text too, but has room only for the address,
    // so scope and port are dropped.
    ASSERT_EQ(Load("[fe80::1%2]:8080", plain), orx::sOk);
    EXPECT_TRUE(plain == address);
}

TEST_F(IpTextTest, Ipv6ParserAcceptsEveryPlaceOfTheCompression)
{
    struct Case {
        const char* text;
        orx::ipv6_t address;
    };
    const Case cases[] = {
        {"::1", Ipv6(0, 0, 0, 1)},
        {"1::", Ipv6(0x00010000, 0, 0, 0)},
        {"fe80::1", Ipv6(0xFE800000, 0, 0, 1)},
        {"FE80::ABCD", Ipv6(0xFE800000, 0, 0, 0xABCD)},
        {"::ffff:1.2.3.4", Ipv6(0, 0, 0xFFFF, 0x01020304)},
        {"1:2:3:4:5:6::", Ipv6(0x00010002, 0x00030004, 0x00050006, 0)},
        {"::a:b:c:d:e:f", Ipv6(0, 0x000A000B, 0x000C000D, 0x000E000F)},
        {"1:2:3:4:5::1.2.3.4", Ipv6(0x00010002, 0x00030004, 0x00050000, 0x01020304)},
        {"1:2:3:4:5:6:7:8", Ipv6(0x00010002, 0x00030004, 0x00050006, 0x00070008)},
        {"1:2:3:4:5:6:1.2.3.4", Ipv6(0x00010002, 0x00030004, 0x00050006, 0x01020304)},
        {"::", Ipv6(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        orx::ipv6_t back = Ipv6(9, 9, 9, 9);
        ASSERT_EQ(Load(c.text, back), orx::sOk) << c.text;
        EXPECT_TRUE(back == c.address) << c.text;
    }
}

TEST_F(IpTextTest, Ipv6ParserRefusesBadTexts)
{
    // Each text breaks one rule of the form. With seven hexadecimal groups written out, "::" is
    // refused at either end. A group has at most four digits, so "00001" fails although its value
    // is 1. The scope must fit 32 bits, and 4294967296 is one too many; the port must fit 16.
    // Brackets must come in pairs, and nothing may follow the end, not even a space.
    for (const char* text :
         {"::2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7", "1::2::3",
          "12345::", "00001::", ":1::", "1:", "", "g::", "1::%", "1::%4294967296", "fe80::1]:80",
          "[fe80::1", "[fe80::1]:", "[fe80::1]:65536", "fe80::1:80x", "1:2:3:4:5:6:7:1.2.3.4",
          "::1.2.3", "[::1] "}) {
        orx::ipv6_endpoint_t value;
        EXPECT_EQ(Load(text, value), orx::eUnspecifiedError) << text;
    }
    orx::ipv6_t address;
    // The port is checked even where the type has no place to keep it.
    EXPECT_EQ(Load("[::1]:80x", address), orx::eUnspecifiedError);
}

TEST_F(IpTextTest, Ipv4ParserTakesDecimalOctalAndHexadecimalParts)
{
    orx::ipv4_t value;
    // A leading 0 means octal and 0x or 0X hexadecimal, so 010 is 8, 0x10 is 16 and 0X1f is 31;
    // with 255 that makes 0x08101FFF.
    ASSERT_EQ(Load("010.0x10.0X1f.255", value), orx::sOk);
    EXPECT_EQ(value.address, 0x08101FFFu);
    ASSERT_EQ(Load("0.00.0377.0xff", value), orx::sOk);
    EXPECT_EQ(value.address, 0x0000FFFFu);
    ASSERT_EQ(Load("10.1.2.3:80", value), orx::sOk);  // the port is checked and dropped
    EXPECT_EQ(value.address, 0x0A010203u);

    // The prefix decides which digits count: "08" fails because 8 is no octal digit, "0400"
    // because it is 256, and "0x" because no digit follows. Spaces are not skipped, and a colon
    // must be followed by a port of at most 65535.
    for (const char* text : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "08.1.1.1", "10.1.2.3:",
                             "10.1.2.3:65536", "0x.1.1.1", "0400.1.1.1", "1.2.3.4 ", " 1.2.3.4",
                             "1..2.3", "", "1.2.3.4:99999999999"}) {
        EXPECT_EQ(Load(text, value), orx::eUnspecifiedError) << text;
    }

    orx::ipv4_endpoint_t endpoint;
    ASSERT_EQ(Load("10.1.2.3:65535", endpoint), orx::sOk);
    EXPECT_EQ(endpoint.address.address, 0x0A010203u);
    EXPECT_EQ(endpoint.port, 65535);
}

TEST_F(IpTextTest, ParsingStopsAtANul)
{
    orx::ipv4_t value;
    // The length is passed because the string constructor would otherwise stop at the zero. The 16
    // bytes are 8 of address, the zero and 7 of "garbage".
    ASSERT_EQ(Load(std::string("10.1.2.3\0garbage", 16), value), orx::sOk);
    EXPECT_EQ(value.address, 0x0A010203u);
}

TEST_F(IpTextTest, IpTextsChooseTheFamilyByTheText)
{
    orx::ip_t none;
    none.family = orx::kIpFamilyNone;
    EXPECT_EQ(Save(none), "");

    orx::ip_t value;
    value.family = orx::kIpFamilyV4;
    value.v4.address = 0x0A010203;
    EXPECT_EQ(Save(value), "10.1.2.3");
    value.family = orx::kIpFamilyV6;
    value.v6 = Ipv6(0x20010DB8, 0, 0, 1);
    EXPECT_EQ(Save(value), "2001:db8::1");
    // A family the type does not know saves as empty text and still succeeds, whereas the binary
    // form refuses it with eNotSupported.
    value.family = 5;
    EXPECT_EQ(Save(value), "");

    // Empty text is a valid "no address" here, though the types of a single family refuse it.
    ASSERT_EQ(Load("", value), orx::sOk);
    EXPECT_EQ(value.family, orx::kIpFamilyNone);
    ASSERT_EQ(Load("::ffff:10.1.2.3", value), orx::sOk);
    EXPECT_EQ(value.family, orx::kIpFamilyV6);
    EXPECT_EQ(value.v6.words[1], 0x0000FFFFu);
    EXPECT_EQ(value.v6.words[0], 0x0A010203u);
    ASSERT_EQ(Load("10.1.2.3:80", value), orx::sOk);
    EXPECT_EQ(value.family, orx::kIpFamilyV4);
    EXPECT_EQ(value.v4.address, 0x0A010203u);
    EXPECT_EQ(Load("1.2.3:80", value), orx::eUnspecifiedError);  // ':' at position 5: IPv6

    orx::ip_endpoint_t endpoint;
    ASSERT_EQ(Load("[fe80::1%2]:8080", endpoint), orx::sOk);
    EXPECT_EQ(endpoint.family, orx::kIpFamilyV6);
    EXPECT_EQ(endpoint.v6.scope_id, 2u);
    EXPECT_EQ(endpoint.v6.port, 8080);
    EXPECT_EQ(Save(endpoint), "[fe80::1%2]:8080");
    ASSERT_EQ(Load("1.2.3.4:5", endpoint), orx::sOk);
    EXPECT_EQ(endpoint.family, orx::kIpFamilyV4);
    EXPECT_EQ(endpoint.v4.port, 5);
    EXPECT_EQ(Save(endpoint), "1.2.3.4:5");
    // A string of one zero byte reads as empty text. The endpoint held an IPv4 value before, so
    // the family has to be reset to give this result.
    ASSERT_EQ(Load(std::string("\0", 1), endpoint), orx::sOk);
    EXPECT_EQ(endpoint.family, orx::kIpFamilyNone);
}

TEST_F(IpTextTest, StorageFailuresComeBackUnchanged)
{
    orx::ipv4_t value;
    void* destination = &value;
    // Nothing is stored under "value" yet. The storage's own code has to come through, so that a
    // caller can tell a missing value from a text that does not parse, which gives
    // eUnspecifiedError.
    EXPECT_EQ(HookOf<orx::ipv4_t>().LoadV2(nullptr, &destination, node_.get()),
              orx::eFileNotFound);

    static_cast<MemoryStorage*>(node_.get())->set_read_only(true);
    EXPECT_EQ(HookOf<orx::ipv4_t>().SaveV2(nullptr, &value, node_.get()), orx::eUnspecifiedError);
    // A missing node and a missing destination are argument errors, with a code of their own.
    EXPECT_EQ(HookOf<orx::ipv4_t>().SaveV2(nullptr, &value, nullptr), orx::eInvalidArg);
    EXPECT_EQ(HookOf<orx::ipv4_t>().LoadV2(nullptr, nullptr, node_.get()), orx::eInvalidArg);
}

TEST_F(IpTextTest, TheFirstFourOperationsForwardToTheExtendedOnes)
{
    // The operations without V2 lack the leading argument that the tests here pass as null. Both
    // round trips must give back what was saved, as the extended operations do.
    const orx::IValueHook& hook = HookOf<orx::ipv4_endpoint_t>();
    EXPECT_EQ(hook.GetVersion(), 2u);
    const orx::ipv4_endpoint_t value{{0x7F000001}, 25};
    ASSERT_EQ(hook.Save(&value, node_.get()), orx::sOk);
    orx::ipv4_endpoint_t back;
    void* destination = &back;
    ASSERT_EQ(hook.Load(&destination, node_.get()), orx::sOk);
    EXPECT_EQ(back.address.address, 0x7F000001u);
    EXPECT_EQ(back.port, 25);

    orx::vector_t<std::uint8_t> bytes;
    ASSERT_EQ(hook.Write(&value, &bytes), orx::sOk);
    orx::ipv4_endpoint_t read;
    // Aimed at a second object, so that the port checked below must come from the bytes and not
    // from the earlier Load.
    destination = &read;
    ASSERT_EQ(hook.Read(&destination, bytes.data(), bytes.size()), orx::sOk);
    EXPECT_EQ(read.port, 25);
}

TEST(IpDescriptorTest, EachTypeHasOneSelfFieldWithItsHook)
{
    // Each descriptor describes its type as one nameless field at offset 0, which stands for the
    // whole value and has the type's own id as its code. Code that walks the fields thus meets the
    // hook first and then the terminator.
    for (const orx::MetaInfo* descriptor :
         {DescriptorOf<orx::ipv4_t>(), DescriptorOf<orx::ipv6_t>(), DescriptorOf<orx::ip_t>(),
          DescriptorOf<orx::ipv4_endpoint_t>(), DescriptorOf<orx::ipv6_endpoint_t>(),
          DescriptorOf<orx::ip_endpoint_t>()}) {
        const orx::MetaInfoField& self = descriptor->fields[0];
        EXPECT_EQ(self.code, descriptor->serialization_id);
        EXPECT_STREQ(self.name, "");
        EXPECT_EQ(self.type_word, 0x60010000u);
        EXPECT_EQ(self.offset, 0u);
        EXPECT_EQ(self.size, 0u);
        ASSERT_NE(self.hook, nullptr);
        ASSERT_NE(self.type_record.record, nullptr);
        // The type record must lead back to the very descriptor it was reached from.
        EXPECT_EQ(*self.type_record.record->descriptor_cell, descriptor);
        EXPECT_EQ(descriptor->fields[1].type_word, orx::type_word::kTerminator);
    }
}

TEST(IpDefaultsTest, DefaultConstructionThroughTheDescriptors)
{
    // Construct is given raw memory, so the array needs the size and alignment of the type.
    alignas(orx::ipv6_endpoint_t) unsigned char memory[sizeof(orx::ipv6_endpoint_t)];
    // The fill is not zero, so the zeros checked below can only come from the construction.
    std::memset(memory, 0xAA, sizeof memory);
    DescriptorOf<orx::ipv6_endpoint_t>()->operations->Construct(memory, nullptr);
    const auto& endpoint = *reinterpret_cast<const orx::ipv6_endpoint_t*>(memory);
    EXPECT_TRUE(endpoint.address == Ipv6(0, 0, 0, 0));
    EXPECT_EQ(endpoint.scope_id, 0u);
    EXPECT_EQ(endpoint.port, 0);

    alignas(orx::ip_t) unsigned char ip_memory[sizeof(orx::ip_t)];
    std::memset(ip_memory, 0xAA, sizeof ip_memory);
    DescriptorOf<orx::ip_t>()->operations->Construct(ip_memory, nullptr);
    // Only the family is checked: with 0 there, the value holds no address.
    EXPECT_EQ(reinterpret_cast<const orx::ip_t*>(ip_memory)->family, 0u);
}

// Binary forms: the bytes written, their size, and reading them back.
class IpBinaryTest : public ::testing::Test {
protected:
    template <class T>
    std::vector<std::uint8_t> Write(const T& value)
    {
        orx::vector_t<std::uint8_t> bytes;
        bytes.append(3, std::uint8_t{0xEE});  // resized to exactly the form
        EXPECT_EQ(HookOf<T>().WriteV2(nullptr, &value, &bytes), orx::sOk);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    // Reads from `bytes`; `consumed` is how far the cursor moved.
    template <class T>
    orx::result_t Read(const std::vector<std::uint8_t>& bytes, T& value, std::size_t& consumed)
    {
        // The cursor is a pair of pointers, the next byte and the end. ReadV2 advances `current`,
        // so its distance from the start is the number of bytes used, and 0 if the read failed
        // without moving it.
        orx::ReadCursor input{bytes.data(), bytes.data() + bytes.size()};
        void* destination = &value;
        const orx::result_t result = HookOf<T>().ReadV2(nullptr, &destination, &input);
        consumed = static_cast<std::size_t>(input.current - bytes.data());
        return result;
    }
};

TEST_F(IpBinaryTest, BytesAreLittleEndianInTheOrderOfTheMembers)
{
    // The lowest byte goes first, so 0x0A010203 becomes 3, 2, 1, 10, the reverse of its text.
    EXPECT_EQ(Write(orx::ipv4_t{0x0A010203}), (std::vector<std::uint8_t>{3, 2, 1, 10}));
    EXPECT_EQ(Write(orx::ipv4_endpoint_t{{0x0A010203}, 0x1F90}),
              (std::vector<std::uint8_t>{3, 2, 1, 10, 0x90, 0x1F}));
    // words[0], the last argument, is written first, so 0x14131211 gives the leading bytes 0x11 to
    // 0x14 and the start of the text form comes last.
    const std::vector<std::uint8_t> v6 =
        Write(Ipv6(0x44434241, 0x34333231, 0x24232221, 0x14131211));
    EXPECT_EQ(v6, (std::vector<std::uint8_t>{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31,
                                             0x32, 0x33, 0x34, 0x41, 0x42, 0x43, 0x44}));
    // The initializer names the scope id before the port, but the bytes hold them the other way
    // round: 16 of address, 2 of port and 4 of scope id make 22.
    const std::vector<std::uint8_t> endpoint =
        Write(orx::ipv6_endpoint_t{Ipv6(0, 0, 0, 1), 0x01020304, 0x0506});
    ASSERT_EQ(endpoint.size(), 22u);
    EXPECT_EQ(endpoint[0], 1);
    EXPECT_EQ(endpoint[16], 0x06);  // port first
    EXPECT_EQ(endpoint[17], 0x05);
    EXPECT_EQ(endpoint[18], 0x04);  // then the scope id
    EXPECT_EQ(endpoint[21], 0x01);
}

TEST_F(IpBinaryTest, FamilyLedFormsHaveTheirSizes)
{
    orx::ip_t ip;
    ip.family = orx::kIpFamilyNone;
    // A family byte leads the form and decides what follows. Without an address it is the whole
    // form; IPv4 adds 4 bytes, making 5, and IPv6 adds 16, making 17.
    EXPECT_EQ(Write(ip), (std::vector<std::uint8_t>{0}));
    ip.family = orx::kIpFamilyV4;
    ip.v4.address = 0x01020304;
    EXPECT_EQ(Write(ip), (std::vector<std::uint8_t>{4, 4, 3, 2, 1}));
    ip.family = orx::kIpFamilyV6;
    ip.v6 = Ipv6(0, 0, 0, 1);
    EXPECT_EQ(Write(ip).size(), 17u);

    orx::ip_endpoint_t endpoint;
    endpoint.family = orx::kIpFamilyNone;
    // The endpoint follows the same scheme with the endpoint forms: 1 + 6 = 7 bytes for IPv4 and 1
    // + 22 = 23 for IPv6.
    EXPECT_EQ(Write(endpoint).size(), 1u);
    endpoint.family = orx::kIpFamilyV4;
    endpoint.v4 = {{0x01020304}, 80};
    EXPECT_EQ(Write(endpoint), (std::vector<std::uint8_t>{4, 4, 3, 2, 1, 80, 0}));
    endpoint.family = orx::kIpFamilyV6;
    endpoint.v6 = {Ipv6(0, 0, 0, 1), 2, 3};
    EXPECT_EQ(Write(endpoint).size(), 23u);
}

TEST_F(IpBinaryTest, EveryFormReadsBack)
{
    std::size_t consumed = 0;
    orx::ip_endpoint_t endpoint;
    endpoint.family = orx::kIpFamilyV6;
    // The members all differ, so two of them swapped between writing and reading would be noticed.
    endpoint.v6 = {Ipv6(1, 2, 3, 4), 5, 6};
    std::vector<std::uint8_t> bytes = Write(endpoint);
    bytes.push_back(0x99);  // what follows stays ahead of the cursor
    orx::ip_endpoint_t back;
    ASSERT_EQ(Read(bytes, back, consumed), orx::sOk);
    EXPECT_EQ(consumed, 23u);
    EXPECT_EQ(back.family, orx::kIpFamilyV6);
    EXPECT_TRUE(back.v6.address == Ipv6(1, 2, 3, 4));
    EXPECT_EQ(back.v6.scope_id, 5u);
    EXPECT_EQ(back.v6.port, 6);

    orx::ip_t ip;
    ASSERT_EQ(Read(std::vector<std::uint8_t>{0}, ip, consumed), orx::sOk);
    EXPECT_EQ(ip.family, orx::kIpFamilyNone);
    EXPECT_EQ(consumed, 1u);
    // Reads into the object that has just become "none", so the family must change along with the
    // address.
    ASSERT_EQ(Read(std::vector<std::uint8_t>{4, 4, 3, 2, 1}, ip, consumed), orx::sOk);
    EXPECT_EQ(ip.family, orx::kIpFamilyV4);
    EXPECT_EQ(ip.v4.address, 0x01020304u);

    orx::ipv4_endpoint_t v4;
    ASSERT_EQ(Read(std::vector<std::uint8_t>{3, 2, 1, 10, 0x90, 0x1F}, v4, consumed), orx::sOk);
    EXPECT_EQ(v4.address.address, 0x0A010203u);
    EXPECT_EQ(v4.port, 0x1F90);
}

TEST_F(IpBinaryTest, ShortInputFailsWithoutMovingTheCursor)
{
    std::size_t consumed = 99;
    orx::ip_endpoint_t endpoint;
    endpoint.family = orx::kIpFamilyV4;
    endpoint.v4 = {{0x01020304}, 80};
    std::vector<std::uint8_t> bytes = Write(endpoint);
    ASSERT_EQ(bytes.size(), 7u);
    // Leaves 6 of the 7 bytes: the family and the address are complete, but the port lacks its
    // second byte.
    bytes.pop_back();
    orx::ip_endpoint_t back;
    back.family = orx::kIpFamilyNone;
    EXPECT_EQ(Read(bytes, back, consumed), orx::eInvalidSize);
    EXPECT_EQ(consumed, 0u);
    // The family byte could be read, yet the destination keeps its old family, so a value cut
    // short is not half stored.
    EXPECT_EQ(back.family, orx::kIpFamilyNone);

    orx::ipv6_t v6;
    // These inputs are each one byte short: 15 of 16, 21 of 22 and 3 of 4.
    EXPECT_EQ(Read(std::vector<std::uint8_t>(15, 0), v6, consumed), orx::eInvalidSize);
    orx::ipv6_endpoint_t v6e;
    EXPECT_EQ(Read(std::vector<std::uint8_t>(21, 0), v6e, consumed), orx::eInvalidSize);
    orx::ipv4_t v4;
    EXPECT_EQ(Read(std::vector<std::uint8_t>(3, 0), v4, consumed), orx::eInvalidSize);
    orx::ip_t ip;
    EXPECT_EQ(Read(std::vector<std::uint8_t>{}, ip, consumed), orx::eInvalidSize);
    // In parentheses this means sixteen bytes of value 6, not the two bytes 16 and 6. The first is
    // taken as the family, which leaves 15 for an address of 16.
    EXPECT_EQ(Read(std::vector<std::uint8_t>(16, 6), ip, consumed), orx::eInvalidSize);
    EXPECT_EQ(consumed, 0u);
}

TEST_F(IpBinaryTest, AnUnknownFamilyIsNotSupported)
{
    std::size_t consumed = 99;
    orx::ip_t ip;
    // There are enough bytes for an IPv4 form, so the refusal is due to the family and not to the
    // size.
    EXPECT_EQ(Read(std::vector<std::uint8_t>{5, 1, 2, 3, 4}, ip, consumed), orx::eNotSupported);
    EXPECT_EQ(consumed, 0u);
    orx::ip_endpoint_t endpoint;
    EXPECT_EQ(Read(std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0}, endpoint, consumed),
              orx::eNotSupported);

    // Writing refuses the same families as reading, so a form that could not be read back is not
    // produced.
    ip.family = 5;
    orx::vector_t<std::uint8_t> bytes;
    EXPECT_EQ(HookOf<orx::ip_t>().WriteV2(nullptr, &ip, &bytes), orx::eNotSupported);
    endpoint.family = 1;
    EXPECT_EQ(HookOf<orx::ip_endpoint_t>().WriteV2(nullptr, &endpoint, &bytes),
              orx::eNotSupported);
}

TEST_F(IpBinaryTest, AFailedResizeIsOutOfMemory)
{
    // Declared outside the inner block, so that it outlives the vector and its blocks are counted
    // after the vector is destroyed.
    orx_test::CountingAllocator allocator;
    {
        orx::vector_t<std::uint8_t> bytes(&allocator);
        // Comes after the vector is built, so the allocation that fails is the one for the 16
        // bytes of the form.
        allocator.FailAllAllocs();
        const orx::ipv6_t value;
        EXPECT_EQ(HookOf<orx::ipv6_t>().WriteV2(nullptr, &value, &bytes), orx::eOutOfMemory);
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(IpBinaryTest, NullArgumentsAreRefused)
{
    const orx::IValueHook& hook = HookOf<orx::ipv4_t>();
    orx::ipv4_t value;
    orx::vector_t<std::uint8_t> bytes;
    EXPECT_EQ(hook.WriteV2(nullptr, nullptr, &bytes), orx::eInvalidArg);
    EXPECT_EQ(hook.WriteV2(nullptr, &value, nullptr), orx::eInvalidArg);
    void* destination = &value;
    EXPECT_EQ(hook.ReadV2(nullptr, &destination, nullptr), orx::eInvalidArg);
    // The pointer to the destination is valid here, but the destination it holds is null; this
    // must be refused as well.
    void* null_destination = nullptr;
    // An empty cursor would be too short for an address, yet eInvalidArg is expected and not
    // eInvalidSize: the destination is checked before the size.
    orx::ReadCursor input{nullptr, nullptr};
    EXPECT_EQ(hook.ReadV2(nullptr, &null_destination, &input), orx::eInvalidArg);
}

}  // namespace
