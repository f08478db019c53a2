/*
 * Walks a folder recursively and turns what lies below it into a sorted list of entries, from
 * which one MD5 is derived as the folder's identity. FolderWalk gathers each entry's status first,
 * then takes its digest from an earlier manifest or reads the content. Times decide which digests
 * may be reused, so the clock is read before the walk begins. Anything that cannot be read ends
 * the walk with an exception, so that a partial list never passes for the folder's content.
 */
#include "zafsdk/source/updater/folder_manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

#include "oem/helpers/qd_sdk/md5.h"
#include "orx/exception.h"
#include "zafsdk/source/common/file_descriptor.h"

namespace zafsdk {
namespace {

constexpr const char* kFolderManifestSource = "zafsdk/source/updater/folder_manifest";
// A file whose last change lies closer than this before a manifest was taken is read again by
// the next one: its status could have stayed the same through a change made then.
constexpr std::int64_t kStatusGranularityNs = 2'000'000'000;
constexpr std::size_t kDigestBufferSize = 256 * 1024;

// Reports the current errno, so it has to be called before anything else can change it; a caller
// without a failed system call sets errno itself.
[[noreturn]] void ThrowUnreadable(std::int32_t line, const std::string& path)
{
    throw orx::SystemException(kFolderManifestSource, line, orx::ErrnoToResult(errno))
        << "cannot read '" << path.c_str() << "' of the databases";
}

std::int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t NowNs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

std::array<std::uint8_t, 16> DigestOfFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since its status was
    // read, instead of digesting the link's target.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0)
        ThrowUnreadable(__LINE__, path);
    qd_sdk::Md5 digest;
    std::unique_ptr<char[]> buffer(new char[kDigestBufferSize]);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.get(), kDigestBufferSize);
        // A read interrupted by a signal has failed without reaching the end of the file, so it is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowUnreadable(__LINE__, path);
        if (got == 0)
            break;
        digest.Update(buffer.get(), static_cast<std::size_t>(got));
    }
    return digest.Finish();
}

std::array<std::uint8_t, 16> DigestOfLink(const std::string& path, std::uint64_t& size)
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        ThrowUnreadable(__LINE__, path);
    // The size becomes the length of the target text, so that size and digest describe the same
    // bytes.
    size = static_cast<std::uint64_t>(length);
    qd_sdk::Md5 digest;
    digest.Update(target.data(), static_cast<std::size_t>(length));
    return digest.Finish();
}

