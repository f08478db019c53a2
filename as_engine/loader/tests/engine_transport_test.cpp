// The engine transport functions against fake facade, statistics, provider, connection and raw
// transport objects.
#include "engine_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZUtils/zaf_allocator.h"
#include "engine_callbacks.h"
#include "loader_services.h"

namespace {

using namespace zaf_engine;
using loader_test::LoaderServices;

// The three object operations of a fake on the test's stack; it answers orx::IObject and the
// id it is given.
template <class I>
class Fake : public I {
public:
    // The id defaults to 0, which leaves a fake that answers the base interface and refuses any
    // other id. The raw transport, connection, provider and record-call fakes are made that way.
    explicit Fake(orx::iid_t iid = 0) : iid_(iid) {}
    // Counting starts at zero, not one, because the test owns the fake itself. A function that
    // balances its references brings the count back to zero, and the fixtures check this through
    // refs().
    std::uint32_t AddRef() override { return ++refs_; }
    // Reaching zero destroys nothing, since the object lives on the stack or inside another fake.
    // An extra Release would wrap the unsigned count to a huge value, which the checks for zero
    // then catch.
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        // Id 0 gets through whatever iid_ is; any other id has to equal it. A refusal also clears
        // *out, so the caller holds no stale pointer.
        if (iid != 0 && iid != iid_) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        // The reference belongs to the caller, who has to release it like one from AddRef.
        AddRef();
        *out = static_cast<I*>(this);
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }

private:
    const orx::iid_t iid_;
    std::atomic<std::uint32_t> refs_{0};
};

class FakeFacade final : public Fake<IHvnClientFacade> {
public:
    FakeFacade() : Fake(IHvnClientFacade::interface_id) {}
    // Answers with a failure so that a request sent through this overload, and not through the
    // default-parameter one below, cannot pass as a success.
    orx::result_t MakeSyncRequest(const orx::string8_t&, const orx::ConstByteRange&,
                                  std::uint32_t, ByteVector*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t MakeSyncRequestDefaultParamsRemote(const orx::string8_t& service,
                                                     const ByteVector& request,
                                                     std::uint32_t timeout,
                                                     ByteVector* response) override
    {
        // The arguments are copied before the fake throws or fails, so a test can look at them
        // after the call has returned and the caller's request bytes are gone.
        seen_service.assign(service.data(), service.size());
        seen_request.assign(request.begin(), request.end());
        seen_timeout = timeout;
        if (throws)
            throw std::runtime_error("facade broke");
        // The answer is appended even when `result` is a failure, so a test that wants a failure
        // without data has to empty `answer` itself.
        response->append(answer.begin(), answer.end());
        return result;
    }

    orx::result_t result = orx::sOk;
    bool throws = false;
    std::vector<std::uint8_t> answer;
    std::string seen_service;
    std::vector<std::uint8_t> seen_request;
    std::uint32_t seen_timeout = 0;
};

class FakeStatistics final : public Fake<IHvnStatistics> {
public:
    FakeStatistics() : Fake(IHvnStatistics::interface_id) {}
    std::uint32_t IsSendingDisabled() override { return disabled; }
    orx::result_t Send(const ByteVector& statistics) override
    {
        // Throws before anything is stored, so `sent` holds just the notifications that got
        // through to the end of the call.
        if (throws)
            throw std::runtime_error("statistics broke");
        // Stored whatever `result` says: a send that reports failure still adds an entry.
        sent.emplace_back(statistics.begin(), statistics.end());
        return result;
    }

    std::uint32_t disabled = 0;
    bool throws = false;
    orx::result_t result = orx::sOk;
    std::vector<std::vector<std::uint8_t>> sent;
};

class FakeRawTransport final : public Fake<IRawTransport> {
public:
    orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t argument) override
    {
        ++reads;
        last_argument = argument;
        // Fills the whole of `size`, so the caller's buffer really has to be that large. The
        // refused calls with a null buffer or a zero size must not get here, and `reads` shows
        // whether they did.
        std::memset(buffer, 'r', size);
        return read_result;
    }
    orx::result_t Write(const void*, std::uint32_t size, std::uint32_t timeout) override
    {
        ++writes;
        last_size = size;
        last_timeout = timeout;
        return write_result;
    }
    orx::result_t Close() override
    {
        ++closes;
        return close_result;
    }

