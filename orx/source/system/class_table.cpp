/*
 * Finds the row for a class id in the half-open range from first to last and has that row's own
 * function make the factory.
 */
#include "orx/class_table.h"

#include <algorithm>

namespace orx {

result_t AskClassTable(const ClassRow* first, const ClassRow* last, IServiceLocator* locator,
                       clsid_t class_id, IObjectFactory** out) noexcept
{
    if (!out)
        return eInvalidArg;
    // The search stops at the first match, so of two rows with the same id the later one is never
    // used.
    const ClassRow* row =
        std::find_if(first, last, [class_id](const ClassRow& r) { return r.class_id == class_id; });
    if (row == last) {
        *out = nullptr;
        return eNotImplemented;
    }
    void* factory = nullptr;
    const result_t result = row->make_factory(locator, IObjectFactory::interface_id, &factory);
    if (Succeeded(result))
        *out = static_cast<IObjectFactory*>(factory);
    return result;
}

}  // namespace orx
