// What a worker thread asks the component it works for. The worker loop owns no policy: after
// every step it calls its site, and the site answers by setting the procedure's next command.
#pragma once

#include "orx/result_codes.h"

namespace orx {

class ThreadProcedure;
struct WorkerWaitNode;

class IWorkerSite {
public:
    // Once, when the worker enters the component; a failure makes it leave at once.
    virtual result_t Start(ThreadProcedure& procedure) = 0;
    // For each requested thread that will not start.
    virtual void StartFailed() = 0;
    // After every run of a task, and once at the beginning.
    virtual void Next(ThreadProcedure& procedure) = 0;
    // After an idle wait that the worker's event ended.
    virtual void Woken(WorkerWaitNode* node, ThreadProcedure& procedure) = 0;
    // After a timed idle wait expired.
    virtual void TimedOut(WorkerWaitNode* node, ThreadProcedure& procedure) = 0;
    // After an idle wait failed.
    virtual void WaitFailed(WorkerWaitNode* node, ThreadProcedure& procedure) = 0;
    // After the worker's loop ended, before its procedure is destroyed.
    virtual void Exited(ThreadProcedure& procedure) = 0;
    // The component's name.
    virtual const char* GetName() = 0;

protected:
    ~IWorkerSite() = default;
};

}  // namespace orx
