#include "transport_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_test_support.h"
#include "orx/trace_operands.h"
#include "orx_test/gate.h"

namespace {

using remote_test::ChannelTest;
using remote_test::Encode;
using remote_test::Frame;
using remote_test::HandlerDouble;
using remote_test::Le32;
using remote_test::Le64;
using remote_test::MemoryStream;

class TransportConnectionTest : public remote_test::ConnectionTest {
protected:
    // A call waiting on its own thread, whose request frame has been sent: its number.
    std::uint64_t Waiting(WaitingCall& call, std::size_t frames_before = 0)
    {
        StartCall(call, connection.get(), "question");
        EXPECT_TRUE(stream.WaitForFrames(frames_before + 1));
        const std::vector<Frame> sent = stream.frames();
        return sent.empty() ? 0 : sent.back().number;
    }
};

// Bytes that arrive one at a time make the same frames, in the same order, as bytes that arrive
// together; a buffer of several frames dispatches them all.
TEST_F(TransportConnectionTest, FramesDoNotDependOnHowTheBytesArrive)
{
    const std::string bytes = Encode({1, 5, "abc"}) + Encode({1, 6, ""}) + Encode({5, 0, Le32(2)}) +
                              Encode({1, 0x100000007, "xyz"});
    handler.set_answer([](const std::string& request, orx::vector_t<std::uint8_t>* reply) {
        reply->append(request.rbegin(), request.rend());
        return orx::sOk;
    });
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        MemoryStream fed;
        HandlerDouble served;
        served.set_answer([](const std::string& request, orx::vector_t<std::uint8_t>* reply) {
            reply->append(request.rbegin(), request.rend());
            return orx::sOk;
        });
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &served);
        ASSERT_EQ(fed.Feed(bytes, chunk), orx::sOk);
        EXPECT_EQ(served.requests(), (std::vector<std::string>{"abc", "", "xyz"}));
        EXPECT_EQ(fed.frames(),
                  (std::vector<Frame>{{2, 5, "cba"}, {2, 6, ""}, {2, 0x100000007, "zyx"}}));
        EXPECT_EQ(made->Close(), orx::sOk);
    }
}

// A reply leaves the connection as one gather list: the header, then the reply bytes.
TEST_F(TransportConnectionTest, FramesAreSentAsOneGatherList)
{
    handler.set_answer([](const std::string&, orx::vector_t<std::uint8_t>* reply) {
        reply->push_back(9);
        return orx::sOk;
    });
    connection = MakeConnection(stream, &handler);
    ASSERT_EQ(stream.Feed(Encode({1, 3, "q"})), orx::sOk);
    EXPECT_EQ(stream.gather_sizes(), (std::vector<std::size_t>{2}));
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{2, 3, std::string(1, '\x09')}}));
}

// Kinds 0 and 7 break the stream: it closes, and every pending call ends with eConnectionClosed.
TEST_F(TransportConnectionTest, UnknownFrameKindsCloseTheConnection)
{
    for (const std::uint32_t kind : {0u, 7u}) {
        SCOPED_TRACE(kind);
        MemoryStream fed;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
        WaitingCall first;
        WaitingCall second;
        StartCall(first, made.get(), "a");
        StartCall(second, made.get(), "b");
        ASSERT_TRUE(fed.WaitForFrames(2));
        EXPECT_EQ(fed.Feed(Encode({kind, 3, ""})), orx::eUnspecifiedError);
        first.Join();
        second.Join();
        EXPECT_EQ(first.result, orx::eConnectionClosed);
        EXPECT_EQ(second.result, orx::eConnectionClosed);
        EXPECT_FALSE(fed.has_receiver());
        EXPECT_EQ(made->Close(), orx::eConnectionClosed);
    }
}

// An error reply carries the peer's code only when it is a failure of the remoting facility.
TEST_F(TransportConnectionTest, ErrorRepliesKeepOnlyRemotingFailures)
{
    struct Case {
        std::string payload;
        orx::result_t seen;
        bool closes;
    };
    const Case cases[] = {
        {Le32(0x80000046u), orx::eRemotingProtocolError, false},
        {Le32(0x80020223u), orx::eConnectionClosed, false},
        {Le32(0x80020221u), orx::eRemoteCallTimeout, false},
        {Le32(0x00020001u), orx::eRemotingProtocolError, false},
        {std::string("\x23\x02", 2), orx::eRemotingProtocolError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        MemoryStream fed;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
        WaitingCall call;
        StartCall(call, made.get(), "q");
        ASSERT_TRUE(fed.WaitForFrames(1));
        const std::uint64_t number = fed.frames().back().number;
        EXPECT_EQ(fed.Feed(Encode({4, number, c.payload})),
                  c.closes ? orx::eUnspecifiedError : orx::sOk);
        call.Join();
        EXPECT_EQ(call.result, c.seen);
        EXPECT_EQ(fed.has_receiver(), !c.closes);
        made->Close();
    }
}

// A reply without payload completes its call with an empty reply.
TEST_F(TransportConnectionTest, AnEmptyReplyCompletesTheCall)
{
    connection = MakeConnection(stream, &handler);
    WaitingCall call;
    const std::uint64_t number = Waiting(call);
    ASSERT_EQ(stream.Feed(Encode({2, number, ""})), orx::sOk);
    call.Join();
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.reply, "");
    // The request went as frame kind 1 with the first number of the connection.
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{1, 3, "question"}}));
}

