// Programs of this build started through the one starter that adds the build's emulator.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "orx_test/file_contents.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    // Runs the probe with these options after its own two arguments: its exit code.
    int RunProbe(orx_test::ProgramOptions options, int exitCode = 0)
    {
        // The probe expects its report file and exit code first, so they go before the test's own
        // arguments. The options are a copy, which leaves the caller's unchanged.
        options.arguments.insert(options.arguments.begin(), {report, std::to_string(exitCode)});
        return orx_test::RunProgram(test_paths::kProbeProgram, options);
    }

    std::string Report() const { return orx_test::ReadFileBytes(report); }

    orx_test::TempFolder folder;
    // Built from `folder`, so it must be declared after it: members are initialised in the order
    // of their declaration.
    const std::string report = folder.File("report.txt");
};

TEST_F(ProgramTest, ArgumentsArgv0AndExitCodeReachTheProgram)
{
    orx_test::ProgramOptions options;
    options.argv0 = "/somewhere/else/MDXZAF";
    options.arguments = {"first", "second word"};
    EXPECT_EQ(RunProbe(options, 7), 7);
    EXPECT_EQ(Report(), "/somewhere/else/MDXZAF\nfirst\nsecond word\n");

    // Without an argv0 the program's path takes its place. The probe empties the file when it
    // opens it, so this single line also shows that nothing of the first run is left.
    EXPECT_EQ(RunProbe({}), 0);
    EXPECT_EQ(Report(), std::string(test_paths::kProbeProgram) + "\n");
}

TEST_F(ProgramTest, LoaderAndOtherVariablesReachTheProgramAndReplaceTheCallers)
{
    ::setenv("ORX_PROBE_KEPT", "kept", 1);
    ::setenv("ORX_PROBE_REPLACED", "old", 1);
    ::setenv("ORX_PROBE_GONE", "old", 1);
    orx_test::ProgramOptions options;
    options.environment = {{"ORX_PROBE_REPLACED", "new"}, {"LD_PROBE_VARIABLE", "for the loader"}};
    // This prefix matches ORX_PROBE_GONE but neither ORX_PROBE_KEPT nor ORX_PROBE_REPLACED, so one
    // variable is inherited, one replaced and one removed.
    options.unsetPrefixes = {"ORX_PROBE_G"};
    options.arguments = {"$env:ORX_PROBE_KEPT", "$env:ORX_PROBE_REPLACED", "$env:ORX_PROBE_GONE",
                         "$env:LD_PROBE_VARIABLE"};
    EXPECT_EQ(RunProbe(options), 0);
    // The loader variable has to arrive by either route, in the environment or through the
    // emulator's -E option.
    EXPECT_EQ(Report(), std::string(test_paths::kProbeProgram) + "\nkept\nnew\n<unset>\nfor the loader\n");
    ::unsetenv("ORX_PROBE_KEPT");
    ::unsetenv("ORX_PROBE_REPLACED");
    ::unsetenv("ORX_PROBE_GONE");
}

TEST_F(ProgramTest, TheEmulatorStartsTheProgramWithItsLoaderVariablesOnItsCommandLine)
{
    // Only the built command is examined and nothing is started, so these paths need not exist.
    orx_test::ProgramOptions options;
    options.argv0 = "name";
    options.environment = {{"LD_LIBRARY_PATH", "/lib/x"}, {"PLAIN", "1"}};
    options.arguments = {"a"};
    const orx_test::ProgramCommand command = orx_test::MakeProgramCommand("/bin/program", options);
    const auto inEnvironment = [&](const std::string& entry) {
        for (const std::string& e : command.environment)
            if (e == entry) return true;
        return false;
    };
    EXPECT_TRUE(inEnvironment("PLAIN=1"));
    if (orx_test::BuildEmulator().empty()) {
        EXPECT_EQ(command.file, "/bin/program");
        EXPECT_EQ(command.argv, (std::vector<std::string>{"name", "a"}));
        EXPECT_TRUE(inEnvironment("LD_LIBRARY_PATH=/lib/x"));
    } else {
        EXPECT_EQ(command.file, orx_test::BuildEmulator());
        EXPECT_EQ(command.argv, (std::vector<std::string>{orx_test::BuildEmulator(), "-0", "name", "-E",
                                                          "LD_LIBRARY_PATH=/lib/x", "/bin/program", "a"}));
        EXPECT_FALSE(inEnvironment("LD_LIBRARY_PATH=/lib/x"));
    }
}

TEST_F(ProgramTest, AProgramThatCannotStartIsAnErrorAndOutputGoesToItsFile)
{
    // Without an emulator, posix_spawn itself meets the missing file and SpawnProgram throws. With
    // one, the spawn succeeds and the failure shows only in the exit code.
    if (orx_test::BuildEmulator().empty())
        EXPECT_THROW(orx_test::RunProgram(folder.File("missing")), std::runtime_error);
    else  // the emulator starts and fails to load the program
        EXPECT_NE(orx_test::RunProgram(folder.File("missing")), 0);

    orx_test::ProgramOptions options;
    options.outputFile = folder.File("out.txt");
    // With no arguments argc is 1, below the 3 the probe needs, so it writes its message to
    // standard error and returns 2. Finding that message in the file shows that standard error is
    // redirected along with standard output.
    EXPECT_EQ(orx_test::RunProgram(test_paths::kProbeProgram, options), 2);  // too few arguments
    EXPECT_EQ(orx_test::ReadFileBytes(folder.File("out.txt")), "probe: too few arguments\n");
}

}  // namespace
