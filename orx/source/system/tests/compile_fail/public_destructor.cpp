// Must not compile: reference-counted classes with a public destructor could be deleted or put
// on the stack behind their count's back. Built by CTest with ORX_CASE 1 or 2.
#include "orx/object.h"
#include "orx/simple_object_base.h"

class IThing : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x12345678;

protected:
    ~IThing() = default;
};

#if ORX_CASE == 1
class Thing : public IThing, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IThing>;
    using CreationPolicy = orx::SimpleObjectFactory;
    explicit Thing(orx::IServiceLocator*) {}
    ~Thing() = default;
};

orx::result_t Make(void** out)
{
    return orx::SimpleObjectFactory::CreateInstance<Thing>(nullptr, 0, out);
}
#elif ORX_CASE == 2
class Thing : public orx::detail::ObjectBaseImpl<IThing> {
public:
    explicit Thing(orx::IServiceLocator*) {}
    ~Thing() override = default;
};

orx::result_t Make(void** out)
{
    return orx::SimpleObjectBaseFactory::CreateInstance<Thing>(nullptr, 0, out);
}
#endif
