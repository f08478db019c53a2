// The statistics dump read back at start, over arbitrary bytes: every file is read without a
// crash or a leak, and what the plugin then dumps reads back to the same figures and lists: the
// dump written after reading it again is the same text.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/statistics_dump.h"
#include "plugin/source/timing.h"
#include "plugin_fuzzing.h"

namespace {

using mdxzaf_fuzz::Check;

// Wed, 16 Dec 2026: the plugin started at 08:00 and it is noon (the seeds are of that day).
constexpr time_t kStart = 1797408000;
constexpr time_t kNoon = kStart + 4 * 3600;

time_t Noon() { return kNoon; }

void Reset()
{
    mdxzaf::statistics = mdxzaf::ScanStatistics();
    mdxzaf::ReportClearList(mdxzaf::reportSourceList);
    mdxzaf::ReportClearList(mdxzaf::reportTargetList);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Check(static_cast<bool>(file));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The dump written after the file in place has been read back.
std::string ReadAndDump(const std::string& path)
{
    Reset();
    mdxzaf::ReadReportData();
    mdxzaf::DumpReportData(true);
    return ReadAll(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static mdxzaf_fuzz::PluginProcess process;
    static const std::string path = [] {
        mdxzaf::settings = mdxzaf::PluginSettings();
        mdxzaf::startupTime = kStart;
        mdxzaf::SetClock(Noon);
        return mdxzaf::workPath + mdxzaf::settings.statDumpFileName;
    }();
    mdxzaf_fuzz::PluginProcess::Write(path, data, size);
    const std::string dumped = ReadAndDump(path);
    Check(ReadAndDump(path) == dumped);
    mdxzaf::FlushOutput();
    return 0;
}
