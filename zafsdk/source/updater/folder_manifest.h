// What a folder of the databases holds, file by file: the relative path, the kind, the size and
// the MD5 of the content of everything below it. Two folders hold the same generation of the
// databases when their manifests have the same identity, however the files came there. A
// manifest also keeps each file's status as it was digested (device, inode, modification and
// change times), so that the next manifest of the same folder reads again only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zafsdk {

struct FolderEntry {
    // Relative to the folder, parts joined by '/'.
    std::string path;
    // 'f' a regular file, 'l' a symbolic link (its target text is the content, never followed),
    // 'o' anything else (no content).
    char kind = 'f';
    std::uint64_t size = 0;
    std::array<std::uint8_t, 16> digest{};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
};

class FolderManifest {
public:
    // Deepest folder nesting walked: deeper folders fail the manifest.
    static constexpr int kMaxDepth = 64;

    FolderManifest() = default;
    // Entries sorted by path; `taken_ns`: when the walk began (real time, ns since 1970).
    FolderManifest(std::vector<FolderEntry> entries, std::int64_t taken_ns);

    // The manifest of `folder` as it is now; a missing folder holds nothing. The digests of
    // `earlier` (a manifest of the same folder) are taken over for the files whose status is
    // what it was then, provided they had last changed well before `earlier` was taken (a
    // change within the file system's time granularity could otherwise go unseen). A folder or
    // file that cannot be read throws orx::SystemException naming it.
    static FolderManifest Of(const std::string& folder, const FolderManifest* earlier = nullptr);
    // The relative paths of what Of would list, without reading any content.
    static std::vector<std::string> PathsOf(const std::string& folder);
    // Whether the manifest lists `path` (relative, as in the entries).
    bool Lists(const std::string& path) const;

    bool empty() const { return entries_.empty(); }
    std::size_t file_count() const { return entries_.size(); }
    const std::vector<FolderEntry>& entries() const { return entries_; }
    std::int64_t taken_ns() const { return taken_ns_; }

    // 32 lower-case hexadecimal digits: the MD5 over the entries' paths, kinds, sizes and
    // digests in path order (not their status). The identity of an empty folder is that of
    // nothing at all.
    std::string Identity() const;

private:
    std::vector<FolderEntry> entries_;
    std::int64_t taken_ns_ = 0;
};

}  // namespace zafsdk
