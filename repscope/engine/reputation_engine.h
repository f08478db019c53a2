// The reputation engine: turns request items into one reputation request, sends it through the
// cloud client facade and turns the answer into one verdict.
#pragma once

#include <cstdint>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "hvn_helper.h"
#include "module_object_base.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "repscope/reputation_engine.h"
#include "request_parsers.h"

namespace repscope {

// The locator's creation that first clears the caller's pointer, so that a failure before the
// object exists leaves no stale interface behind.
struct ClearingObjectFactory : orx::LocatorObjectFactory {
    template <class T>
    static orx::result_t CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid, void** out) noexcept
    {
        if (out)
            *out = nullptr;
        return orx::LocatorObjectFactory::CreateInstance<T>(locator, iid, out);
    }
};

class ReputationEngine : public IReputationEngine, public ModuleObjectBase {
public:
    using Interfaces = orx::InterfaceList<IReputationEngine>;
    using CreationPolicy = ClearingObjectFactory;

    orx::result_t Init(const ApplicationInfo* info) override;
    orx::result_t Check(const orx::vector_t<ReputationRequestItem>* items, std::uint32_t timeout,
                        std::int32_t* verdict) override;

protected:
    explicit ReputationEngine(orx::IServiceLocator* locator) : ModuleObjectBase(locator) {}
    ~ReputationEngine();

private:
    orx::result_t InitExternalInterfaces();
    orx::result_t CreateParsers();
    orx::result_t CheckWith(data::IHvnHelper* helper, const orx::vector_t<ReputationRequestItem>& items,
                            std::uint32_t timeout, std::int32_t* verdict);
    // No statistics are sent.
    orx::result_t SendStatistics(data::IHvnHelper* helper);

    orx::objptr_t<hvn_facade::IHvnClientFacade> facade_;
    // One reference each, in creation order: the domain parser, then the IP parser.
    orx::vector_t<data::IRequestParser*> parsers_;
    bool initialized_ = false;
    ApplicationInfo info_{};
};

}  // namespace repscope
