/*
 * Expands exactly one text, %Data%, to a configured folder; a failure code set beforehand is
 * returned first, and other text, null included, gives eNotFound.
 */
#include "orx_test/data_folder_environment.h"

#include <string_view>

#include "orx/basic_string.h"

namespace orx_test {

orx::result_t DataFolderEnvironment::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IUpdaterEnvironment::interface_id) {
        AddRef();
        *out = static_cast<orx::IUpdaterEnvironment*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t DataFolderEnvironment::ExpandString(const char16_t* text, orx::string_t& out)
{
    if (orx::Failed(failure_))
        return failure_;
    // The whole text must match, case included: "%Data%/x" is not expanded.
    if (!text || std::u16string_view(text) != u"%Data%")
        return orx::eNotFound;
    out.assign(data_folder_.data(), static_cast<orx::string_t::size_type>(data_folder_.size()));
    return orx::sOk;
}

}  // namespace orx_test
