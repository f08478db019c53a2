// The URL storage and the normaliser component over arbitrary bytes. The first byte chooses the
// flags word of the storage's parse; the rest is the URL. Nothing is read or written outside its
// buffer; a parse gives every lease back and records ranges that lie in its text, in order,
// apart; a host holds no character that could read as structure; the technical form is ASCII;
// the operations that share a working word give the same text, from UTF-8 and from UTF-16, and
// a failure before the worker leaves the result as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <string>

#include "netloom/iurl_normalizer.h"
#include "netloom/source/class_switches.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "netloom/source/url_normalizer/url_storage.h"
#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"
#include "orx/vector.h"
#include "orx_test/loaded_module.h"

namespace {

constexpr char kSentinel[] = "kept";

// Says which invariant broke before it stops.
void RequireAt(bool holds, int line)
{
    if (holds)
        return;
    std::fprintf(stderr, "normalizer_fuzzer.cpp:%d: invariant broken\n", line);
    std::abort();
}
#define Require(holds) RequireAt((holds), __LINE__)

// Made once, with the test support's services; the tracer takes no record.
netloom::IUrlNormalizer& Normalizer()
{
    static orx_test::ModuleServices services;
    static const orx::objptr_t<netloom::IUrlNormalizer> normalizer = [] {
        services.tracer.set_accepting(false);
        orx::IServiceLocator* const locator = &services.locator;
        const std::locale previous = std::locale::global(std::locale("C.UTF-8"));
        UrlNorm::InitStaticTables();
        std::locale::global(previous);
        orx::objptr_t<orx::IObjectFactory> factory;
        orx::objptr_t<netloom::IUrlNormalizer> made;
        Require(netloom::GetUrlNormalizerObjectFactory(locator, netloom::kUrlNormalizerClassId,
                                                       factory.Ref()) == orx::sOk);
        Require(factory->CreateInstance(locator, netloom::IUrlNormalizer::interface_id,
                                        reinterpret_cast<void**>(made.Ref())) == orx::sOk);
        return made;
    }();
    return *normalizer;
}

void CheckHost(UrlNorm::CodePointView host)
{
    const bool bracketed =
        host.length >= 2 && host.data[0] == U'[' && host.data[host.length - 1] == U']';
    for (std::uint32_t i = 0; i < host.length; ++i) {
        const char32_t c = host.data[i];
        const bool literal_mark = bracketed && (i == 0 || i + 1 == host.length || c == U':');
        Require(c > 0x7F || c == U'%' || literal_mark || UrlNorm::IsPlainHostChar(c));
    }
}

void CheckStorage(const orx::vector_t<char32_t>& points, UrlNorm::NormalizationFlags flags)
{
    using UrlNorm::UrlPartKind;
    UrlNorm::UrlStorage storage(flags);
    bool parsed = false;
    try {
        parsed = storage.Parse({points.data(), points.size()}, flags);
    } catch (const orx::ResultCodeException& refused) {
        Require(refused.GetResult() == orx::eUnspecifiedError ||
                refused.GetResult() == orx::eInvalidArg);
        storage.Reset();
    }
    Require(storage.Caches().points.used() == 0 && storage.Caches().segments.used() == 0);
    if (!parsed)
        return;
    std::uint32_t end_of_last = 0;
    for (int kind = 1; kind <= 8; ++kind) {
        const UrlNorm::PartRange range = storage.RangeOf(static_cast<UrlPartKind>(kind));
        if (range.empty())
            continue;
        Require(range.begin >= end_of_last && range.end <= storage.GetText().length);
        end_of_last = range.end;
    }
    CheckHost(storage.GetHost());
}

std::string Text(const orx::string8_t& text) { return std::string(text.data(), text.size()); }

// `points` is the URL decoded, when it is UTF-8.
void CheckComponent(const char* url, std::size_t size, const orx::vector_t<char32_t>* points)
{
    netloom::IUrlNormalizer& normalizer = Normalizer();
    const orx::string8_t text(url, static_cast<std::uint32_t>(size));
    orx::string8_t technical(kSentinel);
    const orx::result_t normalized = normalizer.Normalize(text, netloom::kTechnicalForm, technical);
    orx::string8_t transformed(kSentinel);
    Require(normalizer.TransformToTechnical8(0, 0, 1, url, url + size, transformed) == normalized);
    Require(Text(transformed) == Text(technical));
    if (normalized == orx::sOk) {
        for (char c : Text(technical))
            Require(static_cast<unsigned char>(c) < 0x80);
    }
    orx::string8_t friendly8(kSentinel);
    const orx::result_t friendly = normalizer.Normalize(text, netloom::kUserFriendlyForm, friendly8);
    orx::string_t friendly16(u"kept");
    Require(normalizer.TransformToUserFriendly8(0, 0, 1, url, url + size, friendly16) == friendly);
    orx::string8_t from16;
    Require(orx::text::Utf16ToUtf8(friendly16.data(), friendly16.data() + friendly16.size(), from16,
                                   0) == orx::sOk);
    Require(Text(from16) == Text(friendly8));

    // The same text as UTF-16.
    if (!points)
        return;
    const orx::string_t wide =
        orx::text::Utf16FromWString(std::wstring(points->begin(), points->end()));
    const char16_t* const begin16 = wide.data();
    const char16_t* const end16 = begin16 + wide.size();
    orx::string8_t technical16(kSentinel);
    Require(normalizer.TransformToTechnical16(0, 0, 1, begin16, end16, technical16) == normalized);
    Require(Text(technical16) == Text(technical));
    orx::string_t friendly_from16(u"kept");
    Require(normalizer.TransformToUserFriendly16(0, 0, 1, begin16, end16, friendly_from16) ==
            friendly);
    Require(friendly_from16.view() == friendly16.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    // A copy of exactly the URL's length, so that a read past it is seen.
    const std::size_t url_size = size - 1;
    std::unique_ptr<char[]> url(new char[url_size ? url_size : 1]);
    std::memcpy(url.get(), data + 1, url_size);

    Normalizer();
    orx::vector_t<char32_t> points;
    const bool decoded =
        orx::text::Utf8ToUtf32(url.get(), url.get() + url_size, points, 0) == orx::sOk;
    if (decoded) {
        // The word's bits 0 to 18 from the first byte, spread so that each byte sets several.
        const std::uint32_t chosen = data[0];
        const UrlNorm::NormalizationFlags flags =
            (chosen * 0x2041u ^ chosen << 11 ^ chosen << 15) & 0x7FFFFu;
        CheckStorage(points, flags);
    }
    CheckComponent(url.get(), url_size, decoded ? &points : nullptr);
    return 0;
}
