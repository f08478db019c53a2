// The test server program against peers that misbehave, on a Unix-domain path and on TCP over
// 127.0.0.1: peers that close while their request is served, one that floods and never reads,
// peers that stop in the middle of a frame, and more peers than the server has descriptors for;
// after each the server's objects are as they were before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection_doubles.h"
#include "orx_test/gate.h"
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

// The connections opened in a report of the peer ("live N opened N closed N"), -1 without one.
int OpenedIn(const std::string& report)
{
    std::istringstream words(report);
    std::string word;
    int opened = -1;
    while (words >> word) {
        if (word == "opened")
            words >> opened;
    }
    return opened;
}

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

    // The end of the peer's input: it stops and ends with nothing left after `connections`.
    void ExpectACleanEnd(int connections)
    {
        int status = -1;
        const std::string last = peer.Finish(&status);
        EXPECT_EQ(last.rfind("final " + PeerCounts(0, connections, connections), 0), 0u) << last;
        EXPECT_EQ(status, 0);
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
    const int objects = peer.Objects();
    ASSERT_GT(objects, 0);

    constexpr int kPeers = 150;
    int opened = 0;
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

    ExpectACleanEnd(opened);
}

// A peer that floods the server with requests and never reads what comes back holds back no
// other client: the server's polling thread never waits to write. Over the Unix-domain socket,
// whose buffer is small, the flood reaches the output the server keeps for a connection, and
// the server ends the flooding connection.
TEST_P(HostilePeers, APeerThatFloodsAndNeverReadsHoldsBackNoOtherClient)
{
    ASSERT_TRUE(StartPeer());
    const int objects = peer.Objects();
    RawSocket flooder = Connect();
    ASSERT_TRUE(flooder.valid());
    flooder.ShrinkReceiveBuffer();
    std::string burst;
    for (int n = 0; n < 1000; ++n)
        burst += kLocatorRequest;
    constexpr std::size_t kFlood = 2u << 20;
    std::atomic<std::size_t> flooded{0};
    std::thread flood([&] {
        while (flooded.load() < kFlood && flooder.SendAll(burst))
            flooded += burst.size();
    });
    // By now the server has refused requests, and its answers no longer fit the sockets.
    EXPECT_TRUE(orx_test::PollUntil([&] { return flooded.load() >= 2 * burst.size(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AskForTheLocator());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    flood.join();
    if (unix_path) {
        EXPECT_LT(flooded.load(), kFlood) << "the server ended the flooding connection";
    }
    flooder.Close();

    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 2, 2)), PeerCounts(kPeerBaseline, 2, 2));
    EXPECT_EQ(peer.ObjectsUntil(objects), objects);
    ExpectACleanEnd(2);
}

// Peers that stop in the middle of a frame (inside its header, inside its call) and wait there
// hold back no other client, and closing them all at once leaves nothing of them behind.
TEST_P(HostilePeers, PeersThatStallMidFrameHoldBackNoOtherClient)
{
    ASSERT_TRUE(StartPeer());
    const int objects = peer.Objects();
    const std::size_t cuts[] = {3, 16 + 2, kLocatorRequest.size() - 1};
    constexpr int kEachCut = 5;
    std::vector<RawSocket> stalled;
    for (const std::size_t cut : cuts) {
        for (int n = 0; n < kEachCut; ++n) {
            stalled.push_back(Connect());
            ASSERT_TRUE(stalled.back().valid());
            ASSERT_TRUE(stalled.back().SendAll(kLocatorRequest.substr(0, cut)));
            // One at a time: a burst past the TCP listener's small backlog would only wait for
            // the kernel's retry of the connect.
            const int count = static_cast<int>(stalled.size());
            ASSERT_TRUE(orx_test::PollUntil([&] { return OpenedIn(peer.Report()) == count; }));
        }
    }
    const int stallers = static_cast<int>(stalled.size());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AskForTheLocator());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    stalled.clear();
    const int opened = stallers + 1;
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, opened, opened)),
              PeerCounts(kPeerBaseline, opened, opened));
    EXPECT_EQ(peer.ObjectsUntil(objects), objects);
    ExpectACleanEnd(opened);
}

// A server that has run out of descriptors leaves the connections it cannot accept waiting,
// without spinning on them, and accepts them once it has descriptors again.
TEST_P(HostilePeers, AServerOutOfDescriptorsWaitsWithoutSpinning)
{
    ASSERT_TRUE(StartPeer({"--spare-descriptors", "4"}));
    const int objects = peer.Objects();
    std::vector<RawSocket> clients;
    for (int n = 0; n < 8; ++n) {
        clients.push_back(Connect());
        ASSERT_TRUE(clients.back().valid());
    }
    // It accepts what its descriptors allow (under an emulator, which takes some of the
    // process's descriptors for itself, fewer), then no more.
    int accepted = 0;
    ASSERT_TRUE(orx_test::PollUntil([&] { return (accepted = OpenedIn(peer.Report())) > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    accepted = OpenedIn(peer.Report());
    ASSERT_LT(accepted, 8) << "the server was not short of descriptors";
    const long before = peer.CpuMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(peer.CpuMilliseconds() - before, 100) << "processor time while starved";

    clients.clear();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 8, 8)), PeerCounts(kPeerBaseline, 8, 8));
    EXPECT_TRUE(AskForTheLocator());
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 9, 9)), PeerCounts(kPeerBaseline, 9, 9));
    EXPECT_EQ(peer.ObjectsUntil(objects), objects);
    ExpectACleanEnd(9);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostilePeers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

}  // namespace
