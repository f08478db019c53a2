/*
 * Decides whether a URL is reached directly and wraps that decision in a task that can run on
 * another thread. ProxyDetectionTask::Run calls DetectWithImpersonation, which changes the
 * thread's identity around DetectProxy and turns exceptions into result codes. The task keeps the
 * code and the list until GetResult hands them out. Prepare must come before Run, and Run must
 * have ended before GetResult gives a detection's result.
 */
#include "proxy_detection.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "orx/url_parser.h"
#include "proxy_url.h"

namespace netloom {
namespace {

// The throw site of a failed impersonation, as its trace text shows it.
constexpr std::int32_t kImpersonateLine = 43;
// The throw site of a failed revert.
constexpr std::int32_t kRevertLine = 133;

}  // namespace

ProxyDetectorImpl::ProxyDetectorImpl(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), checker_(GetTracer())
{
}

orx::result_t ProxyDetectorImpl::Run(std::int32_t)
{
    return orx::sOk;
}

// Traces the URL as it stands, without UrlForTrace, so it may be called only when the URL has no
// text after its prefix.
void ProxyDetectorImpl::TraceEmptyAddress(const orx::string_t& url) const
{
    orx::string8_t text;
    orx::text::Utf16ToUtf8(url.begin(), url.end(), text, 0);
    ORX_TRACE(GetTracer(), orx::kTraceDebug)
        << "Direct connection is used for empty address '" << text << "'";
}

orx::result_t ProxyDetectorImpl::DetectProxy(const orx::string_t& url, bool, bool proxy_for_locals,
                                             ProxyList& proxies) const
{
    // Nothing below adds to the list, so it is empty on each way out; only the result code tells a
    // direct connection from a failed detection.
    proxies.clear();
    const char16_t* start = UrlTextStart(url);
    if (start == url.end()) {
        // Empty, or the prefix alone: nothing in it can be secret.
        TraceEmptyAddress(url);
        return orx::sOk;
    }
    orx::network::UrlComponents parts;
    orx::network::ParseUrl(start, url.end(), parts);
    if (parts.host.empty()) {
        ORX_TRACE(GetTracer(), orx::kTraceDebug)
            << "Direct connection is used for empty address '" << UrlForTrace(url) << "'";
        return orx::sOk;
    }
    // The local test resolves the host name, so with proxy_for_locals set no lookup is made here
    // and a local host ends like any other.
    if (!proxy_for_locals) {
        const orx::string_t host(parts.host.begin, parts.host.size());
        orx::string_t reason;
        if (checker_.IsLocalAddress(host, reason)) {
            orx::string8_t reason_text;
            orx::text::Utf16ToUtf8(reason.begin(), reason.end(), reason_text, 0);
            ORX_TRACE(GetTracer(), orx::kTraceDebug)
                << "Direct connection is used for local address '" << UrlForTrace(url) << "' ("
                << reason_text << ")";
            return orx::sOk;
        }
    }
    ORX_TRACE(GetTracer(), orx::kTraceDebug)
        << "Warning: automatic proxy detection is not implemented";
    ORX_TRACE(GetTracer(), orx::kTraceDebug)
        << "Failed to detect proxy server address automatically, direct connection is used for '"
        << UrlForTrace(url) << "'";
    // Not a success: a provider then falls back to the proxy it was configured with.
    return orx::eNotImplemented;
}

orx::result_t DetectWithImpersonation(orx::IServiceLocator* locator,
                                      const ProxyDetectorImpl& detector,
                                      const ImpersonationServices& services,
                                      const orx::string_t& url, bool use_ie,
                                      bool proxy_for_locals, ProxyList& proxies) noexcept
{
    try {
        ImpersonationHelper helper(nullptr, services);
        const orx::result_t impersonated = helper.Impersonate();
        // Thrown inside this try, so the handler below traces it and returns its code. Detection
        // has not begun and the list is untouched.
        if (orx::Failed(impersonated))
            throw orx::CheckResultFailedException(kImpersonationHelperSource, kImpersonateLine,
                                                  impersonated);
        const orx::result_t result =
            detector.DetectProxy(url, use_ie, proxy_for_locals, proxies);
        // Reverted explicitly before the return, because a failure here must still be able to
        // replace the detection's result.
        if (helper.IsImpersonated()) {
            const orx::result_t reverted = helper.Revert();
            if (orx::Failed(reverted))
                throw orx::CheckResultFailedException(kProxyDetectorSource, kRevertLine, reverted)
                    << "The detection thread could not act as the process again";
        }
        return result;
    } catch (...) {
        // Also catches what DetectProxy throws, such as UrlSyntaxError for a refused URL. The
        // function is noexcept, so an exception that got past would end the process.
        return orx::TraceExceptionWithLocator(locator, nullptr);
    }
}

ProxyDetectionTask::ProxyDetectionTask(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), url_(), proxies_()
{
}

// Takes copies, so a later change of the detector's settings does not reach a task that is already
// queued.
void ProxyDetectionTask::Prepare(ProxyDetectorImpl* detector,
                                 const ImpersonationServices& services, const orx::string_t& url,
                                 bool use_ie, bool proxy_for_locals)
{
    detector_ = detector;
    services_ = services;
    url_ = url;
    use_ie_ = use_ie;
    proxy_for_locals_ = proxy_for_locals;
}

orx::result_t ProxyDetectionTask::Run(std::int32_t)
{
    // Without an implementation there is nothing to do: Prepare was not called, or an earlier run
    // has dropped it. The stored result stays, and sOk says nothing about the detection.
    if (!detector_)
        return orx::sOk;
    {
        const ImpersonationServices services = services_;
        result_ = DetectWithImpersonation(GetServiceLocator(), *detector_, services, url_,
                                          use_ie_, proxy_for_locals_, proxies_);
    }
    detector_.reset();
    return orx::sOk;
}

// Takes no lock, so it must not overlap Run. The list is replaced even when the result is a
// failure.
orx::result_t ProxyDetectionTask::GetResult(ProxyList& proxies) const
{
    proxies = proxies_;
    return result_;
}

}  // namespace netloom