// A nested request whose parent call does not wait here is refused with eInvalidState.
TEST_F(TransportConnectionTest, ANestedRequestForNoWaitingCallIsRefused)
{
    connection = MakeConnection(stream, &handler);
    ASSERT_EQ(stream.Feed(Encode({6, 9, Le64(42) + "x"})), orx::sOk);
    EXPECT_TRUE(handler.requests().empty());
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{4, 9, Le32(0x8000006Au)}}));
}

// Short payloads of kinds 5 and 6 break the stream.
TEST_F(TransportConnectionTest, ShortVersionAndNestedFramesCloseTheConnection)
{
    for (const Frame& frame : {Frame{5, 0, "ab"}, Frame{6, 4, "1234567"}}) {
        SCOPED_TRACE(frame.kind);
        MemoryStream fed;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
        EXPECT_EQ(fed.Feed(Encode(frame)), orx::eUnspecifiedError);
        EXPECT_EQ(fed.closes(), 1);
        made->Close();
    }
}

// A handler's failure goes back as an error reply with its code.
TEST_F(TransportConnectionTest, AFailedRequestIsAnsweredWithAnErrorReply)
{
    handler.set_answer(
        [](const std::string&, orx::vector_t<std::uint8_t>*) { return orx::eNotFound; });
    connection = MakeConnection(stream, &handler);
    ASSERT_EQ(stream.Feed(Encode({1, 12, "r"})), orx::sOk);
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{4, 12, Le32(0x8000004Cu)}}));
}

// A peer's frame length is bounded before anything is allocated for it: a length above the
// bound closes the connection at once, and a length within it allocates only for the bytes
// that really arrive.
TEST_F(TransportConnectionTest, APeersFrameLengthIsBoundedBeforeAllocation)
{
    constexpr std::uint32_t bound = orx::TransportConnection::kDefaultMaxFramePayload;
    static_assert(bound == 16u << 20, "16 MiB unless the connection is set otherwise");
    connection = MakeConnection(stream, &handler);
    const int allocs_before = allocator.allocs();
    ASSERT_EQ(stream.Feed(Encode(1, 3, "", bound)), orx::sOk);
    EXPECT_EQ(allocator.allocs(), allocs_before);
    ASSERT_EQ(stream.Feed(std::string(100, 'p')), orx::sOk);
    std::uint32_t largest = 0;
    allocator.KeepFreedContents();
    EXPECT_EQ(connection->Close(), orx::sOk);
    for (const auto& block : allocator.freed_contents())
        largest = std::max<std::uint32_t>(largest, static_cast<std::uint32_t>(block.bytes.size()));
    EXPECT_LT(largest, 4096u);

    MemoryStream fed;
    orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
    const int allocs_then = allocator.allocs();
    EXPECT_EQ(fed.Feed(Encode(1, 3, "", bound + 1)), orx::eUnspecifiedError);
    EXPECT_EQ(allocator.allocs(), allocs_then);
    EXPECT_EQ(fed.closes(), 1);
    made->Close();
}

// The bound is the connection's own: one set lower refuses what the default takes, one set
// higher takes what the default refuses.
TEST_F(TransportConnectionTest, TheFrameBoundIsASettingOfTheConnection)
{
    struct Case {
        std::uint32_t bound;
        std::uint32_t announced;
        orx::result_t fed;
    } const cases[] = {
        {16, 16, orx::sOk},
        {16, 17, orx::eUnspecifiedError},
        {orx::TransportConnection::kDefaultMaxFramePayload + 10,
         orx::TransportConnection::kDefaultMaxFramePayload + 10, orx::sOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bound " + std::to_string(c.bound) + ", length " +
                     std::to_string(c.announced));
        MemoryStream fed;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
        made->SetMaxFramePayload(c.bound);
        EXPECT_EQ(fed.Feed(Encode(1, 3, "", c.announced)), c.fed);
        EXPECT_EQ(fed.closes(), orx::Failed(c.fed) ? 1 : 0);
        made->Close();
    }
}

