// Proxies and stubs of the remotable interfaces end to end: a proxy's call goes through the
// request bytes into the server end's stub and its target, and the reply comes back.
#include <gtest/gtest.h>

#include <string>

#include "disk_objects.h"
#include "interface_ps_factory.h"
#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx/module_object_count.h"
#include "remotable_interfaces.h"
#include "remoting_peers.h"

namespace {

using orx::objptr_t;
using remote_test::SentRelease;

// Calls the proxies and stubs of the remotable interfaces inside one process, against test targets
// whose fields script an answer and keep what arrived. A typical test gets a proxy from
// peers_.Remote, calls through it, then compares the target's fields, the caller's own variables
// and the calls and releases that peers_.caller recorded. Other tests go below the proxy: they use
// a factory directly, or send request bytes through peers_.caller themselves. TearDown closes the
// peers and then expects references, allocator blocks and the module's object count back where
// they began, so a test has to let go of its proxies and stubs before it ends.
class RemoteGlueTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test's body, so the tests use both registries
    // without checking them. TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(peers_.caller_registry);
        ASSERT_TRUE(peers_.server_registry);
    }

    void TearDown() override
    {
        // Closing comes before the counts, because exports a test did not give back are held by
        // the server end until then. The test's own objptr_t variables are gone by now, since its
        // body has returned.
        peers_.Close();
        EXPECT_EQ(disk_.refs(), 0u) << "a stub or proxy still holds the disk";
        EXPECT_EQ(operation_.refs(), 0u);
        EXPECT_EQ(peers_.caller.refs(), 0u) << "a proxy still holds its channel";
        EXPECT_EQ(peers_.allocator.live_blocks(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    // Declared first, so the count is read before the other members are constructed, and what the
    // peers create is measured against it in TearDown.
    std::int32_t objects_before_ = orx::ModuleObjectCount.load();
    remote_test::TestPhysicalDisk disk_;
    remote_test::TestAsyncOperation operation_;
    // Declared last and so destroyed first: the targets above outlive the registries and stubs
    // that may point at them.
    remote_test::RemotingPeers peers_;
};

TEST_F(RemoteGlueTest, CreateProxyChecksItsArgumentsBeforeItMakesAnything)
{
    const objptr_t<orx::IPSFactory> factory = peers_.Factory(orx::IPhysicalDisk::interface_id);
    ASSERT_TRUE(factory);
    // Read after the factory exists, so that the later comparison covers the CreateProxy calls
    // alone.
    const std::size_t blocks = peers_.allocator.live_blocks();
    // Starts as a recognisable non-null address: a refused CreateProxy must leave the variable as
    // it was, not set it to null.
    void* out = &disk_;
    EXPECT_EQ(factory->CreateProxy(orx::IPhysicalDisk::interface_id, nullptr, 3, 0, &out),
              orx::eInvalidArg);
    EXPECT_EQ(factory->CreateProxy(0x12345678, nullptr, 3, 0, &out), orx::eInvalidArg)
        << "the channel is checked before the interface id";
    EXPECT_EQ(factory->CreateProxy(orx::IPhysicalDisk::interface_id, &peers_.caller, 3, 0,
                                   nullptr),
              orx::eInvalidArg);
    // The channel and the out pointer are good here, so the answer is about the interface id
    // alone: it is a remotable interface, but not the one this factory serves.
    EXPECT_EQ(factory->CreateProxy(orx::IAsyncOperation::interface_id, &peers_.caller, 3, 0, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &disk_);
    EXPECT_EQ(peers_.allocator.live_blocks(), blocks) << "no maker ran";
    orx::IStub* stub = nullptr;
    EXPECT_EQ(factory->CreateStub(orx::IPhysicalDisk::interface_id, nullptr, &stub),
              orx::eInvalidArg);
    // The target does implement the interface asked for; the refusal comes from the factory, which
    // serves IPhysicalDisk.
    EXPECT_EQ(factory->CreateStub(orx::IAsyncOperation::interface_id, &operation_, &stub),
              orx::eNoInterface);
    EXPECT_EQ(stub, nullptr);
}

// Shows that a failed serializer lookup is not remembered. The factory can be made without one,
// CreateProxy then answers eNoInterface, and the same factory succeeds as soon as the locator
// provides the service.
TEST_F(RemoteGlueTest, AFactoryWithoutSerializerRefusesAndTriesAgainNextTime)
{
    orx_test::ScriptableLocator bare;
    bare.Provide(orx::IAllocator::service_id, &peers_.allocator);
    bare.Provide(orx::ITracer::service_id, &peers_.tracer);
    orx::IObject* made = nullptr;
    // The table is used by position here, so a reordered table fails at this check and not in some
    // later, less obvious way.
    ASSERT_EQ(orx::kRemotableInterfaces[8].interfaceId, orx::IPhysicalDisk::interface_id);
    ASSERT_EQ(orx::kRemotableInterfaces[8].makeFactory(&bare, &made), orx::sOk);
    // Takes over the reference that makeFactory returned: the pointer is written straight into the
    // slot, without a further AddRef, so clearing the variable later is the matching release.
    objptr_t<orx::IPSFactory> factory;
    *factory.Ref() = static_cast<orx::IPSFactory*>(made);
    void* out = nullptr;
    EXPECT_EQ(factory->CreateProxy(orx::IPhysicalDisk::interface_id, &peers_.caller, 3, 0, &out),
              orx::eNoInterface);
    bare.Provide(orx::IBinarySerializer::service_id, peers_.serializer.get());
    ASSERT_EQ(factory->CreateProxy(orx::IPhysicalDisk::interface_id, &peers_.caller, 3, 0, &out),
              orx::sOk);
    // The proxy of an unknown handle goes: its release message names the handle once.
    static_cast<orx::IPhysicalDisk*>(out)->Release();
    // The proxy was made for low half 3 and high half 0 and counts as one import, hence handle 3
    // with count 1.
    EXPECT_EQ(peers_.caller.releases(), (std::vector<SentRelease>{{3, 1}}));
    // The factory still looked services up in the locator after it was made, so it has to go
    // before the locator's references are expected to be 0.
    factory = nullptr;
    EXPECT_EQ(bare.refs(), 0u);
}

// A missing serializer shows at CreateProxy, a missing tracer already at makeFactory. The
// locator's own code, eNotFound, comes out unchanged, and what the half-made factory had taken is
// given back.
TEST_F(RemoteGlueTest, AMissingTracerFailsTheFactoryAsAConstruction)
{
    orx_test::ScriptableLocator bare;
    bare.Provide(orx::IAllocator::service_id, &peers_.allocator);
    bare.Fail(orx::ITracer::service_id, orx::eNotFound);
    // Taken after the allocator was handed to the locator, so a reference held by the locator
    // itself belongs to the baseline and does not look like a leak.
    const std::uint32_t allocator_refs = peers_.allocator.refs();
    const std::int32_t objects = orx::ModuleObjectCount.load();
    orx::IObject* made = nullptr;
    EXPECT_EQ(orx::kRemotableInterfaces[1].makeFactory(&bare, &made), orx::eNotFound);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(peers_.allocator.refs(), allocator_refs);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects);
    EXPECT_EQ(bare.refs(), 0u);
}

// Each argument is both sent and written back, so the targets' answers depend on what was sent. A
// variable that travelled one way only would show in the values compared here.
TEST_F(RemoteGlueTest, InOutValuesTravelBothWaysAndThePeersResultComesBackUnchanged)
{
    struct Case {
        orx::result_t answer;
    } const cases[] = {{orx::sOk}, {orx::sFalse}, {orx::eInvalidArg}, {orx::eNotFound}};
    objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
    ASSERT_TRUE(disk);
    // Two success codes and two failures. A failure answered by the target still arrives as a
    // complete reply, so 5 goes out and 77 comes back in all four rounds.
    for (const Case& c : cases) {
        disk_.number_answer = c.answer;
        disk_.number_out = 77;
        std::uint32_t number = 5;
        EXPECT_EQ(disk->GetDiskNumber(&number), c.answer);
        EXPECT_EQ(disk_.number_seen, 5u);
        EXPECT_EQ(number, 77u) << "the reply's value is written back whatever the result";
    }
    // The target appends to what it receives: "dev:" goes in and "dev:/dev/sda" comes out, which
    // needs the text to arrive there first.
    orx::string_t path(u"dev:");
    EXPECT_EQ(disk->GetDevicePath(&path), orx::sOk);
    EXPECT_EQ(std::u16string(path.c_str(), path.size()), u"dev:/dev/sda");
    // Starts true, so the false below must have come from the reply.
    bool removable = true;
    EXPECT_EQ(disk->IsRemovable(&removable), orx::sOk);
    EXPECT_FALSE(removable);
    orx::vector_t<orx::PhysicalDiskGeometry> geometry;
    EXPECT_EQ(disk->GetGeometry(&geometry), orx::sOk);
    ASSERT_EQ(geometry.size(), 1u);
    // This is 2 to the power of 32, one more than 32 bits can hold; a field cut to 32 bits on the
    // way would arrive as 0.
    EXPECT_EQ(geometry[0].Cylinders, 0x100000000ull);
    EXPECT_EQ(geometry[0].TracksPerCylinder, 255u);
    EXPECT_EQ(geometry[0].SectorsPerTrack, 63u);
    EXPECT_EQ(geometry[0].BytesPerSector, 512u);
}

// The counterpart of a failure answered by the target: here the channel itself fails and there are
// no reply bytes to read. The proxy returns the channel's code and writes nothing, so 5 stays 5.
TEST_F(RemoteGlueTest, ACallWithoutReplyLeavesTheCallersVariablesAlone)
{
    objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
    ASSERT_TRUE(disk);
    // Set after the proxy exists; from here on the channel answers from the script with an empty
    // reply, and disk_ is not reached.
    peers_.caller.Script([](const remote_test::SentCall&) {
        return remote_test::ScriptedReply{orx::eConnectionClosed, {}};
    });
    std::uint32_t number = 5;
    EXPECT_EQ(disk->GetDiskNumber(&number), orx::eConnectionClosed);
    EXPECT_EQ(number, 5u);
    orx::IPartitionEnumerator* partitions = nullptr;
    EXPECT_EQ(disk->GetPartitions(&partitions), orx::eConnectionClosed);
    EXPECT_EQ(partitions, nullptr);
    peers_.caller.Script(nullptr);
}

TEST_F(RemoteGlueTest, VectorsOfStringsAndOfRecordsTravelBothWays)
{
    // Local to this test, so the stub's reference to it must be gone before the function returns.
    // The proxy therefore lives in an inner scope, and the peers are closed before the count is
    // read.
    remote_test::TestLogicalDrive drive;
    {
        objptr_t<orx::ILogicalDrive> remote = peers_.Remote<orx::ILogicalDrive>(&drive);
        ASSERT_TRUE(remote);
        orx::vector_t<orx::string_t> paths;
        paths.push_back(orx::string_t(u"/"));
        // The letter outside ASCII shows that characters keep their 16-bit value in both
        // directions.
        paths.push_back(orx::string_t(u"/h\u00F6me"));
        EXPECT_EQ(remote->GetMountPoints(&paths), orx::sOk);
        EXPECT_EQ(drive.seen_paths, (std::vector<std::u16string>{u"/", u"/h\u00F6me"}));
        // Two paths were sent and the target added a third, so the reply replaces the caller's
        // vector with the whole new contents and does not append to it; appending would give five.
        ASSERT_EQ(paths.size(), 3u);
        EXPECT_EQ(std::u16string(paths[2].c_str(), paths[2].size()), u"/mnt");
        orx::vector_t<orx::LogicalDriveInfo> info;
        EXPECT_EQ(remote->GetDriveInfo(&info), orx::sOk);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].SerialNumber, 0xCAFEu);
        EXPECT_EQ(info[0].BytesPerCluster, 4096u);
        EXPECT_TRUE(info[0].Bootable);
        EXPECT_FALSE(info[0].Removable);
        // Non-null at first, so the null below is written by the call, even though its result is a
        // failure.
        orx::IPhysicalDisk* disk = &disk_;
        EXPECT_EQ(remote->GetPhysicalDisk(&disk), orx::eNotFound);
        EXPECT_EQ(disk, nullptr) << "a null interface comes back as handle 0";
    }
    // TearDown closes the peers again, so Close has to tolerate a second call.
    peers_.Close();
    EXPECT_EQ(drive.refs(), 0u);
}

