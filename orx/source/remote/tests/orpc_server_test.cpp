// The remote-call servers in one process with their clients: the factory's limits, both server
// kinds accepting, closing and counting, and what a peer may reach by default.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "iexported_locator.h"
#include "iorpc_server.h"
#include "irequest_processor_limits.h"
#include "itransport_connector.h"
#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx_test/gate.h"
#include "orx/service_lookup.h"
#include "orx/query_interface_cast.h"
#include "peer/test_objects.h"
#include "remote_test_support.h"
#include "remoting_fixture.h"

namespace {

using orx::objptr_t;
using remote_test::RefOf;
using remote_test::RemotingTest;
using remote_test::TestServerCallback;

// Gives each test its own server factory and connector, both made by the fixture's host, and
// helpers that start a server or connect to one over a Unix socket. The client and the server
// share the process, so a test sees both ends of a connection: its own channel, and the one that
// the callback collects in opened().
class ServerTest : public RemotingTest {
protected:
    // Uses EXPECT because a function that returns a value cannot use ASSERT. The result is null
    // when the creation failed, so a caller that goes on to use the server has to check it.
    objptr_t<orx::IORPCServer> StartUnixServer(TestServerCallback& callback,
                                               const std::string& path)
    {
        const orx::UdsServerSettings settings = remote_test::UnixServerSettings(path);
        const orx::SettingsRef ref = RefOf(settings);
        objptr_t<orx::IORPCServer> server;
        EXPECT_EQ(factory->CreateServer(&ref, server.Ref()), orx::sOk);
        if (server) {
            EXPECT_EQ(server->Start(&callback), orx::sOk);
        }
        return server;
    }

    // A test that wants the connect to fail passes the result it expects; the channel returned is
    // whatever Connect left in it.
    objptr_t<orx::IRemoteChannel> ConnectUnix(const std::string& path,
                                              orx::result_t expected = orx::sOk)
    {
        const orx::UdsConnectSettings settings = remote_test::UnixConnectSettings(path);
        const orx::SettingsRef ref = RefOf(settings);
        objptr_t<orx::IRemoteChannel> channel;
        EXPECT_EQ(connector->Connect(&ref, channel.Ref()), expected);
        return channel;
    }

    // Every channel the server opens offers `exported` to its peer.
    static void ExportOnOpen(TestServerCallback& callback, orx::IServiceLocator* exported)
    {
        // The lambda keeps a bare pointer, so the test must hold its own reference to the locator
        // for as long as a connection may still open.
        callback.OnOpened([exported](orx::IRemoteChannel* channel) {
            orx::query_interface_cast<orx::IExportedLocator>(channel)->SetExportedLocator(exported);
        });
    }

    // Calls the peer's operation service over `channel` on a thread of its own and, once the
    // operation runs (`entered`), closes and lets go of the channel: the call ends as closed.
    void CloseWhileTheRemoteOperationRuns(objptr_t<orx::IRemoteChannel>& channel,
                                          const orx_test::Gate& entered)
    {
        // Declared outside the block below, so that the locator's proxy is released at the block's
        // end while this one lives on for the call.
        objptr_t<orx::IAsyncOperation> remote_operation;
        {
            objptr_t<orx::IServiceLocator> remote;
            ASSERT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::sOk);
            ASSERT_EQ(remote->GetInterface(remote_peer::kAsyncService,
                                           orx::IAsyncOperation::interface_id,
                                           reinterpret_cast<void**>(remote_operation.Ref())),
                      orx::sOk);
        }
        std::thread caller([&] { EXPECT_EQ(remote_operation->Wait(), orx::eConnectionClosed); });
        // Kept and asserted only at the end: an ASSERT here would return with the thread still
        // joinable, and its destructor would terminate the process.
        const bool ran = entered.Wait();
        channel->Close();
        caller.join();
        // The proxy goes before the channel it was obtained through.
        remote_operation.reset();
        channel.reset();
        ASSERT_TRUE(ran);
    }

