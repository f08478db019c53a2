/*
 * Builds an anti-spam engine from the two directories and the lemnis switch and returns it behind
 * the AntispamCheck interface, so callers depend on that interface alone.
 */
#include "zafsdk/source/common/scan_checks.h"

namespace zafsdk {

std::unique_ptr<AntispamCheck> MakeBoundAntispamCheck(orx::IServiceLocator* locator,
                                                      const std::string& working_directory,
                                                      const std::string& databases_directory,
                                                      bool lemnis_enabled)
{
    return std::make_unique<BoundAntispamCheck>(std::make_unique<AntispamEngine>(
        locator, working_directory, databases_directory, lemnis_enabled));
}

}  // namespace zafsdk
