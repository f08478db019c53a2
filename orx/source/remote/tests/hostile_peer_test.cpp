// The test server program against peers that misbehave, on a Unix-domain path and on TCP over
// 127.0.0.1: peers that close while their request is served, and after each the server's
// threads and live objects are as they were before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_doubles.h"
#include "orx_test/temp_folder.h"
#include "peer_program.h"
#include "remote_test_support.h"

namespace {

using remote_test::Frame;
using remote_test::kPeerBaseline;
using remote_test::PeerCounts;
using remote_test::PeerProgram;
using remote_test::RawSocket;

// The request for the exported locator, and the size of its reply: the result and a handle.
const std::string kLocatorRequest =
    remote_test::Encode(Frame{1, 1, remote_test::CallMessage(1, 0, "")});
constexpr std::size_t kLocatorReplySize = 16 + 12;

class HostilePeers : public ::testing::TestWithParam<bool> {
protected:
    bool StartPeer(std::vector<std::string> arguments = {})
    {
        if (unix_path) {
            arguments.insert(arguments.begin(), {"--unix", path});
        } else {
            arguments.insert(arguments.begin(), "--tcp");
        }
        return peer.Start(arguments);
    }

    RawSocket Connect() const
    {
        return unix_path ? RawSocket::ConnectUnix(path) : RawSocket::ConnectTcp(peer.port());
    }

    // A conversation that asks for the locator and reads the reply: true when it came.
    bool AskForTheLocator() const
    {
        RawSocket client = Connect();
        return client.SendAll(kLocatorRequest) &&
               client.Receive(kLocatorReplySize).size() == kLocatorReplySize;
    }

    const bool unix_path = GetParam();
    orx_test::TempFolder folder;
    const std::string path = folder.File("peer.socket");
    PeerProgram peer;
};

// Two rounds of connections that ask for the locator and close, half of them once the reply
// came, half at once, while the request is still being served. Every connection's pool,
// channel and stubs go with it, and the server goes on accepting (a backlog that is not drained
// would refuse the Unix-domain connects). The threads that the thread manager keeps idle for a
// while are handed out again: the second round adds far fewer than the threads of the
// connections that closed early in it.
TEST_P(HostilePeers, ConnectionsThatCloseDuringTheirCallLeaveNothingBehind)
{
    ASSERT_TRUE(StartPeer());
    ASSERT_TRUE(AskForTheLocator());
    ASSERT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 1)), PeerCounts(kPeerBaseline, 1, 1));
    const int objects = peer.Objects();
    ASSERT_GT(objects, 0);

    constexpr int kPeers = 150;
    int opened = 1;
    int threads[2] = {0, 0};
    for (int& after_round : threads) {
        for (int n = 0; n < kPeers; ++n) {
            RawSocket client = Connect();
            ASSERT_TRUE(client.valid()) << "connection " << n;
            ASSERT_TRUE(client.SendAll(kLocatorRequest));
            if (n % 2 == 0) {
                ASSERT_EQ(client.Receive(kLocatorReplySize).size(), kLocatorReplySize);
            }
        }
        opened += kPeers;
        EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, opened, opened)),
                  PeerCounts(kPeerBaseline, opened, opened));
        EXPECT_EQ(peer.ObjectsUntil(objects), objects);
        after_round = peer.Threads();
    }
    EXPECT_LT(threads[1], threads[0] + kPeers / 4);
    EXPECT_TRUE(AskForTheLocator()) << "the server still accepts and answers";
    ++opened;

    int status = -1;
    const std::string last = peer.Finish(&status);
    EXPECT_EQ(last.rfind("final " + PeerCounts(0, opened, opened), 0), 0u) << last;
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostilePeers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

}  // namespace
