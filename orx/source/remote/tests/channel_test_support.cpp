/*
 * Sets up and takes down the surroundings of the connection and channel tests. The constructor
 * publishes the services on the locator before anything is made from it, and the Make functions
 * build connected objects that draw on those services. Teardown runs in dependency order, because
 * its closing checks hold only once every owner of a reference, block or stub has let go.
 */
#include "channel_test_support.h"

namespace remote_test {

ChannelTest::ChannelTest()
{
    // Read after the members are constructed, so the embedded registry is already part of the
    // baseline.
    objects_before_ = orx::ModuleObjectCount.load();
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    locator.Provide(orx::IPSFactoryRegistry::service_id, &ps_registry);
    EXPECT_EQ(ps_registry.RegisterFactory(orx::IServiceLocator::interface_id, &stubs), orx::sOk);
    EXPECT_EQ(ps_registry.RegisterFactory(kScriptedInterface, &stubs), orx::sOk);
}

void ChannelTest::TearDown()
{
    // The number source was made through the locator, so it has to go before the reference and
    // block counts are checked.
    numbers = nullptr;
    threads.Stop();
    // The registry holds the stub factory for two interfaces; clearing it is what lets
    // stubs.refs() fall to 0.
    ps_registry.Clear();
    EXPECT_EQ(stubs.stubs_alive(), 0);
    EXPECT_EQ(stubs.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
}

orx::objptr_t<orx::TransportConnection> ChannelTest::MakeConnection(
    MemoryStream& stream, orx::IConnectionHandler* handler, std::uint32_t call_timeout_ms,
    bool use_call_flow, std::uint32_t threads_wanted, orx::IThreadPool2* executor)
{
    orx::objptr_t<orx::TransportConnection> connection;
    EXPECT_EQ(orx::TransportConnection::Create(&locator, connection.Ref()), orx::sOk);
    if (!connection)
        return connection;
    EXPECT_EQ(connection->AttachStream(&stream, executor, threads_wanted, 100, call_timeout_ms,
                                       use_call_flow),
              orx::sOk);
    // Made once and then shared by the connections of a test, so their call numbers come from one
    // sequence.
    if (!numbers) {
        *numbers.Ref() = orx::LocatorObjectFactory::New<orx::HandleSource>(&locator);
        numbers->SetCounter(2);
    }
    connection->SetNumberSource(numbers.get());
    EXPECT_EQ(connection->Start(handler), orx::sOk);
    return connection;
}

orx::objptr_t<orx::IRemoteChannel> ChannelTest::MakeChannel(orx::IStreamConnection* stream,
                                                            std::uint32_t threads_wanted,
                                                            std::uint32_t call_timeout_ms,
                                                            bool use_call_flow,
                                                            orx::IChannelClosureObserver* observer)
{
    orx::objptr_t<orx::IRemoteChannel> channel;
    EXPECT_EQ(orx::CreateTransportChannel(&locator, observer, stream, nullptr, threads_wanted, 100,
                                          call_timeout_ms, use_call_flow, channel.Ref()),
              orx::sOk);
    return channel;
}

void ChannelTest::StartCall(WaitingCall& call, orx::ITransportConnection* connection,
                            const std::string& request)
{
    // The request is copied because the thread outlives this function; `call` is captured by
    // reference and must stay alive until it is joined.
    call.thread = std::thread([&call, connection, request] {
        call.caller = std::this_thread::get_id();
        orx::vector_t<std::uint8_t> reply;
        call.result = connection->SendReceive(request.data(),
                                              static_cast<std::uint32_t>(request.size()), &reply);
        call.reply.assign(reply.begin(), reply.end());
    });
}

void ConnectionTest::TearDown()
{
    // A test may never have made a connection. One that exists is closed and released before the
    // base class counts what is left.
    if (connection)
        connection->Close();
    connection = nullptr;
    ChannelTest::TearDown();
}

}  // namespace remote_test
