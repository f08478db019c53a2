// Engines made through the C interface's creation (zafsdk::CreateEngine, the call behind
// ZAF_CreateEngine, with a test's options), for the tests of the calls.
#pragma once

#include <cstdint>

#include "zafsdk/source/api/engine_calls.h"
#include "zafsdk/source/tests/engine_fixture.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk_test {

class ApiEngineTest : public EngineTest {
protected:
    std::int32_t Create(_zaf_engine_t* out, const zafsdk::EngineOptions& options) override
    {
        return zafsdk::CreateEngine(out, 1, working_dir.c_str(), bases_dir.c_str(), options);
    }
};

}  // namespace zafsdk_test
