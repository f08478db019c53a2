// The URL texts that the proxy components are given: an optional "url:" prefix (in any letter
// case) before the URL itself, and the form in which they appear in trace lines.
#pragma once

#include "orx/basic_string.h"
#include "orx/url_parser.h"

namespace netloom {

// Where the URL of `url` starts: after a leading "url:" prefix, else at its first unit.
const char16_t* UrlTextStart(const orx::string_t& url) noexcept;

// The URL as trace lines show it: the prefix as given, then the URL without its user
// information and query, which may carry secrets ("<hidden>" when it cannot be recomposed).
// Throws std::bad_alloc.
orx::string8_t UrlForTrace(const orx::string_t& url);

}  // namespace netloom
