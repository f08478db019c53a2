#include "stream_connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "orx/basic_string.h"
#include "orx/meta_info_catalogue.h"
#include "orx/remoting_records.h"
#include "orx_test/socket_calls.h"
#include "stream_listener.h"
#include "remote_test_support.h"

namespace {

using orx::objptr_t;
using remote_test::RawSocket;
using remote_test::TestAcceptor;
using remote_test::TestReceiver;

// Each byte is 7 above the one before it, modulo 256, so Bytes(3, 'a') is 97, 104, 111. As 7 is
// odd, the pattern repeats only after 256 bytes, and pieces with different seeds can be told apart
// once they are joined.
std::string Bytes(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

// Sends the text as a single range. A range is a pair of pointers, so the string it points into
// stays in a local until Send has returned.
orx::result_t SendText(orx::IStreamConnection* stream, const std::string& text)
{
    const std::vector<std::string> pieces{text};
    const orx::vector_t<orx::ConstByteRange> ranges = remote_test::Ranges(pieces);
    return stream->Send(&ranges);
}

// A record of the stand-in session's protocol, as a plain peer writes and reads it.
std::string Record(char type, const std::string& payload)
{
    // The size goes out lowest byte first: the 12 bytes of "server hello" give 'H', 0x0C, 0, 0, 0
    // and then the text, 17 bytes in all.
    std::string record(1, type);
    for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<char>(payload.size() >> shift));
    return record + payload;
}

// Application bytes as the stand-in's records carry them.
std::string Scrambled(std::string text)
{
    // XOR with 0x5A undoes itself, so the same function makes and reads the bytes of an 'A'
    // record: 's' (0x73) becomes 0x29, and 0x29 becomes 's' again.
    for (char& c : text)
        c ^= 0x5A;
    return text;
}

// The payload of the next record from `peer`, its type in `type`.
std::string ReadRecord(const RawSocket& peer, char& type)
{
    // A header cut short by the end of the stream gives an empty payload and leaves `type` as it
    // was. Callers therefore start it at 0, which is no record type.
    const std::string header = peer.Receive(5);
    if (header.size() != 5)
        return {};
    type = header[0];
    std::size_t size = 0;
    // The cast to unsigned char comes first because a plain char may be signed: a size byte of
    // 0xF0 would otherwise widen to a negative number and set all the higher bits of the size.
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::size_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
    return peer.Receive(size);
}

class StreamConnectionTest : public remote_test::ProviderTest {};

// A client connection in a caller-driven provider to a plain peer of the test over a
// Unix-domain socket.
class PeeredStreamTest : public remote_test::ProviderTest {
protected:
    // The connection goes before the provider it was made in, and both go before the base fixture
    // is torn down. A test may have released either one already; a second reset then does nothing.
    void TearDown() override
    {
        client.reset();
        provider.reset();
        ProviderTest::TearDown();
    }

    // With `receiver` set on the client when asked.
    void ConnectToPeer(bool with_receiver = false)
    {
        // Everything here runs on one thread: the kernel completes the client's connect from the
        // listening socket's queue, so Accept can follow it. The ASSERTs only leave this helper,
        // not the test, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const std::string path = folder.File("peer.socket");
        RawSocket listening = RawSocket::ListenUnix(path);
        provider = MakeLoopProvider();
        client = ConnectUnix(provider.get(), path);
        ASSERT_TRUE(client);
        if (with_receiver) {
            ASSERT_EQ(client->SetReceiver(&receiver), orx::sOk);
        }
        // The listening socket is a local and goes when the helper returns; the accepted peer does
        // not depend on it.
        peer = listening.Accept();
        ASSERT_TRUE(peer.valid());
    }

    // This member hides the free function of the same name inside the fixture, so the call has to
    // name the namespace.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return remote_test::PumpUntil(provider.get(), done);
    }

    // Declared ahead of the client so that it is destroyed after it: the connection holds a
    // reference to the receiver while one is set.
    TestReceiver receiver;
    objptr_t<orx::ITransportProviderLoop> provider;
    objptr_t<orx::IStreamConnection> client;
    RawSocket peer;
};

struct Endpoint {
    const char* name;
    int family;
};

class StreamConnectionEndpoints : public remote_test::ProviderTest,
                                  public ::testing::WithParamInterface<Endpoint> {};

