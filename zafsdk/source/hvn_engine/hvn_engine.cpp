/*
 * Connects the cloud client facade to the SDK and folds its answers for single URLs into one
 * verdict for a scan. Construction runs in a fixed order: both modules, the cache, the URL
 * normaliser, the facade's services, the client and URL-reputation settings, then the clean task.
 * Shutdown takes the registrations back, stops the clean task and ends with StopRequests.
 * CheckUrls sends its request through the url_reputation_ object made on the way up. The flag
 * requests_stopped_ links the two sides: once StopRequests sets it, later checks return before
 * they reach the facade.
 */
#include "zafsdk/source/hvn_engine/hvn_engine.h"

#include <exception>

#include "netloom/iurl_normalizer.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/ishutdown.h"
#include "orx/query_interface_cast.h"
#include "orx/result_codes.h"
#include "orx/trace_message.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"

namespace zafsdk {

// The header's extern declaration gives this constant external linkage and repeats the size 26, so
// a change in length has to be made in both places. Every id in the interface lists of the
// permission provider and of services 10, 11 and 12 below appears here too.
const orx::clsid_t kHvnUnregisteredIds[26] = {
    0x70B61075, 0x2AF01C8C, 0x0F278645, 0x33CCE1BF, 0x850E5478, 0x4093CB38, 0x7A28F295,
    0x2BE8AB19, 0x2702A491, 0xA791CE78, 0x87E475AB, 0x4C28270D, 0xCCB43873, 0x3F35091B,
    0x6B8F57FD, 0x59B7B6F6, 0xEDE8B8B2, 0x0CB6A5C5, 0x15902EEC, 0x1290B372, 0x9EE11D29,
    0x2BCEB3A9, 0x54C65C74, 0xB280667A, 0xB231FC19, 0xC9801B67,
};

// The reverse of the order in which RegisterFacadeServices registers these factories: the
// permission provider goes in first and comes out last.
const orx::clsid_t kHvnRegisteredFactories[4] = {
    hvn_facade::kHvnService12ClassId,
    hvn_facade::kHvnService11ClassId,
    hvn_facade::kHvnService10ClassId,
    hvn_facade::kHvnPermissionProviderClassId,
};

namespace {

// One client object is registered under all six of these ids, so a lookup by any of them is meant
// to reach the same client_.
constexpr orx::iid_t kClientInterfaces[] = {0xAAC11FE1, 0xC439CE7A, 0xD5505930,
                                            0xA4F12C26, 0x32DE8FE2, 0x3B2D210D};
constexpr orx::iid_t kPermissionProviderInterfaces[] = {0x33CCE1BF};
constexpr orx::iid_t kService10Interfaces[] = {0xA791CE78, 0x87E475AB, 0x4C28270D, 0xCCB43873,
                                               0x6B8F57FD};
constexpr orx::iid_t kService11Interfaces[] = {0x2702A491, 0x2BE8AB19, 0x7A28F295, 0x4093CB38};
constexpr orx::iid_t kService12Interfaces[] = {0x850E5478};

// A class whose factory is registered before its object: its id and its interface list.
struct FactoryClass {
    // The two pointers form a half-open range into one of the constant arrays above. The struct
    // does not own the ids, and the arrays live as long as the module, so the pointers stay valid.
    orx::clsid_t class_id;
    const orx::iid_t* first;
    const orx::iid_t* last;
};

// N is deduced from the array, so the end pointer follows the list when ids are added or removed.
// For kService10Interfaces N is 5 and last points just past 0x6B8F57FD.
template <std::size_t N>
constexpr FactoryClass FactoryClassOf(orx::clsid_t class_id, const orx::iid_t (&ids)[N])
{
    return FactoryClass{class_id, ids, ids + N};
}

const char* VerdictName(std::uint8_t verdict)
{
    // The verdict is a raw byte from the facade, so a value outside the three known ones is
    // possible and gets a name of its own in the trace.
    switch (verdict) {
    case hvn_facade::kUrlUnknown: return "Unknown";
    case hvn_facade::kUrlGood: return "Good";
    case hvn_facade::kUrlBad: return "Bad";
    default: return "Unexpected";
    }
}

// A request cut short by its time-out or by the client's shut-down: no verdict.
void TraceTimedOut(orx::ITracer* tracer)
{
    // Only writes the trace line; the answer itself is made by CheckUrls, which calls this both
    // for a time-out and for a client already stopped.
    ORX_TRACE(tracer, orx::kTraceWarning)
        << "Timed out while sending request to url reputation service (hvn); will report "
           "'clean' result";
}

}  // namespace

std::uint32_t HvnEngine::RequestTimeoutSeconds(std::uint32_t timeout_ms)
{
    // Zero has to be caught first, or "no limit" would fall through to the shortest time-out, one
    // second. It becomes the largest 32-bit number of seconds instead.
    if (timeout_ms == hvn_facade::kNoTimeLimit)
        return 0xFFFFFFFF;
    // Whole seconds, rounded down but never to 0: 6000 gives 6, 1999 gives 1 and 500 gives 1.
    return timeout_ms > 1000 ? timeout_ms / 1000 : 1;
}

hvn_facade::HvnClientSettings HvnEngine::MakeClientSettings(const HvnEngineSettings& settings)
{
    hvn_facade::HvnClientSettings client;
    client.word_00 = 2;
    client.request_timeout_s = RequestTimeoutSeconds(settings.timeout_ms);
    client.word_3c = 4000;
    client.word_44 = 1;
    hvn_facade::HvnAttribute attribute;
    attribute.id = kHvnClientAttributeId;
    // The attribute goes out as four bytes, lowest first, whatever the byte order of the machine:
    // 0x11223344 is sent as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8)
        attribute.value.push_back(static_cast<std::uint8_t>(settings.client_attribute >> shift));
    client.attributes.push_back(attribute);
    return client;
}

HvnEngine::HvnEngine(orx::IServiceLocator* locator, const HvnEngineSettings& settings,
                     const char* facade_module)
    : services_(locator), settings_(settings), clean_task_(locator)
{
    // The modules are loaded outside the try block. If one fails to load nothing has been
    // registered yet, so the exception leaves directly and the members built so far are released.
    netloom_module_ = std::make_unique<qd_sdk::ServiceMaker>(kNetloomModuleName, locator);
    facade_module_ = std::make_unique<qd_sdk::ServiceMaker>(facade_module, locator);
    try {
        // The steps below depend on their order: the cache and the normaliser are registered
        // before any facade object is created, the configure steps need client_ and
        // url_reputation_ from CreateServices, and the clean task needs cache_.
        qd_sdk::ServiceMaker registry(locator);
        RegisterCache(registry);
        CreateServices(registry);
        ConfigureClient();
        ConfigureUrlReputation();
        StartCacheCleanTask();
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError, "Error initializing HVN engine: ");
        // The destructor does not run for an object whose constructor throws, so Shutdown is
        // called by hand here. The first failure is kept and rethrown, and a second one during the
        // clean-up is only traced and cannot replace it.
        const std::exception_ptr failure = std::current_exception();
        try {
            Shutdown();
        } catch (...) {
            orx::TraceCurrentException(tracer(), orx::kTraceError, "Error destroying hvn engine: ");
        }
        std::rethrow_exception(failure);
    }
}

