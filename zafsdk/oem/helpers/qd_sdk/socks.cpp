/*
 * Wraps a service locator or its tracer so that trace text written through the wrapper can carry a
 * prefix. TracerSocks makes a tracer that reserves room for the prefix when a record is allocated
 * and fills it in when the record is written. ServiceLocatorSocks makes a locator that answers
 * tracer requests with the tracer it was given and leaves the rest to the wrapped locator; given
 * the first wrapper, it brings the prefix to code that only knows the locator. Both objects count
 * their own references, and both Create functions turn a failure into a traced SystemException.
 */
#include "oem/helpers/qd_sdk/socks.h"

#include <atomic>
#include <cstring>

#include "oem/helpers/logic_error.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/iallocator.h"
#include "orx/object_root.h"

namespace qd_sdk {

namespace {

constexpr const char* kSocksSource = "oem/helpers/qd_sdk/socks";
constexpr std::int32_t kTracerCreateLine = 84;
constexpr std::int32_t kLocatorCreateLine = 140;

using oem::helpers::LogicError;
using oem::helpers::except_info::Description_;
using oem::helpers::except_info::ResultT_;

// The services that both wrappers keep of the locator they were made from.
class LocatorServices {
protected:
    explicit LocatorServices(orx::IServiceLocator* locator)
        : allocator_(Take<orx::IAllocator>(locator)), tracer_(Take<orx::ITracer>(locator))
    {
    }

private:
    template <class I>
    static orx::objptr_t<I> Take(orx::IServiceLocator* locator)
    {
        orx::objptr_t<I> service;
        *service.Ref() = orx::GetInterface<I>(locator);
        return service;
    }

    // Held until the wrapper is deleted; a base is destroyed after the wrapper's own members, so
    // these references go last.
    orx::objptr_t<orx::IAllocator> allocator_;
    orx::objptr_t<orx::ITracer> tracer_;
};

// One interface, counted by its own references and deleted with the last of them; an id it does
// not answer gives eNoInterface and a null *out.
template <class Derived, class Interface>
class SingleInterfaceObject : public Interface {
public:
    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    std::uint32_t Release() override
    {
        // fetch_sub returns the old count, so an old count of 1 gives 0 here. The result is kept
        // in a local because refs_ is gone after the delete.
        const std::uint32_t count = refs_.fetch_sub(1) - 1;
        // The cast makes delete run Derived's private destructor, which is why both wrappers name
        // this template as a friend.
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (!out)
            return orx::eInvalidArg;
        if (iid != orx::IObject::interface_id && iid != Interface::interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<Interface*>(this);
        return orx::sOk;
    }

protected:
    SingleInterfaceObject() = default;
    ~SingleInterfaceObject() = default;

private:
    // Starts at zero, so the first AddRef makes it 1 and the matching Release deletes the object.
    std::atomic<std::uint32_t> refs_{0};
};

class TracerSocksObject final
    : public SingleInterfaceObject<TracerSocksObject, orx::ITracer>,
      private LocatorServices {
public:
    TracerSocksObject(orx::IServiceLocator* locator, const char* prefix, char separator)
        : LocatorServices(locator), locator_(locator)
    {
        *inner_.Ref() = orx::GetInterface<orx::ITracer>(locator);
        // The separator becomes the last character of prefix_, which does not change afterwards,
        // so AllocMessage and WriteMessage work with the same size.
        prefix_.append(prefix, static_cast<std::uint32_t>(std::strlen(prefix)));
        prefix_.push_back(separator);
    }

    // The inner tracer's record is larger by the prefix; callers see it from behind the prefix.
    orx::result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) override
    {
        if (!record)
            return inner_->AllocMessage(level, record, size);
        const std::uint32_t room = prefix_.size();
        // A record passed in points behind the prefix, so it is moved back to the inner tracer's
        // start. With prefix "ab" and separator ':' room is 3: a size of 100 is asked for as 103,
        // and the record given back points 3 bytes into it.
        if (*record)
            *record -= room;
        const orx::result_t result = inner_->AllocMessage(level, record, size + room);
        if (orx::Succeeded(result) && *record)
            *record += room;
        return result;
    }

    orx::result_t WriteMessage(char* record, std::int32_t length) override
    {
        if (!record)
            return inner_->WriteMessage(record, length);
        const std::uint32_t room = prefix_.size();
        // The record must come from this object's AllocMessage, which reserved the bytes before
        // it. With room 3, a length of 10 is passed on as 13 and -1 stays -1.
        record -= room;
        std::memcpy(record, prefix_.data(), room);
        // A record written up to its zero keeps that form: the prefix has no zero in it.
        return inner_->WriteMessage(record,
                                    length < 0 ? length : length + static_cast<std::int32_t>(room));
    }

