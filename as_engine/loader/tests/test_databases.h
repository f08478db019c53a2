// Databases for the loader's tests: plugin lists in their binary form, written into a base
// file's section 0x300001 or squeezed into an update folder with the plugin library beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loader_test {

using Bytes = std::vector<std::uint8_t>;

// The binary form of plugin-information records, written out by hand.
namespace plugin_list {
Bytes SqueezeName(const std::string& name);
Bytes UnsqueezeName(const std::string& name);
Bytes LibraryId(std::uint32_t kind);
constexpr std::uint32_t kLoaderKind = 5;
constexpr std::uint32_t kEngineKind = 16;
Bytes DllInfo(const std::vector<Bytes>& attributes);
Bytes WorkingDir(const std::string& folder);
Bytes List(const std::vector<Bytes>& entries);
}  // namespace plugin_list

// Runs the database tool with these arguments; true when it succeeded.
bool RunMkbases(const std::vector<std::string>& arguments);

// A section file at `path` whose section 0x300001 holds `list`.
void WriteBaseFile(const std::string& path, const Bytes& list);
// "ubllist_nix.set.dpx" in `folder` holding `list` as its one file.
void WritePluginList(const std::string& folder, const Bytes& list);
// The library file squeezed into `folder` under `squeezed_name`.
void WriteSqueezedPlugin(const std::string& folder, const std::string& squeezed_name,
                         const std::string& library_file);

}  // namespace loader_test
