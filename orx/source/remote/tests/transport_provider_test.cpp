/*
 * Exercises the transport providers over real Unix-domain and TCP sockets. A loop provider polls
 * on whichever thread calls Run or pumps it, while a threaded provider polls on a thread it starts
 * itself. Typically a test listens with an acceptor, connects to that listener through the same
 * provider, and then pumps or waits until the acceptor or receiver has recorded the event.
 * Injected failures of poll and of thread creation, together with a log of socket calls, show what
 * cannot be seen through the interfaces. Acceptors, receivers and observers live on the stack, so
 * the order in which tests release streams matters.
 */
#include "transport_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "orx/module_object_count.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/socket_calls.h"
#include "remote_test_support.h"
#include "remoting_services_get_object_factory.h"
#include "threaded_transport_provider.h"

namespace {

using orx::objptr_t;
using remote_test::RawSocket;
using remote_test::TestAcceptor;
using remote_test::TestReceiver;

// The returned pointer owns the reference that QueryInterface added. A failed query is only a
// non-fatal failure, so the caller goes on with whatever `found` holds.
template <class I>
objptr_t<I> Query(orx::IObject* object)
{
    objptr_t<I> found;
    EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(found.Ref())),
              orx::sOk)
        << std::hex << I::interface_id;
    return found;
}

