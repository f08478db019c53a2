/*
 * Runs a server program as a child process for as long as a ServerProgram object lives. The
 * constructor spawns it and probes its port until a connection succeeds, so a constructed object
 * means a server that can be used at once.
 */
#include "server_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace http_test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

// The probe connects and closes without sending a byte, so the server sees one empty connection
// from the successful try.
bool Accepts(std::uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

}  // namespace

ServerProgram::ServerProgram(const orx_test::ProgramCommand& command,
                             const std::string& output_file, std::uint16_t port)
    : pid_(orx_test::SpawnProgramWithOutput(command, output_file))
{
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!Accepts(port)) {
        // Looked at only after a failed probe, so at least one probe is made however slow the
        // start was.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGTERM);
            // A constructor that throws gets no destructor call, so the child is stopped and
            // waited for here, before its output is read.
            orx_test::WaitForProgram(pid_);
            std::ostringstream output;
            output << std::ifstream(output_file).rdbuf();
            throw std::runtime_error(command.argv.front() + " did not start: " + output.str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServerProgram::~ServerProgram()
{
    ::kill(pid_, SIGTERM);
    orx_test::WaitForProgram(pid_);
}

orx_test::ProgramCommand ServerCommand(const std::string& program,
                                       std::vector<std::string> arguments)
{
    // The arguments become argv whole: the first is the program's own name, which the start
    // failure message also uses, so the list must not be empty.
    orx_test::ProgramCommand command;
    command.file = program;
    command.argv = std::move(arguments);
    for (char** entry = environ; *entry; ++entry)
        command.environment.emplace_back(*entry);
    return command;
}

}  // namespace http_test
