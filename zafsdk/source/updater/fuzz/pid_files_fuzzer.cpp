// The backup folder's pid files over arbitrary folders: one entry per input line, "name", a tab
// and the file's content, in which a backslash and n or t stand for a line feed or a tab (a name
// ending in "/" is a folder, a content beginning with "->" makes a symbolic link to the rest). Every folder is listed without a crash or a leak; the records are
// exactly the regular files named by a pid and ".pid" that hold a state up to 65535 after white
// space; the check of the folder's users and the removal of stale pid files end in a result
// (with the lock file's failure exactly when "zafsdk.lock" is no regular file), and the
// removal leaves only records that were listed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orx/exception.h"
#include "orx_test/fuzz_check.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/updater/backup_controller.h"

namespace {

using orx_test::Check;

constexpr size_t kMostEntries = 32;

long PidMax()
{
    static const long pid_max = [] {
        long value = 0;
        std::ifstream file("/proc/sys/kernel/pid_max");
        return file >> value && value > 0 ? value : 4194304L;
    }();
    return pid_max;
}

// The pid of a name made of decimal digits and ".pid" within the system's range; 0 otherwise.
long PidOf(const std::string& name)
{
    const std::string suffix = ".pid";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    long pid = 0;
    for (const char digit : digits) {
        pid = pid * 10 + (digit - '0');
        if (pid > PidMax())
            return 0;
    }
    return pid;
}

// The state a content holds: a decimal number up to 65535 after white space; -1 for none.
long StateOf(const std::string& content)
{
    size_t at = content.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos || content[at] < '0' || content[at] > '9')
        return -1;
    long state = 0;
    for (; at < content.size() && content[at] >= '0' && content[at] <= '9'; ++at) {
        state = state * 10 + (content[at] - '0');
        if (state > 0xFFFF)
            return -1;
    }
    return state;
}

void Empty(const std::string& folder)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
            out += text[++i] == 'n' ? '\n' : '\t';
            continue;
        }
        out += text[i];
    }
    return out;
}

using Records = std::multiset<std::pair<long, long>>;

Records Listed(const std::vector<zafsdk::PidFileRecord>& records)
{
    Records listed;
    for (const zafsdk::PidFileRecord& record : records)
        listed.emplace(record.pid, record.state);
    return listed;
}

// Makes the folder's entries from the input and returns the records they must list as.
Records MakeEntries(const std::string& folder, const std::string& input)
{
    Records expected;
    size_t made = 0;
    for (size_t at = 0; at < input.size() && made < kMostEntries; ++made) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        std::string name = line.substr(0, tab);
        const std::string content = tab == std::string::npos ? "" : Unescaped(line.substr(tab + 1));
        const bool directory = !name.empty() && name.back() == '/';
        if (directory)
            name.pop_back();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            continue;
        const std::string path = folder + "/" + name;
        if (directory) {
            ::mkdir(path.c_str(), 0700);
        } else if (content.rfind("->", 0) == 0) {
            if (content.find('\0') == std::string::npos)
                (void)::symlink(content.c_str() + 2, path.c_str());
        } else {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << content;
        }
    }
    // What the folder holds now (a later line may have replaced an earlier one).
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const long pid = PidOf(name);
        if (pid == 0)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const long state = StateOf(content);
        if (state >= 0)
            expected.emplace(pid, state);
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static orx_test::TempFolder temp;
    const std::string folder = temp.File("backup");
    ::mkdir(folder.c_str(), 0700);
    Empty(folder);
    const Records expected = MakeEntries(folder, std::string(reinterpret_cast<const char*>(data), size));

    const Records listed = Listed(zafsdk::ListPidFiles(folder));
    Check(listed == expected);
    // An entry "zafsdk.lock" that is no regular file (a folder, a link) cannot be the lock file:
    // every call that takes the lock fails with the lock file's documented failure.
    struct stat lock_file;
    const bool lockable = ::lstat((folder + "/zafsdk.lock").c_str(), &lock_file) != 0 ||
                          S_ISREG(lock_file.st_mode);
    const auto refused = [&](const orx::ResultCodeException& failure) {
        return !lockable && failure.GetResult() == orx::eUnspecifiedError &&
               failure.GetLine() == zafsdk::kLockFileOpenLine;
    };
    try {
        zafsdk::CheckBackupFolderUsers(folder);
        Check(lockable);
    } catch (const orx::ResultCodeException& failure) {
        // A live process still starting, this one included.
        Check(failure.GetResult() == zafsdk::kBasesUsedByAnotherInstance || refused(failure));
    }
    try {
        zafsdk::RemoveStalePidFiles(folder, zafsdk::ListPidFiles(folder),
                                    zafsdk::StalePidFiles::kAll);
        Check(lockable);
    } catch (const orx::ResultCodeException& failure) {
        Check(refused(failure));
    }
    for (const auto& record : Listed(zafsdk::ListPidFiles(folder)))
        Check(listed.count(record) > 0);
    return 0;
}
