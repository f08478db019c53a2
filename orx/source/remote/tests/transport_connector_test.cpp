// The connector against a server of the same host: Unix-domain and TCP peers, plain and TLS,
// settings it refuses, and the thread that incoming callbacks run on.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>

#include "iexported_locator.h"
#include "iorpc_server.h"
#include "itransport_connector.h"
#include "orx/iasync_operation.h"
#include "orx/query_interface_cast.h"
#include "peer/test_objects.h"
#include "remote_test_support.h"
#include "remoting_fixture.h"

namespace {

using orx::objptr_t;
using remote_test::RefOf;
using remote_test::TestServerCallback;

// Holds one server and one connector for a test. Tests call Serve first and connect afterwards, so
// that the socket already exists when the connector looks for it.
class ConnectorTest : public remote_test::RemotingTest {
protected:
    // The server was started with a plain pointer to `callback`, so it is stopped and released
    // before the callback is cleared. The fixture's own objects go before the base class tears
    // down the rest.
    void TearDown() override
    {
        // The pointer is null in tests that never call Serve, and after a test has reset the
        // server itself.
        if (server)
            server->Stop();
        server.reset();
        callback.Clear();
        factory.reset();
        connector.reset();
        RemotingTest::TearDown();
    }

    // The ASSERT macros only return from this method, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    void Serve(const orx::SettingsRef& settings)
    {
        ASSERT_EQ(factory->CreateServer(&settings, server.Ref()), orx::sOk);
        ASSERT_EQ(server->Start(&callback), orx::sOk);
    }

    // `traced` appears among the traces.
    bool Traced(const std::string& traced) const
    {
        for (const std::string& text : traces()) {
            if (text.find(traced) != std::string::npos)
                return true;
        }
        return false;
    }

    // These initialisers run while the fixture is constructed, before SetUp and before any test
    // body.
    objptr_t<orx::IORPCServerFactory> factory = host->MakeServerFactory();
    objptr_t<orx::ITransportConnector> connector = host->MakeConnector();
    TestServerCallback callback;
    objptr_t<orx::IORPCServer> server;
};

TEST_F(ConnectorTest, UnixSettingsReachTheSocketAtTheirPath)
{
    const std::string path = folder.File("connector.socket");
    const orx::UdsServerSettings served = remote_test::UnixServerSettings(path);
    ASSERT_NO_FATAL_FAILURE(Serve(RefOf(served)));
    const orx::UdsConnectSettings settings = remote_test::UnixConnectSettings(path);
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IRemoteChannel> channel;
    ASSERT_EQ(connector->Connect(&ref, channel.Ref()), orx::sOk);
    // Connect reports the client's side only. The server accepts on another thread, so its side
    // has to be waited for.
    ASSERT_TRUE(callback.WaitForOpened(1));
    EXPECT_TRUE(Traced("established with '" + path + "'"));
    channel->Close();
}

TEST_F(ConnectorTest, TcpSettingsWithoutTlsConnectInPlainAndWithTheStandInThroughIt)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        // Settings with a null pointer and kind 0 select plain TCP.
        const orx::HeldSecureSettings secured =
            tls ? remote_test::StandInSettings() : orx::HeldSecureSettings{{nullptr, 0}, nullptr};
        const std::uint16_t port = remote_peer::FreeLoopbackPort();
        const orx::TcpServerSettings served =
            remote_test::TcpServerSettingsOf({{"127.0.0.1", port}}, secured);
        ASSERT_NO_FATAL_FAILURE(Serve(RefOf(served)));
        // The count before connecting lets the check below look only at sessions this pass adds:
        // none in plain, one for each end with TLS.
        const std::size_t sessions = secure.sessions().size();
        const orx::TcpConnectSettings settings =
            remote_test::TcpConnectSettingsOf("127.0.0.1", port, 2, secured);
        const orx::SettingsRef ref = RefOf(settings);
        objptr_t<orx::IRemoteChannel> channel;
        ASSERT_EQ(connector->Connect(&ref, channel.Ref()), orx::sOk);
        ASSERT_TRUE(callback.WaitForOpened(1));
        // A call both ways: the service call is answered, with nothing exported.
        objptr_t<orx::IServiceLocator> remote;
        EXPECT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::eNotFound);
        // Client and server sessions, both through their handshake, or none at all.
        const auto made = secure.sessions();
        ASSERT_EQ(made.size() - sessions, tls ? 2u : 0u);
        for (std::size_t i = sessions; i < made.size(); ++i)
            EXPECT_TRUE(made[i].handshake_done);
        // The next pass calls Serve again on the same members, so this server has to be gone
        // first. Clearing the callback keeps this pass's channel from satisfying the next
        // WaitForOpened(1).
        channel->Close();
        server->Stop();
        server.reset();
        callback.Clear();
    }
}

