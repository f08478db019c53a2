/*
 * Turns a CoreState into line-based text and back, and moves that text to and from the disk. Read
 * loads the whole file, then parses it in the order in which CoreStateText writes it: header,
 * phase, target, backup, entry count, one line for each entry, end mark. A line that does not fit
 * makes the whole text damaged, so no half-parsed state reaches the caller. Writer and parser each
 * spell out the format, so a change to one needs the same change in the other.
 */
#include "zafsdk/source/updater/core_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/common/file_descriptor.h"
#include "orx/exception.h"

namespace zafsdk {
namespace {

constexpr const char* kCoreStateSource = "zafsdk/source/updater/core_state_file";
constexpr const char* kHeader = "zafsdk core state 1";
constexpr const char* kEnd = "end";

// Takes the error from errno at the moment of the call, so nothing that may change errno can stand
// between the failing system call and this one.
[[noreturn]] void ThrowFileError(std::int32_t line, const char* what, const std::string& path)
{
    throw orx::SystemException(kCoreStateSource, line, orx::ErrnoToResult(errno))
        << what << " '" << path.c_str() << "'";
}

// A path with backslash, line feed and carriage return escaped, so that it fits on its line.
std::string EscapedPath(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        // The backslash is doubled too, so that a name holding a backslash followed by n does not
        // come back with a line feed in its place.
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

// Reverses EscapedPath. A backslash at the end, an escape other than the three written, and an
// empty path are refused; path may then hold the part read so far.
bool UnescapePath(const std::string& escaped, std::string& path)
{
    path.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            path += escaped[i];
            continue;
        }
        if (++i == escaped.size())
            return false;
        switch (escaped[i]) {
        case '\\': path += '\\'; break;
        case 'n': path += '\n'; break;
        case 'r': path += '\r'; break;
        default: return false;
        }
    }
    return !path.empty();
}

std::string HexDigest(const std::array<std::uint8_t, 16>& digest)
{
    std::string hex;
    for (std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Takes exactly 32 digits, lower case only, as HexDigest writes them. For the pair "3f" value goes
// from 3 to 3 * 16 + 15 = 63.
bool ParseHexDigest(const std::string& hex, std::array<std::uint8_t, 16>& digest)
{
    if (hex.size() != 32)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned value = 0;
        for (char c : hex.substr(2 * i, 2)) {
            const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (nibble < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(nibble);
        }
        digest[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// An identity, or "-" for none.
std::string IdentityField(const std::string& identity) { return identity.empty() ? "-" : identity; }

bool ParseIdentityField(const std::string& field, std::string& identity)
{
    if (field == "-") {
        identity.clear();
        return true;
    }
    std::array<std::uint8_t, 16> ignored{};
    identity = field;
    return ParseHexDigest(field, ignored);
}

std::string CoreStateText(const CoreState& state)
{
    std::string text = std::string(kHeader) + "\n";
    text += "phase " + std::string(1, state.phase) + "\n";
    text += "target " + IdentityField(state.target) + "\n";
    text += "backup " + IdentityField(state.backup) + "\n";
    const std::vector<FolderEntry>& entries = state.core.entries();
    text += "core " + std::to_string(state.core.taken_ns()) + " " + std::to_string(entries.size()) + "\n";
    for (const FolderEntry& entry : entries) {
        // The widest 64-bit values fill 2 + 3 * 21 + 2 * 21 = 107 characters and the terminator,
        // so 160 bytes never cut a line.
        char status[160];
        std::snprintf(status, sizeof status, "%c %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ",
                      entry.kind, entry.size, entry.device, entry.inode, entry.modified_ns,
                      entry.changed_ns);
        text += status + HexDigest(entry.digest) + " " + EscapedPath(entry.path) + "\n";
    }
    text += std::string(kEnd) + "\n";
    return text;
}

bool ParseEntry(const std::string& line, FolderEntry& entry)
{
    std::istringstream fields(line);
    std::string kind, digest;
    // The path comes last because it may hold spaces. The get() takes exactly one space after the
    // digest; skipping white space here would lose the leading spaces of a path.
    if (!(fields >> kind >> entry.size >> entry.device >> entry.inode >> entry.modified_ns >>
          entry.changed_ns >> digest) ||
        kind.size() != 1 || std::strchr("flo", kind[0]) == nullptr ||
        !ParseHexDigest(digest, entry.digest) || fields.get() != ' ')
        return false;
    entry.kind = kind[0];
    std::string escaped;
    std::getline(fields, escaped);
    return UnescapePath(escaped, entry.path);
}

bool ParseWord(std::istringstream& lines, const char* key, std::string& value)
{
    std::string line;
    if (!std::getline(lines, line))
        return false;
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = line.substr(prefix.size());
    return true;
}

// On false, state may already be partly filled, so a caller must drop it, as Read does.
bool ParseCoreState(const std::string& text, CoreState& state)
{
    std::istringstream lines(text);
    std::string line, phase, target, backup, core;
    if (!std::getline(lines, line) || line != kHeader || !ParseWord(lines, "phase", phase) ||
        !ParseWord(lines, "target", target) || !ParseWord(lines, "backup", backup) ||
        !ParseWord(lines, "core", core))
        return false;
    if (phase.size() != 1 || std::strchr("wuri", phase[0]) == nullptr ||
        !ParseIdentityField(target, state.target) || !ParseIdentityField(backup, state.backup))
        return false;
    // The letters accepted above are the values of CoreState::Phase, which makes this cast valid;
    // a new phase needs its letter in both places.
    state.phase = static_cast<CoreState::Phase>(phase[0]);
    std::istringstream counts(core);
    std::int64_t taken = 0;
    std::uint64_t count = 0;
    // Reading the second number must reach the end of the line: "12 3" passes, "12 3 x" does not.
    if (!(counts >> taken >> count) || !counts.eof())
        return false;
    // Each entry takes more than one byte of the text.
    if (count > text.size())
        return false;
    std::vector<FolderEntry> entries(static_cast<std::size_t>(count));
    for (FolderEntry& entry : entries) {
        if (!std::getline(lines, line) || !ParseEntry(line, entry))
            return false;
    }
    if (!std::getline(lines, line) || line != kEnd)
        return false;
    state.core = FolderManifest(std::move(entries), taken);
    return true;
}

std::string ReadStateFile(const std::string& path, bool& missing, bool& too_large)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Only ENOENT counts as no record. Another failure, such as denied access, throws, since
    // taking it for a missing file would report the core folder as whole.
    missing = file.get() < 0 && errno == ENOENT;
    too_large = false;
    if (missing)
        return std::string();
    if (file.get() < 0)
        ThrowFileError(__LINE__, "cannot open the databases' state", path);
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowFileError(__LINE__, "cannot read the databases' state", path);
        if (got == 0)
            return text;
        // Tested before the append, so the text never grows past the limit: 67108864 bytes are
        // still read, one more makes the file too large.
        if (text.size() + static_cast<std::size_t>(got) > CoreStateFile::kMaxFileSize) {
            too_large = true;
            return std::string();
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

CoreStateFile::CoreStateFile(const std::string& bases_dir)
    : path_(qd_sdk::JoinUtf8Path(bases_dir, kFileName))
{
}

CoreState CoreStateFile::Read(bool* damaged) const
{
    if (damaged)
        *damaged = false;
    bool missing = false, too_large = false;
    const std::string text = ReadStateFile(path_, missing, too_large);
    CoreState state;
    if (missing)
        return state;
    if (too_large || !ParseCoreState(text, state)) {
        if (damaged)
            *damaged = true;
        return CoreState();
    }
    return state;
}

void CoreStateFile::Write(const CoreState& state) const
{
    const std::string text = CoreStateText(state);
    const std::string fresh = path_ + ".new";
    // The new file lies in the same folder, so the rename stays within one file system, and
    // O_TRUNC drops what a killed write left under this name.
    FileDescriptor file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        ThrowFileError(__LINE__, "cannot write the databases' state", fresh);
    // A record that could not be put in place takes no room (a full disk needs it back).
    struct Unplaced {
        const std::string& path;
        bool placed = false;
        ~Unplaced()
        {
            if (!placed)
                ::unlink(path.c_str());
        }
    } unplaced{fresh};
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(file.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so the exception would carry a stale one.
            if (put == 0)
                errno = ENOSPC;
            ThrowFileError(__LINE__, "cannot write the databases' state", fresh);
        }
        done += static_cast<std::size_t>(put);
    }
    // Synced before the rename, or a power loss could leave the final name on a file without its
    // data. Close is checked because some file systems report a failed write only there.
    if (::fsync(file.get()) != 0 || !file.Close())
        ThrowFileError(__LINE__, "cannot write the databases' state", fresh);
    if (::rename(fresh.c_str(), path_.c_str()) != 0)
        ThrowFileError(__LINE__, "cannot replace the databases' state", path_);
    unplaced.placed = true;
    // The rename reaches the disk with the folder.
    FileDescriptor folder(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failing sync is not reported: the new record is already in place, while an exception from
    // Write means that the old one stayed.
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

}  // namespace zafsdk
