/*
 * Converts whole host names held in wide strings, through the same label walks as the URL
 * normaliser but with a sink that appends to the output string. The sink never refuses a piece, so
 * a walk fails only over a label's length or its punycode, and ResultOf turns that into a result
 * code.
 */
#include "netloom/source/url_normalizer/idn.h"

#include "netloom/source/url_normalizer/host_label_walk.h"

namespace Idn {

namespace {

using UrlNorm::detail::WalkResult;

// Appends every piece; a wide string only grows.
class WideStringSink {
public:
    explicit WideStringSink(std::wstring& out) : out_(out) {}

    bool Dot()
    {
        out_.push_back(L'.');
        return true;
    }
    bool Copy(const wchar_t* label, std::size_t n)
    {
        out_.append(label, n);
        return true;
    }
    bool Ace(const char* encoded, std::uint32_t n)
    {
        out_.append(L"xn--");
        out_.append(encoded, encoded + n);
        return true;
    }
    bool Decoded(const char32_t* points, std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            out_.push_back(static_cast<wchar_t>(points[i]));
        return true;
    }

private:
    std::wstring& out_;
};

orx::result_t ResultOf(WalkResult walk)
{
    switch (walk) {
    case WalkResult::kDone:
        return orx::sOk;
    case WalkResult::kLabelTooLong:
        return orx::eOutOfSpace;
    // Stands for a punycode failure here; kNoRoom cannot come from a sink that always accepts.
    default:
        return orx::eUnspecifiedError;
    }
}

// Runs a walk from `input` into `output`, which may be the same string.
template <class Walk>
orx::result_t ConvertWide(const std::wstring& input, std::wstring& output, Walk walk)
{
    // Clearing the output would wipe the input when both are one string. The copy has another
    // address, so the second call goes straight on.
    if (&input == &output) {
        const std::wstring copy(input);
        return ConvertWide(copy, output, walk);
    }
    output.clear();
    WideStringSink sink(output);
    return ResultOf(walk(input.data(), input.size(), sink));
}

}  // namespace

orx::result_t HostToAscii(const std::wstring& input, std::wstring& output)
{
    return ConvertWide(input, output,
                       [](const wchar_t* host, std::size_t count, WideStringSink& sink) {
                           // With false, a zero character does not end the host but is part of its
                           // label.
                           return UrlNorm::detail::WalkToAscii(host, count, false, sink);
                       });
}

orx::result_t HostToUnicode(const std::wstring& input, std::wstring& output)
{
    return ConvertWide(input, output,
                       [](const wchar_t* host, std::size_t count, WideStringSink& sink) {
                           // A label whose decoded form holds a refused character or a full stop
                           // is copied in its "xn--" form, and the result is still sOk.
                           return UrlNorm::detail::WalkToUnicode(host, count, false, sink);
                       });
}

}  // namespace Idn
