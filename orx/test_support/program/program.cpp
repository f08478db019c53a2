/*
 * Builds the command line and environment of a program, starts it with posix_spawn and turns its
 * end into one number. MakeProgramCommand puts the build's emulator, when there is one, before the
 * program, and the command then goes to one of the spawn functions, whose child the caller has to
 * collect with WaitForProgram. RunProgram takes all these steps in one call. InNewNamespaces wraps
 * a finished command instead, so that a script receives it as arguments inside new namespaces.
 */
#include "orx_test/program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace orx_test {

namespace {

// The emulator's command as CMake lists it: the program and its options, separated by ';'.
std::vector<std::string> EmulatorCommand()
{
    std::vector<std::string> words;
    const std::string& emulator = BuildEmulator();
    std::string::size_type start = 0;
    // Empty words are skipped: "emu;;-L;/x" gives "emu", "-L" and "/x". An empty setting gives no
    // words, which MakeProgramCommand takes as no emulator.
    while (start < emulator.size()) {
        std::string::size_type end = emulator.find(';', start);
        if (end == std::string::npos) end = emulator.size();
        if (end > start) words.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool IsLoaderVariable(const std::string& entry) { return entry.compare(0, 3, "LD_") == 0; }

// The pointers lead into the strings of `texts`, which must stay alive and unchanged while they
// are used. The null at the end is where posix_spawn stops reading.
template <typename Texts>
std::vector<char*> NullEnded(Texts& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

const std::string& BuildEmulator()
{
    static const std::string emulator = ORX_TEST_EMULATOR;
    return emulator;
}

ProgramCommand MakeProgramCommand(const std::string& program, const ProgramOptions& options)
{
    std::vector<std::string> added;
    for (const auto& [name, value] : options.environment) added.push_back(name + "=" + value);

    ProgramCommand command;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = NameOf(*entry);
        // An inherited variable is dropped when an added one has its name, since two entries of
        // one name would leave it open which the program sees. The prefixes apply to inherited
        // variables only, so an added one may begin with such a prefix.
        bool leftOut = false;
        for (const std::string& addition : added) leftOut = leftOut || NameOf(addition) == name;
        for (const std::string& prefix : options.unsetPrefixes)
            leftOut = leftOut || name.compare(0, prefix.size(), prefix) == 0;
        if (!leftOut) command.environment.emplace_back(*entry);
    }

    const std::string argv0 = options.argv0.empty() ? program : options.argv0;
    const std::vector<std::string> emulator = EmulatorCommand();
    if (emulator.empty()) {
        command.file = program;
        command.argv.push_back(argv0);
        command.environment.insert(command.environment.end(), added.begin(), added.end());
    } else {
        command.file = emulator.front();
        command.argv = emulator;
        command.argv.insert(command.argv.end(), {"-0", argv0});
        // In the environment, a loader variable would also act on the loader of the emulator
        // itself, so it goes on the command line for the program alone: "-E",
        // "LD_LIBRARY_PATH=/lib/x".
        for (const std::string& entry : added) {
            if (IsLoaderVariable(entry))
                command.argv.insert(command.argv.end(), {"-E", entry});
            else
                command.environment.push_back(entry);
        }
        // The program ends the emulator's options; what follows it belongs to the program.
        command.argv.push_back(program);
    }
    command.argv.insert(command.argv.end(), options.arguments.begin(), options.arguments.end());
    if (options.user) {
        // setpriv executes its command by the name it gives as argv[0].
        if (command.argv.front() != command.file)
            throw std::invalid_argument("a program run as another user is started under its own path");
        // The "--" keeps setpriv from reading the command's own dashes as its options.
        std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(options.user->uid),
                                         "--regid=" + std::to_string(options.user->gid), "--clear-groups", "--"};
        argv.insert(argv.end(), command.argv.begin(), command.argv.end());
        command.file = "/usr/bin/setpriv";
        command.argv = std::move(argv);
    }
    return command;
}

pid_t SpawnProgram(const ProgramCommand& command, const posix_spawn_file_actions_t* actions)
{
    // posix_spawn takes pointers to writable characters, so local copies supply them and last
    // beyond the call.
    std::vector<std::string> argv = command.argv;
    std::vector<std::string> environment = command.environment;
    std::vector<char*> argvPointers = NullEnded(argv);
    std::vector<char*> environmentPointers = NullEnded(environment);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, command.file.c_str(), actions, nullptr,
                                    argvPointers.data(), environmentPointers.data());
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0)
        throw std::runtime_error("cannot start " + command.file + ": " + std::strerror(error));
    return child;
}

int WaitForProgram(pid_t child)
{
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a program ended by signal 9 gives 137. A result of -1 means that no
    // exit could be read.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t SpawnProgramWithOutput(const ProgramCommand& command, const std::string& output_file)
{
    // The child carries the actions out in order: standard error is duplicated after standard
    // output has been opened on the file, so both write there through one shared file position.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    try {
        child = SpawnProgram(command, &actions);
    } catch (...) {
        ::posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return child;
}

int RunProgram(const std::string& program, const ProgramOptions& options)
{
    const ProgramCommand command = MakeProgramCommand(program, options);
    if (options.outputFile.empty()) return WaitForProgram(SpawnProgram(command));
    return WaitForProgram(SpawnProgramWithOutput(command, options.outputFile));
}

ProgramCommand InNewNamespaces(const ProgramCommand& inner, const std::string& script,
                               const std::string& folder)
{
    ProgramCommand command{"/usr/bin/unshare", {"unshare"}, inner.environment};
    // Creating the other namespaces takes privileges, which an ordinary user gets by being root
    // inside a new user namespace.
    if (geteuid() != 0)
        command.argv.insert(command.argv.end(), {"--user", "--map-root-user"});
    // With --fork the script becomes the first process of the new process namespace. It finds the
    // folder in $1 and the inner command from $2 on.
    command.argv.insert(command.argv.end(), {"--net", "--mount", "--pid", "--fork",
                                             "--kill-child", "--", "/bin/sh", script, folder});
    command.argv.insert(command.argv.end(), inner.argv.begin(), inner.argv.end());
    return command;
}

}  // namespace orx_test
