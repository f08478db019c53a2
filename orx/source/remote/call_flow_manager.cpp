#include "call_flow_manager.h"

#include <new>

#include "orx/exception.h"
#include "orx/result_codes.h"
#include "orx/spin_lock.h"

namespace orx {

namespace {

constexpr const char* kCallFlowManagerSource = "call_flow_manager";
constexpr std::int32_t kKeyCreateLine = 42;

// The instance and its users, guarded by the spin lock: no mutex exists before the first user.
SpinLock instance_lock;
CallFlowManager* instance = nullptr;
std::uint32_t users = 0;

CallFlowRecord* Innermost(pthread_key_t key)
{
    return static_cast<CallFlowRecord*>(pthread_getspecific(key));
}

}  // namespace

CallFlowManager::CallFlowManager()
{
    const int error = pthread_key_create(&key_, nullptr);
    if (error != 0) {
        // A code that the table gives as a success would leave the instance without a key.
        result_t result = ErrnoToResult(error);
        if (Succeeded(result))
            result = ePlatformError;
        throw CheckResultFailedException(kCallFlowManagerSource, kKeyCreateLine, result);
    }
}

CallFlowManager::~CallFlowManager() { pthread_key_delete(key_); }

CallFlowManager* CallFlowManager::Acquire()
{
    {
        SpinLockGuard lock(instance_lock);
        if (instance) {
            ++users;
            return instance;
        }
    }
    // The key is made outside the lock; a second thread may make one at the same time.
    auto* made = new CallFlowManager;
    CallFlowManager* installed = nullptr;
    {
        SpinLockGuard lock(instance_lock);
        if (instance) {
            ++users;
        } else {
            instance = made;
            users = 1;
            made = nullptr;
        }
        installed = instance;
    }
    delete made;
    return installed;
}

void CallFlowManager::Release()
{
    CallFlowManager* taken = nullptr;
    {
        SpinLockGuard lock(instance_lock);
        if (users == 0)
            return;
        if (--users == 0) {
            taken = instance;
            instance = nullptr;
        }
    }
    delete taken;
}

void CallFlowManager::PushCall(CallFlowRecord* record)
{
    record->previous = Innermost(key_);
    pthread_setspecific(key_, record);
}

void CallFlowManager::PopCall()
{
    if (CallFlowRecord* innermost = Innermost(key_))
        pthread_setspecific(key_, innermost->previous);
}

bool CallFlowManager::FindParentCall(const TransportConnection* connection,
                                     std::uint64_t* call_number) const
{
    for (const CallFlowRecord* record = Innermost(key_); record; record = record->previous) {
        if (record->connection == connection) {
            *call_number = record->callNumber;
            return true;
        }
    }
    return false;
}

}  // namespace orx