// Follows interfaces that are themselves results: disk to enumerator to partition, each returned
// object becoming a stub on the server and a proxy here. The reference counts of the local targets
// show when the server lets go.
TEST_F(RemoteGlueTest, ReturnedInterfacesBecomeProxiesAndGoBackWithTheirLastRelease)
{
    remote_test::TestPartition partition;
    remote_test::TestEnumerator<orx::IPartitionEnumerator> enumerator(&partition);
    // The fixture's disk_ outlives the local enumerator, so the pointer is cleared again at the
    // end of the test.
    disk_.partitions = &enumerator;
    {
        objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
        ASSERT_TRUE(disk);
        objptr_t<orx::IPartitionEnumerator> remote_enumerator;
        ASSERT_EQ(disk->GetPartitions(remote_enumerator.Ref()), orx::sOk);
        ASSERT_TRUE(remote_enumerator);
        EXPECT_NE(static_cast<void*>(remote_enumerator.get()), static_cast<void*>(&enumerator));
        EXPECT_EQ(enumerator.refs(), 1u) << "the server's stub holds it";
        EXPECT_EQ(remote_enumerator->Reset(), orx::sOk);
        EXPECT_EQ(enumerator.resets, 1);
        objptr_t<orx::IPartition> remote_partition;
        ASSERT_EQ(remote_enumerator->Next(remote_partition.Ref()), orx::sOk);
        ASSERT_TRUE(remote_partition);
        // Next and Current return the same partition, which imports its handle twice. Both imports
        // end in one proxy, and the registry has to remember the number for the release.
        objptr_t<orx::IPartition> again;
        ASSERT_EQ(remote_enumerator->Current(again.Ref()), orx::sOk);
        EXPECT_EQ(again.get(), remote_partition.get()) << "one proxy per handle";
        // Drops the second reference, so that clearing remote_partition further down is the
        // proxy's last release.
        again = nullptr;
        orx::vector_t<orx::DiskPartitionLocation> locations;
        // The target appends an entry derived from this one, {11, 21}, so the vector comes back
        // with two elements.
        locations.push_back({10, 20});
        EXPECT_EQ(remote_partition->GetLocations(&locations), orx::sOk);
        ASSERT_EQ(locations.size(), 2u);
        EXPECT_EQ(locations[1].FirstSector, 11u);
        EXPECT_EQ(locations[1].LastSector, 21u);
        std::uint32_t type = 6;
        EXPECT_EQ(remote_partition->GetPartitionType(&type), orx::sOk);
        EXPECT_EQ(type, 7u);
        remote_partition = nullptr;
        EXPECT_EQ(partition.refs(), 0u) << "the release message reached the server's registry";
        remote_enumerator = nullptr;
        EXPECT_EQ(enumerator.refs(), 0u);
        // Both handles of the partition were given back in one message with count 2.
        const std::vector<SentRelease> releases = peers_.caller.releases();
        // First the partition's message, then the enumerator's. The disk's proxy is still held
        // here, so its own release is not among them yet.
        ASSERT_EQ(releases.size(), 2u);
        EXPECT_EQ(releases[0].count, 2u);
        EXPECT_EQ(releases[1].count, 1u);
    }
    disk_.partitions = nullptr;
}

