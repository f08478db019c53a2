// The proxy core against a channel that answers as it is told: what a proxy makes of transport
// failures, of empty, short and long replies, and the trace lines it writes, text and numbers
// in turn.
#include <gtest/gtest.h>

#include <string>

#include "disk_objects.h"
#include "orx/module_object_count.h"
#include "remoting_peers.h"
#include "wire_words.h"

namespace {

using orx::objptr_t;
using remote_test::ScriptedReply;
using remote_test::SentCall;
using remote_test::SentRelease;

// Builds the 12-byte answer to the special calls: the result, then the low and high words of a
// handle, little-endian. The buffer starts with at least 12 bytes so that the three stores stay
// inside it, and is cut to `size` afterwards: 11 loses the last byte of the high word, 16 leaves
// four bytes of 0xEE behind it.
std::vector<std::uint8_t> SpecialReply(orx::result_t result, std::uint32_t low,
                                       std::uint32_t high, std::size_t size = 12)
{
    std::vector<std::uint8_t> bytes(size > 12 ? size : 12, 0xEE);
    orx::wire::StoreLe32(bytes.data(), static_cast<std::uint32_t>(result));
    orx::wire::StoreLe32(bytes.data() + 4, low);
    orx::wire::StoreLe32(bytes.data() + 8, high);
    bytes.resize(size);
    return bytes;
}

std::string Signed(orx::result_t code) { return std::to_string(code); }

// Gives each test a disk proxy and a locator proxy whose calls end in a scripted caller instead of
// a connection. A test sets the reply with Answer, calls a proxy, then looks at the result, the
// calls and releases the caller recorded, and the trace. TearDown checks that buffers, references
// to the caller and framework objects have gone, so a test must release each raw pointer it was
// given.
class ProxyCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        *disk_.Ref() = static_cast<orx::IPhysicalDisk*>(
            MakeProxy(orx::IPhysicalDisk::interface_id, kHandle));
        *locator_.Ref() =
            static_cast<orx::IServiceLocator*>(MakeProxy(orx::IServiceLocator::interface_id, 5));
        ASSERT_TRUE(disk_);
        ASSERT_TRUE(locator_);
    }

    void TearDown() override
    {
        // The order matters: the proxies go while the caller they release through still exists,
        // then the peers close, and only then can the counts be back where they began.
        peers_.caller.Script(nullptr);
        disk_ = nullptr;
        locator_ = nullptr;
        peers_.Close();
        EXPECT_EQ(peers_.allocator.live_blocks(), 0u) << "a request buffer was not freed";
        EXPECT_EQ(peers_.caller.refs(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    // The pointer comes back untyped, so the caller must cast it to the interface that `iid`
    // names. The handle travels in halves: kHandle goes in as low 7 and high 1.
    void* MakeProxy(orx::iid_t iid, orx::Handle64 handle)
    {
        void* out = nullptr;
        EXPECT_EQ(peers_.caller_registry->GetProxy(orx::HandleLow(handle), orx::HandleHigh(handle),
                                                   &peers_.caller, iid, &out),
                  orx::sOk);
        return out;
    }

    void Answer(orx::result_t result, std::vector<std::uint8_t> reply = {})
    {
        // The script holds copies because it outlives this call; it gives the same reply to each
        // call until the next Answer.
        peers_.caller.Script([result, reply](const SentCall&) {
            return ScriptedReply{result, reply};
        });
    }

    // Filters by level and opening words, so other lines traced at that level do not disturb the
    // comparison. Tests that use texts_at instead compare the whole level.
    std::vector<std::string> Lines(std::uint32_t level, const std::string& opening) const
    {
        return remote_test::LinesStartingWith(peers_.tracer, level, opening);
    }

    // Needs more than 32 bits, so losing either half would show: 2^32 + 7 is the 4294967303 in the
    // trace text below.
    static constexpr orx::Handle64 kHandle = 0x100000007ull;
    const std::string kDiskTail = ". methodId = 0, interface = " +
                                    std::to_string(orx::IPhysicalDisk::interface_id) +
                                    ", handle = 4294967303";

    // Must stay declared before peers_: members are initialised in this order, and the baseline
    // has to be taken before the peers create objects of their own.
    std::int32_t objects_before_ = orx::ModuleObjectCount.load();
    remote_test::RemotingPeers peers_;
    objptr_t<orx::IPhysicalDisk> disk_;
    objptr_t<orx::IServiceLocator> locator_;
};

TEST_F(ProxyCoreTest, AnEmptyReplyIsAReplyError)
{
    Answer(orx::sOk);
    std::uint32_t number = 3;
    EXPECT_EQ(disk_->GetDiskNumber(&number), orx::eRemotingReplyError);
    // A failed call leaves the caller's variable as it was.
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(Lines(orx::kTraceDebug, "ORX remoting, SyncMethodProxy:"),
              (std::vector<std::string>{"ORX remoting, SyncMethodProxy: Illegal reply size = 0" +
                                        kDiskTail}));
    const std::vector<SentCall> calls = peers_.caller.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, kHandle);
    EXPECT_EQ(calls[0].methodId, 0u);
}

// The first three codes reach the caller unchanged. The other two, which a caller could mistake
// for an answer of the remote method itself, become eRemotingProtocolError, while the trace line
// still names the code that was sent.
TEST_F(ProxyCoreTest, TransportFailuresKeepOnlyRemotingCodes)
{
    struct Case {
        orx::result_t sent;
        orx::result_t seen;
    } const cases[] = {
        {orx::eConnectionClosed, orx::eConnectionClosed},
        {orx::eRemoteCallTimeout, orx::eRemoteCallTimeout},
        {orx::eRemotingReplyError, orx::eRemotingReplyError},
        {orx::eOutOfMemory, orx::eRemotingProtocolError},
        {orx::eInvalidArg, orx::eRemotingProtocolError},
    };
    for (const Case& c : cases) {
        // Without this the lines of the previous case would be compared again.
        peers_.tracer.clear();
        Answer(c.sent);
        std::uint32_t number = 3;
        EXPECT_EQ(disk_->GetDiskNumber(&number), c.seen) << std::hex << c.sent;
        EXPECT_EQ(Lines(orx::kTraceDebug, "ORX remoting, SyncMethodProxy:"),
                  (std::vector<std::string>{
                      "ORX remoting, SyncMethodProxy: SendReceive failed, errCode = " +
                      Signed(c.sent) + kDiskTail}));
    }
}

TEST_F(ProxyCoreTest, AReplyThatDoesNotDeserializeIsAReplyError)
{
    // Three bytes get past the check for an empty reply, so the failure comes from reading the
    // output arguments.
    Answer(orx::sOk, {0xFF, 0xFF, 0xFF});
    std::uint32_t number = 3;
    EXPECT_EQ(disk_->GetDiskNumber(&number), orx::eRemotingReplyError);
    // The opening ends at the minus sign: the code must be negative, but its value is left open.
    const auto lines = Lines(orx::kTraceDebug, "ORX remoting, SyncMethodProxy: Failed to "
                                               "deserialize output arguments, errCode = -");
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ProxyCoreTest, ANullInOutPointerFailsBeforeAnythingIsSent)
{
    // The transport would report success, so the error can only come from the proxy's own side;
    // the empty call list below confirms it.
    Answer(orx::sOk);
    EXPECT_EQ(disk_->GetDiskNumber(nullptr), orx::eRemotingProtocolError);
    EXPECT_EQ(Lines(orx::kTraceDebug,
                    "ORX remoting, SyncMethodProxy: Serialization of input arguments failed, "
                    "errCode = ")
                  .size(),
              1u);
    EXPECT_TRUE(peers_.caller.calls().empty());
}

// Twelve bytes are the least both special calls accept, and what follows them is ignored. Each
// size goes through QueryInterface and GetInterface, which fail with the same code but trace at
// different levels and in different words.
TEST_F(ProxyCoreTest, ShortAndLongSpecialReplies)
{
    struct Case {
        std::size_t size;
        orx::result_t query;
    } const cases[] = {{0, orx::eRemotingReplyError},
                       {11, orx::eRemotingReplyError},
                       {12, orx::sOk},
                       {16, orx::sOk}};
    for (const Case& c : cases) {
        peers_.tracer.clear();
        Answer(orx::sOk, SpecialReply(orx::sOk, 9, 0, c.size));
        objptr_t<orx::IAsyncOperation> queried;
        objptr_t<orx::IAsyncOperation> service;
        EXPECT_EQ(disk_->QueryInterface(orx::IAsyncOperation::interface_id,
                                        reinterpret_cast<void**>(queried.Ref())),
                  c.query)
            << c.size;
        EXPECT_EQ(locator_->GetInterface(orx::IAsyncOperation::interface_id, 0,
                                         reinterpret_cast<void**>(service.Ref())),
                  c.query)
            << c.size;
        // In the good cases the first proxy for handle 9 is still alive when the second reply
        // names it, so it is shared. In the short cases both pointers are null.
        EXPECT_EQ(queried.get(), service.get()) << "one proxy for the handle";
        if (orx::Failed(c.query)) {
            EXPECT_EQ(Lines(orx::kTraceDebug, "ORX remoting, InternalQueryInterface:"),
                      (std::vector<std::string>{
                          "ORX remoting, InternalQueryInterface: QueryInterface reply is too "
                          "short: " +
                          std::to_string(c.size) + " of 12 expected bytes., handle = " +
                          std::to_string(kHandle) + ", queried interface = " +
                          std::to_string(orx::IAsyncOperation::interface_id)}));
            EXPECT_EQ(Lines(orx::kTraceWarning, "ORX remoting: GetInterface"),
                      (std::vector<std::string>{
                          "ORX remoting: GetInterface reply is too short. Received " +
                          std::to_string(c.size) + " bytes of 12expected."}));
        }
    }
    // The two proxies of handle 9 went with their last release: one message each.
    EXPECT_EQ(peers_.caller.releases(), (std::vector<SentRelease>{{9, 2}, {9, 2}}));
}

TEST_F(ProxyCoreTest, PeerRefusalsOfQueryInterface)
{
    Answer(orx::sOk, SpecialReply(orx::eNotFound, 0, 0));
    // Starts as something other than null, so the check below proves that a refusal clears it.
    void* out = &peers_;
    EXPECT_EQ(disk_->QueryInterface(orx::IAsyncOperation::interface_id, &out), orx::eNotFound);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(peers_.tracer.texts_at(orx::kTraceDebug).empty()) << "eNotFound is silent";

    Answer(orx::sOk, SpecialReply(orx::eNoInterface, 0, 0));
    EXPECT_EQ(disk_->QueryInterface(orx::IAsyncOperation::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InternalQueryInterface: QueryInterface failed on remote side, "
                  "errCode = -2147483647, handle = " +
                  std::to_string(kHandle) + ", queried interface = " +
                  std::to_string(orx::IAsyncOperation::interface_id)}));

    peers_.tracer.clear();
    // Here the transport fails, not the peer: the caller sees the general protocol error and the
    // trace keeps the original code.
    Answer(orx::eOutOfMemory);
    EXPECT_EQ(disk_->QueryInterface(orx::IAsyncOperation::interface_id, &out),
              orx::eRemotingProtocolError);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InternalQueryInterface: Cannot send a request to remote party, "
                  "errCode = " +
                  Signed(orx::eOutOfMemory) + ", handle = " + std::to_string(kHandle) +
                  ", queried interface = " + std::to_string(orx::IAsyncOperation::interface_id)}));
    // The request is the queried id alone.
    const SentCall last = peers_.caller.calls().back();
    EXPECT_EQ(last.methodId, 1000u);
    ASSERT_EQ(last.request.size(), 4u);
    EXPECT_EQ(orx::wire::LoadLe32(last.request.data()), orx::IAsyncOperation::interface_id);
}

