#include "remote_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "call_context.h"
#include "call_statistics.h"
#include "channel_test_support.h"
#include "remote_async_call.h"
#include "remote_test_support.h"

namespace {

using orx::objptr_t;
using remote_test::CallMessage;
using remote_test::ChannelTest;
using remote_test::Encode;
using remote_test::FinishedCall;
using remote_test::Frame;
using remote_test::Le32;
using remote_test::Le64;
using remote_test::MemoryStream;
using remote_test::ObserverDouble;
using remote_test::RemoteCallbackDouble;

// Nothing is exported to a peer by default: the tests export their locator.
void ExportLocator(orx::IRemoteChannel* channel, orx::IServiceLocator* exported)
{
    objptr_t<orx::IExportedLocator> choice;
    ASSERT_EQ(channel->QueryInterface(orx::IExportedLocator::interface_id,
                                      reinterpret_cast<void**>(choice.Ref())),
              orx::sOk);
    ASSERT_EQ(choice->SetExportedLocator(exported), orx::sOk);
}

std::string Bytes(const orx::vector_t<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A channel over a stream in memory whose requests run inline, as the peer's frames are fed.
class RemoteChannelTest : public ChannelTest {
protected:
    void SetUp() override
    {
        channel = MakeChannel(&stream, 0, 0, false, &observer);
        ASSERT_TRUE(channel);
        ExportLocator(channel.get(), &locator);
    }

    void TearDown() override
    {
        if (channel)
            channel->Close();
        channel = nullptr;
        ChannelTest::TearDown();
    }

    // The peer's request `payload` as call `number`: the frame sent back.
    Frame Request(const std::string& payload, std::uint64_t number = 1000)
    {
        const std::size_t before = stream.frames().size();
        EXPECT_EQ(stream.Feed(Encode({1, number, payload})), orx::sOk);
        const std::vector<Frame> sent = stream.frames();
        return sent.size() > before ? sent.back() : Frame{0, 0, "nothing sent"};
    }

    // The handle of the exported locator's stub, by service call 0.
    std::uint64_t ExportedHandle()
    {
        const Frame reply = Request(CallMessage(1, 0, ""));
        EXPECT_EQ(reply.kind, 2u);
        EXPECT_EQ(reply.payload.size(), 12u);
        std::uint64_t handle = 0;
        for (std::size_t i = 0; i < 8 && reply.payload.size() == 12; ++i)
            handle |= static_cast<std::uint64_t>(static_cast<unsigned char>(reply.payload[4 + i]))
                      << (8 * i);
        return handle;
    }

    // Every request the channel sends is answered at once by `answer` (kind and payload).
    void AnswerEverySend(std::function<Frame(const Frame&)> answer)
    {
        stream.OnEverySend([this, answer] {
            const std::vector<Frame> sent = stream.frames();
            if (sent.empty() || (sent.back().kind != 1 && sent.back().kind != 6))
                return;
            const Frame reply = answer(sent.back());
            EXPECT_EQ(stream.Feed(Encode(reply)), orx::sOk);
        });
    }

    // True when a debug line of exactly `text` was traced.
    bool Traced(const std::string& text) const
    {
        const std::vector<std::string> lines = tracer.texts_at(orx::kTraceDebug);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    MemoryStream stream;
    ObserverDouble observer;
    objptr_t<orx::IRemoteChannel> channel;
};

// Call messages that are too short, whose data length disagrees with their size, or of an
// unknown kind are refused.
TEST_F(RemoteChannelTest, MalformedMessagesAreRefused)
{
    struct Case {
        const char* what;
        std::string message;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"17 bytes", CallMessage(77, 1, "").substr(0, 17), 0x80020225u},
        {"length too large", CallMessage(77, 1, "abc").substr(0, 20), 0x80020225u},
        {"length too small", CallMessage(77, 1, "abc") + "d", 0x80020225u},
        {"kind 3", Le32(3) + Le64(77), 0x80020224u},
        {"three bytes", "\x01\x00\x00", 0x80020225u},
        {"short release", remote_test::ReleaseMessage(77, 1).substr(0, 15), 0x80020225u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Request(c.message), (Frame{4, 1000, Le32(c.code)}));
    }
}

// Service call 0 registers the exported locator's stub and names its handle; again, the same
// handle with one more reference. Another service call id is not served.
TEST_F(RemoteChannelTest, ServiceCallZeroExportsTheLocator)
{
    const Frame first = Request(CallMessage(1, 0, ""));
    ASSERT_EQ(first.kind, 2u);
    ASSERT_EQ(first.payload.size(), 12u);
    EXPECT_EQ(first.payload.substr(0, 4), Le32(0));
    // The connection's first handle: stub handles start at 3.
    EXPECT_EQ(first.payload.substr(4), Le64(3));
    EXPECT_EQ(Request(CallMessage(1, 0, "")), first);
    EXPECT_EQ(stubs.stubs_alive(), 1);
    EXPECT_EQ(Request(remote_test::ReleaseMessage(3, 1)), (Frame{2, 1000, ""}));
    EXPECT_EQ(stubs.stubs_alive(), 1);
    EXPECT_EQ(Request(remote_test::ReleaseMessage(3, 1)), (Frame{2, 1000, ""}));
    EXPECT_EQ(stubs.stubs_alive(), 0);

    tracer.clear();
    EXPECT_EQ(Request(CallMessage(1, 1, "")), (Frame{4, 1000, Le32(0x80000057u)}));
    EXPECT_TRUE(Traced("Unknown service call id = 1"));
}

// Another exported locator is named by service call 0; after null, none is.
TEST_F(RemoteChannelTest, TheExportedLocatorCanBeChosen)
{
    orx_test::ScriptableLocator exported;
    objptr_t<orx::IExportedLocator> choice;
    ASSERT_EQ(channel->QueryInterface(orx::IExportedLocator::interface_id,
                                      reinterpret_cast<void**>(choice.Ref())),
              orx::sOk);
    ASSERT_EQ(choice->SetExportedLocator(&exported), orx::sOk);
    const Frame chosen = Request(CallMessage(1, 0, ""));
    ASSERT_EQ(choice->SetExportedLocator(nullptr), orx::sOk);
    EXPECT_EQ(chosen.payload.substr(0, 4), Le32(0));
    EXPECT_EQ(Request(CallMessage(1, 0, "")), (Frame{2, 1000, Le32(0x8000004Cu) + Le64(0)}));
    EXPECT_GT(exported.refs(), 0u);
    choice = nullptr;
    channel->Close();
    channel = nullptr;
    EXPECT_EQ(exported.refs(), 0u);
}

// A handle the registry does not know is traced and refused with eNotFound; a release of one is
// traced and answered as done.
TEST_F(RemoteChannelTest, UnknownHandlesAreTraced)
{
    tracer.clear();
    EXPECT_EQ(Request(CallMessage(77, 3, "x")), (Frame{4, 1000, Le32(0x8000004Cu)}));
    EXPECT_TRUE(Traced("No stub was found for the given handle: 77, methodID: 3"));
    EXPECT_EQ(Request(remote_test::ReleaseMessage(99, 1)), (Frame{2, 1000, ""}));
    EXPECT_TRUE(Traced("Failed to release a stub for the given handle: 99"));
}

// A stub runs with the call's data and reaches the channel and its stub registry through the
// call context; the incoming call is counted.
TEST_F(RemoteChannelTest, AStubIsCalledWithItsContext)
{
    const std::uint64_t handle = ExportedHandle();
    bool saw_channel = false;
    bool saw_registry = false;
    stubs.set_script([&](std::uint16_t method_id, const std::string& request,
                         orx::vector_t<std::uint8_t>* reply, orx::CallContext* context) {
        objptr_t<orx::IRemoteChannel> through;
        saw_channel =
            orx::Succeeded(context->QueryInterface(orx::IRemoteChannel::interface_id,
                                                   reinterpret_cast<void**>(through.Ref()))) &&
            through.get() == channel.get();
        objptr_t<orx::IStubRegistry> registry;
        saw_registry = orx::Succeeded(context->QueryInterface(
            orx::IStubRegistry::interface_id, reinterpret_cast<void**>(registry.Ref())));
        const std::string answer = request + "/" + std::to_string(method_id);
        reply->append(answer.begin(), answer.end());
        return orx::sOk;
    });
    EXPECT_EQ(Request(CallMessage(handle, 7, "in")), (Frame{2, 1000, "in/7"}));
    EXPECT_TRUE(saw_channel);
    EXPECT_TRUE(saw_registry);
    objptr_t<orx::IConnectionStatistics> statistics;
    ASSERT_EQ(channel->QueryInterface(orx::IConnectionStatistics::interface_id,
                                      reinterpret_cast<void**>(statistics.Ref())),
              orx::sOk);
    orx::ConnectionStatistics counted{};
    ASSERT_EQ(statistics->GetStatistics(&counted), orx::sOk);
    // Two calls came in (the service call and this one), and two requests went through the
    // transport.
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kIncomingCallsStarted], 2u);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kIncomingCallsFinished], 2u);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kRequestsQueued], 2u);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kRequestsDispatched], 2u);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kOutgoingCallsStarted], 0u);
}

