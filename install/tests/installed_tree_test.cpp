// The installed tree as a host-program author and a mail administrator meet it, moved away from
// where it was installed (install/install_tree.cmake made it): the SDK under its soname and link
// name, host programs built against the tree alone that scan with the databases of the installed
// stand-in update servers and every check at its default, and the installed MDXZAF started in its
// own folder on the example configuration, serving requests and writing its log, statistics and
// reports there, and in a folder of its own as the mail server's user, set up as the README says.
// Nothing of the build's environment reaches the programs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace installed_tree_test {
namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = test_paths::kPrefix;
const fs::path kMdxzafFolder = kPrefix / test_paths::kMdxzafDir;
const std::string kSamples = test_paths::kSamplesDir;

// Variables of the build's environment that could lead a program into the build tree.
const std::vector<std::string> kLeftOut = {"LD_LIBRARY_PATH", "ZAF_STANDIN_"};

// What an installed program of the tree at `prefix` gets in its environment; `suppressions` is
// the leak check's file.
std::vector<std::pair<std::string, std::string>> InstalledEnvironment(
    const fs::path& prefix = kPrefix, const std::string& suppressions = mdxzaf_harness::LeakSuppressions())
{
#ifdef INSTALLED_PROGRAMS_SANITIZED
    // The address sanitizer takes the SDK's loads of its modules into its own dlopen, and the
    // loader then searches the run path of the program, not the library's: a sanitized program
    // gets the installed modules' folder, and nothing else, on LD_LIBRARY_PATH (the unsanitized
    // build starts them with none), and the leak check's options for such a program.
    return {{"LD_LIBRARY_PATH", (prefix / test_paths::kModuleDir).string()},
            {"LSAN_OPTIONS", mdxzaf_harness::SanitizedLeakOptions(suppressions)}};
#else
    (void)prefix;
    (void)suppressions;
    return {};
#endif
}

// The user that the mail server runs its filters as: where the tests run as root, nobody, so
// that nothing works through root's rights; otherwise the tests' own user.
std::optional<orx_test::ProgramUser> MailServerUser()
{
    if (::geteuid() != 0) return std::nullopt;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody to run the installed programs as");
    return orx_test::ProgramUser{nobody->pw_uid, nobody->pw_gid};
}

