#include "mail_server_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "heurap_digest.h"
#include "heurap_standin.h"
#include "orx_test/program.h"
#include "standin_files.h"
#include "updater_facade/update_servers.h"

namespace mdxzaf_harness {

namespace {

// Close-on-exec keeps the raw pipe ends out of the started program, which gets only the copies
// made for it. If it inherited the write end of its own input, it would never see that input end.
void MakePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// A backslash before t, n or r gives the control character, and before anything else it gives that
// character, so a doubled backslash becomes one. A lone backslash at the end of the field stays.
std::string Unescape(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        char next = field[++i];
        text += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return text;
}

}  // namespace

// The first field is the name and the others are arguments, except a last one that begins with
// "=". With tabs between them, the fields scan, a, =0 give the name "scan", the argument "a" and
// the result "0". Escapes are undone in arguments only.
Record ParseRecord(const std::string& line)
{
    Record record;
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t end = line.find('\t', start);
        std::string field = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first) {
            record.name = field;
            first = false;
        } else if (end == std::string::npos && !field.empty() && field[0] == '=') {
            // Only the last field can be the result, so an earlier field that begins with "="
            // stays an argument.
            record.result = field.substr(1);
        } else {
            record.args.push_back(Unescape(field));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return record;
}

PluginRun::PluginRun(PluginOptions options)
{
    // A write to a program that has ended fails (SendRaw then stops) instead of ending this one, as
    // a mail server's would.
    static const bool ignoresBrokenPipes = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoresBrokenPipes;
    // In each pair, index 0 is the reading end and index 1 the writing end. The program gets
    // input[0], output[1] and records[1]; this side keeps the other three.
    int input[2], output[2], records[2];
    MakePipe(input);
    MakePipe(output);
    MakePipe(records);

    orx_test::ProgramOptions program;
    program.argv0 = options.argv0;
    program.arguments = options.arguments;
    program.environment = options.environment;
    program.unsetPrefixes = options.unsetPrefixes;
    program.user = options.user;
    // The caller's own ZAF_STANDIN_ variables are left out, so that settings of an outer run do
    // not reach this one. The "3" must match the descriptor that records[1] is copied to below.
    if (options.records) {
        program.unsetPrefixes.push_back("ZAF_STANDIN_");
        program.environment.emplace_back("ZAF_STANDIN_RECORD_FD", "3");
    }
    // The old value is joined on only when it is not empty, because the loader takes an empty
    // entry in this list as the current directory. With "/a" given and "/b" set before, the
    // program gets "/a:/b".
    if (!options.libraryPath.empty()) {
        const char* old = std::getenv("LD_LIBRARY_PATH");
        program.environment.emplace_back(
            "LD_LIBRARY_PATH", options.libraryPath + (old && *old ? std::string(":") + old : ""));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (options.errorsInOutput) posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // This copy comes after the others because one of the ends they read from may itself have the
    // number 3, and would be overwritten here.
    if (options.records) posix_spawn_file_actions_adddup2(&actions, records[1], 3);
    if (!options.currentDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.currentDir.c_str());
    // The error is kept as text instead of leaving at once, so that the file actions and the
    // program's pipe ends are released whether or not the start worked.
    std::string failure;
    try {
        pid_ = orx_test::SpawnProgram(orx_test::MakeProgramCommand(options.program, program), &actions);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // From here this process must not keep output[1] or records[1]: while it held a writing end,
    // its own readers would never see the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(records[1]);
    // The destructor does not run for an object whose constructor throws, so the three remaining
    // ends are closed here.
    if (!failure.empty()) {
        ::close(input[1]);
        ::close(output[0]);
        ::close(records[0]);
        throw std::runtime_error(failure);
    }
    input_ = input[1];
    // The count is set before the threads start, because each of them lowers it when its pipe
    // ends. The record reader runs even without a record pipe in the program; it then meets the
    // end of its stream at once.
    openStreams_ = 2;
    readers_.emplace_back([this, fd = output[0]] { ReadLines(fd, false); });
    readers_.emplace_back([this, fd = records[0]] { ReadLines(fd, true); });
}

PluginRun::~PluginRun()
{
    CloseInput();
    // A program that Wait() has already collected is skipped, since its process number may by now
    // belong to another one. Otherwise the end of both streams is taken as the sign that it is
    // finishing, and SIGKILL follows only when that sign stays out.
    if (pid_ > 0 && exitStatus_ < 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kGenerousWait, [this] { return openStreams_ == 0; })) ::kill(pid_, SIGKILL);
    }
    Wait();
    // Destroying a thread that is still joinable would end the whole process. Each reader returns
    // once its pipe has no writer left.
    for (std::thread& reader : readers_) reader.join();
}

// Bytes wait in pending until their newline arrives: the reads "ab\nc" and "d\n" give the lines
// "ab" and "cd". The lock is taken only to hand lines over, never during a read, so waiters can
// look at the lists while the program is silent.
void PluginRun::ReadLines(int fd, bool records)
{
    std::string pending;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        // The complete lines are cut off at once: erasing each from the front would copy the
        // rest of a full pipe's worth once per line.
        size_t start = 0, end;
        std::vector<std::string> complete;
        while ((end = pending.find('\n', start)) != std::string::npos) {
            complete.emplace_back(pending, start, end - start);
            start = end + 1;
        }
        pending.erase(0, start);
        if (complete.empty()) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::string& line : complete) {
                if (records)
                    records_.push_back(ParseRecord(line));
                else
                    lines_.push_back(std::move(line));
            }
        }
        changed_.notify_all();
    }
    ::close(fd);
    {
        // The last line, when it has no newline, is added before the count drops and under the
        // same lock. A waiter that sees openStreams_ at zero therefore sees every line. An
        // unfinished record is dropped, as it may lack fields.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending.empty() && !records) lines_.push_back(pending);
        --openStreams_;
    }
    changed_.notify_all();
}

