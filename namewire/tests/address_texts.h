// Address-text vectors of the resolver to and from plain strings, for the tests' comparisons.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "namewire/ihost_resolver.h"

namespace namewire_test {

inline namewire::AddressTexts Texts(std::initializer_list<const char*> texts)
{
    namewire::AddressTexts out;
    for (const char* text : texts)
        out.emplace_back(text);
    return out;
}

inline std::vector<std::string> Plain(const namewire::AddressTexts& texts)
{
    std::vector<std::string> plain;
    for (const orx::string8_t& text : texts)
        plain.emplace_back(text.c_str(), text.size());
    return plain;
}

}  // namespace namewire_test
