/*
 * Wraps a thread pool obtained through the service locator's factory registry and turns its
 * failure codes into exceptions. A pool is created, initialised and given its settings in that
 * order during construction, so a constructed object is ready for tasks. Tasks handed over are
 * reference-counted objects whose work runs inside a handler that traces exceptions instead of
 * letting them out. Success codes from the pool go back to the caller unchanged.
 */
#include "oem/helpers/qd_sdk/thread_pool.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/ifactory_registry.h"
#include "orx/module_object_count.h"
#include "orx/object_root.h"
#include "orx/reference_count.h"

namespace qd_sdk {
namespace {

constexpr const char* kThreadPool = "oem/helpers/qd_sdk/thread_pool";
// These values go into the exception as its position, one for each pool call, so a report tells
// which call failed.
constexpr std::int32_t kPoolCreateLine = 54;
constexpr std::int32_t kInitLine = 55;
constexpr std::int32_t kGetParamsLine = 61;
constexpr std::int32_t kSetParamsLine = 65;
constexpr std::int32_t kAddTaskLine = 78;
constexpr std::int32_t kWaitTaskLine = 83;
constexpr std::int32_t kCancelTaskLine = 88;
constexpr std::int32_t kWaitForAllTasksLine = 93;
constexpr std::int32_t kCancelAllTasksLine = 98;

constexpr orx::clsid_t kThreadPool1ClassId = 0x1B494082;

// The pool's result, passed on unless it is a failure.
orx::result_t Checked(orx::result_t result, std::int32_t line, const char* message = nullptr)
{
    // Only failures throw; a success code other than sOk still reaches the caller, who may need to
    // look at it.
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kThreadPool, line, result) << message;
    return result;
}

// Hands failures back as codes instead of throwing, so the constructor reports the registry
// lookup, the factory lookup and the creation under the same position.
orx::result_t CreatePool(orx::IServiceLocator* locator, orx::IThreadPool** pool)
{
    orx::objptr_t<orx::IFactoryRegistry> registry;
    orx::result_t result =
        locator->GetInterface(orx::IFactoryRegistry::service_id, 0,
                              reinterpret_cast<void**>(registry.Ref()));
    if (orx::Failed(result))
        return result;
    orx::objptr_t<orx::IObjectFactory> factory;
    result = registry->GetFactory(kThreadPool1ClassId, factory.Ref());
    if (orx::Failed(result))
        return result;
    return factory->CreateInstance(locator, orx::IThreadPool::interface_id,
                                   reinterpret_cast<void**>(pool));
}

}  // namespace

ThreadPool::Task::Task(orx::IServiceLocator* locator)
{
    *allocator_.Ref() = orx::GetInterface<orx::IAllocator>(locator);
    *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator);
    locator_ = locator;
    // Counted last: if a lookup above throws, the destructor does not run, and the count has not
    // been raised either.
    orx::IncrementModuleObjectCount();
}

ThreadPool::Task::~Task()
{
    // The references are dropped by hand so that they go while this object still counts towards
    // the module; left to the member destructors, they would go after the decrement.
    locator_ = nullptr;
    tracer_ = nullptr;
    allocator_ = nullptr;
    orx::DecrementModuleObjectCount();
}

std::uint32_t ThreadPool::Task::AddRef() { return count_.fetch_add(1) + 1; }

bool ThreadPool::Task::TryAddRef()
{
    // Fails once the count has reached zero, so an object already being destroyed cannot be
    // revived.
    return orx::AddReferenceUnlessZero(count_).has_value();
}

std::uint32_t ThreadPool::Task::Release()
{
    // The new count is kept in a local because no member may be touched after the delete. With a
    // count of 2 this returns 1; with 1 it deletes the task and returns 0.
    const std::uint32_t count = count_.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

orx::result_t ThreadPool::Task::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (iid != orx::IObject::interface_id && iid != orx::IRunnable::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    // The caller receives a reference of its own and has to release it. Both accepted ids yield
    // the same IRunnable pointer.
    AddRef();
    *out = static_cast<orx::IRunnable*>(this);
    return orx::sOk;
}

// Returns sOk even when RunTask throws, so a failed task shows up in the trace and not in the
// result.
orx::result_t ThreadPool::Task::Run(std::int32_t /*context*/)
{
    try {
        RunTask();
    } catch (...) {
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError, "Error in thread pool task: ");
    }
    return orx::sOk;
}

ThreadPool::ThreadPool(orx::IServiceLocator* locator, const Settings& settings)
    : locator_(locator)
{
    // A null locator becomes eInvalidArg here, before CreatePool would dereference it.
    Checked(locator ? CreatePool(locator, pool_.Ref()) : orx::eInvalidArg, kPoolCreateLine);
    Checked(pool_->Init(nullptr, nullptr), kInitLine);
    SetSettings(settings);
}

ThreadPool::ThreadPool(orx::IServiceLocator* locator) : ThreadPool(locator, Settings()) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::SetSettings(const Settings& settings)
{
    // The current parameters are read first and three of them replaced, so the others keep the
    // values the pool already had.
    orx::ThreadPoolParams params{};
    Checked(pool_->GetParams(&params), kGetParamsLine);
    params.TasksQueueMaxLen = settings.TasksQueueMaxLen;
    params.MaximumThreads = settings.MaximumThreads;
    params.MaxIdleTimeout = settings.MaxIdleTimeout;
    Checked(pool_->SetParams(&params), kSetParamsLine, "Error changing thread pool settings");
}

orx::result_t ThreadPool::AddTask(orx::IRunnable* task, std::int32_t priority)
{
    return Checked(pool_->AddTask(task, priority), kAddTaskLine,
                   "Error adding new task to thread pool");
}

orx::result_t ThreadPool::WaitTask(orx::IRunnable* task)
{
    return Checked(pool_->WaitTask(task), kWaitTaskLine);
}

orx::result_t ThreadPool::CancelTask(orx::IRunnable* task)
{
    return Checked(pool_->CancelTask(task), kCancelTaskLine);
}

orx::result_t ThreadPool::WaitForAllTasks()
{
    return Checked(pool_->WaitForAllTasks(), kWaitForAllTasksLine);
}

orx::result_t ThreadPool::CancelAllTasks()
{
    return Checked(pool_->CancelAllTasks(), kCancelAllTasksLine);
}

}  // namespace qd_sdk
