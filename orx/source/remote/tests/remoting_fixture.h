// What the connector and server tests share: a host's complete remote-call set-up, a server
// callback that records what reaches it, settings records over test paths and loopback ports,
// and the check that everything of the layer has gone at the end. Every wait is bounded by
// orx_test::kGenerousWait.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iorpc_server.h"
#include "iremote_channel.h"
#include "orx/objptr.h"
#include "orx_test/capturing_sink.h"
#include "orx_test/gate.h"
#include "orx_test/temp_folder.h"
#include "peer/remoting_host.h"
#include "remoting_settings.h"
#include "stand_in_secure_transport.h"

namespace remote_test {

// An IORPCServerCallback on the test's stack (a count of 0 destroys nothing).
class TestServerCallback final : public orx::IORPCServerCallback {
public:
    TestServerCallback() = default;
    TestServerCallback(const TestServerCallback&) = delete;
    TestServerCallback& operator=(const TestServerCallback&) = delete;
    // Waits until no server holds it any more.
    ~TestServerCallback();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnIdle() override;
    orx::result_t OnChannelOpened(orx::IRemoteChannel* channel) override;
    orx::result_t OnChannelClosed(orx::IRemoteChannel* channel) override;

    // OnIdle answers what `answer` gives (0 without one).
    void AnswerIdle(std::function<orx::result_t()> answer) { idle_ = std::move(answer); }
    // Runs in OnChannelOpened, on the polling thread.
    void OnOpened(std::function<void(orx::IRemoteChannel*)> hook) { opened_hook_ = std::move(hook); }
    // Runs in OnChannelClosed, before the closure is counted.
    void OnClosed(std::function<void(orx::IRemoteChannel*)> hook) { closed_hook_ = std::move(hook); }

    int idles() const { return idles_; }
    std::vector<orx::objptr_t<orx::IRemoteChannel>> opened() const;
    std::size_t closed_count() const;
    std::thread::id opened_thread() const;
    std::thread::id closed_thread() const;
    bool WaitForOpened(std::size_t count) const;
    bool WaitForClosed(std::size_t count) const;
    // Lets go of the opened channels.
    void Clear();
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<int> idles_{0};
    std::function<orx::result_t()> idle_;
    std::function<void(orx::IRemoteChannel*)> opened_hook_;
    std::function<void(orx::IRemoteChannel*)> closed_hook_;
    std::vector<orx::objptr_t<orx::IRemoteChannel>> opened_;
    std::size_t closed_ = 0;
    std::thread::id opened_thread_;
    std::thread::id closed_thread_;
    orx_test::Progress progress_;
};

orx::UdsServerSettings UnixServerSettings(const std::string& path, bool call_flow = false);
orx::TcpServerSettings TcpServerSettingsOf(const std::vector<std::pair<std::string, std::uint16_t>>&
                                               endpoints,
                                           orx::HeldSecureSettings tls = {{nullptr, 0}, nullptr});
orx::UdsConnectSettings UnixConnectSettings(const std::string& path, std::uint8_t threads = 2,
                                            bool call_flow = false);
orx::TcpConnectSettings TcpConnectSettingsOf(const std::string& host, std::uint16_t port,
                                             std::uint8_t threads = 2,
                                             orx::HeldSecureSettings tls = {{nullptr, 0}, nullptr});

template <class Settings>
orx::SettingsRef RefOf(const Settings& settings)
{
    return {&settings, Settings::kind};
}

// A host with the stand-in secure transport, whose tracer writes every level to a capturing
// sink; at the end the host goes and with it every object of the layer.
class RemotingTest : public ::testing::Test {
protected:
    RemotingTest();
    void TearDown() override;

    orx::IServiceLocator* locator() const { return host->locator(); }
    // The texts traced so far.
    std::vector<std::string> traces() const;

    orx_test::TempFolder folder;
    StandInSecureFactory secure;
    orx_test::CapturingSink sink;
    std::unique_ptr<remote_peer::RemotingHost> host;
};

}  // namespace remote_test
