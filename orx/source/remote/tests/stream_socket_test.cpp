/*
 * Checks StreamSocket over Unix paths in a temporary folder and over TCP on 127.0.0.1. Where a
 * test needs a far end, a RawSocket plays it, so that side does not depend on the class under
 * test. Accepted sockets and listeners do not block, so the TCP test polls before it expects a
 * connection, data or the end of the stream. Beside the result codes, the tests look at what a
 * call leaves behind: an open or closed socket, the socket file, the byte count.
 */
#include "stream_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "orx/basic_string.h"
#include "orx_test/temp_folder.h"
#include "remote_test_support.h"
#include "socket_address.h"

namespace {

using orx::SocketAddress;
using orx::StreamSocket;
using remote_test::RawSocket;

SocketAddress UnixAddress(const std::string& path)
{
    SocketAddress address;
    EXPECT_EQ(address.SetUnixPath(path.data(), path.data() + path.size()), orx::sOk);
    return address;
}

SocketAddress LoopbackV4(std::uint16_t port)
{
    SocketAddress address;
    const std::string host = "127.0.0.1";
    EXPECT_EQ(address.ParseIp(host.data(), host.data() + host.size(), port), orx::sOk);
    return address;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The descriptor must be open: a failed fcntl returns -1, which has the O_NONBLOCK bit set too.
bool NonBlocking(int descriptor) { return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0; }

class StreamSocketTest : public ::testing::Test {
protected:
    orx_test::TempFolder folder;
};

TEST_F(StreamSocketTest, AUnixListenerRemovesItsSocketFileWhenItCloses)
{
    const std::string path = folder.File("listener.socket");
    {
        // The inner scope ends the listener without a call to Close, so the check after it tests
        // what the destructor does to the file.
        StreamSocket listener;
        ASSERT_EQ(listener.Listen(UnixAddress(path), 4), orx::sOk);
        EXPECT_TRUE(Exists(path));
        EXPECT_TRUE(NonBlocking(listener.descriptor()));
        EXPECT_EQ(listener.Listen(UnixAddress(path), 4), orx::eInvalidState);
    }
    EXPECT_FALSE(Exists(path));

    StreamSocket closed;
    EXPECT_EQ(closed.Close(), orx::eNotInitialized);
}

TEST_F(StreamSocketTest, AFailedListenClosesItsSocketAndLeavesNoFile)
{
    const std::string path = folder.File("taken.socket");
    StreamSocket first;
    ASSERT_EQ(first.Listen(UnixAddress(path), 4), orx::sOk);
    StreamSocket second;
    // EADDRINUSE lies beyond the errno table.
    EXPECT_EQ(second.Listen(UnixAddress(path), 4), orx::ePlatformError);
    EXPECT_FALSE(second.is_open());
    // The file belongs to the first listener, so the cleanup of the second must not remove it.
    EXPECT_TRUE(Exists(path));

    const std::string missing = folder.File("no/such/folder.socket");
    EXPECT_EQ(second.Listen(UnixAddress(missing), 4), orx::eFileNotFound);
    EXPECT_FALSE(second.is_open());
}

TEST_F(StreamSocketTest, AcceptedSocketsAreNonBlockingAndKnowTheirPeer)
{
    StreamSocket listener;
    // Port 0 lets the system pick a free port, which GetLocalAddress then reports for the client.
    ASSERT_EQ(listener.Listen(LoopbackV4(0), 4), orx::sOk);
    SocketAddress local;
    ASSERT_EQ(listener.GetLocalAddress(local), orx::sOk);
    orx::string8_t host;
    std::uint16_t port = 0;
    ASSERT_EQ(local.FormatIp(host, port), orx::sOk);
    ASSERT_NE(port, 0);

    StreamSocket accepted;
    SocketAddress peer;
    EXPECT_EQ(listener.Accept(accepted, peer), orx::eInvalidState) << "nothing is pending";

    RawSocket client = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(client.valid());
    pollfd pending{listener.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&pending, 1, 60000), 1);
    ASSERT_EQ(listener.Accept(accepted, peer), orx::sOk);
    EXPECT_TRUE(NonBlocking(accepted.descriptor()));
    EXPECT_EQ(peer.family(), AF_INET);
    // Nothing is pending here either, so eInvalidArg in place of eInvalidState shows that the open
    // target decides the result.
    EXPECT_EQ(listener.Accept(accepted, peer), orx::eInvalidArg) << "the target is open";

    char buffer[16];
    // The start value shows that a Read without data sets the count to 0 and does not leave it
    // alone.
    std::uint32_t count = 7;
    EXPECT_EQ(accepted.Read(buffer, sizeof(buffer), &count), orx::eInsufficientResources);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(client.SendAll("ping"));
    pollfd readable{accepted.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60000), 1);
    ASSERT_EQ(accepted.Read(buffer, sizeof(buffer), &count), orx::sOk);
    EXPECT_EQ(std::string(buffer, count), "ping");
    client.Close();
    // A closed peer makes the socket readable, and the Read that meets the end of the stream gives
    // an error code, not success with 0 bytes.
    ASSERT_EQ(::poll(&readable, 1, 60000), 1);
    EXPECT_EQ(accepted.Read(buffer, sizeof(buffer), nullptr), orx::eConnectionClosed);
}

