// Who may reach a listener: its Unix-domain socket file is its owner's alone, an accepted peer
// of another user is refused before the connection carries anything, and a TCP peer without
// TLS must be on this host.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "remote_test_support.h"
#include "socket_address.h"
#include "stream_socket.h"

namespace {

using remote_test::ProviderTest;
using remote_test::TestAcceptor;

constexpr uid_t kOtherUser = 65534;

// What a process of user `uid` meets when it connects to `path`: 0 the stream ended without a
// byte, 1 connect failed with EACCES, 2 anything else, -1 the stream stayed open.
int ConnectAsUser(const std::string& path, uid_t uid)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(uid) != 0)
            _exit(2);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(errno == EACCES ? 1 : 2);
        // A connection that stays open ends the child here rather than the test.
        alarm(10);
        char byte;
        _exit(read(descriptor, &byte, 1) == 0 ? 0 : 2);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class PeerCheckTest : public ProviderTest {
protected:
    // Other users may pass through the folder, so that only the socket's own mode and the
    // check at accept stand in their way.
    void SetUp() override { ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0); }
};

TEST_F(PeerCheckTest, AUnixListenerSocketFileIsItsOwnersAlone)
{
    auto provider = MakeLoopProvider();
    TestAcceptor acceptor;
    const std::string path = folder.File("owner.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    ASSERT_TRUE(listener);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    if (geteuid() == 0) {
        EXPECT_EQ(ConnectAsUser(path, kOtherUser), 1) << "the mode keeps other users out";
    }
    listener.reset();
    provider->Shutdown();
}

TEST_F(PeerCheckTest, APeerOfAnotherUserIsRefusedAtAccept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a process of another user";
    auto provider = MakeLoopProvider();
    TestAcceptor acceptor;
    const std::string path = folder.File("refusing.socket");
    auto listener = ListenUnix(provider.get(), path, acceptor);
    ASSERT_TRUE(listener);
    // Past the mode, as a careless folder or a changed mode would let it.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);

    std::atomic<int> outcome{-1};
    std::thread other([&] { outcome = ConnectAsUser(path, kOtherUser); });
    const bool accepted = remote_test::PumpUntil(provider.get(),
                                                 [&] { return !acceptor.results().empty(); });
    other.join();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(outcome, 0) << "the connection ends without a byte";
    EXPECT_EQ(acceptor.results(), std::vector<orx::result_t>{orx::eAccessDenied});
    EXPECT_EQ(tracer.texts_at(orx::kTraceWarning),
              std::vector<std::string>{"ORX remoting, AcceptFrom: peer refused, res = -2147483579"});

    // A peer of the same user is served.
    remote_test::RawSocket same = remote_test::RawSocket::ConnectUnix(path);
    ASSERT_TRUE(same.valid());
    ASSERT_TRUE(remote_test::PumpUntil(provider.get(),
                                       [&] { return acceptor.results().size() == 2; }));
    EXPECT_EQ(acceptor.results()[1], orx::sOk);
    acceptor.Clear();
    listener.reset();
    provider->Shutdown();
}

orx::SocketAddress IpPeer(const std::string& text)
{
    orx::SocketAddress address;
    EXPECT_EQ(address.ParseIp(text.data(), text.data() + text.size(), 1), orx::sOk) << text;
    return address;
}

TEST(SocketAddressLoopback, OnlyAddressesOfThisHostAreLoopback)
{
    const struct {
        const char* text;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},      {"127.200.1.2", true},  {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},   {"0.0.0.0", false},
        {"128.0.0.1", false},     {"::", false},          {"::ffff:10.0.0.1", false},
        {"fe80::1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IpPeer(c.text).IsLoopback(), c.loopback) << c.text;
    orx::SocketAddress unix_address;
    const std::string path = "/tmp/x";
    ASSERT_EQ(unix_address.SetUnixPath(path.data(), path.data() + path.size()), orx::sOk);
    EXPECT_FALSE(unix_address.IsLoopback());
}

TEST(StreamSocketPeer, APlainTcpPeerMustBeOnThisHostWhileATlsPeerIsLeftToItsSession)
{
    // An IP peer is judged by its address alone.
    const orx::StreamSocket socket;
    EXPECT_EQ(socket.CheckPeer(IpPeer("127.0.0.1"), false), orx::sOk);
    EXPECT_EQ(socket.CheckPeer(IpPeer("::1"), false), orx::sOk);
    EXPECT_EQ(socket.CheckPeer(IpPeer("192.0.2.7"), false), orx::eAccessDenied);
    EXPECT_EQ(socket.CheckPeer(IpPeer("2001:db8::7"), false), orx::eAccessDenied);
    EXPECT_EQ(socket.CheckPeer(IpPeer("192.0.2.7"), true), orx::sOk);
}

}  // namespace