    // Both objects come from the host, so they are released before the base fixture takes its own
    // parts down.
    void TearDown() override
    {
        factory.reset();
        connector.reset();
        RemotingTest::TearDown();
    }

    // These initializers run after the base class is constructed, which is why they can already
    // use its host.
    objptr_t<orx::IORPCServerFactory> factory = host->MakeServerFactory();
    objptr_t<orx::ITransportConnector> connector = host->MakeConnector();
};

// A channel's own processor limits: the threads and queue its server gave the connection.
orx::ProcessorLimits LimitsOf(orx::IRemoteChannel* channel)
{
    orx::ProcessorLimits limits{0, 0};
    auto facet = orx::query_interface_cast<orx::IRequestProcessorLimits>(channel);
    EXPECT_EQ(facet->GetLimits(&limits), orx::sOk);
    return limits;
}

// With no settings given, the limits belong to each connection: the accepted channel reports 8 and
// 10000, while the server itself has no pool to report on or change.
TEST_F(ServerTest, AFactoryWithoutSettingsGivesEightThreadsAQueueOf10000AndNoPoolPerServer)
{
    ASSERT_TRUE(factory);
    TestServerCallback callback;
    const std::string path = folder.File("defaults.socket");
    auto server = StartUnixServer(callback, path);
    ASSERT_TRUE(server);

    // Starts as a non-null address, so the null seen below must have been written by the refused
    // QueryInterface.
    void* limits_facet = &callback;
    EXPECT_EQ(server->QueryInterface(orx::IRequestProcessorLimits::interface_id, &limits_facet),
              orx::eNoInterface);
    EXPECT_EQ(limits_facet, nullptr);
    auto statistics = orx::query_interface_cast<orx::IORPCServerStatistics>(server.get());
    orx::ProcessorLimits limits{};
    // The statistics interface is there even without a pool; just its two limit methods answer
    // that they are not supported.
    EXPECT_EQ(statistics->GetLimits(&limits), orx::eNotSupported);
    const orx::ProcessorLimits wanted{2, 5};
    EXPECT_EQ(statistics->SetLimits(&wanted), orx::eNotSupported);

    auto channel = ConnectUnix(path);
    ASSERT_TRUE(callback.WaitForOpened(1));
    // Read from the server's end of the connection. The client's channel was made by the
    // connector, not by the factory under test.
    const orx::ProcessorLimits accepted = LimitsOf(callback.opened()[0].get());
    EXPECT_EQ(accepted.maximumThreads, 8u);
    EXPECT_EQ(accepted.maximumQueueLength, 10000u);

    channel->Close();
    channel.reset();
    server->Stop();
    // The callback still holds the accepted channel in its list; this lets it go before the
    // fixture is taken down.
    callback.Clear();
}

TEST_F(ServerTest, WithAPoolPerServerTheServerOffersItsLimits)
{
    // Three threads, a queue of 40 and a pool per server, as the limits read back below show.
    const orx::ThreadBasedORPCServerFactorySettings settings{3, 40, true};
    auto factory_settings = orx::query_interface_cast<orx::IORPCServerFactorySettings>(factory.get());
    ASSERT_EQ(factory_settings->SetSettings(&settings), orx::sOk);
    // The limits of 3 and 40 read further down also prove that this call did not put the defaults
    // back.
    EXPECT_EQ(factory_settings->SetSettings(nullptr), orx::sOk) << "null changes nothing";
    TestServerCallback callback;
    auto server = StartUnixServer(callback, folder.File("pooled.socket"));
    ASSERT_TRUE(server);

    auto limits = orx::query_interface_cast<orx::IRequestProcessorLimits>(server.get());
    orx::ProcessorLimits current{};
    EXPECT_EQ(limits->GetLimits(&current), orx::sOk);
    EXPECT_EQ(current.maximumThreads, 3u);
    EXPECT_EQ(current.maximumQueueLength, 40u);
    const orx::ProcessorLimits wanted{5, 60};
    EXPECT_EQ(limits->SetLimits(&wanted), orx::sOk);
    // Set through one interface and read through the other: 5 and 60 must come back, since both
    // speak of the same pool.
    auto statistics = orx::query_interface_cast<orx::IORPCServerStatistics>(server.get());
    EXPECT_EQ(statistics->GetLimits(&current), orx::sOk);
    EXPECT_EQ(current.maximumThreads, 5u);
    EXPECT_EQ(current.maximumQueueLength, 60u);
    EXPECT_EQ(limits->GetLimits(nullptr), orx::eInvalidArg);
    EXPECT_EQ(limits->SetLimits(nullptr), orx::eInvalidArg);
    server->Stop();
}

