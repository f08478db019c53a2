// A proxy detector double for the provider's tests: Detect answers a programmed result and,
// when that is not negative, a programmed list; it counts its calls, records the URLs and the
// settings it was given, and can hold a call until the test opens a gate. It lives on the
// test's stack: its count destroys nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "netloom/iproxy_detector.h"
#include "orx_test/gate.h"

namespace proxy_test {

// The classes of the proxy component.
constexpr orx::clsid_t kDetectorClassId = 0xB4CB1E28;
constexpr orx::clsid_t kProviderClassId = 0x38255634;

class ScriptedDetector final : public netloom::IProxyDetector,
                               public netloom::IProxyDetectorSettings {
public:
    ScriptedDetector() = default;
    ScriptedDetector(const ScriptedDetector&) = delete;
    ScriptedDetector& operator=(const ScriptedDetector&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t Detect(const orx::string_t& url, std::uint32_t type_mask, std::uint32_t timeout,
                         orx::vector_t<netloom::ProxyServerEntry>* proxies) override;
    orx::result_t SetSettings(bool use_ie, bool proxy_for_locals) override;

    // What the next calls answer.
    void Answer(orx::result_t result, std::vector<netloom::ProxyServerEntry> proxies = {});
    // Detect waits for `gate` (after counting the call) while it is set.
    void HoldOn(const orx_test::Gate* gate) { hold_ = gate; }
    // Without IProxyDetectorSettings, as a detector that takes no settings.
    void AnswerNoSettings() { settings_interface_ = false; }

    int calls() const { return calls_; }
    std::vector<std::u16string> urls() const;
    std::vector<std::uint32_t> timeouts() const;
    std::vector<std::pair<bool, bool>> settings() const;
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<int> calls_{0};
    std::atomic<const orx_test::Gate*> hold_{nullptr};
    std::atomic<bool> settings_interface_{true};
    orx::result_t result_ = orx::sOk;
    std::vector<netloom::ProxyServerEntry> proxies_;
    std::vector<std::u16string> urls_;
    std::vector<std::uint32_t> timeouts_;
    std::vector<std::pair<bool, bool>> settings_;
};

// An HTTP proxy entry.
netloom::ProxyServerEntry Proxy(const char16_t* host, std::uint16_t port,
                                const char16_t* user = u"", const char16_t* password = u"",
                                std::uint32_t auth_type = netloom::kProxyAuthAuto);

// "host:port/user/password/auth" of every entry, for comparisons that print.
std::vector<std::string> Described(const orx::vector_t<netloom::ProxyServerEntry>& proxies);

}  // namespace proxy_test