// The caller passes null for the result, but the reply still carries a handle that the server
// counts as given out. It must be imported and released all the same, or the server's stub would
// keep the enumerator alive.
TEST_F(RemoteGlueTest, AReturnedInterfaceWithoutACallersVariableGoesBackAtOnce)
{
    remote_test::TestPartition partition;
    remote_test::TestEnumerator<orx::IPartitionEnumerator> enumerator(&partition);
    disk_.partitions = &enumerator;
    {
        objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->GetPartitions(nullptr), orx::sOk);
        EXPECT_EQ(enumerator.refs(), 0u) << "the proxy nobody took was released";
        const std::vector<SentRelease> releases = peers_.caller.releases();
        // The enumerator's release alone; the disk's proxy is still held.
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0].count, 1u);
    }
    disk_.partitions = nullptr;
}

TEST_F(RemoteGlueTest, ANullReturnedInterfaceArrivesAsNull)
{
    // Declared before the proxy and so destroyed after it: the proxy's last release makes the
    // server drop its stub while this target still exists.
    remote_test::TestEnumerator<orx::IPhysicalDiskEnumerator> server_side(nullptr);
    objptr_t<orx::IPhysicalDiskEnumerator> remote =
        peers_.Remote<orx::IPhysicalDiskEnumerator>(&server_side);
    ASSERT_TRUE(remote);
    // Non-null at first, so the null afterwards shows that the variable was written.
    orx::IPhysicalDisk* out = &disk_;
    EXPECT_EQ(remote->Next(&out), orx::sFalse);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(peers_.caller_registry->GetProxy(0, 0, &peers_.caller, 0, nullptr),
              orx::eInvalidArg);
}

