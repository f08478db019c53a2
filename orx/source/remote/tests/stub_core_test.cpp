// Stubs as the call dispatcher calls them: the special methods, the requests they refuse, the
// exceptions of their targets, and the reply they build.
#include <gtest/gtest.h>

#include <string>

#include "call_context.h"
#include "disk_objects.h"
#include "orx/module_object_count.h"
#include "remoting_peers.h"
#include "wire_words.h"

namespace {

using orx::objptr_t;

// Builds a request body from 32-bit words in little-endian order: Words({1000}) gives the bytes E8
// 03 00 00.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words)
{
    std::vector<std::uint8_t> bytes(4 * words.size());
    std::size_t at = 0;
    for (const std::uint32_t word : words) {
        orx::wire::StoreLe32(bytes.data() + at, word);
        at += 4;
    }
    return bytes;
}

// Reads a reply back as little-endian words. Bytes after the last full word are dropped, so a
// reply of 7 bytes gives one word; tests that care about the exact length check size() as well.
std::vector<std::uint32_t> ReplyWords(const orx::vector_t<std::uint8_t>& reply)
{
    std::vector<std::uint32_t> words;
    for (std::size_t at = 0; at + 4 <= reply.size(); at += 4)
        words.push_back(orx::wire::LoadLe32(reply.data() + at));
    return words;
}

// A locator to export: it has one service, the disk.
class ExportedLocator final : public orx_test::StackObject<orx::IServiceLocator> {
public:
    explicit ExportedLocator(orx::IObject* disk) : disk_(disk) {}
    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t, void** out) override
    {
        // The second id is one that no proxy/stub factory serves. The locator grants it, so that
        // the failure comes later, when the stub for the result is registered.
        if (service_id != orx::IPhysicalDisk::interface_id && service_id != 0x5EED0001)
            return orx::eNoInterface;
        // The caller owns the reference it gets, and the locator keeps none of its own.
        disk_->AddRef();
        *out = disk_;
        return orx::sOk;
    }

private:
    // Borrowed, not counted: the disk must outlive the locator, and its reference count shows the
    // stubs alone.
    orx::IObject* disk_;
};

// Holds one stub under test next to a pair of remoting peers, whose server registry gives out
// handles for the interfaces that calls return. Tests make a stub with MakeStub, call it with
// Invoke, then look at reply_, the tracer and the reference counts. TearDown checks that nothing
// is still held.
class StubCoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The stub holds its target and the registry holds stubs of its own, so both must go
        // before the counts can be 0.
        stub_ = nullptr;
        peers_.Close();
        EXPECT_EQ(disk_.refs(), 0u);
        EXPECT_EQ(operation_.refs(), 0u);
        EXPECT_EQ(peers_.allocator.live_blocks(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    void MakeStub(orx::iid_t iid, orx::IObject* target)
    {
        ASSERT_EQ(peers_.Factory(iid)->CreateStub(iid, target, stub_.Ref()), orx::sOk);
    }

    orx::result_t Invoke(std::uint16_t method_id, const std::vector<std::uint8_t>& request)
    {
        // An empty request goes in as a null pointer with size 0.
        orx::CallContext context(&peers_.server, nullptr);
        return stub_->Invoke(method_id, request.empty() ? nullptr : request.data(),
                             static_cast<std::uint32_t>(request.size()), &reply_, &context);
    }

    std::string Interface(orx::iid_t iid) const { return ", interface = " + std::to_string(iid); }

    // Declared first, so the count is taken before the members below are constructed.
    std::int32_t objects_before_ = orx::ModuleObjectCount.load();
    remote_test::TestPhysicalDisk disk_;
    remote_test::TestAsyncOperation operation_;
    remote_test::RemotingPeers peers_;
    objptr_t<orx::IStub> stub_;
    orx::vector_t<std::uint8_t> reply_;
};

TEST_F(StubCoreTest, AQueryInterfaceRequestOfThreeBytesIsRefused)
{
    MakeStub(orx::IPhysicalDisk::interface_id, &disk_);
    EXPECT_EQ(Invoke(1000, {1, 2, 3}), orx::eRemotingProtocolError);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InvokeSpecialMethod: invalid size of request data = 3. "
                  "methodId = 1000" +
                  Interface(orx::IPhysicalDisk::interface_id)}));
    // The refused call still builds a full reply of three words: the result code, then the low and
    // high half of a null handle.
    EXPECT_EQ(ReplyWords(reply_), (std::vector<std::uint32_t>{0x80020224, 0, 0}));
}

