/*
 * Writes a squid configuration and a password file into a temporary folder, then starts squid on
 * them. The scheme bits choose which authentication helpers and access rules go into the
 * configuration; ServerProgram does the starting, waiting and stopping.
 */
#include "squid_proxy.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "loopback_http_server.h"
#include "server_program.h"
#include "test_paths.h"

namespace http_test {

namespace {

// "secret" for alice, in the form the Basic helper reads.
constexpr const char* kPasswords = "alice:$apr1$Jghcr5IW$j6i8qOHfL2Mdk/qtrCgOg1\n";

void WriteFile(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the mode is set. Mode 0644 lets squid's own user read it.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), 0644);
}

}  // namespace

SquidProxy::SquidProxy(int schemes)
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
    // The bits combine: kNtlmAndBasic (3) passes this test and the next, while kBasic | kOnlyAlice
    // (5) gives Basic plus the rule for alice.
    if (schemes & kNtlm)
        config << "auth_param ntlm program " << test_paths::kSquidNtlmHelper << "\n"
               << "auth_param ntlm children 1\n";
    if (schemes & kBasic)
        config << "auth_param basic program " << test_paths::kSquidBasicHelper << " "
               << folder_.File("passwords") << "\n"
               << "auth_param basic children 1\nauth_param basic realm test\n";
    // Squid takes the first http_access line that matches, so this denial has to stand before the
    // general allow below; after it, bob would already be let in.
    if (schemes & kOnlyAlice)
        config << "acl alice proxy_auth alice\nhttp_access deny !alice\n";
    config << "acl authenticated proxy_auth REQUIRED\n"
           << "http_access allow authenticated\nhttp_access deny all\n";
    WriteFile(folder_.File("passwords"), kPasswords);
    WriteFile(folder_.File("squid.conf"), config.str());

    // Both files must exist by now. With -N squid does not detach, so the process spawned is the
    // one that SIGTERM reaches.
    program_ = std::make_unique<ServerProgram>(
        ServerCommand(test_paths::kSquidProgram, {"squid", "-N", "-f", folder_.File("squid.conf")}),
        folder_.File("output"), port_);
}

// Members go in reverse order of declaration: program_ stops squid before folder_ goes away.
SquidProxy::~SquidProxy() = default;

std::string SquidProxy::Log() const
{
    std::ifstream output(folder_.File("output")), log(folder_.File("cache.log"));
    std::ostringstream text;
    text << output.rdbuf() << log.rdbuf();
    return text.str();
}

}  // namespace http_test
