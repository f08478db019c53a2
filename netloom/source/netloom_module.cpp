// The network module libnetloom: its two exports over the chain of class switches, and the
// static data that it builds while it loads.
#include <iterator>

#include "class_switches.h"
#include "orx/module_entry.h"
#include "netloom/source/url_normalizer/url_static_tables.h"

namespace {

// Built before any object of the module can be made. When memory runs out here the tables stay
// null and the module still loads: a component that reads them must refuse to be made then.
struct StaticTablesHook {
    StaticTablesHook()
    {
        try {
            UrlNorm::InitStaticTables();
        } catch (...) {
        }
    }
};

const StaticTablesHook staticTablesHook;

}  // namespace

extern "C" __attribute__((visibility("default"))) orx::result_t orxGetObjectFactory(
    orx::IServiceLocator* locator, orx::clsid_t class_id, orx::IObjectFactory** out)
{
    return orx::AskClassSwitches(std::begin(netloom::kClassSwitches),
                                 std::end(netloom::kClassSwitches), locator, class_id, out);
}

extern "C" __attribute__((visibility("default"))) orx::result_t orxCanUnloadModule()
{
    return orx::CanUnloadModule();
}