// The interface `iid` of `object` is the same sub-object as `expected`.
void ExpectAnswers(orx::IObject* object, orx::iid_t iid, const void* expected)
{
    void* out = nullptr;
    // This has to be the fatal form: it returns before the Release below could be called on a null
    // pointer.
    ASSERT_EQ(object->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
    EXPECT_EQ(out, expected) << std::hex << iid;
    // Gives back the reference the query added. The cast relies on an interface pointer of any id
    // being usable as an IObject pointer.
    static_cast<orx::IObject*>(out)->Release();
}

void ExpectRefuses(orx::IObject* object, orx::iid_t iid)
{
    // Starts out non-null, so the check for null proves that the refusal itself cleared the
    // pointer.
    void* out = object;
    EXPECT_EQ(object->QueryInterface(iid, &out), orx::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
}

// Calls Stop on its `stop_at`-th OnLoop.
class StoppingObserver final : public orx::ITransportLoopObserver {
public:
    explicit StoppingObserver(int stop_at) : stop_at_(stop_at) {}
    // The count never deletes anything, because the observer is a local of its test. It lets the
    // test check that the loop gave back every reference it took.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t OnLoop(orx::ITransportProviderLoop* provider) override
    {
        // Counted before the comparison below, so a `stop_at` of 1 stops on the first call.
        ++calls;
        // A second loop cannot start inside the first.
        nested_run = provider->Run(nullptr, 0);
        if (calls == stop_at_)
            stop_result = provider->Stop();
        return orx::sOk;
    }

    const int stop_at_;
    std::atomic<std::uint32_t> refs{0};
    int calls = 0;
    // This value and the next start as the opposite of what the test expects, so a Stop or a
    // nested Run that never happened cannot pass as a success.
    orx::result_t stop_result = orx::eUnexpected;
    orx::result_t nested_run = orx::sOk;
};

class TransportProviderTest : public remote_test::ProviderTest {};

TEST_F(TransportProviderTest, TheClassSwitchMakesTheThreeProviders)
{
    // Both class ids must give a provider driven by its caller, with the same set of interfaces.
    for (orx::clsid_t class_id : {0xCF544F63u, 0xE6826D25u}) {
        objptr_t<orx::ITransportProviderLoop> provider = MakeLoopProvider(class_id);
        ASSERT_TRUE(provider);
        orx::ITransportProviderLoop* primary = provider.get();
        ExpectAnswers(primary, 0, primary);
        ExpectAnswers(primary, 0x1BDC3186, static_cast<orx::ITransportProvider*>(primary));
        ExpectAnswers(primary, 0xE9A56307, primary);
        // The temporary from Query lives until the call ends, and `provider` keeps the object
        // alive beyond it, so comparing the bare address is valid.
        ExpectAnswers(primary, 0xFE614BF3, Query<orx::IShutdown>(primary).get());
        ExpectAnswers(primary, 0xB807F8E2, Query<orx::ITransportProviderService>(primary).get());
        ExpectAnswers(primary, 0xE6F5E33E, Query<orx::IWakeupSource>(primary).get());
        // The first id belongs to the threaded provider, which answers it below. The second
        // belongs to stream connections.
        ExpectRefuses(primary, 0x1D6900BD);
        ExpectRefuses(primary, 0x63748860);
    }
    objptr_t<orx::ITransportProviderThread> threaded = MakeThreadedProvider();
    ASSERT_TRUE(threaded);
    // The reverse of the loop above: the thread interface is answered and the loop interface is
    // refused, while the three shared ones are there in both.
    ExpectAnswers(threaded.get(), 0, threaded.get());
    ExpectAnswers(threaded.get(), 0x1D6900BD, threaded.get());
    ExpectRefuses(threaded.get(), 0xE9A56307);
    EXPECT_TRUE(Query<orx::IShutdown>(threaded.get()));
    EXPECT_TRUE(Query<orx::ITransportProviderService>(threaded.get()));
    EXPECT_TRUE(Query<orx::IWakeupSource>(threaded.get()));

    // An arbitrary non-null address that is never followed. It shows that an unknown class id also
    // clears the out pointer.
    orx::IObjectFactory* none = reinterpret_cast<orx::IObjectFactory*>(this);
    EXPECT_EQ(orx::RemotingServicesGetObjectFactory(&locator, 0x2839FB5E, &none),
              orx::eNotImplemented);
    EXPECT_EQ(none, nullptr);
}

TEST_F(TransportProviderTest, AProviderNeedsTheAllocator)
{
    orx_test::ScriptableLocator bare;
    // Only the allocator look-up is made to fail. The factory can still be had, and it is
    // CreateInstance that hands the locator's eNotFound back.
    bare.Fail(orx::IAllocator::service_id, orx::eNotFound);
    for (orx::clsid_t class_id : {0xCF544F63u, 0xC9BDE4C7u}) {
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(orx::RemotingServicesGetObjectFactory(&bare, class_id, factory.Ref()), orx::sOk);
        void* out = nullptr;
        EXPECT_EQ(factory->CreateInstance(&bare, 0, &out), orx::eNotFound);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(TransportProviderTest, StartTwiceIsAlreadyDoneAndConnectOnARunningProviderProceeds)
{
    // The receiver and acceptor are declared before the provider, so they are destroyed after it
    // and its thread cannot call into dead objects.
    TestReceiver receiver;
    TestAcceptor acceptor(&receiver);
    objptr_t<orx::ITransportProviderThread> provider = MakeThreadedProvider();
    ASSERT_EQ(provider->Start(), orx::sOk);
    // The second Start must leave the running thread alone, as the rest of the test depends on it.
    EXPECT_EQ(provider->Start(), orx::eAlreadyDone);
    const std::string path = folder.File("running.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    auto client = ConnectUnix(provider.get(), path);
    ASSERT_TRUE(client);
    const std::vector<std::string> pieces{"over the reactor thread"};
    const orx::vector_t<orx::ConstByteRange> ranges = remote_test::Ranges(pieces);
    ASSERT_EQ(client->Send(&ranges), orx::sOk);
    // Data arrives on the reactor thread, perhaps in several parts, so the wait is for the full 23
    // bytes before the text is compared.
    EXPECT_TRUE(receiver.WaitForData(pieces[0].size()));
    EXPECT_EQ(receiver.data(), pieces[0]);
    EXPECT_EQ(provider->Stop(), orx::sOk);
    EXPECT_EQ(provider->Stop(), orx::eInvalidState);
    // The next use starts the thread again.
    EXPECT_EQ(provider->Start(), orx::sOk);
    // Drops the accepted streams while the receiver they report to still exists.
    acceptor.Clear();
}

TEST_F(TransportProviderTest, StopOnAnIdleProviderIsAnInvalidState)
{
    EXPECT_EQ(MakeLoopProvider()->Stop(), orx::eInvalidState);
    EXPECT_EQ(MakeThreadedProvider()->Stop(), orx::eInvalidState);
}

// The threaded provider polls without time-out: its Stop must be able to end that wait even
// when nobody enabled the wake-up.
TEST_F(TransportProviderTest, AThreadedProviderStopsWithoutEnableWakeup)
{
    objptr_t<orx::ITransportProviderThread> provider = MakeThreadedProvider();
    ASSERT_EQ(provider->Start(), orx::sOk);
    EXPECT_EQ(provider->Stop(), orx::sOk);
}

TEST_F(TransportProviderTest, AThreadThatCannotStartLeavesTheProviderIdle)
{
    objptr_t<orx::ITransportProviderThread> provider = MakeThreadedProvider();
    // Start turns EAGAIN into eInsufficientResources. The EHOSTDOWN armed next has no such mapping
    // and comes out as ePlatformError, this time from Connect, which starts the thread by itself
    // when the provider is idle.
    orx_test::FailNextPthreadCreate(EAGAIN);
    EXPECT_EQ(provider->Start(), orx::eInsufficientResources);
    orx_test::FailNextPthreadCreate(EHOSTDOWN);
    const orx::TextRange range = remote_test::RangeOf(folder.File("x"));
    const orx::TransportAddress address = remote_test::AddressOf::Unix(range);
    objptr_t<orx::IStreamConnection> stream;
    EXPECT_EQ(provider->Connect(&address, 0, stream.Ref()), orx::ePlatformError);
    // Plain success here, not eAlreadyDone, shows that neither failed attempt left the provider
    // marked as running.
    EXPECT_EQ(provider->Start(), orx::sOk);
    EXPECT_EQ(provider->Shutdown(), orx::sOk);
}

TEST_F(TransportProviderTest, AfterShutdownEveryStreamHasBeenToldAndNothingNewIsMade)
{
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "caller-driven");
        TestReceiver client_side;
        TestReceiver server_side;
        TestAcceptor acceptor(&server_side);
        const std::string other_path = folder.File(threaded ? "other-t.socket" : "other-l.socket");
        // A listener outside the provider that never accepts. The kernel completes the connection
        // from its listen queue, so `fresh` gets connected without any polling by the provider.
        RawSocket other = RawSocket::ListenUnix(other_path);
        objptr_t<orx::ITransportProvider> provider;
        // The temporary gives up its reference at the end of the statement, so the assignment from
        // the bare pointer has to take one of its own.
        if (threaded)
            provider = MakeThreadedProvider().get();
        else
            provider = MakeLoopProvider().get();
        const std::string path = folder.File(threaded ? "threaded.socket" : "loop.socket");
        auto listener = ListenUnix(provider.get(), path, acceptor);
        auto client = ConnectUnix(provider.get(), path);
        ASSERT_TRUE(client);
        ASSERT_EQ(client->SetReceiver(&client_side), orx::sOk);
        // A connection made just before the shutdown, which no poll pass has seen yet.
        auto fresh = ConnectUnix(provider.get(), other_path);
        ASSERT_TRUE(fresh);
        TestReceiver fresh_side;
        ASSERT_EQ(fresh->SetReceiver(&fresh_side), orx::sOk);

        objptr_t<orx::IShutdown> shutdown = Query<orx::IShutdown>(provider.get());
        // Nothing pumps the caller-driven provider after this call, so the receivers must have
        // been told by the time Shutdown returns, and each exactly once.
        EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
        EXPECT_EQ(client_side.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
        EXPECT_EQ(fresh_side.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
        // The test still holds the listener, but it belongs to a provider that has been shut down
        // and accepts no new receiver.
        EXPECT_EQ(listener->SetReceiver(&acceptor), orx::eInvalidState);

        objptr_t<orx::IStreamConnection> late;
        // The address is well formed and of a known kind, which leaves the provider's state as the
        // reason for both refusals.
        const orx::TextRange range = remote_test::RangeOf(path);
        const orx::TransportAddress address = remote_test::AddressOf::Unix(range);
        EXPECT_EQ(provider->Connect(&address, 0, late.Ref()), orx::eInvalidState);
        objptr_t<orx::IStreamListener> late_listener;
        EXPECT_EQ(provider->Listen(&address, 8, late_listener.Ref()), orx::eInvalidState);
        // Each kind has its own way of being set going again, Start or Run, and neither may revive
        // it.
        if (threaded) {
            EXPECT_EQ(Query<orx::ITransportProviderThread>(provider.get())->Start(),
                      orx::eInvalidState);
        } else {
            EXPECT_EQ(Query<orx::ITransportProviderLoop>(provider.get())->Run(nullptr, 0),
                      orx::eInvalidState);
        }
        // `fresh_side` was declared after `fresh` and is destroyed before it, so the stream has to
        // be released by hand while its receiver still exists.
        fresh.reset();
        client.reset();
        acceptor.Clear();
    }
}

TEST_F(TransportProviderTest, AddressesOfUnknownOrWrongKindsAreRefused)
{
    auto provider = MakeLoopProvider();
    // An int and not an address structure: the kind has to be refused before the pointer is read
    // as an address.
    const int data = 0;
    objptr_t<orx::IStreamConnection> stream;
    objptr_t<orx::IStreamListener> listener;
    for (std::uint32_t kind : {0u, 0x12345678u, 0x01E306C8u}) {
        const orx::TransportAddress address{&data, kind, nullptr};
        EXPECT_EQ(provider->Connect(&address, 0, stream.Ref()), orx::eInvalidArg) << kind;
        EXPECT_EQ(provider->Listen(&address, 8, listener.Ref()), orx::eInvalidArg) << kind;
    }
    // An accept address is the wrong kind for Listen, hence eInvalidArg. Connect knows the kind
    // but finds no pending connection in it, whether the fields or the whole descriptor are null,
    // hence eInvalidState.
    const orx::AcceptDescriptor pending{nullptr, nullptr};
    const orx::TransportAddress accept{&pending, orx::transport_address::kAccept, nullptr};
    EXPECT_EQ(provider->Listen(&accept, 8, listener.Ref()), orx::eInvalidArg);
    EXPECT_EQ(provider->Connect(&accept, 0, stream.Ref()), orx::eInvalidState);
    const orx::TransportAddress no_descriptor{nullptr, orx::transport_address::kAccept, nullptr};
    EXPECT_EQ(provider->Connect(&no_descriptor, 0, stream.Ref()), orx::eInvalidState);
    EXPECT_EQ(provider->Connect(nullptr, 0, stream.Ref()), orx::eInvalidArg);

    const std::string path = folder.File("p");
    const orx::TextRange range = remote_test::RangeOf(path);
    const orx::TransportAddress unix_address = remote_test::AddressOf::Unix(range);
    EXPECT_EQ(provider->Connect(&unix_address, 0, nullptr), orx::eInvalidArg);
    EXPECT_EQ(provider->Listen(&unix_address, 8, nullptr), orx::eInvalidArg);
    // The IP address form takes numeric hosts and does not resolve names, so even "localhost" is
    // refused.
    const std::string name = "localhost";
    const orx::IpAddress ip = remote_test::IpOf(name, 80);
    const orx::TransportAddress by_name = remote_test::AddressOf::Ip(ip);
    EXPECT_EQ(provider->Connect(&by_name, 0, stream.Ref()), orx::eInvalidArg);
    // 70000 is above 65535, the largest TCP port. It must be refused, not cut down to 16 bits,
    // which would give 4464.
    const std::string port_too_large = "127.0.0.1:70000";
    const orx::TextRange text = remote_test::RangeOf(port_too_large);
    const orx::TransportAddress text_address = remote_test::AddressOf::Text(text);
    EXPECT_EQ(provider->Connect(&text_address, 0, stream.Ref()), orx::eInvalidArg);
    // None of the refused calls may have left an object behind in the shared out pointers.
    EXPECT_FALSE(stream);
    EXPECT_FALSE(listener);
}

TEST_F(TransportProviderTest, TextAddressesReachTcpAndUnixListeners)
{
    TestReceiver receiver;
    TestAcceptor acceptor(&receiver);
    auto provider = MakeLoopProvider();
    // ListenTcp fills this in with the port it got.
    std::uint16_t port = 0;
    auto tcp_listener = ListenTcp(provider.get(), acceptor, port);
    const std::string path = folder.File("text.socket");
    auto unix_listener = ListenUnix(provider.get(), path, acceptor);
    // The same address kind covers both forms: "host:port" leads to TCP and a file path to a
    // Unix-domain socket.
    for (const std::string& text : {"127.0.0.1:" + std::to_string(port), path}) {
        const orx::TextRange range = remote_test::RangeOf(text);
        const orx::TransportAddress address = remote_test::AddressOf::Text(range);
        // The client's stream is released at the end of each pass, before anything has been
        // accepted. The connection stays in the kernel's listen queue, so the pump below still
        // finds one for each listener.
        objptr_t<orx::IStreamConnection> stream;
        EXPECT_EQ(provider->Connect(&address, 60000, stream.Ref()), orx::sOk) << text;
    }
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return acceptor.streams().size() == 2; }));
    acceptor.Clear();
}

TEST_F(TransportProviderTest, PlainTcpNeverAsksForTheSecureLogicFactory)
{
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    std::uint16_t port = 0;
    auto listener = ListenTcp(provider.get(), acceptor, port);
    ASSERT_TRUE(ConnectTcp(provider.get(), port));
    // Counts how often the locator was asked for a service. Each logged request holds the service
    // id as its first part.
    const auto asked = [&](orx::iid_t service) {
        const auto requests = locator.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& request) { return request.first == service; });
    };
    EXPECT_EQ(asked(0xA7F8A299), 0);

    // TLS asks once and keeps the factory.
    auto secure_listener = ListenTcp(provider.get(), acceptor, port, false, true);
    std::atomic<bool> connected{false};
    // A TLS connect waits for the handshake, and the server's half needs this provider to be
    // polled meanwhile, so another thread pumps it.
    std::thread pump([&] { remote_test::PumpUntil(provider.get(), [&] { return connected.load(); }); });
    auto secure_client = ConnectTcp(provider.get(), port, false, true);
    // Set whether or not the connect succeeded, and checked only after the join. An ASSERT in
    // between could return with the thread still joinable, which ends the process.
    connected = true;
    pump.join();
    EXPECT_TRUE(secure_client);
    // One request serves both the secure listener and the secure client.
    EXPECT_EQ(asked(0xA7F8A299), 1);
    acceptor.Clear();
}

