/*
 * Runs a body on a new POSIX thread and settles which side frees the record shared with the owner.
 * Start holds the record's mutex while the id is stored, and Trampoline passes through that mutex
 * before it runs the body. At the end each side sets its own flag and reads the other's in one
 * locked step, so just one of them finds the other gone and deletes.
 */
#include "thread.h"

#include <cerrno>
#include <new>

namespace orx {

int Thread::Start(Body body, void* context, Thread** out)
{
    Thread* record = new (std::nothrow) Thread(body, context);
    if (!record)
        return ENOMEM;
    // The id is stored before the thread can look at the record.
    std::unique_lock<std::mutex> lock(record->mutex_);
    const int error = pthread_create(&record->id_, nullptr, &Thread::Trampoline, record);
    if (error != 0) {
        // A locked mutex must not be destroyed, so the lock goes before the record does.
        lock.unlock();
        delete record;
        return error;
    }
    record->joinable_ = true;
    lock.unlock();
    *out = record;
    return 0;
}

void* Thread::Trampoline(void* argument)
{
    Thread* record = static_cast<Thread*>(argument);
    {
        // Waits until Start has published the id.
        std::lock_guard<std::mutex> lock(record->mutex_);
    }
    record->body_(record->context_);
    bool owner_gone;
    {
        std::lock_guard<std::mutex> lock(record->mutex_);
        record->finished_ = true;
        owner_gone = record->owner_gone_;
    }
    if (owner_gone)
        delete record;
    return nullptr;
}

bool Thread::IsCurrent() const
{
    return pthread_equal(pthread_self(), id_) != 0;
}

int Thread::Join()
{
    if (!joinable_ || IsCurrent())
        return 0;
    const int error = pthread_join(id_, nullptr);
    joinable_ = false;
    return error;
}

void Thread::JoinAndDestroy()
{
    if (joinable_) {
        // A thread cannot join itself. Let go from inside the body, finished_ is still false and
        // Trampoline deletes the record later.
        if (IsCurrent())
            pthread_detach(id_);
        else
            pthread_join(id_, nullptr);
        joinable_ = false;
    }
    bool finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished = finished_;
        owner_gone_ = true;
    }
    if (finished)
        delete this;
}

}  // namespace orx
