// The forward resolver over the stand-in system resolver.
#include <gtest/gtest.h>

#include <netdb.h>

#include <string>
#include <vector>

#include "dns_test_texts.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/loaded_module.h"
#include "resolver_interposer.h"

namespace {

using dns_test::Addresses;
using dns_test::Plain;
using dns_test::ResolverInterposer;
using dns_test::Failing;
using dns_test::Found;
using netloom::DnsQueryOptions;
using netloom::IDnsForwardResolver;

class ForwardResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interposer is one instance for the whole process, so lookups and recorded names from
        // an earlier test would still be there.
        interposer.Reset();
        resolver = orx_test::CreateByFactory<dns_test::InterposedForwardResolver,
                                             IDnsForwardResolver>(&services.locator);
        ASSERT_TRUE(resolver);
    }
    void TearDown() override
    {
        resolver.reset();
        EXPECT_EQ(interposer.open_lists(), 0);
        services.ExpectAllReleased();
    }

    // Adds to out and does not clear it, so a test can pass a vector that already holds entries.
    // Options left out reach the resolver as null.
    orx::result_t Resolve(const std::string& host, netloom::DnsAddressTexts& out,
                          const DnsQueryOptions* options = nullptr)
    {
        return resolver->Resolve(orx_test::Utf16(host), options, out);
    }

    ResolverInterposer& interposer = ResolverInterposer::Instance();
    orx_test::ModuleServices services;
    orx::objptr_t<IDnsForwardResolver> resolver;
};

TEST_F(ForwardResolverTest, AppendsTheSystemsAddressesInItsOrder)
{
    interposer.SetLookup("localhost", Found({{AF_INET6, "::1"},
                                            {AF_INET, "127.0.0.1"},
                                            {AF_UNIX, "0.0.0.0"},
                                            {AF_INET, "127.0.0.1"},
                                            {AF_INET6, "2001:db8:0:0:0:0:0:ff"}},
                                           "localhost"));
    netloom::DnsAddressTexts out = Addresses({"192.0.2.1"});
    ASSERT_EQ(Resolve("localhost", out), orx::sOk);
    // After what the vector held; other families skipped; nothing sorted or merged; IPv6 in
    // its compressed form.
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"192.0.2.1", "::1", "127.0.0.1", "127.0.0.1",
                                                    "2001:db8::ff"}));
    const addrinfo hints = interposer.last_hints();
    EXPECT_EQ(hints.ai_flags, AI_CANONNAME);
    EXPECT_EQ(hints.ai_family, AF_UNSPEC);
    // With no socket type given, getaddrinfo may return each address once per type, and as nothing
    // is merged the duplicates would reach the caller.
    EXPECT_EQ(hints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(hints.ai_protocol, 0);
    EXPECT_FALSE(interposer.last_call_had_service());
}

TEST_F(ForwardResolverTest, HostNamesReachTheSystemInTheirAsciiForm)
{
    interposer.SetLookup("xn--bcher-kva.example", Found({{AF_INET, "192.0.2.7"}}));
    // Shows that a name already in ASCII keeps its upper and lower case.
    interposer.SetLookup("MAIL.Example", Found({{AF_INET, "192.0.2.8"}}));
    netloom::DnsAddressTexts out;
    EXPECT_EQ(Resolve("bücher.example", out), orx::sOk);
    EXPECT_EQ(Resolve("MAIL.Example", out), orx::sOk);
    // A label of more than 256 code points is passed on when the name is all ASCII.
    const std::string long_ascii(300, 'a');
    // No lookup is set for this name, so the call fails. The list of asked names below shows that
    // the system was asked and the resolver did not refuse it.
    EXPECT_EQ(Resolve(long_ascii + ".example", out), orx::eUnspecifiedError);
    EXPECT_EQ(interposer.asked_names(),
              (std::vector<std::string>{"xn--bcher-kva.example", "MAIL.Example",
                                        long_ascii + ".example"}));
    // One vector served all three calls: the two answers follow each other and the failed call
    // added nothing.
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"192.0.2.7", "192.0.2.8"}));
}