TEST_F(RemoteGlueTest, AsyncOperationSendsTheTimeOutAndNothingForTheOtherMethods)
{
    objptr_t<orx::IAsyncOperation> remote = peers_.Remote<orx::IAsyncOperation>(&operation_);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->Wait(), orx::sOk);
    EXPECT_EQ(remote->WaitFor(1234), orx::eOperationTimeout);
    EXPECT_EQ(operation_.timeout_seen, 1234u);
    operation_.cancel_answer = orx::eInvalidState;
    EXPECT_EQ(remote->Cancel(), orx::eInvalidState);
    // One, although two waits were made: the target counts WaitFor separately from Wait, so this
    // also shows that the two calls were not mixed up.
    EXPECT_EQ(operation_.waits, 1);
    EXPECT_EQ(operation_.cancels, 1);
    const std::vector<remote_test::SentCall> calls = peers_.caller.calls();
    // Three calls for three methods, so making the proxy sent no call of its own.
    ASSERT_EQ(calls.size(), 3u);
    // The method ids on the wire are positions in the interface: Wait is 0, WaitFor 1 and Cancel
    // 2. Both ends must agree on them, so reordering the methods changes the protocol.
    EXPECT_EQ(calls[0].methodId, 0u);
    EXPECT_EQ(calls[1].methodId, 1u);
    EXPECT_EQ(calls[2].methodId, 2u);
    EXPECT_EQ(calls[0].request, calls[2].request) << "both send the record of the empty field";
    EXPECT_GT(calls[1].request.size(), calls[0].request.size()) << "the time-out travels";
}

