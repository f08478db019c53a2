// The two loader classes: CZafLoaderV1 hands plugin objects out bare, CZafLoaderV2 wraps them
// in object holders. Both are served by the module's orxGetObjectFactory.
#pragma once

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "zaf_loader_base.h"

namespace zaf_engine::loader {

// The caller owns one reference to each object it gets and must hand it back through a
// DestroyObject method instead of calling Release. The plugin table keeps a bare pointer to the
// object until then, and the loader's destructor releases whatever is still recorded.
class CZafLoaderV1 : public IZafLoader, public CZafLoaderBase {
public:
    using Interfaces = orx::InterfaceList<IZafLoader>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t CreateEngine(const PluginBaseArgs* args, orx::IObject** out) override;
    // Takes update arguments, unlike the other three, which load from a base file.
    orx::result_t CreateEngineCompiler(const PluginUpdateArgs* args, orx::IObject** out) override;
    orx::result_t CreateLemnis(const PluginBaseArgs* args, orx::IObject** out) override;
    orx::result_t CreateQuarantine(const PluginBaseArgs* args, orx::IObject** out) override;
    orx::result_t DestroyObject(orx::IObject* object) override;
    orx::result_t DestroyObject2(orx::IObject* object) override;
    orx::result_t DestroyObject3(orx::IObject* object) override;
    orx::result_t DestroyObject4(orx::IObject* object) override;

protected:
    // Protected because instances are made through the creation policy, which supplies the
    // reference counting around the class.
    explicit CZafLoaderV1(orx::IServiceLocator* locator);
    virtual ~CZafLoaderV1() = default;
};

// Callers never see the plugin object's table entry: releasing the last reference to a holder
// gives the plugin back. Each filled holder has a reference to the loader, so the loader may be
// released before its holders.
class CZafLoaderV2 : public IZafLoaderV2, public CZafLoaderBase {
public:
    using Interfaces = orx::InterfaceList<IZafLoaderV2>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t SetLogLevel(std::uint32_t level) override;
    // For this and the other holder methods, a null `out` is refused before anything is loaded,
    // and a holder returned carries one reference for the caller.
    orx::result_t CreateEngineHolder(const PluginBaseArgs* args,
                                     IZafObjectHolder<IZAFEngine>** out) override;
    orx::result_t CreateZafEngineObjectHolderEx(
        const PluginUpdateArgs* args, IZafObjectHolder<IZAFEngineCompiler>** out) override;
    orx::result_t CreateQuarantineHolder(
        const PluginBaseArgs* args, IZafObjectHolder<quarantine::IZAFQuarantine>** out) override;
    orx::result_t CreateLemnisHolder(const PluginBaseArgs* args,
                                     IZafObjectHolder<IZAFLemnis>** out) override;
    // The methods with a number in their name load the same plugin class as the plain ones and
    // wrap another version of its interface.
    orx::result_t CreateEngine531Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine531::IZAFEngine>** out) override;
    orx::result_t CreateEngine550Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine550::IZAFEngine>** out) override;
    orx::result_t CreateLemnis554Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine554::IZAFLemnis>** out) override;

protected:
    explicit CZafLoaderV2(orx::IServiceLocator* locator);
    virtual ~CZafLoaderV2() = default;

private:
    // Creates the plugin object of `class_id` and wraps its interface T in a new holder.
    template <class T, class Args>
    orx::result_t MakeHolder(const Args* args, orx::clsid_t class_id, const char* operation,
                             IZafObjectHolder<T>** out);
};

// The module's class switches.
orx::result_t LoaderV1GetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept;
// Pairs CZafLoaderV2 with its own class id, as the function above does for CZafLoaderV1.
orx::result_t LoaderV2GetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept;

}  // namespace zaf_engine::loader
