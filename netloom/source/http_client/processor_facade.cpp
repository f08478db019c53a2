#include "processor_facade.h"

#include <utility>

#include "orx/exception.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/thread_pool_settings.h"
#include "orx/trace_message.h"
#include "request_identity.h"
#include "teardown_elsewhere.h"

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

// The facade whose task runs on this thread, for the last release that comes from such a task.
thread_local const HttpProcessorFacade* t_running_facade = nullptr;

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
    orx::ThrowIfFailed(pool_->AddTask(processor_.get(), nullptr), kFacadeSource,
                       kProcessorTaskLine);
}

HttpProcessingBackend::~HttpProcessingBackend()
{
    if (processor_->IsLoopThread()) {
        // Let go from inside a completion: the loop ends after this round, elsewhere.
        processor_->Stop();
        RunTeardownElsewhere([processor = std::move(processor_), pool = std::move(pool_),
                              curl = std::move(curl_global_)]() mutable {
            processor->Stop();
            pool->WaitForAllTasks();
            processor = nullptr;
            pool = nullptr;
            curl.reset();
        });
        return;
    }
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

// A task of the facade's pool, which marks its thread while it runs.
class HttpProcessorFacade::MarkedTask : public orx::IRunnable {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::SimpleObjectFactory;

    orx::result_t Run(std::int32_t context) override
    {
        const HttpProcessorFacade* outer = std::exchange(t_running_facade, facade_);
        const orx::result_t result = task_->Run(context);
        // What the task held goes while the thread is still marked.
        task_ = nullptr;
        t_running_facade = outer;
        return result;
    }

protected:
    MarkedTask(const HttpProcessorFacade* facade, orx::IRunnable* task)
        : facade_(facade), task_(task)
    {
    }
    ~MarkedTask() = default;

private:
    const HttpProcessorFacade* const facade_;
    orx::objptr_t<orx::IRunnable> task_;
};

HttpProcessorFacade::HttpProcessorFacade(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), pool_(CreatePool(locator, 6, kFacadeManagerLine, kTaskPoolLine))
{
}

HttpProcessorFacade::~HttpProcessorFacade()
{
    if (t_running_facade == this) {
        RunTeardownElsewhere([pool = std::move(pool_)]() mutable {
            pool->WaitForAllTasks();
            pool = nullptr;
        });
        return;
    }
    pool_->WaitForAllTasks();
    pool_ = nullptr;
}

orx::result_t HttpProcessorFacade::AddTask(orx::IRunnable* task, orx::IAsyncOperation** handle)
{
    if (!task)
        return orx::eInvalidArg;
    orx::objptr_t<orx::IRunnable> marked;
    *marked.Ref() = orx::SimpleObjectFactory::New<MarkedTask>(this, task);
    return pool_->AddTask(marked.get(), handle);
}

}  // namespace netloom
