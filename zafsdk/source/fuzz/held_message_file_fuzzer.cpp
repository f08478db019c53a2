// Fuzz target of the held message files of the reputation-filtering store. Each input is read
// twice:
// - as the bytes of a held file: reading it either fails with the held files' I/O code or gives
//   an envelope whose body matches its digest, and that envelope, written and read again, comes
//   back the same (carriage returns out of its texts, as the writer takes them out);
// - as an envelope (client name, HELO name, MAIL FROM and the recipients separated by zero
//   bytes, the recipients by bytes 01, then the body): written and read back, it is the same
//   envelope, line breaks out of its texts and ';' out of its recipients, with every recipient
//   in its place.
// The reader is linear in the file: tools/fuzz runs this target with large inputs and a short
// time bound per input, so a reader that is not is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "orx_test/fuzz_check.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/held_message_file.h"

namespace {

using zafsdk::MessageEnvelope;

using orx_test::Check;

const std::string& Folder()
{
    static const orx_test::TempFolder folder;
    return folder.path();
}

// The envelope read from `path`; false when the read fails as documented.
bool Load(const std::string& path, MessageEnvelope& message)
{
    try {
        zafsdk::LoadHeldFile(path, message);
        return true;
    } catch (const orx::ResultCodeException& failure) {
        Check(failure.GetResult() == zafsdk::kHeldFileError);
        return false;
    }
}

MessageEnvelope WrittenAndRead(const MessageEnvelope& message)
{
    const std::string path = zafsdk::HeldFilePath(Folder(), 2);
    zafsdk::WriteHeldFile(path, zafsdk::HeldFileHeader(message), message.message);
    MessageEnvelope read;
    Check(Load(path, read));
    return read;
}

std::string Without(const std::string& text, const char* characters)
{
    return qd_sdk::string_erase_all(text, characters);
}

bool SameAddress(const MessageEnvelope& a, const MessageEnvelope& b)
{
    const zafsdk::IpAddress& x = a.smtp.client_address;
    const zafsdk::IpAddress& y = b.smtp.client_address;
    return x.family == y.family && std::equal(x.address, x.address + sizeof x.address, y.address);
}

void ReadAsFile(const std::string& bytes)
{
    const std::string path = zafsdk::HeldFilePath(Folder(), 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    MessageEnvelope loaded;
    if (!Load(path, loaded))
        return;
    const zafsdk::SmtpTranscriptData& smtp = loaded.smtp;
    Check(qd_sdk::md5_hex(loaded.message) == loaded.md5);
    Check(smtp.client_address.family == 0 || smtp.client_address.family == 4 ||
          smtp.client_address.family == 6);
    for (const std::string* text : {&smtp.client_name, &smtp.helo_name, &smtp.mail_from})
        Check(text->find('\n') == std::string::npos);
    for (const std::string& recipient : smtp.recipients)
        Check(recipient.find_first_of(";\n") == std::string::npos);

    const MessageEnvelope again = WrittenAndRead(loaded);
    Check(SameAddress(again, loaded));
    Check(again.smtp.client_name == Without(smtp.client_name, "\r"));
    Check(again.smtp.helo_name == Without(smtp.helo_name, "\r"));
    Check(again.smtp.mail_from == Without(smtp.mail_from, "\r"));
    Check(again.smtp.recipients.size() == smtp.recipients.size());
    for (std::size_t i = 0; i < smtp.recipients.size(); ++i)
        Check(again.smtp.recipients[i] == Without(smtp.recipients[i], "\r"));
    Check(again.md5 == loaded.md5 && again.message == loaded.message);
}

// The next field of `bytes` from `at` up to `separator` (or the end); `at` moves past it.
std::string NextField(const std::string& bytes, std::size_t& at, char separator)
{
    const std::size_t end = std::min(bytes.find(separator, at), bytes.size());
    std::string field = bytes.substr(at, end - at);
    at = end < bytes.size() ? end + 1 : bytes.size();
    return field;
}

void WriteAsEnvelope(const std::string& bytes)
{
    MessageEnvelope message;
    std::size_t at = 0;
    message.smtp.client_name = NextField(bytes, at, '\0');
    message.smtp.helo_name = NextField(bytes, at, '\0');
    message.smtp.mail_from = NextField(bytes, at, '\0');
    const std::string recipients = NextField(bytes, at, '\0');
    for (std::size_t from = 0; from < recipients.size();)
        message.smtp.recipients.push_back(NextField(recipients, from, '\1'));
    message.message = bytes.substr(at);
    message.md5 = qd_sdk::md5_hex(message.message);

    const MessageEnvelope read = WrittenAndRead(message);
    Check(read.smtp.client_address.family == 0);
    Check(read.smtp.client_name == Without(message.smtp.client_name, "\r\n"));
    Check(read.smtp.helo_name == Without(message.smtp.helo_name, "\r\n"));
    Check(read.smtp.mail_from == Without(message.smtp.mail_from, "\r\n"));
    Check(read.smtp.recipients.size() == message.smtp.recipients.size());
    for (std::size_t i = 0; i < message.smtp.recipients.size(); ++i)
        Check(read.smtp.recipients[i] == Without(message.smtp.recipients[i], ";\r\n"));
    Check(read.message == message.message && read.md5 == message.md5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadAsFile(bytes);
    WriteAsEnvelope(bytes);
    return 0;
}
