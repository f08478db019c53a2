// What the transfer engine's tests share: a locator with a counting allocator, a capturing
// tracer and the services module's real thread pools; the engine's processing objects over it;
// and doubles of a request's owner, of a caller's callback and of a completion.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_request.h"
#include "netloom/ihttp_request_callback.h"
#include "orx/objptr.h"
#include "orx_test/gate.h"
#include "orx_test/loaded_module.h"
#include "processor_facade.h"
#include "orx_test/stack_object.h"

namespace http_test {

// ModuleServices with the thread pool factory of the services module (service 0xFE5341D4).
class TransferServices : public orx_test::ModuleServices {
public:
    TransferServices();
};

using BackendPtr = orx::objptr_t<netloom::IHttpProcessingBackend>;
using FacadePtr = orx::objptr_t<netloom::IHttpTaskRunner>;
using RequestPtr = orx::objptr_t<netloom::HttpRequest::Made>;

// Made as the client factory makes them; what the making throws passes.
BackendPtr MakeBackend(orx::IServiceLocator* locator);
FacadePtr MakeFacade(orx::IServiceLocator* locator);

// The live-request list of a client.
class TestOwner final : public netloom::IHttpRequestOwner {
public:
    // A stand-in address: the handler's tests only compare it.
    netloom::IHttpClient* Client() override
    {
        return reinterpret_cast<netloom::IHttpClient*>(this);
    }
    void AddLiveRequest(netloom::HttpRequest* request) override;
    void RemoveLiveRequest(netloom::HttpRequest* request) override;
    // The host and port of `fixedProxy` (its credentials stay the test's).
    void GetFixedProxy(netloom::HttpProxySettings& settings) override;
    orx::objptr_t<netloom::IProxyAuthCallback> GetProxyAuthCallback() override
    {
        return proxyAuthCallback;
    }
    std::size_t live() const;

    netloom::HttpProxySettings fixedProxy;
    orx::objptr_t<netloom::IProxyAuthCallback> proxyAuthCallback;

private:
    mutable std::mutex mutex_;
    std::vector<orx::objptr_t<orx::IAsyncOperation>> requests_;
};

// A caller's callback that records what it was told and may act inside the call.
class RecordingCallback final : public orx_test::StackObject<netloom::IHttpRequestCallback, 0> {
public:
    orx::result_t OnSucceeded(const netloom::HttpRequestInfo* request,
                              const netloom::HttpResponseParams* response,
                              orx::IIO* body) override;
    orx::result_t OnFailed(const netloom::HttpRequestInfo* request,
                           orx::result_t result) override;

    // Runs inside the call, before it returns.
    std::function<void()> inside;
    orx_test::Gate returned;
    std::atomic<int> calls{0};
    std::atomic<bool> succeeded{false};
    orx::result_t failure = orx::sOk;
    std::uint16_t status = 0;
    std::string url;
    std::uint32_t request_type = 99;
    bool had_params = false;
};

// A completion of the processor's tests: records every OnComplete in a shared log.
struct CompletionCall {
    int id;
    orx::result_t result;
    std::uint16_t status;
    std::string address;
};

class RecordingCompletion final : public orx_test::StackObject<netloom::IHttpRequestCompletion> {
public:
    RecordingCompletion(int id, std::vector<CompletionCall>* log, std::mutex* log_mutex)
        : id_(id), log_(log), log_mutex_(log_mutex)
    {
    }
    orx::result_t OnComplete(orx::result_t result,
                             netloom::HttpResponseParams* response) override;
    orx_test::Gate completed;

private:
    const int id_;
    std::vector<CompletionCall>* const log_;
    std::mutex* const log_mutex_;
};

// The text of `text` as a framework string.
orx::string_t Wide(const std::string& text);
// A framework string of 8-bit text as a standard one.
inline std::string Narrow(const orx::string8_t& text) { return std::string(text.c_str(), text.size()); }

// Requests over a real back end and facade; at the end every service went back.
class RequestTest : public ::testing::Test {
protected:
    RequestTest();
    ~RequestTest() override;

    // A GET of `url` by the test's owner over the test's engine.
    netloom::HttpRequestSetup SetupFor(const std::string& url);
    RequestPtr Make(const netloom::HttpRequestSetup& setup);
    // Made, started and waited for.
    RequestPtr Run(const netloom::HttpRequestSetup& setup);
    std::string Traced() const { return services_.tracer.joined(); }

    TransferServices services_;
    TestOwner owner_;
    BackendPtr backend_;
    FacadePtr facade_;
};

}  // namespace http_test
