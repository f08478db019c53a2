// Two processes: this test as the client and the test server program as its peer, over a private
// Unix-domain path, TCP on 127.0.0.1 and TLS through the stand-in. The client walks the peer's
// disk catalogue and waits on its asynchronous operation through proxies, the peer calls the
// client back in the middle of a call, and both sides show that every object given to the other
// was released.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iexported_locator.h"
#include "iremote_channel.h"
#include "itransport_connector.h"
#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx/query_interface_cast.h"
#include "orx_test/gate.h"
#include "connection_doubles.h"
#include "peer_program.h"
#include "peer/test_objects.h"
#include "remoting_fixture.h"

namespace {

using orx::objptr_t;
using remote_test::kPeerBaseline;
using remote_test::PeerCounts;
using remote_test::PeerProgram;
using remote_test::RefOf;

// A Unix-domain relay between one client and the peer's path that keeps what the peer sends,
// so that the frames of a conversation can be read afterwards. It ends when either side does.
class FrameRelay {
public:
    FrameRelay(const std::string& path, const std::string& upstream) : upstream_(upstream)
    {
        listening_ = Bound(path);
        if (listening_ >= 0)
            thread_ = std::thread([this] { Relay(); });
    }
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;
    ~FrameRelay() { Join(); }

    bool listening() const { return listening_ >= 0; }
    // Waits for the relay's end: the frames the peer sent.
    std::vector<remote_test::Frame> PeerFrames()
    {
        Join();
        return remote_test::Decode(from_peer_);
    }

private:
    static int Bound(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path))
            return -1;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor >= 0 &&
            (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
             listen(descriptor, 1) != 0)) {
            close(descriptor);
            return -1;
        }
        return descriptor;
    }

    static int Connected(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor >= 0 &&
            connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(descriptor);
            return -1;
        }
        return descriptor;
    }

    void Relay()
    {
        const int timeout_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(orx_test::kGenerousWait).count());
        pollfd accepting{listening_, POLLIN, 0};
        const int client =
            poll(&accepting, 1, timeout_ms) == 1 ? accept(listening_, nullptr, nullptr) : -1;
        const int peer = client >= 0 ? Connected(upstream_) : -1;
        while (client >= 0 && peer >= 0) {
            pollfd both[2] = {{client, POLLIN, 0}, {peer, POLLIN, 0}};
            if (poll(both, 2, timeout_ms) <= 0)
                break;
            if (!Forward(both[0], client, peer, nullptr) ||
                !Forward(both[1], peer, client, &from_peer_))
                break;
        }
        for (int descriptor : {client, peer}) {
            if (descriptor >= 0)
                close(descriptor);
        }
    }

    // Passes on what `from` has; false at its end.
    static bool Forward(const pollfd& polled, int from, int to, std::string* kept)
    {
        if (!(polled.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char chunk[4096];
        const ssize_t got = read(from, chunk, sizeof(chunk));
        if (got <= 0)
            return false;
        if (kept)
            kept->append(chunk, static_cast<std::size_t>(got));
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t wrote =
                send(to, chunk + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += wrote;
        }
        return true;
    }

    void Join()
    {
        if (thread_.joinable())
            thread_.join();
        if (listening_ >= 0)
            close(listening_);
        listening_ = -1;
    }

    const std::string upstream_;
    int listening_ = -1;
    std::thread thread_;
    std::string from_peer_;
};

orx::string_t Text(const std::u16string& text)
{
    return orx::string_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::string Narrow(const orx::string_t& text)
{
    std::string narrow;
    for (std::uint32_t i = 0; i < text.size(); ++i)
        narrow.push_back(static_cast<char>(text.data()[i]));
    return narrow;
}

// The references an object has now.
std::uint32_t RefsOf(orx::IObject* object)
{
    object->AddRef();
    return object->Release();
}

class EndToEndTest : public remote_test::RemotingTest {
protected:
    void TearDown() override
    {
        if (channel)
            channel->Close();
        channel.reset();
        connector.reset();
        RemotingTest::TearDown();
    }

    // The peer's exported locator over a new channel to it.
    objptr_t<orx::IServiceLocator> RemoteLocator(const orx::SettingsRef& settings)
    {
        EXPECT_EQ(connector->Connect(&settings, channel.Ref()), orx::sOk);
        objptr_t<orx::IServiceLocator> remote;
        if (channel) {
            EXPECT_EQ(channel->GetRemoteServiceLocator(remote.Ref()), orx::sOk);
        }
        return remote;
    }

    template <class I>
    static objptr_t<I> Service(orx::IServiceLocator* remote, orx::iid_t service)
    {
        objptr_t<I> found;
        EXPECT_EQ(remote->GetInterface(service, I::interface_id,
                                       reinterpret_cast<void**>(found.Ref())),
                  orx::sOk);
        return found;
    }

    objptr_t<orx::ITransportConnector> connector = host->MakeConnector();
    objptr_t<orx::IRemoteChannel> channel;
};

// Every method of the disk interfaces through the peer's catalogue, with what the peer's
// objects answer.
void WalkCatalogue(orx::IDiskInformation* catalogue, PeerProgram& peer)
{
    objptr_t<orx::IPhysicalDiskEnumerator> disks;
    ASSERT_EQ(catalogue->GetPhysicalDisks(disks.Ref()), orx::sOk);
    objptr_t<orx::IPhysicalDisk> disk[2];
    ASSERT_EQ(disks->Next(disk[0].Ref()), orx::sOk);
    ASSERT_EQ(disks->Next(disk[1].Ref()), orx::sOk);
    objptr_t<orx::IPhysicalDisk> none;
    EXPECT_EQ(disks->Next(none.Ref()), orx::sFalse);
    EXPECT_FALSE(none);

    for (std::uint32_t n = 0; n < 2; ++n) {
        SCOPED_TRACE("disk " + std::to_string(n));
        std::uint32_t number = 5;
        EXPECT_EQ(disk[n]->GetDiskNumber(&number), orx::sOk);
        EXPECT_EQ(number, 6 + 100 * n) << "in and out";
        orx::string_t path;
        EXPECT_EQ(disk[n]->GetDevicePath(&path), orx::sOk);
        EXPECT_EQ(Narrow(path), "/dev/disk" + std::to_string(n));
        orx::vector_t<orx::PhysicalDiskGeometry> geometry;
        EXPECT_EQ(disk[n]->GetGeometry(&geometry), orx::sOk);
        ASSERT_EQ(geometry.size(), 1u);
        EXPECT_EQ(geometry[0].Cylinders, 1024u + n);
        EXPECT_EQ(geometry[0].TracksPerCylinder, 255u);
        EXPECT_EQ(geometry[0].SectorsPerTrack, 63u);
        EXPECT_EQ(geometry[0].BytesPerSector, 512u);
        bool removable = false;
        EXPECT_EQ(disk[n]->IsRemovable(&removable), n == 1 ? orx::sFalse : orx::sOk)
            << "a success code other than 0 comes back as it is";
        EXPECT_TRUE(removable);
    }

    objptr_t<orx::IPartitionEnumerator> partitions;
    ASSERT_EQ(disk[1]->GetPartitions(partitions.Ref()), orx::sOk);
    objptr_t<orx::IPartition> partition;
    ASSERT_EQ(partitions->Next(partition.Ref()), orx::sOk);
    std::uint32_t type = 0;
    EXPECT_EQ(partition->GetPartitionType(&type), orx::sOk);
    EXPECT_EQ(type, 0x82u);
    orx::vector_t<orx::DiskPartitionLocation> locations;
    EXPECT_EQ(partition->GetLocations(&locations), orx::sOk);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].FirstSector, 2002048u);
    EXPECT_EQ(locations[0].LastSector, 3002047u);
    objptr_t<orx::IPartitionEnumerator> subpartitions;
    ASSERT_EQ(partition->GetSubPartitions(subpartitions.Ref()), orx::sOk);
    objptr_t<orx::IPartition> nothing;
    EXPECT_EQ(subpartitions->Next(nothing.Ref()), orx::sFalse);

    objptr_t<orx::ILogicalDrive> drive;
    ASSERT_EQ(partition->GetLogicalDrive(drive.Ref()), orx::sOk);
    orx::vector_t<orx::string_t> mounts;
    EXPECT_EQ(drive->GetMountPoints(&mounts), orx::sOk);
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(Narrow(mounts[0]), "/mnt/c");
    orx::vector_t<orx::LogicalDriveInfo> info;
    EXPECT_EQ(drive->GetDriveInfo(&info), orx::sOk);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].SerialNumber, 0xCAFE0002u);
    EXPECT_EQ(info[0].Clusters, 3000u);
    EXPECT_EQ(info[0].BytesPerCluster, 4096u);
    EXPECT_FALSE(info[0].Bootable);
    objptr_t<orx::IPhysicalDisk> owner;
    ASSERT_EQ(drive->GetPhysicalDisk(owner.Ref()), orx::sOk);
    orx::string_t owner_path;
    EXPECT_EQ(owner->GetDevicePath(&owner_path), orx::sOk);
    EXPECT_EQ(Narrow(owner_path), "/dev/disk1");

    objptr_t<orx::ILogicalDriveEnumerator> drives;
    ASSERT_EQ(catalogue->GetLogicalDrives(drives.Ref()), orx::sOk);
    int counted = 0;
    for (objptr_t<orx::ILogicalDrive> each; drives->Next(each.Ref()) == orx::sOk; each.reset())
        ++counted;
    EXPECT_EQ(counted, 4);

    objptr_t<orx::ILogicalDrive> no_drive;
    EXPECT_EQ(catalogue->GetLogicalDrive(Text(u"none"), no_drive.Ref()), orx::sOk);
    EXPECT_FALSE(no_drive) << "a null interface travels back as null";
    EXPECT_EQ(catalogue->GetLogicalDrive(Text(u"z"), no_drive.Ref()), orx::eNotFound);
    objptr_t<orx::IPhysicalDisk> by_name;
    ASSERT_EQ(catalogue->GetPhysicalDisk(Text(u"/dev/disk1"), by_name.Ref()), orx::sOk);
    std::uint32_t number = 0;
    EXPECT_EQ(by_name->GetDiskNumber(&number), orx::sOk);
    EXPECT_EQ(number, 101u);

    // The enumerators of the walk are alive in the peer while their proxies are held here.
    std::istringstream report(peer.Report());
    std::string word;
    int live = 0;
    report >> word >> live;
    EXPECT_GT(live, kPeerBaseline);
}

