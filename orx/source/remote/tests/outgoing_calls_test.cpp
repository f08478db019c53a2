#include "outgoing_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "channel_test_support.h"
#include "manual_executor.h"

namespace {

using remote_test::AsyncCallbackDouble;
using remote_test::ChannelTest;
using remote_test::Completion;
using remote_test::Encode;
using remote_test::Frame;
using remote_test::HandlerDouble;
using remote_test::Le64;
using remote_test::MemoryStream;

class OutgoingCallsTest : public remote_test::ConnectionTest {
protected:
    orx::result_t Begin(std::uint64_t number, const std::string& request,
                        orx::IAsyncCallCallback* callback)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
        const orx::ConstByteRange range{bytes, bytes + request.size()};
        return connection->BeginCall(orx::HandleLow(number), orx::HandleHigh(number), &range,
                                     nullptr, callback);
    }

    AsyncCallbackDouble callback;
};

// No reply within the time-out: eRemoteCallTimeout after about that time, nothing stays
// pending, and a reply that comes later changes nothing.
TEST_F(OutgoingCallsTest, ACallWithoutReplyTimesOut)
{
    connection = MakeConnection(stream, &handler, 100);
    const auto start = std::chrono::steady_clock::now();
    WaitingCall call;
    StartCall(call, connection.get(), "q");
    call.Join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(call.result, orx::eRemoteCallTimeout);
    EXPECT_GE(elapsed, std::chrono::milliseconds(95));
    EXPECT_LT(elapsed, orx_test::kGenerousWait);
    EXPECT_EQ(call.reply, "");
    EXPECT_EQ(connection->CancelCall(3, 0), orx::eRemotingProtocolError);
    EXPECT_EQ(stream.Feed(Encode({2, 3, "late"})), orx::sOk);
    EXPECT_EQ(call.reply, "");
}

// A call time-out of 0 waits until the reply, however long it takes.
TEST_F(OutgoingCallsTest, WithoutTimeOutACallWaitsForItsReply)
{
    connection = MakeConnection(stream, &handler, 0);
    WaitingCall call;
    StartCall(call, connection.get(), "q");
    ASSERT_TRUE(stream.WaitForFrames(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(stream.Feed(Encode({2, 3, "answer"})), orx::sOk);
    call.Join();
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.reply, "answer");
}

// A reply racing the time-out: exactly one of them wins.
TEST_F(OutgoingCallsTest, AReplyRacingTheTimeOutHasOneOutcome)
{
    connection = MakeConnection(stream, &handler, 1);
    int replies = 0;
    int timeouts = 0;
    for (int round = 0; round < 100; ++round) {
        WaitingCall call;
        StartCall(call, connection.get(), "q");
        ASSERT_TRUE(stream.WaitForFrames(round + 1));
        const std::uint64_t number = stream.frames().back().number;
        ASSERT_EQ(stream.Feed(Encode({2, number, "r"})), orx::sOk);
        call.Join();
        if (call.result == orx::sOk) {
            EXPECT_EQ(call.reply, "r");
            ++replies;
        } else {
            EXPECT_EQ(call.result, orx::eRemoteCallTimeout);
            EXPECT_EQ(call.reply, "");
            ++timeouts;
        }
        EXPECT_EQ(connection->CancelCall(orx::HandleLow(number), orx::HandleHigh(number)),
                  orx::eRemotingProtocolError);
    }
    EXPECT_EQ(replies + timeouts, 100);
}

// Closing the connection ends every waiting call with eConnectionClosed, whether it closes here
// or at the peer.
TEST_F(OutgoingCallsTest, ClosingEndsEveryWaitingCall)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local);
        MemoryStream fed;
        orx::objptr_t<orx::TransportConnection> made = MakeConnection(fed, &handler);
        WaitingCall calls[3];
        for (WaitingCall& call : calls)
            StartCall(call, made.get(), "q");
        ASSERT_TRUE(fed.WaitForFrames(3));
        if (local)
            EXPECT_EQ(made->Close(), orx::sOk);
        else
            fed.EndFromPeer();
        for (WaitingCall& call : calls) {
            call.Join();
            EXPECT_EQ(call.result, orx::eConnectionClosed);
        }
        // Nothing is registered once the connection is closed.
        WaitingCall after;
        StartCall(after, made.get(), "q");
        after.Join();
        EXPECT_EQ(after.result, orx::eConnectionClosed);
    }
}

