// A run-time module as a host meets it: opened with dlopen by its file name, used only through
// its two exports, and closed again; with the services its objects take from their locator.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"
#include "orx/module_entry.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace orx_test {

class LoadedModule {
public:
    // Opens the module at `path` with immediate binding; see loaded() and error().
    explicit LoadedModule(const std::string& path);
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

    // True when the module opened and has both exports.
    bool loaded() const { return get_factory_ && can_unload_; }
    // The loader's text when the module did not open, or the export that is missing.
    const std::string& error() const { return error_; }

    orx::result_t GetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                   orx::IObjectFactory** out) const
    {
        return get_factory_(locator, class_id, out);
    }
    orx::result_t CanUnload() const { return can_unload_(); }

private:
    void* handle_ = nullptr;
    orx::ObjectFactoryEntry get_factory_ = nullptr;
    orx::result_t (*can_unload_)() = nullptr;
    std::string error_;
};

// A counting allocator and a capturing tracer behind a scriptable locator.
struct ModuleServices {
    ModuleServices();
    ModuleServices(const ModuleServices&) = delete;
    ModuleServices& operator=(const ModuleServices&) = delete;

    // Every block went back and every reference on the three services was released.
    void ExpectAllReleased() const;

    CountingAllocator allocator;
    CapturingTracer tracer;
    ScriptableLocator locator;
};

// The class factory of `class_id` from the module, made with `locator`.
orx::objptr_t<orx::IObjectFactory> FactoryOf(const LoadedModule& module, orx::clsid_t class_id,
                                             orx::IServiceLocator* locator);

// An object of `class_id` as interface I, made through the module's factory with `locator`;
// null when either step failed.
template <class I>
orx::objptr_t<I> CreateFromModule(const LoadedModule& module, orx::clsid_t class_id,
                                  orx::IServiceLocator* locator, orx::iid_t iid = I::interface_id)
{
    orx::objptr_t<I> object;
    orx::objptr_t<orx::IObjectFactory> factory = FactoryOf(module, class_id, locator);
    if (factory)
        factory->CreateInstance(locator, iid, reinterpret_cast<void**>(object.Ref()));
    return object;
}

// A fixture over one module class: the module opens before each test; after it nothing of the
// module may be alive and every reference on the services must be back.
class ModuleTest : public ::testing::Test {
protected:
    ModuleTest(const std::string& path, orx::clsid_t class_id)
        : module(path), class_id_(class_id)
    {
    }

    void SetUp() override;
    void TearDown() override;

    orx::objptr_t<orx::IObjectFactory> Factory() { return FactoryOf(module, class_id_, &locator); }

    template <class I>
    orx::objptr_t<I> Create(orx::iid_t iid = I::interface_id)
    {
        return CreateFromModule<I>(module, class_id_, &locator, iid);
    }

    LoadedModule module;
    ModuleServices services;
    CountingAllocator& allocator = services.allocator;
    CapturingTracer& tracer = services.tracer;
    ScriptableLocator& locator = services.locator;

private:
    orx::clsid_t class_id_;
};

}  // namespace orx_test