// The peer grants the query with handle 11, but no proxy can be made for this interface id. The
// inner eNotFound appears only in the trace; the caller gets a reply error, so it cannot take this
// for a refusal by the peer.
TEST_F(ProxyCoreTest, AQueriedHandleWithoutProxyIsAReplyError)
{
    Answer(orx::sOk, SpecialReply(orx::sOk, 11, 0));
    void* out = nullptr;
    EXPECT_EQ(disk_->QueryInterface(0x5EED0001, &out), orx::eRemotingReplyError);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InternalQueryInterface: Cannot create a proxy for a queried "
                  "interface, errCode = " +
                  Signed(orx::eNotFound) + ", handle = " + std::to_string(kHandle) +
                  ", queried interface = " + std::to_string(0x5EED0001) +
                  ", facet handle = 11"}));
}

TEST_F(ProxyCoreTest, GetInterfaceOfTheRemoteLocator)
{
    // A service the peer does not have: its code, and nothing to give back.
    Answer(orx::sOk, SpecialReply(orx::eNoInterface, 0, 0));
    void* out = &peers_;
    EXPECT_EQ(locator_->GetInterface(orx::IAsyncOperation::interface_id, 7, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // A refusal carries no reference, so there is nothing to release.
    EXPECT_TRUE(peers_.caller.releases().empty());
    const SentCall asked = peers_.caller.calls().back();
    EXPECT_EQ(asked.methodId, 1001u);
    EXPECT_EQ(asked.handle, 5u);
    ASSERT_EQ(asked.request.size(), 8u);
    EXPECT_EQ(orx::wire::LoadLe32(asked.request.data()), orx::IAsyncOperation::interface_id);
    EXPECT_EQ(orx::wire::LoadLe32(asked.request.data() + 4), 7u) << "the reserved word as given";

    // A transport failure outside the remoting codes.
    Answer(orx::eAccessDenied);
    EXPECT_EQ(locator_->GetInterface(orx::IAsyncOperation::interface_id, 0, &out),
              orx::eRemotingProtocolError);

    // A service whose proxy cannot be made: its one reference goes back.
    peers_.tracer.clear();
    // sFalse is a success code too, so handle 21 comes with a reference that must be returned even
    // though no proxy will hold it.
    Answer(orx::sOk, SpecialReply(orx::sFalse, 21, 0));
    EXPECT_EQ(locator_->GetInterface(0x5EED0001, 0, &out), orx::eRemotingReplyError);
    EXPECT_EQ(peers_.caller.releases(), (std::vector<SentRelease>{{21, 1}}));
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceWarning),
              (std::vector<std::string>{
                  "ORX remoting: GetInterface method of a remote service locator cannot create a "
                  "proxy object for the requested interface. iid = " +
                  std::to_string(0x5EED0001) + ", handle = 21"}));

    // A service that becomes a proxy: the reply's own success code.
    Answer(orx::sOk, SpecialReply(orx::sFalse, 22, 0));
    // The peer's sFalse is passed on rather than turned into sOk.
    ASSERT_EQ(locator_->GetInterface(orx::IAsyncOperation::interface_id, 0, &out), orx::sFalse);
    ASSERT_NE(out, nullptr);
    // The raw pointer owns a reference; if it were kept, the counts in TearDown would not match.
    static_cast<orx::IAsyncOperation*>(out)->Release();
}

TEST_F(ProxyCoreTest, TheLocatorProxyAnswersItsOwnInterfacesLocally)
{
    // Any question sent to the peer would fail with this code, so the successes below must be
    // answered by the proxy itself.
    Answer(orx::eConnectionClosed);
    void* out = nullptr;
    // Id 0 is answered with the proxy's own pointer. Each successful query adds a reference, which
    // is why a Release follows.
    ASSERT_EQ(locator_->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, locator_.get());
    static_cast<orx::IServiceLocator*>(out)->Release();
    ASSERT_EQ(locator_->QueryInterface(orx::IServiceLocator::interface_id, &out), orx::sOk);
    static_cast<orx::IServiceLocator*>(out)->Release();
    // Even the refusal is local, unlike the disk proxy's QueryInterface, which sends method 1000
    // for an interface it does not have.
    EXPECT_EQ(locator_->QueryInterface(orx::IPhysicalDisk::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(peers_.caller.calls().empty());
}

}  // namespace
