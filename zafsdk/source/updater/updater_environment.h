// The updater environment: the service through which the update modules and the SDK's own
// components learn the product's facts and folders, and expand one %name% reference in a text.
// Engine creation registers one for the databases directory.
#pragma once

#include <string>

#include "orx/interface_list.h"
#include "orx/iupdater_environment.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace zafsdk {

constexpr orx::clsid_t kUpdaterEnvironmentClassId = 0xB1C805E3;

class UpdaterEnvironment
    : public orx::IUpdaterEnvironment,
      public orx::ObjectRootEx<orx::CompositeServiceStrategyHelper<
          orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>> {
public:
    using Interfaces = orx::InterfaceList<orx::IUpdaterEnvironment>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new environment with one reference.
    static orx::IUpdaterEnvironment* Create(orx::IServiceLocator* locator,
                                            const std::string& bases_dir);

    // "prefix%name%suffix" with the value of `name`: 0 and `out` set; eNotImplemented for a text
    // of any other shape, eNotFound for an unknown name (both leave `out` as it was); the code of
    // anything thrown on the way, traced.
    orx::result_t ExpandString(const char16_t* text, orx::string_t& out) override;

    // The value of a product key ("ProductType", "ProductVersion", "Data",
    // "HvnClntPackedConfigName", "HvnHlpPackedFileName", "SelfUpdateFolder"); empty for any other.
    virtual std::string GetProductSetting(const std::string& key) const;

protected:
    UpdaterEnvironment(orx::IServiceLocator* locator, std::string bases_dir);
    virtual ~UpdaterEnvironment() = default;

private:
    const std::string bases_dir_;
};

}  // namespace zafsdk
