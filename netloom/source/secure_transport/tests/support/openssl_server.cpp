/*
 * Runs `openssl s_server` as a child process and lets a client session talk to it over a loopback
 * socket. Start writes the certificates into a temporary folder, spawns the program and polls its
 * output file until the port appears; a LoopbackConnection is then opened to that port.
 * HandshakeOver has to succeed before ExchangeOver is used. Both follow the same cycle: call the
 * session, send what it produced, feed it what arrived, until a final result, silence or the time
 * limit.
 */
#include "openssl_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "orx_test/program.h"
#include "session_pump.h"
#include "test_paths.h"

// POSIX leaves the declaration of this variable to the program; Start copies it into the child's
// environment.
extern char** environ;

namespace netloom_test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
// Checked between steps, not during them: a 5-second Receive begun just before the limit can
// stretch an exchange to about 25 seconds.
constexpr auto kExchangeLimit = std::chrono::seconds(20);

void WriteFile(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the server is spawned.
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    // Opened anew on each call, so it sees what the child has added since. A file that does not
    // exist yet gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The port of "ACCEPT 127.0.0.1:<port>" in the server's output, or 0.
std::uint16_t PortIn(const std::string& output)
{
    const std::string marker = "ACCEPT 127.0.0.1:";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos || output.find('\n', at) == std::string::npos)
        return 0;
    return static_cast<std::uint16_t>(std::stoi(output.substr(at + marker.size())));
}

}  // namespace

OpensslServer::OpensslServer(const Identity& identity, const std::vector<std::string>& options,
                             const Identity* client_authority)
{
    Start(identity, Serving::kReversedLines, 1, options, client_authority);
}

OpensslServer::OpensslServer(const Identity& identity, Serving serving, int connections)
{
    Start(identity, serving, connections, {}, nullptr);
}

void OpensslServer::Start(const Identity& identity, Serving serving, int connections,
                          const std::vector<std::string>& options,
                          const Identity* client_authority)
{
    WriteFile(File("server.pem"), identity.certificate_pem);
    WriteFile(File("server.key"), identity.key_pem);
    if (client_authority)
        WriteFile(File("clients.pem"), client_authority->certificate_pem);
    orx_test::ProgramCommand command;
    command.file = test_paths::kOpensslProgram;
    // Port 0 lets the system pick a free port, so servers running at the same time do not collide;
    // the real number is known only from the output.
    command.argv = {"openssl", "s_server", "-accept", "127.0.0.1:0",
                    "-naccept", std::to_string(connections),
                    serving == Serving::kStatusPage ? "-www" : "-rev",
                    "-cert", File("server.pem"), "-key", File("server.key")};
    // The capital -Verify makes the client certificate mandatory, where -verify would merely ask
    // for one; 2 is the verify depth.
    if (client_authority)
        command.argv.insert(command.argv.end(), {"-Verify", "2", "-CAfile", File("clients.pem")});
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    for (char** entry = environ; *entry; ++entry)
        command.environment.emplace_back(*entry);

    pid_ = orx_test::SpawnProgramWithOutput(command, File("output"));

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while ((port_ = PortIn(Output())) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("openssl s_server reported no port: " + Output());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

OpensslServer::~OpensslServer()
{
    // `pid_` stays -1 until a spawn succeeds, and kill with -1 would signal every process the user
    // may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it has ended before `folder_`, destroyed after
        // this body, goes away with its files.
        orx_test::WaitForProgram(pid_);
    }
}

std::string OpensslServer::Output() const { return ReadFile(File("output")); }

LoopbackConnection::LoopbackConnection(std::uint16_t port)
{
    // SOCK_CLOEXEC keeps the socket out of programs spawned later; a copy there would hold the
    // connection open after close.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
}

LoopbackConnection::~LoopbackConnection()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void LoopbackConnection::Send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take part of the bytes, hence the offset. MSG_NOSIGNAL turns a peer that has
        // closed into an error result, where SIGPIPE would end the test program.
        const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> LoopbackConnection::Receive(std::chrono::milliseconds wait)
{
    pollfd ready{socket_, POLLIN, 0};
    // A timeout gives 0 and an error gives -1; both come back as an empty vector, the same as the
    // end of the stream.
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
        return {};
    std::vector<std::uint8_t> bytes(16384);
    const ssize_t n = ::recv(socket_, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

orx::result_t HandshakeOver(netloom::ISecureSession& session, LoopbackConnection& connection)
{
    const auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;
    for (;;) {
        const orx::result_t result = session.Handshake();
        // Sent before the result is looked at, because the call that finishes or fails the
        // handshake can also produce the last bytes the peer needs, such as the client's Finished
        // or an alert.
        connection.Send(TakeOutput(session));
        if (result != netloom::kSecureNeedsInput || std::chrono::steady_clock::now() > deadline)
            return result;
        const std::vector<std::uint8_t> received =
            connection.Receive(std::chrono::milliseconds(5000));
        // Returns kSecureNeedsInput, so a silent or closed peer shows up as an unfinished
        // handshake.
        if (received.empty())
            return result;
        Feed(session, received);
    }
}

std::string ExchangeOver(netloom::ISecureSession& session, LoopbackConnection& connection,
                         const std::string& text, std::size_t expected_length)
{
    if (WriteText(session, text) != orx::sOk)
        return "";
    connection.Send(TakeOutput(session));
    const auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;
    std::string read;
    while (read.size() < expected_length && std::chrono::steady_clock::now() < deadline) {
        // Reads before it receives: the session may already hold data, and one batch from the
        // socket can serve several reads.
        const ReadResult next = ReadText(session);
        if (next.result == orx::sOk) {
            read += next.text;
            continue;
        }
        if (next.result != netloom::kSecureNeedsInput)
            break;
        const std::vector<std::uint8_t> received =
            connection.Receive(std::chrono::milliseconds(5000));
        if (received.empty())
            break;
        Feed(session, received);
    }
    // Can be shorter than expected when the peer stopped, or longer when the last read brought
    // more.
    return read;
}

}  // namespace netloom_test
