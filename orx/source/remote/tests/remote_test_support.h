// What the stream and provider tests share: receivers that record what reaches them, peers made
// of plain sockets on loopback, and a pump that runs a caller-driven provider until something
// happened. Every wait is bounded by orx_test::kGenerousWait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "istream_connection.h"
#include "istream_listener.h"
#include "itransport_provider.h"
#include "orx/objptr.h"
#include "orx_test/gate.h"
#include "orx_test/socket_calls.h"

namespace remote_test {

// An IStreamReceiver on the test's stack (a count of 0 destroys nothing).
class TestReceiver final : public orx::IStreamReceiver {
public:
    TestReceiver() = default;
    TestReceiver(const TestReceiver&) = delete;
    TestReceiver& operator=(const TestReceiver&) = delete;
    // Waits until no stream holds it any more.
    ~TestReceiver();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnData(const orx::ConstByteRange* bytes) override;
    orx::result_t OnClosed(std::int32_t reason) override;

    // OnData answers `code` from now on.
    void FailData(orx::result_t code) { data_answer_ = code; }
    // Runs in OnData after the bytes were recorded.
    void OnEveryData(std::function<void()> hook);

    std::string data() const;
    std::vector<std::int32_t> closes() const;
    std::uint32_t refs() const { return refs_; }
    // False after the generous limit.
    bool WaitForData(std::size_t size) const;
    bool WaitForClose() const;

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> data_answer_{orx::sOk};
    std::function<void()> hook_;
    std::string data_;
    std::vector<std::int32_t> closes_;
    orx_test::Progress progress_;
};

// Accepts every pending connection through the owner's Connect and keeps the streams, each
// with `receiver` (when given) set at once.
class TestAcceptor final : public orx::IAcceptReceiver {
public:
    explicit TestAcceptor(orx::IStreamReceiver* receiver = nullptr) : receiver_(receiver) {}
    TestAcceptor(const TestAcceptor&) = delete;
    TestAcceptor& operator=(const TestAcceptor&) = delete;
    ~TestAcceptor();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnAccept(orx::TransportAddress* address, orx::IStreamListener* listener,
                           orx::ITransportProvider* owner) override;

    // Each accepted stream is sent `text` at once.
    void Greet(std::string text) { greeting_ = std::move(text); }
    std::vector<orx::result_t> greetings() const;
    // The accepted streams, in order (null for a failed accept).
    std::vector<orx::objptr_t<orx::IStreamConnection>> streams() const;
    std::vector<orx::result_t> results() const;
    bool WaitForAccepts(std::size_t count) const;
    // Lets go of every stream.
    void Clear();
    std::uint32_t refs() const { return refs_; }

private:
    orx::IStreamReceiver* const receiver_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<orx::objptr_t<orx::IStreamConnection>> streams_;
    std::vector<orx::result_t> results_;
    std::string greeting_;
    std::vector<orx::result_t> greetings_;
    orx_test::Progress progress_;
};

// A call on a thread of its own, whose poll and send calls are logged.
class LoggedCall {
public:
    explicit LoggedCall(std::function<orx::result_t()> call);
    LoggedCall(const LoggedCall&) = delete;
    LoggedCall& operator=(const LoggedCall&) = delete;
    // Waits for the call to end.
    ~LoggedCall();

    // True once `holds(calls so far)`; false after the generous limit.
    bool WaitUntil(const std::function<bool(const std::vector<orx_test::SocketCall>&)>& holds) const;
    // True once the call waits for room in a socket buffer.
    bool WaitUntilWaitingForRoom() const;
    // True once the call has started a poll.
    bool WaitUntilPolling() const;
    std::size_t calls() const;
    // The call's result, once it ended.
    orx::result_t Finish();

private:
    orx_test::SocketCallLog* log_ = nullptr;
    orx_test::Gate logging_;
    orx_test::Gate finished_with_log_;
    std::atomic<orx::result_t> result_{orx::eUnexpected};
    std::thread thread_;
};

// A Send of `bytes`, for LoggedCall.
std::function<orx::result_t()> SendOf(orx::IStreamConnection* stream, std::string bytes);

// A plain socket of the test: one end of a connection, or a listening socket.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int descriptor) : descriptor_(descriptor) {}
    RawSocket(RawSocket&& other) noexcept : descriptor_(other.descriptor_)
    {
        other.descriptor_ = -1;
    }
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket() { Close(); }

