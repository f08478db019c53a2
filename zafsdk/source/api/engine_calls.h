// Engine creation with chosen options: ZAF_CreateEngine with the defaults, and tests with a
// tracing or a services module of their own.
#pragma once

#include <cstdint>

#include "zafsdk/source/engine.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

std::int32_t CreateEngine(_zaf_engine_t* engine, int api_version, const char* working_dir,
                          const char* update_dir, const EngineOptions& options) noexcept;

}  // namespace zafsdk
