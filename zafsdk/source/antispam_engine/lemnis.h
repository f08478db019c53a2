// The Lemnis plugin that ships beside the scanning engine: created and started after the first
// database load, restarted after reloads when it asks for it, stopped at shut-down. Does nothing
// at all unless enabled.
#pragma once

#include <string>

#include "orx/iservice_locator.h"
#include "orx/locator_tracer_holder.h"
#include "orx/objptr.h"
#include "zaf_engine/engine_interfaces.h"
#include "zaf_loader/izaf_loader.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"

namespace zafsdk {

// The service under which the cloud reputation engine registers its TCP transport factory.
constexpr orx::iid_t kTcpTransportFactoryService = 0x89AAB616;
constexpr orx::iid_t kTcpTransportFactoryInterface = 0x6F7B3CCA;

class Lemnis {
public:
    Lemnis(orx::IServiceLocator* locator, const std::string& working_directory,
           zaf_engine::loader::IZafLoaderV2* loader, bool enabled);
    Lemnis(const Lemnis&) = delete;
    Lemnis& operator=(const Lemnis&) = delete;
    // Releases the plugin without stopping it.
    ~Lemnis() = default;

    // After each successful database load: the first call creates and starts the plugin;
    // later ones restart it when it says so. Plugin creation failures throw; start and restart
    // failures are traced.
    void Restart();
    // Traced, never thrown.
    void Stop();

private:
    void Create();
    void Start();
    orx::ITracer* tracer() const { return services_.GetTracer(); }

    orx::LocatorTracerHolder services_;
    EngineFolders folders_;
    bool enabled_;
    orx::objptr_t<zaf_engine::loader::IZafLoaderV2> loader_;
    using Holder = zaf_engine::loader::IZafObjectHolder<zaf_engine::zaf_engine554::IZAFLemnis>;

    // The plugin of the holder, which must be set.
    zaf_engine::zaf_engine554::IZAFLemnisSlots* plugin() const;

    orx::objptr_t<Holder> holder_;
    orx::objptr_t<orx::IObject> transport_factory_;
    zaf_engine::LemnisTransport transport_{nullptr, nullptr};
};

}  // namespace zafsdk
