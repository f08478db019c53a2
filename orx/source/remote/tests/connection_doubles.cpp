/*
 * Plays the parties around a connection or channel: a stream in memory, a request handler,
 * callbacks, a closure observer, and a factory of scripted stubs and locator proxies, with helpers
 * that build and parse message bytes. The recording doubles store what they receive under a mutex
 * inside a progress_ notification, and their waits re-read that record, so a test can block until
 * another thread has got that far. Sent bytes gather in the stream for Decode, while Feed and
 * EndFromPeer act as the peer towards the receiver. Hooks, answers and scripts run after the
 * recording mutex is released, so they may call back into their double.
 */
#include "connection_doubles.h"

#include <gtest/gtest.h>

#include <utility>

#include "call_context.h"
#include "iremote_channel.h"
#include "istub_registry.h"
#include "orx/iservice_locator.h"
#include "remote_async_call.h"

namespace remote_test {

namespace {

// Answers 0 and the interface of `object`.
template <class I>
orx::result_t AnswerOne(I* object, orx::iid_t iid, void** out, orx::iid_t own)
{
    // Passing 0 as `own` leaves 0 as the only id that is answered.
    if (iid != 0 && iid != own) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    // The caller receives a reference of its own and has to release it.
    object->AddRef();
    *out = object;
    return orx::sOk;
}

std::string Text(const void* data, std::size_t size)
{
    // An empty range may come with a null pointer, which the string constructor must not be given.
    return size ? std::string(static_cast<const char*>(data), size) : std::string();
}

std::uint64_t ReadLe(const std::string& bytes, std::size_t at, int size)
{
    // The cast through unsigned char matters: a byte such as 0x80 would otherwise be sign-extended
    // and set all the higher bits of the value.
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

}  // namespace

std::string Le32(std::uint32_t value)
{
    // Lowest byte first: 0x01020304 becomes 04 03 02 01, whatever the byte order of the machine.
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::string Le64(std::uint64_t value)
{
    return Le32(static_cast<std::uint32_t>(value)) + Le32(static_cast<std::uint32_t>(value >> 32));
}

std::string Encode(std::uint32_t kind, std::uint64_t number, const std::string& payload,
                   std::uint32_t length)
{
    // The header is 4 + 8 + 4 = 16 bytes. The length is the caller's and need not match the
    // payload, which lets a test build a frame that announces more or less than it carries.
    return Le32(kind) + Le64(number) + Le32(length) + payload;
}

std::string Encode(const Frame& frame)
{
    return Encode(frame.kind, frame.number, frame.payload,
                  static_cast<std::uint32_t>(frame.payload.size()));
}

std::vector<Frame> Decode(const std::string& bytes)
{
    std::vector<Frame> frames;
    std::size_t at = 0;
    // `at` never passes the end, because a frame is consumed only when it is wholly there; the
    // unsigned subtraction therefore cannot wrap.
    while (bytes.size() - at >= 16) {
        const auto length = static_cast<std::size_t>(ReadLe(bytes, at + 12, 4));
        // A frame cut short ends the parse and is left out. With 20 bytes and an announced length
        // of 5, only 4 payload bytes remain, so no frame is returned.
        if (bytes.size() - at - 16 < length)
            break;
        frames.push_back({static_cast<std::uint32_t>(ReadLe(bytes, at, 4)),
                          ReadLe(bytes, at + 4, 8), bytes.substr(at + 16, length)});
        // A frame with 5 payload bytes moves the position by 21, to the header of the next one.
        at += 16 + length;
    }
    return frames;
}

std::string CallMessage(std::uint64_t handle, std::uint16_t method_id, const std::string& data)
{
    // The fixed part is 4 + 8 + 2 + 4 = 18 bytes: the leading 1, the handle, the method id with
    // its low byte first, and the size of the data that follows.
    std::string message = Le32(1) + Le64(handle);
    message.push_back(static_cast<char>(method_id));
    message.push_back(static_cast<char>(method_id >> 8));
    return message + Le32(static_cast<std::uint32_t>(data.size())) + data;
}

std::string ReleaseMessage(std::uint64_t handle, std::uint32_t count)
{
    // The leading 2 sets this apart from a call message, which starts with 1; the whole is 16
    // bytes.
    return Le32(2) + Le64(handle) + Le32(count);
}

MemoryStream::~MemoryStream()
{
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
}

orx::result_t MemoryStream::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == orx::IConnectionInfoSource::interface_id) {
        // This second interface is answered here because AnswerOne knows just one; the reference
        // is added by hand for the same reason.
        AddRef();
        *out = static_cast<orx::IConnectionInfoSource*>(this);
        return orx::sOk;
    }
    return AnswerOne<orx::IStreamConnection>(this, iid, out, orx::IStreamConnection::interface_id);
}

orx::result_t MemoryStream::Send(const orx::vector_t<orx::ConstByteRange>* ranges)
{
    // A scripted failure returns before anything is recorded, so neither sent() nor the hook shows
    // the attempt.
    const orx::result_t failure = send_failure_.load();
    if (orx::Failed(failure))
        return failure;
    // As the real stream: every range has bytes to point at.
    for (const orx::ConstByteRange& range : *ranges) {
        // An empty range passes as long as its pointer is not null. The check covers all ranges
        // before any is stored, so a refused send leaves no partial bytes behind.
        if (!range.begin || range.end < range.begin)
            return orx::eInvalidArg;
    }
    std::function<void()> hook;
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const orx::ConstByteRange& range : *ranges)
            sent_.append(reinterpret_cast<const char*>(range.begin),
                         static_cast<std::size_t>(range.end - range.begin));
        // One entry per send, telling how many ranges were gathered into it.
        gather_sizes_.push_back(ranges->size());
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // hook that called sent() with it held would deadlock.
        hook = send_hook_;
    });
    if (hook)
        hook();
    return orx::sOk;
}