HvnEngine::~HvnEngine()
{
    // An exception that left a destructor would end the process, so a failed shut-down is traced
    // and goes no further.
    try {
        Shutdown();
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError, "Error destroying hvn engine: ");
    }
}

void HvnEngine::RegisterCache(qd_sdk::ServiceMaker& registry)
{
    // With a size of 0, cache_ stays null and nothing is registered. Shutdown tests the same
    // setting before it removes the cache class, and the clean task accepts the null pointer.
    if (settings_.cache_size_bytes == 0)
        return;
    cache_ = HvnCache::Create(services_.GetServiceLocator(), settings_.cache_size_bytes);
    const orx::iid_t iid = hvn_facade::CacheIface::interface_id;
    // Register takes a half-open range of interface ids; a single id is passed as the range from
    // its address to one past it.
    registry.Register(&iid, &iid + 1, hvn_facade::kHvnCacheClassId,
                      static_cast<hvn_facade::CacheIface*>(cache_.get()));
}

void HvnEngine::CreateServices(qd_sdk::ServiceMaker& registry)
{
    {
        orx::objptr_t<netloom::IUrlNormalizer> normalizer;
        // The engine holds the normaliser only inside this block. Its own reference is dropped
        // once the object has been registered, before the facade's services are created.
        netloom_module_->Create(netloom_module_->entry(), netloom::kUrlNormalizerClassId,
                                normalizer.Ref());
        const orx::iid_t iid = netloom::IUrlNormalizer::interface_id;
        registry.Register(&iid, &iid + 1, netloom::kUrlNormalizerClassId, normalizer.get());
    }
    RegisterFacadeServices();
}