// Two ways for settings to be unusable: the wrong type for a server, and the right type with an
// empty endpoint list. Both are refused at creation, before there is a server to start.
TEST_F(ServerTest, SettingsOfAnotherKindOrWithoutEndpointsAreRefused)
{
    // Connect settings, which describe the client's side, handed to the two calls that want server
    // settings.
    const orx::UdsConnectSettings wrong = remote_test::UnixConnectSettings(folder.File("x"));
    const orx::SettingsRef wrong_ref = RefOf(wrong);
    objptr_t<orx::IORPCServer> server;
    EXPECT_EQ(factory->CreateServer(&wrong_ref, server.Ref()), orx::eInvalidArg);
    objptr_t<orx::IORPCLoopServer> loop;
    EXPECT_EQ(factory->CreateLoopServer(&wrong_ref, loop.Ref()), orx::eInvalidArg);
    const orx::TcpServerSettings empty = remote_test::TcpServerSettingsOf({});
    const orx::SettingsRef empty_ref = RefOf(empty);
    EXPECT_EQ(factory->CreateServer(&empty_ref, server.Ref()), orx::eInvalidArg);
    // Neither out pointer was filled by any of the refused calls.
    EXPECT_FALSE(server);
    EXPECT_FALSE(loop);
}

TEST_F(ServerTest, ASecondEndpointThatCannotBeBoundFailsTheServerWithItsResult)
{
    const std::uint16_t port = remote_peer::FreeLoopbackPort();
    // The same address and port twice: the first endpoint takes the port, so binding the second
    // one must fail.
    const orx::TcpServerSettings settings =
        remote_test::TcpServerSettingsOf({{"127.0.0.1", port}, {"127.0.0.1", port}});
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IORPCServer> server;
    // EADDRINUSE through the errno table.
    EXPECT_EQ(factory->CreateServer(&ref, server.Ref()), orx::ErrnoToFailure(EADDRINUSE));
    EXPECT_FALSE(server);
    // Nothing stays open: the first endpoint can be bound again (once the reactor's thread, which
    // may hold the listener's last reference for a moment, has let it go).
    const orx::TcpServerSettings once = remote_test::TcpServerSettingsOf({{"127.0.0.1", port}});
    const orx::SettingsRef once_ref = RefOf(once);
    // Retried because the port may still be held for a moment; a single attempt could fail
    // although the listener is on its way out.
    EXPECT_TRUE(orx_test::PollUntil(
        [&] { return factory->CreateServer(&once_ref, server.Ref()) == orx::sOk; }));
}

TEST_F(ServerTest, ALoopServerWhoseCallbackIsIdleAtOnceReturnsWithoutPolling)
{
    const std::string path = folder.File("idle.socket");
    const orx::UdsServerSettings settings = remote_test::UnixServerSettings(path);
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IORPCLoopServer> server;
    ASSERT_EQ(factory->CreateLoopServer(&ref, server.Ref()), orx::sOk);
    // A connection waits on the listener; a poll pass would accept it.
    remote_test::RawSocket pending = remote_test::RawSocket::ConnectUnix(path);
    ASSERT_TRUE(pending.valid());
    TestServerCallback callback;
    // A non-zero answer ends Run. Given at the first question, it leaves exactly one idle call and
    // no accepted connection.
    callback.AnswerIdle([] { return 1; });
    EXPECT_EQ(server->Run(&callback, 1000), orx::sOk);
    EXPECT_EQ(callback.idles(), 1);
    EXPECT_TRUE(callback.opened().empty());
    EXPECT_EQ(callback.refs(), 0u) << "Run lets the callback go";
}

