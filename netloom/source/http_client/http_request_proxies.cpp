// The proxies of a request: the first one chosen from the provider's list or the client's fixed
// proxy, and after an attempt that a proxy refused or could not carry, the scheme the proxy
// offers, new credentials from a prompt, the next proxy of the list or the client's callback;
// each retry restarts the same easy handle. Everything here runs under the request mutex.
#include "http_request.h"

#include <utility>

#include "local_text.h"
#include "netloom/http_result_codes.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "request_identity.h"

namespace netloom {

namespace {

// The HTTP status that asks for a repeat through a proxy. It leads to a retry only by way of the
// client's callback, not with a provider's list.
constexpr std::uint16_t kUseProxy = 305;

// The trace of a retry: lead, the request's id, tail, the proxy.
constexpr const char* kReqLead = "Req ";
constexpr const char* kTryNextProxy = ": try next proxy: ";

// Host, port and proxy type are left out: a prompt is judged only by whether it changed the
// authentication data.
bool SameCredentials(const ProxyServerEntry& left, const ProxyServerEntry& right)
{
    return left.authType == right.authType && left.userName == right.userName &&
           left.password == right.password;
}

void CopyEntry(const ProxyServerEntry& from, ProxyServerEntry& to)
{
    to.host = from.host;
    to.port = from.port;
    to.authType = from.authType;
    to.userName = from.userName;
    // Overwritten first, because the assignment alone could leave the old password readable in
    // released memory.
    orx::WipeWithZ(to.password);
    to.password = from.password;
    to.proxyType = from.proxyType;
}

}  // namespace

// With a provider, entry 0 of its list is used. A failed lookup is only traced, and an empty list
// gives default settings without falling back to the client's fixed proxy.
CurlProxySettings HttpRequest::ChooseFirstProxy()
{
    if (provider_) {
        const orx::result_t resolved =
            provider_->ResolveProxy(url_, kHttpProxyType, params_.RequestTimeOut, &proxies_);
        if (orx::Failed(resolved))
            ORX_TRACE(GetTracer(), orx::kTraceWarning)
                << kHttpTraceTag << "Req " << Id() << ": ResolveProxy failed: "
                << orx::PaddedHexId{static_cast<std::uint32_t>(resolved)};
        return proxies_.empty() ? CurlProxySettings() : CurlProxyFromEntry(proxies_[0]);
    }
    if (owner_) {
        HttpProxySettings settings;
        owner_->GetFixedProxy(settings);
        fixed_proxy_.Own(std::move(settings));
    }
    return CurlProxyFromSettings(fixed_proxy_.get());
}

// The settings are rebuilt on each call, so a scheme, credentials or index changed by a step take
// effect at the next Restart().
CurlProxySettings HttpRequest::ProxyInUse() const
{
    if (provider_)
        return proxy_index_ < proxies_.size() ? CurlProxyFromEntry(proxies_[proxy_index_])
                                              : CurlProxySettings();
    return CurlProxyFromSettings(fixed_proxy_.get());
}

// True means that a follow-up task is scheduled and the request must stay open; false leaves the
// present result as the final one.
bool HttpRequest::RetryThroughProxy()
{
    const bool refused = result_ == orx::sOk && response_.StatusCode == kProxyAuthRequired;
    if (provider_) {
        if (result_ == eHttpProxyNotResolved || result_ == eHttpConnectFailed || refused) {
            if (proxy_index_ >= proxies_.size())
                return false;
            ScheduleTask(&HttpRequest::HandleProxyAuth);
            return true;
        }
        const std::uint16_t status = response_.StatusCode;
        // Only a status from 200 to 399 reports the proxy to the provider: 302 does, while 404 is
        // final too but reports nothing. An entry without a host is not reported.
        if (result_ == orx::sOk && status >= 200 && status < 400 &&
            proxy_index_ < proxies_.size() && !proxies_[proxy_index_].host.empty())
            provider_->UpdateProxy(url_, proxies_[proxy_index_]);
        return false;
    }
    if (result_ != orx::sOk ||
        (response_.StatusCode != kProxyAuthRequired && response_.StatusCode != kUseProxy))
        return false;
    if (!proxy_auth_callback_ && owner_)
        proxy_auth_callback_ = owner_->GetProxyAuthCallback();
    if (!proxy_auth_callback_)
        return false;
    ScheduleTask(&HttpRequest::CallClientProxyCallback);
    return true;
}

// Runs one step under the mutex. A step returns true when a new transfer or a prompt's answer is
// pending, and false when the request should end with its present result. Finish() is called with
// this lock released.
template <class Step>
void HttpRequest::RunProxyStep(Step step)
{
    bool going_on = false;
    {
        std::unique_lock<std::recursive_mutex> lock(request_mutex_);
        try {
            going_on = step();
        } catch (...) {
            // The lock is declared outside the try block, so it is still held here; without this,
            // Finish() would run under the recursive mutex.
            lock.unlock();
            FinishAfterTaskException();
            return;
        }
    }
    if (!going_on)
        Finish();
}

// Starts another attempt with whatever proxy is current, so callers change the index or
// credentials first and test backend_, which is used here unchecked. AddRequest() comes last,
// since the transfer belongs to the engine from then on.
bool HttpRequest::Restart(const char* lead, const char* tail)
{
    // Moving to another proxy does not reset attempts_, unlike prompts_for_proxy_, so this limit
    // spans the whole list.
    if (attempts_ >= kMaxProxyAttempts) {
        ORX_TRACE(GetTracer(), orx::kTraceWarning)
            << kHttpTraceTag << "Req " << Id() << ": no more proxy attempts after " << attempts_;
        // The last attempt's result is the request's.
        return false;
    }
    const CurlProxySettings proxy = ProxyInUse();
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << kHttpTraceTag << lead << Id() << tail << CurlProxyText(proxy);
    curl_easy_setopt(easy_, CURLOPT_URL, ToLocalText(url_).c_str());
    ApplyProxyOptions(easy_, proxy);
    RewindStreams();
    ++attempts_;
    BeginTransfer();
    backend_->AddRequest(easy_, this);
    return true;
}

// An entry with automatic authentication takes its scheme from the response headers, NTLM before
// basic. If both are offered, it restarts with NTLM even without a user name; if only basic is, an
// empty user name prompts first; if neither is, the next proxy is tried.
void HttpRequest::HandleProxyAuth()
{
    RunProxyStep([this] {
        if (proxy_index_ >= proxies_.size())
            return false;
        ProxyServerEntry& entry = proxies_[proxy_index_];
        if (entry.authType == kProxyAuthAuto && backend_) {
            const OfferedProxySchemes offered = FindOfferedProxySchemes(response_.HeaderFields);
            if (offered.ntlm) {
                // The entry is no longer automatic after this, so a further refusal by the same
                // proxy leads to a prompt instead of another scheme choice.
                entry.authType = kProxyAuthNtlm;
                return Restart(kReqLead, kTryNextProxy);
            }
            if (!offered.basic)
                return TryNextProxy();
            entry.authType = kProxyAuthBasic;
            return entry.userName.empty() ? PromptForCredentials()
                                          : Restart(kReqLead, kTryNextProxy);
        }
        // Only a refusal is worth a prompt; after a failed connection or name lookup, new
        // credentials would not help.
        if (result_ == orx::sOk && response_.StatusCode == kProxyAuthRequired && backend_)
            return PromptForCredentials();
        return TryNextProxy();
    });
}

bool HttpRequest::PromptForCredentials()
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << kHttpTraceTag << "Req " << Id() << ": going to prompt user/pwd";
    // Once the prompts for this proxy are used up, the next one is tried.
    if (prompts_for_proxy_ >= kMaxPromptsPerProxy)
        return TryNextProxy();
    ++prompts_for_proxy_;
    ProxyServerEntry& entry = proxies_[proxy_index_];
    if (async_prompt_) {
        orx::objptr_t<ProxyAuthPromptHolder::Made> holder =
            ProxyAuthPromptHolder::Create(static_cast<IProxyAuthPromptCallback*>(this));
        pending_holder_ = holder;
        // Set before the call, so that an answer given from inside it is accepted rather than
        // turned away with eInvalidState.
        awaiting_prompt_ = true;
        const orx::result_t started = async_prompt_->PromptProxyAuthAsync(
            client_tag_, &entry, holder.get(), holder->CancellationSlot());
        if (orx::Succeeded(started))
            return true;
        // No answer will come: go on as for a prompt that failed.
        holder->Detach();
        if (pending_holder_ == holder)
            pending_holder_ = nullptr;
        awaiting_prompt_ = false;
        return AfterPromptFailure(started);
    }
    if (prompt_) {
        // The prompt edits the entry in place, so the earlier credentials are copied for the
        // comparison.
        ProxyServerEntry asked(GetAllocator());
        CopyEntry(entry, asked);
        const orx::result_t prompted = prompt_->PromptProxyAuth(client_tag_, &entry);
        const bool changed = !SameCredentials(asked, entry);
        orx::WipeWithZ(asked.password);
        // The same credentials again would only be refused again.
        if (orx::Succeeded(prompted) && changed)
            return Restart(kReqLead, kTryNextProxy);
    }
    return TryNextProxy();
}

