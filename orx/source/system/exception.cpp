#include "orx/exception.h"

#include <sstream>
#include <string>

#include "orx/text_conversion.h"

namespace orx {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF) and its code point, or 0 when p starts none.
std::size_t DecodeWellFormedUtf8(const unsigned char* p, const unsigned char* end,
                                 std::uint32_t& c)
{
    const std::uint32_t lead = *p;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuationByte(p[i]))
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (c < minimum || c > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// Appends UTF-8 text to `out`, each byte that starts no well-formed sequence as U+FFFD.
void AppendUtf8Replacing(const char* text, string_t& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::char_traits<char>::length(text);
    while (p != end) {
        std::uint32_t c = 0;
        const std::size_t length = DecodeWellFormedUtf8(p, end, c);
        if (length == 0) {
            out.push_back(kReplacementCharacter);
            ++p;
            continue;
        }
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        p += length;
    }
}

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
      nested_(other.nested_ ? other.nested_->Clone() : nullptr),
      message_format_(other.message_format_)
{
}

Exception::~Exception() = default;

string_t Exception::GetDescription() const { return message_; }

void Exception::SetNested(const Exception& cause) { nested_.reset(cause.Clone()); }

// Each step builds its piece apart and appends it whole, so a failure appends nothing.

void Exception::AppendNarrowText(const char* text) noexcept
{
    if (!text)
        return;
    try {
        string_t piece;
        AppendUtf8Replacing(text, piece);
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
    const std::size_t end = units.find(u'\0');
    try {
        message_.append(units.data(), static_cast<std::uint32_t>(
                                          end == std::u16string_view::npos ? units.size() : end));
    } catch (...) {
    }
}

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