// A request being served that waits for its own call out over the same connection does not
// hold up the connection's closure: the call ends first, then the processor stops.
TEST_F(OutgoingCallsTest, CloseDoesNotWaitForARequestWaitingOnTheConnection)
{
    ASSERT_TRUE(threads.Start());
    orx::result_t inner = orx::eUnexpected;
    handler.set_answer([&](const std::string&, orx::vector_t<std::uint8_t>*) {
        orx::vector_t<std::uint8_t> reply;
        inner = connection->SendReceive("out", 3, &reply);
        return orx::sOk;
    });
    connection = MakeConnection(stream, &handler, 0, false, 2);
    ASSERT_EQ(stream.Feed(Encode({1, 50, "in"})), orx::sOk);
    ASSERT_TRUE(stream.WaitForFrames(1));
    EXPECT_EQ(connection->Close(), orx::sOk);
    EXPECT_EQ(inner, orx::eConnectionClosed);
}

// A send that fails gives the stream's result and leaves nothing pending.
TEST_F(OutgoingCallsTest, AFailedSendEndsTheCall)
{
    connection = MakeConnection(stream, &handler);
    stream.FailSends(orx::eOutOfSpace);
    WaitingCall call;
    StartCall(call, connection.get(), "q");
    call.Join();
    EXPECT_EQ(call.result, orx::eOutOfSpace);
    EXPECT_EQ(Begin(40, "a", &callback), orx::eOutOfSpace);
    EXPECT_EQ(connection->CancelCall(3, 0), orx::eRemotingProtocolError);
    EXPECT_EQ(connection->CancelCall(40, 0), orx::eRemotingProtocolError);
    EXPECT_TRUE(callback.completions().empty());
    EXPECT_EQ(callback.refs(), 0u);
}

// A nested request for a waiting call runs on the waiting thread; its reply is sent, and the
// waiting call still ends with its own reply. A call out from inside it names the call it
// serves as its parent.
TEST_F(OutgoingCallsTest, ANestedRequestIsServedOnTheWaitingThread)
{
    connection = MakeConnection(stream, &handler, 0, true);
    ASSERT_EQ(stream.Feed(Encode({5, 0, remote_test::Le32(2)})), orx::sOk);
    std::thread::id served_on;
    orx::result_t inner_result = orx::eUnexpected;
    handler.set_answer([&](const std::string& request, orx::vector_t<std::uint8_t>* reply) {
        served_on = std::this_thread::get_id();
        if (request == "call back") {
            // Served for call #20 of the peer: this call goes out nested in it.
            orx::vector_t<std::uint8_t> inner;
            std::thread feeder([&] {
                EXPECT_TRUE(stream.WaitForFrames(3));
                EXPECT_EQ(stream.Feed(Encode({2, 4, "inner reply"})), orx::sOk);
            });
            inner_result = connection->SendReceive("inner", 5, &inner);
            feeder.join();
        }
        reply->push_back('!');
        return orx::sOk;
    });
    WaitingCall call;
    const std::uint64_t parent = [&] {
        StartCall(call, connection.get(), "outer");
        EXPECT_TRUE(stream.WaitForFrames(2));
        return stream.frames().back().number;
    }();
    ASSERT_EQ(stream.Feed(Encode({6, 20, Le64(parent) + "call back"})), orx::sOk);
    ASSERT_TRUE(stream.WaitForFrames(4));
    ASSERT_EQ(stream.Feed(Encode({2, parent, "outer reply"})), orx::sOk);
    call.Join();
    EXPECT_EQ(served_on, call.caller);
    EXPECT_EQ(inner_result, orx::sOk);
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.reply, "outer reply");
    const std::vector<Frame> sent = stream.frames();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], (Frame{1, parent, "outer"}));
    EXPECT_EQ(sent[2], (Frame{6, 4, Le64(20) + "inner"}));
    EXPECT_EQ(sent[3], (Frame{2, 20, "!"}));
}