// A peer may answer a release with eInvalidState itself (its channel was going). A peer's code
// outside the remoting range arrives as a protocol error, so it cannot pass for the refusal on
// the receiving thread that sends the release without a reply: it is sent once.
TEST_F(RemoteChannelTest, AReleaseThatThePeerAnswersWithInvalidStateIsSentOnce)
{
    AnswerEverySend([](const Frame& request) {
        return Frame{4, request.number, Le32(static_cast<std::uint32_t>(orx::eInvalidState))};
    });
    EXPECT_EQ(channel->ReleaseRemoteStub(5, 2, 4), orx::eRemotingProtocolError);
    const std::vector<Frame> sent = stream.frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Frame{1, 3, remote_test::ReleaseMessage(0x200000005, 4)}));
}

// Calls and releases leave as call and release messages; the outgoing call is counted.
TEST_F(RemoteChannelTest, CallsAndReleasesAreFramedAsMessages)
{
    AnswerEverySend([](const Frame& request) { return Frame{2, request.number, "reply"}; });
    orx::vector_t<std::uint8_t> reply;
    ASSERT_EQ(channel->SendReceive(5, 2, 0x1234, 4, reinterpret_cast<const std::uint8_t*>("data"),
                                   &reply),
              orx::sOk);
    EXPECT_EQ(Bytes(reply), "reply");
    ASSERT_EQ(channel->ReleaseRemoteStub(5, 2, 4), orx::sOk);
    const std::vector<Frame> sent = stream.frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Frame{1, 3, CallMessage(0x200000005, 0x1234, "data")}));
    EXPECT_EQ(sent[1], (Frame{1, 4, remote_test::ReleaseMessage(0x200000005, 4)}));
    orx::ConnectionStatistics counted{};
    objptr_t<orx::IConnectionStatistics> statistics;
    ASSERT_EQ(channel->QueryInterface(orx::IConnectionStatistics::interface_id,
                                      reinterpret_cast<void**>(statistics.Ref())),
              orx::sOk);
    ASSERT_EQ(statistics->GetStatistics(&counted), orx::sOk);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kOutgoingCallsStarted], 1u);
    EXPECT_EQ(counted.counters[orx::ConnectionStatistics::kOutgoingCallsFinished], 1u);
}