// Runs one exchange for each address family, then compares what the two ends report about
// themselves. The listener and the client share one provider, so a single pump serves both sides.
TEST_P(StreamConnectionEndpoints, BytesTravelBothWaysAndTheConnectionsKnowTheirEnds)
{
    const int family = GetParam().family;
    TestReceiver server_side;
    TestReceiver client_side;
    TestAcceptor acceptor(&server_side);
    auto provider = MakeLoopProvider();
    objptr_t<orx::IStreamListener> listener;
    objptr_t<orx::IStreamConnection> client;
    // Stays 0 for the Unix case; for TCP, ListenTcp fills in the port it was given, and the client
    // needs that port to connect.
    std::uint16_t port = 0;
    const std::string path = folder.File("both-ways.socket");
    if (family == AF_UNIX) {
        listener = ListenUnix(provider.get(), path, acceptor);
        client = ConnectUnix(provider.get(), path);
    } else {
        listener = ListenTcp(provider.get(), acceptor, port, family == AF_INET6);
        ASSERT_NE(port, 0);
        client = ConnectTcp(provider.get(), port, family == AF_INET6);
    }
    ASSERT_TRUE(client);
    ASSERT_EQ(client->SetReceiver(&client_side), orx::sOk);
    // The connect can succeed while the connection still waits in the listener's queue; the
    // acceptor gets its stream only once the provider has been pumped.
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return !acceptor.streams().empty(); }));
    objptr_t<orx::IStreamConnection> server = acceptor.streams()[0];
    ASSERT_TRUE(server);

    const std::string request = Bytes(20000, 'q');
    ASSERT_EQ(SendText(client.get(), request), orx::sOk);
    // Waits for at least the full size, and the comparison after it then also catches surplus
    // bytes. At 20000 bytes the request spans several 8192-byte blocks.
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(),
                                       [&] { return server_side.data().size() >= 20000; }));
    EXPECT_EQ(server_side.data(), request);
    ASSERT_EQ(SendText(server.get(), "answer"), orx::sOk);
    ASSERT_TRUE(
        remote_test::PumpUntil(provider.get(), [&] { return client_side.data() == "answer"; }));

    orx::SerObjectPtr server_info;
    orx::SerObjectPtr client_info;
    // The server's end is asked through QueryInterface, as a user of the public interface would do
    // it, while the client's end goes through the test helper.
    objptr_t<orx::IConnectionInfoSource> server_source;
    ASSERT_EQ(server->QueryInterface(orx::IConnectionInfoSource::interface_id,
                                     reinterpret_cast<void**>(server_source.Ref())),
              orx::sOk);
    ASSERT_EQ(server_source->GetConnectionInfo(&server_info), orx::sOk);
    ASSERT_EQ(remote_test::ConnectionOf(client.get())->GetConnectionInfo(&client_info), orx::sOk);
    EXPECT_TRUE(allocator.owns(server_info.get())) << "the record comes from the allocator";
    if (family == AF_UNIX) {
        ASSERT_EQ(server_info.descriptor(), orx::DescriptorOf<orx::UdsTransportConnectionInfo>());
        // The accepted connection's peer has no name: the listening path stands for it.
        EXPECT_EQ(static_cast<orx::UdsTransportConnectionInfo*>(server_info.get())->path.view(),
                  path);
        EXPECT_EQ(static_cast<orx::UdsTransportConnectionInfo*>(client_info.get())->path.view(),
                  path);
    } else {
        ASSERT_EQ(server_info.descriptor(), orx::DescriptorOf<orx::TcpTransportConnectionInfo>());
        const auto* on_server = static_cast<orx::TcpTransportConnectionInfo*>(server_info.get());
        const auto* on_client = static_cast<orx::TcpTransportConnectionInfo*>(client_info.get());
        const char* loopback = family == AF_INET6 ? "::1" : "127.0.0.1";
        EXPECT_EQ(on_server->localAddress.view(), loopback);
        EXPECT_EQ(on_server->localPort, port);
        EXPECT_EQ(on_client->remoteAddress.view(), loopback);
        EXPECT_EQ(on_client->remotePort, port);
        // The two records have to mirror each other: the port the server sees as remote is the
        // client's own local one, and that differs from the port listened on.
        EXPECT_EQ(on_server->remotePort, on_client->localPort);
        EXPECT_NE(on_client->localPort, port);
    }
    server_info.Reset();
    client_info.Reset();
    // The test and the acceptor each hold the server's stream, so both have to let go before it
    // counts as released.
    server.reset();
    acceptor.Clear();
    client.reset();
    EXPECT_TRUE(server_side.closes().empty()) << "a released stream reports nothing";
}

// The names become part of the test names, so a failure shows its address family.
INSTANTIATE_TEST_SUITE_P(Families, StreamConnectionEndpoints,
                         ::testing::Values(Endpoint{"Unix", AF_UNIX}, Endpoint{"IPv4", AF_INET},
                                           Endpoint{"IPv6", AF_INET6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks are filled across range borders: 3 + 8189 bytes make up the first 8192, and the 10000 of
// the last range split into 8192 and 1808.
TEST_F(PeeredStreamTest, SendGathersItsRangesIntoBlocksOf8192Bytes)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    const std::vector<std::string> pieces{Bytes(3, 'a'), Bytes(8189, 'b'), Bytes(10000, 'c')};
    const orx::vector_t<orx::ConstByteRange> ranges = remote_test::Ranges(pieces);
    std::vector<std::size_t> written;
    {
        // The log covers only its own scope, so the lengths are copied out before it ends and the
        // peer's calls below do not mix with those of Send.
        orx_test::SocketCallLog log;
        ASSERT_EQ(client->Send(&ranges), orx::sOk);
        written = log.written_lengths();
    }
    EXPECT_EQ(written, (std::vector<std::size_t>{8192, 8192, 1808}));
    EXPECT_EQ(peer.Receive(18192), pieces[0] + pieces[1] + pieces[2]);

    // Nothing to send writes nothing.
    const orx::vector_t<orx::ConstByteRange> none;
    orx_test::SocketCallLog log;
    EXPECT_EQ(client->Send(&none), orx::sOk);
    EXPECT_TRUE(log.calls().empty());
    // A null vector is an error, unlike an empty one, which succeeds without any socket call.
    EXPECT_EQ(client->Send(nullptr), orx::eInvalidArg);
}

// An empty vector's data comes as two null pointers: a frame with an empty payload.
TEST_F(PeeredStreamTest, AnEmptyPieceOfTwoNullPointersSendsTheRestAlone)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    const std::vector<std::string> pieces{Bytes(16, 'h')};
    // The null range is added to real data, so the test shows both that it is accepted and that it
    // does not disturb the 16 bytes next to it.
    orx::vector_t<orx::ConstByteRange> ranges = remote_test::Ranges(pieces);
    ranges.push_back({nullptr, nullptr});
    ASSERT_EQ(client->Send(&ranges), orx::sOk);
    EXPECT_EQ(peer.Receive(16), pieces[0]);
    // A range with a null start and a real end is not an empty piece, and it makes Send refuse the
    // call.
    const std::uint8_t byte = 0;
    ranges.push_back({nullptr, &byte});
    EXPECT_EQ(client->Send(&ranges), orx::eInvalidArg);
}

// The data and the hang-up are both waiting before the first pump, so the connection has to drain
// the socket before it reports the end.
TEST_F(PeeredStreamTest, APeerThatClosesGivesExactlyOneCloseWithReason1)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(true));
    ASSERT_TRUE(peer.SendAll("last words"));
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return !receiver.closes().empty(); }));
    // The extra passes give a second close the chance to show up; without them the check for
    // exactly one would prove little.
    for (int i = 0; i < 5; ++i)
        provider->RunOnce(0);
    // The bytes that came before the hang-up are delivered first.
    EXPECT_EQ(receiver.data(), "last words");
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
    // Closed: no receiver can be set any more, and nothing holds the receiver.
    EXPECT_EQ(client->SetReceiver(&receiver), orx::eInvalidState);
    // Once it has closed, the connection has dropped its reference, so the receiver may go before
    // the connection does.
    EXPECT_EQ(receiver.refs(), 0u);
}

