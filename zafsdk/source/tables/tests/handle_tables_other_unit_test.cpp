// A second unit of the test program that names the handle tables: it must reach the same
// objects as every other unit.
#include <vector>

#include "zafsdk/source/tables/handle_tables.h"

namespace zafsdk_test {

std::vector<const void*> TablesSeenByOtherUnit()
{
    using namespace zafsdk;
    return {&EngineTable, &MessageTable, &CheckResultTable, &EventTable, &AsyncScanTable};
}

zafsdk::MessageSource* LookUpMessageInOtherUnit(std::uint32_t id)
{
    return zafsdk::MessageTable.Lookup(id);
}

}  // namespace zafsdk_test
