// The reverse resolver over the stand-in system resolver.
#include <gtest/gtest.h>

#include <netdb.h>

#include <string>
#include <vector>

#include "dns_test_texts.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/loaded_module.h"
#include "resolver_interposer.h"

namespace {

using dns_test::Found;
using dns_test::Names;
using dns_test::Plain;
using dns_test::PointerQuery;
using dns_test::ResolverInterposer;
using dns_test::ScriptedPointer;
using netloom::DnsQueryOptions;
using netloom::IDnsReverseResolver;

// Each test talks to a resolver made over the shared ResolverInterposer table. SetUp scripts one
// name that confirms in both families; tests add or replace entries, then compare the returned
// names with what the table recorded being asked.
class ReverseResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is one object for the whole process, so entries and recorded queries of an
        // earlier test would otherwise still be there.
        interposer.Reset();
        resolver = orx_test::CreateByFactory<dns_test::InterposedReverseResolver,
                                             IDnsReverseResolver>(&services.locator);
        ASSERT_TRUE(resolver);
        // A name whose own addresses confirm its PTR records.
        interposer.SetPointer("192.0.2.10", ScriptedPointer{0, 0, "mail.example"});
        interposer.SetPointer("2001:db8::10", ScriptedPointer{0, 0, "mail.example"});
        // Both addresses are listed, so a lookup of either one finds itself in the forward answer.
        // The canonical name differs from the registered one, which lets a test tell which of the
        // two was returned.
        interposer.SetLookup("mail.example",
                             Found({{AF_INET6, "2001:db8::10"}, {AF_INET, "192.0.2.10"}},
                                   "mx.mail.example"));
    }
    void TearDown() override
    {
        // The resolver goes first, so that the two checks below see what is left after it has let
        // go of everything.
        resolver.reset();
        // A list that was never freed leaves the count above 0, and one freed twice takes it
        // below.
        EXPECT_EQ(interposer.open_lists(), 0);
        services.ExpectAllReleased();
    }

    // Passing c_str() cuts the text at its first NUL, so an address with an embedded NUL has to be
    // built with an explicit length instead.
    orx::result_t Lookup(const std::string& address, netloom::DnsHostNames& names,
                         const DnsQueryOptions* options = nullptr)
    {
        return resolver->ReverseLookup(orx::string8_t(address.c_str()), options, names);
    }

    ResolverInterposer& interposer = ResolverInterposer::Instance();
    orx_test::ModuleServices services;
    orx::objptr_t<IDnsReverseResolver> resolver;
};

TEST_F(ReverseResolverTest, EachFamilyTakesItsOwnPathToTheCanonicalName)
{
    // Starting with one held name shows that results are appended and not written over it.
    netloom::DnsHostNames names = Names({"old.example"});
    ASSERT_EQ(Lookup("192.0.2.10", names), orx::sOk);
    ASSERT_EQ(Lookup("2001:db8::10", names), orx::sOk);
    // The canonical name of the registered name's forward answer, after what was held.
    EXPECT_EQ(Plain(names),
              (std::vector<std::string>{"old.example", "mx.mail.example", "mx.mail.example"}));
    const std::vector<PointerQuery> queries = interposer.pointer_queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].family, AF_INET);
    EXPECT_EQ(queries[0].address, "192.0.2.10");
    // The length must fit the family: 16 bytes is a sockaddr_in and 28 bytes a sockaddr_in6.
    EXPECT_EQ(queries[0].length, 16u);
    EXPECT_EQ(queries[1].family, AF_INET6);
    EXPECT_EQ(queries[1].address, "2001:db8::10");
    EXPECT_EQ(queries[1].length, 28u);
    for (const PointerQuery& query : queries) {
        // With NI_NAMEREQD getnameinfo fails for an address without a name; without the flag it
        // would return the address itself as text, which would pass for a host name.
        EXPECT_EQ(query.host_room, 256u);
        EXPECT_FALSE(query.asked_service);
        EXPECT_EQ(query.flags, NI_NAMEREQD);
    }
    // The forward step asks for the name from the PTR record, once for each lookup, even though
    // the result is the canonical name.
    EXPECT_EQ(interposer.asked_names(),
              (std::vector<std::string>{"mail.example", "mail.example"}));
    EXPECT_EQ(interposer.last_hints().ai_flags, AI_CANONNAME);
}

TEST_F(ReverseResolverTest, TextsThatAreNoAddressAndAddressesWithoutANameFail)
{
    struct Case {
        std::string address;
        orx::result_t expected;
        bool asks_the_system;
    };
    // The last field tells whether the text gets as far as getnameinfo. The length 13 is 10
    // characters of address, the NUL and the two characters after it; cut at the NUL, the text
    // would be a valid address.
    const std::vector<Case> cases = {
        {"1.2.3", orx::eUnspecifiedError, false},
        {"mail.example", orx::eUnspecifiedError, false},
        {"", orx::eUnspecifiedError, false},
        {std::string("192.0.2.10\0.7", 13), orx::eInvalidArg, false},
        {"192.0.2.99", orx::eUnspecifiedError, true},
    };
    for (const Case& c : cases) {
        interposer.Reset();
        netloom::DnsHostNames names = Names({"old.example"});
        const orx::string8_t address(c.address.data(), static_cast<std::uint32_t>(c.address.size()));
        EXPECT_EQ(resolver->ReverseLookup(address, nullptr, names), c.expected) << c.address;
        EXPECT_EQ(Plain(names), std::vector<std::string>{"old.example"});
        EXPECT_EQ(interposer.pointer_queries().size(), c.asks_the_system ? 1u : 0u) << c.address;
    }
}