TEST_F(StubCoreTest, UnknownMethodIds)
{
    MakeStub(orx::IPhysicalDisk::interface_id, &disk_);
    // 1001 is a method of the locator stub only, so the disk stub must refuse it like an id that
    // has no meaning anywhere.
    for (const std::uint16_t id : {std::uint16_t{5}, std::uint16_t{1001}, std::uint16_t{1002}}) {
        peers_.tracer.clear();
        EXPECT_EQ(Invoke(id, {}), orx::eMethodNotFound) << id;
        EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
                  (std::vector<std::string>{
                      "ORX remoting, InvokeSpecialMethod: Unknown method id. methodId = " +
                      std::to_string(id) + Interface(orx::IPhysicalDisk::interface_id)}));
    }
    orx::vector_t<std::uint8_t> ignored;
    // A missing call context is refused by itself, even with a method id that the stub knows.
    EXPECT_EQ(stub_->Invoke(1000, nullptr, 0, &ignored, nullptr), orx::eInvalidArg);
}

TEST_F(StubCoreTest, QueryInterfaceTwiceGivesOneHandleCountedTwice)
{
    MakeStub(orx::IPhysicalDisk::interface_id, &disk_);
    // Old content longer than the 12 bytes of the new reply, so that appending or a missing resize
    // would show.
    reply_.resize(20);
    ASSERT_EQ(Invoke(1000, Words({orx::IPhysicalDisk::interface_id})), orx::sOk);
    const std::vector<std::uint32_t> first = ReplyWords(reply_);
    ASSERT_EQ(reply_.size(), 12u) << "the reply is replaced, not appended to";
    // The extra word 99 is ignored: a request may be longer than the interface id it must hold,
    // but not shorter.
    ASSERT_EQ(Invoke(1000, Words({orx::IPhysicalDisk::interface_id, 99})), orx::sOk);
    EXPECT_EQ(ReplyWords(reply_), first);
    EXPECT_EQ(first[0], 0u);
    EXPECT_EQ(first[1], 1u);
    EXPECT_EQ(first[2], 0u);
    // The arguments are the low and high half of the handle and the number of references to give
    // back. Two queries counted handle 1 twice, so the first release leaves the registry's stub
    // alive and the second ends it.
    EXPECT_EQ(peers_.server_registry->ReleaseStub(1, 0, 1), orx::sOk);
    EXPECT_EQ(disk_.refs(), 2u) << "one reference of the peer is left: the stub stays";
    EXPECT_EQ(peers_.server_registry->ReleaseStub(1, 0, 1), orx::sOk);
    EXPECT_EQ(disk_.refs(), 1u) << "only the stub under test holds it now";
}

TEST_F(StubCoreTest, QueryInterfaceOfAnInterfaceTheTargetLacks)
{
    MakeStub(orx::IPhysicalDisk::interface_id, &disk_);
    // The trace prints the code as a signed number: -2147483647 is 0x80000001.
    EXPECT_EQ(Invoke(1000, Words({orx::IAsyncOperation::interface_id})), orx::eNoInterface);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InvokeSpecialMethod: QueryInterface(" +
                  std::to_string(orx::IAsyncOperation::interface_id) +
                  ") failed with errCode = -2147483647. methodId = 1000" +
                  Interface(orx::IPhysicalDisk::interface_id)}));
}

TEST_F(StubCoreTest, QueryInterfaceOfAnInterfaceWithoutFactory)
{
    orx_test::StackObject<orx::IObject, 0x5EED0001> target;
    MakeStub(orx::IPhysicalDisk::interface_id, &disk_);
    stub_ = nullptr;
    MakeStub(orx::IAsyncOperation::interface_id, &operation_);
    stub_ = nullptr;
    // A target answering an interface that has no stub maker.
    ASSERT_EQ(peers_.Factory(orx::IAsyncOperation::interface_id)
                  ->CreateStub(orx::IAsyncOperation::interface_id,
                               reinterpret_cast<orx::IObject*>(&target), stub_.Ref()),
              orx::sOk);
    // The target itself grants the interface; the call fails because the registry finds no factory
    // to make a stub for it.
    EXPECT_EQ(Invoke(1000, Words({0x5EED0001})), orx::eNotFound);
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug),
              (std::vector<std::string>{
                  "ORX remoting, InvokeSpecialMethod: Cannot create stub handle for the requested "
                  "interface " +
                  std::to_string(0x5EED0001) + ", errCode = " + std::to_string(orx::eNotFound) +
                  ". methodId = 1000" + Interface(orx::IAsyncOperation::interface_id)}));
    // The target lives on this test's stack and is gone before TearDown runs, so the stub has to
    // let go of it here.
    stub_ = nullptr;
    EXPECT_EQ(target.refs(), 0u);
}