    orx::result_t read_result = orx::sOk;
    orx::result_t write_result = orx::sOk;
    orx::result_t close_result = orx::sOk;
    int reads = 0, writes = 0, closes = 0;
    std::uint32_t last_argument = 0, last_size = 0, last_timeout = 0;
};

class FakeConnection final : public Fake<ITransportConnection> {
public:
    orx::result_t CreateRawTransport(IRawTransport** out, std::uint32_t argument) override
    {
        // Noted before the failure check, so the argument is known for a refused creation too.
        seen_argument = argument;
        if (orx::Failed(result))
            return result;
        // The raw transport is a member of this fake and is handed out with one reference added.
        // Its count is zero again once the connection context has let go of it.
        raw.AddRef();
        *out = &raw;
        return orx::sOk;
    }

    FakeRawTransport raw;
    orx::result_t result = orx::sOk;
    std::uint32_t seen_argument = 0;
};

class FakeProvider final : public Fake<ITransportProvider> {
public:
    orx::result_t CreateConnection(const TransportEndpoint* endpoint,
                                   ITransportConnection** out) override
    {
        // Host and port are copied by length, so the fake depends neither on a terminating zero
        // nor on the endpoint's text outliving the call.
        host.assign(endpoint->host.data(), endpoint->host.size());
        port.assign(endpoint->port.data(), endpoint->port.size());
        // A failure leaves *out untouched, so the function under test has to go by the result code
        // and not by the pointer.
        if (orx::Failed(result))
            return result;
        connection.AddRef();
        *out = &connection;
        return orx::sOk;
    }

    FakeConnection connection;
    orx::result_t result = orx::sOk;
    std::string host, port;
};

// The transport functions trace through the callback table, so a loader context is alive.
class TransportTest : public ::testing::Test {
protected:
    // The context takes the addresses of the allocator and the tracer in `services`. Members are
    // made in the order of their declaration, so `services` has to stay declared before
    // `context_`; it is then also destroyed after it.
    TransportTest() : context_(&services.allocator, &services.tracer) {}

    ~TransportTest() override
    {
        // Runs after the destructor body and the members of the derived fixture are gone, but
        // while the context still lives. A derived fixture therefore has to give back its blocks
        // in its own destructor, or this check fails. EXPECT is used because the ASSERT macros
        // return and cannot stand in a destructor.
        EXPECT_EQ(services.allocator.live_blocks(), 0u);
    }

    bool Traced(std::uint32_t level, const std::string& text) const
    {
        return services.Traced(level, text);
    }

    LoaderServices services;

private:
    GContextHolder context_;
};

// ---- Cloud request and notification ---------------------------------------------------------

class CloudTransportTest : public TransportTest {
protected:
    CloudTransportTest()
    {
        // The cloud functions get no facade or statistics pointer; they reach both through the
        // locator in the context. Tests change what is found there with Forget.
        services.locator.Provide(IHvnClientFacade::interface_id, &facade);
        services.locator.Provide(IHvnStatistics::interface_id, &statistics);
    }

    ~CloudTransportTest() override
    {
        // The response block belongs to the caller, so it is freed here with the allocator that
        // was passed in to make it. In tests without an answer the pointer is still null at this
        // point.
        zaf_allocator_free(get_builtin_allocator(), buffer.data);
        // The counts are read while the locator is still alive, so a zero means that neither the
        // calls nor the locator kept a reference. This holds for failed and throwing calls as
        // well.
        EXPECT_EQ(facade.refs(), 0u);
        EXPECT_EQ(statistics.refs(), 0u);
    }

    // Every call in a test shares the one `buffer`, so a second request meets the block the first
    // one left. The failure tests depend on that.
    std::uint32_t Request(const std::string& bytes, std::uint32_t timeout = 500)
    {
        return ORXCloudTransportCallback(&context, get_builtin_allocator(), timeout,
                                         bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                         &buffer);
    }

