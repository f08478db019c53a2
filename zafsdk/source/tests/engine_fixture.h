// Engines made with the real services module and a tracing that captures every record of the
// engine's tracer, entered in the engine table as the C interface's creation enters its own, so
// that the tests reach them through the C interface by their handles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx_test/temp_folder.h"
#include "zafsdk/source/engine.h"
#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "orx_test/capturing_sink.h"
#include "orx/exception_mapping.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/zafsdk.h"
#include <memory>

namespace zafsdk_test {

// The options of engines under test: the built services module, capturing tracing.
zafsdk::EngineOptions TestEngineOptions();

// The texts of the records captured since the last ClearTrace, in order.
std::vector<std::string> TraceLines();
void ClearTrace();
// Whether a captured record reads exactly `line`.
bool Traced(const std::string& line);
// Whether some captured record contains `text`.
bool TraceMentions(const std::string& text);

// The engine under `handle` (its table holds it).
zafsdk::Engine& EngineOf(_zaf_engine_t handle);

// An in-process engine that records the trace settings it is handed.
class RecordingInprocEngine final : public zafsdk::InprocEngine {
public:
    void ApplyTraceSettings(const qd_sdk::TraceSettings& settings) override
    {
        applied.push_back(settings.level);
    }
    // Answers every address as a spam source, as the reputation client does.
    void CheckIpReputation(const char* address, zafsdk::CheckResult& result) override
    {
        checked_addresses.push_back(address);
        result.detection_technology = "IP reputation";
        result.status = SPAM;
        result.rating = 100;
        result.AddServiceHeader("spam ip-address");
    }
    // The scan calls are not this double's business.
    void ScanSync(const zafsdk::MessageSource&, zafsdk::CheckResult&) override { Refuse(); }
    std::uint32_t ScanAsync(zafsdk::Engine&, zafsdk::MessageLease&&, const zafsdk::AsyncCallback&,
                            orx::objptr_t<zafsdk::AsyncScanTask>&) override
    {
        Refuse();
        return 0;
    }
    void WaitAsyncScan(std::uint32_t, zafsdk::AsyncScanTask*) override { Refuse(); }
    void CancelAsyncScan(std::uint32_t, zafsdk::AsyncScanTask*) override { Refuse(); }
    void WaitAllAsyncScans() override { Refuse(); }
    void CancelAllAsyncScans(bool) override { Refuse(); }
    void ReloadBases() override { Refuse(); }
    void ScheduleAutoUpdate(std::uint32_t, const zafsdk::EventCallback&, orx::duration_t,
                            const std::string&, bool) override
    {
        Refuse();
    }
    std::vector<std::int32_t> applied;
    std::vector<std::string> checked_addresses;

private:
    static void Refuse() { throw orx::ResultCodeException("fixture", 1, orx::eNotImplemented); }
};

// A working and a databases directory in a fresh folder, and an engine made on them.
class EngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The engine of the process on the two directories (zafsdk::StartEngine), as a
    // _zaf_error_t; ZAF_E_ALREADY_INITIALIZED while one exists.
    virtual std::int32_t Create(_zaf_engine_t* out, const zafsdk::EngineOptions& options);
    zafsdk::Engine& engine() { return EngineOf(handle); }
    std::string folder_path(const std::string& name) const { return folder.File(name); }

    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("work");
    const std::string bases_dir = folder.File("bases");
    _zaf_engine_t handle = 0;
};

namespace detail {

inline orx_test::CapturingSink& Sink()
{
    static orx_test::CapturingSink sink;
    return sink;
}

inline std::size_t& TraceStart()
{
    static std::size_t start = 0;
    return start;
}

class CapturingTracing final : public zafsdk::EngineTracing {
public:
    qd_sdk::TraceSettings Start(orx::IServiceLocator* locator, void*) override
    {
        tracer_ = qd_sdk::GetEngineTracer(locator);
        tracer_->SetLevel(orx::kTraceAny);
        tracer_->SetSink(&Sink());
        return qd_sdk::TraceSettings();
    }
    void Watch(qd_sdk::TraceSettingsListener&) override {}
    void Stop() override {}
    ~CapturingTracing() override
    {
        if (tracer_)
            tracer_->SetSink(nullptr);
    }

private:
    orx::ITracer* tracer_ = nullptr;
};

inline std::unique_ptr<zafsdk::EngineTracing> MakeCapturingTracing()
{
    return std::make_unique<CapturingTracing>();
}

}  // namespace detail

inline zafsdk::EngineOptions TestEngineOptions()
{
    zafsdk::EngineOptions options;
    options.tracing = &detail::MakeCapturingTracing;
    options.services_module = orx::string_t(QD_SERVICE_MODULE);
    return options;
}

inline std::vector<std::string> TraceLines()
{
    std::vector<std::string> lines;
    const auto records = detail::Sink().records();
    for (std::size_t i = detail::TraceStart(); i < records.size(); ++i)
        lines.push_back(records[i].body);
    return lines;
}

inline void ClearTrace()
{
    detail::TraceStart() = detail::Sink().records().size();
}

inline bool Traced(const std::string& line)
{
    for (const std::string& traced : TraceLines())
        if (traced == line)
            return true;
    return false;
}

inline bool TraceMentions(const std::string& text)
{
    for (const std::string& traced : TraceLines())
        if (traced.find(text) != std::string::npos)
            return true;
    return false;
}

inline zafsdk::Engine& EngineOf(_zaf_engine_t handle)
{
    return *zafsdk::EngineTable.table.Find(handle);
}

inline void EngineTest::SetUp()
{
    ClearTrace();
    ASSERT_EQ(Create(&handle, TestEngineOptions()), ZAF_S_OK);
}

inline void EngineTest::TearDown()
{
    if (handle) {
        EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    }
}

inline std::int32_t EngineTest::Create(_zaf_engine_t* out, const zafsdk::EngineOptions& options)
{
    try {
        const zafsdk::EngineSlots::Handle made =
            zafsdk::StartEngine(options, working_dir, bases_dir, nullptr);
        if (made == 0)
            return ZAF_E_ALREADY_INITIALIZED;
        *out = made;
        return ZAF_S_OK;
    } catch (...) {
        return zafsdk::result_to_zaf_error(orx::ManageCurrentException());
    }
}

}  // namespace zafsdk_test
