// The switches whose components the module does not have yet: each serves no class until its
// component brings its own definition (the others are defined beside their components).
#include "class_switches.h"

namespace netloom {
namespace {

orx::result_t ServesNoClass(orx::IObjectFactory** out)
{
    *out = nullptr;
    return orx::eNotImplemented;
}

}  // namespace

orx::result_t GetHttpClientObjectFactory(orx::IServiceLocator*, orx::clsid_t,
                                         orx::IObjectFactory** out)
{
    return ServesNoClass(out);
}

}  // namespace netloom