    std::string Response() const
    {
        // Built from the pointer and the size, since the answer is raw bytes and carries no
        // terminating zero.
        return std::string(static_cast<const char*>(buffer.data), buffer.size);
    }

    FakeFacade facade;
    FakeStatistics statistics;
    CloudTransportContext context{&services.locator};
    CloudResponseBuffer buffer{nullptr, 0};
};

TEST_F(CloudTransportTest, RequestAsksTheFacadeForServiceZafAndCopiesTheAnswer)
{
    facade.answer = {'o', 'k', '!'};
    EXPECT_EQ(Request("ping", 750), kTransportOk);
    EXPECT_EQ(facade.seen_service, "zaf");
    EXPECT_EQ(facade.seen_request, (std::vector<std::uint8_t>{'p', 'i', 'n', 'g'}));
    // The timeout reaches the facade unchanged: 750 in, 750 out.
    EXPECT_EQ(facade.seen_timeout, 750u);
    EXPECT_EQ(Response(), "ok!");
}

TEST_F(CloudTransportTest, FailedRequestIsAFailureAndLeavesTheBufferAsItWas)
{
    facade.answer = {'o', 'l', 'd'};
    // A first successful request gives the buffer a block and the text "old", so the loop has
    // something that a failing request could damage.
    ASSERT_EQ(Request("first"), kTransportOk);
    void* const old_block = buffer.data;

    const struct {
        orx::result_t facade_result;
        std::uint32_t expected;
    } cases[] = {{orx::eUnexpected, kTransportFailed},
                 {orx::eOperationTimeout, kTransportTimeout},
                 {orx::eOperationCancelled, kTransportCancelled}};
    for (const auto& c : cases) {
        // Without this, a line left by the previous case could satisfy the check of the next one.
        services.tracer.clear();
        facade.result = c.facade_result;
        // With no answer bytes, a function that copied the response in spite of the failure would
        // leave an empty buffer, and the comparison with "old" would show it.
        facade.answer.clear();
        EXPECT_EQ(Request("again", 42), c.expected);
        EXPECT_EQ(buffer.data, old_block);
        EXPECT_EQ(Response(), "old");
        char line[200];
        // The code is printed as bare hexadecimal without a prefix: for eUnexpected the line reads
        // "Code: 80000040, Timeout: 42". The result is cast because %x takes an unsigned value.
        std::snprintf(line, sizeof line,
                      "ORXCloudTransportCallback: IHvnClientFacade::"
                      "MakeSyncRequestDefaultParamsRemote returned error. Code: %x, Timeout: 42",
                      static_cast<unsigned>(c.facade_result));
        EXPECT_TRUE(Traced(orx::kTraceError, line)) << services.tracer.joined();
    }
}

TEST_F(CloudTransportTest, FailedResizeKeepsTheCallersBlock)
{
    // A copy of the built-in table with just the resize replaced. The block itself is made with
    // the real allocator, so the fixture's destructor can free it in the normal way.
    ZafAllocator failing = *get_builtin_allocator();
    failing.realloc_fn = [](void*, void*, std::size_t) -> void* { return nullptr; };
    buffer.data = zaf_allocator_malloc(get_builtin_allocator(), 4);
    std::memcpy(buffer.data, "keep", 4);
    buffer.size = 4;
    // Five bytes do not fit the block of four, so the answer needs a resize. When that returns
    // null, the old block is still valid, as with realloc, and pointer, size and content must
    // stay: "keep" with size 4.
    facade.answer = {'n', 'e', 'w', '!', '!'};
    EXPECT_EQ(ORXCloudTransportCallback(&context, &failing, 1, "x", 1, &buffer),
              kTransportNoMemory);
    EXPECT_EQ(Response(), "keep");
}

