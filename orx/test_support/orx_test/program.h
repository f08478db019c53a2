// Starting the programs of this build from tests, demos and benchmarks. A 32-bit build on a host
// whose kernel runs no 32-bit program (and every 32-bit build in CI) starts them through its
// emulator, which takes the program's argv[0] and the dynamic loader's variables on its own
// command line: set in its environment, they would reach the emulator's own loader instead.
// Every program that a test runs is started here, so a test that works on one machine works on
// every machine.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orx_test {

// The emulator that starts this build's programs ("" where they run directly).
const std::string& BuildEmulator();

// A user and group to run a program as, with no supplementary groups; changing to them needs
// root.
struct ProgramUser {
    uid_t uid;
    gid_t gid;
};

struct ProgramOptions {
    std::vector<std::string> arguments;  // after argv[0]
    std::string argv0;                   // "" gives the program's path
    // Set in the program's environment, over the caller's entries of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    // The caller's entries whose names begin with one of these are left out.
    std::vector<std::string> unsetPrefixes;
    // Runs the program as this user (the caller's when not given). Where the program runs
    // directly, its argv[0] is then its path: argv0 must be empty or that path.
    std::optional<ProgramUser> user;
    // RunProgram: the file that takes the program's standard output and error ("" keeps the
    // caller's).
    std::string outputFile;
};

// What to execute: the file, its argument vector and its whole environment.
struct ProgramCommand {
    std::string file;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

// Throws std::invalid_argument for options that cannot be met (see `user`).
ProgramCommand MakeProgramCommand(const std::string& program, const ProgramOptions& options);

// Starts the command with posix_spawn (and the file actions, if any): the child's pid. Throws
// std::runtime_error when it cannot be started.
pid_t SpawnProgram(const ProgramCommand& command,
                   const posix_spawn_file_actions_t* actions = nullptr);

// SpawnProgram with standard input from /dev/null and standard output and error into
// `output_file` (made or emptied).
pid_t SpawnProgramWithOutput(const ProgramCommand& command, const std::string& output_file);

// `inner` as run by "/bin/sh script folder" with its argv appended, as the first process of new
// network, mount and process namespaces (and a user namespace of its own where the caller is not
// root), which end with it: for tests that set up interfaces, servers and name files of their
// own and reach nothing outside.
ProgramCommand InNewNamespaces(const ProgramCommand& inner, const std::string& script,
                               const std::string& folder);

// Runs the program to its end: its exit code, or 128 + the signal that ended it. Throws
// std::runtime_error when it cannot be started.
int RunProgram(const std::string& program, const ProgramOptions& options = {});

// Waits for the child: its exit code, or 128 + the signal that ended it (-1 when it is not ours).
int WaitForProgram(pid_t child);

}  // namespace orx_test
