// The URL normaliser of libnetloom (class kUrlNormalizerClassId): a URL text in one canonical
// form, the key of the cloud URL-reputation lookups. The object answers this interface (also
// under id 0), IUrlNormalizer2 and IUrlTransformer; any number of threads may call one object.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"

namespace netloom {

constexpr orx::clsid_t kUrlNormalizerClassId = 0x2BCEB3A9;

// The `form` of Normalize.
enum UrlForm : std::uint32_t {
    // ASCII: "xn--" host labels, every other character above 0x7F as percent-encoded UTF-8.
    kTechnicalForm = 0,
    // Unicode, as UTF-8: "xn--" host labels decoded.
    kUserFriendlyForm = 1,
    // The 8-bit URL text parser's form.
    kParsedForm = 2,
};

// The bits of the public flags word; every other bit has no effect. The password and the
// fragment are always left out.
enum UrlNormalizeFlag : std::uint32_t {
    kKeepScheme = 0x01,
    // The user name with the user-information separators.
    kKeepUser = 0x02,
    kKeepPort = 0x04,
    kKeepPath = 0x08,
    kKeepQuery = 0x10,
    kKeepTrailingSlash = 0x20,
    // Characters are copied without case mapping.
    kKeepCase = 0x40,
};

// The word of the operations that take none: scheme, port, path and query.
constexpr std::uint32_t kDefaultUrlFlags = 0x1D;

class IUrlNormalizer : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7916923B;

    // Normalize(url, form, kDefaultUrlFlags, result).
    virtual orx::result_t Normalize(const orx::string8_t& url, const std::uint32_t& form,
                                    orx::string8_t& result) = 0;
    // Normalize(url, reserved, form, kDefaultUrlFlags, result).
    virtual orx::result_t Normalize(const orx::string8_t& url, void* reserved,
                                    const std::uint32_t& form, orx::string8_t& result) = 0;
    // The UTF-8 text of `url` (its data and length only are read) in `form`, with the parts that
    // `flags` keeps. Forms 0 and 1: eUnexpected (0x80000040) when the text does not split as a
    // URL, eInvalidArg (0x80000046) when it is not UTF-8 or nothing is kept, eUnspecifiedError
    // (0x8000004B) for a kept scheme that is not one; result emptied. Form 2: the 8-bit URL
    // parser's codes, result as it was on failure. eUnknownException (0x80000072) for an empty
    // url or another form, result as it was. Failures are traced at level 300 with "Normalize"
    // in front.
    virtual orx::result_t Normalize(const orx::string8_t& url, const std::uint32_t& form,
                                    std::uint32_t flags, orx::string8_t& result) = 0;
    // The same with the scheme before "://" not checked by the splitter; `reserved` is not read.
    virtual orx::result_t Normalize(const orx::string8_t& url, void* reserved,
                                    const std::uint32_t& form, std::uint32_t flags,
                                    orx::string8_t& result) = 0;

    // The URL text [urlBegin, urlEnd) in the technical form (8-bit result) or the
    // user-friendly form (UTF-16 result). `reserved` must be 0 (else eNotSupported, nothing
    // traced, result as it was); a non-zero `lenientScheme` leaves the scheme unchecked by the
    // splitter; with bit 0 of `transformOptions` the URL is normalised as Normalize does with the
    // default flags, without it every part is kept as written and only converted.
    // eUnknownException for an empty text, eInvalidArg for a null begin or an end before it.
    virtual orx::result_t TransformToTechnical8(std::uint32_t reserved, std::int32_t lenientScheme,
                                                std::int32_t transformOptions,
                                                const char* urlBegin, const char* urlEnd,
                                                orx::string8_t& result) = 0;
    virtual orx::result_t TransformToTechnical16(std::uint32_t reserved,
                                                 std::int32_t lenientScheme,
                                                 std::int32_t transformOptions,
                                                 const char16_t* urlBegin,
                                                 const char16_t* urlEnd,
                                                 orx::string8_t& result) = 0;
    virtual orx::result_t TransformToUserFriendly8(std::uint32_t reserved,
                                                   std::int32_t lenientScheme,
                                                   std::int32_t transformOptions,
                                                   const char* urlBegin, const char* urlEnd,
                                                   orx::string_t& result) = 0;
    virtual orx::result_t TransformToUserFriendly16(std::uint32_t reserved,
                                                    std::int32_t lenientScheme,
                                                    std::int32_t transformOptions,
                                                    const char16_t* urlBegin,
                                                    const char16_t* urlEnd,
                                                    orx::string_t& result) = 0;

protected:
    ~IUrlNormalizer() = default;
};

}  // namespace netloom
