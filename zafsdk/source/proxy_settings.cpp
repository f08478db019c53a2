#include "zafsdk/source/proxy_settings.h"

#include <utility>

namespace zafsdk {

void WipeWithZ(orx::string_t& text) noexcept
{
    volatile char16_t* units = text.data();
    for (orx::string_t::size_type i = 0; i < text.size(); ++i)
        units[i] = u'z';
}

PasswordText& PasswordText::operator=(const PasswordText& other)
{
    // Copy first: should the copy fail, the stored password stays as it was.
    orx::string_t copy(other.text_);
    WipeWithZ(text_);
    text_.swap(copy);
    return *this;
}

PasswordText& PasswordText::operator=(PasswordText&& other) noexcept
{
    if (this != &other) {
        WipeWithZ(text_);
        text_ = std::move(other.text_);
    }
    return *this;
}

}  // namespace zafsdk