orx::result_t MemoryStream::SetReceiver(orx::IStreamReceiver* receiver)
{
    // Declared before the lock, hence destroyed after it: the previous receiver, swapped in here,
    // is released with the mutex free, and its destructor may use the stream.
    orx::objptr_t<orx::IStreamReceiver> replaced(receiver);
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_.swap(replaced);
    return orx::sOk;
}

orx::objptr_t<orx::IStreamReceiver> MemoryStream::Receiver() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return receiver_;
}

orx::result_t MemoryStream::Feed(const std::string& bytes, std::size_t chunk)
{
    // Keeps deliveries from different threads apart. The mutex is recursive, so a receiver may
    // feed the stream again from inside OnData on the same thread.
    std::lock_guard<std::recursive_mutex> delivering(delivery_mutex_);
    // This reference keeps the receiver alive through the loop, even if it is replaced or cleared
    // meanwhile; the rest of the bytes still go to it.
    const orx::objptr_t<orx::IStreamReceiver> receiver = Receiver();
    if (!receiver)
        return orx::eInvalidState;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // A chunk of 0 delivers everything in one piece. Empty input gives a step of 0 as well, but
    // then the loop does not run at all.
    const std::size_t step = chunk ? chunk : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        // The last piece is cut to what is left: 10 bytes in chunks of 4 arrive as 0 to 4, 4 to 8
        // and 8 to 10.
        const orx::ConstByteRange range{data + at, data + std::min(bytes.size(), at + step)};
        const orx::result_t received = receiver->OnData(&range);
        if (orx::Failed(received)) {
            ++closes_;
            // Detached before OnClosed, so during that call the stream already reports no receiver
            // and a further Feed is refused. The bytes after the failing piece are dropped.
            SetReceiver(nullptr);
            receiver->OnClosed(orx::kStreamReceiveFailed);
            return received;
        }
    }
    return orx::sOk;
}

void MemoryStream::EndFromPeer()
{
    std::lock_guard<std::recursive_mutex> delivering(delivery_mutex_);
    const orx::objptr_t<orx::IStreamReceiver> receiver = Receiver();
    // Counted even when nobody is attached to be told.
    ++closes_;
    SetReceiver(nullptr);
    if (receiver)
        receiver->OnClosed(orx::kStreamFailed);
}

void MemoryStream::OnEverySend(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    send_hook_ = std::move(hook);
}

std::string MemoryStream::sent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<std::size_t> MemoryStream::gather_sizes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gather_sizes_;
}

bool MemoryStream::WaitForFrames(std::size_t count) const
{
    // The whole record is decoded again at each check, so a frame sent in several parts counts
    // once its last byte is in.
    return progress_.WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return Decode(sent_).size() >= count;
    });
}

bool MemoryStream::has_receiver() const { return Receiver() != nullptr; }

orx::result_t HandlerDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IConnectionHandler>(this, iid, out,
                                              orx::IConnectionHandler::interface_id);
}

