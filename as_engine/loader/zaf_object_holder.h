// The object holder: one plugin interface and a reference to the loader that made it. Its last
// release gives the plugin object back to the loader before the loader reference goes, so the
// plugin library outlives every use of the interface.
#pragma once

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "zaf_loader/izaf_loader.h"

namespace zaf_engine::loader {

class CZafLoaderV2;

template <class T>
class CZafObjectHolder : public IZafObjectHolder<T>,
                         public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IZafObjectHolder<T>>;
    using CreationPolicy = orx::LocatorObjectFactory;

    T* Get() const override { return plugin_; }
    T* Get() override { return plugin_; }

    // Filled once, right after creation; adds a reference to each.
    void Fill(CZafLoaderV2* loader, T* plugin);

protected:
    explicit CZafObjectHolder(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~CZafObjectHolder();

private:
    T* plugin_ = nullptr;
    CZafLoaderV2* loader_ = nullptr;
};

}  // namespace zaf_engine::loader
