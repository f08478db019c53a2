// Fuzz target of the URL parser and normaliser: any text parses without a crash, the ranges
// cover it in order, and the normalised text keeps its positions in bounds and holds no byte
// that the filter writes as an escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "um/normalized_url.h"
#include "um/parsed_url.h"
#include "um/url_key.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckNormalized(const um::NormalizedURL& url)
{
    Require(url.hostBegin <= url.hostEnd && url.hostEnd <= url.length);
    Require(url.length <= url.text.size() && url.text.size() <= url.length + 1u);
    Require(url.pathBegin >= url.hostEnd && url.pathBegin <= url.hostEnd + 1u);
    Require(url.pathBegin <= url.length);
    for (const char c : url.text) {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte > 0x20 && byte < 0x7F && !(byte >= 'A' && byte <= 'Z') && byte != '#');
    }
    const char* const begin = url.text.data() + url.hostBegin;
    const char* const end = url.text.data() + url.length;
    const char* const cut = um::CutToDirectory(begin, end);
    Require(cut >= begin && cut <= end);
    um::MakeUrlKey(begin, cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const um::ParsedTextURL url(text.begin(), text.end());
    Require(url.rest.end == text.end());
    Require(url.authority.end == url.rest.begin);
    Require(url.host.begin >= url.authority.begin && url.host.end <= url.authority.end);
    Require(url.slashCount <= size);
    if (url.Has(um::ParsedTextURL::Property::UnusualIP))
        Require(url.Has(um::ParsedTextURL::Property::HostIsIP));
    um::NormalizedURL normalized;
    for (const bool stopAtQuery : {false, true}) {
        normalized.Assign(url, stopAtQuery);
        CheckNormalized(normalized);
    }
    return 0;
}
