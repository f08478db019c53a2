// The call dispatcher of a connection: the handler of every request its transport receives. It
// parses call and release messages, answers service calls on the service handle, and calls the
// stubs of the connection's stub registry. It holds the channel's reference count and the
// connection's call statistics.
#pragma once

#include <atomic>
#include <cstdint>

#include "call_statistics.h"
#include "iconnection_handler.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/spin_lock.h"
#include "special_reply.h"
#include "stub_registry.h"

namespace orx {

class RemoteChannel;

// Message kinds inside a request.
enum RemoteMessageKind : std::uint32_t {
    kCallMessage = 1,
    kReleaseMessage = 2,
};

// The call message header: kind, handle low, handle high, method id (16 bits), data length.
constexpr std::uint32_t kCallHeaderSize = 18;
constexpr std::uint32_t kReleaseMessageSize = 16;
// Service call 0 on the service handle: the exported service locator.
constexpr std::uint16_t kGetServiceLocatorCall = 0;

class RemoteCallDispatcher : public IConnectionHandler,
                             public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IConnectionHandler>;
    using CreationPolicy = LocatorObjectFactory;

    result_t HandleRequest(IObject* connection, const void* data, std::uint32_t size,
                           vector_t<std::uint8_t>* reply) override;
    // Tears the channel down (the code is not looked at).
    result_t OnConnectionEvent(result_t event) override;

    // Null exports nothing again (the default): service call 0 then answers eNotFound.
    void SetExportedLocator(IServiceLocator* locator);
    CallStatistics& statistics() { return statistics_; }

protected:
    explicit RemoteCallDispatcher(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~RemoteCallDispatcher() = default;

private:
    friend class RemoteChannel;

    // The channel's count: an increment only while it is not 0; the new count, 0 when gone.
    std::uint32_t AddChannelReference();
    std::uint32_t ReleaseChannelReference();
    // The channel with one reference, or null once it has gone.
    RemoteChannel* LockChannel();

    result_t DispatchCall(IObject* connection, const std::uint8_t* message, std::uint32_t size,
                          vector_t<std::uint8_t>* reply);
    result_t RunServiceCall(std::uint16_t call_id, vector_t<std::uint8_t>* reply);
    result_t HandleRelease(const std::uint8_t* message, std::uint32_t size);

    // Not counted: the channel's count lives here. Cleared when the channel goes.
    std::atomic<RemoteChannel*> channel_{nullptr};
    std::atomic<std::uint32_t> channel_refs_{0};
    objptr_t<StubRegistry> stub_registry_;
    SpinLock exported_lock_;
    objptr_t<IServiceLocator> exported_locator_;
    CallStatistics statistics_;
};

}  // namespace orx
