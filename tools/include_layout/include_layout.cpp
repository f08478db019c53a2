/*
 * Scans a source tree for quoted includes, resolves them to files of the same tree and tests the
 * resulting pairs against three layout rules. ReadIncludes walks the disk and yields the from/to
 * list that the three checks take as input. The checks look only at path text relative to the
 * root, so the folder a file sits in decides which rule applies to it. They share no state, can
 * run in any order, and return one readable line per offending include, or an empty list when the
 * rule holds.
 */
#include "include_layout.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace include_layout {

namespace {

namespace fs = std::filesystem;

bool IsSourceFile(const fs::path& path)
{
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
    return kExtensions.count(path.extension().string()) != 0;
}

// Build trees (build/ and its like: any folder holding a CMakeCache.txt) and hidden folders.
bool IsSkippedFolder(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    return name.empty() || name[0] == '.' || name == "build" ||
           fs::exists(folder / "CMakeCache.txt");
}

std::vector<std::string> PathParts(const std::string& path)
{
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(path))
        parts.push_back(part.string());
    return parts;
}

// Compares whole folder names, so "tests" matches "um/tests/a.cpp" but not "um/mytests/a.cpp". The
// last part, the file name, is left out of the search; the check for an empty list keeps the end
// iterator from stepping before the beginning.
bool HasPart(const std::string& path, std::initializer_list<std::string_view> names)
{
    const std::vector<std::string> parts = PathParts(path);
    return std::any_of(parts.begin(), parts.end() - (parts.empty() ? 0 : 1), [&](const auto& part) {
        return std::find(names.begin(), names.end(), part) != names.end();
    });
}

bool StartsWith(const std::string& text, std::string_view prefix)
{
    // compare() clamps the length to the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The deliverable whose folder holds `path`; empty for public headers, stand-ins, tools and the
// installation's tests, which belong to none.
std::string DeliverableOf(const std::string& path)
{
    // The trailing slash keeps "um/" from matching a folder such as "umbrella/". Two folders may
    // share one deliverable, as "zafsdk/" and "um/" do, and includes between them then count as
    // internal.
    static const std::pair<std::string_view, std::string_view> kFolders[] = {
        {"orx/", "libqd_service"}, {"zafsdk/", "libzafsdk"},    {"um/", "libzafsdk"},
        {"as_engine/", "libzaf-loader"}, {"netloom/", "libnetloom"}, {"repscope/", "librepscope"},
        {"crateio/", "libcrateio"},  {"namewire/", "libnamewire"}, {"plugin/", "MDXZAF"},
    };
    for (const auto& [folder, deliverable] : kFolders)
        if (StartsWith(path, folder))
            return std::string(deliverable);
    return {};
}

bool IsPublicHeader(const std::string& path) { return HasPart(path, {"include"}); }

bool IsTestCode(const std::string& path)
{
    return HasPart(path, {"tests", "fuzz", "benchmarks", "bench", "test_support", "host_tests",
                          "kill_tests", "harness"});
}

// Narrower than IsTestCode: code under "fuzz" or "bench" is test code, yet does not count as
// support that another deliverable's tests may include.
bool IsTestSupport(const std::string& path)
{
    return StartsWith(path, "standins/") || HasPart(path, {"tests", "test_support", "harness"});
}

// The name of a quoted include on `line` ("#include "name""), empty when it holds none.
std::string_view QuotedInclude(std::string_view line)
{
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skip_blanks();
    if (line.empty() || line.front() != '#')
        return {};
    line.remove_prefix(1);
    skip_blanks();
    constexpr std::string_view kKeyword = "include";
    if (line.substr(0, kKeyword.size()) != kKeyword)
        return {};
    line.remove_prefix(kKeyword.size());
    skip_blanks();
    if (line.empty() || line.front() != '"')
        return {};
    line.remove_prefix(1);
    // The result is a view into the caller's line, valid only until that string changes. A missing
    // closing quote gives an empty name, as does an include in angle brackets.
    const std::size_t end = line.find('"');
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end);
}

std::string Folder(const std::string& path) { return fs::path(path).parent_path().string(); }

bool InSdk(const std::string& path)
{
    return StartsWith(path, "zafsdk/") || StartsWith(path, "um/");
}

}  // namespace

