#include "orx/exception.h"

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

Exception::Exception(const Exception& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      sub_code_(other.sub_code_),
      message_(other.message_),
      nested_(other.nested_ ? other.nested_->Clone() : nullptr)
{
}

Exception::~Exception() = default;

string_t Exception::GetDescription() const { return message_; }

void Exception::SetNested(const Exception& cause) { nested_.reset(cause.Clone()); }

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

string_t BadQueryInterfaceException::GetDescription() const
{
    string_t description = GetMessage();
    AppendMessageSeparator(GetMessage(), description);
    AppendIid(iid_, description);
    return description;
}

}  // namespace orx
