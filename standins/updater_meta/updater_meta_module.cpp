// The stand-in of "updater_meta": its one class is a type-information provider that knows no
// types of its own.
#include "orx/class_table.h"
#include "orx/imeta_info_provider.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "updater_facade/control_link.h"
#include "updater_facade/update_module_interfaces.h"

namespace {

// Serves a type-information provider through the module entry. A class request reaches
// MetaGetObjectFactory, which looks it up in kClasses, and the class's own CreationPolicy then
// makes the object. control_link is the one shared object here: each creation asks it for the
// control that belongs to the locator at hand. The provider keeps no state, so its answers do not
// depend on earlier calls.
standins::ControlLink control_link("updater_meta");

class MetaInfoProvider : public orx::IMetaInfoProvider, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IMetaInfoProvider>;

    struct CreationPolicy {
        template <class T>
        static orx::result_t CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid, void** out)
        {
            // A locator without a control only costs the record; the object is made either way.
            if (const auto control = control_link.Find(locator))
                control->Record("created meta-information provider");
            return orx::detail::HandOut(orx::SimpleObjectFactory::New<T>(), iid, out);
        }
    };

    orx::result_t GetAllMetaInfo(orx::vector_t<std::uint32_t>* ids) override
    {
        if (!ids)
            return orx::eInvalidArg;
        // The caller's vector may hold old ids, so it is emptied to make success mean "no types".
        ids->clear();
        return orx::sOk;
    }
    orx::result_t GetMetaInfo(std::uint32_t, const orx::MetaInfo**) override { return orx::eNotFound; }
    // Registration is refused, which is why looking up or removing an id finds nothing.
    orx::result_t RegisterMetaInfo(const orx::MetaInfo*) override { return orx::eNotSupported; }
    orx::result_t UnregisterMetaInfo(std::uint32_t) override { return orx::eNotFound; }

protected:
    MetaInfoProvider() = default;
    ~MetaInfoProvider() = default;
};

constexpr orx::ClassRow kClasses[] = {
    orx::ClassRowOf<MetaInfoProvider>(zafsdk::kUpdaterMetaInfoClassId),
};

orx::result_t MetaGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                   orx::IObjectFactory** out) noexcept
{
    return orx::AskClassTable(kClasses, locator, class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(MetaGetObjectFactory)