TEST_F(ForwardResolverTest, HostsThatCannotBeLookedUpAreRefusedBeforeTheSystemIsAsked)
{
    struct Case {
        std::u16string host;
        orx::result_t expected;
    };
    // One more than the 256 code points allowed in a label when the name has to be encoded. The ü
    // in its case below is what forces the encoding.
    const std::u16string long_label(257, u'a');
    // 120 scattered ideographs need 363 characters of punycode.
    std::u16string long_encoded;
    // 7919 shares no factor with 20000, so the 120 characters all differ, and they stay below
    // 0x4E00 + 20000, far from the surrogates. Widely spread code points are what makes punycode
    // long.
    for (int i = 0; i < 120; ++i)
        long_encoded.push_back(static_cast<char16_t>(0x4E00 + (i * 7919) % 20000));
    // The count of 20 covers the zero: 9 characters before it, the zero itself and 10 after it.
    // Without the count the string would end at the zero.
    const std::vector<Case> cases = {
        {u"", orx::eInvalidArg},
        // The system would read only the text before the zero.
        {std::u16string(u"a.example\0.b.example", 20), orx::eInvalidArg},
        {u"\u00FC." + long_label, orx::eOutOfSpace},
        {long_encoded + u".example", orx::eUnspecifiedError},
        // A high surrogate without its low one.
        {u"b\xD800r.example", orx::eUnspecifiedError},
    };
    for (const Case& c : cases) {
        netloom::DnsAddressTexts out = Addresses({"192.0.2.1"});
        // Built from pointer and length to keep the zero inside the name. The fixture's Resolve is
        // passed by, as its UTF-8 text cannot carry a lone surrogate.
        const orx::string_t host(c.host.data(), static_cast<std::uint32_t>(c.host.size()));
        EXPECT_EQ(resolver->Resolve(host, nullptr, out), c.expected) << c.host.size();
        EXPECT_EQ(Plain(out), std::vector<std::string>{"192.0.2.1"});
    }
    // Nothing was asked, so the codes above come from the resolver's own checks and not from a
    // failed lookup.
    EXPECT_EQ(interposer.asked_names(), std::vector<std::string>{});
}

TEST_F(ForwardResolverTest, ResolverErrorsGiveTheirCodes)
{
    struct Case {
        int error;
        // Counts only together with EAI_SYSTEM: 12 gives eOutOfMemory there, but next to EAI_FAIL
        // it changes nothing.
        int error_number;
        orx::result_t expected;
    };
    const std::vector<Case> cases = {
        {EAI_NONAME, 0, orx::eUnspecifiedError},
        {EAI_AGAIN, 0, orx::eUnspecifiedError},
        {EAI_FAIL, 12, orx::eUnspecifiedError},
        {EAI_SYSTEM, 12, orx::eOutOfMemory},
        {EAI_SYSTEM, 22, orx::eInvalidArg},
        // Above the errno table.
        {EAI_SYSTEM, 110, orx::ePlatformError},
        // A system error without an errno is still a failure.
        {EAI_SYSTEM, 0, orx::eUnspecifiedError},
    };
    for (const Case& c : cases) {
        // Replaces the answer set in the round before, so one name serves all cases.
        interposer.SetLookup("h.example", Failing(c.error, c.error_number));
        netloom::DnsAddressTexts out = Addresses({"192.0.2.1"});
        EXPECT_EQ(Resolve("h.example", out), c.expected) << c.error << " " << c.error_number;
        // A failed lookup leaves the entries the caller already had.
        EXPECT_EQ(Plain(out), std::vector<std::string>{"192.0.2.1"});
    }
}

TEST_F(ForwardResolverTest, TheResultLimitCountsTheEntriesHeldBefore)
{
    interposer.SetLookup("multi.example",
                         Found({{AF_INET, "192.0.2.1"}, {AF_INET, "192.0.2.2"}, {AF_INET, "192.0.2.3"}}));
    struct Case {
        std::vector<const char*> held;
        const DnsQueryOptions* options;
        std::vector<std::string> expected;
    };
    // The first field is the limit, and 0 means none, the same as passing no options. The cases
    // keep pointers to these three, so they must live as long as the loop.
    const DnsQueryOptions one{1, 0};
    const DnsQueryOptions two{2, 0};
    const DnsQueryOptions unlimited{0, 0};
    // The limit is on the whole vector, not on what is added. With three entries held and a limit
    // of 2, no address gets in and the vector is even cut to its first two.
    const std::vector<Case> cases = {
        {{}, &one, {"192.0.2.1"}},
        {{"old1", "old2", "old3"}, &two, {"old1", "old2"}},
        {{"old1"}, &unlimited, {"old1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        {{"old1"}, nullptr, {"old1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}},
    };
    for (const Case& c : cases) {
        netloom::DnsAddressTexts out;
        for (const char* text : c.held)
            out.emplace_back(text);
        EXPECT_EQ(Resolve("multi.example", out, c.options), orx::sOk);
        EXPECT_EQ(Plain(out), c.expected);
    }
}

}  // namespace
