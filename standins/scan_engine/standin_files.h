// The files of the stand-in scanning engine's databases and updates, for the plugin and for the
// tests that make them. Standard C++ only, so that host-program tests can use it as well.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace zaf_standin {

// The plugin library's file.
inline constexpr const char* kEngineLibraryFile = "libzaf_standin_engine.so";

// When this variable names a file, the plugin library adds up the processor time its checks
// take on their threads and, when it is unloaded, writes the total there: the number of checks
// and their nanoseconds, as one line of two decimal numbers. Benchmarks use it to tell the
// engine's time from their own.
inline constexpr const char* kCheckTimeFileVariable = "ZAF_STANDIN_CHECK_TIME_FILE";

// A text: the plugin library's compiler kills its process (SIGKILL) when it compiles rules that
// hold the text, once it has written the new database beside the old one and before it renames
// it into place, so that tests see what a kill during a compilation leaves.
inline constexpr const char* kKillInCompileVariable = "ZAF_STANDIN_KILL_IN_COMPILE";

// An update's core folder holds the rules source and, as a section file, the plugin list that
// the compiled database carries. The compiled database is a section file with that plugin list
// and the rules section, whose first line is kDatabaseMagic.
inline constexpr const char* kRulesFile = "standin_rules.txt";
inline constexpr const char* kPluginListFile = "standin_base.fs";
inline constexpr const char* kDatabaseMagic = "standin-db 1";
// The squeezed updates date of the build's update folder, and the list of the squeezed plugin.
inline constexpr const char* kUpdatesDateFile = "data.set.idn.dpx";
inline constexpr const char* kPluginUpdateListFile = "ubllist_nix.set.dpx";

// Writes into `folder` (made with its parents) what an update of the stand-in engine holds: the
// squeezed plugin library with its list and the compiled database's plugin list, copied from
// the build's update folder `update_dir`, and the rules source, one line of `rules` each. With
// `dated`, also the build's updates date, which makes a starting engine compile the rules.
// False when a file could not be written.
inline bool WriteUpdate(const std::string& update_dir, const std::string& folder,
                        const std::vector<std::string>& rules, bool dated)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<std::string> copied = {kPluginUpdateListFile,
                                       std::string(kEngineLibraryFile) + ".sqz", kPluginListFile};
    if (dated)
        copied.push_back(kUpdatesDateFile);
    for (const std::string& name : copied)
        if (!fs::copy_file(fs::path(update_dir) / name, fs::path(folder) / name,
                           fs::copy_options::overwrite_existing, error))
            return false;
    std::ofstream source(fs::path(folder) / kRulesFile, std::ios::binary | std::ios::trunc);
    for (const std::string& line : rules)
        source << line << "\n";
    return static_cast<bool>(source.flush());
}

}  // namespace zaf_standin