TEST_F(CloudTransportTest, MissingArgumentsOrFacadeGiveInvalidArgument)
{
    EXPECT_EQ(ORXCloudTransportCallback(nullptr, get_builtin_allocator(), 1, "x", 1, &buffer),
              kTransportInvalidArgument);
    // Null data is refused here together with a size of 3, a request that claims bytes it does not
    // have.
    EXPECT_EQ(ORXCloudTransportCallback(&context, get_builtin_allocator(), 1, nullptr, 3,
                                        &buffer),
              kTransportInvalidArgument);
    // A facade that the locator cannot find counts as a bad argument, not as a failed transport,
    // so a caller sees the same code as for a null context.
    services.locator.Forget(IHvnClientFacade::interface_id);
    EXPECT_EQ(Request("x"), kTransportInvalidArgument);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(CloudTransportTest, ExceptionsOfTheFacadeBecomeNoMemoryWithTheirLine)
{
    facade.throws = true;
    // No exception may leave the callback. A plain std::runtime_error is reported as
    // kTransportNoMemory too, so that code does not prove that memory ran out; the traced text
    // tells the cases apart.
    EXPECT_EQ(Request("x"), kTransportNoMemory);
    EXPECT_TRUE(Traced(orx::kTraceError,
                       "Exception in (ORXCloudTransportCallback), content (facade broke)"));
    statistics.throws = true;
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, "abc", 3), kTransportNoMemory);
    // The two callbacks word their lines differently: the request puts the exception's text in
    // brackets, the notification puts it after a colon.
    EXPECT_TRUE(Traced(orx::kTraceError,
                       "Exception in (ORXCloudTransportNotifyCallback), content: statistics broke"));
    EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(CloudTransportTest, NotifySendsTheBytesUnlessStatisticsAreDisabled)
{
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, "abc", 3), kTransportOk);
    ASSERT_EQ(statistics.sent.size(), 1u);
    EXPECT_EQ(statistics.sent[0], (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    // Disabled statistics are a success for the caller: the code is kTransportOk, yet the number
    // of sent entries stays at 1.
    statistics.disabled = 1;
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, "def", 3), kTransportOk);
    EXPECT_EQ(statistics.sent.size(), 1u);

    statistics.disabled = 0;
    // The fake stores "ghi" before it reports the failure, so this case looks at the code and the
    // traced line and not at the number of entries.
    statistics.result = orx::eUnexpected;
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, "ghi", 3), kTransportFailed);
    EXPECT_TRUE(Traced(orx::kTraceError, "Failed hvn statistics send, error code: 80000040"));

    EXPECT_EQ(ORXCloudTransportNotifyCallback(nullptr, "abc", 3), kTransportInvalidArgument);
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, nullptr, 3), kTransportInvalidArgument);
    services.locator.Forget(IHvnStatistics::interface_id);
    EXPECT_EQ(ORXCloudTransportNotifyCallback(&context, "abc", 3), kTransportInvalidArgument);
}

// ---- Raw connections ------------------------------------------------------------------------

class ConnectionTest : public TransportTest {
protected:
    ~ConnectionTest() override
    {
        // A test may end with an open context, even after a failed creation. It has to be closed
        // before the counts below are read, and before the base destructor looks for live blocks,
        // because its block comes from the same allocator.
        if (context)
            ORXTransportConnectionClose(&context);
        EXPECT_EQ(provider.refs(), 0u);
        EXPECT_EQ(provider.connection.refs(), 0u);
        EXPECT_EQ(provider.connection.raw.refs(), 0u);
    }

    // The default address has the bytes 10, 0, 0, 1 in memory on a little-endian machine. The 77
    // is the argument expected to reach CreateRawTransport.
    std::uint32_t Connect(std::uint32_t address = 0x0100000A, std::uint32_t port = 80)
    {
        return ORXTransportConnectionCreate(&record, &context, 77, address, 0, port);
    }

    FakeProvider provider;
    TransportProviderRecord record{&provider, &services.allocator};
    ConnectionContext* context = nullptr;
};

