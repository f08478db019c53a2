// What the root locator's tests share: locators made from chosen service rows, with or without
// a parent that supplies a counting allocator and a capturing tracer, and class switches that
// hand the real classes on while the test watches.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "class_switches.h"
#include "orx/iroot_service_locator.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "root_service_locator.h"

namespace locator_test {

using orx::IRootServiceLocator;
using orx::objptr_t;

// The seven built-in services: {service id, class id}.
struct BuiltinIds {
    orx::iid_t service_id;
    orx::clsid_t class_id;
};
inline constexpr BuiltinIds kBuiltins[] = {
    {0x239FC1DB, 0x7BBEDF0D}, {0x16FB48D6, 0x79131E29}, {0x570372FA, 0x624D978F},
    {0x47EAA67D, 0x6332D8FD}, {0x0BAD44EB, 0x1B494082}, {0x4ECB4CA0, 0xCFC85774},
    {0x8B877874, 0x50346620},
};
inline constexpr orx::clsid_t kTimerClassId = 0x002849BC;
inline constexpr orx::iid_t kTimerServiceId = 0xCCD50778;

// The module's own switches in turn: the real class of any id the module knows.
inline orx::result_t ModuleSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                  orx::IObjectFactory** out)
{
    const orx::result_t result = orx::SerializationGetObjectFactory(locator, class_id, out);
    return result != orx::eNotImplemented ? result
                                          : orx::SystemGetObjectFactory(locator, class_id, out);
}

// The default rows with every lookup replaced by `lookup`.
class Rows {
public:
    explicit Rows(orx::ClassSwitch lookup)
    {
        const orx::LocatorServiceRows& defaults = orx::DefaultLocatorServiceRows();
        builtin_.assign(defaults.builtin, defaults.builtin + defaults.builtin_count);
        for (orx::LocatorServiceRow& row : builtin_)
            row.lookup = lookup;
        rows_ = {lookup, builtin_.data(), builtin_.size(), defaults.timer};
        rows_.timer.lookup = lookup;
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    const orx::LocatorServiceRows& get() const { return rows_; }
    orx::LocatorServiceRows& get() { return rows_; }

private:
    std::vector<orx::LocatorServiceRow> builtin_;
    orx::LocatorServiceRows rows_{};
};

// A parent locator with a counting allocator and a capturing tracer.
struct Parent {
    Parent()
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }
    // Declared first: they outlive the locator that holds them.
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
};

// A new locator as IRootServiceLocator; `result` receives the creation's result.
inline objptr_t<IRootServiceLocator> MakeLocator(orx::IServiceLocator* parent,
                                                 const orx::LocatorServiceRows& rows,
                                                 orx::result_t* result = nullptr)
{
    objptr_t<IRootServiceLocator> locator;
    const orx::result_t made = orx::RootServiceLocator::Create(
        parent, rows, orx::IServiceLocator::interface_id, reinterpret_cast<void**>(locator.Ref()));
    if (result)
        *result = made;
    return locator;
}

inline objptr_t<IRootServiceLocator> MakeLocator(orx::IServiceLocator* parent = nullptr)
{
    return MakeLocator(parent, orx::DefaultLocatorServiceRows());
}

// The service `service_id` as I; null (and a failed expectation) when it is not answered.
template <class I>
objptr_t<I> Service(orx::IServiceLocator* locator, orx::iid_t service_id = I::interface_id)
{
    objptr_t<I> service;
    EXPECT_EQ(locator->GetInterface(service_id, 0, reinterpret_cast<void**>(service.Ref())),
              orx::sOk)
        << std::hex << service_id;
    return service;
}

}  // namespace locator_test