// The loop server has no thread of its own, so the test lends it one and compares that thread's id
// with the one on which the callback heard of the connection.
TEST_F(ServerTest, ALoopServerServesOnTheCallersThreadUntilItsCallbackIsIdle)
{
    const std::string path = folder.File("loop.socket");
    const orx::UdsServerSettings settings = remote_test::UnixServerSettings(path);
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IORPCLoopServer> server;
    ASSERT_EQ(factory->CreateLoopServer(&ref, server.Ref()), orx::sOk);
    TestServerCallback callback;
    std::atomic<bool> done{false};
    // Answers 0, which keeps the loop going, until the test sets the flag.
    callback.AnswerIdle([&] { return done.load() ? 1 : 0; });
    // Written by the loop's thread and read by the test after the join, which orders the two
    // accesses.
    std::thread::id loop_thread;
    std::thread loop([&] {
        loop_thread = std::this_thread::get_id();
        EXPECT_EQ(server->Run(&callback, 20), orx::sOk);
    });
    auto channel = ConnectUnix(path);
    // Asserted after the join, for a failed ASSERT would leave the function while the thread still
    // runs. The flag is set either way, so the loop ends even if no connection was opened.
    const bool opened = callback.WaitForOpened(1);
    done = true;
    loop.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(callback.opened_thread(), loop_thread);
    // Run closed the channel when it ended, and told the callback.
    EXPECT_EQ(callback.closed_count(), 1u);
    callback.Clear();
}

// Follows one connection from its first call to its closure, then reads the server's counters.
// What the connection counted must still be there although the channel is gone.
TEST_F(ServerTest, AClosingChannelLeavesTheServerAddsItsCountsAndIsReportedOnTheCoresProcessor)
{
    TestServerCallback callback;
    auto server = StartUnixServer(callback, folder.File("closing.socket"));
    auto disks = remote_peer::MakeDiskCatalogue({});
    auto exported = remote_peer::MakeServiceLocator(disks.get(), nullptr);
    // Set after the server has started but before the connect below, so no connection can open
    // without it.
    callback.OnOpened([&](orx::IRemoteChannel* channel) {
        orx::query_interface_cast<orx::IExportedLocator>(channel)->SetExportedLocator(
            exported.get());
    });
    auto channel = ConnectUnix(folder.File("closing.socket"));
    ASSERT_TRUE(callback.WaitForOpened(1));
    // The opening is reported on the thread that accepts; it is remembered to show later that the
    // closure is reported elsewhere.
    const std::thread::id reactor_thread = callback.opened_thread();
    {
        // The block ends the life of both proxies while the channel is still open, so their
        // releases can still travel to the server.
        objptr_t<orx::IServiceLocator> remote;
        ASSERT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::sOk);
        objptr_t<orx::IDiskInformation> information;
        ASSERT_EQ(remote->GetInterface(remote_peer::kDiskService, orx::IDiskInformation::interface_id,
                                       reinterpret_cast<void**>(information.Ref())),
                  orx::sOk);
    }
    // Drops the callback's reference to the accepted channel before the closure.
    callback.Clear();
    channel->Close();
    channel.reset();
    ASSERT_TRUE(callback.WaitForClosed(1));
    // Neither the accepting thread nor the test's own thread may carry the report, which leaves
    // the processor.
    EXPECT_NE(callback.closed_thread(), reactor_thread);
    EXPECT_NE(callback.closed_thread(), std::this_thread::get_id());

    auto statistics = orx::query_interface_cast<orx::IConnectionStatistics>(server.get());
    orx::ConnectionStatistics counters{};
    ASSERT_EQ(statistics->GetStatistics(&counters), orx::sOk);
    // Service call, GetInterface, and the releases of both proxies: all served, all counted.
    EXPECT_GE(counters.counters[orx::ConnectionStatistics::kIncomingCallsStarted], 2u);
    EXPECT_EQ(counters.counters[orx::ConnectionStatistics::kIncomingCallsStarted],
              counters.counters[orx::ConnectionStatistics::kIncomingCallsFinished]);
    // The connection's own counters outlive it too.
    EXPECT_GE(counters.counters[orx::ConnectionStatistics::kRequestsQueued], 2u);
    EXPECT_EQ(counters.counters[orx::ConnectionStatistics::kRequestsQueued],
              counters.counters[orx::ConnectionStatistics::kRequestsDispatched]);
    server->Stop();
    server.reset();
    exported.reset();
    disks.reset();
}

