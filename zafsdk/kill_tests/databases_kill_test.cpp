// The databases across kills, as a host program meets them: a real child process on
// libzafsdk.so.6 updates the databases from an old generation to a new one and is killed
// (SIGKILL) at one step after another of the update modules' copies, of the compile and of the
// rollback that the next start runs; each time the next start must serve with one generation
// whole, the old or the new: the core folder holds exactly its files, and the scan and the
// databases date are those of the same generation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orx_test/file_contents.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "test_paths.h"
#include "updater_facade/update_servers.h"
#include "zafsdk/zafsdk.h"

namespace databases_kill_test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

constexpr int kKilled = 128 + SIGKILL;
// Large enough for a kill to land inside its copy.
constexpr std::size_t kBallastSize = 192 * 1024;
const char kMessage[] = "Subject: alpha\r\n\r\nhello";

// Two generations of the databases that tell each other apart in a scan, in their release date
// and in every file.
struct Generation {
    const char* name;
    std::vector<std::string> rules;
    char ballast;
    long long release;
    _zaf_status_t verdict;  // of kMessage
};
const Generation kOld{"old", {"version 5 7 1 old rules", "word 150 - alpha"}, 'a', 1000000000, SPAM};
const Generation kNew{"new", {"version 5 7 2 new rules", "word 150 - beta"}, 'b', 1100000000, NOT_SPAM};

Tree TreeOf(const fs::path& folder) { return orx_test::ReadFolderFiles(folder.string()); }

std::string TextOf(const fs::path& path) { return orx_test::ReadFileBytes(path.string()); }

void Publish(const fs::path& folder, const Generation& generation)
{
    ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, folder.string(),
                                         generation.rules, true));
    std::ofstream(folder / standins::kReleaseDateFile) << generation.release << "\n";
    std::ofstream(folder / "ballast.dat", std::ios::binary)
        << std::string(kBallastSize, generation.ballast);
}

// One run of the host program.
struct HostRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string log;  // its SDK log (warnings and errors)

    bool Has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The value after `word` and a blank on the line that begins so; "" when there is none.
    std::string Value(const std::string& word) const
    {
        for (const std::string& line : lines)
            if (line.compare(0, word.size() + 1, word + " ") == 0)
                return line.substr(word.size() + 1);
        return std::string();
    }
    std::string Describe() const
    {
        std::string text = "exit " + std::to_string(status) + "\n";
        for (const std::string& line : lines)
            text += "  " + line + "\n";
        return text + "log:\n" + log;
    }
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the host program over the working and databases folders with the steps, its standard
// output going through `output`.
HostRun Host(const fs::path& output, const fs::path& work, const fs::path& bases,
             const std::vector<std::string>& steps, const Environment& environment = {})
{
    orx_test::ProgramOptions options;
    options.arguments = {work.string(), bases.string()};
    options.arguments.insert(options.arguments.end(), steps.begin(), steps.end());
    options.environment = environment;
    options.outputFile = output.string();
    HostRun run;
    run.status = orx_test::RunProgram(test_paths::kBasesHost, options);
    std::istringstream lines(TextOf(output));
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    const fs::path log = fs::path(test_paths::kBasesHostLogDir) / ("zaf_" + run.Value("pid") + ".log");
    run.log = TextOf(log);
    fs::remove(log);
    return run;
}

// What every test starts from, made once: the two generations' update folders, the message,
// and the old generation installed and compiled, of which each kill starts with a copy.
struct Generations {
    Generations()
    {
        std::ofstream(message) << kMessage;
        Publish(old_source, kOld);
        Publish(new_source, kNew);
        installed = Host(folder.File("output.txt"), template_work, template_bases,
                         {"update=" + old_source.string(), "init", "scan=" + message.string()});
    }

    orx_test::TempFolder folder;
    const fs::path old_source = folder.File("old");
    const fs::path new_source = folder.File("new");
    const fs::path message = folder.File("message.eml");
    const fs::path template_work = folder.File("Temp");
    const fs::path template_bases = folder.File("bases");
    HostRun installed;
};

