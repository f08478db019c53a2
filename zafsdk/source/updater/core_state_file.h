// The state of the databases' core folder as the SDK last left it, kept in "core.state" of the
// databases directory: whether the core folder holds a whole generation of the databases, or an
// update or a rollback was under way there, and which generation the backup copy was made of.
// A process that starts after a kill reads it to know what the core folder holds. The file is
// replaced whole (written beside, synced, renamed, the folder synced), so a kill leaves the old
// record or the new one. It is read and written under the bases lock only.
#pragma once

#include <string>

#include "zafsdk/source/updater/folder_manifest.h"

namespace zafsdk {

struct CoreState {
    enum Phase : char {
        kWhole = 'w',
        kUpdating = 'u',
        kRollingBack = 'r',
        // The core folder holds no whole generation, and no backup copy holds one to go back to.
        kIncomplete = 'i',
    };
    Phase phase = kWhole;
    // kWhole: what the core folder holds. kUpdating: what it held when the update began (empty
    // when that was no whole generation). kRollingBack: what it held when the rollback began,
    // when that was whole (else empty). Its file status serves the next manifest of the folder.
    FolderManifest core;
    // kRollingBack: the identity of the generation that the rollback makes of the core folder.
    std::string target;
    // The identity of the generation that the backup copy was made of (never an empty one);
    // empty: none. A claim only: the copy itself is compared with it before it is used.
    std::string backup;
};

class CoreStateFile {
public:
    // The file's name in the databases directory.
    static constexpr const char* kFileName = "core.state";
    // Largest record read; a larger file counts as damaged.
    static constexpr std::size_t kMaxFileSize = 64u * 1024 * 1024;

    explicit CoreStateFile(const std::string& bases_dir);

    // The record. Without a file: a whole core folder whose files are yet to be read, and no
    // backup generation; a file that cannot be parsed gives the same with `damaged` set. A file
    // that exists and cannot be read throws orx::SystemException.
    CoreState Read(bool* damaged = nullptr) const;
    // Replaces the record; a failure throws orx::SystemException and leaves the old one.
    void Write(const CoreState& state) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace zafsdk