// The proxy does not answer from what it knows, not even for the interface it already has. Success
// and refusal both cost a call, which the count at the end shows.
TEST_F(RemoteGlueTest, QueryInterfaceOfAProxyAsksThePeerEveryTime)
{
    objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
    ASSERT_TRUE(disk);
    const std::size_t before = peers_.caller.calls().size();
    void* same = nullptr;
    ASSERT_EQ(disk->QueryInterface(orx::IPhysicalDisk::interface_id, &same), orx::sOk);
    EXPECT_EQ(same, disk.get()) << "the peer gave the same handle, so the same proxy";
    // Balances the reference QueryInterface added; without it the proxy would outlive the objptr_t
    // and keep its handle.
    static_cast<orx::IPhysicalDisk*>(same)->Release();
    void* other = &disk_;
    EXPECT_EQ(disk->QueryInterface(orx::IAsyncOperation::interface_id, &other),
              orx::eRemotingProtocolError)
        << "the peer's refusal is not a remoting code";
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(peers_.caller.calls().size(), before + 2);
    // QueryInterface travels under an id of its own, far from the interface's methods, which count
    // up from 0.
    EXPECT_EQ(peers_.caller.calls().back().methodId, 1000u);
}

TEST_F(RemoteGlueTest, AnUnknownMethodIdReachesTheCallerAsAProtocolError)
{
    // Sent through the channel by hand, because a proxy has no method that would produce this id.
    // The handle is not imported, so its stub stays until TearDown closes the peers.
    const orx::Handle64 handle = peers_.Export(orx::IAsyncOperation::interface_id, &operation_);
    orx::vector_t<std::uint8_t> reply;
    EXPECT_EQ(peers_.caller.SendReceive(orx::HandleLow(handle), orx::HandleHigh(handle), 3, 0,
                                        nullptr, &reply),
              orx::eRemotingProtocolError)
        << "one past the last method is eMethodNotFound on the peer";
    // The caller gets one general code; the method and the interface at fault appear in the
    // server's debug trace. The check for empty guards the call to back().
    ASSERT_FALSE(peers_.tracer.texts_at(orx::kTraceDebug).empty());
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug).back(),
              "ORX remoting, InvokeSpecialMethod: Unknown method id. methodId = 3, interface = " +
                  std::to_string(orx::IAsyncOperation::interface_id));
}