TEST_F(StubCoreTest, ATargetThatThrowsGivesAProtocolErrorAndNoReply)
{
    MakeStub(orx::IAsyncOperation::interface_id, &operation_);
    operation_.throws = true;
    // Stale bytes, which the failed call must clear away.
    reply_.resize(7);
    // The request of WaitFor as a proxy would build it.
    std::vector<std::uint8_t> request;
    {
        objptr_t<orx::IAsyncOperation> remote = peers_.Remote<orx::IAsyncOperation>(&operation_);
        // The script keeps the bytes the proxy sends and answers with a failure, so this call does
        // not reach the operation.
        peers_.caller.Script([&](const remote_test::SentCall& call) {
            request = call.request;
            return remote_test::ScriptedReply{orx::eConnectionClosed, {}};
        });
        remote->WaitFor(250);
        // The script refers to the local variable request and must not stay installed after it.
        peers_.caller.Script(nullptr);
    }
    // Reset, so that the 250 seen below can only come from the Invoke of the stub. It also proves
    // that the arguments were read before the target threw.
    operation_.timeout_seen = 0;
    EXPECT_EQ(Invoke(1, request), orx::eRemotingProtocolError);
    EXPECT_EQ(operation_.timeout_seen, 250u);
    EXPECT_TRUE(reply_.empty());
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceDebug).back(),
              "ORX remoting, InvokeAbstractedMethod: Invoked method has thrown an exception. "
              "methodId = 1" +
                  Interface(orx::IAsyncOperation::interface_id));
}

TEST_F(StubCoreTest, ARequestThatDoesNotDeserializeIsAProtocolError)
{
    MakeStub(orx::IAsyncOperation::interface_id, &operation_);
    EXPECT_EQ(Invoke(1, {0xFF}), orx::eRemotingProtocolError);
    EXPECT_EQ(Invoke(1, {}), orx::eRemotingProtocolError);
    // A size without bytes behind it is not read.
    orx::CallContext context(&peers_.server, nullptr);
    EXPECT_EQ(stub_->Invoke(1, nullptr, 8, &reply_, &context), orx::eRemotingProtocolError);
    EXPECT_EQ(remote_test::LinesStartingWith(
                  peers_.tracer, orx::kTraceDebug,
                  "ORX remoting, InvokeAbstractedMethod: Failed to deserialize input arguments, "
                  "errCode = -")
                  .size(),
              3u);
    // The three bad requests left one trace line apiece and were stopped before the target was
    // called.
    EXPECT_EQ(operation_.timeout_seen, 0u);
}

TEST_F(StubCoreTest, TheLocatorStubsGetInterface)
{
    ExportedLocator locator(&disk_);
    MakeStub(orx::IServiceLocator::interface_id, &locator);
    // A service the locator does not have: its code inside the reply, and a successful call.
    ASSERT_EQ(Invoke(1001, Words({orx::IAsyncOperation::interface_id, 0})), orx::sOk);
    // Unlike a failed QueryInterface, a refusal by the locator is not a failed call: Invoke gives
    // sOk, and the code travels in the first word.
    EXPECT_EQ(ReplyWords(reply_),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(orx::eNoInterface), 0, 0}));
    // A service it has: a stub handle of the server's registry.
    ASSERT_EQ(Invoke(1001, Words({orx::IPhysicalDisk::interface_id, 0})), orx::sOk);
    EXPECT_EQ(ReplyWords(reply_), (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(disk_.refs(), 1u) << "the registry's stub holds it";
    // A service without a proxy/stub factory.
    reply_.clear();
    // Here the locator succeeds but its result cannot be registered, so the call itself fails and
    // no reply is built.
    EXPECT_EQ(Invoke(1001, Words({0x5EED0001, 0})), orx::eNotFound);
    EXPECT_TRUE(reply_.empty());
    EXPECT_EQ(peers_.tracer.texts_at(orx::kTraceWarning),
              (std::vector<std::string>{"Failed to register stub, res = " +
                                        std::to_string(orx::eNotFound) +
                                        ", iid = " + std::to_string(0x5EED0001)}));
    // Short requests, and the special methods of every stub.
    EXPECT_EQ(Invoke(1001, Words({1})), orx::eRemotingProtocolError);
    EXPECT_EQ(Invoke(1002, {}), orx::eMethodNotFound);
    ASSERT_EQ(Invoke(1000, Words({orx::IServiceLocator::interface_id})), orx::sOk);
    // Handle 1 went to the disk. The failed registration used up no number, so the locator gets 2.
    EXPECT_EQ(ReplyWords(reply_), (std::vector<std::uint32_t>{0, 2, 0}));
    stub_ = nullptr;
    // The locator is local to this test, so the registry must drop its stub before the test
    // returns. TearDown then closes the peers a second time.
    peers_.Close();
    EXPECT_EQ(locator.refs(), 0u);
}

}  // namespace