TEST_F(ConnectionTest, CreateHandsTheProviderTheDottedAddressAndPort)
{
    const std::uint8_t bytes[4] = {10, 0, 0, 1};
    std::uint32_t address;
    // The address is put together byte by byte, so its memory order is 10, 0, 0, 1 on a machine of
    // any endianness. The port, in contrast, is passed as a plain number, and 80 becomes the text
    // "80".
    std::memcpy(&address, bytes, sizeof address);
    ASSERT_EQ(Connect(address, 80), kTransportOk);
    EXPECT_EQ(provider.host, "10.0.0.1");
    EXPECT_EQ(provider.port, "80");
    EXPECT_EQ(provider.connection.seen_argument, 77u);
    // The context comes from the allocator in the provider record, not from the global heap.
    EXPECT_TRUE(services.allocator.owns(context));

    EXPECT_EQ(ORXTransportConnectionClose(&context), kTransportOk);
    // Closing clears the caller's pointer, which keeps the fixture's destructor from closing the
    // same context again.
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(provider.connection.raw.closes, 1);
}

TEST_F(ConnectionTest, FailedConnectionStillHandsOutTheContext)
{
    provider.result = orx::eAccessDenied;
    EXPECT_EQ(Connect(), kTransportFailed);
    // A failure code does not mean there is nothing to clean up. The caller gets the context and
    // has to close it, which the fixture's destructor does here.
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(Traced(orx::kTraceError,
                       "Failed transport provider connection creation, error code: 80000045"));
    char buffer[4];
    // The context has no raw transport, so reading is refused as a bad argument instead of
    // following a null pointer.
    EXPECT_EQ(ORXTransportRead(context, 0, buffer, sizeof buffer), kTransportInvalidArgument);
}

TEST_F(ConnectionTest, FailedRawTransportIsTraced)
{
    // This fails one step later than a refused connection: the connection already exists and has
    // been referenced, so the destructor's check that its count is zero proves that it was
    // released on this path.
    provider.connection.result = orx::eNotReady;
    EXPECT_EQ(Connect(), kTransportFailed);
    EXPECT_TRUE(
        Traced(orx::kTraceError,
               "Failed transport provider raw transport creation, error code: 80000063"));
}

TEST_F(ConnectionTest, CreateAndCloseRefuseMissingArguments)
{
    EXPECT_EQ(ORXTransportConnectionCreate(nullptr, &context, 0, 0, 0, 0),
              kTransportInvalidArgument);
    EXPECT_EQ(ORXTransportConnectionCreate(&record, nullptr, 0, 0, 0, 0),
              kTransportInvalidArgument);
    EXPECT_EQ(ORXTransportConnectionClose(nullptr), kTransportInvalidArgument);
    // `context` is still null here, so the address is valid but there is nothing to close; that is
    // refused just like a null address.
    EXPECT_EQ(ORXTransportConnectionClose(&context), kTransportInvalidArgument);
    // With the context's own allocation failing there is nothing to hand out, so the pointer stays
    // null. This differs from a provider failure, which does leave a context behind.
    services.allocator.FailAllocAt(1);
    EXPECT_EQ(Connect(), kTransportNoMemory);
    EXPECT_EQ(context, nullptr);
}

TEST_F(ConnectionTest, FailedCloseOfTheRawTransportIsTracedAndClosingGoesOn)
{
    ASSERT_EQ(Connect(), kTransportOk);
    // The transport's failure is traced but not returned: the caller gets kTransportOk. The
    // destructor's counts then show that the references were dropped in spite of it.
    provider.connection.raw.close_result = orx::eUnexpected;
    EXPECT_EQ(ORXTransportConnectionClose(&context), kTransportOk);
    EXPECT_TRUE(Traced(orx::kTraceError, "Failed IRawTransport::Close method, result: 80000040"));
}