// A local close traces once; the second close finds no stream and traces nothing.
TEST_F(TransportConnectionTest, CloseTwiceReportsTheClosedConnection)
{
    connection = MakeConnection(stream, &handler);
    const std::string id = orx::AddressText(connection.get()).c_str();
    tracer.clear();
    EXPECT_EQ(connection->Close(), orx::sOk);
    EXPECT_EQ(tracer.texts_at(orx::kTraceInfo),
              (std::vector<std::string>{"Transport connection " + id + " closed (local)"}));
    EXPECT_FALSE(stream.has_receiver());
    EXPECT_EQ(handler.events(), (std::vector<orx::result_t>{1}));
    tracer.clear();
    EXPECT_EQ(connection->Close(), orx::eConnectionClosed);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(handler.events(), (std::vector<orx::result_t>{1}));
}

// The peer's closure (end of the stream, or a close notice) drops the stream and tells the
// handler.
TEST_F(TransportConnectionTest, ThePeersCloseIsTracedAsRemote)
{
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice);
        MemoryStream fed;
        HandlerDouble told;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &told);
        const std::string id = orx::AddressText(made.get()).c_str();
        tracer.clear();
        if (notice)
            EXPECT_EQ(fed.Feed(Encode({3, 0, ""})), orx::sOk);
        else
            fed.EndFromPeer();
        EXPECT_EQ(tracer.texts_at(orx::kTraceInfo),
                  (std::vector<std::string>{"Transport connection " + id + " closed (remote)"}));
        EXPECT_EQ(told.events(), (std::vector<orx::result_t>{1}));
        EXPECT_FALSE(fed.has_receiver());
        EXPECT_EQ(made->Close(), orx::eConnectionClosed);
    }
}

// Call flow tells the peer this side's protocol version when the connection starts; requests
// are counted in the statistics.
TEST_F(TransportConnectionTest, StartSendsTheProtocolVersionWithCallFlow)
{
    connection = MakeConnection(stream, &handler, 0, true);
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{5, 0, Le32(2)}}));
    ASSERT_EQ(stream.Feed(Encode({1, 3, "a"}) + Encode({1, 4, "b"})), orx::sOk);
    orx::ConnectionStatistics statistics{};
    ASSERT_EQ(connection->GetStatistics(&statistics), orx::sOk);
    EXPECT_EQ(statistics.counters[orx::ConnectionStatistics::kRequestsQueued], 2u);
    EXPECT_EQ(statistics.counters[orx::ConnectionStatistics::kRequestsDispatched], 2u);
    EXPECT_EQ(connection->GetStatistics(nullptr), orx::eInvalidArg);
}

// The interfaces of a connection; limits only with a processor that has them.
TEST_F(TransportConnectionTest, LimitsAreAnsweredOnlyForPooledProcessors)
{
    connection = MakeConnection(stream, &handler);
    orx::objptr_t<orx::IRequestProcessorLimits> limits;
    EXPECT_EQ(connection->QueryInterface(orx::IRequestProcessorLimits::interface_id,
                                         reinterpret_cast<void**>(limits.Ref())),
              orx::eNoInterface);
    orx::objptr_t<orx::IAsyncCallSender> sender;
    EXPECT_EQ(connection->QueryInterface(orx::IAsyncCallSender::interface_id,
                                         reinterpret_cast<void**>(sender.Ref())),
              orx::sOk);
    orx::ProcessorLimits got{};
    EXPECT_EQ(connection->GetProcessorLimits(&got), orx::eNotSupported);

    ASSERT_TRUE(threads.Start());
    MemoryStream pooled_stream;
    orx::objptr_t<orx::TransportConnection> pooled =
        MakeConnection(pooled_stream, &handler, 0, false, 4);
    ASSERT_EQ(pooled->QueryInterface(orx::IRequestProcessorLimits::interface_id,
                                     reinterpret_cast<void**>(limits.Ref())),
              orx::sOk);
    ASSERT_EQ(limits->GetLimits(&got), orx::sOk);
    EXPECT_EQ(got.maximumThreads, 4u);
    EXPECT_EQ(got.maximumQueueLength, 100u);
    EXPECT_EQ(limits->GetLimits(nullptr), orx::eInvalidArg);
    limits = nullptr;
    pooled->Close();
}

// A second attach is refused and leaves the first one working. A stream without a connection
// record is traced as such.
TEST_F(TransportConnectionTest, AStreamIsAttachedOnce)
{
    connection = MakeConnection(stream, &handler);
    EXPECT_EQ(tracer.texts_at(orx::kTraceInfo),
              (std::vector<std::string>{"New transport connection " +
                                        std::string(orx::AddressText(connection.get()).c_str()) +
                                        " established with addr not avialable"}));
    MemoryStream other;
    EXPECT_EQ(connection->AttachStream(&other, nullptr, 0, 10, 0, false), orx::eInvalidState);
    EXPECT_EQ(connection->AttachStream(nullptr, nullptr, 0, 10, 0, false), orx::eInvalidArg);
    ASSERT_EQ(stream.Feed(Encode({1, 3, "a"})), orx::sOk);
    EXPECT_EQ(handler.requests(), (std::vector<std::string>{"a"}));
}

}  // namespace
