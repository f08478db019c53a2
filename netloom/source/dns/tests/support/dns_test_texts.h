// The resolvers' result vectors to and from plain strings, for the tests' comparisons.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "dns_query_options.h"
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

}  // namespace dns_test