TEST_F(PeeredStreamTest, AReceiverThatFailsGivesACloseWithReason2)
{
    // Set before the receiver is attached, so the first bytes that arrive already meet the
    // failure.
    receiver.FailData(orx::eUnspecifiedError);
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(true));
    ASSERT_TRUE(peer.SendAll("unwanted"));
    ASSERT_TRUE(PumpUntil([&] { return !receiver.closes().empty(); }));
    // A failing receiver is told kStreamReceiveFailed, where a peer that hangs up gives
    // kStreamFailed. The connection also closes its socket, which the peer sees as the end of the
    // stream.
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamReceiveFailed});
    // The peer sees the end of the stream.
    EXPECT_TRUE(peer.SeesEnd(60000));
}

// A stream without a receiver must neither read and lose bytes nor miss a hang-up. The test takes
// both halves in turn, with a receiver set only in between.
TEST_F(StreamConnectionTest, WithoutReceiverBytesWaitInTheSocketButAHangUpStillCloses)
{
    TestReceiver receiver;
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    const std::string path = folder.File("no-receiver.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    RawSocket client = RawSocket::ConnectUnix(path);
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return !acceptor.streams().empty(); }));
    objptr_t<orx::IStreamConnection> server = acceptor.streams()[0];
    ASSERT_TRUE(client.SendAll("waiting"));
    // These passes run while data is ready and nobody wants it. Had the connection read the bytes
    // here, the receiver set below would not get them.
    for (int i = 0; i < 5; ++i)
        provider->RunOnce(0);
    ASSERT_EQ(server->SetReceiver(&receiver), orx::sOk);
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return receiver.data() == "waiting"; }));
    // The receiver is taken away again before the hang-up, so the close has nobody to go to.
    ASSERT_EQ(server->SetReceiver(nullptr), orx::sOk);

    client.Close();
    for (int i = 0; i < 3; ++i)
        provider->RunOnce(0);
    // The refusal is how the test learns that the hang-up was noticed: SetReceiver gives
    // eInvalidState once a connection is closed.
    EXPECT_EQ(server->SetReceiver(&receiver), orx::eInvalidState);
    EXPECT_TRUE(receiver.closes().empty()) << "no receiver was set to be told";
}

TEST_F(StreamConnectionTest, ConnectWithTimeOut0ToAPeerThatDoesNotAnswerTimesOut)
{
    // A listener whose queue is full drops further connection requests unanswered.
    RawSocket server = RawSocket::ListenTcp(false, 0);
    // This connection is never accepted and so fills the queue. It has to live until the end of
    // the test, or there would be room for the next one.
    RawSocket queued = RawSocket::ConnectTcp(server.port());
    ASSERT_TRUE(queued.valid());
    auto provider = MakeLoopProvider();
    // Counted after the provider and both raw sockets were made, so only descriptors left behind
    // by the failed connects could change the number.
    const int descriptors = remote_test::OpenDescriptorCount();
    objptr_t<orx::IStreamConnection> stream =
        ConnectTcp(provider.get(), server.port(), false, false, orx::eOperationTimeout, 0);
    EXPECT_FALSE(stream);
    // The second try allows a time of 30 rather than 0, so that both the immediate check and a
    // real wait are seen to end in eOperationTimeout.
    stream = ConnectTcp(provider.get(), server.port(), false, false, orx::eOperationTimeout, 30);
    EXPECT_FALSE(stream);
    EXPECT_EQ(remote_test::OpenDescriptorCount(), descriptors) << "the sockets were closed";
}

// Two ways for connect itself to fail: a path that does not exist gives ENOENT, mapped to
// eFileNotFound, while a path without a listener gives ECONNREFUSED, which comes out as
// ePlatformError.
TEST_F(StreamConnectionTest, ARefusalReportedByConnectGivesItsMappedErrno)
{
    auto provider = MakeLoopProvider();
    EXPECT_FALSE(ConnectUnix(provider.get(), folder.File("nobody"), orx::eFileNotFound));
    // A socket file that nobody listens on.
    const std::string path = folder.File("deaf.socket");
    {
        // Closing a bound Unix-domain socket does not remove its file, so the path is still there
        // after this block with nobody behind it.
        RawSocket bound = RawSocket::ListenUnix(path);
    }
    EXPECT_FALSE(ConnectUnix(provider.get(), path, orx::ePlatformError));
}

TEST_F(StreamConnectionTest, AUnixListenerRemovesItsSocketFileWhenItGoes)
{
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    const std::string path = folder.File("removed.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    struct stat status;
    // Shows first that the file was there, since the check after the reset would also hold for a
    // file that was never made.
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    listener.reset();
    EXPECT_NE(stat(path.c_str(), &status), 0);
}

TEST_F(StreamConnectionTest, ListeningTwiceGivesAlreadyDoneAndKeepsTheSocket)
{
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    const std::string path = folder.File("twice.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    orx::StreamListener* object = remote_test::ListenerOf(listener.get());
    // The descriptor number serves as the socket's identity: it has to be the same after the
    // refused calls.
    const int descriptor = object->socket().descriptor();
    orx::SocketAddress other;
    const std::string other_path = folder.File("other.socket");
    other.SetUnixPath(other_path.data(), other_path.data() + other_path.size());
    // The second call gets a reactor and an address that are both usable, so eAlreadyDone can only
    // come from the listener's state.
    orx::SocketReactor unused;
    EXPECT_EQ(object->Listen(&unused, provider.get(), other, 8, nullptr), orx::eAlreadyDone);
    EXPECT_EQ(object->socket().descriptor(), descriptor);
    // With a null reactor the answer is eInvalidArg although the listener is already listening, so
    // arguments are checked before the state.
    EXPECT_EQ(object->Listen(nullptr, provider.get(), other, 8, nullptr), orx::eInvalidArg);
    // The listener still accepts.
    RawSocket client = RawSocket::ConnectUnix(path);
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return !acceptor.streams().empty(); }));
}

