// Doubles around a transport connection and a remote channel: a stream in memory that records
// the frames sent through it and feeds received bytes in chunks of a chosen size, the frame
// coding of the wire, and recording handlers, callbacks, stubs and observers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "iasync_call_callback.h"
#include "ichannel_closure_observer.h"
#include "iconnection_handler.h"
#include "ips_factory.h"
#include "iremote_call_callback.h"
#include "istream_connection.h"
#include "istub.h"
#include "handle64.h"
#include "orx/objptr.h"
#include "orx_test/gate.h"

namespace remote_test {

struct Frame {
    std::uint32_t kind;
    std::uint64_t number;
    std::string payload;
    bool operator==(const Frame& other) const
    {
        return kind == other.kind && number == other.number && payload == other.payload;
    }
};

std::string Le32(std::uint32_t value);
std::string Le64(std::uint64_t value);
// The wire form of a frame (the length field from the payload's size, unless given).
std::string Encode(const Frame& frame);
std::string Encode(std::uint32_t kind, std::uint64_t number, const std::string& payload,
                   std::uint32_t length);
// The frames in `bytes`; a trailing part frame is left out.
std::vector<Frame> Decode(const std::string& bytes);
// A call message: kind 1, handle, method id, data length, data.
std::string CallMessage(std::uint64_t handle, std::uint16_t method_id, const std::string& data);
std::string ReleaseMessage(std::uint64_t handle, std::uint32_t count);

// An IStreamConnection in memory on the test's stack. Received bytes are fed by the test; a
// receiver failure closes it as a real stream does (OnClosed with kStreamReceiveFailed).
class MemoryStream final : public orx::IStreamConnection, public orx::IConnectionInfoSource {
public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t Send(const orx::vector_t<orx::ConstByteRange>* ranges) override;
    orx::result_t SetReceiver(orx::IStreamReceiver* receiver) override;
    // eNotImplemented: no record.
    orx::result_t GetConnectionInfo(orx::SerObjectPtr*) override { return orx::eNotImplemented; }

    // `bytes` to the receiver in chunks of `chunk` bytes (0: at once); the first failure. As a
    // socket's one receiving thread does, a feed delivers only once the feed of another thread
    // has returned.
    orx::result_t Feed(const std::string& bytes, std::size_t chunk = 0);
    // The stream ends as when the peer closes it (delivered as a feed is).
    void EndFromPeer();
    // Sends answer `code` from now on.
    void FailSends(orx::result_t code) { send_failure_ = code; }
    // Runs on the sending thread after each Send was recorded.
    void OnEverySend(std::function<void()> hook);

    std::string sent() const;
    std::vector<Frame> frames() const { return Decode(sent()); }
    // The pieces of each Send, as they were gathered.
    std::vector<std::size_t> gather_sizes() const;
    // True once `count` frames were sent (within the generous limit).
    bool WaitForFrames(std::size_t count) const;
    bool has_receiver() const;
    std::uint32_t refs() const { return refs_; }
    int closes() const { return closes_; }

private:
    orx::objptr_t<orx::IStreamReceiver> Receiver() const;

    std::atomic<std::uint32_t> refs_{0};
    // Held across a delivery (a receiver may feed again from inside it, on the same thread).
    std::recursive_mutex delivery_mutex_;
    mutable std::mutex mutex_;
    orx::objptr_t<orx::IStreamReceiver> receiver_;
    std::string sent_;
    std::vector<std::size_t> gather_sizes_;
    std::function<void()> send_hook_;
    std::atomic<orx::result_t> send_failure_{orx::sOk};
    std::atomic<int> closes_{0};
    orx_test::Progress progress_;
};

// Records the requests it serves and answers each through `answer` (by default an empty reply).
class HandlerDouble final : public orx::IConnectionHandler {
public:
    using Answer = std::function<orx::result_t(const std::string& request,
                                               orx::vector_t<std::uint8_t>* reply)>;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t HandleRequest(orx::IObject* connection, const void* data, std::uint32_t size,
                                orx::vector_t<std::uint8_t>* reply) override;
    orx::result_t OnConnectionEvent(orx::result_t event) override;

    void set_answer(Answer answer) { answer_ = std::move(answer); }
    std::vector<std::string> requests() const;
    std::vector<orx::result_t> events() const;
    bool WaitForRequests(std::size_t count) const;
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<orx::result_t> events_;
    orx_test::Progress progress_;
};

struct Completion {
    std::uint64_t number;
    orx::result_t result;
    std::string reply;
    bool operator==(const Completion& other) const
    {
        return number == other.number && result == other.result && reply == other.reply;
    }
};

class AsyncCallbackDouble final : public orx::IAsyncCallCallback {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnCallCompleted(std::uint32_t low, std::uint32_t high, orx::result_t result,
                                  orx::vector_t<std::uint8_t>* reply) override;

    std::vector<Completion> completions() const;
    bool WaitForCompletions(std::size_t count) const;
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    std::vector<Completion> completions_;
    orx_test::Progress progress_;
};

struct FinishedCall {
    std::uint64_t handle;
    std::uint16_t method_id;
    orx::result_t result;
    std::string reply;
    std::uint64_t call_number;
};

class RemoteCallbackDouble final : public orx::IRemoteCallCallback {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnCallSending(std::uint32_t handle_low, std::uint32_t handle_high,
                                std::uint16_t method_id, const orx::ConstByteRange* request,
                                orx::RemoteAsyncCall* call) override;
    orx::result_t OnCallFinished(std::uint32_t handle_low, std::uint32_t handle_high,
                                 std::uint16_t method_id, orx::result_t result,
                                 const orx::ConstByteRange* reply,
                                 orx::RemoteCallRecord* record) override;

    std::vector<std::string> sending() const;
    std::vector<FinishedCall> finished() const;
    bool WaitForFinished(std::size_t count) const;
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> sending_;
    std::vector<FinishedCall> finished_;
    orx_test::Progress progress_;
};

class ObserverDouble final : public orx::IChannelClosureObserver {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnChannelClosed(orx::IRemoteChannel* channel) override;

    std::vector<orx::IRemoteChannel*> closed() const;
    bool WaitForClosed() const;
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    std::vector<orx::IRemoteChannel*> closed_;
    orx_test::Progress progress_;
};

// What a stub of ScriptedStubFactory is asked to do.
using StubScript =
    std::function<orx::result_t(std::uint16_t method_id, const std::string& request,
                                orx::vector_t<std::uint8_t>* reply, orx::CallContext* context)>;

// On the test's stack: makes stubs (for any interface) that run `script`, heap objects that
// hold the exported object, and proxies of service locators.
class ScriptedStubFactory final : public orx::IPSFactory {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t CreateProxy(orx::iid_t iid, orx::IRemoteChannel* channel,
                              std::uint32_t handle_low, std::uint32_t handle_high,
                              void** out) override;
    orx::result_t CreateStub(orx::iid_t iid, orx::IObject* object, orx::IStub** out) override;

    void set_script(StubScript script);
    int stubs_alive() const { return stubs_alive_; }
    std::uint32_t refs() const { return refs_; }

private:
    friend class ScriptedStub;
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    StubScript script_;
    std::atomic<int> stubs_alive_{0};
};

}  // namespace remote_test