TEST_F(ConnectionTest, ReadMapsTheTransportsResults)
{
    ASSERT_EQ(Connect(), kTransportOk);
    char buffer[8];
    // A zero size, a null buffer and a null context are each refused before the transport is
    // touched, which the count of reads confirms.
    EXPECT_EQ(ORXTransportRead(context, 5, buffer, 0), kTransportInvalidArgument);
    EXPECT_EQ(ORXTransportRead(context, 5, nullptr, 8), kTransportInvalidArgument);
    EXPECT_EQ(ORXTransportRead(nullptr, 5, buffer, 8), kTransportInvalidArgument);
    EXPECT_EQ(provider.connection.raw.reads, 0);

    // sFalse is a success code and maps to kTransportOk like sOk. Cancellation and timeout have
    // their own return codes and quieter levels, info and debug; the other failure tried here is
    // an error. A null line means that nothing may be traced, and the level is then unused.
    const struct {
        orx::result_t transport;
        std::uint32_t expected;
        std::uint32_t level;
        const char* line;
    } cases[] = {
        {orx::sOk, kTransportOk, 0, nullptr},
        {orx::sFalse, kTransportOk, 0, nullptr},
        {orx::eOperationCancelled, kTransportCancelled, orx::kTraceInfo,
         "IRawTransport::Read was canceled"},
        {orx::eOperationTimeout, kTransportTimeout, orx::kTraceDebug,
         "IRawTransport::Read timeout"},
        {orx::eAccessDenied, kTransportFailed, orx::kTraceError,
         "Failed IRawTransport::Read method, result: 80000045"},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        provider.connection.raw.read_result = c.transport;
        EXPECT_EQ(ORXTransportRead(context, 5, buffer, sizeof buffer), c.expected);
        EXPECT_EQ(provider.connection.raw.last_argument, 5u);
        if (c.line)
            EXPECT_TRUE(Traced(c.level, c.line)) << services.tracer.joined();
        else
            EXPECT_TRUE(services.tracer.lines().empty());
    }
}

TEST_F(ConnectionTest, WriteMapsTheTransportsResultsWithOneLine)
{
    ASSERT_EQ(Connect(), kTransportOk);
    EXPECT_EQ(ORXTransportWrite(context, "hello", 5), kTransportOk);
    EXPECT_EQ(provider.connection.raw.last_size, 5u);
    // ORXTransportWrite takes no timeout from its caller; the transport is given a fixed 10000.
    EXPECT_EQ(provider.connection.raw.last_timeout, 10000u);

    // Unlike reading, the three failures share one wording. What tells a cancelled or timed-out
    // write from a real error is the level, the code in the text and the return value.
    const struct {
        orx::result_t transport;
        std::uint32_t expected;
        std::uint32_t level;
        const char* line;
    } cases[] = {
        {orx::eOperationCancelled, kTransportCancelled, orx::kTraceInfo,
         "Failed IRawTransport::Write method, error code: 80000051"},
        {orx::eOperationTimeout, kTransportTimeout, orx::kTraceDebug,
         "Failed IRawTransport::Write method, error code: 80000221"},
        {orx::eAccessDenied, kTransportFailed, orx::kTraceError,
         "Failed IRawTransport::Write method, error code: 80000045"},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        provider.connection.raw.write_result = c.transport;
        EXPECT_EQ(ORXTransportWrite(context, "x", 1), c.expected);
        EXPECT_TRUE(Traced(c.level, c.line)) << services.tracer.joined();
    }
}

TEST_F(ConnectionTest, WriteRefusesNullDataWithASize)
{
    ASSERT_EQ(Connect(), kTransportOk);
    EXPECT_EQ(ORXTransportWrite(context, nullptr, 4), kTransportInvalidArgument);
    EXPECT_EQ(ORXTransportWrite(nullptr, "x", 1), kTransportInvalidArgument);
    EXPECT_EQ(provider.connection.raw.writes, 0);
}

// ---- Address-record adapters ----------------------------------------------------------------

AddressRecord MakeRecord(std::uint32_t word, const char* text)
{
    // Zeroing comes first for two reasons: strncpy stops one byte short of each array, so the last
    // byte stays the terminator, and both addresses stay all zero, which the adapters take as no
    // address. The words count up, so 5 gives 5, 6 and 7.
    AddressRecord record{};
    record.first_word = word;
    record.second_word = word + 1;
    record.third_word = word + 2;
    std::strncpy(record.first_text, text, sizeof record.first_text - 1);
    std::strncpy(record.second_text, text, sizeof record.second_text - 1);
    return record;
}

