// Class ids, interface ids and result codes of the engine loader module and of the engine
// plugins it loads.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"

namespace zaf_engine::loader {

// Loader classes served by the module's orxGetObjectFactory.
constexpr orx::clsid_t kZafLoaderV1ClassId = 0x64921C04;
constexpr orx::clsid_t kZafLoaderV2ClassId = 0x15824474;

// Plugin classes: one plugin library serves them all; the class id chooses the object.
constexpr orx::clsid_t kEngineClassId = 0xFADF7FC2;
constexpr orx::clsid_t kEngineCompilerClassId = 0xDBEF1827;
constexpr orx::clsid_t kLemnisClassId = 0x7461FE9F;
constexpr orx::clsid_t kQuarantineClassId = 0xB978BFFD;

// Loader results: success, or kLoaderFailure combined with an engine error code or one of the
// loader's own codes below. Framework, platform and plugin codes are passed through unchanged.
constexpr orx::result_t kLoaderSuccess = static_cast<orx::result_t>(0x20000000u);
constexpr std::uint32_t kLoaderFailure = 0xA0000000u;

constexpr orx::result_t LoaderFailure(std::uint32_t code)
{
    return static_cast<orx::result_t>(kLoaderFailure | code);
}

constexpr std::uint32_t kLibraryUnusable = 200;   // a plugin library lacks a required export
constexpr std::uint32_t kNoPluginInfo = 203;      // the databases name no plugin library
constexpr std::uint32_t kObjectNotFromLoader = 204;

}  // namespace zaf_engine::loader
