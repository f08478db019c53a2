/*
 * Hands out one reference-counted holder of a per-thread value, built on a pthread key. The
 * caller's context pointer is the shared slot: Acquire fills it when it is null and otherwise adds
 * a user to the context already there, and Release drops a user. The last Release destroys the
 * context, deletes its key and nulls the slot. Changes to the user count run under the source's
 * mutex, and exceptions raised while acquiring become result codes.
 */
#include "orx/thread_shared_context_source.h"

#include <cstdint>
#include <new>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {
namespace {

// The fixed source position that a failed creation of the source's mutex names.
constexpr const char* kContextSourceFile = "thread_shared_context_source";
constexpr std::int32_t kMutexLine = 74;

class ThreadSharedContext final : public IThreadSharedContext {
public:
    // The first user; throws SystemException when no key can be created.
    ThreadSharedContext()
    {
        // No destructor is registered with the key, so a thread's exit does not free the value it
        // stored; that stays with whoever set it.
        const int error = pthread_key_create(&key_, nullptr);
        if (error != 0)
            throw SystemException(throw_site::kThreadSharedContext,
                                  throw_site::kThreadSharedContextLine, ErrnoToResult(error));
        key_created_ = true;
    }
    ThreadSharedContext(const ThreadSharedContext&) = delete;
    ThreadSharedContext& operator=(const ThreadSharedContext&) = delete;
    ~ThreadSharedContext()
    {
        if (key_created_)
            pthread_key_delete(key_);
    }

    result_t GetValue(void** out) override
    {
        if (!out)
            return eInvalidArg;
        *out = pthread_getspecific(key_);
        return sOk;
    }

    result_t SetValue(void* value) override
    {
        pthread_setspecific(key_, value);
        return sOk;
    }

    // A plain increment, not atomic: Acquire and Release call the counting methods with the
    // source's mutex held.
    void AddUser() { ++users_; }
    // True when the caller was the last user.
    bool DropUser() { return --users_ == 0; }

private:
    pthread_key_t key_{};
    bool key_created_ = false;
    // Starts at 1 for the creator, so Acquire calls AddUser only for an existing context. Two
    // Acquires on one slot give 2, and the second Release brings it to 0.
    std::uint32_t users_ = 1;
};

// Destroys a context and gives its block back to the allocator it came from.
void DestroyContext(IAllocator* allocator, ThreadSharedContext* context)
{
    // The context was built by placement new in an allocator block, so its destructor is called by
    // hand, before the memory goes back.
    context->~ThreadSharedContext();
    allocator->Free(context);
}

}  // namespace

ThreadSharedContextSource::ThreadSharedContextSource(IServiceLocator* locator)
    : ObjectRootEx(locator)
{
    const int error = detail::InitRecursiveMutex(&mutex_);
    if (error != 0)
        throw SystemException(kContextSourceFile, kMutexLine, ErrnoToResult(error));
}

ThreadSharedContextSource::~ThreadSharedContextSource() { pthread_mutex_destroy(&mutex_); }

result_t ThreadSharedContextSource::Acquire(IThreadSharedContext** context)
{
    if (!context)
        return eInvalidArg;
    try {
        // Held across both the test of the slot and the creation, so two callers sharing an empty
        // slot cannot each build a context.
        MutexGuard guard(&mutex_);
        if (*context) {
            static_cast<ThreadSharedContext*>(*context)->AddUser();
            return sOk;
        }
        void* block = GetAllocator()->Alloc(sizeof(ThreadSharedContext));
        if (!block)
            throw std::bad_alloc();
        try {
            *context = new (block) ThreadSharedContext();
        } catch (...) {
            // A throwing constructor leaves no object to destroy, only the raw block to return.
            // The slot is still null, because it is assigned after construction succeeds.
            GetAllocator()->Free(block);
            throw;
        }
        return sOk;
    } catch (const SystemException& e) {
        return e.GetResult();
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (const std::exception&) {
        return eUnspecifiedError;
    } catch (...) {
        return ManageCurrentException();
    }
}

result_t ThreadSharedContextSource::Release(IThreadSharedContext** context)
{
    if (!context || !*context)
        return eInvalidArg;
    return CallGuarded([&] {
        MutexGuard guard(&mutex_);
        auto* shared = static_cast<ThreadSharedContext*>(*context);
        if (shared->DropUser()) {
            // While other users remain this is skipped and the slot keeps its pointer, so their
            // later calls still find the context.
            DestroyContext(GetAllocator(), shared);
            *context = nullptr;
        }
        return sOk;
    });
}

}  // namespace orx
