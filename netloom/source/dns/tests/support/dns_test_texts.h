// The resolvers' result vectors to and from plain strings, for the tests' comparisons, and the
// resolvers of the resolver factory.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "dns_query_options.h"
#include "idns_forward_resolver.h"
#include "idns_reverse_resolver.h"
#include "orx/iobject_factory.h"
#include "orx/objptr.h"
#include "orx_test/text.h"

namespace dns_test {

inline netloom::DnsAddressTexts Addresses(std::initializer_list<const char*> texts)
{
    netloom::DnsAddressTexts out;
    for (const char* text : texts)
        out.emplace_back(text);
    return out;
}

inline netloom::DnsHostNames Names(std::initializer_list<const char*> utf8)
{
    netloom::DnsHostNames out;
    for (const char* text : utf8)
        out.push_back(orx_test::Utf16(text));
    return out;
}

inline std::vector<std::string> Plain(const netloom::DnsAddressTexts& texts)
{
    std::vector<std::string> plain;
    for (const orx::string8_t& text : texts)
        plain.emplace_back(text.view());
    return plain;
}

// Host names in UTF-8.
inline std::vector<std::string> Plain(const netloom::DnsHostNames& names)
{
    std::vector<std::string> plain;
    for (const orx::string_t& name : names) {
        orx::string8_t utf8;
        orx::text::Utf16ToUtf8(name.begin(), name.end(), utf8, 0);
        plain.emplace_back(utf8.view());
    }
    return plain;
}

// A resolver of each direction from the resolver factory; false when either is not made.
inline bool CreateBothDirections(orx::IObjectFactory& factory, orx::IServiceLocator* locator,
                                 orx::objptr_t<netloom::IDnsForwardResolver>& forward,
                                 orx::objptr_t<netloom::IDnsReverseResolver>& reverse)
{
    return orx::Succeeded(factory.CreateInstance(locator,
                                                 netloom::IDnsForwardResolver::interface_id,
                                                 reinterpret_cast<void**>(forward.Ref()))) &&
           orx::Succeeded(factory.CreateInstance(locator,
                                                 netloom::IDnsReverseResolver::interface_id,
                                                 reinterpret_cast<void**>(reverse.Ref())));
}

}  // namespace dns_test
