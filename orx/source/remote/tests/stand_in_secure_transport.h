// A stand-in for the network module's secure transport, for the stream tests: sessions over
// memory buffers that speak a small record protocol of their own. Each record is a type byte, a
// 32-bit little-endian length and the payload: 'H' a hello (the client's first, then the
// server's answer, each `hello_size` bytes), 'A' application bytes XOR 0x5A (so that bytes that
// bypass the session show), 'C' the close alert. A session needs the peer's hello before its
// handshake is done, and the peer's close alert before its shutdown is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "itransport_provider.h"
#include "orx/isecure_transport.h"
#include "orx/simple_object_base.h"

namespace remote_test {

// Failures to inject into the sessions a factory makes from now on.
struct SessionFailures {
    // The n-th Handshake call of a session (1 = its first) returns `handshake_code`; 0: never.
    int handshake_call = 0;
    orx::result_t handshake_code = 0;
    // Read returns `read_code` once application bytes have been delivered (0: never).
    orx::result_t read_code = 0;
};

// What one session saw, readable after its connection is quiet.
struct SessionLog {
    bool server = false;
    bool handshake_done = false;
    int handshake_calls = 0;
    int needs_input_answers = 0;
    bool close_alert_received = false;
    bool close_alert_sent = false;
    // The sizes handed to Write, in order.
    std::vector<std::size_t> write_sizes;
};

class StandInSession final : public orx::detail::ObjectBaseImpl<orx::ISecureSession> {
public:
    StandInSession(bool server, std::size_t hello_size, const SessionFailures& failures);

    orx::result_t ProcessNetworkInput(const orx::ConstByteRange* received) override;
    orx::result_t GetNetworkOutput(orx::ByteRange* output) override;
    orx::result_t Handshake() override;
    orx::result_t Write(const orx::ConstByteRange* data) override;
    orx::result_t Read(orx::ByteRange* data) override;
    orx::result_t Shutdown() override;

    SessionLog log() const;

protected:
    ~StandInSession() override = default;

private:
    void Queue(char type, const std::uint8_t* payload, std::size_t size);
    // Takes the complete records out of the input.
    void ParseInput();

    const std::size_t hello_size_;
    const SessionFailures failures_;
    mutable std::mutex mutex_;
    SessionLog log_;
    bool hello_sent_ = false;
    bool hello_received_ = false;
    bool delivered_ = false;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> plain_;
};

class StandInServerLogic final : public orx::detail::ObjectBaseImpl<orx::ISecureServerLogic> {
public:
    StandInServerLogic(class StandInSecureFactory* factory) : factory_(factory) {}
    orx::result_t CreateSession(orx::ISecureSession** out) override;

protected:
    ~StandInServerLogic() override = default;

private:
    StandInSecureFactory* const factory_;
};

// Lives on the test's stack (a count of 0 destroys nothing) and keeps every session it made.
class StandInSecureFactory final : public orx::ISecureLogicFactory {
public:
    // The settings kind the factory accepts.
    static constexpr std::uint32_t kSettingsKind = 0x5EC0DE01;

    explicit StandInSecureFactory(std::size_t hello_size = 64) : hello_size_(hello_size) {}
    StandInSecureFactory(const StandInSecureFactory&) = delete;
    StandInSecureFactory& operator=(const StandInSecureFactory&) = delete;
    ~StandInSecureFactory();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    // eInvalidArg for null settings or data; eSecureTransportFailure for another kind.
    orx::result_t CreateServerLogic(const orx::SecureSettingsRef* settings,
                                    orx::ISecureServerLogic** out) override;
    orx::result_t CreateClientSession(const orx::SecureSettingsRef* settings,
                                      orx::ISecureSession** out) override;

    void set_failures(const SessionFailures& failures);
    // Every session made so far, oldest first.
    std::vector<SessionLog> sessions() const;
    std::uint32_t refs() const { return refs_; }

    orx::result_t MakeSession(bool server, orx::ISecureSession** out);

private:
    const std::size_t hello_size_;
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    SessionFailures failures_;
    std::vector<StandInSession*> sessions_;
};

// Settings the stand-in accepts.
inline orx::HeldSecureSettings StandInSettings()
{
    static const int settings = 0;
    return {{&settings, StandInSecureFactory::kSettingsKind}, nullptr};
}

}  // namespace remote_test