    // A TCP listener on 127.0.0.1 (or ::1) with a port of the system's choice.
    static RawSocket ListenTcp(bool ipv6 = false, int backlog = 8);
    static RawSocket ListenUnix(const std::string& path);
    // A blocking connection to 127.0.0.1 (or ::1) at `port`.
    static RawSocket ConnectTcp(std::uint16_t port, bool ipv6 = false);
    static RawSocket ConnectUnix(const std::string& path);

    // The next connection, within the generous limit (an invalid socket after it).
    RawSocket Accept() const;
    std::uint16_t port() const;
    // Everything, within the generous limit.
    bool SendAll(const std::string& bytes) const;
    // Exactly `size` bytes, or fewer when the stream ends or the generous limit passes.
    std::string Receive(std::size_t size) const;
    // Everything until the peer ends the stream (within the generous limit).
    std::string ReceiveToEnd() const;
    // True when the peer ended the stream within `milliseconds` (nothing else arrived).
    bool SeesEnd(int milliseconds) const;
    // The receive buffer of the socket, as small as the system allows.
    void ShrinkReceiveBuffer() const;
    void Close();

    int descriptor() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Calls RunOnce until `done()` holds; false after the generous limit.
bool PumpUntil(orx::ITransportProviderLoop* provider, const std::function<bool()>& done);

// A text as the byte range of a one-range gather list.
orx::vector_t<orx::ConstByteRange> Ranges(const std::vector<std::string>& pieces);

// Address references over `text`, valid while `text` and the returned record live.
struct AddressOf {
    static orx::TransportAddress Unix(const orx::TextRange& range)
    {
        return {&range, orx::transport_address::kUnixPath, nullptr};
    }
    static orx::TransportAddress Text(const orx::TextRange& range)
    {
        return {&range, orx::transport_address::kText, nullptr};
    }
    static orx::TransportAddress Ip(const orx::IpAddress& ip)
    {
        return {&ip, orx::transport_address::kIp, nullptr};
    }
};

inline orx::TextRange RangeOf(const std::string& text)
{
    return {text.data(), text.data() + text.size()};
}

inline orx::IpAddress IpOf(const std::string& host, std::uint16_t port,
                           orx::HeldSecureSettings tls = {{nullptr, 0}, nullptr})
{
    return {host.data(), host.data() + host.size(), port, tls};
}

// The descriptors open in the process now.
int OpenDescriptorCount();

}  // namespace remote_test

#include <gtest/gtest.h>

#include <memory>

#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "stand_in_secure_transport.h"
#include "stream_connection.h"
#include "stream_listener.h"

namespace remote_test {

// The objects behind the facets that the providers hand out.
inline orx::StreamListener* ListenerOf(orx::IStreamListener* facet)
{
    return static_cast<orx::StreamListener*>(facet);
}
inline orx::StreamConnection* ConnectionOf(orx::IStreamConnection* facet)
{
    return static_cast<orx::StreamConnection*>(facet);
}

// A locator with a counting allocator, a capturing tracer and the stand-in secure transport,
// providers made through the class switch, and, at the end, the check that every object of the
// layer has gone and every block was freed.
class ProviderTest : public ::testing::Test {
protected:
    ProviderTest();
    void TearDown() override;

    orx::objptr_t<orx::ITransportProviderLoop> MakeLoopProvider(
        orx::clsid_t class_id = 0xCF544F63);
    orx::objptr_t<orx::ITransportProviderThread> MakeThreadedProvider();

    // Listens on `path` with `acceptor` set.
    orx::objptr_t<orx::IStreamListener> ListenUnix(orx::ITransportProvider* provider,
                                                   const std::string& path,
                                                   TestAcceptor& acceptor);
    // Listens on 127.0.0.1 (or ::1) at a free port, with TLS when asked; the port in `port`.
    orx::objptr_t<orx::IStreamListener> ListenTcp(orx::ITransportProvider* provider,
                                                  TestAcceptor& acceptor, std::uint16_t& port,
                                                  bool ipv6 = false, bool tls = false);
    orx::objptr_t<orx::IStreamConnection> ConnectUnix(orx::ITransportProvider* provider,
                                                      const std::string& path,
                                                      orx::result_t expected = orx::sOk);
    orx::objptr_t<orx::IStreamConnection> ConnectTcp(orx::ITransportProvider* provider,
                                                     std::uint16_t port, bool ipv6 = false,
                                                     bool tls = false,
                                                     orx::result_t expected = orx::sOk,
                                                     std::int32_t timeout_ms = 60000);

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    std::unique_ptr<StandInSecureFactory> secure{new StandInSecureFactory()};
    orx_test::ScriptableLocator locator;
    orx_test::TempFolder folder;
};

}  // namespace remote_test
