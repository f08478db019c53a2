// The message behind a message handle of the C interface, and the copy of it that a scan works
// on. A source keeps the SMTP envelope that the host program set; each scan asks it once for a
// self-contained MessageEnvelope, so nothing the scan uses changes under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orx {
class ITracer;
}

namespace zafsdk {

// A client address. The 16 bytes hold the address as one unsigned 128-bit number, least
// significant byte first (the address's network-order bytes reversed); an IPv4 address uses
// the first four, least significant first.
struct IpAddress {
    std::uint8_t address[16] = {};
    // 0 no address, 4 IPv4, 6 IPv6.
    std::uint32_t family = 0;
};
static_assert(sizeof(IpAddress) == 20);

// The SMTP data of a message; texts are bytes as the host gave them, empty when unset.
struct SmtpTranscriptData {
    IpAddress client_address;
    std::string client_name;
    std::string helo_name;
    std::string mail_from;
    // In the order they were added.
    std::vector<std::string> recipients;
};

// What a scan works on: the message bytes, their MD5 digest as 32 lower-case hexadecimal
// digits and a copy of the SMTP data. Owned by the scan.
struct MessageEnvelope {
    std::string message;
    std::string md5;
    SmtpTranscriptData smtp;
};

class MessageSource {
public:
    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;
    virtual ~MessageSource() = default;

    // A new envelope independent of the source. `tracer` receives the warnings of sources that
    // parse files. Throws on failure (for lack of memory at the least).
    virtual MessageEnvelope Prepare(orx::ITracer* tracer) const = 0;

    // 1 for the handle; each scan that holds the message adds one, and the envelope setters
    // refuse while it is above 1. Raised only under the message table's lock, lowered anywhere.
    std::atomic<std::int32_t> use_state{1};
    SmtpTranscriptData smtp;

protected:
    MessageSource() = default;
};

}  // namespace zafsdk