// A connection that was constructed but neither connected nor accepted answers each call with a
// code of its own: eInvalidState for the receiver, eNotInitialized for Send and eInvalidHandle for
// the connection info.
TEST_F(StreamConnectionTest, AConnectionThatNeverConnectedRefusesItsReceiver)
{
    TestReceiver receiver;
    orx::WeaklyReferenced<orx::StreamConnection>* made = nullptr;
    ASSERT_EQ(orx::MakeWeaklyReferenced<orx::StreamConnection>(&locator, &made, &locator),
              orx::sOk);
    // The raw pointer is written straight into the smart pointer, which takes over the reference
    // and releases the object at the end of the test.
    objptr_t<orx::StreamConnection> connection;
    *connection.Ref() = made;
    EXPECT_EQ(connection->SetReceiver(&receiver), orx::eInvalidState);
    EXPECT_EQ(SendText(connection.get(), "nowhere"), orx::eNotInitialized);
    orx::SerObjectPtr info;
    EXPECT_EQ(connection->GetConnectionInfo(&info), orx::eInvalidHandle);
    // The missing output is reported ahead of the missing socket, so a null argument gives the
    // same answer whatever the connection's state.
    EXPECT_EQ(connection->GetConnectionInfo(nullptr), orx::eInvalidArg);
    orx::SocketAddress address;
    orx::SocketReactor reactor;
    EXPECT_EQ(connection->Connect(nullptr, nullptr, address, 0, nullptr), orx::eInvalidArg);
    orx::StreamSocket listening;
    EXPECT_EQ(connection->AcceptFrom(&reactor, nullptr, listening, nullptr), orx::eInvalidArg);
}

TEST_F(StreamConnectionTest, AConnectionNeedsTheAllocatorAndTheTracer)
{
    // This locator goes to the connection's constructor and has an allocator but no tracer. The
    // lookup's own code, eNotFound, must come back from the maker.
    orx_test::ScriptableLocator bare;
    bare.Provide(orx::IAllocator::service_id, &allocator);
    bare.Fail(orx::ITracer::service_id, orx::eNotFound);
    orx::WeaklyReferenced<orx::StreamConnection>* made = nullptr;
    EXPECT_EQ(orx::MakeWeaklyReferenced<orx::StreamConnection>(&locator, &made, &bare),
              orx::eNotFound);
    // The message arrives at the fixture's tracer, which `bare` does not hand out, so it is traced
    // through the first locator given to MakeWeaklyReferenced.
    EXPECT_NE(tracer.joined().find("Exception during object construction: "), std::string::npos);
}

TEST_F(PeeredStreamTest, ConnectionInfoThatCannotBeAllocatedIsTracedAndRefused)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // Drops what connecting may have traced, so that the count of one line below belongs to
    // GetConnectionInfo alone.
    tracer.clear();
    allocator.FailAllAllocs();
    orx::SerObjectPtr info;
    EXPECT_EQ(remote_test::ConnectionOf(client.get())->GetConnectionInfo(&info),
              orx::eOutOfMemory);
    allocator.FailAllocAt(0);
    // A refused call leaves the output empty, so the caller has no half-made record to release.
    EXPECT_TRUE(info.empty());
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceError);
}

TEST_F(PeeredStreamTest, WritingToAPeerThatHasGoneFailsWithoutSignal)
{
    // With the default action SIGPIPE ends the process, so a write that raised the signal would
    // stop the whole run instead of going unnoticed.
    signal(SIGPIPE, SIG_DFL);
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    peer.Close();
    orx::result_t result = orx::sOk;
    // Leaves the loop at the first failure, which is the result that gets checked. The bound of
    // 1000 keeps the test finite if no write fails.
    for (int i = 0; i < 1000 && result == orx::sOk; ++i)
        result = SendText(client.get(), "anyone there?");
    EXPECT_EQ(result, orx::eConnectionClosed);
}

// A Send that finds the socket buffer full waits for room, and goes on when the peer reads.
TEST_F(PeeredStreamTest, AFullSocketBufferMakesSendWaitInsteadOfSpinning)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // 8 MiB is more than the socket buffer takes, so Send has to stop partway while the peer does
    // not read.
    const std::string payload = Bytes(8 << 20, 'z');
    // The call runs on a thread of its own with its socket calls counted, which leaves this thread
    // free to watch it and later to read as the peer.
    remote_test::LoggedCall sender(remote_test::SendOf(client.get(), payload));
    ASSERT_TRUE(sender.WaitUntilWaitingForRoom());
    const std::size_t calls_while_full = sender.calls();
    // What is tested is that no time passes in calls: the sender sleeps while the buffer is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sender.calls(), calls_while_full);
    // Reading makes room and so wakes the sender. It has to come before Finish, which waits for a
    // Send that could not end otherwise.
    const std::string received = peer.Receive(payload.size());
    EXPECT_EQ(sender.Finish(), orx::sOk);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of payload.
    EXPECT_TRUE(received == payload);
}

TEST_F(PeeredStreamTest, AWaitForRoomEndsWhenTheProviderShutsDown)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(true));
    // The sender waits without limit for a peer that does not read, until the shutdown.
    remote_test::ConnectionOf(client.get())->SetSendStallLimit(-1);
    remote_test::LoggedCall sender(remote_test::SendOf(client.get(), Bytes(8 << 20, 's')));
    ASSERT_TRUE(sender.WaitUntilWaitingForRoom());
    // Shuts down from this thread while the other one is still inside Send. The waiting call must
    // return with an error, and the receiver must hear of the close as well.
    EXPECT_EQ(provider->Shutdown(), orx::sOk);
    EXPECT_EQ(sender.Finish(), orx::eConnectionClosed);
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
}

TEST_F(PeeredStreamTest, ASendThatStallsTooLongFailsAndEndsTheBrokenStream)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // Lowered before the Send, which runs on this thread: nobody reads, so only the limit can
    // bring the call back.
    remote_test::ConnectionOf(client.get())->SetSendStallLimit(20);
    const std::string payload = Bytes(8 << 20, 't');
    EXPECT_EQ(SendText(client.get(), payload), orx::eOperationTimeout);
    // Part of the piece went out: the peer reads what came and then the end of the stream.
    const std::string received = peer.ReceiveToEnd();
    // Once part of a piece is out, the stream cannot be carried on, so the connection is ended.
    // ReceiveToEnd returns only because of that, and what it got has to be an exact start of the
    // payload.
    EXPECT_LT(received.size(), payload.size());
    EXPECT_EQ(received, payload.substr(0, received.size()));
}