TEST_F(TransportProviderTest, TlsWithoutASecureLogicFactoryGivesTheLocatorsAnswer)
{
    // The provider itself can still be made, because the factory is looked up only once TLS
    // settings are used.
    locator.Fail(orx::ISecureLogicFactory::service_id, orx::eNotFound);
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    const std::string host = "127.0.0.1";
    const orx::IpAddress ip = remote_test::IpOf(host, 0, remote_test::StandInSettings());
    const orx::TransportAddress address = remote_test::AddressOf::Ip(ip);
    objptr_t<orx::IStreamListener> listener;
    EXPECT_EQ(provider->Listen(&address, 8, listener.Ref()), orx::eNotFound);
    objptr_t<orx::IStreamConnection> stream;
    EXPECT_EQ(provider->Connect(&address, 0, stream.Ref()), orx::eNotFound);
    // The factory's refusal of the settings comes back as it is.
    locator.Provide(orx::ISecureLogicFactory::service_id, secure.get());
    // The settings now have a kind the factory does not know. That its refusal arrives at all also
    // shows that the same provider looks the factory up again after the earlier failure.
    const orx::IpAddress wrong_kind = remote_test::IpOf(host, 0, {{&ip, 0x1111}, nullptr});
    const orx::TransportAddress refused = remote_test::AddressOf::Ip(wrong_kind);
    EXPECT_EQ(provider->Listen(&refused, 8, listener.Ref()), orx::eSecureTransportFailure);
}

