// What the socket reactor calls and how it reaches a handler without owning it.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class WeakReference;

// The events handed to OnPollEvent.
enum PollEvent : std::int32_t {
    kPollReadable = 1,
    kPollWritable = 2,
    kPollError = 4,  // an error or a hang-up
};

class IPollHandler : public IObject {
public:
    static constexpr iid_t interface_id = 0x0E135E64;

    // The descriptor became ready (PollEvent flags); the reactor ignores the result.
    virtual result_t OnPollEvent(std::int32_t flags) = 0;

protected:
    ~IPollHandler() = default;
};

// An object whose reference count lives in a WeakReference block, so that it can be reached by
// whoever holds only the block.
class IWeakReferenceSource : public IObject {
public:
    static constexpr iid_t interface_id = 0x093B54F2;

    // The object's block with one added reference; eInvalidArg for a null `out`.
    virtual result_t GetWeakReference(WeakReference** out) = 0;

protected:
    ~IWeakReferenceSource() = default;
};

}  // namespace orx
