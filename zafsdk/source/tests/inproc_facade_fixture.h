// The in-process engine's tests with the stand-in cloud client facade scripted through its
// control service, which each test registers in the engine's locator before the start.
#pragma once

#include <gtest/gtest.h>

#include "inproc_engine_fixture.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "zafsdk/test_support/hvn_facade_control_double.h"

namespace zafsdk_test {

class InprocFacadeTest : public InprocEngineTest {
protected:
    void SetUp() override
    {
        InprocEngineTest::SetUp();
        const orx::iid_t iid = standins::IHvnFacadeControl::interface_id;
        qd_sdk::ServiceMaker(engine().locator())
            .Register(&iid, &iid + 1, standins::kHvnFacadeControlClassId, &control);
    }
    // The engine goes before the control service it may still call.
    void TearDown() override
    {
        if (handle) {
            qd_sdk::ServiceMaker(engine().locator()).Unregister(standins::kHvnFacadeControlClassId);
            ASSERT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
            handle = 0;
        }
        InprocEngineTest::TearDown();
    }

    hvn_test::FacadeControl control;
};

}  // namespace zafsdk_test
