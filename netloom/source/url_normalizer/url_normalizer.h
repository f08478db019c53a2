// The URL normaliser component (class 0x2BCEB3A9): its three interfaces over one object that
// keeps nothing between calls but its services. Each call maps the caller's flags onto the
// working word, decodes the text to code points, normalises it in a URL storage of its own and
// writes the storage's text in the form asked for; form 2 goes to the 8-bit URL text parser.
#pragma once

#include <cstdint>

#include "netloom/iurl_normalizer.h"
#include "netloom/iurl_normalizer2.h"
#include "netloom/iurl_transformer.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "netloom/source/url_normalizer/url_storage_caches.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace netloom {

class UrlNormalizer : public IUrlNormalizer,
                      public IUrlNormalizer2,
                      public IUrlTransformer,
                      public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IUrlNormalizer, IUrlNormalizer2, IUrlTransformer>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t Normalize(const orx::string8_t& url, const std::uint32_t& form,
                            orx::string8_t& result) override;
    orx::result_t Normalize(const orx::string8_t& url, void* reserved, const std::uint32_t& form,
                            orx::string8_t& result) override;
    orx::result_t Normalize(const orx::string8_t& url, const std::uint32_t& form,
                            std::uint32_t flags, orx::string8_t& result) override;
    orx::result_t Normalize(const orx::string8_t& url, void* reserved, const std::uint32_t& form,
                            std::uint32_t flags, orx::string8_t& result) override;

    orx::result_t TransformToTechnical8(std::uint32_t reserved, std::int32_t lenientScheme,
                                        std::int32_t transformOptions, const char* urlBegin,
                                        const char* urlEnd, orx::string8_t& result) override;
    orx::result_t TransformToTechnical16(std::uint32_t reserved, std::int32_t lenientScheme,
                                         std::int32_t transformOptions, const char16_t* urlBegin,
                                         const char16_t* urlEnd, orx::string8_t& result) override;
    orx::result_t TransformToUserFriendly8(std::uint32_t reserved, std::int32_t lenientScheme,
                                           std::int32_t transformOptions, const char* urlBegin,
                                           const char* urlEnd, orx::string_t& result) override;
    orx::result_t TransformToUserFriendly16(std::uint32_t reserved, std::int32_t lenientScheme,
                                            std::int32_t transformOptions,
                                            const char16_t* urlBegin, const char16_t* urlEnd,
                                            orx::string_t& result) override;

    // The working word of Normalize: 0x301, the working bit of each public bit of `flags`,
    // 0x60400 for form 0 or 0xA800 for forms 1 and 2, and LenientScheme when `lenient`.
    // orx::CheckFailedException for another form.
    static UrlNorm::NormalizationFlags MapFlags(std::uint32_t form, std::uint32_t flags,
                                                bool lenient);
    // The word of the Transform operations: MapFlags (form 0 technical or 1 user-friendly,
    // the default flags); without bit 0 of `transformOptions` every part is kept as written:
    // plus every keep bit and Opaque, without CleanUp.
    static UrlNorm::NormalizationFlags MapTransformFlags(std::uint32_t form, bool lenientScheme,
                                                         std::int32_t transformOptions);

protected:
    // std::bad_alloc when the module's static tables could not be built.
    explicit UrlNormalizer(orx::IServiceLocator* locator);
    ~UrlNormalizer() = default;

private:
    orx::result_t NormalizeUrl(const orx::string8_t& url, std::uint32_t form, std::uint32_t flags,
                               bool lenient, orx::string8_t& result);
    template <class Unit, class Result>
    orx::result_t TransformUrl(const char* operation, std::uint32_t reserved,
                               std::int32_t lenientScheme, std::int32_t transformOptions,
                               const Unit* url_begin, const Unit* url_end, Result& result);
    // The worker: the storage's text in the technical (form 0) or user-friendly form.
    orx::result_t NormalizeText8(const UrlNorm::CodePointBuffer& points, orx::string8_t& result,
                                 std::uint32_t form, UrlNorm::NormalizationFlags word);
    orx::result_t NormalizeText16(const UrlNorm::CodePointBuffer& points, orx::string_t& result,
                                  UrlNorm::NormalizationFlags word);
    template <class Result, class Write>
    orx::result_t RunWorker(const UrlNorm::CodePointBuffer& points, Result& result,
                            UrlNorm::NormalizationFlags word, std::uint32_t units_per_non_ascii,
                            Write write);
};

}  // namespace netloom