class FakeCallV2 final : public Fake<IAddressRecordCallV2> {
public:
    orx::result_t Call(AddressRecordV2* records, std::uint32_t count, std::uint32_t) override
    {
        // The records are copied as they arrived, before the changes below. The test can thus
        // check the input in `seen` and the copying back in its own records.
        seen.assign(records, records + count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The change is made even when `result` is a failure, which lets a test prove that a
            // failed call copies nothing back.
            records[i].first_word += 100;
            if (rewrite_address)
                records[i].address[0] = 99;
        }
        return result;
    }
    std::vector<AddressRecordV2> seen;
    orx::result_t result = orx::sOk;
    bool rewrite_address = false;
};

class FakeCallV1 final : public Fake<IAddressRecordCallV1> {
public:
    orx::result_t Call(AddressRecordV1* records, std::uint32_t count, std::uint32_t) override
    {
        counts.push_back(count);
        // Takes just the first record, since the adapter is expected to pass one at a time;
        // `counts` shows if it ever passed more.
        seen.push_back(*records);
        records->second_word = 7;
        return result;
    }
    std::vector<std::uint32_t> counts;
    std::vector<AddressRecordV1> seen;
    orx::result_t result = orx::sOk;
};

TEST(AddressRecords, LayoutsHaveTheirFixedSizes)
{
    // The records travel as plain arrays, so the size is also the distance between neighbours:
    // record 2 of an AddressRecordV2 array starts at byte 1600. A changed field or packing would
    // shift every later record for the other side.
    EXPECT_EQ(sizeof(AddressRecord), 804u);
    EXPECT_EQ(sizeof(AddressRecordV1), 788u);
    EXPECT_EQ(sizeof(AddressRecordV2), 800u);
    EXPECT_EQ(offsetof(AddressRecord, second_text), 264u);
    EXPECT_EQ(offsetof(AddressRecord, ipv4_extra), 784u);
    EXPECT_EQ(offsetof(AddressRecordV2, address_length), 780u);
}

class AddressRecordTest : public TransportTest {
protected:
    FakeCallV2 call;
    // The V2 adapter needs an allocator for its temporary array of converted records. Using the
    // counting one lets the base fixture notice an array that was not freed.
    AddressRecordCallTarget target{&services.allocator, &call};
};

TEST_F(AddressRecordTest, V2PassesOneAddressPerRecordAndCopiesBack)
{
    // One record has both addresses, one has IPv6 alone and one has neither. They are expected to
    // arrive with lengths 4, 16 and 0, so IPv4 wins when both are set.
    AddressRecord records[3] = {MakeRecord(1, "both"), MakeRecord(2, "six"),
                                MakeRecord(3, "none")};
    const std::uint8_t v4[4] = {192, 168, 1, 2};
    std::memcpy(records[0].ipv4, v4, 4);
    records[0].ipv4_extra = 24;
    records[0].ipv6[15] = 1;
    records[1].ipv6[0] = 0x20;
    records[1].ipv6_extra = 64;
    const AddressRecord untouched = records[2];

    ASSERT_EQ(AddressRecordCallV2(&target, records, 3, 0), kTransportOk);
    ASSERT_EQ(call.seen.size(), 3u);
    EXPECT_EQ(call.seen[0].address_length, 4);
    EXPECT_EQ(0, std::memcmp(call.seen[0].address, v4, 4));
    EXPECT_EQ(call.seen[0].address_extra, 24);
    EXPECT_EQ(call.seen[1].address_length, 16);
    EXPECT_EQ(call.seen[1].address[0], 0x20);
    EXPECT_EQ(call.seen[1].address_extra, 64);
    EXPECT_EQ(call.seen[2].address_length, 0);
    EXPECT_STREQ(call.seen[2].second_text, "none");

    EXPECT_EQ(records[0].first_word, 101u);
    EXPECT_EQ(0, std::memcmp(records[2].ipv4, untouched.ipv4, 4));
    EXPECT_EQ(0, std::memcmp(records[2].ipv6, untouched.ipv6, 16));
    // The words come back for a record without an address too, 3 + 100 = 103, while its two
    // address fields stay as they were.
    EXPECT_EQ(records[2].first_word, 103u);
}