// Lowers the process's descriptor limit so that no new descriptor can be made, until it goes.
class DescriptorShortage {
public:
    // open returns the lowest free number, so every number below it is in use. If it returns 7, a
    // limit of 7 allows 0 to 6, all taken, and the next open, socket or accept fails with EMFILE.
    DescriptorShortage()
    {
        // The number the next descriptor would get: none at or above the limit can be made.
        const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (next < 0 || getrlimit(RLIMIT_NOFILE, &saved_) != 0)
            return;
        // Closed again so that the number is free but lies outside the lowered limit.
        close(next);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor can
        // raise the soft limit again without special rights.
        lowered.rlim_cur = static_cast<rlim_t>(next);
        in_force_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // A copy would put the old limit back when it goes, while the original still counts on the
    // shortage.
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;
    ~DescriptorShortage()
    {
        // Restores only what the constructor really changed; if it gave up early there is nothing
        // to undo.
        if (in_force_)
            setrlimit(RLIMIT_NOFILE, &saved_);
    }

    // A constructor cannot report failure here, so the test has to ask before it relies on the
    // shortage.
    bool in_force() const { return in_force_; }

private:
    rlimit saved_{};
    bool in_force_ = false;
};

// The parameter chooses the transport: true is a Unix-domain socket, false is TCP on loopback.
class ListenerShortageTest : public remote_test::ProviderTest,
                             public ::testing::WithParamInterface<bool> {};

// Connections wait in the backlog while the process has no descriptor left: the listener does
// not spin on them. It pauses, traces the shortage once, and accepts them once descriptors are
// there again.
TEST_P(ListenerShortageTest, AnAcceptOutOfDescriptorsPausesTheListenerAndTracesOnce)
{
    TestAcceptor acceptor;
    auto provider = MakeLoopProvider();
    std::uint16_t port = 0;
    const std::string path = folder.File("short.socket");
    auto listener = GetParam() ? ListenUnix(provider.get(), path, acceptor)
                               : ListenTcp(provider.get(), acceptor, port);
    ASSERT_TRUE(listener);
    // The kernel completes both connects without an accept, so two connections wait in the
    // listener's queue. They are made before the shortage because each needs a descriptor of its
    // own.
    RawSocket waiting[2] = {GetParam() ? RawSocket::ConnectUnix(path) : RawSocket::ConnectTcp(port),
                            GetParam() ? RawSocket::ConnectUnix(path) : RawSocket::ConnectTcp(port)};
    tracer.clear();
    // Counts the passes that had something to do. With the pause of 100 ms named in the trace, the
    // upper bound below comes to 2 * (500 / 100 + 2) = 14 passes in half a second.
    int passes = 0;
    {
        DescriptorShortage shortage;
        ASSERT_TRUE(shortage.in_force());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) {
            if (provider->RunOnce(50) == orx::sOk)
                ++passes;
        }
    }
    // A pass that announces and one that ends the pause for each pause, where a spinning
    // listener makes thousands.
    EXPECT_LE(passes, 2 * (500 / static_cast<int>(orx::StreamListener::kShortageBackOffMs) + 2));
    // At least one pass must have done something, or the upper bound would also hold for a
    // listener that never noticed the waiting connections.
    EXPECT_GT(passes, 0);
    // Several pauses fit into the half second, yet there is a single line: the warning belongs to
    // the shortage, not to each pause.
    EXPECT_EQ(tracer.texts_at(orx::kTraceWarning),
              std::vector<std::string>{
                  "ORX remoting, StreamListener: out of descriptors, accepting again in 100 ms"});
    const std::vector<orx::result_t> starved = acceptor.results();
    // The acceptor is told of the failed accepts too, so its results start with failures.
    ASSERT_FALSE(starved.empty());
    EXPECT_EQ(starved[0], orx::ePlatformError);

    EXPECT_TRUE(remote_test::PumpUntil(provider.get(), [&] {
        const std::vector<orx::result_t> results = acceptor.results();
        // Counts successes alone, since the list still holds the failures from the shortage. Two
        // means that neither waiting connection was lost.
        return std::count(results.begin(), results.end(), orx::sOk) == 2;
    }));
    EXPECT_EQ(tracer.texts_at(orx::kTraceWarning).size(), 1u);
    // The accepted streams go first, then the listener, then the provider that drove them both.
    acceptor.Clear();
    listener.reset();
    provider.reset();
}