TEST_F(TransportProviderTest, RunWithoutObserverPollsWithoutTimeOut)
{
    auto provider = MakeLoopProvider();
    // Records socket calls from here on, so Run's time-out can be read from the poll call itself.
    orx_test::SocketCallLog log;
    // A failing poll ends the loop.
    orx_test::FailPoll(ENOMEM);
    // The interval of 25 has no effect without an observer: the poll gets -1, which waits without
    // limit. The failed poll ends the loop, yet Run still returns sOk.
    EXPECT_EQ(provider->Run(nullptr, 25), orx::sOk);
    const auto calls = log.calls();
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeout, -1);
    // The loop ended: it may run again.
    orx_test::FailPoll(ENOMEM);
    EXPECT_EQ(provider->Run(nullptr, 25), orx::sOk);
}

TEST_F(TransportProviderTest, RunAsksItsObserverBeforeTheFirstPollAndAfterEveryPoll)
{
    StoppingObserver observer(3);
    auto provider = MakeLoopProvider();
    orx_test::SocketCallLog log;
    EXPECT_EQ(provider->Run(&observer, 5), orx::sOk);
    const auto calls = log.calls();
    const auto polls =
        std::count_if(calls.begin(), calls.end(),
                      [](const orx_test::SocketCall& c) { return c.kind == orx_test::SocketCall::kPoll; });
    // The order is OnLoop, poll, OnLoop, poll, OnLoop with Stop. Stopping at the third call
    // therefore gives three calls and two polls, with no poll after the Stop.
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(observer.calls, 3);
    EXPECT_EQ(observer.stop_result, orx::sOk);
    EXPECT_EQ(observer.nested_run, orx::eInvalidState);
    // With an observer the interval given to Run does reach the poll. The last logged call has to
    // be that poll.
    EXPECT_EQ(calls.back().timeout, 5);
    EXPECT_EQ(observer.refs.load(), 0u);
}