void HvnEngine::RegisterFacadeServices()
{
    qd_sdk::ServiceMaker& facade = *facade_module_;
    const orx::ObjectFactoryEntry entry = facade.entry();
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnService1Iid>>(
        entry, hvn_facade::kHvnService1ClassId);
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnService2Iid>>(
        entry, hvn_facade::kHvnService2ClassId);
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnService3Iid>>(
        entry, hvn_facade::kHvnService3ClassId);
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnService4Iid>>(
        entry, hvn_facade::kHvnService4ClassId);
    // Both transport factories share one interface id and differ only in their class ids, so a
    // caller has to tell them apart by class.
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnTransportFactoryIid>>(
        entry, hvn_facade::kHvnTransportFactoryAClassId);
    facade.CreateAndRegister<hvn_facade::IOpaqueService<hvn_facade::kHvnTransportFactoryIid>>(
        entry, hvn_facade::kHvnTransportFactoryBClassId);

    // Unlike the services above, the client and the URL-reputation object are created and
    // registered in two steps, because the engine keeps its own pointers to them for configuring,
    // requesting and shutting down.
    facade.Create(entry, hvn_facade::kHvnClientClassId, client_.Ref());
    facade.Register(std::begin(kClientInterfaces), std::end(kClientInterfaces),
                    hvn_facade::kHvnClientClassId, client_.get());

    facade.Create(entry, hvn_facade::kHvnUrlReputationClassId, url_reputation_.Ref());
    const orx::iid_t url_iid = hvn_facade::IHvnUrlReputation::interface_id;
    facade.Register(&url_iid, &url_iid + 1, hvn_facade::kHvnUrlReputationClassId,
                    url_reputation_.get());

    const FactoryClass factory_classes[] = {
        FactoryClassOf(hvn_facade::kHvnPermissionProviderClassId, kPermissionProviderInterfaces),
        FactoryClassOf(hvn_facade::kHvnService10ClassId, kService10Interfaces),
        FactoryClassOf(hvn_facade::kHvnService11ClassId, kService11Interfaces),
        FactoryClassOf(hvn_facade::kHvnService12ClassId, kService12Interfaces),
    };
    // For each class the factory is registered first and the object is then made and registered
    // under its whole interface list. A class added here also needs an entry in
    // kHvnRegisteredFactories, or Shutdown leaves its factory in place.
    for (const FactoryClass& made : factory_classes) {
        facade.RegisterFactory(entry, made.class_id);
        facade.CreateAndRegister(entry, made.first, made.last, made.class_id);
    }

    facade.CreateAndRegister<hvn_facade::IHvnClientFacade>(entry,
                                                           hvn_facade::kHvnClientFacadeClassId);
}

void HvnEngine::ConfigureClient()
{
    const hvn_facade::HvnClientSettings settings = MakeClientSettings(settings_);
    // client_ is held as a plain IObject, so each use asks it for the interface it needs: the
    // configuration here, IShutdown in StopRequests.
    const orx::objptr_t<hvn_facade::IHvnClientConfiguration> configuration =
        orx::query_interface_cast<hvn_facade::IHvnClientConfiguration>(client_.get());
    const orx::result_t configured = configuration->Configure(&settings);
    if (orx::Failed(configured))
        throw orx::CheckResultFailedException(kHvnEngineSource, __LINE__, configured);
}

void HvnEngine::ConfigureUrlReputation()
{
    const hvn_facade::UrlReputationSettings settings{{0, 1, 0, 0, 1, 1}};
    const orx::objptr_t<hvn_facade::IHvnUrlReputationSettings> configuration =
        orx::query_interface_cast<hvn_facade::IHvnUrlReputationSettings>(url_reputation_.get());
    // A refused setting throws, as in ConfigureClient, and so makes the whole construction fail
    // through the constructor's catch block.
    const orx::result_t applied = configuration->Apply(&settings);
    if (orx::Failed(applied))
        throw orx::CheckResultFailedException(kHvnEngineSource, __LINE__, applied);
}

void HvnEngine::StartCacheCleanTask()
{
    // The task is started even when there is no cache; it then gets a null pointer and its runs do
    // nothing. It works on the engine's cache, which is why clean_task_ is declared after cache_
    // and destroyed before it.
    const orx::objptr_t<HvnCacheCleanTask> task(
        new HvnCacheCleanTask(services_.GetServiceLocator(), cache_.get()));
    clean_task_.Start(task.get(), kHvnCacheCleanPeriodMs);
}

