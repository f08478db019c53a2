/*
 * Turns a URL into its technical (ASCII) or user-friendly form, behind an object that reports
 * failures as result codes. Every public method ends in NormalizeUrl or TransformUrl, which map
 * the caller's options to one word of working bits and decode the text to code points. RunWorker
 * then parses these into a UrlStorage, checks the URL and lets one of three writers fill the
 * result. The parsed form leaves this path early and goes straight to ParseUrl. Exceptions from
 * checks, decoding, parsing and writing are caught on the way and become traced codes.
 */
#include "netloom/source/url_normalizer/url_normalizer.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "netloom/source/class_switches.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "netloom/source/url_normalizer/url_storage.h"
#include "netloom/source/url_normalizer/url_text_parser.h"
#include "netloom/source/url_normalizer/url_text_writers.h"
#include "orx/check.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "orx/vector.h"

namespace netloom {

namespace {

using UrlNorm::NormalizationFlags;

constexpr const char* kNormalizerSource = "netloom/source/url_normalizer/normalizer";
constexpr const char* kNormalizeOperation = "Normalize";

// The public bits and the working bits they set.
struct PublicFlag {
    std::uint32_t public_bit;
    NormalizationFlags working_bit;
};
// Passwords and fragments have no public bit: their working bits come in only through
// kKeepAsWritten, so the Normalize methods never set them.
constexpr PublicFlag kPublicFlags[] = {
    {kKeepScheme, UrlNorm::KeepScheme},       {kKeepUser, UrlNorm::KeepUser},
    {kKeepPort, UrlNorm::KeepPort},           {kKeepPath, UrlNorm::KeepPath},
    {kKeepQuery, UrlNorm::KeepQuery},         {kKeepTrailingSlash, UrlNorm::KeepTrailingSlash},
    {kKeepCase, UrlNorm::Opaque},
};

// Set whatever the caller asks for; only MapTransformFlags takes one of them, CleanUp, away again.
constexpr NormalizationFlags kAlwaysSet =
    UrlNorm::DecodeEscapes | UrlNorm::KeepWww | UrlNorm::CleanUp;
constexpr NormalizationFlags kTechnicalSet =
    UrlNorm::ConvertHostToAscii | UrlNorm::SpaceAsEscape | UrlNorm::KeepReservedEscapes;
// 0x2000 is set with them; nothing reads it.
constexpr NormalizationFlags kUserFriendlySet =
    UrlNorm::ConvertHostToUnicode | UrlNorm::PlusAsSpace | 0x2000;
// Every part kept and copied as written.
constexpr NormalizationFlags kKeepAsWritten =
    UrlNorm::KeepScheme | UrlNorm::KeepUser | UrlNorm::KeepPassword | UrlNorm::KeepPath |
    UrlNorm::KeepPort | UrlNorm::KeepQuery | UrlNorm::KeepFragment | UrlNorm::KeepWww |
    UrlNorm::Opaque;

// Output units that a code point above 0x7F takes at most in the technical form, and in the
// user-friendly forms, for the result's room.
constexpr std::uint32_t kTechnicalUnitsPerNonAscii = 6;
constexpr std::uint32_t kUserFriendlyUnitsPerNonAscii = 2;

// The caller's text as code points; the decoder's failure is thrown with the decoder's code, a
// vector that cannot grow as eOutOfMemory. A text holds at most one code point per byte: the
// vector is sized once, the text decoded in one pass and the vector cut to what it holds.
void DecodeUrl(const char* begin, const char* end, UrlNorm::CodePointBuffer& points)
{
    // Held in 64 bits so that a very long text is compared with the limit at its full size, before
    // the cast to 32 bits below could shorten it.
    const auto bytes = static_cast<std::uint64_t>(end - begin);
    try {
        // Thrown into the handler just below, so a text that is too long and a vector that cannot
        // grow end in the same code.
        if (bytes > UrlNorm::CodePointBuffer::kMaxSize)
            throw std::length_error("vector::reserve");
        points.resize(static_cast<std::uint32_t>(bytes));
    } catch (const std::exception&) {
        orx::ThrowIfFailed(orx::eOutOfMemory, kNormalizerSource, __LINE__);
    }
    std::uint32_t written = 0;
    orx::ThrowIfFailed(orx::text::Utf8ToUtf32Range(begin, end, points.data(), points.size(),
                                                   written),
                       kNormalizerSource, __LINE__);
    // Bytes C3 A9, for example, sized the vector at 2 but decode to one code point; without this
    // cut the unused tail would be parsed as part of the URL.
    points.resize(written);
}

void DecodeUrl(const char16_t* begin, const char16_t* end, UrlNorm::CodePointBuffer& points)
{
    // Here the converter is handed the vector itself, so no size is worked out first; a failing
    // code is thrown as in the 8-bit overload.
    orx::ThrowIfFailed(orx::text::Utf16ToUtf32(begin, end, points, 0), kNormalizerSource,
                       __LINE__);
}

// The clean-up's trailing "/" of a path that ends the URL, which only the whole text shows.
bool DropsTrailingSlash(const UrlNorm::UrlStorage& storage, NormalizationFlags word)
{
    // True only for the one combination that matters: CleanUp set and KeepTrailingSlash not set.
    if ((word & (UrlNorm::CleanUp | UrlNorm::KeepTrailingSlash)) != UrlNorm::CleanUp)
        return false;
    const UrlNorm::CodePointView path = storage.GetPath();
    // The length is tested first because length - 1 on an empty path would wrap around. With a
    // query or fragment behind the path the slash is not the last character and must stay, as in
    // "/a/?q".
    return path.length != 0 && storage.RangeOf(UrlNorm::UrlPartKind::Query).empty() &&
           storage.RangeOf(UrlNorm::UrlPartKind::Fragment).empty() &&
           path.data[path.length - 1] == U'/';
}

// Room for the written text at once: `units_per_non_ascii` units for each code point above 0x7F.
template <class Result>
void ReserveResult(UrlNorm::CodePointView text, std::uint32_t units_per_non_ascii,
                   Result& result)
{
    // Summed in 64 bits, since six units for each of up to 2^32 code points would overflow 32. For
    // 'a' and U+00E9 in the technical form the sum is 1 + 6 = 7.
    std::uint64_t units = 0;
    for (std::uint32_t i = 0; i < text.length; ++i)
        units += text.data[i] < 0x80 ? 1 : units_per_non_ascii;
    const std::uint32_t room = UrlNorm::PowerOfTwoRoom(units);
    // The comparison keeps the unsigned subtraction from wrapping when the result is already as
    // long as the room wanted.
    if (room > result.length())
        result.reserve_extra(room - result.length());
}

}  // namespace

// Three faces, the three services and the count.
#if defined(__i386__)
static_assert(sizeof(orx::Object<UrlNormalizer, orx::LocatorObjectFactory>) == 28);
#endif

UrlNormalizer::UrlNormalizer(orx::IServiceLocator* locator) : ObjectRootEx(locator)
{
    // Without the case table no object comes into being, so the methods need not test for it on
    // each call.
    if (!UrlNorm::CaseMapTable)
        throw std::bad_alloc();
}

// The plain overloads work with the default flags and a strict scheme check.
orx::result_t UrlNormalizer::Normalize(const orx::string8_t& url, const std::uint32_t& form,
                                       orx::string8_t& result)
{
    return NormalizeUrl(url, form, kDefaultUrlFlags, false, result);
}

// The unnamed pointer is not used. Its presence selects this overload, which differs from the one
// above only in asking for the lenient scheme.
orx::result_t UrlNormalizer::Normalize(const orx::string8_t& url, void*,
                                       const std::uint32_t& form, orx::string8_t& result)
{
    return NormalizeUrl(url, form, kDefaultUrlFlags, true, result);
}

// As the first overload, but the caller picks the parts to keep.
orx::result_t UrlNormalizer::Normalize(const orx::string8_t& url, const std::uint32_t& form,
                                       std::uint32_t flags, orx::string8_t& result)
{
    return NormalizeUrl(url, form, flags, false, result);
}

orx::result_t UrlNormalizer::Normalize(const orx::string8_t& url, void*,
                                       const std::uint32_t& form, std::uint32_t flags,
                                       orx::string8_t& result)
{
    return NormalizeUrl(url, form, flags, true, result);
}

orx::result_t UrlNormalizer::TransformToTechnical8(std::uint32_t reserved,
                                                   std::int32_t lenientScheme,
                                                   std::int32_t transformOptions,
                                                   const char* urlBegin, const char* urlEnd,
                                                   orx::string8_t& result)
{
    // The name is what a trace shows if the arguments or the decoding fail. The pointer type
    // selects the decoder and the result type the form, so the four Transform methods can share
    // one template.
    return TransformUrl("TransformToTechnical8", reserved, lenientScheme, transformOptions,
                        urlBegin, urlEnd, result);
}

orx::result_t UrlNormalizer::TransformToTechnical16(std::uint32_t reserved,
                                                    std::int32_t lenientScheme,
                                                    std::int32_t transformOptions,
                                                    const char16_t* urlBegin,
                                                    const char16_t* urlEnd,
                                                    orx::string8_t& result)
{
    return TransformUrl("TransformToTechnical16", reserved, lenientScheme, transformOptions,
                        urlBegin, urlEnd, result);
}

// "8" is the width of the input; the result is UTF-16 here as it is for the 16-bit input.
orx::result_t UrlNormalizer::TransformToUserFriendly8(std::uint32_t reserved,
                                                      std::int32_t lenientScheme,
                                                      std::int32_t transformOptions,
                                                      const char* urlBegin, const char* urlEnd,
                                                      orx::string_t& result)
{
    return TransformUrl("TransformToUserFriendly8", reserved, lenientScheme, transformOptions,
                        urlBegin, urlEnd, result);
}

orx::result_t UrlNormalizer::TransformToUserFriendly16(std::uint32_t reserved,
                                                       std::int32_t lenientScheme,
                                                       std::int32_t transformOptions,
                                                       const char16_t* urlBegin,
                                                       const char16_t* urlEnd,
                                                       orx::string_t& result)
{
    return TransformUrl("TransformToUserFriendly16", reserved, lenientScheme, transformOptions,
                        urlBegin, urlEnd, result);
}

NormalizationFlags UrlNormalizer::MapFlags(std::uint32_t form, std::uint32_t flags, bool lenient)
{
    // Throws for a form beyond the last known one, so callers have to run this inside their try
    // block.
    orx::Check(form <= kParsedForm, kNormalizerSource, __LINE__);
    NormalizationFlags word = kAlwaysSet;
    for (const PublicFlag& flag : kPublicFlags) {
        if (flags & flag.public_bit)
            word |= flag.working_bit;
    }
    // Everything that is not the technical form takes the user-friendly bits, and that includes
    // the parsed form.
    word |= form == kTechnicalForm ? kTechnicalSet : kUserFriendlySet;
    if (lenient)
        word |= UrlNorm::LenientScheme;
    return word;
}

NormalizationFlags UrlNormalizer::MapTransformFlags(std::uint32_t form, bool lenientScheme,
                                                    std::int32_t transformOptions)
{
    // Transform callers have no flags of their own: the defaults apply and only the option bit
    // below changes them.
    NormalizationFlags word = MapFlags(form, kDefaultUrlFlags, lenientScheme);
    // With bit 0 clear, options 0 or 2 for example, all parts are kept as written. Clearing
    // CleanUp also matters later, because DropsTrailingSlash then returns false and a final "/"
    // survives.
    if ((transformOptions & 1) == 0)
        word = (word | kKeepAsWritten) & ~NormalizationFlags{UrlNorm::CleanUp};
    return word;
}

orx::result_t UrlNormalizer::NormalizeUrl(const orx::string8_t& url, std::uint32_t form,
                                          std::uint32_t flags, bool lenient,
                                          orx::string8_t& result)
{
    UrlNorm::CodePointBuffer points;
    NormalizationFlags word = 0;
    // A failed check or decoding returns from the handler before RunWorker is reached, so the
    // caller's result still holds its old content in that case.
    try {
        orx::Check(url.length() != 0, kNormalizerSource, __LINE__);
        word = MapFlags(form, flags, lenient);
        const char* const begin = url.data();
        // The parsed form works on the caller's bytes, not on decoded code points, so it has to
        // leave before DecodeUrl. It is also why NormalizeText8 never sees this form.
        if (form == kParsedForm)
            return UrlNorm::ParseUrl(begin, begin + url.length(), result, word);
        DecodeUrl(begin, begin + url.length(), points);
    } catch (...) {
        return orx::TraceExceptionWithLocator(GetServiceLocator(), kNormalizeOperation);
    }
    return NormalizeText8(points, result, form, word);
}

template <class Unit, class Result>
orx::result_t UrlNormalizer::TransformUrl(const char* operation, std::uint32_t reserved,
                                          std::int32_t lenientScheme,
                                          std::int32_t transformOptions, const Unit* url_begin,
                                          const Unit* url_end, Result& result)
{
    // The technical form comes as 8-bit text, the user-friendly one as UTF-16.
    constexpr bool kTechnical = std::is_same_v<Result, orx::string8_t>;
    // Refused before anything else is looked at, and without a trace.
    if (reserved != 0)
        return orx::eNotSupported;
    UrlNorm::CodePointBuffer points;
    NormalizationFlags word = 0;
    try {
        // Equal pointers mean an empty text and fail this check, two null pointers among them. The
        // next test therefore deals with a null begin that has a non-null end, and with a range
        // that runs backwards; both give eInvalidArg.
        orx::Check(url_begin != url_end, kNormalizerSource, __LINE__);
        if (!url_begin || url_end < url_begin)
            orx::ThrowIfFailed(orx::eInvalidArg, kNormalizerSource, __LINE__);
        // Any non-zero lenientScheme counts as true, while of transformOptions only the lowest bit
        // is read.
        word = MapTransformFlags(kTechnical ? kTechnicalForm : kUserFriendlyForm,
                                 lenientScheme != 0, transformOptions);
        DecodeUrl(url_begin, url_end, points);
    } catch (...) {
        return orx::TraceExceptionWithLocator(GetServiceLocator(), operation);
    }
    // Has to be decided at compile time: each branch accepts only its own result type, so the
    // other one would not compile.
    if constexpr (kTechnical)
        return NormalizeText8(points, result, kTechnicalForm, word);
    else
        return NormalizeText16(points, result, word);
}

orx::result_t UrlNormalizer::NormalizeText8(const UrlNorm::CodePointBuffer& points,
                                            orx::string8_t& result, std::uint32_t form,
                                            NormalizationFlags word)
{
    // Pairs the writer with its estimate of units per non-ASCII code point; the two have to be
    // chosen together, as the estimate sets the room reserved before writing.
    if (form == kTechnicalForm)
        return RunWorker(points, result, word, kTechnicalUnitsPerNonAscii, UrlNorm::WriteTechnical);
    return RunWorker(points, result, word, kUserFriendlyUnitsPerNonAscii,
                     UrlNorm::WriteUserFriendly8);
}

orx::result_t UrlNormalizer::NormalizeText16(const UrlNorm::CodePointBuffer& points,
                                             orx::string_t& result, NormalizationFlags word)
{
    return RunWorker(points, result, word, kUserFriendlyUnitsPerNonAscii,
                     UrlNorm::WriteUserFriendly16);
}

// The common last stage for all three writers. It expects decoded, non-empty text, which both
// callers' checks have seen to, and takes the writer as a function so that parsing, checking and
// error handling exist once.
template <class Result, class Write>
orx::result_t UrlNormalizer::RunWorker(const UrlNorm::CodePointBuffer& points, Result& result,
                                       NormalizationFlags word,
                                       std::uint32_t units_per_non_ascii, Write write)
{
    // Emptied first, so a URL that fails to parse or is found invalid leaves an empty result and
    // not the text of an earlier call.
    result.clear();
    try {
        UrlNorm::UrlStorage storage(word);
        storage.Reserve(points.size());
        // The two refusals are told apart by their code: a parse that fails is eUnexpected, a text
        // that parses but is no valid URL is eInvalidArg.
        if (!storage.Parse({points.data(), points.size()}, word)) {
            ORX_TRACE(GetTracer(), orx::kTraceError)
                << kNormalizeOperation << "urlStorage.Parse failed";
            return orx::eUnexpected;
        }
        if (!storage.IsUrlValid()) {
            ORX_TRACE(GetTracer(), orx::kTraceError)
                << kNormalizeOperation << "urlStorage.IsUrlValid returned false";
            return orx::eInvalidArg;
        }
        // Asked of the storage, where the parts are still known; the written result is one run of
        // text that no longer shows where the path ends.
        const bool drop_trailing_slash = DropsTrailingSlash(storage, word);
        ReserveResult(storage.GetText(), units_per_non_ascii, result);
        write(storage, result);
        if (drop_trailing_slash)
            result.resize(result.length() - 1);
        return orx::sOk;
    } catch (...) {
        // Traced as "Normalize" even when a Transform method was called; that method's own name
        // appears only for failures before this stage.
        return orx::TraceExceptionWithLocator(GetServiceLocator(), kNormalizeOperation);
    }
}

// Passes on both the id this class answers to and the id that was asked for, and returns the
// helper's code unchanged.
orx::result_t GetUrlNormalizerObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                            orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<UrlNormalizer>(kUrlNormalizerClassId, locator, class_id,
                                                        out);
}

}  // namespace netloom
