/*
 * Lists the interfaces that can be called across a connection and supplies a proxy class and a
 * stub class for each. A proxy method forwards its arguments under a method index, and the stub on
 * the serving side takes that index to a member of the target. kEntry binds the two makers to the
 * interface id, MakeFactory wraps an entry in a factory object, and kRemotableInterfaces gathers
 * the rows. The method order in the RemotableMethods tables ties both ends together, so it must
 * match the indexes used here.
 */
#include "remotable_interfaces.h"

#include <tuple>
#include <utility>

#include "interface_ps_factory.h"
#include "remotable_methods.h"
#include "remote_proxy.h"
#include "remote_stub.h"
#include "stub_core.h"

namespace orx {

namespace {

using remoting::RemotableMethods;

// The stub of an interface of the tables: its method ids go to the target's methods, every
// other id to the special methods.
template <class Interface>
class GeneratedStub final : public RemoteStubBase {
public:
    GeneratedStub() = default;

    result_t Invoke(std::uint16_t method_id, const std::uint8_t* request,
                    std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                    CallContext* context) override
    {
        // The target's method runs inside the guard as well, not just the unpacking of the
        // request.
        return CallGuarded([&] {
            return Dispatch(method_id, request, request_size, reply, context,
                            std::make_index_sequence<kMethodCount>{});
        });
    }

private:
    // Taken from the table itself, so a method added there joins the dispatch without a change
    // here.
    static constexpr std::size_t kMethodCount =
        std::tuple_size_v<decltype(RemotableMethods<Interface>::kMethods)>;

    template <std::size_t... I>
    result_t Dispatch(std::uint16_t method_id, const std::uint8_t* request,
                      std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                      CallContext* context, std::index_sequence<I...>)
    {
        result_t result = eMethodNotFound;
        // The fold expands to one comparison for each table position, joined by ||, and stops at
        // the first match. The comma makes a matching term true whatever the method returned, so a
        // failed call still counts as known and does not go on to the special methods. With three
        // methods and method_id 1, position 0 compares false, position 1 calls its member, and
        // position 2 is not tested.
        const bool known =
            ((method_id == I &&
              (result = InvokeMember(std::get<I>(RemotableMethods<Interface>::kMethods),
                                     method_id, request, request_size, reply, context),
               true)) ||
             ...);
        if (known)
            return result;
        // Reached when the id lies past the table's end, such as kQueryInterfaceMethodId, 1000. A
        // table long enough to have a position 1000 would hide that special method.
        return InvokeSpecialMethod(*this, MethodDescriptor{Interface::interface_id, method_id},
                                   request, request_size, reply, context, target());
    }

    // Templated on the member pointer's type, since each signature needs its own StubCall. The
    // call object lives on the stack for one request, so concurrent requests share nothing through
    // it.
    template <class Member>
    result_t InvokeMember(Member member, std::uint16_t method_id, const std::uint8_t* request,
                          std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                          CallContext* context)
    {
        remoting::StubCall<Member> call(member);
        return InvokeAbstractedMethod(*this, MethodDescriptor{Interface::interface_id, method_id},
                                      call, request, request_size, reply, context, target());
    }
};

// Uses no method table: InvokeServiceLocatorStub gets the raw id and request in place of
// GeneratedStub's dispatch.
class ServiceLocatorStub final : public RemoteStubBase {
public:
    ServiceLocatorStub() = default;

    result_t Invoke(std::uint16_t method_id, const std::uint8_t* request,
                    std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                    CallContext* context) override
    {
        return CallGuarded([&] {
            return InvokeServiceLocatorStub(*this, method_id, request, request_size, reply,
                                            context);
        });
    }
};

// The peer's locator: interfaces of the proxy itself are answered here, services by the peer.
class ServiceLocatorProxy final : public RemoteProxy<IServiceLocator> {
public:
    ServiceLocatorProxy() = default;

    // Answers without a round trip. Any interface other than the two tested is refused with
    // eNoInterface, whatever the remote object supports.
    result_t QueryInterface(iid_t iid, void** out) override
    {
        if (!out)
            return eInvalidArg;
        if (iid != IObject::interface_id && iid != IServiceLocator::interface_id) {
            *out = nullptr;
            return eNoInterface;
        }
        AddRef();
        *out = static_cast<IServiceLocator*>(this);
        return sOk;
    }

    result_t GetInterface(iid_t service_id, clsid_t reserved, void** out) override
    {
        return core_.GetInterface(service_id, reserved, out);
    }
};

// The number in each Call has to be the method's position in the interface's table. SetSchedule
// uses 4, and GeneratedStub takes id 4 to entry 4; moving a table entry without changing the
// number here would reach a different method.
class SchedulerProxy final : public RemoteProxy<IScheduler> {
public:
    SchedulerProxy() = default;

    result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver) override
    {
        return Call<0>(id, receiver);
    }
    result_t DetachReceiver(const ScheduleReceiverId& id) override { return Call<1>(id); }
    result_t GetReceivers(vector_t<ScheduleReceiverId>* out) override { return Call<2>(out); }
    result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out) override
    {
        return Call<3>(id, out);
    }
    result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         const SerObjectPtrT<ScheduleBase>& schedule) override
    {
        return Call<4>(id, schedule_id, schedule);
    }
    result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id) override
    {
        return Call<5>(id, schedule_id);
    }
    result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         SerObjectPtrT<ScheduleBase>* out) override
    {
        return Call<6>(id, schedule_id, out);
    }
    result_t GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out) override
    {
        return Call<7>(id, out);
    }
    result_t StartScheduling() override { return Call<8>(); }
    result_t StopScheduling() override { return Call<9>(); }
    result_t PumpScheduleEvents() override { return Call<10>(); }
};

