// One proxy detection: the detector's implementation object with the detection rules, and the
// task that runs one detection on the detector's pool (or on the caller's thread), acting as the
// user of the impersonation services while it detects. On this platform automatic detection is
// not implemented: every detection ends with an empty list, a direct connection, and only local
// and empty addresses count as decided.
#pragma once

#include <cstdint>

#include "impersonation_helper.h"
#include "local_address_checker.h"
#include "orx/interface_list.h"
#include "orx/irunnable.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "proxy_trace_forms.h"

namespace netloom {

// The source name of the detector's check records and exceptions.
inline constexpr const char* kProxyDetectorSource =
    "netloom/source/proxy_settings_provider/proxy_detector";

class ProxyDetectorImpl : public orx::IRunnable,
                          public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // Does nothing: the detection is DetectProxy.
    orx::result_t Run(std::int32_t context) override;

    // Empties `proxies` and decides on the URL: 0 for an empty address and, with
    // `proxy_for_locals` false, for a local host (both reached directly); eNotImplemented for
    // any other URL, whose proxies cannot be detected here. Throws UrlSyntaxError for a URL the
    // parser refuses, std::bad_cast for a host the locale cannot write.
    orx::result_t DetectProxy(const orx::string_t& url, bool use_ie, bool proxy_for_locals,
                              ProxyList& proxies) const;

protected:
    explicit ProxyDetectorImpl(orx::IServiceLocator* locator);
    ~ProxyDetectorImpl() = default;

private:
    void TraceEmptyAddress(const orx::string_t& url) const;

    LocalAddressChecker checker_;
};

// Acts as the user of `services` (when there are any), detects, and acts as the process again:
// the detection's result, or the code of what failed (traced through the locator's tracer at
// level 300). A revert that fails fails the detection, so that no result is taken from a
// thread whose identity is in doubt.
orx::result_t DetectWithImpersonation(orx::IServiceLocator* locator,
                                      const ProxyDetectorImpl& detector,
                                      const ImpersonationServices& services,
                                      const orx::string_t& url, bool use_ie,
                                      bool proxy_for_locals, ProxyList& proxies) noexcept;

class ProxyDetectionTask : public orx::IRunnable,
                           public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // What the detection needs, copied from the detector. Throws std::bad_alloc.
    void Prepare(ProxyDetectorImpl* detector, const ImpersonationServices& services,
                 const orx::string_t& url, bool use_ie, bool proxy_for_locals);
    // Runs the detection once and drops the implementation.
    orx::result_t Run(std::int32_t context) override;
    // Replaces `proxies` with the detected list: the detection's result, eNotReady when it has
    // not run (it was cancelled).
    orx::result_t GetResult(ProxyList& proxies) const;

protected:
    explicit ProxyDetectionTask(orx::IServiceLocator* locator);
    ~ProxyDetectionTask() = default;

private:
    orx::objptr_t<ProxyDetectorImpl> detector_;
    ImpersonationServices services_;
    orx::string_t url_;
    bool use_ie_ = true;
    bool proxy_for_locals_ = false;
    orx::result_t result_ = orx::eNotReady;
    ProxyList proxies_;
};

}  // namespace netloom
