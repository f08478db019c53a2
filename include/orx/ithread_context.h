#pragma once

#include <cstdint>

namespace orx {

// Per-thread hooks that the creator of a ThreadPool1 may supply. A plain object: no interface
// id, no reference count; it must outlive the pool.
class IThreadContext {
public:
    // Called when a worker enters the pool; the value is passed to every IRunnable::Run there.
    virtual std::int32_t Create() = 0;
    // Called with the value of Create when the worker leaves the pool (not for the value 0).
    virtual void Release(std::int32_t value) = 0;
    // Called before the worker starts to wait for work.
    virtual void Idle(std::int32_t value) = 0;

protected:
    ~IThreadContext() = default;
};

}  // namespace orx
