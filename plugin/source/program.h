// Program-wide state of the filter plugin.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "zafsdk/zafsdk.h"

namespace mdxzaf {

constexpr size_t kMaxPathLength = 1023;

extern std::string workPath;  // the program's directory with its trailing "/"
extern std::string tempDir;   // workPath + "Temp/"
extern time_t startupTime;
extern _zaf_engine_t engine;
// Once set, the request loop ends before its next read.
extern std::atomic<bool> quitRequest;

// Ends the process with `status` once the output is written, `lastLine` last, without running
// destructors: scanning threads (some perhaps still inside the engine), the controller and the
// SDK's threads may still run, and must not meet destroyed objects.
[[noreturn]] void EndProgram(int status, const char* lastLine = "");

}  // namespace mdxzaf
