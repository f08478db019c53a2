// The server callback of the test peers: every channel exports the peer's locator, the newest
// one carries the peer's calls back to its client, and the quit flag ends a loop server.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "iorpc_server.h"
#include "iremote_channel.h"
#include "orx/objptr.h"

namespace remote_peer {

// Lives on its owner's stack (a count of 0 destroys nothing).
class ExportingCallback final : public orx::IORPCServerCallback {
public:
    // `exported` must outlive every channel the callback is told of.
    explicit ExportingCallback(orx::IServiceLocator* exported) : exported_(exported) {}
    ExportingCallback(const ExportingCallback&) = delete;
    ExportingCallback& operator=(const ExportingCallback&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnIdle() override { return quit.load() ? 1 : 0; }
    orx::result_t OnChannelOpened(orx::IRemoteChannel* channel) override;
    orx::result_t OnChannelClosed(orx::IRemoteChannel* channel) override;

    // The client's asynchronous operation, waited for through the newest channel while the
    // call that asked for it is still being served: "called back <result>" in `text`.
    orx::result_t CallBack(orx::string_t& text);

    int opened() const;
    int closed() const;
    // "live N opened N closed N": the test objects alive and the channels so far.
    std::string Counts() const;
    // Lets go of the newest channel.
    void Forget();
    std::uint32_t refs() const { return refs_; }

    std::atomic<bool> quit{false};

private:
    std::atomic<std::uint32_t> refs_{0};
    orx::IServiceLocator* const exported_;
    mutable std::mutex mutex_;
    int opened_ = 0;
    int closed_ = 0;
    orx::objptr_t<orx::IRemoteChannel> current_;
};

}  // namespace remote_peer
