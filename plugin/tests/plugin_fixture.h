// Shared pieces of the plugin's tests: output captured from the plugin's channel, and a fixture
// that runs the built MDXZAF in a fresh work directory against the stand-in SDK (the program
// links the real one).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "mail_server_harness.h"

namespace mdxzaf_test {

using mdxzaf_harness::PluginRun;
using mdxzaf_harness::Record;

// Everything the plugin's output channel writes while it lives.
class CapturedOutput {
public:
    CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput();
    // What was written, after a flush of what is pending.
    std::string Text() const;
    // What was written so far, without flushing.
    std::string Written() const;

private:
    std::FILE* file_;
};

// How long the program's one-second pauses last in the tests (waits for threads, the controller's
// tick), unless a test sets MDXZAF_TEST_SECOND_MS itself.
constexpr int kTestSecondMs = 50;

class PluginTest : public testing::Test {
protected:
    struct Start {
        std::string config = mdxzaf_harness::ShippedConfig();
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> arguments;
    };
    // Options that start the built MDXZAF in the work directory on the stand-in SDK (first on
    // its library path, checked once against what the dynamic loader resolves).
    mdxzaf_harness::PluginOptions Options() const;
    std::unique_ptr<PluginRun> Run(const Start& start);
    std::unique_ptr<PluginRun> Run() { return Run(Start{}); }
    // A message the stand-in rates `rating` (tagged for its records, optionally held by a gate).
    static std::string Message(int rating, const std::string& tag = "", const std::string& gate = "");
    // Queues a message file with a plain envelope and returns its path.
    std::string Queue(const std::string& name, const std::string& message);
    // Runs the program to its end and returns its exit status.
    static int Finish(PluginRun& run);

    mdxzaf_harness::WorkFolder work;
};

// Runs parts of the program inside the test's process: the work folder as workPath, the shipped
// settings with its Submitted/ as the report directory, empty figures and lists, local time in
// UTC and a clock that the test sets.
class ProgramStateTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads ShippedConfig(extra) as the configuration tree.
    void UseConfig(const std::string& extra = "");
    static void SetNow(time_t now);
    // The one report file whose name begins with `prefix` ("" when there is not exactly one).
    std::string OnlyReport(const std::string& prefix) const;

    mdxzaf_harness::WorkFolder work;
};

// The index of the first line equal to `line`; lines.size() when there is none.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line);
// The lines that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);
size_t CountNamed(const std::vector<Record>& records, const std::string& name);
// Waits until the stand-in has begun `count` scans.
bool WaitForScansStarted(PluginRun& run, size_t count);

}  // namespace mdxzaf_test