// Bool() runs the suite with false and true, and the lambda turns these into readable test names.
INSTANTIATE_TEST_SUITE_P(Transports, ListenerShortageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

// A client connection in a caller-driven provider, pumped by the test, to a plain peer of the
// test that does not read: over a Unix-domain socket and over TCP. What the receiver sends from
// inside OnData, it sends on the polling thread.
class PollingThreadSendTest : public remote_test::ProviderTest,
                              public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        provider = MakeLoopProvider();
        // Kept only until the peer is accepted; it goes at the end of SetUp.
        RawSocket listening;
        if (GetParam()) {
            const std::string path = folder.File("slow.socket");
            listening = RawSocket::ListenUnix(path);
            client = ConnectUnix(provider.get(), path);
        } else {
            listening = RawSocket::ListenTcp();
            client = ConnectTcp(provider.get(), listening.port());
        }
        ASSERT_TRUE(client);
        ASSERT_EQ(client->SetReceiver(&receiver), orx::sOk);
        peer = listening.Accept();
        ASSERT_TRUE(peer.valid());
    }

    // Same order as for the other peered tests: the connection before its provider, and both
    // before the base fixture.
    void TearDown() override
    {
        client.reset();
        provider.reset();
        ProviderTest::TearDown();
    }

    // More than the sockets of a loopback connection take (the send buffer of TCP grows to
    // 4 MiB).
    std::size_t MoreThanTheSocketsTake() const { return GetParam() ? 1 << 20 : 6 << 20; }

    // The peer's next byte reaches the receiver, which sends `text` from inside OnData: the
    // result, and whether that Send polled (waited) at all.
    orx::result_t SendOnPollingThread(const std::string& text, bool* polled)
    {
        // Starts as a failure code, so a callback that never ran cannot pass for a successful
        // Send.
        orx::result_t result = orx::eUnexpected;
        // The receiver keeps its data between calls, so progress is measured against the size at
        // the start.
        const std::size_t seen = receiver.data().size();
        receiver.OnEveryData([&] {
            // Opened inside the callback so that the log starts with this Send and leaves out the
            // provider's own polling for events.
            orx_test::SocketCallLog log;
            result = SendText(client.get(), text);
            // Only ever turns `polled` on. A test that passes the same flag to several calls
            // therefore learns whether any of them waited.
            for (const orx_test::SocketCall& call : log.calls())
                *polled = *polled || call.kind == orx_test::SocketCall::kPoll;
        });
        EXPECT_TRUE(peer.SendAll("!"));
        EXPECT_TRUE(remote_test::PumpUntil(provider.get(),
                                           [&] { return receiver.data().size() > seen; }));
        // The callback refers to locals of this function, so it must be removed before they go out
        // of scope.
        receiver.OnEveryData(nullptr);
        return result;
    }

    TestReceiver receiver;
    objptr_t<orx::ITransportProviderLoop> provider;
    objptr_t<orx::IStreamConnection> client;
    RawSocket peer;
};

// What the socket does not take waits in the connection and goes out in order as the peer
// reads, after the polling thread's Send returned without waiting; a later Send of another
// thread follows it.
TEST_P(PollingThreadSendTest, ThePollingThreadQueuesWhatThePeerDoesNotTakeAndNeverWaits)
{
    // 1 MiB for the Unix socket and 6 MiB for TCP, so a part of it has to stay behind in the
    // connection.
    const std::string first = Bytes(MoreThanTheSocketsTake(), 'q');
    bool polled = false;
    EXPECT_EQ(SendOnPollingThread(first, &polled), orx::sOk);
    EXPECT_FALSE(polled);

    std::atomic<bool> received{false};
    // Queued output moves only while the provider is pumped, and this thread is about to block in
    // Receive, so the pumping goes on elsewhere.
    std::thread pump([&] {
        remote_test::PumpUntil(provider.get(), [&] { return received.load(); });
    });
    const std::string second = Bytes(100000, 'r');
    // Runs on a third thread, neither the pumping nor the reading one. Its bytes must line up
    // behind the queued rest of `first` and not overtake it.
    remote_test::LoggedCall later(remote_test::SendOf(client.get(), second));
    const std::string got = peer.Receive(first.size() + second.size());
    // Set only after everything has been read, since stopping the pump earlier would leave queued
    // bytes unsent and Receive waiting.
    received = true;
    pump.join();
    EXPECT_EQ(later.Finish(), orx::sOk);
    EXPECT_TRUE(got == first + second) << got.size();
}

// A peer that leaves more than the connection keeps unread loses the connection when the
// polling thread would add to it.
TEST_P(PollingThreadSendTest, ThePollingThreadEndsAConnectionWhoseOutputOverflows)
{
    bool polled = false;
    // The first Send succeeds although the peer reads nothing: its rest is queued, whatever its
    // size. It is the next one that finds too much waiting, even with only 4 bytes to add.
    EXPECT_EQ(SendOnPollingThread(std::string(MoreThanTheSocketsTake(), 'o'), &polled), orx::sOk);
    EXPECT_EQ(SendOnPollingThread("more", &polled), orx::eConnectionClosed);
    // The flag covers both Sends, so the one that fails is also seen to fail at once and not after
    // a wait.
    EXPECT_FALSE(polled);
    EXPECT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return !receiver.closes().empty(); }));
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
    EXPECT_EQ(tracer.texts_at(orx::kTraceWarning),
              std::vector<std::string>{
                  "ORX remoting, Send: the peer does not read, connection closed"});
}

