#include "processor_facade.h"

#include <memory>
#include <utility>

#include "orx/exception.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/thread_pool_settings.h"
#include "orx/trace_message.h"
#include "request_identity.h"

namespace netloom {

namespace {

constexpr const char* kFacadeSource = "http_client/processor_facade";
constexpr std::int32_t kCurlInitLine = 27;
constexpr std::int32_t kProcessorLine = 31;
constexpr std::int32_t kBackendManagerLine = 34;
constexpr std::int32_t kTransferPoolLine = 43;
constexpr std::int32_t kProcessorTaskLine = 45;
constexpr std::int32_t kFacadeManagerLine = 79;
constexpr std::int32_t kTaskPoolLine = 88;

// curl_global_init's flags: everything.
constexpr long kCurlGlobalAll = 3;

// A pool of the thread manager: no thread kept, no queue limit, created without waiting.
orx::objptr_t<orx::IThreadPool2> CreatePool(orx::IServiceLocator* locator,
                                            std::uint32_t maximum_threads,
                                            std::int32_t manager_line, std::int32_t pool_line)
{
    orx::objptr_t<orx::IThreadPool2Factory> manager;
    const orx::result_t found = orx::LookUpService(locator, manager);
    if (orx::Failed(found))
        throw orx::GetInterfaceException(orx::IThreadPool2Factory::interface_id, kFacadeSource,
                                         manager_line, found);
    orx::Check(manager != nullptr, kFacadeSource, manager_line);
    const orx::ThreadPoolSettings settings = {0, maximum_threads, 0xFFFFFFFFu, 0, true};
    orx::objptr_t<orx::IThreadPool2> pool;
    orx::ThrowIfFailed(manager->CreateThreadPool2(&settings, nullptr, pool.Ref()), kFacadeSource,
                       pool_line);
    return pool;
}

// The processor's loop on the back end's pool. It keeps libcurl's global state until the loop
// has ended, also when the back end goes first, from inside the loop.
class ProcessorLoop : public orx::IRunnable {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::SimpleObjectFactory;

    orx::result_t Run(std::int32_t context) override { return processor_->Run(context); }

protected:
    ProcessorLoop(std::shared_ptr<CurlGlobalHolder> curl_global, orx::IRunnable* processor)
        : curl_global_(std::move(curl_global)), processor_(processor)
    {
    }
    ~ProcessorLoop() = default;

private:
    // Released after the processor.
    std::shared_ptr<CurlGlobalHolder> curl_global_;
    orx::objptr_t<orx::IRunnable> processor_;
};

}  // namespace

CurlGlobalHolder::CurlGlobalHolder(orx::ITracer* tracer)
{
    const CURLcode code = curl_global_init(kCurlGlobalAll);
    if (code != CURLE_OK) {
        ORX_TRACE(tracer, orx::kTraceError)
            << kHttpTraceTag
            << "Can not create HttpClientFactory: curl initialization failed with code "
            << static_cast<int>(code);
        throw orx::RuntimeError(kFacadeSource, kCurlInitLine)
            << "Failed to initialize curl library";
    }
}

HttpProcessingBackend::HttpProcessingBackend(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), curl_global_(std::make_shared<CurlGlobalHolder>(GetTracer()))
{
    processor_ = orx::objptr_t<orx::Object<AsyncHttpRequestProcessor, orx::LocatorObjectFactory>>();
    *processor_.Ref() = orx::LocatorObjectFactory::New<AsyncHttpRequestProcessor>(locator);
    orx::Check(processor_ != nullptr, kFacadeSource, kProcessorLine);
    pool_ = CreatePool(locator, 1, kBackendManagerLine, kTransferPoolLine);
    orx::objptr_t<orx::IRunnable> loop;
    *loop.Ref() = orx::SimpleObjectFactory::New<ProcessorLoop>(curl_global_, processor_.get());
    orx::ThrowIfFailed(pool_->AddTask(loop.get(), nullptr), kFacadeSource, kProcessorTaskLine);
}

// Let go from inside a completion, on the loop's own thread, the loop ends after this round
// and the pool waits for nothing else.
HttpProcessingBackend::~HttpProcessingBackend()
{
    processor_->Stop();
    pool_->WaitForAllTasks();
    processor_ = nullptr;
    pool_ = nullptr;
    curl_global_.reset();
}

orx::result_t HttpProcessingBackend::AddRequest(CURL* easy, IHttpRequestCompletion* completion)
{
    return processor_->AddRequest(easy, completion);
}

void HttpProcessingBackend::RemoveRequest(CURL* easy) { processor_->RemoveRequest(easy); }

HttpProcessorFacade::HttpProcessorFacade(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), pool_(CreatePool(locator, 6, kFacadeManagerLine, kTaskPoolLine))
{
}

// Let go from inside one of its tasks, the pool waits for the others only.
HttpProcessorFacade::~HttpProcessorFacade()
{
    pool_->WaitForAllTasks();
    pool_ = nullptr;
}

orx::result_t HttpProcessorFacade::AddTask(orx::IRunnable* task, orx::IAsyncOperation** handle)
{
    if (!task)
        return orx::eInvalidArg;
    return pool_->AddTask(task, handle);
}

}  // namespace netloom
