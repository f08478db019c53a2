// A resolver object for the cache's tests: both directions, answers and codes per name as the
// test writes them, counted calls, a gate that holds a query, and a choice of the interfaces it
// answers. It lives on the test's stack (a count of 0 destroys nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "idns_forward_resolver.h"
#include "idns_resolver_event_source.h"
#include "idns_resolver_settings.h"
#include "idns_resolver_setup.h"
#include "idns_reverse_resolver.h"
#include "orx_test/gate.h"

namespace dns_test {

struct ScriptedAnswer {
    orx::result_t result = orx::sOk;
    std::vector<std::string> texts;
    // Throws std::bad_alloc instead of answering.
    bool throws = false;
};

// The interfaces that a ScriptedResolver answers besides its two resolver interfaces.
struct ResolverFaces {
    bool setup = true;
    bool settings = true;
    bool event_source = true;
};

class ScriptedResolver final : public netloom::IDnsForwardResolver,
                               public netloom::IDnsReverseResolver,
                               public netloom::DnsResolverSetupFace,
                               public netloom::DnsResolverSettingsFace,
                               public netloom::IDnsResolverEventSource {
public:
    explicit ScriptedResolver(ResolverFaces faces = ResolverFaces{}) : faces_(faces) {}
    ScriptedResolver(const ScriptedResolver&) = delete;
    ScriptedResolver& operator=(const ScriptedResolver&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t Resolve(const orx::string_t& host, const netloom::DnsQueryOptions* options,
                          netloom::DnsAddressTexts& addresses) override;
    orx::result_t ReverseLookup(const orx::string8_t& address,
                                const netloom::DnsQueryOptions* options,
                                netloom::DnsHostNames& names) override;
    orx::result_t GetTimeout(std::uint32_t* timeout) override;
    orx::result_t Advise(netloom::IDnsResolverEvents* sink) override;
    orx::result_t Unadvise(netloom::IDnsResolverEvents* sink) override;

    // Names (UTF-8) without an answer give eUnspecifiedError. The answer's texts are appended to
    // the caller's vector, and the options' limit is applied as a resolver does.
    void Answer(const std::string& name, ScriptedAnswer answer);
    // Every query from now on waits, once it has begun, until Open().
    void HoldQueries() { hold_ = true; }
    void Open() { gate_.Open(); }
    // True once `count` queries have begun (false after the test support's generous limit).
    bool WaitUntilEntered(int count) const;

    int queries() const { return queries_; }
    int queries_of(const std::string& name) const;
    std::uint32_t refs() const { return refs_; }
    std::uint32_t timeout() const { return timeout_; }
    void set_timeout(std::uint32_t timeout) { timeout_ = timeout; }
    // What Advise and GetTimeout answer (0: they work).
    void FailAdvise(orx::result_t code) { advise_result_ = code; }
    void FailGetTimeout(orx::result_t code) { get_timeout_result_ = code; }
    // The sinks attached now, in order.
    std::vector<netloom::IDnsResolverEvents*> sinks() const;

protected:
    orx::result_t SetupSetTimeout(const std::uint32_t* timeout) override;
    orx::result_t SettingsSetTimeout(const std::uint32_t* timeout) override;

private:
    template <class Results>
    orx::result_t Query(const std::string& name, const netloom::DnsQueryOptions* options,
                        Results& results);

    const ResolverFaces faces_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<std::uint32_t> timeout_{0};
    std::atomic<int> queries_{0};
    orx::result_t advise_result_ = orx::sOk;
    orx::result_t get_timeout_result_ = orx::sOk;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedAnswer> answers_;
    std::map<std::string, int> queries_of_;
    std::vector<netloom::IDnsResolverEvents*> sinks_;
    std::atomic<bool> hold_{false};
    orx_test::Gate gate_;
    orx_test::Progress entered_;
    int entered_count_ = 0;
};

}  // namespace dns_test