class DatabasesKillTest : public testing::Test {
protected:
    static void SetUpTestSuite() { generations = new Generations(); }
    static void TearDownTestSuite()
    {
        delete generations;
        generations = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(generations->installed.status, 0) << generations->installed.Describe();
        ASSERT_TRUE(generations->installed.Has("scan " + std::to_string(kOld.verdict)))
            << generations->installed.Describe();
    }

    HostRun Host(const std::vector<std::string>& steps, const Environment& environment = {})
    {
        return databases_kill_test::Host(output, work, bases, steps, environment);
    }

    // Fresh folders holding the installed old generation.
    void StartFromTheOldGeneration()
    {
        for (const fs::path& folder : {work, bases})
            fs::remove_all(folder);
        fs::copy(generations->template_work, work, fs::copy_options::recursive);
        fs::copy(generations->template_bases, bases, fs::copy_options::recursive);
    }

    // How many steps of the update modules' file work the update takes from the old
    // generation, run whole.
    long StepsOfTheUpdate(const std::vector<std::string>& steps, const Environment& environment)
    {
        StartFromTheOldGeneration();
        Environment counted = environment;
        counted.emplace_back(standins::kStepCountFileVariable, step_count.string());
        const HostRun whole = Host(steps, counted);
        EXPECT_EQ(whole.status, 0) << whole.Describe();
        EXPECT_TRUE(whole.Has("scan " + std::to_string(kNew.verdict))) << whole.Describe();
        return std::atol(TextOf(step_count).c_str());
    }

    // The start after a kill: it must serve with one whole generation. With a `rollback_step`,
    // a kill at that step of its own file work (a rollback) is tried on the way, and the start
    // after that one must serve as well.
    void ExpectTheNextStartServes(const Environment& environment, long rollback_step)
    {
        const std::vector<std::string> start = {"init", "scan=" + generations->message.string(),
                                                "date"};
        Environment killing = environment;
        if (rollback_step > 0)
            killing.emplace_back(standins::kKillAtStepVariable, std::to_string(rollback_step));
        HostRun next = Host(start, killing);
        std::string note = "started once";
        if (next.status == kKilled) {
            note = "killed in its rollback at step " + std::to_string(rollback_step);
            next = Host(start, environment);
        }
        SCOPED_TRACE(note);
        ASSERT_EQ(next.status, 0) << next.Describe();
        const Tree core = TreeOf(bases / "core");
        const Generation* served = core == TreeOf(generations->old_source)   ? &kOld
                                   : core == TreeOf(generations->new_source) ? &kNew
                                                                             : nullptr;
        ASSERT_NE(served, nullptr) << "a mixture in the core folder\n" << next.Describe();
        SCOPED_TRACE(served->name);
        EXPECT_TRUE(next.Has("scan " + std::to_string(served->verdict))) << next.Describe();
        EXPECT_TRUE(next.Has("date 0 " + std::to_string(served->release))) << next.Describe();
    }

