/*
 * Drives the plugin in two ways: inside the test's own process, on global state reset before and
 * after each test, and as a child process judged by its output lines and records. For a child, the
 * configuration is written first, then the options are built and the loader's choice of SDK is
 * checked, and only then does the program start. In-process tests read the output through a
 * temporary file and the time through a clock they set.
 */
#include "plugin_fixture.h"

#include <cstdlib>

#include <algorithm>
#include <atomic>

#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/timing.h"

namespace mdxzaf_test {

CapturedOutput::CapturedOutput() : file_(std::tmpfile()) { mdxzaf::SetOutputStream(file_); }

CapturedOutput::~CapturedOutput()
{
    // Detach the stream before closing it: output sent to it after fclose would be undefined
    // behaviour.
    mdxzaf::SetOutputStream(nullptr);
    std::fclose(file_);
}

std::string CapturedOutput::Text() const
{
    mdxzaf::FlushOutput();
    return Written();
}

std::string CapturedOutput::Written() const
{
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    // Reading and writing share one file position, so without this seek later output might not
    // land behind what is already there.
    std::fseek(file_, 0, SEEK_END);
    return text;
}

namespace {

// Keeps its value from one test to the next, so a test that depends on the time calls SetNow
// first.
std::atomic<time_t> fakeNow{0};

time_t FakeClock() { return fakeNow; }

void ResetProgramState()
{
    mdxzaf::settings = mdxzaf::PluginSettings();
    mdxzaf::pConf.reset();
    mdxzaf::statistics = mdxzaf::ScanStatistics();
    mdxzaf::ReportClearList(mdxzaf::reportSourceList);
    mdxzaf::ReportClearList(mdxzaf::reportTargetList);
    mdxzaf::doDebug = false;
}

// The file the dynamic loader takes for libzafsdk.so.6 when it starts the program with these
// options (it lists what it loads instead of running the program).
std::string ResolvedSdk(mdxzaf_harness::PluginOptions options)
{
    options.environment.emplace_back("LD_TRACE_LOADED_OBJECTS", "1");
    options.records = false;
    PluginRun run(options);
    run.CloseInput();
    run.Wait();
    const std::string name = "libzafsdk.so.6 => ";
    for (const std::string& line : run.Lines()) {
        size_t at = line.find(name);
        // "libzafsdk.so.6 => /a/libzafsdk.so.6 (0x7f00)" gives "/a/libzafsdk.so.6". Without " (",
        // as in "=> not found", rfind gives npos and the rest of the line is returned.
        if (at != std::string::npos) return line.substr(at + name.size(), line.rfind(" (") - at - name.size());
    }
    return "";
}

}  // namespace

void ProgramStateTest::SetUp()
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Must come before the assignments below, because it replaces the whole settings object.
    ResetProgramState();
    mdxzaf::workPath = work.path() + "/";
    mdxzaf::settings.submittedDirName = work.File("Submitted");
    mdxzaf::SetClock(FakeClock);
}

void ProgramStateTest::TearDown()
{
    mdxzaf::SetClock(nullptr);
    ResetProgramState();
    mdxzaf::workPath.clear();
    mdxzaf::startupTime = 0;
}

void ProgramStateTest::UseConfig(const std::string& extra)
{
    work.WriteConfig(mdxzaf_harness::ShippedConfig(extra));
    mdxzaf::pConf = mdxzaf::cfgfReadConfigFile(work.File("MDXZAF.cfg"), false);
    // A failed ASSERT leaves only this function; the calling test runs on with an empty pConf.
    ASSERT_TRUE(mdxzaf::pConf);
}

void ProgramStateTest::SetNow(time_t now) { fakeNow = now; }

std::string ProgramStateTest::OnlyReport(const std::string& prefix) const
{
    std::vector<std::string> names = work.Submitted(prefix);
    if (names.size() != 1) return std::string();
    return mdxzaf_harness::ReadFile(work.File("Submitted/" + names[0]));
}

mdxzaf_harness::PluginOptions PluginTest::Options() const
{
    mdxzaf_harness::PluginOptions options = work.Options(MDXZAF_PROGRAM);
    options.libraryPath = ZAFSDK_STANDIN_DIR;
    // Static, so the extra start of the program happens once per test process; later calls compare
    // the stored path again.
    static const std::string resolved = ResolvedSdk(options);
    EXPECT_EQ(resolved, std::string(ZAFSDK_STANDIN_DIR) + "/libzafsdk.so.6") << "MDXZAF does not run on the stand-in";
    return options;
}

std::unique_ptr<PluginRun> PluginTest::Run(const Start& start)
{
    work.WriteConfig(start.config);
    mdxzaf_harness::PluginOptions options = Options();
    // The first of equal names counts: a test's own entries win over these.
    options.environment = start.environment;
    options.environment.emplace_back("TZ", "UTC");
    options.environment.emplace_back("MDXZAF_TEST_SECOND_MS", std::to_string(kTestSecondMs));
    options.arguments = start.arguments;
    return std::make_unique<PluginRun>(options);
}

std::string PluginTest::Message(int rating, const std::string& tag, const std::string& gate)
{
    std::string text = "From: sender@example.org\nSubject: test\nX-Standin-Rating: " + std::to_string(rating) + "\n";
    if (!tag.empty()) text += "X-Standin-Tag: " + tag + "\n";
    if (!gate.empty()) text += "X-Standin-Gate: " + gate + "\n";
    return text + "\nbody\n";
}

std::string PluginTest::Queue(const std::string& name, const std::string& message)
{
    std::string path = work.File(name);
    mdxzaf_harness::WriteQueuedFile(path, {"P I=127.0.0.1 <a@example.org>", "R <b@example.net>"}, message);
    return path;
}

int PluginTest::Finish(PluginRun& run)
{
    run.CloseInput();
    return run.Wait();
}

// A missing line counts as standing behind all others, so a check that one line comes before
// another also passes when the second is absent.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

size_t CountNamed(const std::vector<Record>& records, const std::string& name)
{
    size_t count = 0;
    for (const Record& record : records) count += record.name == name;
    return count;
}

// Wants exactly `count`, so pass the total of scans begun, not how many more are expected; records
// that already hold more do not satisfy it.
bool WaitForScansStarted(PluginRun& run, size_t count)
{
    return run.WaitForRecords(
        [count](const std::vector<Record>& records) { return CountNamed(records, "ZAF_ScanMessage.begin") == count; });
}

}  // namespace mdxzaf_test