orx::result_t HandlerDouble::HandleRequest(orx::IObject*, const void* data, std::uint32_t size,
                                           orx::vector_t<std::uint8_t>* reply)
{
    // Copied at once, since the bytes are the caller's and the record outlives this call.
    const std::string request = Text(data, size);
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    });
    // The request is recorded before the answer runs, so a test can wait for a request whose
    // answer is still blocking. Without an answer set, the reply is left as it came.
    return answer_ ? answer_(request, reply) : orx::sOk;
}

orx::result_t HandlerDouble::OnConnectionEvent(orx::result_t event)
{
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    });
    return orx::sOk;
}

std::vector<std::string> HandlerDouble::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<orx::result_t> HandlerDouble::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool HandlerDouble::WaitForRequests(std::size_t count) const
{
    // requests() takes the mutex itself, so the predicate must not hold it.
    return progress_.WaitUntil([&] { return requests().size() >= count; });
}

orx::result_t AsyncCallbackDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IAsyncCallCallback>(this, iid, out,
                                              orx::IAsyncCallCallback::interface_id);
}

orx::result_t AsyncCallbackDouble::OnCallCompleted(std::uint32_t low, std::uint32_t high,
                                                   orx::result_t result,
                                                   orx::vector_t<std::uint8_t>* reply)
{
    // The number arrives as two words: low 5 and high 1 give 0x100000005. Widening the high word
    // first keeps the shift from losing it.
    const Completion completion{(std::uint64_t{high} << 32) | low, result,
                                Text(reply->data(), reply->size())};
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        completions_.push_back(completion);
    });
    return orx::sOk;
}

std::vector<Completion> AsyncCallbackDouble::completions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return completions_;
}

bool AsyncCallbackDouble::WaitForCompletions(std::size_t count) const
{
    return progress_.WaitUntil([&] { return completions().size() >= count; });
}

orx::result_t RemoteCallbackDouble::QueryInterface(orx::iid_t iid, void** out)
{
    // With 0 as its own id, this double answers no interface but 0.
    return AnswerOne<orx::IRemoteCallCallback>(this, iid, out, 0);
}

orx::result_t RemoteCallbackDouble::OnCallSending(std::uint32_t, std::uint32_t, std::uint16_t,
                                                  const orx::ConstByteRange* request,
                                                  orx::RemoteAsyncCall* call)
{
    // Starts as null, and only the result of GetCallRecord is checked, not the record it yields.
    orx::RemoteCallRecord* record = nullptr;
    EXPECT_EQ(call->GetCallRecord(&record), orx::sOk);
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        sending_.push_back(
            Text(request->begin, static_cast<std::size_t>(request->end - request->begin)));
    });
    return orx::sOk;
}

orx::result_t RemoteCallbackDouble::OnCallFinished(std::uint32_t handle_low,
                                                   std::uint32_t handle_high,
                                                   std::uint16_t method_id, orx::result_t result,
                                                   const orx::ConstByteRange* reply,
                                                   orx::RemoteCallRecord* record)
{
    // Everything is copied out of the reply and the record before the notification, so a stored
    // call does not depend on how long those two live.
    const FinishedCall call{(std::uint64_t{handle_high} << 32) | handle_low, method_id, result,
                            Text(reply->begin, static_cast<std::size_t>(reply->end - reply->begin)),
                            (std::uint64_t{record->callNumberHigh} << 32) | record->callNumberLow};
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(call);
    });
    return orx::sOk;
}

std::vector<std::string> RemoteCallbackDouble::sending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sending_;
}

std::vector<FinishedCall> RemoteCallbackDouble::finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool RemoteCallbackDouble::WaitForFinished(std::size_t count) const
{
    return progress_.WaitUntil([&] { return finished().size() >= count; });
}

orx::result_t ObserverDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IChannelClosureObserver>(this, iid, out, 0);
}

orx::result_t ObserverDouble::OnChannelClosed(orx::IRemoteChannel* channel)
{
    progress_.Notify([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored without a reference: an entry identifies a channel and does not keep it alive.
        closed_.push_back(channel);
    });
    return orx::sOk;
}

std::vector<orx::IRemoteChannel*> ObserverDouble::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

bool ObserverDouble::WaitForClosed() const
{
    return progress_.WaitUntil([&] { return !closed().empty(); });
}

