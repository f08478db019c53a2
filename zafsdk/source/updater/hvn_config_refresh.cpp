/*
 * Reports a fixed set of configuration files as updated to the listener found through the locator,
 * then the component they belong to. The file names are resolved anew on each call, from the
 * updater's environment where it knows them and from built-in names otherwise.
 */
#include "zafsdk/source/updater/hvn_config_refresh.h"

#include "orx/iupdater_environment.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/service_lookup.h"
#include "orx/trace_message.h"
#include "updater_facade/update_module_interfaces.h"
#include "zafsdk/source/updater/update_settings.h"

namespace zafsdk {
namespace {

struct HvnFile {
    const char16_t* reference;
    const char16_t* fallback;
};

// The order here is the order of the returned names, and the row count must match the array size
// of 5.
constexpr HvnFile kHvnFiles[] = {
    {u"%HvnClntPackedConfigName%", u"hvn_client2.xms"},
    {u"%HvnClntConfigName%", u"hvn_client2.xml"},
    {u"%HvnClntKeysFileName%", u"hvncliwin32keys.dat"},
    {u"%HvnHlpPackedFileName%", u"hvn_helper.xms"},
    {u"%HvnHlpFileName%", u"hvn_helper.xml"},
};

template <class I>
orx::objptr_t<I> FindService(orx::IServiceLocator* locator)
{
    orx::objptr_t<I> service;
    orx::LookUpService(locator, service);
    return service;
}

}  // namespace

std::array<orx::string_t, 5> ResolveHvnConfigFileNames(orx::IServiceLocator* locator)
{
    const auto environment = FindService<orx::IUpdaterEnvironment>(locator);
    std::array<orx::string_t, 5> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const orx::string_t reference(kHvnFiles[i].reference);
        orx::string_t expanded;
        // An expansion equal to the reference means that nothing was substituted, so it counts as
        // unresolved; without an environment every name is its fallback.
        if (environment && orx::Succeeded(environment->ExpandString(reference.c_str(), expanded)) &&
            expanded != reference)
            names[i] = std::move(expanded);
        else
            names[i] = orx::string_t(kHvnFiles[i].fallback);
    }
    return names;
}

orx::result_t UpdateHVNConfig(orx::IServiceLocator* locator)
{
    orx::objptr_t<orx::ITracer> tracer;
    *tracer.Ref() = orx::GetInterface<orx::ITracer>(locator);
    ORX_TRACE(tracer.get(), orx::kTraceInfo) << "hvnclnt\tUpdateHVNConfig is called";

    const auto hub = FindService<IUpdateEventListener>(locator);
    if (!hub) {
        ORX_TRACE(tracer.get(), orx::kTraceInfo) << "hvnclnt\tError in UpdateHVNConfig";
        return orx::eUnspecifiedError;
    }

    orx::vector_t<UpdatedFileEntry> files;
    for (orx::string_t& name : ResolveHvnConfigFileNames(locator)) {
        UpdatedFileEntry& entry = files.emplace_back();
        entry.name = std::move(name);
        entry.kind = 1;
    }
    // The files go first: if the listener refuses them, the component is not reported and its
    // failure code is returned.
    const orx::result_t result = hub->OnFilesUpdated(&files);
    if (orx::Failed(result)) {
        ORX_TRACE(tracer.get(), orx::kTraceError) << "hvnclnt\tUpdateHVNConfig failed!!!";
        return result;
    }
    const orx::string_t component(u"HVN");
    hub->OnComponentUpdated(&component);
    // Hands on the listener's own success code for the files, which need not be sOk.
    return result;
}

}  // namespace zafsdk
