// Doubles around a stub registry: a proxy/stub factory whose stubs record Detach and their last
// Release in a journal, and whose proxies give themselves back to the registry as generated
// proxies do; and a channel that records the release messages it is asked to send.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "handle64.h"
#include "ips_factory.h"
#include "iremote_channel.h"
#include "istub_registry.h"
#include "unused_channel_calls.h"

namespace remote_test {

// What happened to the doubles' stubs and proxies, kept after they are gone.
class Journal {
public:
    void Note(std::vector<const void*>& list, const void* object);
    int Count(const std::vector<const void*>& list, const void* object) const;
    // Forgets everything (a later object may have the address of one that went).
    void Clear();

    std::vector<const void*> detached;
    std::vector<const void*> destroyed;

private:
    mutable std::mutex mutex_;
};

// A remotable interface of the tests.
class ITestRemote : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x5EED0001;

protected:
    ~ITestRemote() = default;
};

// The proxy's last Release runs this first (the registry may hand the proxy out again in it).
using BeforeFinalRelease = std::function<void()>;

// On the test's stack (a count of 0 destroys nothing). Stubs and proxies are heap objects with
// a count of 1 when made.
class PSFactoryDouble final : public orx::IPSFactory {
public:
    explicit PSFactoryDouble(Journal& journal) : journal_(journal) {}
    PSFactoryDouble(const PSFactoryDouble&) = delete;
    PSFactoryDouble& operator=(const PSFactoryDouble&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    // A proxy that gives itself back to `registry()` on its last Release.
    orx::result_t CreateProxy(orx::iid_t iid, orx::IRemoteChannel* channel,
                              std::uint32_t handle_low, std::uint32_t handle_high,
                              void** out) override;
    // A stub that holds one reference on the object.
    orx::result_t CreateStub(orx::iid_t iid, orx::IObject* object, orx::IStub** out) override;

    void set_registry(orx::IStubRegistry* registry) { registry_ = registry; }
    // The next makes answer `code` while it is negative.
    void FailStubs(orx::result_t code) { stub_failure_ = code; }
    void FailProxies(orx::result_t code) { proxy_failure_ = code; }
    void set_before_final_release(BeforeFinalRelease hook) { before_final_release_ = hook; }
    // Runs inside CreateStub (another registration may race in there).
    void set_inside_create_stub(std::function<void()> hook) { inside_create_stub_ = hook; }

    int stubs_made() const { return stubs_made_; }
    int proxies_made() const { return proxies_made_; }
    std::uint32_t refs() const { return refs_; }

private:
    Journal& journal_;
    std::atomic<std::uint32_t> refs_{0};
    orx::IStubRegistry* registry_ = nullptr;
    orx::result_t stub_failure_ = orx::sOk;
    orx::result_t proxy_failure_ = orx::sOk;
    BeforeFinalRelease before_final_release_;
    std::function<void()> inside_create_stub_;
    std::atomic<int> stubs_made_{0};
    std::atomic<int> proxies_made_{0};
};

struct ReleaseMessage {
    orx::Handle64 handle;
    std::uint32_t count;
    bool operator==(const ReleaseMessage& other) const
    {
        return handle == other.handle && count == other.count;
    }
};

// On the test's stack; only ReleaseRemoteStub does anything.
class ChannelDouble final : public UnusedChannelCalls<> {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t SendReceive(std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t,
                              const std::uint8_t*, orx::vector_t<std::uint8_t>*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                    std::uint32_t count) override;

    std::vector<ReleaseMessage> releases() const;
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<ReleaseMessage> releases_;
};

}  // namespace remote_test
