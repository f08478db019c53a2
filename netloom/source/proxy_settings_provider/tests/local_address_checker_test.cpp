// The local-address test: the loopback rules on addresses of the test's making, and whole hosts
// inside a network namespace with interfaces of the test's choosing.
#include "local_address_checker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "orx_test/capturing_tracer.h"
#include "orx_test/text.h"
#include "proxy_namespace.h"

namespace {

using netloom::LocalAddressChecker;

// Checks LocalAddressChecker at two levels. Check passes a host string to IsLocalAddress and pairs
// the returned flag with the reason text, so that one comparison covers both. The table case
// instead hands addrinfo entries built in place to the static IsLoopbackAddress, with no name
// lookup. Hosts whose answer depends on interfaces or on name records sit in a second fixture with
// DISABLED_ cases, which an ordinary run skips and RunInProxyNamespace starts.
struct Answer {
    bool local;
    std::u16string reason;
};

bool operator==(const Answer& a, const Answer& b)
{
    return a.local == b.local && a.reason == b.reason;
}

std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    // Each char16_t is cut to a char, which loses nothing for the ASCII reasons expected here. The
    // text appears only in failure messages.
    return out << answer.local << " '" << std::string(answer.reason.begin(), answer.reason.end())
               << "'";
}

constexpr char16_t kLoopbackIpv4[] = u"loopback IPv4 address";
constexpr char16_t kLoopbackIpv6[] = u"loopback IPv6 address";
constexpr char16_t kUnspecifiedIpv6[] = u"unspecified IPv6 address";
constexpr char16_t kCannotResolve[] = u"can't resolve address";
// Compared letter for letter, spelling included. The text comes with local and with non-local
// answers alike, so it says nothing about the result by itself.
constexpr char16_t kNotImplemented[] = u"not implemeted for current platform";

class LocalAddressCheckerTest : public ::testing::Test {
protected:
    Answer Check(const char* host)
    {
        // The text starts non-empty, so a checker that left it alone or appended to it would fail
        // the comparison.
        orx::string_t reason(u"earlier text");
        const bool local = checker.IsLocalAddress(orx_test::Utf16(host), reason);
        return {local, std::u16string(reason.view())};
    }

    // Declared before the checker, which takes its address: members are built in this order and
    // destroyed in reverse.
    orx_test::CapturingTracer tracer;
    LocalAddressChecker checker{&tracer};
};

TEST_F(LocalAddressCheckerTest, LoopbackAddressesAreLocalTheUnspecifiedOneIsNot)
{
    EXPECT_EQ(Check("127.0.0.1"), (Answer{true, kLoopbackIpv4}));
    EXPECT_EQ(Check("::1"), (Answer{true, kLoopbackIpv6}));
    // The same address as ::1 written in full, so the rule has to work on the parsed address and
    // not on the text.
    EXPECT_EQ(Check("0:0:0:0:0:0:0:1"), (Answer{true, kLoopbackIpv6}));
    EXPECT_EQ(Check("::"), (Answer{false, kUnspecifiedIpv6}));
    // The checker traces nothing.
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(LocalAddressCheckerTest, TheLoopbackRulesDecideOnlyTheirOwnAddresses)
{
    struct Case {
        int family;
        const char* address;
        socklen_t length;
        bool local;
        // False means that the rule has no opinion: the reason must stay as it was, and `local` is
        // false without being a verdict. "::" differs from "::2" in just this way: both are not
        // local, but only "::" is decided.
        bool decided;
        std::u16string reason;
    };
    const Case cases[] = {
        {AF_INET, "127.0.0.1", sizeof(sockaddr_in), true, true, kLoopbackIpv4},
        {AF_INET, "127.0.0.2", sizeof(sockaddr_in), false, false, u"kept"},
        {AF_INET, "127.0.0.1", sizeof(sockaddr_in) - 1, false, false, u"kept"},
        {AF_INET6, "::1", sizeof(sockaddr_in6), true, true, kLoopbackIpv6},
        {AF_INET6, "::", sizeof(sockaddr_in6), false, true, kUnspecifiedIpv6},
        {AF_INET6, "::2", sizeof(sockaddr_in6), false, false, u"kept"},
        {AF_INET6, "::ffff:127.0.0.1", sizeof(sockaddr_in6), false, false, u"kept"},
        {AF_INET6, "1::1", sizeof(sockaddr_in6), false, false, u"kept"},
        {AF_INET6, "::1", sizeof(sockaddr_in6) - 1, false, false, u"kept"},
        {AF_UNIX, "", sizeof(sockaddr_in6), false, false, u"kept"},
    };
    for (const Case& c : cases) {
        // Large enough and aligned for either family. The AF_UNIX row leaves it all zero, and only
        // the entry's ai_family names that family.
        sockaddr_storage storage{};
        if (c.family == AF_INET) {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage);
            address->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, c.address, &address->sin_addr), 1);
        } else if (c.family == AF_INET6) {
            auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
            address->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &address->sin6_addr), 1);
        }
        addrinfo entry{};
        entry.ai_family = c.family;
        entry.ai_addr = reinterpret_cast<sockaddr*>(&storage);
        entry.ai_addrlen = c.length;
        orx::string_t reason(u"kept");
        // Starts as the opposite of the expected value, so the checker has to write it in every
        // row, also when it decides nothing.
        bool decided = !c.decided;
        EXPECT_EQ(LocalAddressChecker::IsLoopbackAddress(entry, reason, decided), c.local)
            << c.address;
        EXPECT_EQ(decided, c.decided) << c.address;
        EXPECT_EQ(std::u16string(reason.view()), c.reason) << c.address;
    }
}

