/*
 * Converts host names between UTF-16 and the char strings of the system resolver. On the way out,
 * ASCII names are copied unit by unit and others pass through code points to Idn::HostToAscii. On
 * the way back, the name is read in the current locale and goes through Idn::HostToUnicode only if
 * it begins with the "xn--" prefix.
 */
#include "dns_host_text.h"

#include <cstring>
#include <typeinfo>

#include "netloom/source/url_normalizer/idn.h"
#include "orx/text_conversion.h"
#include "orx/vector.h"

namespace netloom {

namespace {

// UTF-16 as code points; a high surrogate without its low one does not convert.
orx::result_t Utf16ToCodePoints(const orx::string_t& text, std::wstring& out)
{
    // A surrogate pair has to become one element before the IDN step: the units D83D DE00 turn
    // into the single code point 1F600.
    orx::vector_t<char32_t> code_points;
    if (orx::Failed(orx::text::Utf16ToUtf32(text.begin(), text.end(), code_points, 0)))
        return orx::eUnspecifiedError;
    out.assign(code_points.begin(), code_points.end());
    return orx::sOk;
}

bool IsAscii(const orx::string_t& text)
{
    for (char16_t unit : text) {
        if (unit > 0x7F)
            return false;
    }
    return true;
}

// Reads four units without checking the length, so the caller must make sure that they exist. Only
// A to Z are folded, which lets "XN--" and "Xn--" match as well.
bool StartsWithAcePrefix(const orx::string_t& name)
{
    static constexpr char16_t kPrefix[] = u"xn--";
    for (std::uint32_t i = 0; i < 4; ++i) {
        const char16_t unit = name[i];
        const char16_t lower = unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
        if (lower != kPrefix[i])
            return false;
    }
    return true;
}

}  // namespace

orx::result_t HostToSystemName(const orx::string_t& host, std::string& name)
{
    if (host.empty() || host.view().find(u'\0') != std::u16string_view::npos)
        return orx::eInvalidArg;
    if (IsAscii(host)) {
        // ASCII is its own form in every locale that the C library offers.
        name.assign(host.begin(), host.end());
        return orx::sOk;
    }
    std::wstring code_points;
    const orx::result_t decoded = Utf16ToCodePoints(host, code_points);
    if (orx::Failed(decoded))
        return decoded;
    std::wstring ascii;
    const orx::result_t converted = Idn::HostToAscii(code_points, ascii);
    if (orx::Failed(converted))
        return converted;
    // Every label outside ASCII is now in its "xn--" form.
    name.assign(ascii.begin(), ascii.end());
    return orx::sOk;
}

orx::result_t AppendHostFromSystemName(const char* name, DnsHostNames& names)
{
    orx::string_t host;
    if (orx::Failed(orx::text::LocalToUtf16(name, name + std::strlen(name), host, 0)))
        return orx::eUnspecifiedError;
    // The size test comes first because the prefix test reads four units unchecked. A bare "xn--"
    // has nothing to decode and is kept as it is.
    if (host.size() > 4 && StartsWithAcePrefix(host)) {
        std::wstring code_points;
        const orx::result_t decoded = Utf16ToCodePoints(host, code_points);
        if (orx::Failed(decoded))
            return decoded;
        std::wstring unicode;
        const orx::result_t converted = Idn::HostToUnicode(code_points, unicode);
        if (orx::Failed(converted))
            return converted;
        try {
            host = orx::text::Utf16FromWString(unicode);
        } catch (const std::bad_cast&) {
            return orx::eUnspecifiedError;
        }
    }
    // Appending comes last, so a name that fails to convert leaves `names` unchanged.
    names.push_back(std::move(host));
    return orx::sOk;
}

}  // namespace netloom
