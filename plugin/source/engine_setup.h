// The SDK engine of the plugin: its creation, settings, first update and initialisation, its
// destruction, the event callback and the update marker file.
#pragma once

#include <string>

#include "plugin/source/marker_files.h"
#include "zafsdk/zafsdk.h"

namespace mdxzaf {

// Creates, configures, updates and initialises the engine; a failure of the creation, the
// update, the initialisation or the database date ends the program with exit status 1.
void InitEngine();
void CloseEngine();
void UserEventCallback(_zaf_engine_t engine, _zaf_event_t event, void* userData);
// workPath + name with mode 0770; both results are ignored.
void CreateWorkSubdirectory(const char* name);
// Deletes the update marker file when it exists.
void CheckUpdate(MarkerFiles& markers);

}  // namespace mdxzaf