// A server's stop waits for the requests still running on a connection whose peer has closed
// it, as it waits for those of the connections it closes itself.
class ServerStopTest : public ServerTest, public ::testing::WithParamInterface<bool> {};

// Holds a request open in the server, lets the client close, and then stops the server on another
// thread. Stop must stay blocked until the gate lets the request end. The parameter picks the
// transport: true for a Unix socket, false for TCP.
TEST_P(ServerStopTest, StopEndsAfterARequestOfAConnectionThatItsPeerClosed)
{
    orx_test::Gate entered;
    orx_test::Gate release;
    std::atomic<bool> request_ended{false};
    auto operation = remote_peer::MakeAsyncOperation([&] {
        entered.Open();
        release.Wait();
        // The last thing the request does before it returns, so a Stop that came back too early
        // would find it still false.
        request_ended = true;
        return orx::sOk;
    });
    auto exported = remote_peer::MakeServiceLocator(nullptr, operation.get());
    TestServerCallback callback;
    ExportOnOpen(callback, exported.get());
    const std::string path = folder.File("stop.socket");
    objptr_t<orx::IORPCServer> server;
    objptr_t<orx::IRemoteChannel> channel;
    if (GetParam()) {
        server = StartUnixServer(callback, path);
        channel = ConnectUnix(path);
    } else {
        const std::uint16_t port = remote_peer::FreeLoopbackPort();
        const orx::TcpServerSettings settings =
            remote_test::TcpServerSettingsOf({{"127.0.0.1", port}});
        const orx::SettingsRef ref = RefOf(settings);
        ASSERT_EQ(factory->CreateServer(&ref, server.Ref()), orx::sOk);
        ASSERT_EQ(server->Start(&callback), orx::sOk);
        const orx::TcpConnectSettings connect =
            remote_test::TcpConnectSettingsOf("127.0.0.1", port);
        const orx::SettingsRef connect_ref = RefOf(connect);
        EXPECT_EQ(connector->Connect(&connect_ref, channel.Ref()), orx::sOk);
    }
    ASSERT_TRUE(channel);
    CloseWhileTheRemoteOperationRuns(channel, entered);
    // A failed ASSERT inside the helper returns from the helper alone, so the test has to ask for
    // it and end itself.
    ASSERT_FALSE(HasFatalFailure());
    // Waits for the trace of the remote closure. Without this, Stop could come first and close the
    // connection itself, which is a different case from the one tested here.
    ASSERT_TRUE(orx_test::PollUntil([&] {
        for (const std::string& text : traces()) {
            if (text.find("closed (remote)") != std::string::npos)
                return true;
        }
        return false;
    })) << "the server saw its peer close";

    std::atomic<bool> stopped{false};
    // A plain bool is enough: the stopper writes it and the test reads it after the join. The
    // atomic flag above is read while the stopper still runs.
    bool ended_when_stopped = false;
    std::thread stopper([&] {
        server->Stop();
        ended_when_stopped = request_ended.load();
        stopped = true;
    });
    // Room for a stop that does not wait to come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // EXPECT, not ASSERT, because the gate must still be opened and the thread joined when this
    // fails.
    EXPECT_FALSE(stopped.load());
    release.Open();
    stopper.join();
    EXPECT_TRUE(ended_when_stopped);
    // Both the peer's close and the stop concern this channel, yet the callback hears of it once.
    EXPECT_EQ(callback.closed_count(), 1u);
    callback.Clear();
    server.reset();
    exported.reset();
}