// A request whose arguments do not fill its message exactly, a byte short or with a byte to
// spare, is refused without reaching the target.
TEST_F(RemoteGlueTest, ARequestThatItsArgumentsDoNotFillExactlyIsRefused)
{
    objptr_t<orx::IPhysicalDisk> disk = peers_.Remote<orx::IPhysicalDisk>(&disk_);
    ASSERT_TRUE(disk);
    orx::string_t path(u"dev:");
    ASSERT_EQ(disk->GetDevicePath(&path), orx::sOk);
    std::uint32_t number = 5;
    ASSERT_EQ(disk->GetDiskNumber(&number), orx::sOk);
    ASSERT_EQ(disk_.number_seen, 5u);
    // A copy, so the calls made in the loop do not alter the list it walks.
    const std::vector<remote_test::SentCall> sent = peers_.caller.calls();
    ASSERT_EQ(sent.size(), 2u);
    for (const remote_test::SentCall& call : sent) {
        ASSERT_FALSE(call.request.empty());
        // Starting from a request that was accepted leaves the length as the one thing wrong. Two
        // methods, one with a text and one with a number, times two lengths make four refused
        // requests.
        std::vector<std::uint8_t> shorter(call.request.begin(), call.request.end() - 1);
        std::vector<std::uint8_t> longer = call.request;
        longer.push_back(0);
        for (const std::vector<std::uint8_t>* request : {&shorter, &longer}) {
            SCOPED_TRACE("method " + std::to_string(call.methodId) + ", " +
                         std::to_string(request->size()) + " bytes");
            // The good call left 5 here and the altered requests are built from it, so a target
            // reached by mistake would set the field again. For GetDevicePath the call counter
            // does the same job.
            disk_.number_seen = 0;
            const int device_path_calls = disk_.device_path_calls;
            orx::vector_t<std::uint8_t> reply;
            EXPECT_EQ(peers_.caller.SendReceive(orx::HandleLow(call.handle),
                                                orx::HandleHigh(call.handle), call.methodId,
                                                static_cast<std::uint32_t>(request->size()),
                                                request->data(), &reply),
                      orx::eRemotingProtocolError);
            EXPECT_EQ(disk_.number_seen, 0u) << "the target was not called";
            EXPECT_EQ(disk_.device_path_calls, device_path_calls);
        }
    }
}

// Hands the proxy out once more between its count reaching 0 and the registry's answer, as a
// second thread's GetProxy would.
class RegistryThatHandsOutAgain final : public orx_test::StackObject<orx::IStubRegistry> {
public:
    // Keeps a plain pointer without a reference: the real registry has to outlive this object.
    explicit RegistryThatHandsOutAgain(orx::IStubRegistry* real) : real_(real) {}

    orx::result_t RegisterStub(orx::iid_t iid, orx::IObject* object, orx::Handle64* out) override
    {
        return real_->RegisterStub(iid, object, out);
    }
    orx::result_t GetStub(std::uint32_t low, std::uint32_t high, orx::IStub** out) override
    {
        return real_->GetStub(low, high, out);
    }
    orx::result_t ReleaseStub(std::uint32_t low, std::uint32_t high, std::uint32_t count) override
    {
        return real_->ReleaseStub(low, high, count);
    }
    // Passed on unchanged, as are the three stub methods above; the interference is in
    // ReleaseProxy.
    orx::result_t GetProxy(std::uint32_t low, std::uint32_t high, orx::IRemoteChannel* channel,
                           orx::iid_t iid, void** out) override
    {
        return real_->GetProxy(low, high, channel, iid, out);
    }
    orx::result_t ReleaseProxy(std::uint32_t low, std::uint32_t high,
                               orx::IRemoteChannel* channel) override
    {
        // The flag is cleared first, so this happens once and a later release goes straight
        // through. GetProxy must run before the real ReleaseProxy, which then finds the proxy in
        // use again and keeps it.
        if (hand_out_again) {
            hand_out_again = false;
            real_->GetProxy(low, high, channel, orx::IPhysicalDisk::interface_id, &again);
        }
        return real_->ReleaseProxy(low, high, channel);
    }