// Output that makes no progress for the stall limit ends the connection, with nothing sent.
TEST_P(PollingThreadSendTest, OutputThatStallsPastTheLimitEndsTheConnection)
{
    // Set before the output is queued, so the low limit already applies when the stall begins.
    remote_test::ConnectionOf(client.get())->SetSendStallLimit(30);
    bool polled = false;
    EXPECT_EQ(SendOnPollingThread(std::string(MoreThanTheSocketsTake(), 's'), &polled), orx::sOk);
    // No Send is running any more while this pumps, so the stall has to be found by the polling
    // itself. The traced text confirms it by naming OnPollEvent, not Send.
    EXPECT_TRUE(remote_test::PumpUntil(provider.get(), [&] { return !receiver.closes().empty(); }));
    EXPECT_EQ(receiver.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
    EXPECT_EQ(tracer.texts_at(orx::kTraceWarning),
              std::vector<std::string>{
                  "ORX remoting, OnPollEvent: the peer does not read, connection closed"});
}

INSTANTIATE_TEST_SUITE_P(Transports, PollingThreadSendTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

class SecureStreamTest : public remote_test::ProviderTest {
protected:
    // Streams go before the listener, the acceptor's references follow, and the provider goes
    // last. Tests that used only some of these members leave the others null, for which reset does
    // nothing.
    void TearDown() override
    {
        server.reset();
        client.reset();
        listener.reset();
        acceptor.Clear();
        provider.reset();
        ProviderTest::TearDown();
    }

    // A TLS listener on loopback and a client connected to it, both in a new caller-driven
    // provider.
    void Connect()
    {
        provider = MakeLoopProvider();
        listener = ListenTcp(provider.get(), acceptor, port, false, true);
        ASSERT_NE(port, 0);
        // The client's handshake blocks in Connect: the server's side runs on another thread.
        std::atomic<bool> connected{false};
        std::thread pump([&] {
            remote_test::PumpUntil(provider.get(), [&] { return connected.load(); });
        });
        client = ConnectTcp(provider.get(), port, false, true);
        // Set whether or not the client connected, and joined before the first ASSERT: leaving the
        // function with the thread still joinable would end the process.
        connected = true;
        pump.join();
        ASSERT_TRUE(client);
        ASSERT_EQ(client->SetReceiver(&client_side), orx::sOk);
        // The pump thread is gone by now, so this thread takes over the polling.
        ASSERT_TRUE(
            remote_test::PumpUntil(provider.get(), [&] { return !acceptor.streams().empty(); }));
        server = acceptor.streams()[0];
        ASSERT_TRUE(server);
    }

    bool PumpUntil(const std::function<bool()>& done)
    {
        return remote_test::PumpUntil(provider.get(), done);
    }

    const remote_test::SessionLog ClientSession() const { return Session(false); }
    const remote_test::SessionLog ServerSession() const { return Session(true); }

    // Comes before the acceptor, which is constructed with its address and must not outlive it.
    TestReceiver server_side;
    TestReceiver client_side;
    TestAcceptor acceptor{&server_side};
    objptr_t<orx::ITransportProviderLoop> provider;
    std::uint16_t port = 0;
    objptr_t<orx::IStreamListener> listener;
    objptr_t<orx::IStreamConnection> client;
    objptr_t<orx::IStreamConnection> server;

    // A TLS client in a new provider connected to a plain peer of the test that speaks the
    // stand-in's records: it reads the client's hello and answers with its own and `then`.
    RawSocket ConnectToRecordPeer(const std::string& then)
    {
        // The peer needs its own thread because the client's connect returns only after the
        // handshake, and that waits for the hello sent there.
        RawSocket peer_listener = RawSocket::ListenTcp();
        provider = MakeLoopProvider();
        RawSocket peer;
        std::thread peer_thread([&] {
            peer = peer_listener.Accept();
            char type = 0;
            ReadRecord(peer, type);
            EXPECT_EQ(type, 'H');
            // The hello and `then` go out in one call, so application bytes can reach the client
            // together with the end of its handshake.
            peer.SendAll(Record('H', "server hello") + then);
        });
        client = ConnectTcp(provider.get(), peer_listener.port(), false, true);
        // Joining before the return makes sure that the peer assigned on the other thread is
        // complete when it is handed back.
        peer_thread.join();
        return peer;
    }

private:
    remote_test::SessionLog Session(bool of_server) const
    {
        // Gives the first session of the wanted side, which is the oldest. That is enough while a
        // test makes one connection.
        for (const remote_test::SessionLog& log : secure->sessions()) {
            if (log.server == of_server)
                return log;
        }
        // ADD_FAILURE lets the function go on and return an empty log; an ASSERT would not compile
        // in a function that returns a value.
        ADD_FAILURE() << "no session";
        return {};
    }
};

TEST_F(SecureStreamTest, HandshakeDataAndShutdownGoThroughTheSessions)
{
    // Hellos larger than a block take several reads and several drains each.
    secure.reset(new remote_test::StandInSecureFactory(20000));
    // The locator has to hand out the new factory before Connect makes the provider and the
    // sessions. With its header of 5 bytes, each hello is a record of 20005 bytes.
    locator.Provide(orx::ISecureLogicFactory::service_id, secure.get());
    ASSERT_NO_FATAL_FAILURE(Connect());

    const std::string request = Bytes(30000, 'r');
    ASSERT_EQ(SendText(client.get(), request), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return server_side.data().size() >= 30000; }));
    EXPECT_TRUE(server_side.data() == request);
    ASSERT_EQ(SendText(server.get(), "reply"), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return client_side.data() == "reply"; }));

    EXPECT_TRUE(ClientSession().handshake_done);
    EXPECT_TRUE(ServerSession().handshake_done);
    // The client asked for the server's hello before its handshake was done.
    EXPECT_GE(ClientSession().needs_input_answers, 1);
    // 30000 bytes make three full blocks of 8192, 24576 in all, and a rest of 5424.
    EXPECT_EQ(ClientSession().write_sizes, (std::vector<std::size_t>{8192, 8192, 8192, 5424}));

    // The client goes: its close alert reaches the server's session.
    client.reset();
    // Waiting for the server's close also lets the connection go quiet, which a session's log
    // requires before it is read.
    ASSERT_TRUE(PumpUntil([&] { return !server_side.closes().empty(); }));
    // The client's stream is gone by now, but the factory keeps its sessions, so the log can still
    // be read.
    EXPECT_TRUE(ClientSession().close_alert_sent);
    EXPECT_TRUE(ServerSession().close_alert_received);
}

TEST_F(SecureStreamTest, SendThroughASessionGathersBlocksOf8192Bytes)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::vector<std::string> pieces{Bytes(3, 'a'), Bytes(8189, 'b'), Bytes(10000, 'c')};
    const orx::vector_t<orx::ConstByteRange> ranges = remote_test::Ranges(pieces);
    ASSERT_EQ(client->Send(&ranges), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return server_side.data().size() >= 18192; }));
    EXPECT_TRUE(server_side.data() == pieces[0] + pieces[1] + pieces[2]);
    // These are the sizes the session was given, before it adds its record headers. They are the
    // same blocks that a plain connection writes to its socket.
    EXPECT_EQ(ClientSession().write_sizes, (std::vector<std::size_t>{8192, 8192, 1808}));
}

TEST_F(SecureStreamTest, WhatIsSentDuringTheServerHandshakeFollowsIt)
{
    // Set before Connect so that the acceptor sends as soon as it gets the stream, when the
    // handshake is not over yet. The bytes have to be held back and sent through the session
    // afterwards.
    acceptor.Greet("greeting");
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(PumpUntil([&] { return client_side.data() == "greeting"; }));
    EXPECT_EQ(acceptor.greetings(), std::vector<orx::result_t>{orx::sOk});
}

TEST_F(SecureStreamTest, TooMuchSentDuringTheServerHandshakeIsRefusedWhole)
{
    // One byte over the limit is enough for a refusal, and then none of the greeting may be kept.
    acceptor.Greet(Bytes(orx::StreamConnection::kEarlyOutputLimit + 1, 'g'));
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(acceptor.greetings(), std::vector<orx::result_t>{orx::eInsufficientResources});
    // The stream is whole: what follows arrives as it was sent.
    ASSERT_EQ(SendText(server.get(), "after"), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return client_side.data() == "after"; }));
}

