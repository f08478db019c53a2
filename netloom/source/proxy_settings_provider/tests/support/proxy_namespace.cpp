#include "proxy_namespace.h"

#include <cstdlib>
#include <fstream>

#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace proxy_test {
namespace {

constexpr const char* kInsideVariable = "NETLOOM_PROXY_TEST_NAMESPACE";

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

}  // namespace

int RunInProxyNamespace(const std::string& filter)
{
    orx_test::TempFolder folder;
    WriteFile(folder.File("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    WriteFile(folder.File("hosts"),
              "127.0.0.1 localhost loopback.test\n::1 localhost6\n10.78.11.9 far.test\n");
    // Runs in the new namespaces as their first process.
    WriteFile(folder.File("start.sh"),
              "folder=$1; shift\n"
              "PATH=$PATH:/usr/sbin:/sbin\n"
              "ip link set lo up || exit 90\n"
              "mount --bind \"$folder/resolv.conf\" /etc/resolv.conf || exit 91\n"
              "mount --bind \"$folder/hosts\" /etc/hosts || exit 92\n"
              "ip link add v0 type veth peer name v1 || exit 93\n"
              "ip addr add 10.77.0.1/24 dev v0 || exit 94\n"
              "ip -6 addr add 2001:db8:77::1/64 dev v0 nodad || exit 94\n"
              "for i in 0 1 2 3 4 5 6 7 8 9 10 11; do\n"
              "  ip link add b$i type bridge || exit 95\n"
              "  ip addr add 10.78.$i.1/24 dev b$i || exit 95\n"
              "done\n"
              "\"$@\"\n");
    orx_test::ProgramOptions options;
    options.arguments = {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
    options.environment = {{kInsideVariable, "1"}};
    const orx_test::ProgramCommand inner =
        orx_test::MakeProgramCommand(test_paths::kProxyTests, options);
    return orx_test::WaitForProgram(orx_test::SpawnProgram(
        orx_test::InNewNamespaces(inner, folder.File("start.sh"), folder.path())));
}

bool InsideProxyNamespace()
{
    const char* inside = std::getenv(kInsideVariable);
    return inside && std::string(inside) == "1";
}

}  // namespace proxy_test