// Indexes start again at 0 for each interface, as the interface id travels in the method's
// descriptor beside them.
class AsyncOperationProxy final : public RemoteProxy<IAsyncOperation> {
public:
    AsyncOperationProxy() = default;

    result_t Wait() override { return Call<0>(); }
    result_t WaitFor(std::uint32_t milliseconds) override { return Call<1>(milliseconds); }
    result_t Cancel() override { return Call<2>(); }
};

class PartitionProxy final : public RemoteProxy<IPartition> {
public:
    PartitionProxy() = default;

    result_t GetPartitionType(std::uint32_t* type) override { return Call<0>(type); }
    result_t GetLogicalDrive(ILogicalDrive** out) override { return Call<1>(out); }
    result_t GetLocations(vector_t<DiskPartitionLocation>* locations) override
    {
        return Call<2>(locations);
    }
    result_t GetSubPartitions(IPartitionEnumerator** out) override { return Call<3>(out); }
};

template <class Enumerator>
class DiskEnumeratorProxy final : public RemoteProxy<Enumerator> {
public:
    using Element = typename Enumerator::ElementInterface;

    DiskEnumeratorProxy() = default;

    // The base class depends on the template parameter, so `this->` is needed to find Call and
    // `template` to parse its argument list.
    result_t Reset() override { return this->template Call<0>(); }
    result_t Next(Element** out) override { return this->template Call<1>(out); }
    result_t Current(Element** out) override { return this->template Call<2>(out); }
};

class DiskInformationProxy final : public RemoteProxy<IDiskInformation> {
public:
    DiskInformationProxy() = default;

    result_t GetLogicalDrives(ILogicalDriveEnumerator** out) override { return Call<0>(out); }
    result_t GetPhysicalDisks(IPhysicalDiskEnumerator** out) override { return Call<1>(out); }
    result_t GetLogicalDrive(const string_t& name, ILogicalDrive** out) override
    {
        return Call<2>(name, out);
    }
    result_t GetPhysicalDisk(const string_t& name, IPhysicalDisk** out) override
    {
        return Call<3>(name, out);
    }
};

// GetPhysicalDisk has index 2 here and 3 in DiskInformationProxy, so a forwarding line copied
// between proxies needs its index checked.
class LogicalDriveProxy final : public RemoteProxy<ILogicalDrive> {
public:
    LogicalDriveProxy() = default;

    result_t GetMountPoints(vector_t<string_t>* paths) override { return Call<0>(paths); }
    result_t GetDriveInfo(vector_t<LogicalDriveInfo>* info) override { return Call<1>(info); }
    result_t GetPhysicalDisk(IPhysicalDisk** out) override { return Call<2>(out); }
};

class PhysicalDiskProxy final : public RemoteProxy<IPhysicalDisk> {
public:
    PhysicalDiskProxy() = default;

    result_t GetDiskNumber(std::uint32_t* number) override { return Call<0>(number); }
    result_t GetDevicePath(string_t* path) override { return Call<1>(path); }
    result_t GetGeometry(vector_t<PhysicalDiskGeometry>* geometry) override
    {
        return Call<2>(geometry);
    }
    result_t IsRemovable(bool* removable) override { return Call<3>(removable); }
    result_t GetPartitions(IPartitionEnumerator** out) override { return Call<4>(out); }
};

// One constant for each combination of interface, proxy and stub. It has static storage, so its
// address can serve as a template argument and stay valid in the factories that are given it.
template <class Interface, class Proxy, class Stub = GeneratedStub<Interface>>
constexpr ProxyStubEntry kEntry{&RemoteProxy<Interface>::template Make<Proxy>,
                                &RemoteStubBase::Make<Stub>, Interface::interface_id};

// The entry is a template argument, not a parameter, so each instance is a plain function without
// state whose address fits in the table.
template <const ProxyStubEntry& Entry>
result_t MakeFactory(IServiceLocator* locator, IObject** out)
{
    IPSFactory* made = nullptr;
    // Create fills a pointer of its own type, which is then converted to IObject; on failure `out`
    // is left untouched.
    const result_t result = InterfacePSFactory::Create(locator, &Entry, &made);
    if (Succeeded(result))
        *out = made;
    return result;
}

template <class Interface, class Proxy, class Stub = GeneratedStub<Interface>>
constexpr RemotableInterface Remotable()
{
    return {Interface::interface_id, &MakeFactory<kEntry<Interface, Proxy, Stub>>};
}

}  // namespace

// Ten rows, which must agree with kRemotableInterfaceCount: more rows than the count do not
// compile, while fewer leave zero-filled rows with a null maker. A new interface needs a method
// table, a proxy class, a row here and a higher count. The locator alone names its stub; the
// others take GeneratedStub.
const RemotableInterface kRemotableInterfaces[kRemotableInterfaceCount] = {
    Remotable<IServiceLocator, ServiceLocatorProxy, ServiceLocatorStub>(),
    Remotable<IScheduler, SchedulerProxy>(),
    Remotable<IAsyncOperation, AsyncOperationProxy>(),
    Remotable<IPartition, PartitionProxy>(),
    Remotable<IPartitionEnumerator, DiskEnumeratorProxy<IPartitionEnumerator>>(),
    Remotable<IDiskInformation, DiskInformationProxy>(),
    Remotable<ILogicalDrive, LogicalDriveProxy>(),
    Remotable<ILogicalDriveEnumerator, DiskEnumeratorProxy<ILogicalDriveEnumerator>>(),
    Remotable<IPhysicalDisk, PhysicalDiskProxy>(),
    Remotable<IPhysicalDiskEnumerator, DiskEnumeratorProxy<IPhysicalDiskEnumerator>>(),
};

}  // namespace orx