INSTANTIATE_TEST_SUITE_P(Transports, ServerStopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the cases by transport, so that a failure reads as Unix or
                             // Tcp and not as 0 or 1.
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

// A server of one thread with a pool per server: the core's processor runs its tasks on the
// caller's thread, and a connection's requests run on the pool.
class OneThreadServerTest : public ServerTest {
protected:
    objptr_t<orx::IORPCServer> StartServer(TestServerCallback& callback)
    {
        // One thread, a queue of 10 and a pool of the server's own. The factory gets these
        // settings before it creates the server.
        const orx::ThreadBasedORPCServerFactorySettings settings{1, 10, true};
        auto factory_settings =
            orx::query_interface_cast<orx::IORPCServerFactorySettings>(factory.get());
        EXPECT_EQ(factory_settings->SetSettings(&settings), orx::sOk);
        return StartUnixServer(callback, path);
    }

    // Initialized after the base class, whose folder it uses. The tests connect with the same path
    // that StartServer listens on.
    const std::string path = folder.File("one.socket");
};

// The closure of a connection whose request still runs waits for that request; the polling
// thread that heard of the closure must not wait with it.
TEST_F(OneThreadServerTest, APeerClosingWhileItsRequestRunsLeavesThePollingThreadServing)
{
    orx_test::Gate entered;
    orx_test::Gate release;
    auto operation = remote_peer::MakeAsyncOperation([&] {
        entered.Open();
        release.Wait();
        return orx::sOk;
    });
    auto exported = remote_peer::MakeServiceLocator(nullptr, operation.get());
    TestServerCallback callback;
    ExportOnOpen(callback, exported.get());
    auto server = StartServer(callback);
    auto channel = ConnectUnix(path);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(callback.WaitForOpened(1));
    // With one thread, this is also the thread that will hear of the peer's closure and of the
    // next connection.
    const std::thread::id polling_thread = callback.opened_thread();
    CloseWhileTheRemoteOperationRuns(channel, entered);
    ASSERT_FALSE(HasFatalFailure());

    // Another peer is accepted (on the polling thread) while the closed one's request runs.
    remote_test::RawSocket other = remote_test::RawSocket::ConnectUnix(path);
    // The wait is bounded: if the polling thread is stuck, the loop gives up after ten seconds and
    // the test goes on to open the gate, so that the server can still be stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (callback.opened().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(callback.opened().size(), 2u) << "the polling thread waited for the closure";
    // The first connection's closure is not reported yet, because its request is still held at the
    // gate.
    EXPECT_EQ(callback.closed_count(), 0u);
    release.Open();
    ASSERT_TRUE(callback.WaitForClosed(1));
    // The report comes from another thread, which could wait for the request while the polling
    // thread went on accepting.
    EXPECT_NE(callback.closed_thread(), polling_thread);
    other.Close();
    server->Stop();
    callback.Clear();
    server.reset();
    exported.reset();
}

// A callback that stops the server when it hears of a closure: the stop does not wait for
// that very closure.
TEST_F(OneThreadServerTest, ACallbackThatStopsTheServerOnAClosureReturns)
{
    TestServerCallback callback;
    auto server = StartServer(callback);
    std::promise<void> stopped;
    // Installed once the server exists, since the lambda calls Stop on it. It can serve a single
    // closure: a second set_value on the same promise would throw.
    callback.OnClosed([&](orx::IRemoteChannel*) {
        EXPECT_EQ(server->Stop(), orx::sOk);
        stopped.set_value();
    });
    remote_test::RawSocket client = remote_test::RawSocket::ConnectUnix(path);
    ASSERT_TRUE(callback.WaitForOpened(1));
    client.Close();
    // The wait runs under a bound, so a Stop that waited for its own caller would show up as a
    // failure here.
    orx_test::RunBounded("a stop from the server's closure callback",
                         [&] { stopped.get_future().wait(); });
    ASSERT_TRUE(callback.WaitForClosed(1));
    // Takes away the lambda, which refers to the local server and promise, before the server is
    // released.
    callback.OnClosed(nullptr);
    callback.Clear();
    server.reset();
}

// A peer that closes its connection as the server stops: whichever of the two takes the
// channel out of the server's list, the callback hears of the channel's closure before Stop
// returns, and of none after it.
TEST_F(ServerTest, AChannelThatItsPeerClosesAsTheServerStopsIsReportedBeforeStopReturns)
{
    constexpr int kRounds = 200;
    TestServerCallback callback;
    // One callback serves all the rounds, so its counts add up: round 3 waits for the fourth
    // opening and expects the fourth closure.
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = folder.File("race" + std::to_string(round) + ".socket");
        auto server = StartUnixServer(callback, path);
        remote_test::RawSocket client = remote_test::RawSocket::ConnectUnix(path);
        ASSERT_TRUE(callback.WaitForOpened(round + 1u));
        client.Close();
        // The stop comes a little later each round, so that the rounds sweep the time the
        // server takes to hear of the close.
        const auto stop_at = std::chrono::steady_clock::now() +
                             std::chrono::microseconds(5 * (round % 40));
        // Spins instead of sleeping, because a sleep may last far longer than the few microseconds
        // between two rounds.
        while (std::chrono::steady_clock::now() < stop_at) {
        }
        server->Stop();
        // An exact count catches both errors: a closure not yet reported when Stop returns, and
        // one from an earlier round that was reported twice or too late.
        ASSERT_EQ(callback.closed_count(), round + 1u) << "round " << round;
    }
    callback.Clear();
}

