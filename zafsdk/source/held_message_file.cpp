#include "zafsdk/source/held_message_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/md5.h"
#include "zafsdk/source/smtp_transcript.h"

namespace zafsdk {
namespace {

constexpr const char* kHeldFileSource = "source/quarantine";
constexpr std::u16string_view kNamePrefix = u"zaf-rf-";
constexpr std::u16string_view kNameSuffix = u".msg";
// Written under this name first; it still ends with the suffix, so a start after a kill
// removes it with the held files.
constexpr const char* kTemporarySuffix = ".tmp.msg";

[[noreturn]] void ThrowWriteError(const std::string& path)
{
    throw orx::ResultCodeException(kHeldFileSource, __LINE__, kHeldFileError)
        << "Reputation Filtering: error writing file: '" << path.c_str() << "'";
}

// The descriptor of the temporary file, closed when it goes; the file itself is removed unless
// it was put in place.
class TemporaryHeldFile {
public:
    explicit TemporaryHeldFile(std::string path) : path_(std::move(path))
    {
        // The file holds a whole mail: only this user reads it. A link planted under the name
        // is not followed.
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                             0600);
    }
    TemporaryHeldFile(const TemporaryHeldFile&) = delete;
    TemporaryHeldFile& operator=(const TemporaryHeldFile&) = delete;
    ~TemporaryHeldFile()
    {
        Close();
        if (!placed_)
            ::unlink(path_.c_str());
    }

    bool opened() const { return descriptor_ >= 0; }

    bool Write(const std::string& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += static_cast<std::size_t>(put);
        }
        return true;
    }

    // Durable, closed, then renamed to `target`.
    bool PutInPlace(const std::string& target)
    {
        if (::fsync(descriptor_) != 0 || !Close() || ::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        placed_ = true;
        return true;
    }

private:
    bool Close()
    {
        if (descriptor_ < 0)
            return true;
        const int closed = ::close(descriptor_);
        descriptor_ = -1;
        return closed == 0;
    }

    std::string path_;
    int descriptor_ = -1;
    bool placed_ = false;
};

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
    for (std::size_t i = 0; i < smtp.recipients.size(); ++i) {
        if (i)
            header += ';';
        header += qd_sdk::string_erase_all(smtp.recipients[i], ";\r\n");
    }
    header += '\n';
    header += message.md5;
    header += '\n';
    return header;
}

void WriteHeldFile(const std::string& path, const std::string& header, const std::string& body)
{
    TemporaryHeldFile file(path.substr(0, path.size() - kNameSuffix.size()) + kTemporarySuffix);
    if (!file.opened() || !file.Write(header) || !file.Write(body) || !file.PutInPlace(path))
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
    if (md5_hex(message.message) != message.md5)
        throw orx::ResultCodeException(kHeldFileSource, __LINE__, kHeldFileError)
            << "error reading file: '" << path.c_str()
            << "': resulting body md5 does not match, file is corrupted";
}

}  // namespace zafsdk