// The time counters are reported in whole seconds, rounded to the nearest.
TEST(CallStatisticsTest, TimeCountersAreRoundedToWholeSeconds)
{
    struct Case {
        std::uint64_t nanoseconds;
        std::uint64_t reported;
    };
    for (const Case c :
         {Case{1400000000, 1}, Case{1500000000, 2}, Case{499999999, 0}, Case{0, 0}}) {
        orx::CallStatistics statistics;
        statistics.Add(orx::ConnectionStatistics::kOutgoingCallTime, c.nanoseconds);
        statistics.Add(orx::ConnectionStatistics::kOutgoingCallsFinished, 1500000000);
        orx::ConnectionStatistics reported{};
        statistics.Report(&reported);
        EXPECT_EQ(reported.counters[orx::ConnectionStatistics::kOutgoingCallTime], c.reported);
        // Counts are reported as counted.
        EXPECT_EQ(reported.counters[orx::ConnectionStatistics::kOutgoingCallsFinished],
                  1500000000u);
    }
}

// The peer's service locator: its handle becomes a proxy; a short reply, a failure in the record
// or a null handle are refused.
TEST_F(RemoteChannelTest, GetRemoteServiceLocatorMakesAProxyOfTheNamedHandle)
{
    struct Case {
        const char* what;
        std::string record;
        orx::result_t result;
        const char* trace;
    };
    const Case cases[] = {
        {"short", Le32(0), orx::eRemotingProtocolError,
         "SendReceive failed with err = 0, reply size = 4"},
        {"failed", Le32(0x8000004Cu) + Le64(5), orx::eNotFound,
         "Server failed to get its service locator"},
        {"null", Le32(0) + Le64(0), orx::eRemotingProtocolError,
         "Server failed to get its service locator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerEverySend([&](const Frame& request) { return Frame{2, request.number, c.record}; });
        tracer.clear();
        objptr_t<orx::IServiceLocator> proxy;
        EXPECT_EQ(channel->GetRemoteServiceLocator(proxy.Ref()), c.result);
        EXPECT_FALSE(proxy);
        ASSERT_FALSE(tracer.lines().empty());
        EXPECT_EQ(tracer.lines().back().text, c.trace);
    }
    AnswerEverySend([](const Frame& request) {
        return Frame{2, request.number,
                     request.payload.substr(0, 4) == Le32(2) ? "" : Le32(0) + Le64(5)};
    });
    objptr_t<orx::IServiceLocator> proxy;
    ASSERT_EQ(channel->GetRemoteServiceLocator(proxy.Ref()), orx::sOk);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(stream.frames().back(),
              (Frame{1, stream.frames().back().number, CallMessage(1, 0, "")}));
    // The last holder's release gives the peer its reference back.
    proxy = nullptr;
    EXPECT_EQ(stream.frames().back().payload, remote_test::ReleaseMessage(5, 1));
}

// Close tears the channel down once: the observer is told, the exported stubs go, and every
// call path reports the closed connection from then on.
TEST_F(RemoteChannelTest, CloseTearsTheChannelDown)
{
    ExportedHandle();
    EXPECT_EQ(stubs.stubs_alive(), 1);
    EXPECT_EQ(channel->Close(), orx::sOk);
    EXPECT_EQ(observer.closed(), (std::vector<orx::IRemoteChannel*>{channel.get()}));
    EXPECT_EQ(stubs.stubs_alive(), 0);
    orx::vector_t<std::uint8_t> reply;
    EXPECT_EQ(channel->SendReceive(5, 0, 1, 0, nullptr, &reply), orx::eConnectionClosed);
    EXPECT_EQ(channel->ReleaseRemoteStub(5, 0, 1), orx::eConnectionClosed);
    RemoteCallbackDouble callback;
    const orx::ConstByteRange none{nullptr, nullptr};
    EXPECT_EQ(channel->SendReceiveAsync(0, 0, 5, 0, 1, &none, &callback, nullptr),
              orx::eConnectionClosed);
    EXPECT_EQ(channel->Close(), orx::eConnectionClosed);
    EXPECT_EQ(observer.closed().size(), 1u);
    {
        orx::SerObjectPtr record;
        objptr_t<orx::IConnectionInfoSource> info;
        ASSERT_EQ(channel->QueryInterface(orx::IConnectionInfoSource::interface_id,
                                          reinterpret_cast<void**>(info.Ref())),
                  orx::sOk);
        EXPECT_EQ(info->GetConnectionInfo(&record), orx::eConnectionClosed);
    }
}

// The peer's closure tears the channel down too; Close then finds the transport closed.
TEST_F(RemoteChannelTest, ThePeersCloseTearsTheChannelDown)
{
    stream.EndFromPeer();
    EXPECT_EQ(observer.closed().size(), 1u);
    orx::vector_t<std::uint8_t> reply;
    EXPECT_EQ(channel->SendReceive(5, 0, 1, 0, nullptr, &reply), orx::eConnectionClosed);
    EXPECT_EQ(channel->Close(), orx::eConnectionClosed);
    EXPECT_EQ(observer.closed().size(), 1u);
}

// An asynchronous call: its callback hears of the sending, then of the reply once; a second
// completion is refused. A pending call that is cancelled finishes with eOperationCancelled.
TEST_F(RemoteChannelTest, AsynchronousCallsFinishOnce)
{
    RemoteCallbackDouble callback;
    const std::string data = "abc";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const orx::ConstByteRange request{bytes, bytes + data.size()};
    objptr_t<orx::RemoteAsyncCall> call;
    ASSERT_EQ(channel->SendReceiveAsync(1, 2, 7, 0, 9, &request, &callback, call.Ref()), orx::sOk);
    ASSERT_TRUE(call);
    EXPECT_EQ(callback.sending(), (std::vector<std::string>{"abc"}));
    const Frame sent = stream.frames().back();
    EXPECT_EQ(sent, (Frame{1, 3, CallMessage(7, 9, "abc")}));
    orx::RemoteCallRecord* record = nullptr;
    ASSERT_EQ(call->GetCallRecord(&record), orx::sOk);
    EXPECT_EQ(record->callNumberLow, 3u);
    EXPECT_EQ(record->callerWord1, 1u);
    EXPECT_EQ(record->callerWord2, 2u);

    ASSERT_EQ(stream.Feed(Encode({2, 3, "reply"})), orx::sOk);
    ASSERT_EQ(callback.finished().size(), 1u);
    const FinishedCall finished = callback.finished()[0];
    EXPECT_EQ(finished.handle, 7u);
    EXPECT_EQ(finished.method_id, 9);
    EXPECT_EQ(finished.result, orx::sOk);
    EXPECT_EQ(finished.reply, "reply");
    EXPECT_EQ(finished.call_number, 3u);
    orx::vector_t<std::uint8_t> again;
    EXPECT_EQ(call->OnCallCompleted(3, 0, orx::sOk, &again), orx::eInvalidState);
    EXPECT_EQ(call->Cancel(), orx::sOk);
    EXPECT_EQ(callback.finished().size(), 1u);

    objptr_t<orx::RemoteAsyncCall> pending;
    ASSERT_EQ(channel->SendReceiveAsync(0, 0, 7, 0, 9, &request, &callback, pending.Ref()),
              orx::sOk);
    EXPECT_EQ(pending->Cancel(), orx::sOk);
    ASSERT_EQ(callback.finished().size(), 2u);
    EXPECT_EQ(callback.finished()[1].result, orx::eOperationCancelled);
    EXPECT_EQ(callback.finished()[1].reply, "");
    EXPECT_EQ(pending->OnCallCompleted(4, 0, orx::sOk, &again), orx::eInvalidState);
    EXPECT_EQ(callback.finished().size(), 2u);
    // The transport let the call go: its late reply changes nothing.
    ASSERT_EQ(stream.Feed(Encode({2, 4, "late"})), orx::sOk);
    EXPECT_EQ(callback.finished().size(), 2u);
    call = nullptr;
    pending = nullptr;
    EXPECT_EQ(callback.refs(), 0u);
}

// A call kept after its channel went still reaches its transport: it is told of the closure,
// and a Cancel then changes nothing.
TEST_F(RemoteChannelTest, AnAsynchronousCallOutlivesItsChannel)
{
    RemoteCallbackDouble callback;
    const orx::ConstByteRange empty{nullptr, nullptr};
    objptr_t<orx::RemoteAsyncCall> call;
    ASSERT_EQ(channel->SendReceiveAsync(0, 0, 7, 0, 9, &empty, &callback, call.Ref()), orx::sOk);
    channel = nullptr;
    EXPECT_TRUE(callback.finished().empty());
    stream.EndFromPeer();
    ASSERT_EQ(callback.finished().size(), 1u);
    EXPECT_EQ(callback.finished()[0].result, orx::eConnectionClosed);
    EXPECT_EQ(call->Cancel(), orx::sOk);
    EXPECT_EQ(callback.finished().size(), 1u);
    call = nullptr;
    EXPECT_EQ(callback.refs(), 0u);
}

// A record the caller does not keep still delivers its reply.
TEST_F(RemoteChannelTest, AnAsynchronousCallNotKeptStillFinishes)
{
    RemoteCallbackDouble callback;
    const orx::ConstByteRange empty{nullptr, nullptr};
    ASSERT_EQ(channel->SendReceiveAsync(0, 0, 7, 0, 9, &empty, &callback, nullptr), orx::sOk);
    ASSERT_EQ(stream.Feed(Encode({2, 3, "r"})), orx::sOk);
    ASSERT_EQ(callback.finished().size(), 1u);
    EXPECT_EQ(callback.finished()[0].result, orx::sOk);
    EXPECT_EQ(callback.refs(), 0u);
}

// The channel's interfaces: its stub registry under 0 and IStubRegistry, itself under both
// channel ids, no limits with an inline processor, and one attach only.
TEST_F(RemoteChannelTest, InterfacesOfTheChannel)
{
    void* found = nullptr;
    ASSERT_EQ(channel->QueryInterface(0, &found), orx::sOk);
    auto* registry = static_cast<orx::IStubRegistry*>(found);
    EXPECT_NE(found, static_cast<void*>(channel.get()));
    void* again = nullptr;
    ASSERT_EQ(channel->QueryInterface(orx::IStubRegistry::interface_id, &again), orx::sOk);
    EXPECT_EQ(again, found);
    registry->Release();
    registry->Release();
    ASSERT_EQ(channel->QueryInterface(orx::RemoteChannel::kRemoteChannelAlias, &found), orx::sOk);
    EXPECT_EQ(found, static_cast<void*>(channel.get()));
    channel->Release();
    EXPECT_EQ(channel->QueryInterface(orx::IRequestProcessorLimits::interface_id, &found),
              orx::eNoInterface);
    EXPECT_EQ(channel->QueryInterface(0x12345678, &found), orx::eNoInterface);
    MemoryStream other;
    objptr_t<orx::TransportConnection> transport = MakeConnection(other, nullptr);
    EXPECT_EQ(channel->Attach(transport.get()), orx::eUnexpected);
    transport->Close();
}

// Over real sockets: two processes' worth of connections in one provider.
class ConnectedChannelsTest : public remote_test::ProviderTest {
protected:
    ConnectedChannelsTest()
    {
        locator.Provide(orx::IPSFactoryRegistry::service_id, &ps_registry);
        EXPECT_EQ(ps_registry.RegisterFactory(orx::IServiceLocator::interface_id, &stubs),
                  orx::sOk);
    }

    void TearDown() override
    {
        for (objptr_t<orx::IRemoteChannel>* channel : {&client, &server}) {
            if (*channel)
                (*channel)->Close();
            *channel = nullptr;
        }
        acceptor.Clear();
        listener = nullptr;
        if (provider)
            provider->Shutdown();
        provider = nullptr;
        threads.Stop();
        ps_registry.Clear();
        EXPECT_EQ(stubs.stubs_alive(), 0);
        ProviderTest::TearDown();
    }

    // Client and server channels over a Unix-domain socket, or TCP on 127.0.0.1.
    void Connect(bool tcp, std::uint32_t processor_threads, bool call_flow)
    {
        if (processor_threads > 1) {
            ASSERT_TRUE(threads.Start());
        }
        provider = MakeThreadedProvider();
        ASSERT_TRUE(provider);
        objptr_t<orx::IStreamConnection> stream;
        if (tcp) {
            listener = ListenTcp(provider.get(), acceptor, port);
            stream = ConnectTcp(provider.get(), port);
        } else {
            path = folder.path() + "/channel.sock";
            listener = ListenUnix(provider.get(), path, acceptor);
            stream = ConnectUnix(provider.get(), path);
        }
        ASSERT_TRUE(stream);
        ASSERT_TRUE(acceptor.WaitForAccepts(1));
        ASSERT_EQ(orx::CreateTransportChannel(&locator, &client_observer, stream.get(), nullptr,
                                              processor_threads, 100, 0, call_flow, client.Ref()),
                  orx::sOk);
        ASSERT_EQ(orx::CreateTransportChannel(&locator, &server_observer,
                                              acceptor.streams()[0].get(), nullptr,
                                              processor_threads, 100, 0, call_flow, server.Ref()),
                  orx::sOk);
        ExportLocator(client.get(), &locator);
        ExportLocator(server.get(), &locator);
    }

    // The handle of the peer's exported locator, by service call 0 over `channel`.
    static std::uint64_t PeerLocatorHandle(orx::IRemoteChannel* channel)
    {
        orx::vector_t<std::uint8_t> reply;
        EXPECT_EQ(channel->SendReceive(1, 0, 0, 0, nullptr, &reply), orx::sOk);
        if (reply.size() != 12)
            return 0;
        std::uint64_t handle = 0;
        for (int i = 0; i < 8; ++i)
            handle |= static_cast<std::uint64_t>(reply[4 + i]) << (8 * i);
        return handle;
    }

    orx::EmbeddedObject<orx::PSFactoryRegistry> ps_registry;
    remote_test::ScriptedStubFactory stubs;
    orx_test::ThreadManagerService threads{locator};
    objptr_t<orx::ITransportProviderThread> provider;
    remote_test::TestAcceptor acceptor;
    objptr_t<orx::IStreamListener> listener;
    std::string path;
    std::uint16_t port = 0;
    ObserverDouble client_observer;
    ObserverDouble server_observer;
    objptr_t<orx::IRemoteChannel> client;
    objptr_t<orx::IRemoteChannel> server;
};

std::vector<std::string> LinesMatching(const orx_test::CapturingTracer& tracer,
                                       const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (const std::string& line : tracer.texts_at(orx::kTraceInfo)) {
        if (std::regex_match(line, expression))
            found.push_back(line);
    }
    return found;
}

// Over a Unix-domain socket the peer is named by the socket's path; a local close is traced on
// this side and the peer's side traces the remote close.
TEST_F(ConnectedChannelsTest, UnixConnectionsTraceThePathAndTheirClosure)
{
    Connect(false, 0, false);
    EXPECT_EQ(LinesMatching(tracer,
                            "New transport connection 0x[0-9a-f]+ established with '" + path + "'")
                  .size(),
              2u);
    EXPECT_EQ(client->Close(), orx::sOk);
    ASSERT_TRUE(server_observer.WaitForClosed());
    EXPECT_EQ(LinesMatching(tracer, "Transport connection 0x[0-9a-f]+ closed \\(local\\)").size(),
              1u);
    EXPECT_EQ(LinesMatching(tracer, "Transport connection 0x[0-9a-f]+ closed \\(remote\\)").size(),
              1u);
    EXPECT_EQ(client_observer.closed().size(), 1u);
    orx::vector_t<std::uint8_t> reply;
    EXPECT_EQ(server->SendReceive(5, 0, 1, 0, nullptr, &reply), orx::eConnectionClosed);
}

// Over TCP the remote and the local address are traced, each with its port.
TEST_F(ConnectedChannelsTest, TcpConnectionsTraceBothAddresses)
{
    Connect(true, 0, false);
    const std::string p = std::to_string(port);
    EXPECT_EQ(LinesMatching(tracer,
                            "New transport connection 0x[0-9a-f]+ established with remote: "
                            "'127\\.0\\.0\\.1:" +
                                p + "', local: '127\\.0\\.0\\.1:[0-9]+'")
                  .size(),
              1u);
    EXPECT_EQ(LinesMatching(tracer,
                            "New transport connection 0x[0-9a-f]+ established with remote: "
                            "'127\\.0\\.0\\.1:[0-9]+', local: '127\\.0\\.0\\.1:" +
                                p + "'")
                  .size(),
              1u);
    orx::SerObjectPtr record;
    objptr_t<orx::IConnectionInfoSource> info;
    ASSERT_EQ(client->QueryInterface(orx::IConnectionInfoSource::interface_id,
                                     reinterpret_cast<void**>(info.Ref())),
              orx::sOk);
    EXPECT_EQ(info->GetConnectionInfo(&record), orx::sOk);
    EXPECT_FALSE(record.empty());
}

// A call reaches the peer's stub and its reply comes back; an unknown handle reaches the caller
// as a protocol error. With call flow, a call back from inside the stub is served on the thread
// that waits for the outer call.
TEST_F(ConnectedChannelsTest, CallsAndNestedCallBacksTravelBothWays)
{
    Connect(false, 4, true);
    std::thread::id outer_caller;
    std::thread::id served_back_on;
    stubs.set_script([&](std::uint16_t method_id, const std::string& request,
                         orx::vector_t<std::uint8_t>* reply, orx::CallContext* context) {
        std::string answer = "pong:" + request;
        if (method_id == 7) {
            // On the server: call back the client's exported locator over the same channel.
            objptr_t<orx::IRemoteChannel> back;
            EXPECT_EQ(context->QueryInterface(orx::IRemoteChannel::interface_id,
                                              reinterpret_cast<void**>(back.Ref())),
                      orx::sOk);
            const std::uint64_t handle = PeerLocatorHandle(back.get());
            orx::vector_t<std::uint8_t> inner;
            EXPECT_EQ(back->SendReceive(orx::HandleLow(handle), orx::HandleHigh(handle), 8, 4,
                                        reinterpret_cast<const std::uint8_t*>("back"), &inner),
                      orx::sOk);
            EXPECT_EQ(back->ReleaseRemoteStub(orx::HandleLow(handle), orx::HandleHigh(handle), 1),
                      orx::sOk);
            answer += "+" + Bytes(inner);
        } else if (method_id == 8) {
            served_back_on = std::this_thread::get_id();
        }
        reply->append(answer.begin(), answer.end());
        return orx::sOk;
    });
    outer_caller = std::this_thread::get_id();
    const std::uint64_t handle = PeerLocatorHandle(client.get());
    ASSERT_GE(handle, 3u);
    orx::vector_t<std::uint8_t> reply;
    ASSERT_EQ(client->SendReceive(orx::HandleLow(handle), orx::HandleHigh(handle), 7, 4,
                                  reinterpret_cast<const std::uint8_t*>("ping"), &reply),
              orx::sOk);
    EXPECT_EQ(Bytes(reply), "pong:ping+pong:back");
    EXPECT_EQ(served_back_on, outer_caller);
    EXPECT_EQ(client->SendReceive(77, 0, 1, 0, nullptr, &reply), orx::eRemotingProtocolError);
    EXPECT_EQ(client->ReleaseRemoteStub(orx::HandleLow(handle), orx::HandleHigh(handle), 1),
              orx::sOk);
}

// Calls from several threads at once on one channel each get their own reply.
TEST_F(ConnectedChannelsTest, ConcurrentCallsGetTheirOwnReplies)
{
    Connect(true, 4, false);
    stubs.set_script([](std::uint16_t, const std::string& request,
                        orx::vector_t<std::uint8_t>* reply, orx::CallContext*) {
        reply->append(request.rbegin(), request.rend());
        return orx::sOk;
    });
    const std::uint64_t handle = PeerLocatorHandle(client.get());
    std::vector<std::thread> callers;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string text = "call " + std::to_string(t) + "/" + std::to_string(i);
                orx::vector_t<std::uint8_t> reply;
                const orx::result_t result =
                    client->SendReceive(orx::HandleLow(handle), orx::HandleHigh(handle), 1,
                                        static_cast<std::uint32_t>(text.size()),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &reply);
                if (result == orx::sOk && Bytes(reply) == std::string(text.rbegin(), text.rend()))
                    ++right;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(right.load(), 100);
    // A pooled processor's limits are reached through the channel.
    objptr_t<orx::IRequestProcessorLimits> limits;
    ASSERT_EQ(client->QueryInterface(orx::IRequestProcessorLimits::interface_id,
                                     reinterpret_cast<void**>(limits.Ref())),
              orx::sOk);
    orx::ProcessorLimits got{};
    ASSERT_EQ(limits->GetLimits(&got), orx::sOk);
    EXPECT_EQ(got.maximumThreads, 4u);
    EXPECT_EQ(got.maximumQueueLength, 100u);
    limits = nullptr;
    EXPECT_EQ(client->ReleaseRemoteStub(orx::HandleLow(handle), orx::HandleHigh(handle), 1),
              orx::sOk);
}

}  // namespace
