/*
 * Decides which proxies serve a URL and remembers each answer. ResolveProxy refuses bad arguments,
 * takes the mutex and, outside direct mode, hands over to Resolve, which looks in the cache under
 * a key made of scheme and host. On a miss it asks the detector in automatic mode, falls back to
 * the configured proxy, adds known credentials and stores the outcome, failures included.
 * SetSettings replaces the settings and empties the cache when answers could change, while
 * UpdateProxy feeds credentials to the cache. The settings, the cache and the held detector are
 * shared by these calls and are used under the mutex.
 */
#include "proxy_settings_provider.h"

#include <typeinfo>

#include "orx/check.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/failed_check_trace.h"
#include "orx/lock_traits.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "orx/url_composer.h"
#include "proxy_url.h"

namespace netloom {
namespace {

// The source position of the provider's checks, as its trace lines show them.
constexpr const char* kProviderSource =
    "netloom/source/proxy_settings_provider/proxy_settings_provider";
// Each check reports one of these positions. The three checks in MakeCacheKey share kCacheKeyLine,
// so their reports do not tell which one failed.
constexpr std::int32_t kResolveTypeMaskLine = 141;
constexpr std::int32_t kNoDetectorLine = 174;
constexpr std::int32_t kModeLine = 211;
constexpr std::int32_t kProxyTypeLine = 224;
constexpr std::int32_t kCacheKeyLine = 324;

constexpr const char* kTag = "proxysp\t";

// Holds a reference only, so it must be used within the trace expression that creates it.
struct Utf8Of {
    const orx::string_t& text;
};

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const Utf8Of& text)
{
    orx::string8_t utf8;
    orx::text::Utf16ToUtf8(text.text.begin(), text.text.end(), utf8, 0);
    return stream << utf8;
}

// User name and password count as well: answers carry the configured credentials, so a changed
// password must make the entries differ for SetSettings to clear the cache.
bool SameEntry(const ProxyServerEntry& a, const ProxyServerEntry& b)
{
    return a.proxyType == b.proxyType && a.host == b.host && a.port == b.port &&
           a.authType == b.authType && a.userName == b.userName && a.password == b.password;
}

}  // namespace

// The provider's mutex, held from construction; Release and Retake bracket the detector call.
class ProxySettingsProvider::MutexHold {
public:
    explicit MutexHold(pthread_mutex_t* mutex) : mutex_(mutex) { orx::detail::LockMutex(mutex_); }
    // A copy would unlock the same mutex a second time on destruction.
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    ~MutexHold()
    {
        // The flag is false when the detector call throws between Release and Retake; the mutex is
        // then no longer held here and must not be unlocked again.
        if (held_)
            orx::detail::UnlockMutex(mutex_);
    }

    void Release() noexcept
    {
        orx::detail::UnlockMutex(mutex_);
        held_ = false;
    }
    void Retake()
    {
        orx::detail::LockMutex(mutex_);
        // Set only after the lock succeeds, so that a throwing LockMutex leaves nothing for the
        // destructor to unlock.
        held_ = true;
    }

private:
    pthread_mutex_t* mutex_;
    bool held_ = true;
};

// The base class is built before the members, so GetTracer() can already be used for checker_.
ProxySettingsProvider::ProxySettingsProvider(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), proxy_(), checker_(GetTracer())
{
}

ProxySettingsProvider::~ProxySettingsProvider()
{
    // No call may still hold the mutex: destroying a locked one is undefined.
    pthread_mutex_destroy(&mutex_);
}

// Arguments are refused before the lock, leaving the old settings untouched. The proxy type must
// be HTTP even in direct mode; an empty host is refused only in fixed mode, because automatic mode
// can do without a configured proxy.
orx::result_t ProxySettingsProvider::SetSettings(const ProxyProviderSettings* settings)
{
    if (!settings || settings->proxy.proxyType != kHttpProxyType ||
        (settings->mode == kProxyModeFixed && settings->proxy.host.empty()))
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        orx::MutexGuard lock(&mutex_);
        // Reduced to bool before the comparison, so that 1 and 2 count as the same setting and do
        // not clear the cache.
        const bool use_ie = settings->useIE != 0;
        const bool proxy_for_locals = settings->proxyForLocals != 0;
        // Answers depend on these four values. When only the lifetimes differ, the cache is not
        // cleared.
        if (settings->mode != mode_ || !SameEntry(settings->proxy, proxy_) ||
            use_ie != use_ie_ || proxy_for_locals != proxy_for_locals_)
            cache_.Clear();
        mode_ = settings->mode;
        proxy_ = settings->proxy;
        use_ie_ = use_ie;
        proxy_for_locals_ = proxy_for_locals;
        cache_.SetTtls(settings->successTtl, settings->credentialsTtl, settings->failureTtl);
        // The flags are passed on only if a detector exists and offers the settings interface.
        // Otherwise the call still succeeds; a missing detector becomes an error only in Resolve.
        if (mode_ == kProxyModeAutomatic) {
            if (IProxyDetector* detector = Detector()) {
                orx::objptr_t<IProxyDetectorSettings> detector_settings;
                if (orx::Succeeded(detector->QueryInterface(
                        IProxyDetectorSettings::interface_id,
                        reinterpret_cast<void**>(detector_settings.Ref()))))
                    detector_settings->SetSettings(use_ie_, proxy_for_locals_);
            }
        }
        TraceSettings();
        return orx::sOk;
    });
}

