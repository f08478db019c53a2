/*
 * Loads a reputation module at run time and asks its engine for a verdict on one address at a
 * time. The constructor goes from library to exported entry point to factory to engine, and each
 * step needs the one before it; a failure throws with a code and a message. Check then sends a
 * single-item request, translates the module's result code, and turns the verdict into status,
 * rating and error fields of the caller's CheckResult.
 */
#include "zafsdk/source/ip_reputation.h"

#include <dlfcn.h>

#include "orx/dl.h"
#include "orx/exception.h"
#include "orx/iobject_factory.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kIpReputationSource = "ip_reputation";
constexpr const char16_t* kModuleFile = u"librepscope.so";
constexpr const char* kModuleFileUtf8 = "librepscope.so";
constexpr const char* kFactoryExport = "orxGetObjectFactory";

// What the module is told about the calling application.
repscope::ApplicationInfo SdkApplicationInfo()
{
    repscope::ApplicationInfo info;
    const std::uint32_t words[8] = {54945, 0, 6, 0, 0, 0, 313, 0};
    std::copy(std::begin(words), std::end(words), info.words);
    info.sendStatistics = false;
    return info;
}

[[noreturn]] void Fail(std::int32_t line, orx::result_t code, const char* message)
{
    throw orx::CheckResultFailedException(kIpReputationSource, line, code) << message;
}

// The module's failures as the SDK reports them; other codes pass unchanged.
orx::result_t MappedCheckFailure(orx::result_t result)
{
    // The switch works on the unsigned value because labels such as 0xA1210004 do not fit in a
    // signed 32-bit integer.
    switch (static_cast<std::uint32_t>(result)) {
    case 0x21210001u:
        return orx::eOperationTimeout;
    case 0xA1210002u:
        return orx::eNotInitialized;
    case 0xA1210003u:
    case 0xA1210005u:
        return orx::eInvalidArg;
    case 0xA1210004u:
        return orx::eOutOfMemory;
    case 0xA12100FFu:
        return orx::eUnspecifiedError;
    default:
        // Success codes are flattened to sOk, while failures not listed above keep their own
        // value.
        return orx::Failed(result) ? result : orx::sOk;
    }
}

}  // namespace

// Being a member of its own, the module is closed even when the client's constructor throws:
// ~IpReputationClient does not run then, but finished members are destroyed in reverse order,
// engine_ before module_. Keep that declaration order.
IpReputationClient::Module::~Module()
{
    if (handle)
        ::dlclose(handle);
}

IpReputationClient::IpReputationClient(orx::IServiceLocator* locator, const EngineSettings& settings)
    : settings_(settings)
{
    // The raw store through Ref() takes no reference itself, so one is added by hand for locator_
    // to own. The locator must not be null.
    locator->AddRef();
    *locator_.Ref() = locator;
    const orx::dl::Result opened = orx::dl::Open(&module_.handle, orx::string_t(kModuleFile));
    if (opened.code != 0)
        Fail(24, opened.ToResultCode(), "Failed to load IP reputation engine");
    ::dlerror();
    const auto get_factory =
        reinterpret_cast<orx::ObjectFactoryEntry>(::dlsym(module_.handle, kFactoryExport));
    if (!get_factory)
        throw orx::CheckResultFailedException(kIpReputationSource, 28, orx::ePlatformError)
            << "Failed to find " << kFactoryExport << " in " << kModuleFileUtf8;
    // Local to the constructor body, so unwinding releases the factory before module_ closes the
    // library that holds its code.
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::result_t result =
        get_factory(locator_.get(), repscope::kReputationEngineClassId, factory.Ref());
    // A success code with a null pointer counts as a failure too; eUnexpected replaces the code
    // then, so that the exception does not carry a success value.
    if (orx::Failed(result) || !factory)
        Fail(33, orx::Failed(result) ? result : orx::eUnexpected,
             "Failed to create IP reputation engine factory");
    result = factory->CreateInstance(locator_.get(), repscope::IReputationEngine::interface_id,
                                     reinterpret_cast<void**>(engine_.Ref()));
    if (orx::Failed(result) || !engine_)
        Fail(36, orx::Failed(result) ? result : orx::eUnexpected,
             "Failed to create an instance of IP reputation engine");
    const repscope::ApplicationInfo info = SdkApplicationInfo();
    result = engine_->Init(&info);
    if (orx::Failed(result))
        Fail(45, result, "Failed tot initialize IP reputation engine");
}

IpReputationClient::~IpReputationClient()
{
    // The engine's code lives in the module: it goes before the module closes.
    engine_.reset();
}

void IpReputationClient::Check(const char* address, CheckResult& result) const
{
    orx::vector_t<repscope::ReputationRequestItem> items;
    repscope::ReputationRequestItem item;
    item.type = repscope::kItemIpv4Address;
    item.text = orx::string8_t(address);
    items.push_back(item);
    // Starting from kVerdictNone means that a successful call which writes no verdict ends as
    // ERROR below, not as a clean address.
    std::int32_t verdict = repscope::kVerdictNone;
    const orx::result_t checked = engine_->Check(&items, settings_.timeout_ms, &verdict);
    const orx::result_t failure = MappedCheckFailure(checked);
    // Thrown before the result is touched, so a failed check leaves the caller's result as it was.
    if (orx::Failed(failure))
        throw orx::CheckResultFailedException(kIpReputationSource, 88, failure);
    result.detection_technology = "IP reputation";
    switch (verdict) {
    case repscope::kVerdictSpam:
        result.AddServiceHeader("spam ip-address");
        result.status = SPAM;
        result.rating = 100;
        break;
    // Probable spam is reported exactly like an undetected address; just kVerdictSpam gives SPAM,
    // rating 100 and the service header.
    case repscope::kVerdictProbableSpam:
    case repscope::kVerdictNotDetected:
        result.status = NOT_SPAM;
        result.rating = 0;
        break;
    case repscope::kVerdictNone:
        result.status = ERROR;
        result.error = ZAF_E_FAILED;
        break;
    default:
        break;
    }
}

}  // namespace zafsdk