void HvnEngine::Shutdown()
{
    {
        // This also runs after a construction that failed half-way, so it may name ids that were
        // never registered.
        qd_sdk::ServiceMaker registry(services_.GetServiceLocator());
        for (const orx::clsid_t id : kHvnUnregisteredIds)
            registry.Unregister(id);
        if (settings_.cache_size_bytes != 0)
            registry.Unregister(hvn_facade::kHvnCacheClassId);
    }
    if (facade_module_)
        for (const orx::clsid_t id : kHvnRegisteredFactories)
            facade_module_->UnregisterFactory(facade_module_->entry(), id);
    // The clean task is stopped while the cache it works on is still held by cache_.
    clean_task_.Stop();
    StopRequests();
}

void HvnEngine::StopRequests() noexcept
{
    // The exchange sets the flag and returns its old value in one atomic step, so of several
    // callers only the first goes on to shut the client down. Without a client the flag is left
    // unset. It is set before the client's Shutdown call, so new checks already turn back while
    // that call is running.
    if (!client_ || requests_stopped_.exchange(true))
        return;
    try {
        const orx::objptr_t<orx::IShutdown> client =
            orx::query_interface_cast<orx::IShutdown>(client_.get());
        const orx::result_t stopped = client->Shutdown();
        if (orx::Failed(stopped))
            ORX_TRACE(tracer(), orx::kTraceWarning)
                << "Error shutting down HVN engine: " << ResultText{stopped};
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceWarning, "Error shutting down HVN engine: ");
    }
}

UrlReputationAnswer HvnEngine::CheckUrls(const std::vector<std::string>& urls)
{
    ORX_TRACE(tracer(), orx::kTraceDebug) << "Url-reputation (hvn): requesting info for "
                                          << static_cast<std::uint32_t>(urls.size()) << " urls";
    // A client that was shut down is not asked again: the request ends as one cut short by
    // the shut-down does.
    if (requests_stopped_.load()) {
        TraceTimedOut(tracer());
        return UrlReputationAnswer();
    }
    const hvn_facade::UrlReputationQuery empty;
    orx::vector_t<hvn_facade::UrlReputationQuery> queries;
    queries.reserve(static_cast<std::uint32_t>(urls.size()));
    for (const std::string& url : urls) {
        // Queries are added in the order of urls, and that index is later the only link between an
        // answer and its URL.
        hvn_facade::UrlReputationQuery query;
        query.url.assign(url.data(), static_cast<std::uint32_t>(url.size()));
        queries.push_back(std::move(query));
    }
    orx::vector_t<hvn_facade::UrlReputationAnswer> answers;
    const orx::result_t requested =
        url_reputation_->Request(&empty, &queries, settings_.timeout_ms, &answers);
    // A time-out is no error for the caller: it is traced, and the loop below still folds whatever
    // answers were delivered. Other failures throw.
    if (requested == orx::eOperationTimeout)
        TraceTimedOut(tracer());
    else if (orx::Failed(requested))
        throw orx::CheckResultFailedException(kHvnEngineSource, __LINE__, requested);

    // Two types share this name: the unqualified one is the SDK's single verdict for the whole
    // request, the hvn_facade one is the answer for one URL.
    UrlReputationAnswer verdict;
    for (std::uint32_t i = 0; i < answers.size(); ++i) {
        const hvn_facade::UrlReputationAnswer& answer = answers[i];
        // An answer beyond the last query has no URL to name and must not index queries. With two
        // URLs and three answers, the answer at index 2 is traced as an error and left out of the
        // verdict.
        if (i >= queries.size()) {
            ORX_TRACE(tracer(), orx::kTraceError)
                << "Url-reputation (hvn) returned more results than urls were requested";
            continue;
        }
        ORX_TRACE(tracer(), orx::kTraceInfo)
            << "Hvn returned *" << VerdictName(answer.verdict) << "* verdict for url '"
            << queries[i].url.c_str() << "'"
            << ", is_phishing=" << (answer.is_phishing ? "1" : "0")
            << " is_malware=" << (answer.is_malware ? "1" : "0") << ", ttl=" << answer.ttl;
        // Only bad answers without the skip mark count, although skipped ones are traced above.
        // The flags accumulate: one phishing URL and one malware URL give a verdict with both set,
        // and a bad URL with neither flag still sets found.
        if (answer.skip == 0 && answer.verdict == hvn_facade::kUrlBad) {
            verdict.found = true;
            verdict.phishing = verdict.phishing || answer.is_phishing != 0;
            verdict.malware = verdict.malware || answer.is_malware != 0;
        }
    }
    return verdict;
}

}  // namespace zafsdk