TEST_F(TransportProviderTest, StopFromAnotherThreadEndsABlockedRun)
{
    auto provider = MakeLoopProvider();
    // The Run below has no observer and so polls without limit. Stop can end that wait only
    // through the wake-up, which has to be enabled beforehand.
    ASSERT_EQ(provider->EnableWakeup(), orx::sOk);
    // One waker at a time, however often the wake-up is enabled.
    ASSERT_EQ(Query<orx::IWakeupSource>(provider.get())->EnableWakeup(), orx::sOk);
    remote_test::LoggedCall run([&] { return provider->Run(nullptr, 0); });
    // Stop on a provider that is not running gives eInvalidState, so the other thread must have
    // reached its poll first.
    ASSERT_TRUE(run.WaitUntilPolling());
    EXPECT_EQ(provider->Stop(), orx::sOk);
    EXPECT_EQ(run.Finish(), orx::sOk);
}

TEST_F(TransportProviderTest, ShutdownFromAnotherThreadEndsABlockedRun)
{
    TestReceiver receiver;
    auto provider = MakeLoopProvider();
    ASSERT_EQ(provider->EnableWakeup(), orx::sOk);
    const std::string path = folder.File("blocked.socket");
    // The peer is a raw socket the provider knows nothing about, so `client` is the only stream it
    // has to close.
    RawSocket server = RawSocket::ListenUnix(path);
    auto client = ConnectUnix(provider.get(), path);
    ASSERT_TRUE(client);
    ASSERT_EQ(client->SetReceiver(&receiver), orx::sOk);
    remote_test::LoggedCall run([&] { return provider->Run(nullptr, 0); });
    ASSERT_TRUE(run.WaitUntilPolling());
    EXPECT_EQ(provider->Shutdown(), orx::sOk);
    // Waits for Run to return before the receiver's record is read, so the blocked thread is done
    // with its callbacks by then.
    EXPECT_EQ(run.Finish(), orx::sOk);
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
}