// A write to a pipe may take only part of the bytes, so the loop goes on from where it stopped. It
// blocks while the pipe is full and the program is not reading. After CloseInput() it does
// nothing.
void PluginRun::SendRaw(const std::string& bytes)
{
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0 && input_ >= 0) {
        ssize_t written = ::write(input_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the program has gone
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// exitStatus_ turns non-negative only in Wait(). Until then the process number stays reserved,
// even if the program has already ended, so the signal cannot hit a stranger.
void PluginRun::Signal(int signal)
{
    if (pid_ > 0 && exitStatus_ < 0) ::kill(pid_, signal);
}

// The program sees the end of its input. Setting input_ to -1 makes a second call, and later
// sends, harmless.
void PluginRun::CloseInput()
{
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

// Each call starts again at the first line, so a line found before can be found again. `match`
// runs with mutex_ held and must not call methods that take it, such as Lines().
std::optional<std::string> PluginRun::WaitForLine(const std::function<bool(const std::string&)>& match)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Kept across wake-ups, so that one call tests no line twice.
    size_t checked = 0;
    std::optional<std::string> found;
    changed_.wait_for(lock, kGenerousWait, [&] {
        for (; checked < lines_.size(); ++checked) {
            if (match(lines_[checked])) {
                found = lines_[checked];
                return true;
            }
        }
        // True with `found` still empty ends the wait early: no further line can come.
        return openStreams_ == 0;
    });
    return found;
}

// The space belongs to the prefix, so the token "1" does not accept a reply that begins with "12
// ".
std::optional<std::string> PluginRun::WaitForReply(const std::string& token)
{
    const std::string prefix = token + " ";
    return WaitForLine([&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

// `done` runs under mutex_, at the start and after each wake-up. The result is its last answer, so
// false means that the whole wait passed.
bool PluginRun::WaitForRecords(const std::function<bool(const std::vector<Record>&)>& done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerousWait, [&] { return done(records_); });
}

bool PluginRun::PollForLines(const std::function<bool(const std::vector<std::string>&)>& done,
                             std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Asked before the end of the streams is checked, so that the very last lines still
            // count. The sleep below is outside the lock, which lets the readers append meanwhile.
            if (done(lines_)) return true;
            if (openStreams_ == 0 || std::chrono::steady_clock::now() >= deadline) return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

std::vector<std::string> PluginRun::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<Record> PluginRun::Records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

// Records() returns a copy, so moving entries out of it leaves records_ whole.
std::vector<Record> PluginRun::RecordsNamed(const std::string& name) const
{
    std::vector<Record> named;
    for (Record& record : Records())
        if (record.name == name) named.push_back(std::move(record));
    return named;
}

// The input is not closed here, so a program that ends only with its input needs CloseInput()
// first. The status is collected once and remembered: exit code 1 gives 1, SIGKILL gives 128 + 9 =
// 137.
int PluginRun::Wait()
{
    if (exitStatus_ >= 0 || pid_ <= 0) return exitStatus_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The program's output ends with it (unless a child of it keeps the pipe).
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kGenerousWait, [this] { return openStreams_ == 0; });
    return exitStatus_;
}

// mkdtemp replaces the six X in place, so the pattern holds the real path afterwards. path_ must
// be set before File() is used. An empty TMPDIR counts as unset.
WorkFolder::WorkFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mdxzaf-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directory(File("bases"));
    std::filesystem::create_directory(File("Submitted"));
}

WorkFolder::~WorkFolder()
{
    // A destructor must not throw, so errors of the removal are dropped.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WorkFolder::WriteConfig(const std::string& text, unsigned mode) const { WriteFile(File("MDXZAF.cfg"), text, mode); }

// When the folder cannot be opened, the iterator equals the end and the list is empty. Directory
// order is not defined, hence the sort.
std::vector<std::string> WorkFolder::Submitted(const std::string& prefix) const
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(File("Submitted"), ignored)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

PluginOptions WorkFolder::Options(const std::string& program) const
{
    PluginOptions options;
    options.program = program;
    options.argv0 = File("MDXZAF");
    options.currentDir = path_;
    return options;
}

std::string ShippedConfig(const std::string& extra)
{
    return "Header = \"X-Junk-Score: ^1 [^2]\\eX-ZAF-Score: ^1 [^2]\";\n"
           "AlertLevel = 100;\n"
           "AlertHeader = \"X-Alert: possible spam!\\eX-Color: red\";\n"
           "BarScoreRanges = (0, 39, 76, 84, 90, 99, 100);\n"
           "SubmittedDirectory = Submitted;\n"
           // One line each, so that the lines of `extra` stay where they were.
           "DailyReport = { From = \"MDXZAF <postmaster>\"; To = postmaster; "
           "Subject = \"Tovarin Anti-Spam plugin activity report for ^1\"; "
           "ExtraHeaders = \"X-Auto-Generated: report\"; };\n"
           "EventsReports = { From = \"MDXZAF <postmaster>\"; To = postmaster; "
           "ExtraHeaders = \"X-Auto-Generated: report\"; "
           "Started = { Enabled = Yes; Subject = \"Tovarin Anti-Spam plugin started on ^1\"; }; "
           "Stopped = { Enabled = Yes; Subject = \"Tovarin Anti-Spam plugin stopped on ^1\"; }; "
           "ProblemOccured = { Enabled = Yes; Subject = \"Tovarin Anti-Spam plugin problem occurred on ^1\"; }; };\n" +
           extra;
}

// The options are changed before anything is written, so they stay changed when false is returned.
// A source file that cannot be read throws instead of giving false.
bool UseStandinEngine(PluginOptions& options, const std::string& serversFolder, const std::vector<std::string>& rules)
{
    options.libraryPath = MDXZAF_SDK_MODULE_DIRS + (options.libraryPath.empty() ? "" : ":" + options.libraryPath);
    options.environment.emplace_back(standins::kServersFolderVariable, serversFolder);
    options.records = false;
    if (!zaf_standin::WriteUpdate(ZAF_STANDIN_UPDATE_DIR, serversFolder, rules, true)) return false;
    // The anti-phishing rules file is a whole database: its first line is the magic line.
    std::vector<std::string> antiPhishingRules = ReadRules(MDXZAF_ANTI_PHISHING_RULES);
    // An empty list would also make the erase below invalid.
    if (antiPhishingRules.empty()) return false;
    antiPhishingRules.erase(antiPhishingRules.begin());
    if (!heurap_standin::WriteModuleFiles(serversFolder, MDXZAF_HEURAP_MODULE, antiPhishingRules,
                                          heurap_standin::Md5Of(ReadFile(MDXZAF_HEURAP_MODULE))))
        return false;
    // The deterministic anti-phishing engine's database of the sample URL masks, and its list.
    for (const std::filesystem::path file : {MDXZAF_PHISHING_MASKS_DATABASE, MDXZAF_PHISHING_MASKS_LIST}) {
        std::error_code error;
        // Overwriting lets the same folder be prepared more than once.
        if (!std::filesystem::copy_file(file, std::filesystem::path(serversFolder) / file.filename(),
                                        std::filesystem::copy_options::overwrite_existing, error))
            return false;
    }
    // Released now.
    std::ofstream date(serversFolder + "/" + standins::kReleaseDateFile, std::ios::trunc);
    date << std::time(nullptr) << "\n";
    // Flushing first brings a failed write into the returned state; left to the destructor, it
    // would go unnoticed.
    return static_cast<bool>(date.flush());
}

std::string LeakSuppressions() { return MDXZAF_LEAK_SUPPRESSIONS; }

std::string SanitizedLeakOptions(const std::string& suppressions) { return "use_tls=0:suppressions=" + suppressions; }

// Empty lines are dropped, so an index in the result need not match the line in the file.
std::vector<std::string> ReadRules(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> rules;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) rules.push_back(line);
    return rules;
}

std::string ExampleConfig(const std::string& extra) { return ReadFile(MDXZAF_EXAMPLE_CONFIG) + extra; }

// The inner block closes the stream before the mode is set. chmod applies the mode as given,
// whatever the umask, and the file may end up read-only.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The envelope lines "A" and "B" with the message "Hi" give "A\nB\n\nHi"; without an envelope the
// file is the message alone.
void WriteQueuedFile(const std::string& path, const std::vector<std::string>& envelope, const std::string& message)
{
    std::string text;
    for (const std::string& line : envelope) text += line + "\n";
    if (!envelope.empty()) text += "\n";
    WriteFile(path, text + message);
}

// Opening a FIFO for reading blocks until something opens it for writing, and this is what holds a
// scan. An existing path makes mkfifo fail.
ScanGate::ScanGate(std::string path) : path_(std::move(path))
{
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_);
}

// The descriptor stays open until here, so readers that come after Open() pass as well.
ScanGate::~ScanGate()
{
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

void ScanGate::Open()
{
    // Held for reading and writing, the FIFO never blocks this side and lets every reader pass.
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace mdxzaf_harness