TEST_F(ServerTest, StatisticsOfAFreshServerAreAllZero)
{
    TestServerCallback callback;
    auto server = StartUnixServer(callback, folder.File("fresh.socket"));
    auto statistics = orx::query_interface_cast<orx::IConnectionStatistics>(server.get());
    orx::ConnectionStatistics counters;
    // Filled with 7 first, so a counter that GetStatistics does not write would be seen as
    // non-zero.
    std::fill(std::begin(counters.counters), std::end(counters.counters), 7u);
    ASSERT_EQ(statistics->GetStatistics(&counters), orx::sOk);
    for (std::uint64_t counter : counters.counters)
        EXPECT_EQ(counter, 0u);
    EXPECT_EQ(statistics->GetStatistics(nullptr), orx::eInvalidArg);
    server->Stop();
}

// The same server object is started twice, each time with a callback of its own. After the stop
// the first callback must be neither held nor told of new connections.
TEST_F(ServerTest, StopThenStartAcceptsAgainWithTheNewCallback)
{
    const std::string path = folder.File("restart.socket");
    TestServerCallback first;
    auto server = StartUnixServer(first, path);
    auto channel = ConnectUnix(path);
    ASSERT_TRUE(first.WaitForOpened(1));
    EXPECT_EQ(server->Stop(), orx::sOk);
    EXPECT_EQ(first.closed_count(), 1u) << "Stop closes the channels";
    // The server has given up its reference, so the first callback could be destroyed now.
    EXPECT_EQ(first.refs(), 0u);
    first.Clear();
    channel.reset();

    TestServerCallback second;
    ASSERT_EQ(server->Start(&second), orx::sOk);
    auto again = ConnectUnix(path);
    ASSERT_TRUE(second.WaitForOpened(1));
    // The list was emptied by Clear above, so anything in it would have come from the second run.
    EXPECT_EQ(first.opened().size(), 0u);
    again->Close();
    ASSERT_TRUE(second.WaitForClosed(1));
    server->Stop();
    second.Clear();
}

