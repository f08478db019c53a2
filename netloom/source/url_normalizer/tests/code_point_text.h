// Code-point texts of the tests as views and back.
#pragma once

#include <cstdint>
#include <string>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "orx/vector.h"

namespace urlnorm_test {

// The view only points into the string, so the string must outlive it and stay unchanged; a
// temporary lasts just to the end of the full expression.
inline UrlNorm::CodePointView ViewOf(const std::u32string& text)
{
    return {text.data(), static_cast<std::uint32_t>(text.size())};
}

inline std::u32string TextOf(UrlNorm::CodePointView view)
{
    // A view without data becomes an empty string, whatever its length says.
    return view.data ? std::u32string(view.data, view.length) : std::u32string();
}

inline std::u32string TextOf(const orx::vector_t<char32_t>& buffer)
{
    return std::u32string(buffer.begin(), buffer.end());
}

}  // namespace urlnorm_test
