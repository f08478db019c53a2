/*
 * Keeps proxy answers in three linked maps: answers by key, proxies by host and port, and an index
 * of answers by expiry. Answers hold iterators to shared proxies and the index holds iterators to
 * answers, so Remove gives back an answer's proxies before erasing it. Find, Store,
 * ApplyCredentials and UpdateCredentials read the clock once and pass that reading to Expire
 * before they look anything up.
 */
#include "proxy_cache.h"

#include <time.h>

#include <algorithm>

namespace netloom {

std::uint32_t MonotonicMilliseconds() noexcept
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    // The cast keeps the low 32 bits, so the count starts over at 4294967296: 4294968 seconds make
    // 4294968000 and read as 704.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

ProxyCache::ProxyCache(Clock clock) : clock_(clock), last_sweep_(clock()) {}

// New lifetimes reach only what is stored afterwards: a cached answer keeps its expiry, and stored
// credentials keep their own copy of the lifetime.
void ProxyCache::SetTtls(std::uint32_t success, std::uint32_t credentials, std::uint32_t failure)
{
    success_ttl_ = success;
    credentials_ttl_ = credentials;
    failure_ttl_ = failure;
}

void ProxyCache::GetTtls(std::uint32_t& success, std::uint32_t& credentials,
                         std::uint32_t& failure) const
{
    success = success_ttl_;
    credentials = credentials_ttl_;
    failure = failure_ttl_;
}

void ProxyCache::ApplyStored(CachedProxy& cached, ProxyServerEntry& entry, std::uint32_t now)
{
    if (cached.credentialsTtl == 0)
        return;
    // Unsigned subtraction gives the age even across a wrap: stored at 4294967290 and read at 10,
    // the age is 16.
    if (now - cached.credentialsTime < cached.credentialsTtl) {
        entry.authType = cached.authType;
        entry.userName = cached.userName;
        entry.password = cached.password;
        return;
    }
    // Credentials that ran out are forgotten, and the caller's entry stays as it came in. Lifetime
    // 0 marks that none are stored.
    cached.authType = kProxyAuthAuto;
    cached.userName.clear();
    orx::WipeWithZ(cached.password);
    cached.password.clear();
    cached.credentialsTime = now;
    cached.credentialsTtl = 0;
}

bool ProxyCache::Find(const orx::string_t& key, bool& succeeded, ProxyList& proxies)
{
    const std::uint32_t now = clock_();
    Expire(now);
    const UrlMap::iterator found = urls_.find(key);
    if (found == urls_.end())
        return false;
    succeeded = found->second.succeeded;
    for (ProxyMap::iterator cached : found->second.proxies) {
        // The credentials go into the copy, so the cached entry keeps its first content and is
        // returned unchanged again once they run out.
        proxies.push_back(cached->second.entry);
        ApplyStored(cached->second, proxies[proxies.size() - 1], now);
    }
    return true;
}

void ProxyCache::Store(const orx::string_t& key, bool succeeded, const ProxyList& proxies)
{
    const std::uint32_t now = clock_();
    Expire(now);
    const std::uint32_t lifetime = succeeded ? success_ttl_ : failure_ttl_;
    if (lifetime == 0)
        return;
    const std::uint32_t expiry = now + lifetime;
    const auto [stored, inserted] = urls_.try_emplace(key);
    if (!inserted)
        return;
    UrlEntry& entry = stored->second;
    entry.succeeded = succeeded;
    entry.expiry = expiry;
    try {
        // With the room reserved, push_back cannot throw, so each counted use is also in the list
        // and the handler below gives back exactly what was taken.
        entry.proxies.reserve(proxies.size());
        for (const ProxyServerEntry& proxy : proxies) {
            ProxyMap::iterator cached = proxies_.find(ProxyKey{proxy.host, proxy.port});
            if (cached == proxies_.end()) {
                cached = proxies_.emplace(ProxyKey{proxy.host, proxy.port}, CachedProxy(proxy))
                             .first;
                cached->second.credentialsTime = now;
            }
            entry.proxies.push_back(cached);
            ++cached->second.useCount;
        }
        // The last step that can throw: if it fails, the index holds nothing to undo.
        entry.indexed = expiries_.emplace(expiry, stored);
    } catch (...) {
        // Out of memory: the answer is not cached, and what it already holds is given back.
        ReleaseProxies(entry);
        urls_.erase(stored);
        throw;
    }
}

void ProxyCache::ApplyCredentials(ProxyList& proxies)
{
    const std::uint32_t now = clock_();
    Expire(now);
    for (ProxyServerEntry& proxy : proxies) {
        const ProxyMap::iterator cached = proxies_.find(ProxyKey{proxy.host, proxy.port});
        if (cached != proxies_.end())
            ApplyStored(cached->second, proxy, now);
    }
}

bool ProxyCache::UpdateCredentials(const ProxyServerEntry& entry)
{
    const std::uint32_t now = clock_();
    Expire(now);
    if (credentials_ttl_ == 0)
        return false;
    const ProxyMap::iterator cached = proxies_.find(ProxyKey{entry.host, entry.port});
    if (cached == proxies_.end())
        return false;
    CachedProxy& proxy = cached->second;
    proxy.userName = entry.userName;
    // Wiped first, because the assignment may free the old buffer.
    orx::WipeWithZ(proxy.password);
    proxy.password = entry.password;
    proxy.authType = entry.authType;
    proxy.credentialsTime = now;
    proxy.credentialsTtl = credentials_ttl_;
    return true;
}

void ProxyCache::Clear()
{
    expiries_.clear();
    urls_.clear();
    proxies_.clear();
    last_sweep_ = clock_();
}

void ProxyCache::Expire(std::uint32_t now)
{
    if (last_sweep_ > now) {
        // The count wrapped, or the clock failed and read 0.
        Remove(expiries_.lower_bound(last_sweep_), expiries_.end());
        // What is left expires after the wrap. The next sweep starts at the earliest of it, or
        // now when that lies ahead: a sweep mark ahead of the clock would read as one more wrap
        // and drop those entries before their time.
        last_sweep_ = expiries_.empty() ? now : std::min(expiries_.begin()->first, now);
    }
    if (now > last_sweep_) {
        // Takes expiries from the last sweep up to now, both included. Keys below the mark lie
        // after the next wrap and must stay: an answer stored at 4294967000 for 300000 expires at
        // 299704.
        Remove(expiries_.lower_bound(last_sweep_), expiries_.upper_bound(now));
        last_sweep_ = now;
    }
}

void ProxyCache::Remove(ExpiryIndex::iterator first, ExpiryIndex::iterator last)
{
    while (first != last) {
        const UrlMap::iterator url = first->second;
        ReleaseProxies(url->second);
        urls_.erase(url);
        first = expiries_.erase(first);
    }
}

void ProxyCache::ReleaseProxies(UrlEntry& entry)
{
    for (ProxyMap::iterator cached : entry.proxies) {
        // A proxy named twice in one list is counted and released twice. With its last use the
        // proxy goes, and its stored credentials too.
        if (--cached->second.useCount == 0)
            proxies_.erase(cached);
    }
    entry.proxies.clear();
}

}  // namespace netloom
