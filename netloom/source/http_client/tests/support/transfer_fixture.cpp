/*
 * Gives the request tests their surroundings: a service locator with real thread pools, a backend
 * and a facade made on it, and an owner and callbacks that record what a request tells them.
 * RequestTest ties these together: SetupFor fills a setup with them, Make creates a request from
 * it and Run also starts it and waits. The callbacks arrive while the test may be waiting, so they
 * record first and open a gate last. When a test ends, the fixture drops its own objects and
 * expects every service reference and memory block to be returned.
 */
#include "transfer_fixture.h"

#include <algorithm>

#include "orx/iroot_service_locator.h"
#include "orx/ithread_pool2_factory.h"
#include "test_paths.h"

namespace http_test {

namespace {

// The services module and its root locator, for the whole test program.
orx::IObject* SharedThreadPoolFactory()
{
    // Never deleted, so the module stays loaded while its pool threads may still run its code.
    static orx_test::LoadedModule* module = new orx_test::LoadedModule(test_paths::kServicesModule);
    // Made once, on first use. A failure is remembered as well: every later call then returns null
    // without trying again.
    static orx::IObject* factory = [] () -> orx::IObject* {
        if (!module->loaded())
            return nullptr;
        orx::objptr_t<orx::IObjectFactory> locator_factory;
        if (orx::Failed(module->GetObjectFactory(nullptr, 0x27C14243, locator_factory.Ref())))
            return nullptr;
        orx::IServiceLocator* locator = nullptr;
        if (orx::Failed(locator_factory->CreateInstance(
                nullptr, orx::IServiceLocator::interface_id, reinterpret_cast<void**>(&locator))))
            return nullptr;
        void* pools = nullptr;
        // Both stay for the program: the pools' threads outlive any one test.
        if (orx::Failed(locator->GetInterface(orx::IThreadPool2Factory::interface_id, 0, &pools)))
            return nullptr;
        // The void pointer has to be cast to the interface that was asked for before it can
        // convert to IObject.
        return static_cast<orx::IThreadPool2Factory*>(pools);
    }();
    return factory;
}

}  // namespace

TransferServices::TransferServices()
{
    locator.Provide(orx::IThreadPool2Factory::interface_id, SharedThreadPoolFactory());
}

BackendPtr MakeBackend(orx::IServiceLocator* locator)
{
    // The new object's pointer is written straight into the smart pointer, which takes over its
    // reference without adding one.
    BackendPtr backend;
    *backend.Ref() = orx::LocatorObjectFactory::New<netloom::HttpProcessingBackend>(locator);
    return backend;
}

FacadePtr MakeFacade(orx::IServiceLocator* locator)
{
    FacadePtr facade;
    *facade.Ref() = orx::LocatorObjectFactory::New<netloom::HttpProcessorFacade>(locator);
    return facade;
}

void TestOwner::AddLiveRequest(netloom::HttpRequest* request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // RemoveLiveRequest compares pointers after the same cast, so both must go through
    // IAsyncOperation.
    requests_.emplace_back(static_cast<orx::IAsyncOperation*>(request));
}

void TestOwner::RemoveLiveRequest(netloom::HttpRequest* request)
{
    // Declared before the lock so that it is destroyed after the unlock: dropping the last
    // reference may destroy the request, and that must not happen while mutex_ is held.
    orx::objptr_t<orx::IAsyncOperation> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(requests_.begin(), requests_.end(), [&](const auto& held) {
        return held.get() == static_cast<orx::IAsyncOperation*>(request);
    });
    if (found != requests_.end()) {
        gone = std::move(*found);
        requests_.erase(found);
    }
}

void TestOwner::GetFixedProxy(netloom::HttpProxySettings& settings)
{
    // Only host and port are written; the other settings keep the caller's values.
    settings.Host = fixedProxy.Host;
    settings.Port = fixedProxy.Port;
}

std::size_t TestOwner::live() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

orx::result_t RecordingCallback::OnSucceeded(const netloom::HttpRequestInfo* request,
                                             const netloom::HttpResponseParams* response,
                                             orx::IIO*)
{
    ++calls;
    succeeded = true;
    status = response->StatusCode;
    url = std::string(request->Url.begin(), request->Url.end());
    request_type = request->RequestType;
    had_params = request->RequestParams.get() != nullptr;
    if (inside)
        inside();
    // Opened last, so a test that waited for the gate finds the fields filled and `inside`
    // finished.
    returned.Open();
    return orx::sOk;
}

orx::result_t RecordingCallback::OnFailed(const netloom::HttpRequestInfo* request,
                                          orx::result_t result)
{
    ++calls;
    failure = result;
    // Narrows each unit to one char, which keeps an ASCII URL intact.
    url = std::string(request->Url.begin(), request->Url.end());
    if (inside)
        inside();
    returned.Open();
    return orx::sOk;
}

orx::result_t RecordingCompletion::OnComplete(orx::result_t result,
                                              netloom::HttpResponseParams* response)
{
    {
        // Several completions can share one log, hence the mutex from outside. It is released
        // before the gate opens, so a woken test can lock the log at once.
        std::lock_guard<std::mutex> lock(*log_mutex_);
        log_->push_back({id_, result, response->StatusCode,
                         std::string(response->ServerAddress.c_str(),
                                     response->ServerAddress.size())});
    }
    completed.Open();
    return orx::sOk;
}

RequestTest::RequestTest()
    : backend_(MakeBackend(&services_.locator)), facade_(MakeFacade(&services_.locator))
{
}

RequestTest::~RequestTest()
{
    // These were made with the locator and have to go before its references can fall to 0. The
    // test's own request pointers must be gone by now too.
    backend_ = nullptr;
    facade_ = nullptr;
    // The processor lets go of a completed request after the request ended: the last
    // references may still be on their way.
    EXPECT_TRUE(orx_test::PollUntil([&] {
        return services_.locator.refs() == 0 && services_.tracer.refs() == 0 &&
               services_.allocator.refs() == 0 && services_.allocator.live_blocks() == 0;
    }));
    services_.ExpectAllReleased();
}

netloom::HttpRequestSetup RequestTest::SetupFor(const std::string& url)
{
    netloom::HttpRequestSetup setup;
    setup.owner = &owner_;
    setup.url = Wide(url);
    // Plain pointers: the setup must not be used after the fixture is gone.
    setup.backend = backend_.get();
    setup.facade = facade_.get();
    return setup;
}

RequestPtr RequestTest::Make(const netloom::HttpRequestSetup& setup)
{
    return netloom::HttpRequest::Create(&services_.locator, setup);
}

RequestPtr RequestTest::Run(const netloom::HttpRequestSetup& setup)
{
    RequestPtr request = Make(setup);
    request->Start();
    // A failed wait is reported but does not end the test; the request is returned all the same.
    EXPECT_EQ(request->Wait(), orx::sOk);
    return request;
}

orx::string_t Wide(const std::string& text)
{
    orx::string_t wide;
    // Going through unsigned char avoids sign extension: the byte 0xE9 becomes 0x00E9, not 0xFFE9.
    // UTF-8 is not decoded, so a two-byte character gives two units.
    for (char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

}  // namespace http_test
