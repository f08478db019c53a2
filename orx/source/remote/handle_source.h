// The counter behind a connection's handles and call numbers.
#pragma once

#include <cstdint>
#include <mutex>

#include "ihandle_source.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class HandleSource : public IHandleSource, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IHandleSource>;
    using CreationPolicy = LocatorObjectFactory;

    // eInvalidArg for a null out.
    result_t NextHandle(std::uint64_t* out) override;
    // The next handle is `last` + 1 (a connection sets 2, so that its numbers start at 3).
    void SetCounter(std::uint64_t last);

protected:
    explicit HandleSource(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~HandleSource() = default;

private:
    std::recursive_mutex mutex_;
    std::uint64_t counter_ = 0;
};

}  // namespace orx
