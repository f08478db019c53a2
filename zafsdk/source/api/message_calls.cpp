// The message calls of the C interface. A message belongs to no engine, so none of them takes
// the engine table's lock or writes a trace line; a refusal's text stays in the exception that
// the frame maps.
#include "zafsdk/source/api/message_calls.h"

#include <sys/stat.h>

#include <memory>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/filesystem.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/api/table_call.h"
#include "zafsdk/source/file_message_source.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/memory_message_source.h"
#include "zafsdk/source/message_table.h"

namespace zafsdk {
namespace {

constexpr const char* kMessageCallsSource = "message_calls";

// Being noreturn lets CheckFilePath end in a refusal without returning a value. The __LINE__
// recorded is the one in here for every refusal, so only the text tells them apart.
[[noreturn]] void RefuseArgument(const char* text)
{
    throw orx::ResultCodeException(kMessageCallsSource, __LINE__, orx::eInvalidArg) << text;
}

void RefuseEmpty(const char* text, const char* refusal)
{
    if (!text || !*text)
        RefuseArgument(refusal);
}

// The third outcome, a path that exists but is no regular file, has no value here because it is
// thrown.
enum class PathCheck { kRegularFile, kMissing };

// Whether the UTF-8 path names a regular file, or a symbolic link to one. A status that cannot
// be read counts as missing; anything else there throws eInvalidArg with `refusal`; a path that
// is not UTF-8 throws as the conversions do.
PathCheck CheckFilePath(const char* path, const char* refusal)
{
    const orx::string_t wide = qd_sdk::FromUtf8(path);
    // The result is dropped: the call is here for its exception, so a path that does not convert
    // back is refused before the file system is asked.
    qd_sdk::ToUtf8String(wide);
    struct stat status {};
    // LStat looks at a link itself, so a link whose target is gone does not count as missing; it
    // passes this test and ends in the refusal at the bottom.
    if (orx::Failed(orx::filesystem::LStat(wide, &status)))
        return PathCheck::kMissing;
    if (S_ISREG(status.st_mode))
        return PathCheck::kRegularFile;
    // Stat overwrites status with the target's data, so the S_ISREG after it tests the target and
    // has to be evaluated last.
    if (S_ISLNK(status.st_mode) && orx::Succeeded(orx::filesystem::Stat(wide, &status)) &&
        S_ISREG(status.st_mode))
        return PathCheck::kRegularFile;
    RefuseArgument(refusal);
}

// The recipient's text is returned after the switch, so there is a return value on every path.
const char* RefusalOf(EnvelopeText which)
{
    switch (which) {
    case EnvelopeText::kHeloName:
        return "heloName is NULL or empty";
    case EnvelopeText::kClientName:
        return "clientName is NULL or empty";
    case EnvelopeText::kMailFrom:
        return "mailFrom is NULL or empty";
    case EnvelopeText::kRecipient:
        break;
    }
    return "recipient is NULL or empty";
}

_zaf_error_t AsError(std::int32_t value)
{
    return static_cast<_zaf_error_t>(value);
}

}  // namespace

// Writes *message only on success. The SMTP data file is checked before the message file, so if
// the first is missing and the second is a directory, the result is ZAF_E_FILE_NOT_FOUND and not
// the refusal.
std::int32_t PrepareFileMessage(_zaf_message_t* message, const char* message_path,
                                const char* smtp_data_path)
{
    RefuseEmpty(message_path, "messagePath must not be empty");
    // Null means that there is no SMTP data file and skips the check; an empty text is not null
    // and is checked like any other path.
    if (smtp_data_path &&
        CheckFilePath(smtp_data_path, "smtpDataPath must point to file") == PathCheck::kMissing)
        return ZAF_E_FILE_NOT_FOUND;
    if (CheckFilePath(message_path, "messagePath must point to file") == PathCheck::kMissing)
        return ZAF_E_FILE_NOT_FOUND;
    *message = RegisterMessage(std::make_unique<FileMessageSource>(
        message_path, smtp_data_path ? smtp_data_path : ""));
    return ZAF_S_OK;
}

void SetEnvelopeText(_zaf_message_t message, EnvelopeText which, const char* text)
{
    // Checked before the envelope is touched, so a refused text leaves the message as it was.
    RefuseEmpty(text, RefusalOf(which));
    ChangeMessageEnvelope(message, [&](SmtpTranscriptData& smtp) {
        switch (which) {
        case EnvelopeText::kHeloName:
            smtp.helo_name = text;
            break;
        case EnvelopeText::kClientName:
            smtp.client_name = text;
            break;
        case EnvelopeText::kMailFrom:
            smtp.mail_from = text;
            break;
        case EnvelopeText::kRecipient:
            // Recipients accumulate, while the other texts replace their previous value: two calls
            // with a HELO name keep the second, two with a recipient keep both.
            smtp.recipients.emplace_back(text);
            break;
        }
    });
}

void SetEnvelopeAddress(_zaf_message_t message, std::uint32_t family, const unsigned char* address)
{
    if (!address)
        RefuseArgument("addr is NULL");
    ChangeMessageEnvelope(message, [&](SmtpTranscriptData& smtp) {
        // Any family other than 4 is taken as IPv6; the callers here pass only 4 or 6. Both
        // branches write the same client_address, so a message does not hold one address of each
        // kind.
        if (family == 4)
            SetIp4Address(smtp.client_address, address);
        else
            SetIp6Address(smtp.client_address, address);
    });
}

}  // namespace zafsdk

