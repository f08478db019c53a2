// The transcript of the SMTP session in which a file message arrived: read at every scan of the
// message, it fills the message's SMTP data from the HELO or EHLO name, MAIL FROM, RCPT TO and
// the server's 250 reply naming the client, up to the DATA command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orx/itracer.h"
#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

// Reads the file at the UTF-8 path whole and parses it into `out`. A file that cannot be read
// throws as qd_sdk::ReadFile does.
void LoadSmtpTranscript(orx::ITracer* tracer, const std::string& path, SmtpTranscriptData& out);

// Parses the lines of `bytes` (ended by CR LF) into `out`: a HELO or EHLO line replaces the HELO
// name, MAIL FROM replaces the sender, each RCPT TO is appended to the recipients, a 250 reply
// sets the client name and address it names; DATA ends the parse. `tracer` (may be null) gets
// the warning of an unusable address.
void ParseSmtpTranscript(orx::ITracer* tracer, const char* bytes, std::size_t size,
                         SmtpTranscriptData& out);

// Sets the client address of `out` from its text: IPv6 when a ':' is among the first six
// characters, else a dotted IPv4 address. Text that is neither changes nothing and, when `out`
// has no address yet, is traced as a warning.
void ParseIpAddressText(orx::ITracer* tracer, std::string_view text, SmtpTranscriptData& out);

}  // namespace zafsdk
