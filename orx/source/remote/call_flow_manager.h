// The process-wide record of the remote calls that each thread is serving at the moment, so that
// a call back over the connection of such a call travels as a nested request of it and is served
// by the peer's thread that waits for it.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace orx {

class TransportConnection;

// One call being served; lives on the serving thread's stack while the call runs.
struct CallFlowRecord {
    std::uint64_t callNumber;
    // Not counted: the record lives no longer than the call the connection serves.
    const TransportConnection* connection;
    // The thread's record that was innermost before this one, or null.
    CallFlowRecord* previous;
};

// At most one instance per process, shared by its users and deleted with its last one.
class CallFlowManager {
public:
    // The instance, made on first use, with one more user. Throws CheckResultFailedException
    // when no thread-specific key can be made.
    static CallFlowManager* Acquire();
    // One user less; the last one deletes the key and the instance.
    static void Release();

    CallFlowManager(const CallFlowManager&) = delete;
    CallFlowManager& operator=(const CallFlowManager&) = delete;

    // `record` becomes the calling thread's innermost record.
    void PushCall(CallFlowRecord* record);
    // The innermost record's previous one becomes the innermost.
    void PopCall();
    // The call number of the calling thread's innermost record of `connection`; false when it
    // has none.
    bool FindParentCall(const TransportConnection* connection, std::uint64_t* call_number) const;

private:
    // Throws as Acquire does.
    CallFlowManager();
    ~CallFlowManager();

    pthread_key_t key_;
};

}  // namespace orx