TEST_F(StreamSocketTest, WritingToAPeerThatHasGoneRaisesNoSignal)
{
    // The default action of SIGPIPE would end this test program.
    signal(SIGPIPE, SIG_DFL);
    const std::string path = folder.File("gone.socket");
    RawSocket server = RawSocket::ListenUnix(path);
    StreamSocket client;
    ASSERT_EQ(client.Connect(UnixAddress(path)), orx::sOk);
    server.Accept().Close();
    std::uint32_t count = 0;
    orx::result_t result = orx::sOk;
    // A write may still succeed before the closed peer is noticed, so the loop runs to the first
    // failure, at most 1000 times.
    for (int i = 0; i < 1000 && result == orx::sOk; ++i)
        result = client.Write("bytes", 5, &count);
    EXPECT_EQ(result, orx::eConnectionClosed);
    EXPECT_EQ(count, 0u);
}

TEST_F(StreamSocketTest, AFullSocketBufferWritesNothingAndSaysSo)
{
    const std::string path = folder.File("full.socket");
    RawSocket server = RawSocket::ListenUnix(path);
    StreamSocket client;
    ASSERT_EQ(client.Connect(UnixAddress(path)), orx::sOk);
    RawSocket peer = server.Accept();
    ASSERT_TRUE(peer.valid());
    const std::string block(65536, 'f');
    std::uint32_t count = 1;
    // A full buffer is success with a count of 0, while a partial write has a count above 0 and
    // keeps the loop going. The peer stays open and reads nothing. At most 10000 * 65536 =
    // 655360000 bytes are offered.
    for (int i = 0; i < 10000 && count != 0; ++i)
        ASSERT_EQ(client.Write(block.data(), static_cast<std::uint32_t>(block.size()), &count),
                  orx::sOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(StreamSocketTest, ConnectFailuresAndClosedSockets)
{
    StreamSocket client;
    EXPECT_EQ(client.Connect(UnixAddress(folder.File("nobody.socket"))), orx::eFileNotFound);
    EXPECT_FALSE(client.is_open());
    char byte = 0;
    std::uint32_t count = 5;
    EXPECT_EQ(client.Read(&byte, 1, &count), orx::eNotInitialized);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(client.Write(&byte, 1, &count), orx::eNotInitialized);
    SocketAddress local;
    EXPECT_EQ(client.GetLocalAddress(local), orx::eInvalidHandle);

    const std::string path = folder.File("twice.socket");
    RawSocket server = RawSocket::ListenUnix(path);
    ASSERT_EQ(client.Connect(UnixAddress(path)), orx::sOk);
    EXPECT_EQ(client.Connect(UnixAddress(path)), orx::eInvalidState);
}

}  // namespace
