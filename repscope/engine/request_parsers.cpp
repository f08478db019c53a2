#include "request_parsers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "orx/trace_message.h"
#include "utils/address_utils.h"

namespace repscope {

// The whole text must be the address: a dotted quad inside longer text ("1.2.3.456" holds
// "1.2.3.45") would ask about an address nobody gave. The look-ahead lets the brackets come
// only in pairs.
const orx::string8_t kIpv4Pattern(
    "^(?=\\[[^\\[\\]]*\\]\\z|[^\\[\\]]*\\z)\\[?"
    "((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?))"
    "\\]?\\z");
const orx::string8_t kEmailPattern("[^@\\s<]*@([^@\\s>]+)");

namespace data {

RequestParser::~RequestParser()
{
    if (compiled_)
        pcre_free(compiled_);
}

orx::result_t RequestParser::Init(const orx::string8_t& pattern)
{
    pattern_ = pattern;
    const char* error = nullptr;
    int error_offset = 0;
    compiled_ = pcre_compile(pattern_.c_str(), 0, &error, &error_offset, nullptr);
    if (compiled_)
        return sOk;
    ORX_TRACE(GetTracer(), orx::kTraceError)
        << "Init Can't compile regex " << pattern_ << " error: " << (error ? error : "(null)")
        << " at " << error_offset;
    return eException;
}

int RequestParser::Match(const orx::string8_t& text, int (&offsets)[kOffsetCount], std::size_t start,
                         int options) const
{
    if (text.size() > static_cast<orx::string8_t::size_type>(INT_MAX))
        return PCRE_ERROR_NOMATCH;
    return pcre_exec(compiled_, nullptr, text.data(), static_cast<int>(text.size()),
                     static_cast<int>(start), options, offsets, kOffsetCount);
}

orx::string8_t RequestParser::Capture(const orx::string8_t& text,
                                      const int (&offsets)[kOffsetCount], int index)
{
    const int first = offsets[2 * index];
    const int last = offsets[2 * index + 1];
    if (first < 0 || last < first)
        return orx::string8_t();
    return orx::string8_t(text.data() + first, static_cast<orx::string8_t::size_type>(last - first));
}

bool RequestParser::Fits(const ReputationRequestItem& item, std::size_t most) const
{
    if (item.text.size() <= most)
        return true;
    // Not the text itself: what is traced stays as short as what is matched.
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "Parse String of " << item.text.size() << " characters is too long for an address";
    return false;
}

void RequestParser::TraceRejected() const
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo) << "Parse won't do any parse cause CanParse return false";
}

template <class P>
orx::result_t RequestParser::CreateParser(orx::IServiceLocator* locator,
                                          const orx::string8_t& pattern, IRequestParser** out) noexcept
{
    orx::Object<P, orx::LocatorObjectFactory>* parser = nullptr;
    orx::result_t result = orx::LocatorObjectFactory::Create<P>(locator, &parser);
    if (orx::Failed(result))
        return result;
    result = orx::CallGuarded([&] { return parser->Init(pattern); });
    if (orx::Failed(result)) {
        parser->Release();
        return result;
    }
    return orx::detail::HandOut(parser, IRequestParser::interface_id, reinterpret_cast<void**>(out));
}

// ---- the IP parser ----

orx::result_t IpParser::Create(orx::IServiceLocator* locator, IRequestParser** out) noexcept
{
    return CreateParser<IpParser>(locator, kIpv4Pattern, out);
}

bool IpParser::CanParse(const ReputationRequestItem& item)
{
    return item.type == kItemIpv4Address && !item.text.empty();
}

void IpParser::Parse(const ReputationRequestItem& item, IHvnRequest* request)
{
    if (!CanParse(item)) {
        TraceRejected();
        return;
    }
    if (!Fits(item, kMaxIpv4ItemText))
        return;
    int offsets[kOffsetCount];
    const int matched = Match(item.text, offsets);
    if (matched == PCRE_ERROR_NOMATCH) {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "Parse String " << item.text.c_str() << " didn't match with regex " << pattern();
        return;
    }
    if (matched < 0) {
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << "Parse Error while matching " << item.text.c_str() << " with regex " << pattern();
        return;
    }
    for (int i = 1; i < matched; ++i) {
        orx::string8_t reversed;
        if (orx::Succeeded(ReverseAddress(Capture(item.text, offsets, i), &reversed)))
            request->Add(reversed);
    }
}

orx::result_t IpParser::ReverseAddress(const orx::string8_t& text, orx::string8_t* out) const
{
    out->clear();
    std::uint8_t octets[4];
    if (!ipv4_parse(text.c_str(), octets)) {
        ORX_TRACE(GetTracer(), orx::kTraceDebug) << text.c_str() << " is not an ip address";
        return orx::eUnspecifiedError;
    }
    char reversed[kIpv4TextSize];
    const int length = std::snprintf(reversed, sizeof reversed, "%d.%d.%d.%d", octets[3], octets[2],
                                     octets[1], octets[0]);
    out->assign(reversed, static_cast<orx::string8_t::size_type>(length));
    return sOk;
}

// ---- the domain parser ----

orx::result_t DomainParser::Create(orx::IServiceLocator* locator, IRequestParser** out) noexcept
{
    return CreateParser<DomainParser>(locator, kEmailPattern, out);
}

bool DomainParser::CanParse(const ReputationRequestItem& item)
{
    return item.type != kItemIpv4Address && item.type != kItemIgnored;
}

void DomainParser::Parse(const ReputationRequestItem& item, IHvnRequest* request)
{
    if (!CanParse(item)) {
        TraceRejected();
        return;
    }
    if (!Fits(item, kMaxMailboxItemText))
        return;
    // The pattern can only match at an "@": from any start before one, its local part runs to
    // that "@" or stops short of it. So the first "@" at which it matches anchored there gives
    // the capture that a match tried from every position in turn gives, in work that grows with
    // the text and not with its square; a text without "@" is never matched.
    int offsets[kOffsetCount];
    int matched = PCRE_ERROR_NOMATCH;
    const std::string_view text = item.text.view();
    for (std::size_t at = text.find('@'); at != std::string_view::npos && matched == PCRE_ERROR_NOMATCH;
         at = text.find('@', at + 1))
        matched = Match(item.text, offsets, at, PCRE_ANCHORED);
    // Without an address the text is taken as the domain itself.
    if (matched < 0) {
        request->Add(item.text);
        return;
    }
    for (int i = 1; i < matched; ++i)
        request->Add(Capture(item.text, offsets, i));
}

}  // namespace data

orx::result_t CreateRequestParser(orx::clsid_t class_id, orx::IServiceLocator* locator,
                                  data::IRequestParser** out) noexcept
{
    if (!locator || !out)
        return eUnknownParser;
    switch (class_id) {
    case data::kIpParserClassId:
        return data::IpParser::Create(locator, out);
    case data::kDomainParserClassId:
        return data::DomainParser::Create(locator, out);
    default:
        return eUnknownParser;
    }
}

}  // namespace repscope
