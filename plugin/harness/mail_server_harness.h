// Plays the mail server for the filter plugin: starts MDXZAF with a work directory, writes its
// request lines, reads its replies and "* " log lines, and collects the call records of the
// stand-in SDK (through a pipe that the stand-in writes to). Shared by the plugin's tests, its
// demo and its benchmark.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orx_test/program.h"

namespace mdxzaf_harness {

// Long enough for any sanitizer or emulator; only a fault reaches it.
constexpr std::chrono::seconds kGenerousWait{120};

// One call that the stand-in SDK received: its name, its arguments and its result ("" for the
// record that marks the start of a scan).
struct Record {
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

struct PluginOptions {
    std::string program;             // the built MDXZAF
    std::string argv0;               // the path the program is started under (its work directory)
    std::string currentDir;          // its current directory ("" keeps the caller's)
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;  // added to the caller's
    std::vector<std::string> unsetPrefixes;  // the caller's variables left out, by name prefix
    // Folders put first on LD_LIBRARY_PATH, colon-separated ("" leaves it alone): another
    // libzafsdk.so.6, the modules that the SDK loads by name.
    std::string libraryPath;
    bool records = true;             // hand the stand-in a record pipe
    // Its standard error into the output lines too (else it keeps the caller's).
    bool errorsInOutput = false;
    // The user it runs as (the caller's when not given; see orx_test::ProgramOptions).
    std::optional<orx_test::ProgramUser> user;
};

class PluginRun {
public:
    explicit PluginRun(PluginOptions options);
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;
    // Closes the input and waits for the program (killing it after the generous wait).
    ~PluginRun();

    bool started() const { return pid_ > 0; }
    // The started process (the emulator's, where the program needs one).
    pid_t pid() const { return pid_; }
    void Send(const std::string& line) { SendRaw(line + "\n"); }
    void SendRaw(const std::string& bytes);
    void CloseInput();
    // Sends the signal to the program while it runs.
    void Signal(int signal);

    // The first line (from the start) that `match` accepts, waiting for it; nothing when the
    // output ended or the generous wait passed first.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match);
    // The reply to the request with this token.
    std::optional<std::string> WaitForReply(const std::string& token);
    // Waits until `done` accepts the records so far.
    bool WaitForRecords(const std::function<bool(const std::vector<Record>&)>& done);
    // Waits until `done` accepts the output lines so far, looking every `interval`: a fast stream
    // of replies does not wake the waiter once per line, which would compete with the program
    // for the processors.
    bool PollForLines(const std::function<bool(const std::vector<std::string>&)>& done,
                      std::chrono::milliseconds interval);

    std::vector<std::string> Lines() const;
    std::vector<Record> Records() const;
    std::vector<Record> RecordsNamed(const std::string& name) const;

    // Waits for the program to end: its exit status, or 128 + the signal that ended it.
    int Wait();

private:
    void ReadLines(int fd, bool records);

    pid_t pid_ = -1;
    int input_ = -1;
    int exitStatus_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<Record> records_;
    int openStreams_ = 0;
    std::vector<std::thread> readers_;
};

// A fresh work directory for the plugin (removed with everything in it when the holder goes):
// bases/ and, as its current directory, Submitted/ (where the report messages go).
class WorkFolder {
public:
    WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names of the files in Submitted/ that begin with `prefix`, sorted.
    std::vector<std::string> Submitted(const std::string& prefix) const;
    void WriteConfig(const std::string& text, unsigned mode = 0600) const;
    // Options that start `program` in this folder under the name MDXZAF.
    PluginOptions Options(const std::string& program) const;

private:
    std::string path_;
};

// A configuration with every required key at its shipped value, and `extra` entries after them
// (a later key wins over an earlier one of the same name).
std::string ShippedConfig(const std::string& extra = "");

// What MDXZAF needs to scan with the real libzafsdk.so.6 and the stand-in scanning engine: the
// SDK's modules on its library path, and the maker's update servers, played by the folder
// `serversFolder`, holding the stand-in engine's update with these rules (see the stand-in
// engine's classifier for their form), the stand-in heuristic anti-phishing module with the
// samples' anti-phishing rules and the deterministic anti-phishing engine's database of the
// samples' phishing URL masks, from which the program installs its databases at start-up.
// False when the update could not be written.
bool UseStandinEngine(PluginOptions& options, const std::string& serversFolder, const std::vector<std::string>& rules);
// The leak check's suppressions for the programs that the harness starts (leak_suppressions.txt).
std::string LeakSuppressions();
// LSAN_OPTIONS for a sanitized program that loads the SDK's modules. Its leak check at exit
// misreads the thread-local blocks of the modules that the SDK has unloaded by then (this
// compiler's sanitizer runtime and the C library disagree on their layout) and crashes, so it
// runs without thread-local roots; and it skips the loader's own record of a preloaded library's
// soname (the file LeakSuppressions names, or a copy of it).
std::string SanitizedLeakOptions(const std::string& suppressions = LeakSuppressions());
// The lines of a rules file.
std::vector<std::string> ReadRules(const std::string& path);
// The example configuration (plugin/config/MDXZAF.cfg: every key at its initial value), then
// `extra`.
std::string ExampleConfig(const std::string& extra = "");

// Writes a queued message file: the envelope lines, an empty line when there are any, then the
// message.
void WriteQueuedFile(const std::string& path, const std::vector<std::string>& envelope, const std::string& message);
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// The whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);

// A FIFO that holds the stand-in's scans of messages naming it ("X-Standin-Gate: <path>") until
// it is opened.
class ScanGate {
public:
    explicit ScanGate(std::string path);
    ScanGate(const ScanGate&) = delete;
    ScanGate& operator=(const ScanGate&) = delete;
    ~ScanGate();
    const std::string& path() const { return path_; }
    void Open();

private:
    std::string path_;
    int fd_ = -1;
};

// Splits a record line of the stand-in into its fields (undoing its escapes).
Record ParseRecord(const std::string& line);

}  // namespace mdxzaf_harness
