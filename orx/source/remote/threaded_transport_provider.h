// The transport provider with a reactor thread of its own, started on first use and polling
// without time-out; Stop wakes and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "itransport_provider.h"
#include "orx/exception_mapping.h"
#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/object.h"
#include "transport_provider_core.h"

namespace orx {

class Thread;

// Made with operator new, as SimpleObjectFactory makes objects; a last Release on the object's
// own reactor thread, inside a callback of a poll pass, leaves the destruction to that thread
// once the pass is over (T::DeferDestruction says whether it did).
class ReactorThreadObjectFactory {
public:
    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept
    {
        Object<T, ReactorThreadObjectFactory>* object = nullptr;
        try {
            object = new Object<T, ReactorThreadObjectFactory>(locator);
        } catch (...) {
            return detail::TraceConstructionException(locator);
        }
        return detail::HandOut(object, iid, out);
    }

    // The destruction that T deferred.
    template <class T>
    static void DestroyDeferred(T* object)
    {
        delete static_cast<Object<T, ReactorThreadObjectFactory>*>(object);
    }

private:
    template <class, class>
    friend class Object;

    template <class T>
    static void Destroy(Object<T, ReactorThreadObjectFactory>* object)
    {
        if (!object->DeferDestruction())
            delete object;
    }
};

class ThreadedTransportProvider : public ITransportProviderThread,
                                  public IShutdown,
                                  public ITransportProviderService,
                                  public IWakeupSource,
                                  public TransportProviderCore {
public:
    static constexpr clsid_t class_id = 0xC9BDE4C7;

    using Interfaces = InterfaceList<ITransportProviderThread, ITransportProvider, IShutdown,
                                     ITransportProviderService, IWakeupSource>;
    using CreationPolicy = ReactorThreadObjectFactory;

    // Both start the thread first (when it does not run yet).
    result_t Connect(const TransportAddress* address, std::int32_t timeout_ms,
                     IStreamConnection** out) override;
    result_t Listen(const TransportAddress* address, std::int32_t backlog,
                    IStreamListener** out) override;
    // Creates the waker first when there is none. eAlreadyDone while running; eInvalidState
    // while stopping or after Shutdown; the waker's failure; the mapped errno when the thread
    // cannot start.
    result_t Start() override;
    // Wakes the thread and waits for it to end (on the thread itself: it ends after the
    // current callback); eInvalidState when not running.
    result_t Stop() override;
    result_t Shutdown() override;
    result_t EnableWakeup() override;

    // On the reactor thread, inside a poll pass: the destruction is left to the thread.
    bool DeferDestruction();

protected:
    explicit ThreadedTransportProvider(IServiceLocator* locator);
    ~ThreadedTransportProvider();

private:
    static void RunThread(void* provider);
    result_t StartThread();

    // Guards the thread record between Start, Stop and destruction.
    std::mutex thread_mutex_;
    Thread* thread_ = nullptr;
    std::atomic<bool> destroy_pending_{false};
};

}  // namespace orx