// A receiver's callback lets go of the provider's last reference on the provider's own
// reactor thread: the provider goes once that poll pass is over.
TEST_F(TransportProviderTest, AThreadedProviderReleasedOnItsOwnThreadGoesAfterThePass)
{
    class Releaser final : public orx::IStreamReceiver {
    public:
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override { return --refs; }
        orx::result_t QueryInterface(orx::iid_t, void** out) override
        {
            *out = nullptr;
            return orx::eNoInterface;
        }
        orx::result_t OnData(const orx::ConstByteRange*) override { return orx::sOk; }
        orx::result_t OnClosed(std::int32_t) override
        {
            // The references move into locals under the lock and are released after it, so nothing
            // is destroyed while the mutex is held.
            objptr_t<orx::IStreamConnection> last_stream;
            objptr_t<orx::ITransportProviderThread> last_provider;
            {
                // The test hands the references over before the peer closes; the socket that
                // orders the two is invisible to a race detector.
                std::lock_guard<std::mutex> lock(mutex);
                last_stream.swap(stream);
                last_provider.swap(provider);
            }
            // With the stream gone, the second reset drops the provider's last reference on the
            // provider's own thread. That thread cannot join itself, so the provider has to
            // outlast this callback.
            last_stream.reset();
            last_provider.reset();
            // Opened only after both releases, so the test starts looking for the provider's end
            // no earlier.
            closed.Open();
            return orx::sOk;
        }
        std::atomic<std::uint32_t> refs{0};
        std::mutex mutex;
        objptr_t<orx::IStreamConnection> stream;
        objptr_t<orx::ITransportProviderThread> provider;
        orx_test::Gate closed;
    } releaser;

    const std::string path = folder.File("self.socket");
    RawSocket server = RawSocket::ListenUnix(path);
    {
        objptr_t<orx::ITransportProviderThread> provider = MakeThreadedProvider();
        objptr_t<orx::IStreamConnection> stream = ConnectUnix(provider.get(), path);
        ASSERT_TRUE(stream);
        // Callbacks can come as soon as the receiver is set. Holding the lock until the scope ends
        // makes OnClosed wait until both references have been handed over.
        std::lock_guard<std::mutex> lock(releaser.mutex);
        ASSERT_EQ(stream->SetReceiver(&releaser), orx::sOk);
        // Moved, not copied: a reference left with the test would keep the one dropped in OnClosed
        // from being the last.
        releaser.stream = std::move(stream);
        releaser.provider = std::move(provider);
    }
    // Closing the accepted end is what makes the provider report OnClosed to the releaser.
    server.Accept().Close();
    ASSERT_TRUE(releaser.closed.Wait());
    // The gate opens while the poll pass is still under way, so the provider's end has to be
    // polled for. Both loops below share this one deadline.
    const auto deadline = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    while (orx::ModuleObjectCount.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    // The releaser lives on this stack frame and must not go while the reactor thread still holds
    // a reference to it.
    while (releaser.refs.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(TransportProviderTest, StreamObjectsAnswerTheirFacetsAndTheirBlocksOutliveThem)
{
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    const std::string path = folder.File("facets.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    auto client = ConnectUnix(provider.get(), path);
    ASSERT_TRUE(client);

    orx::IStreamConnection* stream = client.get();
    auto poll_handler = Query<orx::IPollHandler>(stream);
    // Id 0 gives one fixed address per object, here that of the poll handler part, whichever
    // interface the question is put to.
    ExpectAnswers(stream, 0, poll_handler.get());
    ExpectAnswers(stream, 0x63748860, stream);
    EXPECT_TRUE(Query<orx::IConnectionInfoSource>(stream));
    auto source = Query<orx::IWeakReferenceSource>(stream);
    // The listener's id and the provider's id are both refused by a connection.
    ExpectRefuses(stream, 0x1B0D3989);
    ExpectRefuses(stream, 0x1BDC3186);

    ExpectAnswers(listener.get(), 0, Query<orx::IPollHandler>(listener.get()).get());
    ExpectAnswers(listener.get(), 0x1B0D3989, listener.get());
    EXPECT_TRUE(Query<orx::IWeakReferenceSource>(listener.get()));
    ExpectRefuses(listener.get(), 0x63748860);

    // A bare pointer that owns one reference, given back at the end of the test.
    orx::WeakReference* block = nullptr;
    EXPECT_EQ(source->GetWeakReference(nullptr), orx::eInvalidArg);
    ASSERT_EQ(source->GetWeakReference(&block), orx::sOk);
    // The block is an object with its own identity, and it answers for itself rather than for the
    // stream it refers to.
    ExpectAnswers(block, 0, block);
    ExpectAnswers(block, 0x093B54F2, block);
    ExpectRefuses(block, 0x0E135E64);
    void* locked = nullptr;
    EXPECT_EQ(block->Lock(0x63748860, nullptr), orx::eInvalidArg);
    // While the stream lives, Lock returns the same address with a new reference. That reference
    // must be released, or the stream would survive the resets below.
    ASSERT_EQ(block->Lock(0x63748860, &locked), orx::sOk);
    EXPECT_EQ(locked, stream);
    static_cast<orx::IObject*>(locked)->Release();
    // The stream is alive but lacks this interface, so the answer differs from the sFalse of a
    // stream that is gone.
    EXPECT_EQ(block->Lock(0x1B0D3989, &locked), orx::eNoInterface);

    // The stream dies only with its last strong reference, so both queried interfaces have to go
    // as well as `client`.
    source.reset();
    poll_handler.reset();
    client.reset();
    // The block itself is still valid after the stream's end. It reports sFalse and hands out null
    // instead of a stale address.
    EXPECT_EQ(block->Lock(0x63748860, &locked), orx::sFalse);
    EXPECT_EQ(locked, nullptr);
    block->Release();
}

}  // namespace
