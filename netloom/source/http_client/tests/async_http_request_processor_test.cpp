// The request processor and its code mapping, over easy handles of the tests' own against
// servers on loopback.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "async_http_request_processor.h"
#include "loopback_http_server.h"
#include "netloom/http_result_codes.h"
#include "transfer_fixture.h"
#include "user_impersonator_double.h"

namespace {

using http_test::CompletionCall;
using http_test::LoopbackHttpServer;
using http_test::RecordingCompletion;
using http_test::Reply;
using http_test::Respond;
using netloom::AsyncHttpRequestProcessor;
using ProcessorObject = orx::Object<AsyncHttpRequestProcessor, orx::LocatorObjectFactory>;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// The empty proxy string keeps proxy variables of the environment from diverting loopback traffic.
// Tests that want a proxy overwrite the option afterwards.
Easy EasyFor(const std::string& url)
{
    Easy easy(curl_easy_init());
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    return easy;
}

TEST(CurlCodeToResult, MapsTheTableAndEverythingElseToUnexpected)
{
    const std::pair<int, std::uint32_t> mapped[] = {
        {3, 0xA0010003},  {5, 0xA0010004},  {6, 0xA0010005},  {7, 0xA0010006},
        {9, 0x80000045},  {27, 0x80000041}, {28, 0x80000221}, {35, 0xA0010008},
        {42, 0x80000059}, {47, 0xA0010007}, {60, 0xA0010002}, {77, 0xA0010001},
        {89, 0x80000051},
    };
    // Runs past both ends of the table and through its gaps: 28 must give 0x80000221, while -1, 0
    // and 4 have no row and must give 0x80000040.
    for (int code = -1; code <= 100; ++code) {
        std::uint32_t expected = 0x80000040;
        for (const auto& [known, result] : mapped)
            if (known == code)
                expected = result;
        EXPECT_EQ(static_cast<std::uint32_t>(netloom::CurlCodeToResult(code)), expected) << code;
    }
}

TEST(IsHttpErrorStatus, HoldsFrom400To599)
{
    // Both edges are tried from each side: 399 and 600 are out, 400 and 599 are in.
    EXPECT_FALSE(netloom::IsHttpErrorStatus(399));
    EXPECT_TRUE(netloom::IsHttpErrorStatus(400));
    EXPECT_TRUE(netloom::IsHttpErrorStatus(407));
    EXPECT_TRUE(netloom::IsHttpErrorStatus(599));
    EXPECT_FALSE(netloom::IsHttpErrorStatus(600));
    EXPECT_FALSE(netloom::IsHttpErrorStatus(200));
}

// A processor of the test's, its loop on a thread of the test's.
class ProcessorTest : public ::testing::Test {
protected:
    ProcessorTest()
    {
        // Comes before the processor is made and is paired with the cleanup in the destructor.
        curl_global_init(CURL_GLOBAL_ALL);
        *processor_.Ref() = orx::LocatorObjectFactory::New<AsyncHttpRequestProcessor>(
            &services_.locator);
    }
    ~ProcessorTest() override
    {
        // The order matters: the loop's thread is joined first, because it uses the processor;
        // then the processor goes; libcurl's global state goes last, once nothing here uses it.
        StopLoop();
        processor_ = nullptr;
        curl_global_cleanup();
    }
    void StartLoop()
    {
        // To be called once before a StopLoop: assigning to a std::thread that is still joinable
        // ends the program.
        loop_ = std::thread([this] { processor_->Run(0); });
    }
    // May run twice, by hand in a test and again from the destructor; the second time there is no
    // thread left to join. Stop has to come before join, which would otherwise wait for a loop
    // that nobody told to end.
    void StopLoop()
    {
        if (processor_)
            processor_->Stop();
        if (loop_.joinable())
            loop_.join();
    }
    std::vector<CompletionCall> calls()
    {
        // The completions get this same mutex together with the log, so the copy is taken while
        // none of them is writing.
        std::lock_guard<std::mutex> lock(log_mutex_);
        return log_;
    }
    // Runs one transfer of `easy` to its end.
    CompletionCall Transfer(CURL* easy)
    {
        RecordingCompletion completion(1, &log_, &log_mutex_);
        EXPECT_EQ(processor_->AddRequest(easy, &completion), orx::sOk);
        EXPECT_TRUE(completion.completed.Wait());
        // The completion lives in this stack frame, and the processor may still hold a reference
        // after `completed` was signalled. Returning before the count is zero would leave it with
        // a dangling pointer.
        EXPECT_TRUE(orx_test::PollUntil([&] { return completion.refs() == 0; }));
        std::lock_guard<std::mutex> lock(log_mutex_);
        // The last entry is this transfer's because the tests that use Transfer run one at a time.
        return log_.back();
    }