TEST_F(ConnectorTest, AnUnknownKindOrNoOutIsRefusedWithoutASocket)
{
    // Counted before the four refused calls and compared after them, so a descriptor left open by
    // one of them shows up.
    const int descriptors = remote_test::OpenDescriptorCount();
    const orx::UdsConnectSettings settings = remote_test::UnixConnectSettings(folder.File("x"));
    // The pointer is to valid settings, which leaves the kind as the only reason for a refusal.
    const orx::SettingsRef unknown{&settings, 0x12345678};
    objptr_t<orx::IRemoteChannel> channel;
    objptr_t<orx::IStreamConnection> stream;
    EXPECT_EQ(connector->Connect(&unknown, channel.Ref()), orx::eInvalidArg);
    EXPECT_EQ(connector->OpenStream(&unknown, stream.Ref()), orx::eInvalidArg);
    const orx::SettingsRef ref = RefOf(settings);
    // Nothing listens at this path, so a real attempt would end in eFileNotFound. Getting
    // eInvalidArg shows that the missing out pointer is noticed first.
    EXPECT_EQ(connector->Connect(&ref, nullptr), orx::eInvalidArg);
    EXPECT_EQ(connector->OpenStream(&ref, nullptr), orx::eInvalidArg);
    EXPECT_EQ(remote_test::OpenDescriptorCount(), descriptors);
    EXPECT_FALSE(channel);
    EXPECT_FALSE(stream);
}

TEST_F(ConnectorTest, AProviderFailureComesBackUnchanged)
{
    // No server is started, so the socket file does not exist. The connector has to hand on that
    // particular error and not one of its own.
    const orx::UdsConnectSettings settings =
        remote_test::UnixConnectSettings(folder.File("nobody.socket"));
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IRemoteChannel> channel;
    EXPECT_EQ(connector->Connect(&ref, channel.Ref()), orx::eFileNotFound);
    EXPECT_FALSE(channel);
}

// The server calls back into an object of the client; where the call runs depends on the
// client's processor threads.
class ConnectorCallbackThreads : public ConnectorTest,
                                 public ::testing::WithParamInterface<std::uint8_t> {};

// The parameter is the client's number of processor threads. The test thread plays the server: it
// calls through the accepted channel into an object the client exports, and the object records the
// thread its Wait ran on.
TEST_P(ConnectorCallbackThreads, FewerThanTwoRunCallbacksOnThePollingThread)
{
    const std::string path = folder.File("callbacks.socket");
    const orx::UdsServerSettings served = remote_test::UnixServerSettings(path);
    ASSERT_NO_FATAL_FAILURE(Serve(RefOf(served)));
    auto operation = remote_peer::MakeAsyncOperation(orx::sOk);
    auto exported = remote_peer::MakeServiceLocator(nullptr, operation.get());
    const orx::UdsConnectSettings settings = remote_test::UnixConnectSettings(path, GetParam());
    const orx::SettingsRef ref = RefOf(settings);
    objptr_t<orx::IRemoteChannel> channel;
    ASSERT_EQ(connector->Connect(&ref, channel.Ref()), orx::sOk);
    // The locator has to be set before the server asks for it. Without one the request is answered
    // with eNotFound, as in the TCP test.
    orx::query_interface_cast<orx::IExportedLocator>(channel.get())
        ->SetExportedLocator(exported.get());
    ASSERT_TRUE(callback.WaitForOpened(1));
    // The server accepted on the provider's polling thread, which the client shares.
    const std::thread::id polling_thread = callback.opened_thread();
    {
        // The inner scope releases both remote references while the channel is still open.
        objptr_t<orx::IServiceLocator> client;
        ASSERT_EQ(callback.opened()[0]->GetRemoteServiceLocator(client.Ref()), orx::sOk);
        objptr_t<orx::IAsyncOperation> remote;
        ASSERT_EQ(client->GetInterface(remote_peer::kAsyncService,
                                       orx::IAsyncOperation::interface_id,
                                       reinterpret_cast<void**>(remote.Ref())),
                  orx::sOk);
        EXPECT_EQ(remote->Wait(), orx::sOk);
    }
    const remote_peer::AsyncRecord record = remote_peer::RecordOf(operation.get());
    // With exactly one recorded wait, `wait_thread` can only belong to the call made above.
    EXPECT_EQ(record.waits, 1);
    if (GetParam() < 2)
        EXPECT_EQ(record.wait_thread, polling_thread);
    else
        EXPECT_NE(record.wait_thread, polling_thread);
    // The server must have seen the close before the client lets go of the channel and then of the
    // objects exported through it.
    channel->Close();
    ASSERT_TRUE(callback.WaitForClosed(1));
    channel.reset();
    exported.reset();
    operation.reset();
}

// 0 and 1 take the polling-thread branch and 2 takes the other, so both sides of the limit are
// covered.
INSTANTIATE_TEST_SUITE_P(Threads, ConnectorCallbackThreads, ::testing::Values(0, 1, 2));

}  // namespace