// Gives `path` and everything in it to the mail server's user (chown -R).
void GiveToTheMailServersUser(const fs::path& path)
{
    const std::optional<orx_test::ProgramUser> user = MailServerUser();
    if (!user) return;
    const auto give = [&](const fs::path& item) {
        if (::lchown(item.c_str(), user->uid, user->gid) != 0)
            throw std::runtime_error("cannot give " + item.string() + " to the mail server's user");
    };
    give(path);
    if (fs::is_directory(fs::symlink_status(path)))
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

// The installed tree and the host programs, copied together as root would have installed them,
// into a folder that the mail server's user can reach (the build tree may lie in a folder that
// only root enters), with the sample messages and the leak check's suppressions; made once for
// the tests that run as that user, without what earlier runs left in MDXZAF's folder.
class ReachableCopy {
public:
    ReachableCopy()
    {
        ::chmod(folder_.path().c_str(), 0755);
        fs::copy(kPrefix, prefix(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy(test_paths::kHostBuild, folder_.File("host"),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy(kSamples, samples(), fs::copy_options::recursive);
        fs::copy_file(mdxzaf_harness::LeakSuppressions(), suppressions());
        for (const char* left : {"bases", "Temp", "statistics.dat", "zaflog.conf", "logs", "Submitted"})
            fs::remove_all(mdxzaf() / left);
        for (const char* folder : {"logs", "Submitted"}) fs::create_directory(mdxzaf() / folder);
    }

    fs::path prefix() const { return folder_.File("prefix"); }
    fs::path mdxzaf() const { return prefix() / test_paths::kMdxzafDir; }
    fs::path host(const std::string& program) const { return fs::path(folder_.File("host")) / program; }
    std::string samples() const { return folder_.File("samples"); }
    std::string suppressions() const { return folder_.File("leak_suppressions.txt"); }

private:
    orx_test::TempFolder folder_;
};

const ReachableCopy& Reachable()
{
    static const ReachableCopy copy;
    return copy;
}

// A folder of the mail server's user that it can reach.
class UsersFolder : public orx_test::TempFolder {
public:
    UsersFolder()
    {
        ::chmod(path().c_str(), 0755);
        GiveToTheMailServersUser(path());
    }
};

// The lines of the program's output that begin with a message file's name (the sanitizers'
// runtime may add lines of its own).
std::vector<std::string> VerdictLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        const std::string first = line.substr(0, line.find(' '));
        if (first.size() > 4 && first.compare(first.size() - 4, 4, ".eml") == 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> NamesIn(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InstalledTree, TheSdkUnderItsSonameAndLinkNameWithItsHeader)
{
    const fs::path lib = kPrefix / test_paths::kLibDir;
    EXPECT_EQ(fs::read_symlink(lib / "libzafsdk.so"), "libzafsdk.so.6");
    EXPECT_EQ(fs::read_symlink(lib / "libzafsdk.so.6"), "libzafsdk.so.6.0.0");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lib / "libzafsdk.so.6.0.0")));
    EXPECT_EQ(mdxzaf_harness::ReadFile((kPrefix / test_paths::kIncludeDir / "zafsdk/zafsdk.h").string()),
              mdxzaf_harness::ReadFile(test_paths::kSourceHeader));
    // Loaded by nothing that the other tests start, but delivered all the same.
    for (const char* module :
         {"libnamewire.so", "libnetloom.so", "librepscope.so", "libhvn_facade.so"})
        EXPECT_TRUE(fs::is_regular_file(kPrefix / test_paths::kModuleDir / module)) << module;
}

// The same program, built through the CMake package and through pkg-config, run as the mail
// server's user.
class InstalledHostProgram : public testing::TestWithParam<const char*> {};

TEST_P(InstalledHostProgram, ScansWithTheDatabasesOfTheInstalledUpdateServersAndEveryCheckAtItsDefault)
{
    const ReachableCopy& tree = Reachable();
    UsersFolder folder;
    // The stand-in cloud client facade's table: one address it knows as malware.
    const std::string table = folder.File("cloud-table.txt");
    mdxzaf_harness::WriteFile(table, "url http://malware.example/get 2 0 1 300\n");
    const std::string listed = folder.File("cloud-listed.eml");
    mdxzaf_harness::WriteFile(listed, "Subject: the photos\r\n\r\nHere they are: http://malware.example/get\r\n");
    const std::string unlisted = folder.File("unlisted.eml");
    mdxzaf_harness::WriteFile(unlisted, "Subject: the photos\r\n\r\nHere they are: http://photos.example/get\r\n");
    orx_test::ProgramOptions options;
    options.arguments = {folder.path(),
                         tree.samples() + "/03-prize.eml",
                         tree.samples() + "/01-meeting.eml",
                         tree.samples() + "/06-mailbox.eml",
                         tree.samples() + "/07-account.eml",
                         listed,
                         unlisted};
    options.unsetPrefixes = kLeftOut;
    options.environment = InstalledEnvironment(tree.prefix(), tree.suppressions());
    options.environment.emplace_back("ZAF_HVN_FACADE_TABLE", table);
    options.user = MailServerUser();
    options.outputFile = folder.File("output");
    ASSERT_EQ(orx_test::RunProgram(tree.host(GetParam()).string(), options), 0)
        << mdxzaf_harness::ReadFile(options.outputFile);

    // The SDK's rating as the engine gives it (the filter limits it to 100): the sample's rules
    // add up to 140. The phishing sample is marked by the heuristic anti-phishing module of the
    // update servers, the account message by their URL masks, which list its address, and the
    // message with the address that the cloud knows by the cloud; the same message with another
    // address is clean.
    const std::string spam = std::to_string(SPAM), clean = std::to_string(NOT_SPAM);
    const std::vector<std::string> expected = {
        "03-prize.eml " + spam + " 140 rules: you have won, claim now, bank details",
        "01-meeting.eml " + clean + " 0 rules: none",
        "06-mailbox.eml " + spam + " 100 anti-phishing",
        "07-account.eml " + spam + " 100 anti-phishing",
        "cloud-listed.eml " + spam + " 100 url-reputation",
        "unlisted.eml " + clean + " 0 rules: none"};
    EXPECT_EQ(VerdictLines(options.outputFile), expected);
    // Installed from the update servers, with their release date.
    EXPECT_TRUE(fs::is_regular_file(folder.File("bases/core/standin_rules.txt")));
    EXPECT_EQ(mdxzaf_harness::ReadFile(folder.File("bases/core/release.date")),
              mdxzaf_harness::ReadFile((tree.prefix() / "share/zafsdk/standin-update-servers/release.date").string()));
}

INSTANTIATE_TEST_SUITE_P(BuiltBy, InstalledHostProgram, testing::Values("host_scan_cmake", "host_scan_pkgconfig"));

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

TEST(InstalledMdxzaf, StartedInItsFolderServesRequestsAndKeepsItsFilesThere)
{
    // What an earlier run of this test left in the installed folder (the folders stay).
    for (const char* folder : {"Submitted", "logs"})
        if (fs::is_directory(kMdxzafFolder / folder))
            for (const fs::directory_entry& left : fs::directory_iterator(kMdxzafFolder / folder))
                fs::remove_all(left.path());
    fs::remove(kMdxzafFolder / "statistics.dat");
    // Tracing as the example turns it on, at the level that shows the cloud's requests.
    std::string logging = mdxzaf_harness::ReadFile((kMdxzafFolder / "zaflog.conf.example").string());
    const std::string level = "<Level>inf</Level>";
    ASSERT_NE(logging.find(level), std::string::npos);
    logging.replace(logging.find(level), level.size(), "<Level>dbg</Level>");
    mdxzaf_harness::WriteFile((kMdxzafFolder / "zaflog.conf").string(), logging);
    orx_test::TempFolder queue;
    const std::vector<std::string> envelope = {"P <sender@example.org>", "R <postmaster@example.net>"};
    // The phishing sample is marked by the heuristic anti-phishing module of the installed
    // update servers, the message with an address that their URL masks list by the deterministic
    // engine; the last message's address, which they do not list, goes to the cloud, which does
    // not know it.
    const std::vector<std::string> samples = {"03-prize.eml", "04-pills.eml", "01-meeting.eml", "06-mailbox.eml"};
    for (const std::string& sample : samples)
        mdxzaf_harness::WriteQueuedFile(queue.File(sample), envelope, mdxzaf_harness::ReadFile(kSamples + "/" + sample));
    const std::string withListedAddress = queue.File("account.msg");
    mdxzaf_harness::WriteQueuedFile(withListedAddress, envelope,
                                    "Subject: your account\r\n\r\nSee here: http://phish.example/account\r\n");
    const std::string withAddress = queue.File("photos.msg");
    mdxzaf_harness::WriteQueuedFile(withAddress, envelope,
                                    "Subject: the photos\r\n\r\nHere they are: http://photos.example/album\r\n");

    mdxzaf_harness::PluginOptions options;
    options.program = (kMdxzafFolder / "MDXZAF").string();
    options.currentDir = kMdxzafFolder.string();
    options.unsetPrefixes = kLeftOut;
    options.environment = InstalledEnvironment();
    options.records = false;
    std::vector<std::string> lines;
    {
        mdxzaf_harness::PluginRun run(options);
        for (size_t i = 0; i < samples.size(); ++i) run.Send("m" + std::to_string(i) + " FILE " + queue.File(samples[i]));
        run.Send("m" + std::to_string(samples.size()) + " FILE " + withListedAddress);
        run.Send("m" + std::to_string(samples.size() + 1) + " FILE " + withAddress);
        const char* const spam =
            R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")";
        const char* const clean = R"(ADDHEADER "X-Junk-Score:   0 []\eX-ZAF-Score:   0 []")";
        const char* const replies[] = {spam, R"(ADDHEADER "X-Junk-Score:  87 [XXXX]\eX-ZAF-Score:  87 [XXXX]")", clean,
                                       spam, spam, clean};
        for (size_t i = 0; i < std::size(replies); ++i) {
            const std::string token = "m" + std::to_string(i);
            EXPECT_EQ(run.WaitForReply(token).value_or("(none)"), token + " " + replies[i]);
        }
        run.Send("q QUIT");
        EXPECT_EQ(run.Wait(), 0);
        lines = run.Lines();
    }
    EXPECT_TRUE(HasLineStartingWith(lines, "* Database time: "));
    EXPECT_TRUE(HasLineStartingWith(lines, "q OK"));
    EXPECT_FALSE(HasLineStartingWith(lines, "* Error in ")) << "the example configuration holds an error";
    EXPECT_FALSE(HasLineStartingWith(lines, "* Use")) << "the example configuration switches a check off";

    EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "bases/core/standin_rules.txt"));
    for (const char* file : {"libheurap.so", "apu14.dat", "modules.md5", "apu.set", "phishing_masks.ufdb"})
        EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "bases/core" / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "statistics.dat"));
    // Started, stopped and the day so far, for the mail server to send.
    const fs::path submitted = kMdxzafFolder / "Submitted";
    EXPECT_EQ(NamesIn(submitted, "reportCB_").size(), 1u);
    EXPECT_EQ(NamesIn(submitted, "reportCE_").size(), 1u);
    const std::vector<std::string> daily = NamesIn(submitted, "reportCD_");
    ASSERT_EQ(daily.size(), 1u);
    const std::string report = mdxzaf_harness::ReadFile((submitted / daily[0]).string());
    EXPECT_NE(report.find( " 6 messages rated\n"), std::string::npos) << report;
    const std::vector<std::string> logs = NamesIn(kMdxzafFolder / "logs", "zaf_");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = mdxzaf_harness::ReadFile((kMdxzafFolder / "logs" / logs[0]).string());
    // The SDK started with its defaults, and each message check ran.
    for (const char* option : {"CLOUD", "ANTI_PHISHING", "IP_REPUTATION", "REPUTATION_FILTERING"})
        EXPECT_NE(log.find(std::string("ZAF SDK settings:  option is  ON: ") + option + "\n"), std::string::npos)
            << option;
    for (const char* line : {"API CALL: ZAF_ScanMessage", "detection_technology: anti-phishing",
                             "DeterministicAP: URL http://phish.example/account is checked, result: 1",
                             "DeterministicAP: URL http://photos.example/album is checked, result: 0",
                             "Url-reputation (hvn): requesting info for 1 urls"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// MDXZAF in a folder of its own, set up as the README's "Operating MDXZAF" says: a link to the
// installed program, the example configuration with SubmittedDirectory in full, the folder given
// to the mail server's user, and the SDK's log folder of the installation (the example
// zaflog.conf's logs/) given to that user too when `writableLogs`. It runs as that user.
class OwnFolder {
public:
    explicit OwnFolder(bool writableLogs)
    {
        fs::create_symlink(tree_.mdxzaf() / "MDXZAF", work_.File("MDXZAF"));
        std::string config = mdxzaf_harness::ReadFile((tree_.mdxzaf() / "MDXZAF.cfg.example").string());
        const std::string submitted = "\nSubmittedDirectory = Submitted;";
        const size_t at = config.find(submitted);
        if (at == std::string::npos) throw std::runtime_error("the example sets no SubmittedDirectory");
        config.replace(at, submitted.size(), "\nSubmittedDirectory = \"" + work_.File("Submitted") + "\";");
        mdxzaf_harness::WriteFile(work_.File("MDXZAF.cfg"), config, 0600);
        fs::create_directory(work_.File("Submitted"));
        fs::create_directory(work_.File("queue"));
        GiveToTheMailServersUser(work_.path());
        // Whatever an earlier test left in the installation's log folder goes.
        fs::remove_all(logs());
        fs::create_directory(logs());
        if (writableLogs)
            GiveToTheMailServersUser(logs());
        else if (!MailServerUser())
            fs::permissions(logs(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~OwnFolder()
    {
        std::error_code ignored;
        fs::permissions(logs(), fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove(zaflog(), ignored);
    }

    // The installation's trace configuration: the example, with `from` replaced by `to`.
    void WriteZaflog(const std::string& from = "", const std::string& to = "") const
    {
        std::string text = mdxzaf_harness::ReadFile((tree_.mdxzaf() / "zaflog.conf.example").string());
        if (!from.empty()) {
            const size_t at = text.find(from);
            if (at == std::string::npos) throw std::runtime_error("the example holds no " + from);
            text.replace(at, from.size(), to);
        }
        mdxzaf_harness::WriteFile(zaflog().string(), text);
    }
    // A queued copy of a sample, readable by the mail server's user.
    std::string Queue(const std::string& sample) const
    {
        const std::string path = work_.File("queue/" + sample);
        mdxzaf_harness::WriteQueuedFile(path, {"P <sender@example.org>", "R <postmaster@example.net>"},
                                        mdxzaf_harness::ReadFile(tree_.samples() + "/" + sample));
        return path;
    }
    void Mark(const std::string& marker) const { mdxzaf_harness::WriteFile(work_.File(marker), ""); }

    mdxzaf_harness::PluginOptions Options() const
    {
        mdxzaf_harness::PluginOptions options;
        options.program = work_.File("MDXZAF");
        options.currentDir = work_.path();
        options.unsetPrefixes = kLeftOut;
        options.environment = InstalledEnvironment(tree_.prefix(), tree_.suppressions());
        options.records = false;
        options.errorsInOutput = true;
        options.user = MailServerUser();
        return options;
    }
    fs::path logs() const { return tree_.mdxzaf() / "logs"; }
    fs::path zaflog() const { return tree_.mdxzaf() / "zaflog.conf"; }
    // The log file of the process with this id.
    fs::path LogOf(pid_t pid) const { return logs() / ("zaf_" + std::to_string(pid) + ".log"); }

private:
    const ReachableCopy& tree_ = Reachable();
    UsersFolder work_;
};

const char* const kSpamReply =
    R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")";

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
    return found;
}

// Tracing on as the README turns it on, at the start and through a reload: the SDK's log is the
// user's, and the message with the address that the URL masks list is marked both times.
TEST(InstalledMdxzafAsTheMailServersUser, TracesIntoTheLogFolderItWasGiven)
{
    const OwnFolder own(true);
    own.WriteZaflog();
    const std::string account = own.Queue("07-account.eml");
    std::vector<std::string> lines;
    pid_t pid = -1;
    {
        mdxzaf_harness::PluginRun run(own.Options());
        pid = run.pid();
        run.Send("a FILE " + account);
        EXPECT_EQ(run.WaitForReply("a").value_or("(none)"), std::string("a ") + kSpamReply);
        own.Mark("hup.sig");
        run.Send("b FILE " + account);
        EXPECT_EQ(run.WaitForReply("b").value_or("(none)"), std::string("b ") + kSpamReply);
        run.Send("q QUIT");
        EXPECT_EQ(run.Wait(), 0);
        lines = run.Lines();
    }
    EXPECT_EQ(LinesStartingWith(lines, "* re-reading MDXZAF.cfg").size(), 2u);
    EXPECT_EQ(LinesStartingWith(lines, "* Database time: ").size(), 2u);
    EXPECT_EQ(LinesStartingWith(lines, "ZAF SDK: "), std::vector<std::string>{});
    const fs::path log = own.LogOf(pid);
    ASSERT_TRUE(fs::is_regular_file(log)) << log;
    struct stat status{};
    ASSERT_EQ(::stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, MailServerUser() ? MailServerUser()->uid : ::geteuid());
    const std::string text = mdxzaf_harness::ReadFile(log.string());
    size_t engines = 0;
    for (size_t at = text.find("API CALL: ZAF_CreateEngine"); at != std::string::npos;
         at = text.find("API CALL: ZAF_CreateEngine", at + 1))
        ++engines;
    EXPECT_EQ(engines, 2u) << "the start and the reload";
}

// A log folder that the user cannot write stops the start, and a reload that turns tracing on,
// with a line that names the log file beside the one of the failed creation; a SizeLimit that
// zaflog.conf refuses leaves tracing off and is said at the start, once.
TEST(InstalledMdxzafAsTheMailServersUser, SaysWhichLogFileItCannotMakeAndWhatZaflogRefuses)
{
    const OwnFolder own(false);
    const auto cannotCreate = [&](pid_t pid) {
        return "ZAF SDK: CheckResultFailedException - Cannot create the log file '" + own.LogOf(pid).string() +
               "': 0x80000045 (Access denied). At ";
    };
    const std::string failed = "* CreateEngine failed, code = access denied";
    {
        own.WriteZaflog();
        mdxzaf_harness::PluginRun run(own.Options());
        EXPECT_EQ(run.Wait(), 1);
        const std::vector<std::string> lines = run.Lines();
        const std::vector<std::string> named = LinesStartingWith(lines, cannotCreate(run.pid()));
        EXPECT_EQ(named.size(), 1u) << testing::PrintToString(lines);
        EXPECT_EQ(LinesStartingWith(lines, failed), std::vector<std::string>{failed});
    }
    {
        own.WriteZaflog("<SizeLimit>0</SizeLimit>", "<SizeLimit>-5</SizeLimit>");
        const std::string account = own.Queue("07-account.eml");
        mdxzaf_harness::PluginRun run(own.Options());
        run.Send("a FILE " + account);
        EXPECT_EQ(run.WaitForReply("a").value_or("(none)"), std::string("a ") + kSpamReply);
        const std::vector<std::string> refused = LinesStartingWith(
            run.Lines(), "ZAF SDK: Error loading '" + own.zaflog().string() +
                             "': CheckFailedException - Error in configuration file '" + own.zaflog().string() +
                             "': Invalid node value at node 'SizeLimit', row ");
        EXPECT_EQ(refused.size(), 1u) << testing::PrintToString(run.Lines());
        // Repaired, and read again at a reload: now the log file must be made.
        own.WriteZaflog();
        own.Mark("hup.sig");
        run.Send("b FILE " + account);
        EXPECT_EQ(run.Wait(), 1);
        const std::vector<std::string> lines = run.Lines();
        EXPECT_EQ(LinesStartingWith(lines, "b "), std::vector<std::string>{}) << "answered after the failed reload";
        EXPECT_EQ(LinesStartingWith(lines, cannotCreate(run.pid())).size(), 1u) << testing::PrintToString(lines);
        EXPECT_EQ(LinesStartingWith(lines, failed), std::vector<std::string>{failed});
        EXPECT_EQ(LinesStartingWith(lines, "ZAF SDK: Error loading ").size(), 1u) << "the refused limit said once";
    }
    EXPECT_TRUE(fs::is_empty(own.logs()));
}

}  // namespace
}  // namespace installed_tree_test
