// The automatic database update that ZAF_AutoUpdate schedules: one run of the engine's update,
// with its outcome raised as an event through the event callback the host had set when the
// task was scheduled.
#pragma once

#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/thread_pool.h"
#include "zafsdk/source/event_callback.h"

namespace zafsdk {

class Engine;

class AutoUpdateTask final : public qd_sdk::ThreadPool::Task {
public:
    AutoUpdateTask(orx::IServiceLocator* locator, std::uint32_t engine_handle,
                   const EventCallback& callback, Engine& engine, std::string source,
                   bool from_maker_servers);

    // Whether this thread runs an automatic update now (its event callback among it): such a
    // thread must not stop the task it runs in.
    static bool RunsOnThisThread();

private:
    void RunTask() override;

    const std::uint32_t engine_handle_;
    const EventCallback callback_;
    Engine& engine_;
    const std::string source_;
    const bool from_maker_servers_;
};

}  // namespace zafsdk
