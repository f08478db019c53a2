// What the updater reads of the engine that owns it at every operation: the backup switch and
// the stored backup folder, which the host program may change between operations.
#pragma once

#include <string>

namespace zafsdk {

class BackupSettingsSource {
public:
    virtual bool backup_enabled() const = 0;
    // The engine's backup folder, as the backup settings stored it.
    virtual std::string backup_folder() const = 0;

protected:
    ~BackupSettingsSource() = default;
};

}  // namespace zafsdk
