// The proxy kinds and authentication schemes that proxy records carry; the SDK's proxy settings
// use the same numbers.
#pragma once

#include <cstdint>

namespace netloom {

// The only proxy kind; a type mask holds it as its only accepted value.
constexpr std::uint32_t kHttpProxyType = 1;

enum ProxyAuthType : std::uint32_t {
    kProxyAuthAuto = 0,
    kProxyAuthBasic = 1,
    kProxyAuthNtlm = 2,
};

}  // namespace netloom