struct PeerCase {
    const char* name;
    std::vector<std::string> arguments;  // besides --unix PATH or --tcp
    bool unix_path;
    bool tls;
};

class PeerCases : public EndToEndTest, public ::testing::WithParamInterface<PeerCase> {};

// GetRemoteServiceLocator, the exported services and calls on them; every proxy released, the
// peer holds only its own objects again, and it ends with nothing left.
TEST_P(PeerCases, TheCatalogueAndTheOperationOfThePeerAreCalledAndReleased)
{
    const PeerCase& c = GetParam();
    const std::string path = folder.File("peer.socket");
    std::vector<std::string> arguments = c.arguments;
    if (c.unix_path) {
        arguments.insert(arguments.begin(), {"--unix", path});
    } else {
        arguments.insert(arguments.begin(), "--tcp");
    }
    if (c.tls)
        arguments.push_back("--tls");
    PeerProgram peer;
    ASSERT_TRUE(peer.Start(arguments));

    const orx::UdsConnectSettings unix_settings = remote_test::UnixConnectSettings(path);
    const orx::TcpConnectSettings tcp_settings = remote_test::TcpConnectSettingsOf(
        "127.0.0.1", peer.port(), 2,
        c.tls ? remote_test::StandInSettings() : orx::HeldSecureSettings{{nullptr, 0}, nullptr});
    objptr_t<orx::IServiceLocator> remote =
        RemoteLocator(c.unix_path ? RefOf(unix_settings) : RefOf(tcp_settings));
    ASSERT_TRUE(remote);
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 0)), PeerCounts(kPeerBaseline, 1, 0));

    {
        auto catalogue = Service<orx::IDiskInformation>(remote.get(), remote_peer::kDiskService);
        ASSERT_TRUE(catalogue);
        WalkCatalogue(catalogue.get(), peer);
        auto operation = Service<orx::IAsyncOperation>(remote.get(), remote_peer::kAsyncService);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->Wait(), 0x2A);
        EXPECT_EQ(operation->WaitFor(25), orx::sFalse);
        EXPECT_EQ(operation->Cancel(), orx::sOk);
        objptr_t<orx::IAsyncOperation> unknown;
        EXPECT_EQ(remote->GetInterface(0x12345678, orx::IAsyncOperation::interface_id,
                                       reinterpret_cast<void**>(unknown.Ref())),
                  orx::eNotFound);
        EXPECT_FALSE(unknown);
    }
    remote.reset();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 0)), PeerCounts(kPeerBaseline, 1, 0))
        << "every proxy's release reached the peer";
    if (c.tls) {
        const auto sessions = secure.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0].handshake_done);
    }

    EXPECT_EQ(channel->Close(), orx::sOk);
    channel.reset();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 1)), PeerCounts(kPeerBaseline, 1, 1));
    int status = -1;
    const std::string last = peer.Finish(&status);
    const std::string prefix = "final " + PeerCounts(0, 1, 1) + " calls ";
    ASSERT_EQ(last.rfind(prefix, 0), 0u) << last;
    // The closed channel's incoming calls in the server's totals: the walk alone makes dozens.
    EXPECT_GT(std::stoi(last.substr(prefix.size())), 30) << last;
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerCases,
    ::testing::Values(PeerCase{"Unix", {}, true, false}, PeerCase{"Tcp", {}, false, false},
                      PeerCase{"Tls", {}, false, true},
                      PeerCase{"UnixLoopServer", {"--loop"}, true, false},
                      PeerCase{"TlsLoopServer", {"--loop"}, false, true}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

// The peer, while serving a call, waits on the client's own operation through the same
// channel (here through a relay that keeps the peer's frames): with call flow the callback is a
// nested request that runs on the thread that waits for the reply, without it a request of its
// own on one of the client's processor threads. The client's exports are released by the peer
// before the reply arrives.
class NestedCallbacks : public EndToEndTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NestedCallbacks, ThePeerCallsTheClientBackInTheMiddleOfACall)
{
    const bool call_flow = GetParam();
    const std::string path = folder.File("callback.socket");
    std::vector<std::string> arguments{"--unix", path};
    if (call_flow)
        arguments.push_back("--call-flow");
    PeerProgram peer;
    ASSERT_TRUE(peer.Start(arguments));

