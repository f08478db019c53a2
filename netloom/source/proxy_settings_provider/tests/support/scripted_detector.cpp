/*
 * Gives the tests a detector whose answers are set in advance and whose calls can be inspected
 * afterwards. A test calls Answer, lets the code under test call Detect or SetSettings, possibly
 * on another thread, and then reads the recorded arguments through copying getters. One mutex
 * guards the programmed answer and the recorded lists, while the call count, the gate and the
 * reference count are atomics that need no lock. Proxy builds the entries to answer with, and
 * Described turns a returned list into text for comparison.
 */
#include "scripted_detector.h"

#include <string>

namespace proxy_test {

orx::result_t ScriptedDetector::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    // Interface id 0 yields the same pointer as IProxyDetector. The casts matter because the two
    // base classes sit at different addresses in the object, so each id must get the pointer of
    // its own base.
    if (iid == 0 || iid == netloom::IProxyDetector::interface_id) {
        *out = static_cast<netloom::IProxyDetector*>(this);
    } else if (iid == netloom::IProxyDetectorSettings::interface_id && settings_interface_) {
        *out = static_cast<netloom::IProxyDetectorSettings*>(this);
    } else {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    return orx::sOk;
}

orx::result_t ScriptedDetector::Detect(const orx::string_t& url, std::uint32_t type_mask,
                                       std::uint32_t timeout,
                                       orx::vector_t<netloom::ProxyServerEntry>* proxies)
{
    // The count and the records come before the wait and the mask check, so a test can see a call
    // that is still held, and a call refused for its mask is recorded too.
    ++calls_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        urls_.emplace_back(url.view());
        timeouts_.push_back(timeout);
    }
    // The wait runs with the mutex released. Holding it here would block Answer and the getters
    // until the gate opens.
    if (const orx_test::Gate* gate = hold_)
        gate->Wait();
    if (type_mask != netloom::kHttpProxyType)
        return orx::eInvalidArg;
    // The answer is read after the wait, so an Answer given while the call was held is the one
    // that this call returns. A failed result leaves the caller's list as it was.
    std::lock_guard<std::mutex> lock(mutex_);
    if (orx::Failed(result_))
        return result_;
    proxies->clear();
    for (const netloom::ProxyServerEntry& entry : proxies_)
        proxies->push_back(entry);
    return result_;
}

orx::result_t ScriptedDetector::SetSettings(bool use_ie, bool proxy_for_locals)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.emplace_back(use_ie, proxy_for_locals);
    return orx::sOk;
}

void ScriptedDetector::Answer(orx::result_t result, std::vector<netloom::ProxyServerEntry> proxies)
{
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    proxies_ = std::move(proxies);
}

std::vector<std::u16string> ScriptedDetector::urls() const
{
    // The lock lasts until the return value has been copied, so a Detect on another thread cannot
    // change the list halfway.
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_;
}

std::vector<std::uint32_t> ScriptedDetector::timeouts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
}

std::vector<std::pair<bool, bool>> ScriptedDetector::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

netloom::ProxyServerEntry Proxy(const char16_t* host, std::uint16_t port, const char16_t* user,
                                const char16_t* password, std::uint32_t auth_type)
{
    netloom::ProxyServerEntry entry;
    entry.host = orx::string_t(host);
    entry.port = port;
    entry.userName = orx::string_t(user);
    entry.password = orx::string_t(password);
    entry.authType = auth_type;
    entry.proxyType = netloom::kHttpProxyType;
    return entry;
}

std::vector<std::string> Described(const orx::vector_t<netloom::ProxyServerEntry>& proxies)
{
    auto plain = [](const orx::string_t& text) { return std::string(text.begin(), text.end()); };
    std::vector<std::string> out;
    for (const netloom::ProxyServerEntry& entry : proxies)
        out.push_back(plain(entry.host) + ":" + std::to_string(entry.port) + "/" +
                      plain(entry.userName) + "/" + plain(entry.password) + "/" +
                      std::to_string(entry.authType));
    return out;
}

}  // namespace proxy_test
