// The writers of a URL storage's text: the technical form (ASCII, every code point above 0x7F as
// percent-encoded UTF-8) and the user-friendly form (as UTF-8 or UTF-16). On the way a host in
// IPv4 numbers-and-dots notation is written in dotted-decimal form, and a port that is exactly
// "*" is written right after the host, without its ":". They only append, unit by unit; the
// strings' growth failures pass.
#pragma once

#include "netloom/source/url_normalizer/code_point_view.h"
#include "orx/string_fwd.h"

namespace UrlNorm {

class UrlStorage;

void WriteTechnical(const UrlStorage& storage, orx::string8_t& out);
void WriteUserFriendly8(const UrlStorage& storage, orx::string8_t& out);
void WriteUserFriendly16(const UrlStorage& storage, orx::string_t& out);

// The encoders of the three forms. Each drops a code point above 0x10FFFF; one up to 0xFFFF,
// a surrogate value included, is one UTF-16 unit or up to three UTF-8 bytes.
void AppendPercentEncodedUtf8(orx::string8_t& out, CodePointView text);
void AppendUtf8(orx::string8_t& out, CodePointView text);
void AppendUtf16(orx::string_t& out, CodePointView text);

}  // namespace UrlNorm