    FrameRelay relay(folder.File("relay.socket"), path);
    ASSERT_TRUE(relay.listening());
    auto mine = remote_peer::MakeAsyncOperation(0x17);
    auto exported = remote_peer::MakeServiceLocator(nullptr, mine.get());
    const orx::UdsConnectSettings settings =
        remote_test::UnixConnectSettings(folder.File("relay.socket"), 2, call_flow);
    objptr_t<orx::IServiceLocator> remote = RemoteLocator(RefOf(settings));
    ASSERT_TRUE(remote);
    auto choice = orx::query_interface_cast<orx::IExportedLocator>(channel.get());
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->SetExportedLocator(exported.get()), orx::sOk);
    const std::uint32_t exported_refs = RefsOf(exported.get());

    {
        auto catalogue = Service<orx::IDiskInformation>(remote.get(), remote_peer::kDiskService);
        ASSERT_TRUE(catalogue);
        objptr_t<orx::IPhysicalDisk> disk;
        ASSERT_EQ(catalogue->GetPhysicalDisk(Text(u"/dev/disk0"), disk.Ref()), orx::sOk);
        orx::string_t path_text = Text(u"callback");
        EXPECT_EQ(disk->GetDevicePath(&path_text), orx::sOk);
        EXPECT_EQ(Narrow(path_text), "called back 23");
    }
    const remote_peer::AsyncRecord record = remote_peer::RecordOf(mine.get());
    EXPECT_EQ(record.waits, 1);
    if (call_flow) {
        EXPECT_EQ(record.wait_thread, std::this_thread::get_id());
    } else {
        EXPECT_NE(record.wait_thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(orx_test::PollUntil([&] { return RefsOf(exported.get()) == exported_refs; }))
        << "the peer released the client's locator";
    EXPECT_EQ(RefsOf(mine.get()), 2u) << "held here and by the exported locator only";

    remote.reset();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 0)), PeerCounts(kPeerBaseline, 1, 0));
    choice.reset();
    EXPECT_EQ(channel->Close(), orx::sOk);
    channel.reset();
    // A thread of the closed connection may still hold the export for a moment.
    EXPECT_TRUE(orx_test::PollUntil([&] { return RefsOf(exported.get()) == 1u; }))
        << "the closed channel let go of its export";
    // With call flow the peer's version frame comes first and the callback is a nested request;
    // without, there is no version frame and the callback is a request of its own.
    const std::vector<remote_test::Frame> frames = relay.PeerFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].kind == 5, call_flow);
    std::size_t versions = 0;
    std::size_t nested = 0;
    std::size_t requests = 0;
    for (const remote_test::Frame& frame : frames) {
        versions += frame.kind == 5 ? 1 : 0;
        nested += frame.kind == 6 ? 1 : 0;
        requests += frame.kind == 1 ? 1 : 0;
    }
    EXPECT_EQ(versions, call_flow ? 1u : 0u);
    EXPECT_EQ(nested > 0, call_flow);
    EXPECT_EQ(requests > 0, !call_flow);
    int status = -1;
    const std::string last = peer.Finish(&status);
    EXPECT_EQ(last.rfind("final " + PeerCounts(0, 1, 1), 0), 0u) << last;
    EXPECT_EQ(status, 0);
    mine.reset();
    exported.reset();
}

