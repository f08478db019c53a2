// A table of service objects by service id, each registered under a class id: the root locator's
// registered-service table and its table of built-in services.
#pragma once

#include <cstdint>
#include <mutex>

#include "orx/interface_list.h"
#include "orx/iservice_registry.h"
#include "orx/iservice_table.h"
#include "orx/objptr.h"
#include "orx/vector.h"

namespace orx {

// Embedded in its owner (EmbeddedObject<ServiceTable>). Entries are kept in ascending order of
// service id, then class id; one recursive mutex guards them. An entry object's QueryInterface
// runs under the mutex; objects taken out of the table are released after it is let go.
class ServiceTable : public IServiceTable, public IServiceRegistry {
public:
    using Interfaces = InterfaceList<IServiceRegistry, IServiceTable>;

    // Class id 0 asks for the entry of `service_id` with the lowest class id; service id 0 with
    // a class id asks for that class's object as IObject. *out is untouched on a miss
    // (eNoInterface).
    result_t GetInterface(iid_t service_id, clsid_t class_id, void** out) override;
    // eAlreadyDone, and nothing added, when any entry carries `class_id`; one entry and one
    // reference per service id of [first, last). A null object is refused (eInvalidArg).
    result_t RegisterService(clsid_t class_id, const iid_t* first, const iid_t* last,
                             IObject* object) override;
    // 0 when entries of `class_id` were removed, sFalse when there was none.
    result_t UnregisterService(clsid_t class_id) override;

    // Empties the table; the objects are released after the mutex is let go.
    result_t Clear() noexcept;

protected:
    ServiceTable() = default;
    ~ServiceTable() = default;

private:
    struct Entry {
        iid_t service_id;
        clsid_t class_id;
        objptr_t<IObject> object;
    };

    const Entry* LowerBound(iid_t service_id, clsid_t class_id) const noexcept;
    result_t GetFromEntries(iid_t service_id, clsid_t class_id, void** out);

    std::recursive_mutex mutex_;
    vector_t<Entry> entries_;
};

}  // namespace orx