using zafsdk::AsError;
using zafsdk::EnvelopeText;
using zafsdk::RunTableCall;

ZAF_EXPORT _zaf_error_t ZAF_PrepareMessage(_zaf_message_t* message, const char* data,
                                           uint32_t size)
{
    if (!message || !data)
        return ZAF_E_BAD_PARAMETER;
    // The string copies exactly size bytes, so zero bytes in the data are kept, a size of 0 gives
    // an empty message, and the host may free its buffer once the call returns.
    return AsError(RunTableCall([&] {
        *message = zafsdk::RegisterMessage(
            std::make_unique<zafsdk::MemoryMessageSource>(std::string(data, size)));
        return ZAF_S_OK;
    }));
}

ZAF_EXPORT _zaf_error_t ZAF_PrepareFile(_zaf_message_t* message, const char* messagePath,
                                        const char* smtpDataPath)
{
    // Only the output pointer is checked here; a null or empty messagePath is refused inside the
    // frame, which maps the exception to a result.
    if (!message)
        return ZAF_E_BAD_PARAMETER;
    return AsError(
        RunTableCall([&] { return zafsdk::PrepareFileMessage(message, messagePath, smtpDataPath); }));
}

ZAF_EXPORT _zaf_error_t ZAF_DestroyMessage(_zaf_message_t message)
{
    return AsError(RunTableCall([&] {
        zafsdk::DestroyMessage(message);
        return ZAF_S_OK;
    }));
}

namespace {

_zaf_error_t SetAddress(_zaf_message_t message, std::uint32_t family, const unsigned char* address)
{
    // SetEnvelopeAddress reports failure only by throwing, so reaching the return means success.
    // It must run inside the frame, which keeps its exceptions from the C caller.
    return AsError(RunTableCall([&] {
        zafsdk::SetEnvelopeAddress(message, family, address);
        return ZAF_S_OK;
    }));
}

_zaf_error_t SetText(_zaf_message_t message, EnvelopeText which, const char* text)
{
    return AsError(RunTableCall([&] {
        zafsdk::SetEnvelopeText(message, which, text);
        return ZAF_S_OK;
    }));
}

}  // namespace

ZAF_EXPORT _zaf_error_t ZAF_MessageSetIp4Address(_zaf_message_t message,
                                                 const unsigned char* address)
{
    return SetAddress(message, 4, address);
}

ZAF_EXPORT _zaf_error_t ZAF_MessageSetIp6Address(_zaf_message_t message,
                                                 const unsigned char* address)
{
    return SetAddress(message, 6, address);
}

ZAF_EXPORT _zaf_error_t ZAF_MessageSetHeloName(_zaf_message_t message, const char* heloName)
{
    return SetText(message, EnvelopeText::kHeloName, heloName);
}

ZAF_EXPORT _zaf_error_t ZAF_MessageSetClientName(_zaf_message_t message, const char* clientName)
{
    return SetText(message, EnvelopeText::kClientName, clientName);
}

ZAF_EXPORT _zaf_error_t ZAF_MessageSetMailFrom(_zaf_message_t message, const char* mailFrom)
{
    return SetText(message, EnvelopeText::kMailFrom, mailFrom);
}

ZAF_EXPORT _zaf_error_t ZAF_MessageAddRecipient(_zaf_message_t message, const char* recipient)
{
    return SetText(message, EnvelopeText::kRecipient, recipient);
}