    // Declared before processor_ and so destroyed after it: the processor is made with this
    // object's locator.
    http_test::TransferServices services_;
    orx::objptr_t<ProcessorObject> processor_;
    std::thread loop_;
    std::mutex log_mutex_;
    std::vector<CompletionCall> log_;
};

TEST_F(ProcessorTest, CompletesATransferWithStatusAndServerAddress)
{
    LoopbackHttpServer server([](const http_test::ReceivedRequest&) {
        return Respond(404, "Not Found", {"Content-Type: text/plain"}, "none");
    });
    StartLoop();
    Easy easy = EasyFor(server.Url("/missing"));
    const CompletionCall call = Transfer(easy.get());
    // An HTTP error is still a finished transfer at this level: the result is sOk and the 404
    // shows in the status alone.
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.status, 404);
    EXPECT_EQ(call.address, "127.0.0.1");
    const std::string traced = services_.tracer.joined();
    EXPECT_NE(traced.find(": server IP address: 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(traced.find(" curl returned Ok: 404\n"), std::string::npos);
}

TEST_F(ProcessorTest, WithoutImpersonationServicesTheLoopSaysSoOnceAndTicksEachPass)
{
    LoopbackHttpServer server(
        [](const http_test::ReceivedRequest&) { return Respond(200, "OK", {}, "x"); });
    StartLoop();
    Easy first = EasyFor(server.Url("/1"));
    Transfer(first.get());
    Easy second = EasyFor(server.Url("/2"));
    Transfer(second.get());
    // Joining the loop before reading the traces makes sure that the "finished" line is there and
    // that the counts no longer change.
    StopLoop();
    int unavailable = 0, ticks = 0;
    for (const auto& line : services_.tracer.lines()) {
        if (line.text == "httpcli\tToken provider is not available") {
            ++unavailable;
            EXPECT_EQ(line.level, orx::kTraceImportant);
        }
        if (line.text == "httpcli\ttick") {
            ++ticks;
            EXPECT_EQ(line.level, orx::kTracePrint);
        }
    }
    // Two transfers, yet the line may come only once. The ticks have just a lower bound, because
    // the number of passes depends on how the socket events arrive.
    EXPECT_EQ(unavailable, 1);
    EXPECT_GE(ticks, 2);
    const std::string traced = services_.tracer.joined();
    EXPECT_NE(traced.find("httpcli\tAsynchronous HTTP processing thread started\n"),
              std::string::npos);
    EXPECT_NE(traced.find("httpcli\tAsynchronous HTTP processing thread finished\n"),
              std::string::npos);
}

TEST_F(ProcessorTest, AnIdleLoopSleepsUntilWorkArrives)
{
    LoopbackHttpServer server(
        [](const http_test::ReceivedRequest&) { return Respond(200, "OK", {}, "x"); });
    StartLoop();
    Easy easy = EasyFor(server.Url("/"));
    Transfer(easy.get());
    auto ticks = [&] {
        int count = 0;
        for (const auto& line : services_.tracer.lines())
            count += line.text == "httpcli\ttick";
        return count;
    };
    // The pass that completed the transfer may still be ending.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int after_transfer = ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Equal counts show that the loop slept through the 300 ms; one that spun or woke on a shorter
    // timer would have added ticks.
    EXPECT_EQ(ticks(), after_transfer);
}

TEST_F(ProcessorTest, AUserImpersonatorIsUsedForEachNewBatch)
{
    http_test::UserImpersonatorDouble impersonator;
    // Has to be provided before StartLoop, so that the loop can find it when it starts.
    services_.locator.Provide(netloom::IUserImpersonator::interface_id, &impersonator);
    LoopbackHttpServer server(
        [](const http_test::ReceivedRequest&) { return Respond(200, "OK", {}, "x"); });
    StartLoop();
    Easy first = EasyFor(server.Url("/1"));
    Transfer(first.get());
    Easy second = EasyFor(server.Url("/2"));
    Transfer(second.get());
    StopLoop();
    // The second transfer is added only after the first was completed and let go, so the two
    // cannot fall into one batch.
    EXPECT_GE(impersonator.impersonations(), 2);
    // Every impersonation but the first was reverted before the next; the last at the end.
    EXPECT_EQ(impersonator.impersonations(), impersonator.reverts());
    const std::string traced = services_.tracer.joined();
    EXPECT_NE(traced.find("httpcli\tToken provider is available\n"), std::string::npos);
    EXPECT_NE(traced.find("httpcli\tAsynchronous HTTP processing thread has been successfully "
                          "impersonated\n"),
              std::string::npos);
    services_.locator.Forget(netloom::IUserImpersonator::interface_id);
    // The count is read after both the locator and the processor have let go, so anything above
    // zero would be a leaked reference.
    processor_ = nullptr;
    EXPECT_EQ(impersonator.refs(), 0u);
}

TEST_F(ProcessorTest, AFailedImpersonationIsTracedWithItsSpelling)
{
    http_test::UserImpersonatorDouble impersonator;
    impersonator.set_failure(orx::eAccessDenied);
    services_.locator.Provide(netloom::IUserImpersonator::interface_id, &impersonator);
    LoopbackHttpServer server(
        [](const http_test::ReceivedRequest&) { return Respond(200, "OK", {}, "x"); });
    StartLoop();
    Easy easy = EasyFor(server.Url("/"));
    // A failed impersonation does not stop the loop: the transfer still runs and gets its 200.
    EXPECT_EQ(Transfer(easy.get()).status, 200);
    StopLoop();
    bool traced = false;
    // The text is compared whole, so the spelling in the processor and the one here have to change
    // together. The level counts too: a match below error level leaves `traced` false.
    for (const auto& line : services_.tracer.lines())
        if (line.text == "httpcli\tAsynchronous HTTP processing thread failed to imperonate")
            traced = line.level == orx::kTraceError;
    EXPECT_TRUE(traced);
    services_.locator.Forget(netloom::IUserImpersonator::interface_id);
}

TEST_F(ProcessorTest, StoppingCompletesQueuedTransfersAsCancelledLastQueuedFirst)
{
    // The server reads the requests but never answers, so the transfers can end only through Stop.
    LoopbackHttpServer server([](const http_test::ReceivedRequest&) { return http_test::NoAnswer(); });
    StartLoop();
    Easy easies[3] = {EasyFor(server.Url("/a")), EasyFor(server.Url("/b")),
                      EasyFor(server.Url("/c"))};
    // Each completion is held by pointer: the processor keeps its address, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<RecordingCompletion>> completions;
    for (int i = 0; i < 3; ++i) {
        completions.push_back(std::make_unique<RecordingCompletion>(i, &log_, &log_mutex_));
        ASSERT_EQ(processor_->AddRequest(easies[i].get(), completions.back().get()), orx::sOk);
    }
    // Waits until all three requests have reached the server, so that Stop meets transfers under
    // way.
    ASSERT_TRUE(orx_test::PollUntil([&] { return server.requests().size() == 3; }));
    StopLoop();
    const auto done = calls();
    ASSERT_EQ(done.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The ids are the order of adding, so the log must read 2, 1, 0.
        EXPECT_EQ(done[static_cast<std::size_t>(i)].id, 2 - i);
        EXPECT_EQ(done[static_cast<std::size_t>(i)].result, orx::eOperationCancelled);
    }
    for (const auto& completion : completions)
        EXPECT_EQ(completion->refs(), 0u);
}

TEST_F(ProcessorTest, AddingAfterStopThrowsAndTakesNoReference)
{
    StartLoop();
    StopLoop();
    // No server is needed behind this address, as the call has to throw before a transfer starts.
    Easy easy = EasyFor("http://127.0.0.1:9/");
    RecordingCompletion completion(1, &log_, &log_mutex_);
    EXPECT_THROW(processor_->AddRequest(easy.get(), &completion), orx::CheckFailedException);
    // A refused request never completes, so a reference taken for it would never be released.
    EXPECT_EQ(completion.refs(), 0u);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ProcessorTest, StopBeforeTheLoopEverRanReturnsAtOnce)
{
    // No loop exists that could report its end; a Stop that waited for one would hang here. The
    // fixture's destructor then calls Stop once more.
    processor_->Stop();
    EXPECT_TRUE(calls().empty());
}

TEST_F(ProcessorTest, RemovingCompletesOnTheCallersThreadAndUnknownHandlesAreIgnored)
{
    LoopbackHttpServer server([](const http_test::ReceivedRequest&) { return http_test::NoAnswer(); });
    StartLoop();
    Easy unknown = EasyFor(server.Url("/unknown"));
    // The handle was never added: the call must return without completing anything.
    processor_->RemoveRequest(unknown.get());
    EXPECT_TRUE(calls().empty());

    Easy easy = EasyFor(server.Url("/held"));
    RecordingCompletion completion(7, &log_, &log_mutex_);
    ASSERT_EQ(processor_->AddRequest(easy.get(), &completion), orx::sOk);
    // The request has to be on the wire first, so that the removal hits a transfer in progress.
    ASSERT_TRUE(orx_test::PollUntil([&] { return server.requests().size() == 1; }));
    processor_->RemoveRequest(easy.get());
    // Completed before RemoveRequest returned; the loop takes the handle out of libcurl and
    // lets go of the completion at its next turn.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].result, orx::eOperationCancelled);
    // The handle is no longer known now, so a second removal must not complete the request again.
    processor_->RemoveRequest(easy.get());
    EXPECT_EQ(calls().size(), 1u);
    // Also keeps `easy` and `completion`, both locals, alive until the loop has finished with
    // them.
    EXPECT_TRUE(orx_test::PollUntil([&] { return completion.refs() == 0; }));
}

TEST_F(ProcessorTest, AProxyRefusingConnectWithAnErrorStatusCountsAsAnAnswer)
{
    LoopbackHttpServer proxy([](const http_test::ReceivedRequest& request) {
        EXPECT_EQ(request.method, "CONNECT");
        return Respond(407, "Proxy Authentication Required",
                       {"Proxy-Authenticate: Basic realm=\"test\""});
    });
    StartLoop();
    // An https URL makes libcurl ask the proxy for a tunnel with CONNECT. The 407 ends the attempt
    // there, so the origin, whose name is left to the proxy, need not exist.
    Easy easy = EasyFor("https://origin.invalid/");
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, ("127.0.0.1:" + std::to_string(proxy.port())).c_str());
    const CompletionCall call = Transfer(easy.get());
    // The receive error is turned into sOk because the CONNECT was answered with a status from 400
    // to 599; the caller sees that 407 as the answer.
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.status, 407);
    EXPECT_NE(services_.tracer.joined().find(
                  ": special case for CURLE_RECV_ERROR & HTTP 4XX/5XX after CONNECT; code = 407"),
              std::string::npos);
}

