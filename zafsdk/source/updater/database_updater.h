// The callback that one update task reports through: the task's status, recorded as a result
// code, and the databases' release date.
#pragma once

#include <cstdint>

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "updater_facade/update_module_interfaces.h"

namespace zafsdk {

class DatabaseUpdater : public IUpdateCallback,
                        public IUpdateVisitor,
                        public IUpdateStatusVisitor,
                        public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IUpdateCallback, IUpdateVisitor, IUpdateStatusVisitor>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new callback with one reference; a locator without an allocator or a tracer throws
    // GetInterfaceException with that id.
    static DatabaseUpdater* Create(orx::IServiceLocator* locator);

    // 0 -> 0; 1, 2 -> 1; -3, -4, -5 -> eUnspecifiedError; -6 -> eBasesCorrupted; any other
    // status leaves the result as it was.
    orx::result_t VisitStatus(const std::int32_t* status) override;
    orx::result_t VisitReleaseDate(const std::int64_t* date) override;

    // eUnspecifiedError until a status is reported.
    orx::result_t result() const { return result_; }
    // 100-ns units since 1601-01-01; 0 when none was reported.
    std::int64_t release_date() const { return release_date_; }

protected:
    explicit DatabaseUpdater(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~DatabaseUpdater() = default;

private:
    orx::result_t result_ = orx::eUnspecifiedError;
    std::int64_t release_date_ = 0;
};

}  // namespace zafsdk
