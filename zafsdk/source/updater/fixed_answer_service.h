// The fixed-answer service that the update modules look up: its answers never change.
#pragma once

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "updater_facade/update_module_interfaces.h"

namespace zafsdk {

class FixedAnswerService
    : public IFixedAnswerService,
      public orx::ObjectRootEx<orx::CompositeServiceStrategyHelper<
          orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>> {
public:
    using Interfaces = orx::InterfaceList<IFixedAnswerService>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new service with one reference; it keeps the locator.
    static FixedAnswerService* Create(orx::IServiceLocator* locator)
    {
        return orx::SimpleObjectFactory::New<FixedAnswerService>(locator);
    }

    orx::result_t AnswerOk() override { return orx::sOk; }
    orx::result_t AnswerNotMatched() override { return orx::eNotMatched; }
    orx::result_t AnswerNotSupported() override { return orx::eNotSupported; }

protected:
    explicit FixedAnswerService(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~FixedAnswerService() = default;
};

}  // namespace zafsdk
