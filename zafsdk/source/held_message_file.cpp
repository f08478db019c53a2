#include "zafsdk/source/held_message_file.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/smtp_transcript.h"
#include "zafsdk/source/temporary_file.h"

namespace zafsdk {
namespace {

constexpr const char* kHeldFileSource = "source/quarantine";
constexpr std::u16string_view kNamePrefix = u"zaf-rf-";
constexpr std::u16string_view kNameSuffix = u".msg";
// Written under a name with this end first; it still ends with the suffix, so a start after a
// kill removes it with the held files.
constexpr const char* kTemporarySuffix = ".tmp.msg";

[[noreturn]] void ThrowWriteError(const std::string& path)
{
    throw orx::ResultCodeException(kHeldFileSource, __LINE__, kHeldFileError)
        << "Reputation Filtering: error writing file: '" << path.c_str() << "'";
}

std::string WithoutLineBreaks(const std::string& text)
{
    return qd_sdk::string_erase_all(text, "\r\n");
}

// The next line of `text` from `position` (without its line feed), and the position after it;
// a missing line reads as empty at the end of the text.
std::string_view NextLine(std::string_view text, std::size_t& position)
{
    if (position >= text.size())
        return std::string_view();
    const std::size_t end = text.find('\n', position);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    const std::string_view line = text.substr(position, stop - position);
    position = end == std::string_view::npos ? text.size() : end + 1;
    return line;
}

}  // namespace

std::string HeldFileName(std::uint32_t scan_id)
{
    // Unsigned: every id has its own name of the same pattern.
    char name[32];
    std::snprintf(name, sizeof name, "zaf-rf-%010u.msg", scan_id);
    return name;
}

std::string HeldFilePath(const std::string& folder, std::uint32_t scan_id)
{
    return qd_sdk::JoinUtf8Path(folder, HeldFileName(scan_id));
}

bool IsStoredFileName(const orx::string_t& name)
{
    const std::u16string_view text = name.view();
    return text.size() > kNamePrefix.size() + kNameSuffix.size() &&
           text.substr(0, kNamePrefix.size()) == kNamePrefix &&
           text.substr(text.size() - kNameSuffix.size()) == kNameSuffix;
}

std::string HeldFileHeader(const MessageEnvelope& message)
{
    const SmtpTranscriptData& smtp = message.smtp;
    std::string header = AddressText(smtp.client_address);
    header += '\n';
    header += WithoutLineBreaks(smtp.client_name);
    header += '\n';
    header += WithoutLineBreaks(smtp.helo_name);
    header += '\n';
    header += WithoutLineBreaks(smtp.mail_from);
    header += '\n';
    std::string recipient;
    for (std::size_t i = 0; i < smtp.recipients.size(); ++i) {
        if (i)
            header += ';';
        recipient = qd_sdk::string_erase_all(smtp.recipients[i], ";\r\n");
        header += recipient;
    }
    // The reader drops an empty piece after the last separator: a list that ends with an empty
    // recipient (a lone one included) gets one more separator, so that it reads back whole.
    if (!smtp.recipients.empty() && recipient.empty())
        header += ';';
    header += '\n';
    header += message.md5;
    header += '\n';
    return header;
}

void WriteHeldFile(const std::string& path, const std::string& header, const std::string& body)
{
    // The file holds a whole mail: only this user reads it.
    TemporaryFile file;
    std::size_t written = 0;
    if (orx::Failed(file.Create(path.substr(0, path.size() - kNameSuffix.size()),
                                kTemporarySuffix, 0600)) ||
        !file.Write(header, written) || written != header.size() ||
        !file.Write(body, written) || written != body.size() || !file.PutInPlace(path, false))
        ThrowWriteError(path);
}

void LoadHeldFile(const std::string& path, MessageEnvelope& message)
{
    std::string content;
    try {
        content = qd_sdk::ReadFileToString(qd_sdk::FromUtf8StdString(path));
    } catch (...) {
        throw orx::ResultCodeException(kHeldFileSource, __LINE__, kHeldFileError)
            << "error reading file: '" << path.c_str() << "'";
    }
    const std::string_view text(content);
    std::size_t position = 0;
    const std::string_view address = NextLine(text, position);
    SmtpTranscriptData& smtp = message.smtp;
    if (!address.empty())
        ParseIpAddressText(nullptr, address, smtp);
    smtp.client_name = std::string(NextLine(text, position));
    smtp.helo_name = std::string(NextLine(text, position));
    smtp.mail_from = std::string(NextLine(text, position));
    const std::string_view recipients = NextLine(text, position);
    for (std::size_t start = 0; start < recipients.size();) {
        const std::size_t end = recipients.find(';', start);
        if (end == std::string_view::npos) {
            smtp.recipients.emplace_back(recipients.substr(start));
            break;
        }
        smtp.recipients.emplace_back(recipients.substr(start, end - start));
        start = end + 1;
    }
    message.md5 = std::string(NextLine(text, position));
    // The lines are read: the body takes the buffer over.
    content.erase(0, position);
    message.message = std::move(content);
    if (qd_sdk::md5_hex(message.message) != message.md5)
        throw orx::ResultCodeException(kHeldFileSource, __LINE__, kHeldFileError)
            << "error reading file: '" << path.c_str()
            << "': resulting body md5 does not match, file is corrupted";
}

}  // namespace zafsdk
