// The proxy record of one attempt: its trace text, its making from list entries and fixed
// settings, and the schemes a proxy's refusal offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/meta_info.h"
#include "proxy_doubles.h"
#include "request_proxies.h"
#include "transfer_fixture.h"

namespace {

using netloom::CurlProxySettings;

using http_test::Narrow;

TEST(CurlProxyText, NamesHostPortAndScheme)
{
    // The kinds are 1 for basic, 2 for NTLM and 0 for no authentication. The user name itself
    // never shows in the text, only whether there is one, and an empty host gives "[empty]"
    // whatever the other fields hold.
    struct Case {
        const char* host;
        std::uint32_t kind;
        const char* user;
        const char* text;
    };
    const Case cases[] = {
        {"host", 1, "alice", "[\"host:3128\", basic with authstr]"},
        {"host", 1, "", "[\"host:3128\", basic without authstr]"},
        {"host", 2, "dom\\bob", "[\"host:3128\", ntlm with authstr]"},
        {"host", 2, "", "[\"host:3128\", ntlm without authstr]"},
        {"host", 0, "", "[\"host:3128\", no auth]"},
        {"", 1, "alice", "[empty]"},
    };
    for (const Case& c : cases) {
        // No password is set, so "with authstr" depends on the user name alone.
        CurlProxySettings proxy;
        proxy.Host = orx::string8_t(c.host);
        proxy.Port = 3128;
        proxy.AuthKind = c.kind;
        proxy.UserName = orx::string8_t(c.user);
        EXPECT_EQ(Narrow(netloom::CurlProxyText(proxy)), c.text);
    }
}

TEST(CurlProxyFromEntry, KeepsCredentialsOnlyForBasicAndNtlm)
{
    // Types 1 and 2 are kept as they are. Types 0 and 7 both end as kind 0 with an empty user and
    // password, so 7 checks that an unknown type is not passed through.
    for (std::uint32_t type : {0u, 1u, 2u, 7u}) {
        const CurlProxySettings proxy =
            netloom::CurlProxyFromEntry(http_test::ProxyEntry(8080, type, "alice", "secret"));
        EXPECT_EQ(Narrow(proxy.Host), "127.0.0.1");
        EXPECT_EQ(proxy.Port, 8080u);
        const bool kept = type == 1 || type == 2;
        // The streamed type tells which round of the loop failed.
        EXPECT_EQ(proxy.AuthKind, kept ? type : 0u) << type;
        EXPECT_EQ(Narrow(proxy.UserName), kept ? "alice" : "") << type;
        EXPECT_EQ(Narrow(proxy.Password), kept ? "secret" : "") << type;
    }
}

TEST(CurlProxyFromSettings, NtlmUserIsDomainBackslashUser)
{
    netloom::HttpProxyNtlmAuthorization ntlm;
    ntlm.UserName = orx::string_t(u"bob");
    ntlm.DomainName = orx::string_t(u"CORP");
    ntlm.Password = orx::string_t(u"pw");
    netloom::HttpProxySettings settings;
    // The reference is made from the address of the local object, so that object has to live as
    // long as the settings are used.
    settings.Host = orx::string8_t("proxy");
    settings.Port = 3128;
    settings.AuthorizationSettings = netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
        &ntlm, orx::DescriptorOf<netloom::HttpProxyNtlmAuthorization>(), nullptr);
    CurlProxySettings proxy = netloom::CurlProxyFromSettings(settings);
    EXPECT_EQ(proxy.AuthKind, 2u);
    // The C++ literal holds one backslash: domain "CORP" and user "bob" give CORP\bob.
    EXPECT_EQ(Narrow(proxy.UserName), "CORP\\bob");
    EXPECT_EQ(Narrow(proxy.Password), "pw");

    // The settings are not rebuilt here; the change is seen through the reference they hold. An
    // empty domain must leave out the backslash too, giving "bob" and not "\bob".
    ntlm.DomainName.clear();
    EXPECT_EQ(Narrow(netloom::CurlProxyFromSettings(settings).UserName), "bob");

    netloom::HttpProxyBasicAuthorization basic;
    basic.UserName = orx::string8_t("alice");
    basic.Password = orx::string8_t("secret");
    // Replaces the NTLM object with a basic one, so the kind has to follow the type of the object
    // referred to. A basic user name is taken without a domain.
    settings.AuthorizationSettings = netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
        &basic, orx::DescriptorOf<netloom::HttpProxyBasicAuthorization>(), nullptr);
    proxy = netloom::CurlProxyFromSettings(settings);
    EXPECT_EQ(proxy.AuthKind, 1u);
    EXPECT_EQ(Narrow(proxy.UserName), "alice");

    // Without a host the record is a direct connection, whatever the credentials.
    settings.Host.clear();
    proxy = netloom::CurlProxyFromSettings(settings);
    // The basic credentials are still attached at this point, so only the cleared host can have
    // turned the kind from 1 to 0.
    EXPECT_EQ(proxy.AuthKind, 0u);
    EXPECT_TRUE(proxy.UserName.empty());
}

TEST(FindOfferedProxySchemes, ReadsEveryProxyAuthenticateHeaderByItsExactName)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> headers;
        bool ntlm;
        bool basic;
    };
    // The cases fix these rules: the schemes of several headers add up; header and scheme names
    // match in any letter case; a longer name that merely contains the header's name does not
    // count; a scheme after a comma is found, so "Negotiate, NTLM" offers NTLM; other schemes and
    // an empty list offer nothing.
    const Case cases[] = {
        {{{"Proxy-Authenticate", "NTLM"}, {"Proxy-Authenticate", "Basic realm=\"x\""}}, true,
         true},
        {{{"proxy-authenticate", "basic realm=x"}}, false, true},
        {{{"Proxy-Authenticate-Extra", "Basic"}, {"X-Proxy-Authenticate", "NTLM"}}, false,
         false},
        {{{"Proxy-Authenticate", "Negotiate"}}, false, false},
        {{{"Proxy-Authenticate", "Negotiate, NTLM"}}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so no header carries over from the one before.
        orx::vector_t<netloom::HttpHeaderItem> headers;
        for (const auto& [name, value] : c.headers) {
            netloom::HttpHeaderItem item;
            item.Name = orx::string8_t(name);
            item.Value = orx::string8_t(value);
            headers.push_back(item);
        }
        const netloom::OfferedProxySchemes offered = netloom::FindOfferedProxySchemes(headers);
        EXPECT_EQ(offered.ntlm, c.ntlm);
        EXPECT_EQ(offered.basic, c.basic);
    }
}

}  // namespace