TEST_F(SecureStreamTest, AReadFailureOfTheSessionGivesACloseWithReason2)
{
    // The failures apply to sessions made after set_failures, so this comes before Connect. Both
    // sides get them, but only the server receives application bytes and so meets the failing
    // Read.
    remote_test::SessionFailures failures;
    failures.read_code = orx::eSecureTransportFailure;
    secure->set_failures(failures);
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(SendText(client.get(), "one"), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return !server_side.closes().empty(); }));
    // The bytes read before the failure still reach the receiver; the close comes after them.
    EXPECT_EQ(server_side.data(), "one");
    EXPECT_EQ(server_side.closes(), std::vector<std::int32_t>{orx::kStreamReceiveFailed});
}

TEST_F(SecureStreamTest, TheBytesOnTheWireAreTheSessionsNotTheCallers)
{
    RawSocket peer = ConnectToRecordPeer("");
    ASSERT_TRUE(client);
    ASSERT_EQ(SendText(client.get(), "secret"), orx::sOk);
    char type = 0;
    // Reads the raw socket past the session: the next record after the hello must hold the
    // scrambled text, so a Send that skipped the session would show.
    const std::string payload = ReadRecord(peer, type);
    EXPECT_EQ(type, 'A');
    EXPECT_EQ(payload, Scrambled("secret"));
}

TEST_F(SecureStreamTest, BytesThatCameWithTheHandshakeReachALaterReceiver)
{
    // The peer's hello and its first application bytes arrive in one piece.
    RawSocket peer = ConnectToRecordPeer(Record('A', Scrambled("early")));
    ASSERT_TRUE(client);
    // Set only after the handshake, when the session may already hold "early". The peer sends
    // nothing more, so the bytes must be delivered without waiting for the socket to become
    // readable again.
    ASSERT_EQ(client->SetReceiver(&client_side), orx::sOk);
    ASSERT_TRUE(PumpUntil([&] { return client_side.data() == "early"; }));
}

TEST_F(SecureStreamTest, AClientHandshakeFailureFailsConnectAndClosesTheSocket)
{
    RawSocket peer_listener = RawSocket::ListenTcp();
    provider = MakeLoopProvider();
    remote_test::SessionFailures failures;
    // The very first call fails, so no peer has to answer. The listening socket's queue alone
    // completes the TCP connect.
    failures.handshake_call = 1;
    failures.handshake_code = orx::eSecureTransportFailure;
    secure->set_failures(failures);
    const int descriptors = remote_test::OpenDescriptorCount();
    EXPECT_FALSE(ConnectTcp(provider.get(), peer_listener.port(), false, true,
                            orx::eSecureTransportFailure));
    EXPECT_EQ(remote_test::OpenDescriptorCount(), descriptors);
    // A peer that never answers the hello: the handshake runs out of time.
    failures.handshake_call = 0;
    secure->set_failures(failures);
    EXPECT_FALSE(ConnectTcp(provider.get(), peer_listener.port(), false, true,
                            orx::eOperationTimeout, 30));
}

TEST_F(SecureStreamTest, AFailingServerHandshakeClosesTheAcceptedConnection)
{
    provider = MakeLoopProvider();
    listener = ListenTcp(provider.get(), acceptor, port, false, true);
    remote_test::SessionFailures failures;
    // Failing at the second call lets the server's handshake begin normally and break once it is
    // under way.
    failures.handshake_call = 2;
    failures.handshake_code = orx::eSecureTransportFailure;
    secure->set_failures(failures);
    RawSocket peer = RawSocket::ConnectTcp(port);
    // The peer speaks the record protocol by hand, which gives the server's handshake the input it
    // needs to go on.
    ASSERT_TRUE(peer.SendAll(Record('H', "client hello")));
    ASSERT_TRUE(PumpUntil([&] { return !server_side.closes().empty(); }));
    // A handshake that fails reports kStreamReceiveFailed, unlike one that runs out of time, which
    // reports kStreamFailed.
    EXPECT_EQ(server_side.closes(), std::vector<std::int32_t>{orx::kStreamReceiveFailed});
    EXPECT_TRUE(peer.SeesEnd(60000));
}

// An accepted TLS connection whose peer stays silent holds back no other connection of the
// provider, and is closed when its handshake time runs out.
TEST_F(SecureStreamTest, ASilentPeerDoesNotStallTheReactor)
{
    TestReceiver plain_side;
    TestAcceptor plain_acceptor(&plain_side);
    provider = MakeLoopProvider();
    listener = ListenTcp(provider.get(), acceptor, port, false, true);
    const std::string path = folder.File("plain.socket");
    auto plain_listener = ListenUnix(provider.get(), path, plain_acceptor);

    // Taken before the connect, so the measured time cannot come out shorter than the handshake's
    // limit, whenever that starts to count.
    const auto before_connect = std::chrono::steady_clock::now();
    RawSocket silent = RawSocket::ConnectTcp(port);
    // The acceptor gets the stream although its handshake has not moved, so the provider is now
    // holding a connection that waits.
    ASSERT_TRUE(PumpUntil([&] { return !acceptor.streams().empty(); }));
    RawSocket chatty = RawSocket::ConnectUnix(path);
    ASSERT_TRUE(chatty.SendAll("meanwhile"));
    ASSERT_TRUE(PumpUntil([&] { return plain_side.data() == "meanwhile"; }));
    // The other connection was served while the handshake still waited.
    EXPECT_TRUE(server_side.closes().empty());

    // What is tested here is the handshake's time limit.
    ASSERT_TRUE(PumpUntil([&] { return !server_side.closes().empty(); }));
    // Checks only that the connection was not closed too early: the silent peer gets at least 3000
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - before_connect, std::chrono::milliseconds(3000));
    EXPECT_EQ(server_side.closes(), std::vector<std::int32_t>{orx::kStreamFailed});
    EXPECT_TRUE(silent.SeesEnd(60000));
    // The plain listener and its streams are locals that the fixture's TearDown does not know, so
    // they are released here, ahead of the provider.
    plain_listener.reset();
    plain_acceptor.Clear();
}

}  // namespace
