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
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The files of a tree by name and size, for a message.
std::string NamesOf(const Tree& tree)
{
    std::string names = "files:";
    for (const auto& [name, content] : tree)
        names += " " + name + " (" + std::to_string(content.size()) + " bytes)";
    return names + "\n";
}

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

    // The folders holding the installed old generation alone (the folders themselves stay: one
    // may be a file system of its own).
    void StartFromTheOldGeneration()
    {
        const std::pair<fs::path, fs::path> copies[] = {{generations->template_work, work},
                                                        {generations->template_bases, bases}};
        for (const auto& [from, to] : copies) {
            fs::create_directories(to);
            for (const auto& entry : fs::directory_iterator(to))
                fs::remove_all(entry.path());
            fs::copy(from, to, fs::copy_options::recursive);
        }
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
    // `before` steps spread evenly over the rest (the backup copy, from the update's first step
    // on), then in the compilation of the new generation, and starts again after each. Every
    // third start after a kill is killed in its own rollback too.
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
    // the copy into the core folder; five kills fall into the backup copy before them.
    KillAndStartAgain(UpdateBeforeTheStart(), {}, 10, 5);
}

// An update of a running engine, which reloads the databases after it.
TEST_F(DatabasesKillTest, AKillAtAnyStepOfAnUpdateOfARunningEngineLeavesAWholeGeneration)
{
    KillAndStartAgain(UpdateOfARunningEngine(), {}, 2, 4);
}

// Update modules that overwrite the files in place leave a mixture when they are killed: the
// SDK never loads it.
TEST_F(DatabasesKillTest, UpdateModulesThatCopyInPlaceNeverGetAMixtureLoaded)
{
    KillAndStartAgain(UpdateBeforeTheStart(),
                      {{standins::kCopyModeVariable, standins::kCopyInPlace}}, 5, 4);
}

// A file system of its own, small, for as long as the object lives: a tmpfs mounted on a folder
// (which needs the right to mount, as root has it).
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const char* size) : folder_(folder)
    {
        fs::create_directories(folder_);
        const std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_)
            failure_ = std::strerror(errno);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }

    // Bytes still free.
    std::uint64_t Free() const
    {
        struct statvfs status {};
        ::statvfs(folder_.c_str(), &status);
        return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    }
    // The file `name` takes all but `room` bytes of what is free (0: everything).
    bool FillLeaving(std::uint64_t room, const std::string& name = "filler") const
    {
        const int file = ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file < 0)
            return false;
        const std::uint64_t free = Free();
        bool filled = free <= room ||
                      ::posix_fallocate(file, 0, static_cast<off_t>(free - room)) == 0;
        // The pages that an allocation in whole pages leaves.
        const std::string block(4096, 'f');
        while (filled && room == 0 && ::write(file, block.data(), block.size()) > 0) {
        }
        filled = filled && (room != 0 || errno == ENOSPC);
        ::close(file);
        return filled;
    }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string failure_;
};

// Bytes that the files below a folder take on a disk of 4 KiB pages.
std::uint64_t PagesOf(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += (entry.file_size() + 4095) / 4096 * 4096;
    return bytes;
}

// The databases on a full disk: an update that runs out of room leaves the old generation whole
// and takes back the room its copy took; a start while the record of the databases' state cannot
// be written serves the whole generation that the record names, and says so, until it can.
TEST_F(DatabasesKillTest, AFullDiskLeavesTheOldGenerationWholeAndServed)
{
    SmallDisk disk(bases, "16m");
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.failure()
                     << "): the full disk is tested where the tests may mount one (as root)";
    StartFromTheOldGeneration();
    // The old generation with a larger ballast: the update copies that one file alone.
    const fs::path larger = folder.File("larger");
    fs::copy(generations->old_source, larger, fs::copy_options::recursive);
    std::ofstream(larger / "ballast.dat", std::ios::binary | std::ios::trunc)
        << std::string(2 * 1024 * 1024, 'c');
    const std::vector<std::string> start = {"init", "scan=" + generations->message.string(), "date"};
    const auto expect_the_old_generation_served = [&](const HostRun& run) {
        EXPECT_EQ(run.status, 0) << run.Describe();
        const Tree core = TreeOf(bases / "core");
        EXPECT_TRUE(core == TreeOf(generations->old_source)) << NamesOf(core) << run.Describe();
        EXPECT_TRUE(run.Has("scan " + std::to_string(kOld.verdict))) << run.Describe();
        EXPECT_TRUE(run.Has("date 0 " + std::to_string(kOld.release))) << run.Describe();
        EXPECT_FALSE(fs::exists(bases / "core.state.new"));
    };

    // Room for the backup copy of the core folder and the small files, not for the new ballast.
    ASSERT_TRUE(disk.FillLeaving(PagesOf(bases / "core") + 64 * 4096));
    const HostRun failed = Host({"update=" + larger.string()});
    ASSERT_EQ(failed.status, 1) << failed.Describe();
    EXPECT_FALSE(failed.Has("update 0") || failed.Has("update 3")) << failed.Describe();
    EXPECT_NE(failed.log.find("Removed 1 file(s) that an update which did not complete left in '"),
              std::string::npos)
        << failed.Describe();
    const HostRun after_the_failure = Host(start);
    expect_the_old_generation_served(after_the_failure);
    EXPECT_EQ(after_the_failure.log.find("cannot be brought up to date"), std::string::npos)
        << after_the_failure.Describe();

    // An update killed before its first copy leaves the record of an update under way; the next
    // start finds no room at all to record that the core folder stayed as it was.
    Environment killing = {{standins::kKillAtStepVariable, "1"}};
    ASSERT_EQ(Host({"update=" + larger.string()}, killing).status, kKilled);
    ASSERT_TRUE(disk.FillLeaving(0, "all"));
    const HostRun on_a_full_disk = Host(start);
    expect_the_old_generation_served(on_a_full_disk);
    EXPECT_NE(on_a_full_disk.log.find("' hold the whole generation that their state names and are "
                                      "served as they are, though the state cannot be brought up "
                                      "to date: "),
              std::string::npos)
        << on_a_full_disk.Describe();
    // With room again, the record is written and the line gone.
    fs::remove(bases / "all");
    const HostRun with_room = Host(start);
    expect_the_old_generation_served(with_room);
    EXPECT_EQ(with_room.log.find("cannot be brought up to date"), std::string::npos)
        << with_room.Describe();
    const HostRun once_more = Host(start);
    EXPECT_EQ(once_more.log.find("An update of the databases was cut short"), std::string::npos)
        << once_more.Describe();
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
