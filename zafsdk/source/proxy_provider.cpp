/*
 * Hands the configured proxy to the network module and turns its failure reports into SDK events
 * for the host program. ResolveProxy and PromptProxyAuth each take a fresh copy of the engine's
 * proxy record and write it out through FillEntry, so new settings count from the next call on.
 * The two failure reports run inside EventOperation, which turns an exception into a result code,
 * while the success reports only write a trace line.
 */
#include "zafsdk/source/proxy_provider.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/trace_message.h"
#include "orx/wipe_text.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/sdk_event.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

// Copies by pointer and length, so the target keeps its own string object and no terminator is
// relied on.
void CopyText(const orx::string_t& from, orx::string_t& to) { to.assign(from.data(), from.size()); }

// The entry may hold an earlier password: it is wiped before the configured one is copied over
// it, so that no tail of a longer one stays behind the new text and no block that held one is
// freed unwiped.
void FillEntry(const ProxyRecord& configured, ProxyEntry& entry)
{
    CopyText(configured.host, entry.host);
    entry.port = configured.port;
    CopyText(configured.login, entry.userName);
    orx::WipeWithZ(entry.password);
    CopyText(configured.password.text(), entry.password);
    entry.authType = static_cast<std::uint32_t>(configured.auth_type);
    entry.proxyType = static_cast<std::uint32_t>(configured.proxy_type);
}

}  // namespace

IProxyProvider* ProxyProvider::Create(Engine& engine)
{
    return orx::SimpleObjectFactory::New<ProxyProvider>(engine);
}

ProxyProvider::ProxyProvider(Engine& engine) : ObjectRootEx(engine.locator()), engine_(engine) {}

orx::result_t ProxyProvider::ResolveProxy(const netloom::ProxyTarget&, std::uint32_t type_mask,
                                          orx::vector_t<ProxyEntry>* proxies)
{
    if (!proxies)
        return orx::eInvalidArg;
    try {
        const ProxyRecord configured = engine_.settings().proxy.Get();
        if (!configured.is_set)
            return orx::sOk;
        const auto proxy_type = static_cast<std::uint32_t>(configured.proxy_type);
        // Types are bits of the mask: a configured type 1 passes mask 3 (1 & 3 = 1) and fails mask
        // 2 (1 & 2 = 0). Automatic authentication skips the test.
        if (configured.auth_type != ZAF_PROXY_AUTH_AUTO && (proxy_type & type_mask) == 0) {
            ORX_TRACE(GetTracer(), orx::kTraceError)
                << "ResolveProxy: supported proxy types " << type_mask
                << " not contain proxy type " << proxy_type;
            return orx::eUnexpected;
        }
        // The entry is filled completely before it joins the list, so an exception while filling
        // it leaves the list as it was.
        ProxyEntry entry(proxies->allocator());
        FillEntry(configured, entry);
        proxies->push_back(std::move(entry));
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, "ResolveProxy: ");
    }
}

template <class Body>
orx::result_t ProxyProvider::EventOperation(const char* operation, Body&& body) noexcept
{
    // Whatever the body throws gives the same code here, unlike in ResolveProxy, where the code
    // comes from the exception itself.
    try {
        body();
        return orx::sOk;
    } catch (...) {
        ORX_TRACE(GetTracer(), orx::kTraceError) << operation << ": exception in callback";
        return orx::eUnexpected;
    }
}

void ProxyProvider::RaiseEvent(std::int32_t code, const char* text)
{
    SdkEvent event(code, text);
    engine_.settings().event_callback.Invoke(GetTracer(), engine_.handle(), event);
}

orx::result_t ProxyProvider::PromptProxyAuth(ProxyEntry* entry)
{
    if (!entry)
        return orx::eInvalidArg;
    // The event goes out first and the record is read afterwards, so settings that the host
    // program stores from within its callback already reach this entry. If raising the event
    // throws, the entry stays untouched.
    return EventOperation("PromptProxyAuth", [&] {
        RaiseEvent(PROXY_AUTHORIZATION_FAILED, "Proxy authorization failed");
        // The configured credentials are what the network module tries next, set or not; the
        // record is copied whole under its own lock.
        FillEntry(engine_.settings().proxy.Get(), *entry);
    });
}

orx::result_t ProxyProvider::StoreFailedConnect()
{
    return EventOperation("StoreFailedConnect",
                          [&] { RaiseEvent(PROXY_CONNECTION_FAILED, "Proxy connection failed"); });
}

orx::result_t ProxyProvider::StoreSucceedProxyAuth(const ProxyEntry& entry)
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "StoreSucceedProxyAuth: successfully connected via proxy to "
        << qd_sdk::ToUtf8String(entry.host).c_str() << ":" << static_cast<std::uint32_t>(entry.port);
    return orx::sOk;
}

orx::result_t ProxyProvider::StoreSucceedDirectConnect(const ProxyEntry& entry)
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "StoreSucceedDirectConnect: successfully direct connected to "
        << qd_sdk::ToUtf8String(entry.host).c_str() << ":" << static_cast<std::uint32_t>(entry.port);
    return orx::sOk;
}

}  // namespace zafsdk