// With three proxies, index 1 moves on to 2; from 2 the answer is false and the index stays. The
// new proxy gets its own count of prompts.
bool HttpRequest::TryNextProxy()
{
    if (proxy_index_ + 1 >= proxies_.size() || !backend_)
        return false;
    ++proxy_index_;
    prompts_for_proxy_ = 0;
    return Restart(kReqLead, kTryNextProxy);
}

orx::result_t HttpRequest::OnCredentials(const ProxyServerEntry* entry)
{
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        // Testing and clearing the flag under one lock lets a single answer through; a second one,
        // or one after a failure report, gets eInvalidState.
        if (!awaiting_prompt_)
            return orx::eInvalidState;
        awaiting_prompt_ = false;
        pending_holder_ = nullptr;
    }
    RunProxyStep([this, entry] {
        // A missing entry ends the request with its present result, though the caller still
        // receives sOk.
        if (!backend_ || !entry || proxy_index_ >= proxies_.size())
            return false;
        CopyEntry(*entry, proxies_[proxy_index_]);
        return Restart("Proxy settings has been updated via async prompt, Req ", kTryNextProxy);
    });
    return orx::sOk;
}

orx::result_t HttpRequest::OnPromptFailed(orx::result_t result)
{
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        if (!awaiting_prompt_)
            return orx::eInvalidState;
        awaiting_prompt_ = false;
    }
    // Run after the block above has released its lock, so that Finish() is not called with that
    // lock held.
    RunProxyStep([this, result] { return AfterPromptFailure(result); });
    return orx::sOk;
}

