// MDXZAF.cfg over arbitrary bytes: the syntax's reader and the settings read from its tree. Every
// file is read without a crash, a hang or a leak; a tree that reads prints, in the syntax, to a
// text that reads back to the same tree; the settings stay within their bounds.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin/source/config_file.h"
#include "plugin/source/settings.h"
#include "plugin_fuzzing.h"

namespace {

using mdxzaf::cfgfItem;
using mdxzaf_fuzz::Check;

void PrintValue(std::string& out, const cfgfItem& item);

void PrintBody(std::string& out, const cfgfItem& dictionary)
{
    for (size_t i = 0; i < dictionary.keys.size(); ++i) {
        mdxzaf::cfgfAppendQuoted(out, dictionary.keys[i]);
        out += " = ";
        PrintValue(out, dictionary.values[i]);
        out += ";\n";
    }
}

void PrintValue(std::string& out, const cfgfItem& item)
{
    switch (item.type) {
    case mdxzaf::cfgfString:
        mdxzaf::cfgfAppendQuoted(out, item.text);
        break;
    case mdxzaf::cfgfArray:
        out += "(";
        for (const cfgfItem& element : item.elements) {
            PrintValue(out, element);
            out += ", ";
        }
        out += ")";
        break;
    case mdxzaf::cfgfDictionary:
        out += "{\n";
        PrintBody(out, item);
        out += "}";
        break;
    default:
        Check(false);
    }
}

bool SameTree(const cfgfItem& a, const cfgfItem& b)
{
    if (a.type != b.type || a.text != b.text || a.keys != b.keys || a.elements.size() != b.elements.size() ||
        a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i)
        if (!SameTree(a.elements[i], b.elements[i])) return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (!SameTree(a.values[i], b.values[i])) return false;
    return true;
}

bool IsDirectory(const std::string& path)
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return false;
    ::closedir(directory);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static mdxzaf_fuzz::PluginProcess process;
    static const std::string path = process.File(mdxzaf::kConfigFileName);
    static const std::string submitted = [] {
        const std::string folder = process.File("Submitted");
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }();
    mdxzaf_fuzz::PluginProcess::Write(path, data, size);

    std::unique_ptr<cfgfItem> tree = mdxzaf::cfgfReadConfigFile(path, false);
    if (tree) {
        Check(tree->type == mdxzaf::cfgfDictionary);
        std::string printed;
        PrintBody(printed, *tree);
        const std::string again = process.File("again.cfg");
        mdxzaf_fuzz::PluginProcess::Write(again, reinterpret_cast<const std::uint8_t*>(printed.data()),
                                          printed.size());
        std::unique_ptr<cfgfItem> reread = mdxzaf::cfgfReadConfigFile(again, false);
        Check(reread && SameTree(*tree, *reread));
    }

    // The settings reader ends the program when the report directory cannot be opened, as it
    // must at start: that one case is left out.
    mdxzaf::PluginSettings settings;
    settings.submittedDirName = submitted;
    const char* directory = tree ? mdxzaf::cfgfGetDictValueStr(tree.get(), "SubmittedDirectory") : nullptr;
    if (directory && !IsDirectory(directory)) {
        mdxzaf::FlushOutput();
        return 0;
    }
    std::unique_ptr<cfgfItem> conf;
    mdxzaf::ReadConfigFile(mdxzaf::workPath, settings, conf);
    Check(settings.MaxScanningThreads >= 1 && settings.MaxScanningThreads <= mdxzaf::kMaxScanningThreadsLimit);
    Check(settings.nScoreRanges >= 1 && settings.nScoreRanges <= mdxzaf::kMaxScoreRanges);
    Check(settings.proxyHost.find(':') == std::string::npos);
    mdxzaf::FlushOutput();
    return 0;
}
