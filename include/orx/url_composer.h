// The inverse of the framework's URL parser: URL text from a parsed record, after checking that
// the record's parts and flags agree.
#pragma once

#include "orx/basic_string.h"
#include "orx/url_parser.h"

namespace orx::network {

// Replaces `out` with the URL of `url`. A record whose parts contradict each other throws
// UrlSyntaxError and leaves `out` as it was; memory exhaustion throws the string's errors.
void ComposeUrl(const UrlComponents& url, string_t& out);

// Appends the authority of `url` (user information, host, port) to `text`; throws
// UrlSyntaxError for inconsistent user information.
void ComposeAuthority(const UrlComponents& url, string_t& text);

}  // namespace orx::network