class ScriptedStub final : public orx::IStub {
public:
    ScriptedStub(ScriptedStubFactory& factory, orx::IObject* target)
        : factory_(factory), target_(target)
    {
        // Paired with the decrement in the destructor, so stubs_alive() tells whether every stub
        // has gone.
        ++factory_.stubs_alive_;
    }

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        // The decremented value is kept in a local because the member is gone after the delete.
        const std::uint32_t count = --refs_;
        if (count == 0)
            delete this;
        return count;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return AnswerOne<orx::IStub>(this, iid, out, orx::IStub::interface_id);
    }
    orx::result_t Invoke(std::uint16_t method_id, const std::uint8_t* request, std::uint32_t size,
                         orx::vector_t<std::uint8_t>* reply, orx::CallContext* context) override
    {
        StubScript script;
        {
            // The script is copied and then called without the lock, so calls may run side by
            // side, and a script that blocks does not hold up set_script. Without a script, a call
            // succeeds and leaves the reply untouched.
            std::lock_guard<std::mutex> lock(factory_.mutex_);
            script = factory_.script_;
        }
        return script ? script(method_id, Text(request, size), reply, context) : orx::sOk;
    }
    orx::result_t Detach() override { return orx::sOk; }
    void* Destroy() override { return nullptr; }

private:
    ~ScriptedStub() { --factory_.stubs_alive_; }

    // The factory must outlive its stubs, which reach into it on every call and in their
    // destructor; it is not counted here.
    ScriptedStubFactory& factory_;
    orx::objptr_t<orx::IObject> target_;
    // Starts at 1: that first reference belongs to whoever receives the stub from CreateStub.
    std::atomic<std::uint32_t> refs_{1};
};

// A proxy of a peer's service locator that gives itself back to the channel's registry as a
// generated proxy does; its GetInterface is not served.
class LocatorProxy final : public orx::IServiceLocator {
public:
    LocatorProxy(orx::IRemoteChannel* channel, orx::Handle64 handle)
        : channel_(channel), handle_(handle)
    {
    }

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        const std::uint32_t count = --refs_;
        if (count != 0)
            return count;
        orx::objptr_t<orx::IStubRegistry> registry;
        // The registry is reached through the channel, and objptr_t gives the reference back at
        // the end of this function.
        channel_->QueryInterface(orx::IStubRegistry::interface_id,
                                 reinterpret_cast<void**>(registry.Ref()));
        // Deletes only if the registry answers sOk, or if the channel has no registry to ask. With
        // any other code the proxy stays alive, although 0 is returned either way.
        if (!registry || registry->ReleaseProxy(orx::HandleLow(handle_), orx::HandleHigh(handle_),
                                                channel_) == orx::sOk)
            delete this;
        return 0;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return AnswerOne<orx::IServiceLocator>(this, iid, out, orx::IServiceLocator::interface_id);
    }
    orx::result_t GetInterface(orx::iid_t, orx::clsid_t, void**) override
    {
        // Returns without writing to the out pointer.
        return orx::eNotImplemented;
    }

private:
    // Not counted: the registry's proxies live no longer than their channel in these tests.
    orx::IRemoteChannel* const channel_;
    const orx::Handle64 handle_;
    std::atomic<std::uint32_t> refs_{1};
};

orx::result_t ScriptedStubFactory::CreateProxy(orx::iid_t iid, orx::IRemoteChannel* channel,
                                               std::uint32_t handle_low, std::uint32_t handle_high,
                                               void** out)
{
    // Locator proxies are the only kind made. Any other id is refused with the out pointer
    // unwritten, even kScriptedInterface, which has stubs but no proxies.
    if (iid != orx::IServiceLocator::interface_id)
        return orx::eNoInterface;
    *out = static_cast<orx::IServiceLocator*>(
        new LocatorProxy(channel, orx::MakeHandle(handle_low, handle_high)));
    return orx::sOk;
}

orx::result_t ScriptedStubFactory::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IPSFactory>(this, iid, out, orx::IPSFactory::interface_id);
}

// The interface id is ignored, so every registered interface gets the same scripted kind of stub,
// which keeps a reference to the exported object.
orx::result_t ScriptedStubFactory::CreateStub(orx::iid_t, orx::IObject* object, orx::IStub** out)
{
    *out = new ScriptedStub(*this, object);
    return orx::sOk;
}

void ScriptedStubFactory::set_script(StubScript script)
{
    // A call that has already copied the old script finishes with it; later calls take the new
    // one.
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

}  // namespace remote_test