    bool hand_out_again = true;
    // Holds a reference of its own from GetProxy, which the test has to release by hand.
    void* again = nullptr;

private:
    orx::IStubRegistry* real_;
};

TEST_F(RemoteGlueTest, TheLastReleaseOfAProxyHandedOutAgainReturnsOneAndTheProxyStays)
{
    RegistryThatHandsOutAgain registry(peers_.caller_registry.get());
    // Set before the proxy is made, so that its last release finds this registry and not the real
    // one.
    peers_.caller.AnswerRegistry(&registry);
    auto* disk = peers_.Remote<orx::IPhysicalDisk>(&disk_).get();
    ASSERT_NE(disk, nullptr);
    // The objptr_t above let go already: the registry kept the proxy, handed out again.
    EXPECT_EQ(registry.again, disk);
    // The proxy was kept, so the server must not be told of a release yet.
    EXPECT_TRUE(peers_.caller.releases().empty());
    std::uint32_t number = 0;
    disk_.number_out = 9;
    EXPECT_EQ(disk->GetDiskNumber(&number), orx::sOk);
    EXPECT_EQ(number, 9u);
    // Gives back the reference held in registry.again. The registry does not interfere a second
    // time, so the count ends at 0 and the proxy goes.
    EXPECT_EQ(disk->Release(), 0u);
    EXPECT_EQ(peers_.caller.releases(), (std::vector<SentRelease>{{1, 2}}))
        << "the two imports of the handle go back together";
    // The registry is a local variable, so the channel must let go of it before the function
    // returns.
    peers_.caller.AnswerRegistry(nullptr);
    EXPECT_EQ(registry.refs(), 0u);
}

// Detach is tried on a stub made directly by the factory and on one that the server's registry
// holds; the second must still carry a call to its target afterwards.
TEST_F(RemoteGlueTest, AStubsDetachLeavesItWorking)
{
    const objptr_t<orx::IPSFactory> factory = peers_.Factory(orx::IAsyncOperation::interface_id);
    objptr_t<orx::IStub> stub;
    ASSERT_EQ(factory->CreateStub(orx::IAsyncOperation::interface_id, &operation_, stub.Ref()),
              orx::sOk);
    EXPECT_EQ(stub->Detach(), orx::sOk);
    const objptr_t<orx::IStub> other_stub = stub;
    void* as_stub = nullptr;
    EXPECT_EQ(stub->QueryInterface(orx::IStub::interface_id, &as_stub), orx::sOk);
    EXPECT_EQ(as_stub, stub.get());
    // Gives back the reference that QueryInterface added.
    stub->Release();
    // Non-null at first. A stub does not offer its target's interface, although the target
    // implements it, and the refusal sets the variable to null.
    void* none = &as_stub;
    EXPECT_EQ(stub->QueryInterface(orx::IAsyncOperation::interface_id, &none), orx::eNoInterface);
    EXPECT_EQ(none, nullptr);
    const orx::Handle64 handle = peers_.Export(orx::IAsyncOperation::interface_id, &operation_);
    objptr_t<orx::IAsyncOperation> remote = peers_.Import<orx::IAsyncOperation>(handle);
    orx::IStub* exported = nullptr;
    // The same stub that serves the remote proxy, with a reference that is released again after
    // Detach.
    ASSERT_EQ(peers_.server_registry->GetStub(orx::HandleLow(handle), orx::HandleHigh(handle),
                                             &exported),
              orx::sOk);
    EXPECT_EQ(exported->Detach(), orx::sOk);
    exported->Release();
    EXPECT_EQ(remote->Wait(), orx::sOk);
    EXPECT_EQ(operation_.waits, 1);
}

}  // namespace
