// A dedicated POSIX thread for a long-running activity of the SDK (the reconfigurator, the
// reputation-filtering store). Either side may outlive the other: owner and thread share a
// separately allocated record, and whichever lets go of it last frees it. An owner that goes
// first detaches a thread it has not joined, so no thread is left unreaped.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"

namespace qd_sdk {

namespace throw_site {

constexpr const char* kThread = "thread";
constexpr std::int32_t kThreadJoinLine = 10;

}  // namespace throw_site

class Thread {
public:
    // The work of a thread. Slot order: Run (the thread's result), Destroy (frees the object).
    class Task {
    public:
        virtual std::int32_t Run() = 0;
        virtual void Destroy() noexcept = 0;

    protected:
        ~Task() = default;
    };

    Thread() noexcept = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Lets go of the record; a thread not joined is detached first.
    ~Thread();

    // Starts a thread that runs `task` and then destroys it. The task is taken over in every
    // case: on failure it is destroyed before the return. Returns 0; eInvalidArg for a null
    // task; eInvalidState when this handle already holds a thread; eOutOfMemory when the record
    // cannot be allocated; the mapped error of the condition variable or of the thread start.
    orx::result_t Start(Task* task) noexcept;
    // Waits for the end of a started thread not joined yet; otherwise returns at once. A join
    // error throws CheckResultFailedException (source "thread", line 10); the thread counts as
    // joined either way.
    void Join();

private:
    struct Record;
    static void* Entry(void* record);
    static void FreeRecord(Record* record) noexcept;

    Record* record_ = nullptr;
};

}  // namespace qd_sdk
