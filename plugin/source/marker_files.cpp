#include "plugin/source/marker_files.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace mdxzaf {

namespace {

// Local file systems, on which every creation in the folder raises its event; on a network or
// user-space file system one made elsewhere would go unseen.
bool DeliversEveryEvent(const std::string& folder)
{
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) != 0) return false;
    switch (static_cast<unsigned long>(status.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Events that end the watch: the folder itself went, moved or was unmounted, after which its
// path may name another folder or none.
constexpr uint32_t kWatchLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

MarkerFiles::MarkerFiles(const std::string& folder, bool watch)
    : entries_{{"update.sig", folder + "update.sig"}, {"hup.sig", folder + "hup.sig"}}
{
    if (watch) Watch(folder);
}

void MarkerFiles::Watch(const std::string& folder)
{
    const std::string path = folder.empty() ? "." : folder;
    if (!DeliversEveryEvent(path)) return;
    FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.get() < 0) return;
    if (::inotify_add_watch(watch.get(), path.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
        return;
    // Markers made before the watch are found by the first look at each (mayExist starts set).
    watch_ = std::move(watch);
}

void MarkerFiles::MayAllExist()
{
    for (Entry& entry : entries_) entry.mayExist = true;
}

void MarkerFiles::StopWatching()
{
    MayAllExist();
    watch_.Reset();
}

void MarkerFiles::Refresh()
{
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (Watching()) {
        const ssize_t got = ::read(watch_.get(), events, sizeof events);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;  // nothing new
        if (got <= 0) {
            StopWatching();  // a watch that cannot be read says nothing any more
            return;
        }
        for (const char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                MayAllExist();
            } else if (event->mask & kWatchLost) {
                StopWatching();
                return;
            } else if (event->len > 0) {
                for (Entry& entry : entries_)
                    if (std::strcmp(event->name, entry.name) == 0) entry.mayExist = true;
            }
        }
    }
}

bool MarkerFiles::Exists(Marker marker)
{
    Entry& entry = entries_[Index(marker)];
    if (Watching() && !entry.mayExist) return false;
    if (::access(entry.path.c_str(), F_OK) == 0) return true;
    // Any other failure (a folder not searchable for a while) leaves it to be asked again.
    if (errno == ENOENT) entry.mayExist = false;
    return false;
}

}  // namespace mdxzaf