// A stop while a connection is being accepted waits for it: the channel it opened is closed
// and the callback is no longer held once Stop returns.
TEST_F(ServerTest, StopWaitsForTheAcceptInProgress)
{
    const std::string path = folder.File("in-flight.socket");
    TestServerCallback callback;
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Holds the accept in progress: the first promise tells the test that the callback was
    // entered, and the second one keeps it there until the test has seen Stop wait.
    callback.OnOpened([&](orx::IRemoteChannel*) {
        entered.set_value();
        opened.wait();
    });
    auto server = StartUnixServer(callback, path);
    auto channel = ConnectUnix(path);
    // Stop must not begin before the callback is entered, or there would be no accept for it to
    // wait for.
    entered.get_future().wait();
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        server->Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT again, since the gate must be opened and the thread joined whatever the outcome.
    EXPECT_FALSE(stopped.load()) << "Stop returned while the accept was still running";
    gate.set_value();
    stopping.join();
    EXPECT_EQ(callback.closed_count(), 1u);
    EXPECT_EQ(callback.refs(), 0u);
    callback.Clear();
}

// Nothing of this process reaches a peer until the owner says what to export.
TEST_F(ServerTest, APeerGetsNoServiceLocatorUntilOneIsExported)
{
    const std::string path = folder.File("export.socket");
    TestServerCallback callback;
    auto server = StartUnixServer(callback, path);
    auto channel = ConnectUnix(path);
    objptr_t<orx::IServiceLocator> remote;
    EXPECT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::eNotFound);
    EXPECT_FALSE(remote);
    // The accepted channel is needed next, and the client's connect may finish before the callback
    // has it.
    ASSERT_TRUE(callback.WaitForOpened(1));

    auto exported = remote_peer::MakeServiceLocator(nullptr, nullptr);
    auto choice = orx::query_interface_cast<orx::IExportedLocator>(callback.opened()[0].get());
    ASSERT_EQ(choice->SetExportedLocator(exported.get()), orx::sOk);
    EXPECT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::sOk);
    EXPECT_TRUE(remote);
    // Emptied so that the next request starts from a null pointer.
    remote.reset();
    // Null withdraws the locator: the next request over the same open channel finds nothing, just
    // as before the export.
    ASSERT_EQ(choice->SetExportedLocator(nullptr), orx::sOk);
    EXPECT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::eNotFound);
    // Refers to the accepted channel, so it is let go before the closure is awaited.
    choice.reset();
    channel->Close();
    ASSERT_TRUE(callback.WaitForClosed(1));
    server->Stop();
    callback.Clear();
}

TEST_F(ServerTest, AnEndpointWithoutHostListensOnLoopbackOnly)
{
    const std::uint16_t port = remote_peer::FreeLoopbackPort();
    // An empty host string with a port. The local address of the accepted connection, read below,
    // shows where the server took it in.
    const orx::TcpServerSettings settings = remote_test::TcpServerSettingsOf({{"", port}});
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IORPCServer> server;
    ASSERT_EQ(factory->CreateServer(&ref, server.Ref()), orx::sOk);
    TestServerCallback callback;
    ASSERT_EQ(server->Start(&callback), orx::sOk);
    remote_test::RawSocket client = remote_test::RawSocket::ConnectTcp(port);
    EXPECT_TRUE(client.valid());
    ASSERT_TRUE(callback.WaitForOpened(1));
    orx::SerObjectPtr info;
    auto source = orx::query_interface_cast<orx::IConnectionInfoSource>(callback.opened()[0].get());
    ASSERT_EQ(source->GetConnectionInfo(&info), orx::sOk);
    // The static cast relies on the endpoint being TCP; the info object of another transport would
    // have another type.
    const auto& tcp = *static_cast<const orx::TcpTransportConnectionInfo*>(info.get());
    EXPECT_EQ(std::string(tcp.localAddress.c_str()), "127.0.0.1");
    EXPECT_EQ(tcp.localPort, port);
    source.reset();
    client.Close();
    ASSERT_TRUE(callback.WaitForClosed(1));
    server->Stop();
    callback.Clear();
}

}  // namespace
