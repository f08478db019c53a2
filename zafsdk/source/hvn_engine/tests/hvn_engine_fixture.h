// The cloud reputation engine over the built services module, the built network module and the
// stand-in cloud client facade, which a control service registered in the root locator scripts
// and watches. Every trace record of the locator's tracer is captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/service_lookup.h"
#include "orx_test/capturing_sink.h"
#include "zafsdk/test_support/hvn_facade_control_double.h"

namespace hvn_test {

class HvnEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        services.Load(nullptr, orx::string_t(QD_SERVICE_MODULE));
        locator = services.locator();
        orx::ITracer* tracer = qd_sdk::GetEngineTracer(locator);
        tracer->SetLevel(orx::kTraceAny);
        tracer->SetSink(&sink);
        const orx::iid_t iid = standins::IHvnFacadeControl::interface_id;
        qd_sdk::ServiceMaker(locator).Register(&iid, &iid + 1, standins::kHvnFacadeControlClassId,
                                               &control);
    }
    void TearDown() override
    {
        qd_sdk::ServiceMaker(locator).Unregister(standins::kHvnFacadeControlClassId);
        qd_sdk::GetEngineTracer(locator)->SetSink(nullptr);
        services.Release();
    }

    bool Answers(orx::iid_t iid) const
    {
        orx::objptr_t<orx::IObject> found;
        return orx::Succeeded(orx::LookUpService(locator, found, iid)) && found;
    }
    // The records captured from now on are the ones the trace checks look at.
    void ClearTrace() { trace_start = sink.count(); }
    std::vector<orx_test::CapturedRecord> Records() const
    {
        std::vector<orx_test::CapturedRecord> records = sink.records();
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                             trace_start, records.size())));
        return records;
    }
    // Whether a captured record of `level` reads `text` (begins with it, when `prefix`).
    bool Traced(std::uint32_t level, const std::string& text, bool prefix = false) const
    {
        for (const auto& record : Records())
            if (record.level == level &&
                (prefix ? record.body.rfind(text, 0) == 0 : record.body == text))
                return true;
        return false;
    }
    bool TraceMentions(const std::string& text) const
    {
        for (const auto& record : Records())
            if (record.body.find(text) != std::string::npos)
                return true;
        return false;
    }

    oem::helpers::ServicesModule services;
    orx::IServiceLocator* locator = nullptr;
    orx_test::CapturingSink sink;
    std::size_t trace_start = 0;
    FacadeControl control;
};

}  // namespace hvn_test