TEST_F(AddressRecordTest, V2WritesBackTheAddressOfItsLength)
{
    AddressRecord record = MakeRecord(1, "x");
    // A nonzero IPv4 byte makes this a record of length 4, so the 99 written by the call belongs
    // in ipv4[0] and must not spill into the IPv6 field.
    record.ipv4[0] = 10;
    call.rewrite_address = true;
    ASSERT_EQ(AddressRecordCallV2(&target, &record, 1, 0), kTransportOk);
    EXPECT_EQ(record.ipv4[0], 99);
    EXPECT_EQ(record.ipv6[0], 0);
}

TEST_F(AddressRecordTest, V2FailuresAndRefusals)
{
    AddressRecord record = MakeRecord(1, "x");
    EXPECT_EQ(AddressRecordCallV2(nullptr, &record, 1, 0), kTransportInvalidArgument);
    // A null array is treated as nothing to do and succeeds even with a count of 1, while a null
    // target is an error.
    EXPECT_EQ(AddressRecordCallV2(&target, nullptr, 1, 0), kTransportOk);

    call.result = orx::eUnexpected;
    EXPECT_EQ(AddressRecordCallV2(&target, &record, 1, 0), kTransportFailed);
    EXPECT_EQ(record.first_word, 1u);  // nothing copied back

    // `call.result` is still a failure from above, so kTransportNoMemory can come from the
    // allocation alone and not from the call.
    services.allocator.FailAllocAt(1);
    EXPECT_EQ(AddressRecordCallV2(&target, &record, 1, 0), kTransportNoMemory);

    // A count whose array size would wrap is refused before anything is allocated.
    const int allocs = services.allocator.allocs();
    // 4294967295 / 800 is 5368709, and one more gives 5368710. Times 800 that is 4294968000, which
    // wraps in 32 bits to 704, less than a single record. An array of that size would be overrun
    // at once.
    const std::uint32_t wrapping = std::numeric_limits<std::uint32_t>::max() / 800 + 1;
    EXPECT_EQ(AddressRecordCallV2(&target, &record, wrapping, 0), kTransportInvalidArgument);
    EXPECT_EQ(services.allocator.allocs(), allocs);
}

TEST_F(AddressRecordTest, V1CallsOncePerRecordWithItsIPv4Address)
{
    // This adapter takes the call object directly, without a target that carries an allocator.
    FakeCallV1 v1;
    AddressRecord records[2] = {MakeRecord(1, "a"), MakeRecord(5, "b")};
    records[0].ipv4[3] = 9;
    records[0].ipv4_extra = 3;
    records[1].ipv6[0] = 1;
    ASSERT_EQ(AddressRecordCallV1(&v1, records, 2, 0), kTransportOk);
    ASSERT_EQ(v1.seen.size(), 2u);
    EXPECT_EQ(v1.counts, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(v1.seen[0].ipv4[3], 9);
    EXPECT_EQ(v1.seen[0].ipv4_extra, 3);
    // The second record has just an IPv6 address, which this layout does not carry. The call is
    // still made, with a zero IPv4 address, and the record's IPv6 bytes survive the copying back.
    EXPECT_EQ(v1.seen[1].ipv4[0], 0);
    EXPECT_EQ(records[1].second_word, 7u);
    EXPECT_EQ(records[1].ipv6[0], 1);

    EXPECT_EQ(AddressRecordCallV1(nullptr, records, 2, 0), kTransportInvalidArgument);
    EXPECT_EQ(AddressRecordCallV1(&v1, nullptr, 2, 0), kTransportOk);
    EXPECT_EQ(AddressRecordCallV1(&v1, records, 0, 0), kTransportOk);
    // The failure of a call is returned to the caller as kTransportFailed, as in the V2 adapter.
    v1.result = orx::eUnexpected;
    EXPECT_EQ(AddressRecordCallV1(&v1, records, 2, 0), kTransportFailed);
}

}  // namespace
