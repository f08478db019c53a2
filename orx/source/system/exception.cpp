/*
 * Builds up an exception's message piece by piece and renders it as a description, to which the
 * derived classes add a result code or an interface id. The append methods are noexcept and
 * swallow their own failures, so reporting an error cannot raise another one. Formatting flags
 * persist between calls in message_format_, while the streams themselves are temporary.
 */
#include "orx/exception.h"

#include <sstream>
#include <string>

#include "orx/text_conversion.h"

namespace orx {
namespace {

const text::FieldSpec kEightHexDigits{8, 16, -1, text::Alignment::kRight, u'0', false};

void AppendMessageSeparator(const string_t& message, string_t& description)
{
    if (!message.empty())
        description.append(u": ", 2);
}

void AppendIid(iid_t iid, string_t& description)
{
    description.append(u"iid = 0x", 8);
    text::FormatUnsigned(iid, kEightHexDigits, description);
}

}  // namespace

// The nested exception is cloned, so each copy owns its whole chain and can outlive the original.
Exception::Exception(const Exception& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      sub_code_(other.sub_code_),
      message_(other.message_),
      nested_(other.nested_ ? other.nested_->Clone() : nullptr),
      message_format_(other.message_format_)
{
}

Exception::~Exception() = default;

string_t Exception::GetDescription() const { return message_; }

// Stores a clone, so the caller's object may be destroyed afterwards.
void Exception::SetNested(const Exception& cause) { nested_.reset(cause.Clone()); }

// Each step builds its piece apart and appends it whole, so a failure appends nothing.

void Exception::AppendNarrowText(const char* text) noexcept
{
    if (!text)
        return;
    try {
        string_t piece;
        text::AppendUtf8WithReplacement(text, text + std::char_traits<char>::length(text), piece);
        message_.append(piece);
    } catch (...) {
    }
}

void Exception::AppendInteger(std::int32_t value) noexcept
{
    try {
        std::wostringstream stream;
        stream.flags(message_format_);
        stream << value;
        message_.append(text::Utf16FromWString(stream.str()));
    } catch (...) {
    }
}

// Runs the manipulator on a throwaway stream and keeps just the resulting flags. After one that
// selects hex, AppendInteger(255) adds "ff"; a width or fill character set this way is lost.
void Exception::ApplyManipulator(Manipulator manipulator) noexcept
{
    if (!manipulator)
        return;
    try {
        std::wostringstream stream;
        stream.flags(message_format_);
        manipulator(stream);
        message_format_ = stream.flags();
    } catch (...) {
    }
}

void Exception::AppendText(const string_t& text) noexcept
{
    // Decoding to code points and encoding them again gives back the same units (pairs join and
    // split again, lone surrogates stay single units), so the units are appended as they are.
    const std::u16string_view units = text.view();
    // Text counts up to its first zero unit: "ab", zero, "cd" appends "ab".
    const std::size_t end = units.find(u'\0');
    try {
        message_.append(units.data(), static_cast<std::uint32_t>(
                                          end == std::u16string_view::npos ? units.size() : end));
    } catch (...) {
    }
}

// With the message "open failed" this gives "open failed: 0x", eight hex digits and the code's
// name in parentheses; without a message it starts at "0x".
string_t ResultCodeException::GetDescription() const
{
    string_t description = GetMessage();
    AppendMessageSeparator(GetMessage(), description);
    description.append(u"0x", 2);
    text::FormatUnsigned(static_cast<std::uint32_t>(result_), kEightHexDigits, description);
    description.append(u" (", 2);
    description.append(ResultCodeToString(result_));
    description.append(u")", 1);
    return description;
}

string_t GetInterfaceException::GetDescription() const
{
    string_t description = ResultCodeException::GetDescription();
    description.append(u": ", 2);
    AppendIid(iid_, description);
    return description;
}

// Starts from the bare message, so unlike GetInterfaceException it shows no result code.
string_t BadQueryInterfaceException::GetDescription() const
{
    string_t description = GetMessage();
    AppendMessageSeparator(GetMessage(), description);
    AppendIid(iid_, description);
    return description;
}

}  // namespace orx
