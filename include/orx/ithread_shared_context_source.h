#pragma once

#include "orx/iobject.h"

namespace orx {

// One per-thread storage slot shared by every user of a context source.
class IThreadSharedContext {
public:
    // Stores this thread's value (null when none was set) in *out; returns sOk.
    virtual result_t GetValue(void** out) = 0;
    // Sets this thread's value; returns sOk.
    virtual result_t SetValue(void* value) = 0;

protected:
    ~IThreadSharedContext() = default;
};

// Hands out one shared context to all its users and destroys it with the last one.
class IThreadSharedContextSource : public IObject {
public:
    static constexpr iid_t interface_id = 0xDCF1A7DF;

    using IObject::Release;

    // With *context set, the caller becomes one more user of it; otherwise a new context is made
    // and stored there (on failure *context stays null).
    virtual result_t Acquire(IThreadSharedContext** context) = 0;
    // The caller stops using *context; the last user destroys it and *context becomes null.
    virtual result_t Release(IThreadSharedContext** context) = 0;

protected:
    ~IThreadSharedContextSource() = default;
};

}  // namespace orx