// The change time is compared as well because a program can set the modification time back after
// writing, which itself moves the change time.
bool SameStatus(const FolderEntry& a, const FolderEntry& b)
{
    return a.kind == b.kind && a.size == b.size && a.device == b.device && a.inode == b.inode &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

class FolderWalk {
public:
    // Without `digests` the entries are listed with their status only.
    FolderWalk(const FolderManifest* earlier, bool digests) : earlier_(earlier), digests_(digests)
    {
        // The map points into the earlier manifest's entries, so that manifest must outlive the
        // walk.
        if (earlier_)
            for (const FolderEntry& entry : earlier_->entries())
                known_.emplace(entry.path, &entry);
    }

    // False when the root is missing.
    bool Walk(const std::string& root, const std::string& relative, int depth)
    {
        const std::string folder = relative.empty() ? root : root + "/" + relative;
        std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
        if (!directory) {
            // Only a missing root counts as an empty folder; a subfolder that disappears during
            // the walk throws.
            if (relative.empty() && errno == ENOENT)
                return false;
            ThrowUnreadable(__LINE__, folder);
        }
        // The root has depth 0, so with a limit of 64 a folder at depth 64 is still walked and one
        // at 65 throws.
        if (depth > FolderManifest::kMaxDepth) {
            errno = ELOOP;
            ThrowUnreadable(__LINE__, folder);
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            const dirent* item = ::readdir(directory.get());
            if (!item) {
                if (errno != 0)
                    ThrowUnreadable(__LINE__, folder);
                break;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = relative.empty() ? name : relative + "/" + name;
            Add(root, path, depth);
        }
        return true;
    }

    std::vector<FolderEntry> Take() { return std::move(entries_); }

private:
    void Add(const std::string& root, const std::string& path, int depth)
    {
        const std::string full = root + "/" + path;
        struct stat status {};
        // lstat describes a link itself, so a link to a folder becomes an entry and is not walked
        // into.
        if (::lstat(full.c_str(), &status) != 0)
            ThrowUnreadable(__LINE__, full);
        // Folders get no entry of their own, so an empty subfolder doesn't alter the identity.
        if (S_ISDIR(status.st_mode)) {
            Walk(root, path, depth + 1);
            return;
        }
        FolderEntry entry;
        entry.path = path;
        entry.kind = S_ISREG(status.st_mode) ? 'f' : S_ISLNK(status.st_mode) ? 'l' : 'o';
        entry.size = entry.kind == 'o' ? 0 : static_cast<std::uint64_t>(status.st_size);
        entry.device = static_cast<std::uint64_t>(status.st_dev);
        entry.inode = static_cast<std::uint64_t>(status.st_ino);
        entry.modified_ns = Nanoseconds(status.st_mtim);
        entry.changed_ns = Nanoseconds(status.st_ctim);
        if (digests_ && !TakeKnownDigest(entry)) {
            if (entry.kind == 'f')
                entry.digest = DigestOfFile(full);
            else if (entry.kind == 'l')
                entry.digest = DigestOfLink(full, entry.size);
        }
        entries_.push_back(std::move(entry));
    }

    bool TakeKnownDigest(FolderEntry& entry) const
    {
        const auto found = known_.find(entry.path);
        // With a margin of 2 s, a file changed at 10 s is read again if the earlier manifest was
        // taken at 12 s, while one taken at 13 s lets its digest be reused.
        if (found == known_.end() || !SameStatus(*found->second, entry) ||
            entry.changed_ns + kStatusGranularityNs >= earlier_->taken_ns())
            return false;
        entry.digest = found->second->digest;
        return true;
    }

    const FolderManifest* earlier_;
    const bool digests_;
    std::map<std::string, const FolderEntry*> known_;
    std::vector<FolderEntry> entries_;
};

void AppendField(std::string& text, const std::string& field)
{
    text += field;
    // The zero byte ends the field: a path cannot contain one, so neighbouring fields cannot run
    // together and read as different ones.
    text += '\0';
}

}  // namespace

FolderManifest::FolderManifest(std::vector<FolderEntry> entries, std::int64_t taken_ns)
    : entries_(std::move(entries)), taken_ns_(taken_ns)
{
    // The directory gives its entries in no fixed order; the binary search in Lists and a
    // repeatable Identity both need them sorted.
    std::sort(entries_.begin(), entries_.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
}

FolderManifest FolderManifest::Of(const std::string& folder, const FolderManifest* earlier)
{
    // Taken before the walk, so a file changed while it runs fails the age test next time and is
    // read again.
    const std::int64_t taken = NowNs();
    FolderWalk walk(earlier, true);
    walk.Walk(folder, "", 0);
    return FolderManifest(walk.Take(), taken);
}

std::vector<std::string> FolderManifest::PathsOf(const std::string& folder)
{
    FolderWalk walk(nullptr, false);
    walk.Walk(folder, "", 0);
    std::vector<std::string> paths;
    for (FolderEntry& entry : walk.Take())
        paths.push_back(std::move(entry.path));
    return paths;
}

bool FolderManifest::Lists(const std::string& path) const
{
    const auto found = std::lower_bound(
        entries_.begin(), entries_.end(), path,
        [](const FolderEntry& entry, const std::string& sought) { return entry.path < sought; });
    return found != entries_.end() && found->path == path;
}

std::string FolderManifest::Identity() const
{
    std::string canonical;
    for (const FolderEntry& entry : entries_) {
        AppendField(canonical, entry.path);
        AppendField(canonical, std::string(1, entry.kind));
        AppendField(canonical, std::to_string(entry.size));
        // The digest always has 16 bytes, so it needs no end mark.
        canonical.append(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size());
    }
    return qd_sdk::md5_hex(canonical);
}

}  // namespace zafsdk
