// The proxy settings provider's cache: the answer of each resolution per cache key (scheme and
// host) for a lifetime, successes and failures with lifetimes of their own, and credentials that
// worked with a proxy for a shorter time, lent to every answer that names that proxy. Times are
// milliseconds of the monotonic clock in a 32-bit count that wraps. Expiry is incremental: each
// operation first drops the entries whose time has come. Not thread-safe: the provider's mutex
// guards it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "orx/wipe_text.h"
#include "proxy_trace_forms.h"

namespace netloom {

// The monotonic clock in milliseconds, wrapping; 0 when the clock cannot be read.
std::uint32_t MonotonicMilliseconds() noexcept;

class ProxyCache {
public:
    using Clock = std::uint32_t (*)();

    static constexpr std::uint32_t kDefaultSuccessTtl = 300000;
    static constexpr std::uint32_t kDefaultCredentialsTtl = 60000;
    static constexpr std::uint32_t kDefaultFailureTtl = 300000;

    explicit ProxyCache(Clock clock = &MonotonicMilliseconds);
    ProxyCache(const ProxyCache&) = delete;
    ProxyCache& operator=(const ProxyCache&) = delete;

    // The answer cached under `key`, appended to `proxies` with any stored credentials that
    // are still valid; false (and nothing changed) when none is cached.
    bool Find(const orx::string_t& key, bool& succeeded, ProxyList& proxies);
    // Caches the answer for its lifetime (nothing when that is 0). An answer already cached
    // under the key stays.
    void Store(const orx::string_t& key, bool succeeded, const ProxyList& proxies);
    // Stored credentials that are still valid go into the entries of the proxies they are for.
    void ApplyCredentials(ProxyList& proxies);
    // Stores the entry's credentials for its proxy; false when credentials are not kept
    // (lifetime 0) or no cached answer names the proxy.
    bool UpdateCredentials(const ProxyServerEntry& entry);
    void Clear();

    void SetTtls(std::uint32_t success, std::uint32_t credentials, std::uint32_t failure);
    void GetTtls(std::uint32_t& success, std::uint32_t& credentials,
                 std::uint32_t& failure) const;

private:
    struct ProxyKey {
        orx::string_t host;
        std::uint16_t port;

        bool operator<(const ProxyKey& other) const
        {
            const int order = host.compare(other.host);
            return order != 0 ? order < 0 : port < other.port;
        }
    };

    struct CachedProxy {
        explicit CachedProxy(const ProxyServerEntry& first) : entry(first) {}
        CachedProxy(const CachedProxy&) = default;
        // A stored password never reaches freed memory in the clear.
        ~CachedProxy() { orx::WipeWithZ(password); }

        // The entry as first stored.
        ProxyServerEntry entry;
        // URL entries that point at it.
        std::int32_t useCount = 0;
        // Credentials stored by UpdateCredentials; credentialsTtl 0: none.
        std::uint32_t authType = kProxyAuthAuto;
        orx::string_t userName;
        orx::string_t password;
        std::uint32_t credentialsTime = 0;
        std::uint32_t credentialsTtl = 0;
    };

    using ProxyMap = std::map<ProxyKey, CachedProxy>;
    struct UrlEntry;
    using UrlMap = std::map<orx::string_t, UrlEntry>;
    using ExpiryIndex = std::multimap<std::uint32_t, UrlMap::iterator>;

    struct UrlEntry {
        bool succeeded = false;
        std::vector<ProxyMap::iterator> proxies;
        std::uint32_t expiry = 0;
        ExpiryIndex::iterator indexed;
    };

    void Expire(std::uint32_t now);
    // Removes the URL entries indexed in [first, last).
    void Remove(ExpiryIndex::iterator first, ExpiryIndex::iterator last);
    void ReleaseProxies(UrlEntry& entry);
    // Writes the still valid credentials of `cached` into `entry`, or forgets expired ones.
    static void ApplyStored(CachedProxy& cached, ProxyServerEntry& entry, std::uint32_t now);

    Clock clock_;
    std::uint32_t success_ttl_ = kDefaultSuccessTtl;
    std::uint32_t credentials_ttl_ = kDefaultCredentialsTtl;
    std::uint32_t failure_ttl_ = kDefaultFailureTtl;
    ProxyMap proxies_;
    UrlMap urls_;
    ExpiryIndex expiries_;
    std::uint32_t last_sweep_;
};

}  // namespace netloom
