// The framework's thread record: one POSIX thread and the record it shares with its owner.
// Either side may let go first; whichever lets go last frees the record, so a thread may end
// after its owner has gone, and an owner may let go of its thread from inside it.
#pragma once

#include <pthread.h>

#include <mutex>

namespace orx {

class Thread {
public:
    using Body = void (*)(void* context);

    // Starts a thread that runs body(context). 0 with the record in *out, or the error number
    // of the failed start (nothing is started then).
    static int Start(Body body, void* context, Thread** out);

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits for the thread to end while it is joinable and marks it joined: 0, or the join's
    // error number. Called on the thread itself it does not wait and returns 0.
    int Join();
    // True on the thread this record started.
    bool IsCurrent() const;
    // The owner lets go: a thread not joined is detached. The record goes now when the thread
    // has finished with it, else when it does. Ends the owner's use of the record.
    void JoinAndDestroy();

private:
    Thread(Body body, void* context) : body_(body), context_(context) {}
    ~Thread() = default;

    static void* Trampoline(void* record);

    const Body body_;
    void* const context_;
    std::mutex mutex_;
    bool finished_ = false;
    bool owner_gone_ = false;
    pthread_t id_{};
    bool joinable_ = false;
};

}  // namespace orx
