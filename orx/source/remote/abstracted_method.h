// The call object of one method call: the proxy and stub cores see the arguments of a call only
// through it. Each remotable method has two concrete classes, one for the proxy side (it sends
// the request and receives the reply) and one for the stub side (the other way round); both
// live on the stack of one call. The stub side's class also holds the target's member function,
// whose type is its interface's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/iobject.h"
#include "orx/meta_info.h"

namespace orx {

class IRemoteChannel;
class IStubRegistry;

// What marshalling needs of the connection: interface pointers travel as handles of its stub
// registry, and handles come back as proxies that call through its channel.
struct MarshallingContext {
    IRemoteChannel* channel;
    IStubRegistry* stubRegistry;
};

class AbstractedMethod {
public:
    // Fields a record type can describe, and the terminator after them.
    static constexpr std::size_t kMaxFields = 10;
    static constexpr std::size_t kFieldEntries = kMaxFields + 1;

    AbstractedMethod(const AbstractedMethod&) = delete;
    AbstractedMethod& operator=(const AbstractedMethod&) = delete;
    virtual ~AbstractedMethod() = default;

    // Interface pointers of the sent record into handles.
    virtual result_t MarshalSent(const MarshallingContext& context) = 0;
    // Handles of the received record into interface pointers.
    virtual result_t DemarshalReceived(const MarshallingContext& context) = 0;
    // The descriptors of the sent and the received record: different fields of one argument
    // record, result first, one per holder.
    virtual const MetaInfo* SentType() = 0;
    virtual const MetaInfo* ReceivedType() = 0;
    // Both the argument record.
    virtual void* SentData() { return record_; }
    virtual void* ReceivedData() { return record_; }
    // Calls the method's member function on `target` with the arguments (stub side).
    virtual void CallTarget(IObject* target) = 0;

protected:
    // `record` is the method's argument record: one holder for the result, then one per
    // parameter.
    explicit AbstractedMethod(void* record);

    // The descriptor of `count` fields followed by the terminator, in this object's field table;
    // null for more than kMaxFields fields.
    const MetaInfo* Describe(const MetaInfoField* fields, std::size_t count);

    void* record_;
    MetaInfoField fields_[kFieldEntries];
    // {id 0, no name, size 0, fields_, no operations}.
    MetaInfo type_;
};

}  // namespace orx