orx::result_t ProxySettingsProvider::GetSettings(ProxyProviderSettings* settings)
{
    if (!settings)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        orx::MutexGuard lock(&mutex_);
        settings->mode = mode_;
        settings->proxy = proxy_;
        settings->useIE = use_ie_ ? 1 : 0;
        settings->proxyForLocals = proxy_for_locals_ ? 1 : 0;
        cache_.GetTtls(settings->successTtl, settings->credentialsTtl, settings->failureTtl);
        return orx::sOk;
    });
}

// Called by SetSettings with the mutex held. Of the credentials, only "with" or "without" reaches
// the trace, judged by the user name.
void ProxySettingsProvider::TraceSettings()
{
    std::uint32_t success = 0;
    std::uint32_t credentials = 0;
    std::uint32_t failure = 0;
    cache_.GetTtls(success, credentials, failure);
    ORX_TRACE(GetTracer(), orx::kTraceImportant)
        << kTag << "Settings: mode: " << static_cast<std::int32_t>(mode_) << ", proxy: '"
        << Utf8Of{proxy_.host} << "' " << (proxy_.userName.empty() ? "without" : "with")
        << " creds, IE: " << (use_ie_ ? "1" : "0") << ", local: "
        << (proxy_for_locals_ ? "1" : "0") << ", timeouts: " << success << "/" << credentials
        << "/" << failure;
}

IProxyDetector* ProxySettingsProvider::Detector()
{
    // A failed lookup is not remembered: detector_ stays null and the next call asks the locator
    // again.
    if (!detector_) {
        void* service = nullptr;
        if (orx::Succeeded(GetServiceLocator()->GetInterface(IProxyDetector::service_id, 0,
                                                             &service)) &&
            service)
            *detector_.Ref() = static_cast<IProxyDetector*>(service);
    }
    return detector_.get();
}

void ProxySettingsProvider::MakeCacheKey(const orx::string_t& url, orx::string_t& host,
                                         orx::string_t& key) const
{
    orx::Check(!url.empty(), kProviderSource, kCacheKeyLine);
    const char16_t* start = UrlTextStart(url);
    // A text of just "url:" passes the first check, but nothing follows the prefix.
    orx::Check(start != url.end(), kProviderSource, kCacheKeyLine);
    orx::network::UrlComponents parts;
    orx::network::ParseUrl(start, url.end(), parts);
    orx::Check(!parts.host.empty(), kProviderSource, kCacheKeyLine);
    host.assign(parts.host.begin, parts.host.size());
    // Static because UrlRange keeps pointers into it; the range ends at 4 to leave out the
    // terminating zero.
    static constexpr char16_t kHttp[] = u"http";
    orx::network::UrlComponents scheme_and_host;
    scheme_and_host.scheme = parts.scheme.empty()
                                 ? orx::network::UrlRange{kHttp, kHttp + 4}
                                 : parts.scheme;
    scheme_and_host.host = parts.host;
    orx::network::ComposeUrl(scheme_and_host, key);
}

bool ProxySettingsProvider::IsLocalHost(const orx::string_t& host) const
{
    orx::string_t reason;
    return checker_.IsLocalAddress(host, reason);
}

// Entries that already have a user name keep their own credentials, and those for another host or
// port get none. The three fields are copied together so that they stay consistent.
void ProxySettingsProvider::LendCredentials(ProxyList& proxies) const
{
    if (proxy_.userName.empty())
        return;
    for (ProxyServerEntry& entry : proxies) {
        if (entry.userName.empty() && entry.host == proxy_.host && entry.port == proxy_.port) {
            entry.authType = proxy_.authType;
            entry.userName = proxy_.userName;
            entry.password = proxy_.password;
        }
    }
}