    // Kills the update `steps` at each of the last `last` steps of the update modules' file
    // work (the copy into the core folder, after the backup copy was put in place) and at
    // `before` steps spread over the rest, then in the compilation of the new generation, and
    // starts again after each. Every third start after a kill is killed in its own rollback too.
    void KillAndStartAgain(const std::vector<std::string>& steps, const Environment& environment,
                           long last, long before)
    {
        const long total = StepsOfTheUpdate(steps, environment);
        ASSERT_GT(total, last + before);
        std::vector<long> points;
        for (long i = 0; i < before; ++i)
            points.push_back(1 + i * (total - last) / before);
        for (long step = total - last + 1; step <= total; ++step)
            points.push_back(step);
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE("killed at step " + std::to_string(points[i]) + " of " +
                         std::to_string(total));
            StartFromTheOldGeneration();
            Environment killing = environment;
            killing.emplace_back(standins::kKillAtStepVariable, std::to_string(points[i]));
            const HostRun killed = Host(steps, killing);
            ASSERT_EQ(killed.status, kKilled) << killed.Describe();
            // A rollback copies the old generation: about as many steps as the update.
            ExpectTheNextStartServes(environment, i % 3 == 1 ? 1 + (points[i] * 7) % total : 0);
        }
        SCOPED_TRACE("killed in the compilation");
        StartFromTheOldGeneration();
        Environment killing = environment;
        killing.emplace_back(zaf_standin::kKillInCompileVariable, kNew.rules.front());
        const HostRun killed = Host(steps, killing);
        ASSERT_EQ(killed.status, kKilled) << killed.Describe();
        ExpectTheNextStartServes(environment, 0);
    }

    static std::vector<std::string> UpdateBeforeTheStart()
    {
        return {"update=" + generations->new_source.string(), "init",
                "scan=" + generations->message.string()};
    }
    static std::vector<std::string> UpdateOfARunningEngine()
    {
        return {"init", "update=" + generations->new_source.string(),
                "scan=" + generations->message.string()};
    }

    static Generations* generations;
    orx_test::TempFolder folder;
    const fs::path work = folder.File("Temp");
    const fs::path bases = folder.File("bases");
    const fs::path output = folder.File("output.txt");
    const fs::path step_count = folder.File("steps.txt");
};

Generations* DatabasesKillTest::generations = nullptr;

// As the filter plugin updates at its start: before ZAF_InitializeInprocMode, when no pid file
// of the process exists yet.
TEST_F(DatabasesKillTest, AKillAtAnyStepOfAnUpdateBeforeTheStartLeavesAWholeGeneration)
{
    // The last ten steps are the new backup copy put in place (the old one moved away first) and
    // the copy into the core folder.
    KillAndStartAgain(UpdateBeforeTheStart(), {}, 10, 1);
}

// An update of a running engine, which reloads the databases after it.
TEST_F(DatabasesKillTest, AKillAtAnyStepOfAnUpdateOfARunningEngineLeavesAWholeGeneration)
{
    KillAndStartAgain(UpdateOfARunningEngine(), {}, 2, 1);
}

// Update modules that overwrite the files in place leave a mixture when they are killed: the
// SDK never loads it.
TEST_F(DatabasesKillTest, UpdateModulesThatCopyInPlaceNeverGetAMixtureLoaded)
{
    KillAndStartAgain(UpdateBeforeTheStart(),
                      {{standins::kCopyModeVariable, standins::kCopyInPlace}}, 5, 1);
}

// Messages held for their second check when the process dies: the next start removes their
// files (the held ones and any written only in part) and holds messages again.
TEST_F(DatabasesKillTest, HeldMessagesOfAKilledProcessAreRemovedByTheNextStart)
{
    StartFromTheOldGeneration();
    const fs::path held = generations->folder.File("held.eml");
    std::ofstream(held, std::ios::binary) << "X-Standin-Recheck: yes\r\nSubject: lunch\r\n\r\nnoon";
    const std::string hold = "hold=" + held.string();
    const auto held_files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work / "quarantine"))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const HostRun killed = Host({"init", hold, hold, "die"});
    ASSERT_EQ(killed.status, kKilled) << killed.Describe();
    ASSERT_TRUE(killed.Has("hold " + std::to_string(QUARANTINED))) << killed.Describe();
    EXPECT_EQ(held_files().size(), 2u);

    const HostRun next = Host({"init", hold});
    EXPECT_EQ(next.status, 0) << next.Describe();
    EXPECT_TRUE(next.Has("hold " + std::to_string(QUARANTINED))) << next.Describe();
    // Its own held message got its last callback when the engine went, and its file with it.
    EXPECT_TRUE(held_files().empty());
}

}  // namespace
}  // namespace databases_kill_test
