// The marker files of the work directory through which an administrator asks for a database
// update ("update.sig") or a reload ("hup.sig"). The request loop looks for both before every
// request line; a watch on the directory says when one may have appeared since it was last
// found missing, so that most lines cost one read of the watch instead of a lookup per marker.
#pragma once

#include <string>

#include "plugin/source/file_descriptor.h"

namespace mdxzaf {

enum class Marker { kUpdate, kReload };

class MarkerFiles {
public:
    // The markers of `folder` (its path with the trailing "/"). Without `watch`, or where the
    // folder cannot be watched, every look asks the file system.
    explicit MarkerFiles(const std::string& folder, bool watch = true);
    MarkerFiles(const MarkerFiles&) = delete;
    MarkerFiles& operator=(const MarkerFiles&) = delete;

    const std::string& Path(Marker marker) const { return entries_[Index(marker)].path; }
    bool Watching() const { return watch_.get() >= 0; }
    // Takes in what the watch saw since the last call; once per request line, before the looks.
    void Refresh();
    // Whether the marker exists: every marker created before the last Refresh is seen.
    bool Exists(Marker marker);

private:
    struct Entry {
        const char* name;
        std::string path;
        // Cleared only once a lookup found no such file, and set by any sign of its creation.
        bool mayExist = true;
    };

    static size_t Index(Marker marker) { return static_cast<size_t>(marker); }
    void Watch(const std::string& folder);
    void MayAllExist();
    // From now on every look asks the file system.
    void StopWatching();

    Entry entries_[2];
    FileDescriptor watch_;
};

}  // namespace mdxzaf