orx::result_t ProxySettingsProvider::ResolveProxy(const orx::string_t& url,
                                                  std::uint32_t type_mask, std::uint32_t timeout,
                                                  ProxyList* proxies)
{
    // An exact comparison: a mask with further bits beside HTTP is refused too.
    if (type_mask != kHttpProxyType) {
        orx::TraceFailedBoolCheck(GetTracer(), kProviderSource, kResolveTypeMaskLine,
                         "typeMask == proxy_type::HTTP");
        return orx::eInvalidArg;
    }
    if (!proxies)
        return orx::eInvalidArg;
    // Cleared before anything can fail, so the caller's old entries do not pass for an answer. In
    // direct mode success with an empty list is the answer.
    proxies->clear();
    try {
        // Lives inside the try block, so an exception unlocks the mutex before the handler traces
        // it and turns it into a result code.
        MutexHold hold(&mutex_);
        if (mode_ == kProxyModeDirect)
            return orx::sOk;
        return Resolve(url, timeout, *proxies, hold);
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kTag);
    }
}

orx::result_t ProxySettingsProvider::Resolve(const orx::string_t& url, std::uint32_t timeout,
                                             ProxyList& proxies, MutexHold& hold)
{
    // Direct mode has already returned in ResolveProxy. SetSettings stores the mode as given, so a
    // value other than these two is caught here.
    orx::Check(mode_ == kProxyModeFixed || mode_ == kProxyModeAutomatic, kProviderSource,
               kModeLine);
    orx::string_t host;
    orx::string_t key;
    MakeCacheKey(url, host, key);
    bool succeeded = false;
    if (cache_.Find(key, succeeded, proxies)) {
        ORX_TRACE(GetTracer(), orx::kTraceDebug)
            << kTag << "Proxy resolved (cache hit): url: '" << UrlForTrace(url)
            << "', proxies: " << TracedProxyList{proxies}
            << ", res: " << (succeeded ? "succeeded" : "failed");
        // The cache keeps only success or failure, not the code: the first caller gets the
        // detector's own error, later ones get eInvalidResult.
        return succeeded ? orx::sOk : orx::eInvalidResult;
    }
    orx::result_t result = orx::sOk;
    bool detected = false;
    if (mode_ == kProxyModeAutomatic) {
        // A reference of its own keeps the detector alive while the mutex is free.
        orx::objptr_t<IProxyDetector> detector(Detector());
        // Throws even when a proxy is configured: the fallback below covers a failed detection,
        // not a missing detector.
        orx::Check(detector.get() != nullptr, kProviderSource, kNoDetectorLine);
        // Detection may take as long as the timeout, and other calls go on meanwhile. SetSettings
        // can run in that gap, so member values read before it may be out of date after Retake.
        hold.Release();
        result = detector->Detect(url, kHttpProxyType, timeout, &proxies);
        hold.Retake();
        detected = orx::Succeeded(result);
        if (detected)
            LendCredentials(proxies);
    }
    // Reached in fixed mode and after a failed detection. The error is then replaced by success,
    // even if a local host leaves the list empty. A successful detection is final: an empty list
    // from the detector does not bring in the configured proxy.
    if (!detected && !proxy_.host.empty()) {
        result = orx::sOk;
        if (proxy_for_locals_ || !IsLocalHost(host))
            proxies.push_back(proxy_);
    }
    // Must come before Store, so that the remembered list has the credentials too; a hit returns
    // above without passing this step.
    cache_.ApplyCredentials(proxies);
    cache_.Store(key, orx::Succeeded(result), proxies);
    ORX_TRACE(GetTracer(), orx::kTraceDebug)
        << kTag << "Proxy resolved (cache miss): url: '" << UrlForTrace(url)
        << "', proxies: " << TracedProxyList{proxies} << ", res: "
        << orx::HexText(static_cast<std::uint32_t>(result));
    return result;
}

// Returns sFalse, still a success code, when the cache did not take the credentials.
orx::result_t ProxySettingsProvider::UpdateProxy(const orx::string_t&,
                                                 const ProxyServerEntry& proxy)
{
    if (proxy.proxyType != kHttpProxyType) {
        orx::TraceFailedBoolCheck(GetTracer(), kProviderSource, kProxyTypeLine,
                         "proxy.proxyType == proxy_type::HTTP");
        return orx::eInvalidArg;
    }
    return orx::CallGuarded([&] {
        orx::MutexGuard lock(&mutex_);
        const bool stored = cache_.UpdateCredentials(proxy);
        ORX_TRACE(GetTracer(), orx::kTraceDebug)
            << kTag << "Update proxy: " << TracedProxy{proxy};
        return stored ? orx::sOk : orx::sFalse;
    });
}

orx::result_t ProxySettingsProvider::InvalidateCache()
{
    return orx::CallGuarded([&] {
        orx::MutexGuard lock(&mutex_);
        // Settings and the held detector stay as they are, so the next resolution simply starts
        // with a miss.
        cache_.Clear();
        ORX_TRACE(GetTracer(), orx::kTraceDebug) << kTag << "Cache has been invalidated";
        return orx::sOk;
    });
}

}  // namespace netloom