INSTANTIATE_TEST_SUITE_P(CallFlow, NestedCallbacks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "On" : "Off");
                         });

// Under the connector's defaults (no processor threads, no call time-out) the peer's calls to
// the client run on the client's polling thread. A callback that calls out over its own channel
// there could never read the reply: the call is refused at once (a proxy answers 0x80020224),
// and the callback's last release of a proxy still reaches the peer, without a reply to wait
// for. Were the call to wait, closing the channel would end it.
class ReceivingThreadCalls : public EndToEndTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReceivingThreadCalls, ACallOutFromACallbackOnThePollingThreadIsRefusedAtOnce)
{
    const bool unix_path = GetParam();
    const std::string path = folder.File("defaults.socket");
    PeerProgram peer;
    ASSERT_TRUE(peer.Start(unix_path ? std::vector<std::string>{"--unix", path}
                                     : std::vector<std::string>{"--tcp"}));
    const orx::UdsConnectSettings unix_settings = remote_test::UnixConnectSettings(path, 0);
    const orx::TcpConnectSettings tcp_settings =
        remote_test::TcpConnectSettingsOf("127.0.0.1", peer.port(), 0);
    objptr_t<orx::IServiceLocator> remote =
        RemoteLocator(unix_path ? RefOf(unix_settings) : RefOf(tcp_settings));
    ASSERT_TRUE(remote);