// Collects the whole tree first and reads the sources second, because a name can only be resolved
// once all files are known. Names that match no file of the tree, such as system headers, are
// dropped.
std::vector<Include> ReadIncludes(const std::string& root_text)
{
    const fs::path root = fs::path(root_text).lexically_normal();
    // Paths relative to the root: every file of the tree, for the lookups; the sources among
    // them, to read; the public header folders.
    std::unordered_set<std::string> tree_files;
    std::vector<std::string> files;
    std::vector<std::string> header_folders;
    for (auto entry = fs::recursive_directory_iterator(root);
         entry != fs::recursive_directory_iterator(); ++entry) {
        // These relative paths are the keys for the lookups and the text the prefix checks
        // compare.
        const std::string path = entry->path().lexically_relative(root).string();
        if (entry->is_directory()) {
            if (IsSkippedFolder(entry->path()))
                entry.disable_recursion_pending();
            else if (entry->path().filename() == "include")
                header_folders.push_back(path);
        } else if (entry->is_regular_file()) {
            tree_files.insert(path);
            if (IsSourceFile(entry->path()))
                files.push_back(path);
        }
    }
    // Directory iteration has no specified order. Sorting fixes the order of the results and also
    // which header folder wins when two hold the same name.
    std::sort(header_folders.begin(), header_folders.end());
    std::sort(files.begin(), files.end());
    // The root itself is the last place looked in.
    header_folders.push_back("");

    // `name` in `folder`; a name that steps up ("../") is resolved first.
    auto in_folder = [](const std::string& folder, std::string_view name) {
        // An empty folder means the root; joining it with a slash would give "/name", which
        // matches no relative path.
        std::string path = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
        // The lookup compares plain text, so "um/a/../b/x.h" has to become "um/b/x.h" to be found.
        if (name.find("./") != std::string_view::npos)
            path = fs::path(path).lexically_normal().string();
        return path;
    };
    std::vector<Include> includes;
    for (const std::string& file : files) {
        std::ifstream stream(root / file);
        const std::string folder = fs::path(file).parent_path().string();
        std::string line;
        while (std::getline(stream, line)) {
            const std::string_view name = QuotedInclude(line);
            if (name.empty())
                continue;
            // The including file's own folder comes first, then the header folders in sorted
            // order, then the root. The loop stops at the first hit, and if there is none, the
            // last candidate fails the check below.
            std::string found = in_folder(folder, name);
            for (auto place = header_folders.begin();
                 !tree_files.count(found) && place != header_folders.end(); ++place)
                found = in_folder(*place, name);
            if (tree_files.count(found))
                includes.push_back({file, found});
        }
    }
    return includes;
}

// Here "um/" counts as outside, although DeliverableOf puts it in the same deliverable as
// "zafsdk/".
std::vector<std::string> IncludesOfSdkSourcesFromOutside(const std::vector<Include>& includes)
{
    std::vector<std::string> broken;
    for (const Include& include : includes)
        if (!StartsWith(include.from, "zafsdk/") && StartsWith(include.to, "zafsdk/source/"))
            broken.push_back(include.from + " -> " + include.to);
    return broken;
}

std::vector<std::string> IncludesOfOtherDeliverablesSources(const std::vector<Include>& includes)
{
    std::vector<std::string> broken;
    for (const Include& include : includes) {
        const std::string from = DeliverableOf(include.from);
        const std::string to = DeliverableOf(include.to);
        if (from.empty() || to.empty() || from == to || IsPublicHeader(include.to) ||
            StartsWith(include.to, "as_engine/lib/"))
            continue;
        // Both ends must qualify: a test may use another deliverable's test support, but not its
        // ordinary sources, and ordinary code may not use test support.
        if (IsTestCode(include.from) && IsTestSupport(include.to))
            continue;
        broken.push_back(include.from + " -> " + include.to);
    }
    return broken;
}

// Works on folders, not files: if a/x.h includes b/y.h and b/z.h includes a/w.h, then a and b form
// a circle though no file includes itself. A subfolder is a separate node from its parent.
std::vector<std::string> SdkFolderCircles(const std::vector<Include>& includes)
{
    // The folders of the SDK, each with the folders it includes from.
    std::map<std::string, std::set<std::string>> graph;
    for (const Include& include : includes)
        if (InSdk(include.from) && InSdk(include.to) && Folder(include.from) != Folder(include.to))
            graph[Folder(include.from)].insert(Folder(include.to));

    // Tarjan's strongly connected components: a circle is a component of more than one folder.
    std::map<std::string, int> index, low, component;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    int next = 0;
    int components = 0;
    // For a -> b -> a, a gets index 0 and b index 1; b sees a on the stack, so its low drops to 0,
    // and a then pops both as one component.
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        index[folder] = low[folder] = next++;
        stack.push_back(folder);
        on_stack.insert(folder);
        for (const std::string& reached : graph[folder]) {
            if (!index.count(reached)) {
                visit(reached);
                low[folder] = std::min(low[folder], low[reached]);
            } else if (on_stack.count(reached)) {
                // A folder already off the stack belongs to a finished component; counting its
                // index would tie this folder to a circle it is not part of.
                low[folder] = std::min(low[folder], index[reached]);
            }
        }
        // A lower value means an earlier folder on the stack is reachable, so this one stays there
        // until that component's first folder pops it.
        if (low[folder] != index[folder])
            return;
        std::vector<std::string> members;
        do {
            members.push_back(stack.back());
            on_stack.erase(stack.back());
            stack.pop_back();
        } while (members.back() != folder);
        // Zero marks a folder in no circle; real circles are numbered from 1.
        const int id = members.size() > 1 ? ++components : 0;
        for (const std::string& member : members)
            component[member] = id;
    };
    // The names are copied first because visit adds entries to graph for folders that include from
    // no other.
    std::vector<std::string> folders;
    for (const auto& [folder, reached] : graph)
        folders.push_back(folder);
    for (const std::string& folder : folders)
        if (!index.count(folder))
            visit(folder);

    std::vector<std::string> broken;
    for (const Include& include : includes) {
        if (!InSdk(include.from) || !InSdk(include.to))
            continue;
        const std::string from = Folder(include.from);
        const std::string to = Folder(include.to);
        // Inside one component each such include lies on some circle, so all of them are listed,
        // not just one closing link.
        if (from != to && component[from] != 0 && component[from] == component[to])
            broken.push_back(from + " -> " + to + ": " + include.from + " -> " + include.to);
    }
    return broken;
}

}  // namespace include_layout