TEST_F(ReverseResolverTest, ANameIsKeptOnlyWhenItsOwnAddressesConfirmIt)
{
    // Whoever holds 192.0.2.66 may write any name into its PTR record.
    interposer.SetPointer("192.0.2.66", ScriptedPointer{0, 0, "bank.example"});
    // The second record holds the same IPv4 address in its IPv6-mapped form. It does not count as
    // a confirmation: the family has to match too.
    interposer.SetLookup("bank.example",
                         Found({{AF_INET, "198.51.100.1"}, {AF_INET6, "::ffff:192.0.2.66"}},
                               "bank.example"));
    netloom::DnsHostNames names;
    EXPECT_EQ(Lookup("192.0.2.66", names), orx::eUnspecifiedError);
    EXPECT_TRUE(names.empty());

    // One confirming address among others is enough.
    interposer.SetLookup("bank.example",
                         Found({{AF_INET, "198.51.100.1"}, {AF_INET, "192.0.2.66"}},
                               "bank.example"));
    // Only the forward entry was replaced; the PTR entry still stands. The failed lookup left the
    // vector empty, so the one name in it comes from this call.
    EXPECT_EQ(Lookup("192.0.2.66", names), orx::sOk);
    EXPECT_EQ(Plain(names), std::vector<std::string>{"bank.example"});
}

TEST_F(ReverseResolverTest, AceNamesAreDecodedWhenTheNameStartsWithThePrefix)
{
    struct Case {
        std::string canonical;
        orx::result_t expected;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"XN--bcher-kva.example", orx::sOk, {"bücher.example"}},
        {"xN--bcher-kva.xn--bcher-kva", orx::sOk, {"bücher.bücher"}},
        {"www.xn--bcher-kva.example", orx::sOk, {"www.xn--bcher-kva.example"}},
        // Exactly the prefix: too short to decode.
        {"xn--", orx::sOk, {"xn--"}},
        {"xn--ab\x7f!.example", orx::eUnspecifiedError, {}},
    };
    for (const Case& c : cases) {
        // The registered name is plain in every case, since it is the canonical name of the
        // forward answer that gets decoded.
        interposer.SetPointer("192.0.2.20", ScriptedPointer{0, 0, "registered.example"});
        interposer.SetLookup("registered.example", Found({{AF_INET, "192.0.2.20"}}, c.canonical));
        netloom::DnsHostNames names;
        EXPECT_EQ(Lookup("192.0.2.20", names), c.expected) << c.canonical;
        EXPECT_EQ(Plain(names), c.names) << c.canonical;
    }
}

TEST_F(ReverseResolverTest, ErrorsOfEitherStepGiveTheirCodes)
{
    struct Case {
        ScriptedPointer pointer;
        int forward_error;
        int forward_errno;
        orx::result_t expected;
    };
    // The first three cases fail in the pointer step; the last two get a name there and fail in
    // the forward step. With EAI_SYSTEM the errno decides the result: 12 gives eOutOfMemory, 110
    // ePlatformError and 28 eOutOfSpace.
    const std::vector<Case> cases = {
        {ScriptedPointer{EAI_NONAME, 0, ""}, 0, 0, orx::eUnspecifiedError},
        {ScriptedPointer{EAI_SYSTEM, 12, ""}, 0, 0, orx::eOutOfMemory},
        {ScriptedPointer{EAI_SYSTEM, 110, ""}, 0, 0, orx::ePlatformError},
        {ScriptedPointer{0, 0, "gone.example"}, EAI_NONAME, 0, orx::eUnspecifiedError},
        {ScriptedPointer{0, 0, "gone.example"}, EAI_SYSTEM, 28, orx::eOutOfSpace},
    };
    for (const Case& c : cases) {
        interposer.SetPointer("192.0.2.30", c.pointer);
        // For the first three cases this scripts a success without records, but their pointer
        // entry has already failed.
        interposer.SetLookup("gone.example", dns_test::Failing(c.forward_error, c.forward_errno));
        netloom::DnsHostNames names;
        EXPECT_EQ(Lookup("192.0.2.30", names), c.expected) << c.pointer.error;
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(ReverseResolverTest, TheResultLimitAppliesAsForForwardQueries)
{
    // The limit counts the names already held: two held and one found make three, and the cut to
    // one keeps the front of the vector, so the new name is lost while the call still succeeds.
    const DnsQueryOptions one{1, 1};
    netloom::DnsHostNames names = Names({"old1.example", "old2.example"});
    EXPECT_EQ(Lookup("192.0.2.10", names, &one), orx::sOk);
    EXPECT_EQ(Plain(names), std::vector<std::string>{"old1.example"});
}

}  // namespace
