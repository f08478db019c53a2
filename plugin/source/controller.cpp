#include "plugin/source/controller.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/scan_queue.h"

namespace mdxzaf {

namespace {

void* ControllerThreadProc(void*)
{
    while (!quitRequest) {
        CleanQueue();
        ::sleep(1);
    }
    return nullptr;
}

}  // namespace

void LaunchControllerThread()
{
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, ControllerThreadProc, nullptr);
    if (error != 0) {
        PrintMsg("FAILURE Unable to launch a thread, errCode=%d\n", error);
        std::exit(1);
    }
    pthread_detach(thread);
}

}  // namespace mdxzaf