TEST_F(LocalAddressCheckerTest, AHostTheLocaleCannotWriteThrowsBadCast)
{
    // In the C locale only ASCII converts.
    orx::string_t reason;
    EXPECT_THROW(checker.IsLocalAddress(orx::string_t(u"b\u00fccher.test"), reason),
                 std::bad_cast);
}

TEST(LocalAddressNamespace, HostsOfTheMachinesNetworksInANamespaceOfItsOwn)
{
    // The pattern names the fixture below, so renaming that class means changing this string too.
    EXPECT_EQ(proxy_test::RunInProxyNamespace("LocalAddressInsideNamespace.*"), 0)
        << "90-95: the namespace could not be set up";
}

// The cases below run only inside the namespace, started by the case above.
class LocalAddressInsideNamespace : public LocalAddressCheckerTest {
protected:
    // A fatal failure here keeps gtest from running the body, so no case is judged by the
    // interfaces of the surrounding machine.
    void SetUp() override { ASSERT_TRUE(proxy_test::InsideProxyNamespace()); }
};

TEST_F(LocalAddressInsideNamespace, DISABLED_NetworksOfTheInterfacesAreLocal)
{
    // The first answer of the name is 127.0.0.1.
    EXPECT_EQ(Check("loopback.test"), (Answer{true, kLoopbackIpv4}));
    // The rest of 127.0.0.0/8 only through the loopback interface's network.
    EXPECT_EQ(Check("127.0.0.2"), (Answer{true, kNotImplemented}));
    EXPECT_EQ(Check("10.77.0.1"), (Answer{true, kNotImplemented}));
    EXPECT_EQ(Check("10.77.0.200"), (Answer{true, kNotImplemented}));
    // The last of fourteen IPv4 interfaces: the listing grew past its first room of ten.
    EXPECT_EQ(Check("10.78.11.1"), (Answer{true, kNotImplemented}));
    EXPECT_EQ(Check("far.test"), (Answer{true, kNotImplemented}));
    EXPECT_EQ(Check("10.78.12.1"), (Answer{false, kNotImplemented}));
    EXPECT_EQ(Check("192.0.2.1"), (Answer{false, kNotImplemented}));
    // IPv6 addresses other than ::1 are never local, not even the machine's own.
    EXPECT_EQ(Check("2001:db8:77::1"), (Answer{false, kNotImplemented}));
    EXPECT_EQ(Check("::ffff:10.77.0.1"), (Answer{false, kNotImplemented}));
}

TEST_F(LocalAddressInsideNamespace, DISABLED_ANameThatDoesNotResolveIsNotLocal)
{
    EXPECT_EQ(Check("nothing.test"), (Answer{false, kCannotResolve}));
    EXPECT_EQ(Check("no-such-host"), (Answer{false, kCannotResolve}));
}

}  // namespace