    // Sink and level belong to the inner tracer, so setting them here changes them for its other
    // users too.
    orx::result_t SetSink(orx::ITraceSink* sink) override { return inner_->SetSink(sink); }
    orx::result_t GetSink(orx::ITraceSink** out) override { return inner_->GetSink(out); }
    orx::result_t SetLevel(std::uint32_t level) override { return inner_->SetLevel(level); }
    orx::result_t GetLevel(std::uint32_t* out) override { return inner_->GetLevel(out); }

private:
    friend class SingleInterfaceObject<TracerSocksObject, orx::ITracer>;
    ~TracerSocksObject() = default;

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> inner_;
    orx::string8_t prefix_;
};

// Hands out the given tracer in place of the locator's own. Create has checked both pointers, so
// neither is tested here.
class ServiceLocatorSocksObject final
    : public SingleInterfaceObject<ServiceLocatorSocksObject, orx::IServiceLocator>,
      private LocatorServices {
public:
    ServiceLocatorSocksObject(orx::IServiceLocator* locator, orx::ITracer* tracer)
        : LocatorServices(locator), locator_(locator), tracer_(tracer)
    {
    }

    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t class_id, void** out) override
    {
        if (!out)
            return orx::eInvalidArg;
        // The class id plays no part: an ITracer request gets the given tracer, with a reference
        // added for the caller.
        if (service_id == orx::ITracer::service_id) {
            tracer_->AddRef();
            *out = tracer_.get();
            return orx::sOk;
        }
        // This gives the wrapped locator, not this wrapper; QueryInterface with the same id gives
        // the wrapper.
        if (service_id == orx::IServiceLocator::interface_id) {
            locator_->AddRef();
            *out = locator_.get();
            return orx::sOk;
        }
        return locator_->GetInterface(service_id, class_id, out);
    }

private:
    friend class SingleInterfaceObject<ServiceLocatorSocksObject, orx::IServiceLocator>;
    ~ServiceLocatorSocksObject() = default;

    orx::objptr_t<orx::IServiceLocator> locator_;
    // A separate member from the tracer_ in LocatorServices: this is the tracer given to Create,
    // and the one that GetInterface hands out.
    orx::objptr_t<orx::ITracer> tracer_;
};

// Inside a handler: the failure traced through the locator's tracer and thrown again as the
// wrapper's construction failure.
[[noreturn]] void ThrowConstructionFailure(orx::IServiceLocator* locator, std::int32_t line,
                                           const char* text)
{
    orx::result_t code =
        orx::TraceExceptionWithLocator(locator, "Exception during object construction: ");
    // Throwing again sorts the failure by type: a LogicError brings its own result, such as
    // eInvalidArg for a missing prefix, and other exceptions keep the code from the trace call.
    try {
        throw;
    } catch (const LogicError& error) {
        code = error.result();
    } catch (...) {
    }
    throw orx::SystemException(kSocksSource, line, code) << text;
}

template <class I, class Made>
orx::objptr_t<I> Hold(Made* made)
{
    return orx::objptr_t<I>(made);
}

}  // namespace

orx::objptr_t<orx::ITracer> TracerSocks::Create(orx::IServiceLocator* locator, const char* prefix,
                                                char separator)
{
    try {
        // Null and empty are refused alike; the throw is caught below, so the caller gets a
        // SystemException and not a LogicError.
        if (!prefix || !*prefix)
            throw LogicError(Description_{"What do you need these socks for without prefix?"},
                             ResultT_{orx::eInvalidArg});
        return Hold<orx::ITracer>(new TracerSocksObject(locator, prefix, separator));
    } catch (...) {
        ThrowConstructionFailure(locator, kTracerCreateLine,
                                 "TracerSocks:: Create() failed to create an object");
    }
}

orx::objptr_t<orx::IServiceLocator> ServiceLocatorSocks::Create(orx::IServiceLocator* locator,
                                                                orx::ITracer* tracer)
{
    try {
        // Checked before the object is made, since its constructor asks the locator for services.
        if (!locator)
            throw LogicError(
                Description_{"ServiceLocatorSocks::Create(): service locator requiered"},
                ResultT_{orx::eInvalidArg});
        if (!tracer)
            throw LogicError(Description_{"ServiceLocatorSocks::Create(): what is these socks "
                                          "about without interface?"},
                             ResultT_{orx::eInvalidArg});
        return Hold<orx::IServiceLocator>(new ServiceLocatorSocksObject(locator, tracer));
    } catch (...) {
        ThrowConstructionFailure(locator, kLocatorCreateLine,
                                 "ServiceLocatorSocks::Create(): failed to create an object");
    }
}

}  // namespace qd_sdk
