// The event on which every waiting party of the thread components blocks.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "orx/result_codes.h"

namespace orx {

class ConditionEvent {
public:
    // An auto-reset event is cleared by each successful wait; a manual-reset one stays set once
    // it has been set, so that every waiter returns.
    enum class ResetMode { kAuto, kManual };

    explicit ConditionEvent(ResetMode mode = ResetMode::kAuto);
    ConditionEvent(const ConditionEvent&) = delete;
    ConditionEvent& operator=(const ConditionEvent&) = delete;
    ~ConditionEvent();

    // Prepares the condition variable; needed once before Set and the waits.
    result_t Init();
    // A new initialised event: eOutOfMemory, or the mapped error of the condition variable.
    static result_t Create(ResetMode mode, std::unique_ptr<ConditionEvent>* out);

    result_t Set();
    void Reset();
    result_t Wait();
    // As Wait, for at most `milliseconds` (eOperationTimeout). A wake-up without the signal
    // starts a full new period.
    result_t WaitFor(std::uint32_t milliseconds);

private:
    // Waits once on the condition; 0, or the result that ends the wait.
    using WaitStep = result_t (*)(pthread_cond_t*, pthread_mutex_t*, std::uint32_t);
    result_t WaitUntilSignalled(WaitStep step, std::uint32_t milliseconds);

    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    pthread_cond_t condition_;
    // Null until Init succeeded.
    pthread_cond_t* initialised_ = nullptr;
    const ResetMode mode_;
    bool signalled_ = false;
};

}  // namespace orx