    auto theirs = Service<orx::IAsyncOperation>(remote.get(), remote_peer::kAsyncService);
    ASSERT_TRUE(theirs);
    orx_test::Gate called_out;
    orx::result_t refusal = orx::sOk;
    std::chrono::steady_clock::duration took{};
    auto mine = remote_peer::MakeAsyncOperation([&] {
        const auto start = std::chrono::steady_clock::now();
        refusal = theirs->Wait();
        theirs.reset();
        took = std::chrono::steady_clock::now() - start;
        called_out.Open();
        return refusal;
    });
    auto exported = remote_peer::MakeServiceLocator(nullptr, mine.get());
    auto choice = orx::query_interface_cast<orx::IExportedLocator>(channel.get());
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->SetExportedLocator(exported.get()), orx::sOk);
    std::thread watchdog([&] {
        if (!called_out.Wait())
            channel->Close();
    });

    {
        auto catalogue = Service<orx::IDiskInformation>(remote.get(), remote_peer::kDiskService);
        ASSERT_TRUE(catalogue);
        objptr_t<orx::IPhysicalDisk> disk;
        ASSERT_EQ(catalogue->GetPhysicalDisk(Text(u"/dev/disk0"), disk.Ref()), orx::sOk);
        orx::string_t text = Text(u"callback");
        EXPECT_EQ(disk->GetDevicePath(&text), orx::sOk);
        EXPECT_EQ(Narrow(text), "called back " + std::to_string(orx::eRemotingProtocolError));
    }
    watchdog.join();
    EXPECT_EQ(refusal, orx::eRemotingProtocolError);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    remote.reset();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 0)), PeerCounts(kPeerBaseline, 1, 0))
        << "the release made on the polling thread reached the peer too";

    choice.reset();
    EXPECT_EQ(channel->Close(), orx::sOk);
    channel.reset();
    EXPECT_EQ(peer.ReportUntil(PeerCounts(kPeerBaseline, 1, 1)), PeerCounts(kPeerBaseline, 1, 1));
    int status = -1;
    EXPECT_EQ(peer.Finish(&status).rfind("final " + PeerCounts(0, 1, 1), 0), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(orx_test::PollUntil([&] { return RefsOf(exported.get()) == 1u; }));
    exported.reset();
    mine.reset();
}

INSTANTIATE_TEST_SUITE_P(Transports, ReceivingThreadCalls, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unix" : "Tcp");
                         });

}  // namespace