TEST_F(ProcessorTest, AReceiveErrorAfterASuccessfulConnectIsUnexpected)
{
    LoopbackHttpServer proxy([](const http_test::ReceivedRequest& request) {
        if (request.method == "CONNECT") {
            Reply established;
            established.bytes = "HTTP/1.1 200 Connection established\r\n\r\n";
            // The connection must stay open, because the request that follows comes through it and
            // is the one to be reset.
            established.after = Reply::After::kKeepOpen;
            return established;
        }
        Reply reset;
        reset.after = Reply::After::kReset;
        return reset;
    });
    StartLoop();
    Easy easy = EasyFor("http://origin.invalid/");
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, ("127.0.0.1:" + std::to_string(proxy.port())).c_str());
    // Forces a CONNECT for a plain http URL too, so the test gets a tunnel without needing TLS.
    curl_easy_setopt(easy.get(), CURLOPT_HTTPPROXYTUNNEL, 1L);
    const CompletionCall call = Transfer(easy.get());
    // The status is still that of the CONNECT. As 200 lies outside 400 to 599, the error is not
    // taken for an answer, unlike the 407 in the test before.
    EXPECT_EQ(call.result, orx::eUnexpected);
    EXPECT_EQ(call.status, 200);
}

TEST_F(ProcessorTest, ATimeOutInCurlIsAnOperationTimeOut)
{
    LoopbackHttpServer server([](const http_test::ReceivedRequest&) { return http_test::NoAnswer(); });
    StartLoop();
    Easy easy = EasyFor(server.Url("/"));
    // libcurl's own limit for the whole transfer; it fires because the server stays silent. The 28
    // in the trace is CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 200L);
    const CompletionCall call = Transfer(easy.get());
    EXPECT_EQ(call.result, orx::eOperationTimeout);
    EXPECT_NE(services_.tracer.joined().find(" curl returned: 28\n"), std::string::npos);
}

