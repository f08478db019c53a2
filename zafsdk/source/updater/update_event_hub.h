// The update event hub: a service that keeps the update event listeners and forwards the
// update notifications to them. Subscribing, unsubscribing and notifying may happen on any
// thread, also from inside a notification: the listener list is replaced whole under the hub's
// mutex, and a notification calls the list it took, outside the mutex.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "updater_facade/update_module_interfaces.h"

namespace zafsdk {

class UpdateEventHub : public IUpdateEventListener,
                       public IUpdateEventSource,
                       public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IUpdateEventListener, IUpdateEventSource>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // An empty hub with one reference.
    static UpdateEventHub* Create();

    orx::result_t Subscribe(IUpdateEventListener* listener) override;
    orx::result_t Unsubscribe(IUpdateEventListener* listener) override;

    // Every listener, in subscription order; the results are ignored.
    orx::result_t OnEvent(const void* argument) override;
    // Stops at the first listener that fails and returns its result.
    orx::result_t OnFilesUpdated(const orx::vector_t<UpdatedFileEntry>* files) override;
    // Every listener; the results are ignored.
    orx::result_t OnComponentUpdated(const orx::string_t* component) override;

protected:
    UpdateEventHub() = default;
    ~UpdateEventHub() = default;

private:
    using ListenerList = std::vector<orx::objptr_t<IUpdateEventListener>>;

    // The current list, shared with the notifications that run over it.
    std::shared_ptr<const ListenerList> Listeners() const;
    // Calls `notify` for each listener; with `stop_on_failure`, until one returns a negative result.
    template <class Call>
    orx::result_t Notify(Call&& notify, bool stop_on_failure) const;

    mutable std::recursive_mutex mutex_;
    // Never changed while a notification holds it.
    std::shared_ptr<ListenerList> listeners_ = std::make_shared<ListenerList>();
};

}  // namespace zafsdk
