#include "zafsdk/source/proxy_settings.h"

#include <utility>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"

namespace zafsdk {

PasswordText& PasswordText::operator=(const PasswordText& other)
{
    // Copy first: should the copy fail, the stored password stays as it was.
    orx::string_t copy(other.text_);
    orx::WipeWithZ(text_);
    text_.swap(copy);
    return *this;
}

PasswordText& PasswordText::operator=(PasswordText&& other) noexcept
{
    if (this != &other) {
        orx::WipeWithZ(text_);
        text_ = std::move(other.text_);
    }
    return *this;
}

namespace {

constexpr const char* kProxySettingsSource = "proxy_settings";

// The text in a string of `allocator`; null gives the empty text. The converted copy is wiped
// before it goes, as it may hold the password.
orx::string_t TextOf(const char* text, orx::IAllocator* allocator)
{
    orx::string_t result(allocator);
    if (text) {
        PasswordText converted(qd_sdk::FromUtf8(text));
        result.assign(converted.text().data(), converted.text().size());
    }
    return result;
}

}  // namespace

void ProxySettings::Set(const char* host, int port, const char* login, const char* password,
                        int auth_type)
{
    if (auth_type < 0 || auth_type > 2)
        throw orx::ResultCodeException(kProxySettingsSource, __LINE__, orx::eInvalidArg)
            << "authType has invalid value";
    ProxyRecord next;
    next.host = TextOf(host, allocator_);
    next.port = static_cast<std::uint16_t>(port);
    next.login = TextOf(login, allocator_);
    next.password = PasswordText(TextOf(password, allocator_));
    next.auth_type = auth_type;
    next.proxy_type = kHttpProxy;
    next.is_set = 1;
    // The old password is wiped as the new one takes its place.
    std::lock_guard<std::mutex> guard(mutex_);
    record_ = std::move(next);
}

ProxyRecord ProxySettings::Get() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return record_;
}

}  // namespace zafsdk
