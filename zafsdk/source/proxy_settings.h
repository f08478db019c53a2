// The engine's record of the proxy that the host program configured. The password is kept in
// memory as plain text for as long as the engine lives, so it is overwritten before its memory
// is given back: when the record goes and when a new password replaces it.
#pragma once

#include <cstdint>
#include <mutex>

#include "orx/basic_string.h"
#include "orx/wipe_text.h"

namespace zafsdk {

// A password as UTF-16 text that is wiped (orx::WipeWithZ) before its memory is released or
// reused: on destruction and whenever another password is assigned over it.
class PasswordText {
public:
    PasswordText() noexcept = default;
    explicit PasswordText(orx::string_t text) noexcept : text_(std::move(text)) {}
    PasswordText(const PasswordText& other) = default;
    PasswordText(PasswordText&& other) noexcept = default;
    PasswordText& operator=(const PasswordText& other);
    PasswordText& operator=(PasswordText&& other) noexcept;
    ~PasswordText() { orx::WipeWithZ(text_); }

    const orx::string_t& text() const noexcept { return text_; }

private:
    orx::string_t text_;
};

// One configured proxy, as the proxy provider hands it to the network module.
struct ProxyRecord {
    orx::string_t host;
    std::uint16_t port = 0;
    // User name for proxy authentication; empty when none.
    orx::string_t login;
    PasswordText password;
    // A _zaf_proxy_auth_t value: 0 automatic, 1 basic, 2 NTLM.
    std::int32_t auth_type = 0;
    // 1: HTTP, the only kind the host program can configure.
    std::int32_t proxy_type = 0;
    // 1 once the host program has stored a proxy, else 0.
    std::int32_t is_set = 0;
};

// The engine's proxy. The host program replaces it at any time while network threads copy it,
// so the record is only ever read or replaced whole, under the lock.
class ProxySettings {
public:
    // The proxy type that Set stores.
    static constexpr std::int32_t kHttpProxy = 1;

    // Texts are allocated through `allocator` (null: malloc).
    explicit ProxySettings(orx::IAllocator* allocator = nullptr) noexcept : allocator_(allocator) {}
    ProxySettings(const ProxySettings&) = delete;
    ProxySettings& operator=(const ProxySettings&) = delete;

    // Replaces the whole record: the host, the port cut to 16 bits, the login and the password
    // (empty when null), the authentication type and the HTTP proxy type, and marks it set. The
    // record changes only when everything is valid: an authentication type other than 0, 1 and 2
    // throws ResultCodeException eInvalidArg "authType has invalid value" before anything is
    // converted; a text that is not UTF-8 throws as qd_sdk::FromUtf8 does.
    void Set(const char* host, int port, const char* login, const char* password, int auth_type);
    // A copy of the record.
    ProxyRecord Get() const;

private:
    orx::IAllocator* allocator_;
    mutable std::mutex mutex_;
    ProxyRecord record_;
};

}  // namespace zafsdk
