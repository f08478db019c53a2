// What the asynchronous scans' callbacks saw, and what the trace shows of scans withdrawn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orx_test/gate.h"
#include "zafsdk/source/tests/engine_fixture.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk_test {

// Each callback runs `action` (when set) with its scan id and result, then records what it saw.
struct Callbacks {
    static void Record(_zaf_scan_id_t id, _zaf_status_t status, _zaf_check_result_t result,
                       void* context)
    {
        auto& self = *static_cast<Callbacks*>(context);
        std::int32_t extra = 0;
        if (self.action)
            extra = self.action(id, result);
        self.progress.Notify([&] {
            self.ids.push_back(id);
            self.statuses.push_back(status);
            self.handles.push_back(result);
            self.results.push_back(extra);
        });
    }
    bool WaitFor(std::size_t count)
    {
        return progress.WaitUntil([&] { return ids.size() >= count; });
    }
    std::function<std::int32_t(_zaf_scan_id_t, _zaf_check_result_t)> action;
    orx_test::Progress progress;
    std::vector<_zaf_scan_id_t> ids;
    std::vector<_zaf_status_t> statuses;
    std::vector<_zaf_check_result_t> handles;
    std::vector<std::int32_t> results;
};

// Waits until `done()` holds, for what only the trace or a call shows; false after the
// generous limit.
template <class Done>
bool WaitUntil(Done done)
{
    const auto limit = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The scans taken out of the async-scan table since the last ClearTrace.
inline std::size_t DeregisteredScans()
{
    std::size_t count = 0;
    for (const std::string& line : TraceLines())
        count += line.find(": deregistered") != std::string::npos;
    return count;
}

// Whether the engine under `handle` has left the engine table (its destruction has begun).
inline bool EngineLeftItsTable(_zaf_engine_t handle)
{
    return ZAF_IsOptionEnabled(handle, ANTI_SPAM) == ZAF_E_BAD_PARAMETER;
}

}  // namespace zafsdk_test