bool HttpRequest::AfterPromptFailure(orx::result_t result)
{
    pending_holder_ = nullptr;
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << kHttpTraceTag << "Req " << Id() << "Async prompt returns fail code : "
        << orx::HexText(static_cast<std::uint32_t>(result)).c_str() + 2;
    // A cancelled prompt ends the retries, and the request keeps the last attempt's result; other
    // failures move on to the next proxy.
    return backend_ && result != orx::eOperationCancelled && TryNextProxy();
}

void HttpRequest::CallClientProxyCallback()
{
    RunProxyStep([this] {
        if (!backend_ || !proxy_auth_callback_)
            return false;
        const HttpRequestInfo info = Info();
        const orx::result_t answer = proxy_auth_callback_->OnProxyAuthRequired(
            client_.load(), response_.StatusCode, &info, fixed_proxy_.Edit());
        // The callback has edited the settings in place; they are adopted before Restart() reads
        // them through ProxyInUse().
        fixed_proxy_.Adopt();
        // Only sOk itself leads to a retry; another success code finishes the request as well.
        return answer == orx::sOk && Restart(kReqLead, ": try specified proxy: ");
    });
}

void HttpRequest::FinishAfterTaskException()
{
    {
        std::lock_guard<std::recursive_mutex> lock(request_mutex_);
        try {
            // Rethrows the exception being handled in order to sort it by type, so this method may
            // be called only from a catch block; elsewhere the bare throw would terminate the
            // program.
            throw;
        } catch (const NtlmUnavailableException& unavailable) {
            // The request cannot go on at all: that is its outcome, not the proxy's refusal.
            orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
            result_ = unavailable.GetResult();
        } catch (...) {
            orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
        }
    }
    Finish();
}

}  // namespace netloom
