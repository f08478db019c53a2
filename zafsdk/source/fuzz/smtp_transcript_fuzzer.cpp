// Fuzz target of the SMTP transcript parser: any transcript is parsed without a crash, a hang
// or a leak, and nothing it yields spans a line feed (a line holding one matches nothing) or
// holds a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx_test/capturing_tracer.h"
#include "zafsdk/source/smtp_transcript.h"

namespace {

void CheckText(const std::string& text)
{
    if (text.find('\n') != std::string::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orx_test::CapturingTracer tracer;
    zafsdk::SmtpTranscriptData smtp;
    zafsdk::ParseSmtpTranscript(&tracer, reinterpret_cast<const char*>(data), size, smtp);
    CheckText(smtp.helo_name);
    CheckText(smtp.client_name);
    CheckText(smtp.mail_from);
    for (const std::string& recipient : smtp.recipients)
        CheckText(recipient);
    const std::uint32_t family = smtp.client_address.family;
    if (family != 0 && family != 4 && family != 6)
        std::abort();
    return 0;
}
