/*
 * Runs the plugin's life cycle through a holder obtained from the loader. Restart is the entry
 * point: without a holder it creates and starts the plugin, otherwise it asks the plugin and, on a
 * yes, stops, releases, creates and starts again. `holder_` is the state that decides between
 * these paths. Create throws on failure, while Start and Stop only trace.
 */
#include "zafsdk/source/antispam_engine/lemnis.h"

#include "orx/exception.h"
#include "orx/trace_message.h"

namespace zafsdk {

namespace {

constexpr const char* kLemnisSource = "antispam_engine/lemnis";

}  // namespace

Lemnis::Lemnis(orx::IServiceLocator* locator, const std::string& working_directory,
               zaf_engine::loader::IZafLoaderV2* loader, bool enabled)
    : services_(locator), folders_(working_directory), enabled_(enabled), loader_(loader)
{
    // The lookup is made even when the plugin is disabled. A missing factory is no error: the
    // transport record then keeps its null pointers and the plugin uses its default.
    void* factory = nullptr;
    const orx::result_t found =
        locator->GetInterface(kTcpTransportFactoryService, kTcpTransportFactoryInterface, &factory);
    if (found == orx::sOk && factory) {
        *transport_factory_.Ref() = static_cast<orx::IObject*>(factory);
        // The record carries a plain pointer; `transport_factory_` is what holds the factory for
        // as long as this object lives.
        transport_.tcp_transport_factory = transport_factory_.get();
        ORX_TRACE(tracer(), orx::kTraceWarning)
            << "Lemnis constructor: successfully got tp::CLSID_TcpTransportFactory";
    } else {
        ORX_TRACE(tracer(), orx::kTraceWarning)
            << "Lemnis constructor: can't get tp::CLSID_TcpTransportFactory, use default";
    }
}

zaf_engine::zaf_engine554::IZAFLemnisSlots* Lemnis::plugin() const
{
    return static_cast<zaf_engine::zaf_engine554::IZAFLemnisSlots*>(holder_->Get());
}

void Lemnis::Create()
{
    if (!enabled_)
        return;
    const zaf_engine::loader::PluginBaseArgs args{folders_.database.c_str(), nullptr};
    // Stays local until the log level is set as well. If a step throws, `holder_` is still empty
    // and the next Restart tries the creation again.
    orx::objptr_t<Holder> holder;
    orx::ThrowIfFailed(loader_->CreateLemnis554Holder(&args, holder.Ref()), kLemnisSource, 61);
    auto* plugin = static_cast<zaf_engine::zaf_engine554::IZAFLemnisSlots*>(holder->Get());
    orx::ThrowIfFailed(plugin->SetLogLevel(ToEngineLogLevel(GetTraceLevel(tracer()))), kLemnisSource, 66);
    holder_ = holder;
}

void Lemnis::Start()
{
    if (!enabled_)
        return;
    ORX_TRACE(tracer(), orx::kTraceDebug) << "Lemnis: starting...";
    const zaf_engine::LemnisFolders folders{folders_.database, folders_.service, folders_.plugins};
    const orx::result_t started = plugin()->Start(&folders, &transport_);
    if (orx::Failed(started)) {
        ORX_TRACE(tracer(), orx::kTraceError)
            << "Lemnis is failed to start: " << ResultText{started}
            << ", second instance is possible";
        // The holder stays set after a failed start, so the next Restart asks this plugin and does
        // not create another.
        return;
    }
    ORX_TRACE(tracer(), orx::kTraceDebug) << "Lemnis: started";
}

void Lemnis::Stop()
{
    if (!enabled_ || !holder_)
        return;
    ORX_TRACE(tracer(), orx::kTraceDebug) << "Lemnis: stopping...";
    const orx::result_t stopped = plugin()->Stop();
    if (orx::Failed(stopped))
        ORX_TRACE(tracer(), orx::kTraceWarning)
            << "Lemnis: error stopping: " << ResultText{stopped};
    else
        ORX_TRACE(tracer(), orx::kTraceDebug) << "Lemnis: stopped.";
}

void Lemnis::Restart()
{
    if (!enabled_)
        return;
    if (!holder_) {
        Create();
        Start();
        return;
    }
    // Starts at 0, so a failed question that leaves it untouched counts as no restart.
    std::uint8_t needed = 0;
    const orx::result_t asked = plugin()->IsRestartNeeded(&needed);
    if (orx::Failed(asked))
        ORX_TRACE(tracer(), orx::kTraceError)
            << "Lemnis is failed to restart: " << ResultText{asked}
            << ", second instance is possible";
    ORX_TRACE(tracer(), orx::kTraceDebug)
        << "Lemnis: restart " << (needed ? "IS" : "is NOT") << " needed";
    if (!needed)
        return;
    Stop();
    // The old plugin is let go before the new one is created, so this object never holds two at
    // once.
    holder_.reset();
    Create();
    Start();
}

}  // namespace zafsdk