// CancelCall of a number that is not pending is a protocol error; a pending asynchronous call's
// callback gets eOperationCancelled, once.
TEST_F(OutgoingCallsTest, CancelCallCompletesAPendingAsynchronousCall)
{
    connection = MakeConnection(stream, &handler);
    EXPECT_EQ(connection->CancelCall(77, 0), orx::eRemotingProtocolError);
    ASSERT_EQ(Begin(0x500000001, "a", &callback), orx::sOk);
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{1, 0x500000001, "a"}}));
    EXPECT_EQ(connection->CancelCall(1, 5), orx::sOk);
    EXPECT_EQ(callback.completions(),
              (std::vector<Completion>{{0x500000001, orx::eOperationCancelled, ""}}));
    EXPECT_EQ(connection->CancelCall(1, 5), orx::eRemotingProtocolError);
    ASSERT_EQ(stream.Feed(Encode({2, 0x500000001, "late"})), orx::sOk);
    EXPECT_EQ(callback.completions().size(), 1u);
    EXPECT_EQ(callback.refs(), 0u);
}

// The reply of an asynchronous call reaches its callback through the request processor.
TEST_F(OutgoingCallsTest, AnAsynchronousReplyReachesItsCallback)
{
    remote_test::ManualExecutor executor;
    connection = MakeConnection(stream, &handler, 0, false, 0, &executor);
    ASSERT_EQ(Begin(8, "a", &callback), orx::sOk);
    ASSERT_EQ(stream.Feed(Encode({2, 8, "reply"})), orx::sOk);
    EXPECT_TRUE(callback.completions().empty());
    ASSERT_EQ(executor.tasks(), 1u);
    executor.Run(0);
    EXPECT_EQ(callback.completions(), (std::vector<Completion>{{8, orx::sOk, "reply"}}));
    EXPECT_EQ(connection->CancelCall(8, 0), orx::eRemotingProtocolError);
    // Before the executor goes.
    connection = nullptr;
}

// Without a callback nothing is kept: the call is sent, and its reply finds no pending call.
TEST_F(OutgoingCallsTest, BeginCallWithoutCallbackKeepsNothing)
{
    connection = MakeConnection(stream, &handler);
    EXPECT_EQ(Begin(9, "fire", nullptr), orx::sOk);
    EXPECT_EQ(stream.frames(), (std::vector<Frame>{{1, 9, "fire"}}));
    EXPECT_EQ(connection->CancelCall(9, 0), orx::eRemotingProtocolError);
    EXPECT_EQ(stream.Feed(Encode({2, 9, "ignored"})), orx::sOk);
}

// A closing connection whose processor refuses the closure's outcome still tells the callback,
// on the closing thread, once.
TEST_F(OutgoingCallsTest, PendingAsynchronousCallsAreToldOfTheClosure)
{
    remote_test::ManualExecutor executor;
    connection = MakeConnection(stream, &handler, 0, false, 0, &executor);
    ASSERT_EQ(Begin(11, "a", &callback), orx::sOk);
    ASSERT_EQ(Begin(12, "b", &callback), orx::sOk);
    executor.Refuse(orx::eInsufficientResources);
    // A reply the processor refuses leaves the call pending.
    ASSERT_EQ(stream.Feed(Encode({2, 11, "refused"})), orx::sOk);
    EXPECT_TRUE(callback.completions().empty());
    EXPECT_EQ(connection->Close(), orx::sOk);
    std::vector<Completion> completions = callback.completions();
    std::sort(completions.begin(), completions.end(),
              [](const Completion& a, const Completion& b) { return a.number < b.number; });
    EXPECT_EQ(completions, (std::vector<Completion>{{11, orx::eConnectionClosed, ""},
                                                    {12, orx::eConnectionClosed, ""}}));
    EXPECT_EQ(callback.refs(), 0u);
    EXPECT_EQ(Begin(13, "c", &callback), orx::eConnectionClosed);
    EXPECT_EQ(callback.completions().size(), 2u);
    connection = nullptr;
}

}  // namespace
