// Host names between the framework's UTF-16 text and the system resolver's names, whose labels
// outside ASCII are written "xn--" and their punycode.
#pragma once

#include <string>

#include "dns_query_options.h"

namespace netloom {

// The name under which the system resolver looks `host` up: labels with characters outside
// ASCII in their "xn--" form, everything else as it is (no case folding). eInvalidArg for an
// empty host or one that holds U+0000 (the system would read only the text before it);
// eUnspecifiedError for text that does not convert; the conversion's code for a label that is
// too long.
orx::result_t HostToSystemName(const orx::string_t& host, std::string& name);

// A canonical name of the system resolver (in the current locale) as a host name: a name of more
// than four characters that starts with "xn--" in any case has its labels decoded. Appends it to
// `names`. eUnspecifiedError for text that does not convert; the decoding's code for a label
// that does not decode.
orx::result_t AppendHostFromSystemName(const char* name, DnsHostNames& names);

}  // namespace netloom
