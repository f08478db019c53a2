// The stand-in heuristic anti-phishing module "libheurap.so" and its database "apu14.dat", as
// the tests that write the database and read what the module recorded meet them. Standard C++
// only.
//
// The database is a text (possibly inside a squeeze container, which the SDK unpacks): the
// first line kDatabaseMagic, then one directive a line:
//   record <path>              every call of the module is appended to the file at <path>, one
//                              line each (below)
//   detect-url <text>          a session detects phishing when one of its URLs holds <text>
//   detect-text <text>         ... when its second text holds <text>
//   detect-part <text>         ... when the content of one of its parts holds <text>
//   silent                     every verdict is silent
//   fail <operation> <n> <code>  the n-th call (from 1) of that session operation, in each
//                              session, returns <code> (hexadecimal) and does nothing else;
//                              <operation> may also be CreateSession (counted per engine)
// A database that does not begin with the magic line, or has a directive the module does not
// know, is refused with eBasesCorrupted (0x80000069).
//
// Record lines: "<operation>" followed by its arguments, each after one tab, with tab, line
// feed, carriage return and backslash written as \t, \n, \r and \\, and a null text as (null):
//   LoadDatabase <size of the database>
//   CreateSession <version>
//   SetText1 <text>   SetText2 <text>   AddUrl <url>
//   AddKind2Part <content>   AddKind6Part <content>   AddPart <attribute1> <attribute2> <content>
//   GetDetection <answer 0 or 1>   GetVerdict <silent 0 or 1>
//   ReleaseSession
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace heurap_standin {

inline constexpr const char* kModuleFile = "libheurap.so";
inline constexpr const char* kDatabaseFile = "apu14.dat";
inline constexpr const char* kDatabaseMagic = "heurap-standin 1";
// The databases' list of module digests beside them, in md5sum's form.
inline constexpr const char* kDigestListFile = "modules.md5";

// The database text of the directives.
inline std::string DatabaseText(const std::vector<std::string>& directives)
{
    std::string text = std::string(kDatabaseMagic) + "\n";
    for (const std::string& directive : directives)
        text += directive + "\n";
    return text;
}

// The lines recorded in the file at `path` so far.
inline std::vector<std::string> RecordedCalls(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The module's copies in `folder`: the names of "libheurap.so" and six characters more.
inline std::vector<std::string> ModuleCopies(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string prefix = kModuleFile;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    return names;
}

// Writes into `folder` (an update's or the databases' core folder) the module copied from
// `module_path`, its database of `directives` and the digest list naming the module with
// `digest` (32 hexadecimal digits). False when a file could not be written.
inline bool WriteModuleFiles(const std::string& folder, const std::string& module_path,
                             const std::vector<std::string>& directives, const std::string& digest)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::copy_file(module_path, fs::path(folder) / kModuleFile,
                       fs::copy_options::overwrite_existing, error))
        return false;
    std::ofstream database(fs::path(folder) / kDatabaseFile, std::ios::binary | std::ios::trunc);
    database << DatabaseText(directives);
    std::ofstream list(fs::path(folder) / kDigestListFile, std::ios::binary | std::ios::trunc);
    list << digest << "  " << kModuleFile << "\n";
    return database.flush() && list.flush();
}

}  // namespace heurap_standin
