/*
 * Sets up the two kinds of client factory and makes their clients. Initialize has to succeed
 * before CreateClient, because it fills the back end, the facade and either the proxy services or
 * the settings holder that a new client is given. The clients of one factory therefore work over
 * the same shared objects, and each also receives the factory itself. Exceptions end inside these
 * methods, where they are traced and turned into result codes.
 */
#include "http_client_factory.h"

#include "class_switches.h"
#include "client_impl.h"
#include "http_proxy_adapter.h"
#include "netloom/iproxy_provider.h"
#include "orx/class_table.h"
#include "orx/exception_mapping.h"
#include "orx/service_lookup.h"
#include "processor_facade.h"
#include "request_identity.h"

namespace netloom {

namespace {

// The shared processing objects of a factory's clients; what fails is traced and mapped.
orx::result_t MakeProcessingObjects(orx::IServiceLocator* locator, orx::ITracer* tracer,
                                    orx::objptr_t<IHttpProcessingBackend>& backend,
                                    orx::objptr_t<IHttpTaskRunner>& facade)
{
    // If the facade cannot be made, the back end stays in the factory's pointer, and the caller
    // learns of the failure only from the returned code.
    try {
        *backend.Ref() = orx::LocatorObjectFactory::New<HttpProcessingBackend>(locator);
        *facade.Ref() = orx::LocatorObjectFactory::New<HttpProcessorFacade>(locator);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(tracer, orx::kTraceError, kHttpTraceTag);
    }
}

// The new client's first reference passes to the caller, who has to release it. The cast picks the
// IHttpClient base, since the object has several interface bases at different addresses.
orx::result_t HandOut(HttpClient::Made* made, IHttpClient** client)
{
    *client = static_cast<IHttpClient*>(made);
    return orx::sOk;
}

constexpr orx::ClassRow kHttpClientClasses[] = {
    orx::ClassRowOf<HttpClientFactory>(kHttpClientFactoryClassId),
    orx::ClassRowOf<HttpClientFactoryWithSettings>(kHttpClientFactoryWithSettingsClassId),
};

}  // namespace

orx::result_t GetHttpClientObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                         orx::IObjectFactory** out)
{
    return orx::AskClassTable(kHttpClientClasses, locator, class_id, out);
}

orx::result_t HttpClientFactory::Initialize()
{
    // The proxy services come first, so a factory that has no source of proxies fails before any
    // processing object is made.
    const orx::result_t found = FindProxyServices();
    if (orx::Failed(found))
        return found;
    return MakeProcessingObjects(GetServiceLocator(), GetTracer(), backend_, facade_);
}

// Fills the provider and the prompts from one of two sources. The module's own provider wins, and
// the prompts are then looked up as separate services. Otherwise a single adapter over the SDK's
// provider serves as both provider and prompt, and the asynchronous prompt stays null.
orx::result_t HttpClientFactory::FindProxyServices()
{
    orx::IServiceLocator* locator = GetServiceLocator();
    if (orx::Succeeded(orx::LookUpService(locator, provider_))) {
        // Either prompt may be missing.
        orx::LookUpService(locator, prompt_);
        // Both lookup results are dropped on purpose: a missing prompt leaves a null pointer,
        // which clients accept.
        orx::LookUpService(locator, async_prompt_);
        return orx::sOk;
    }
    orx::objptr_t<IProxyProvider> sdk_provider;
    const orx::result_t found = orx::LookUpService(locator, sdk_provider);
    if (orx::Failed(found))
        return found;
    try {
        *provider_.Ref() = HttpProxyAdapter::Create(locator, sdk_provider.get());
        *prompt_.Ref() = nullptr;
        void* prompt = nullptr;
        // The prompt is another interface of the adapter just made. QueryInterface hands over a
        // reference of its own, so the pointer takes it through Ref() without adding a second one.
        if (orx::Succeeded(provider_->QueryInterface(IProxyAuthPrompt::interface_id, &prompt)))
            *prompt_.Ref() = static_cast<IProxyAuthPrompt*>(prompt);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClientFactory::CreateClient(IHttpClient** client)
{
    return CreateClient(kHttpClientFactoryClassId, client);
}

orx::result_t HttpClientFactory::CreateClient(std::uint32_t tag, IHttpClient** client)
{
    if (!client)
        return orx::eInvalidArg;
    try {
        // Plain pointers are enough here, because the client's constructor stores them in counted
        // pointers before this struct goes out of scope.
        ClientProxyServices services;
        services.provider = provider_.get();
        services.prompt = prompt_.get();
        services.asyncPrompt = async_prompt_.get();
        return HandOut(orx::LocatorObjectFactory::New<HttpClient>(
                           GetServiceLocator(), static_cast<IHttpClientFactory*>(this),
                           backend_.get(), facade_.get(), services, tag),
                       client);
    } catch (...) {
        // The caller's pointer is written only by HandOut, after the client exists, so on this
        // path it keeps its former value.
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClientFactory::SetProxySettings(const HttpProxySettings&)
{
    return orx::eInvalidState;
}

orx::result_t HttpClientFactory::SetProxyAuthCallback(IProxyAuthCallback*)
{
    return orx::eInvalidState;
}

orx::result_t HttpClientFactoryWithSettings::Initialize()
{
    try {
        // Creating the holder can throw when its lock cannot be made, so it has a try block of its
        // own; MakeProcessingObjects below catches for itself.
        settings_ = FactorySettingsHolder::Create(GetAllocator());
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
    return MakeProcessingObjects(GetServiceLocator(), GetTracer(), backend_, facade_);
}

orx::result_t HttpClientFactoryWithSettings::CreateClient(IHttpClient** client)
{
    if (!client)
        return orx::eInvalidArg;
    try {
        // The client gets the holder itself, not a copy of its contents, so a later
        // SetProxySettings on the factory changes what existing clients find there too.
        return HandOut(orx::LocatorObjectFactory::New<HttpClient>(
                           GetServiceLocator(), static_cast<IHttpClientFactory*>(this),
                           backend_.get(), facade_.get(), settings_.get()),
                       client);
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClientFactoryWithSettings::SetProxySettings(const HttpProxySettings& settings)
{
    try {
        // Copying the credentials may allocate and throw, hence the try block around a plain
        // forward.
        settings_->SetProxySettings(settings);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClientFactoryWithSettings::SetProxyAuthCallback(IProxyAuthCallback* callback)
{
    try {
        settings_->SetProxyAuthCallback(callback);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

}  // namespace netloom