TEST_F(ProcessorTest, ARefusedConnectionIsConnectFailed)
{
    StartLoop();
    Easy easy = EasyFor("http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/");
    // libcurl reports 7, CURLE_COULDNT_CONNECT, which has a row of its own in the mapping.
    EXPECT_EQ(Transfer(easy.get()).result, netloom::eHttpConnectFailed);
}

// Host programs such as mail servers hold many descriptors: the loop waits on sockets of any
// number.
TEST_F(ProcessorTest, TransfersWorkOnDescriptorsAbove1024)
{
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The filler below goes up to 1100, and the server and the transfer need some descriptors
    // beyond that.
    if (limit.rlim_max < 1200)
        GTEST_SKIP() << "the hard descriptor limit is below 1200";
    const rlimit before = limit;
    // Only the soft limit is changed, which a process may do without privileges up to the hard
    // one. A hard limit of 2000 gives 2000, one of 65536 gives 4096.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    // dup returns the lowest free number, so the loop fills the gaps from below until every number
    // under 1100 is taken. Sockets opened from here on lie above 1023, the last number that
    // select's usual fd_set can hold.
    for (int fd = dup(0); fd >= 0 && fd < 1100; fd = dup(0))
        filler.push_back(fd);
    // Made after the filler, so that the server's own sockets get high numbers too.
    LoopbackHttpServer server(
        [](const http_test::ReceivedRequest&) { return Respond(200, "OK", {}, "high"); });
    StartLoop();
    Easy easy = EasyFor(server.Url("/"));
    const CompletionCall call = Transfer(easy.get());
    EXPECT_EQ(call.result, orx::sOk);
    EXPECT_EQ(call.status, 200);
    StopLoop();
    for (int fd : filler)
        close(fd);
    // The limit belongs to the whole process and would otherwise carry over into later tests.
    // Lowering it does not close the descriptors that are still open above it.
    setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
