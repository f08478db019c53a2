#include "squid_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback_http_server.h"
#include "orx_test/program.h"
#include "test_paths.h"

extern char** environ;

namespace http_test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
// "secret" for alice, in the form the Basic helper reads.
constexpr const char* kPasswords = "alice:$apr1$Jghcr5IW$j6i8qOHfL2Mdk/qtrCgOg1\n";

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), 0644);
}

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

SquidProxy::SquidProxy(Schemes schemes)
{
    // Squid started as root works as its own user: it must reach the folder.
    ::chmod(folder_.path().c_str(), 0777);
    port_ = ClosedPort();
    std::ostringstream config;
    config << "http_port 127.0.0.1:" << port_ << "\n"
           << "pid_filename none\n"
           << "cache_log " << folder_.File("cache.log") << "\n"
           << "access_log none\ncache_store_log none\n"
           << "coredump_dir " << folder_.path() << "\n"
           << "cache deny all\nshutdown_lifetime 0 seconds\ndns_nameservers 127.0.0.1\n";
    if (schemes & kNtlm)
        config << "auth_param ntlm program " << test_paths::kSquidNtlmHelper << "\n"
               << "auth_param ntlm children 1\n";
    if (schemes & kBasic)
        config << "auth_param basic program " << test_paths::kSquidBasicHelper << " "
               << folder_.File("passwords") << "\n"
               << "auth_param basic children 1\nauth_param basic realm test\n";
    config << "acl authenticated proxy_auth REQUIRED\n"
           << "http_access allow authenticated\nhttp_access deny all\n";
    WriteFile(folder_.File("passwords"), kPasswords);
    WriteFile(folder_.File("squid.conf"), config.str());

    orx_test::ProgramCommand command;
    command.file = test_paths::kSquidProgram;
    command.argv = {"squid", "-N", "-f", folder_.File("squid.conf")};
    for (char** entry = environ; *entry; ++entry)
        command.environment.emplace_back(*entry);
    pid_ = orx_test::SpawnProgramWithOutput(command, folder_.File("output"));

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!Accepts(port_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            const std::string log = Log();
            ::kill(pid_, SIGTERM);
            orx_test::WaitForProgram(pid_);
            throw std::runtime_error("squid did not start: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SquidProxy::~SquidProxy()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        orx_test::WaitForProgram(pid_);
        pid_ = -1;
    }
}

std::string SquidProxy::Log() const
{
    std::ifstream output(folder_.File("output")), log(folder_.File("cache.log"));
    std::ostringstream text;
    text << output.rdbuf() << log.rdbuf();
    return text.str();
}

}  // namespace http_test
