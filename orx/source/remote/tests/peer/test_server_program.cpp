// The peer process of the end-to-end tests. It serves the test objects (the disk catalogue and
// an asynchronous operation, behind an exported service locator) on a Unix-domain path or a
// loopback port, and calls its client back when a disk's device path "callback" is asked for.
//
//     orx_remote_test_server (--unix PATH | --tcp) [--tls] [--call-flow] [--loop]
//                            [--spare-descriptors N]
//
// With --spare-descriptors it may open only N more descriptors once it listens. It writes
// "ready PORT" (0 for a Unix path) when it accepts, answers each "report" line on its
// standard input with "live N opened N closed N" and each "objects" line with "objects N", the
// framework objects it has alive (connections, channels, pools, stubs...), and at the end of its
// input stops, lets go of everything and writes "final live N opened N closed N calls N"; its
// exit code is 0 when nothing of it is left alive.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "iorpc_server.h"
#include "orx/module_object_count.h"
#include "orx/query_interface_cast.h"
#include "peer/exporting_callback.h"
#include "peer/remoting_host.h"
#include "peer/test_objects.h"
#include "remoting_settings.h"
#include "stand_in_secure_transport.h"

namespace {

using orx::objptr_t;

struct Options {
    std::string unix_path;
    bool tls = false;
    bool call_flow = false;
    bool loop = false;
    int spare_descriptors = -1;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    bool tcp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--unix" && i + 1 < argc)
            options.unix_path = argv[++i];
        else if (argument == "--tcp")
            tcp = true;
        else if (argument == "--tls")
            options.tls = true;
        else if (argument == "--call-flow")
            options.call_flow = true;
        else if (argument == "--loop")
            options.loop = true;
        else if (argument == "--spare-descriptors" && i + 1 < argc)
            options.spare_descriptors = std::atoi(argv[++i]);
        else
            return false;
    }
    return tcp != !options.unix_path.empty();
}

orx::string8_t Text8(const std::string& text)
{
    return orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Lets the process open only `spare` more descriptors.
bool LimitDescriptors(int spare)
{
    // The number the next descriptor would get: the limit counts from there.
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    rlimit limit{};
    if (next < 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    close(next);
    limit.rlim_cur = static_cast<rlim_t>(next + spare);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Serves until the end of the input, then lets go of everything, the host last: a closed
// channel's connection may hold its exports until the provider's streams have gone.
int Serve(const Options& options, std::unique_ptr<remote_peer::RemotingHost> host)
{
    remote_peer::ExportingCallback* callback_ptr = nullptr;
    auto disks = remote_peer::MakeDiskCatalogue(
        [&](orx::string_t& text) { return callback_ptr->CallBack(text); });
    auto operation = remote_peer::MakeAsyncOperation(0x2A);
    auto exported = remote_peer::MakeServiceLocator(disks.get(), operation.get());
    remote_peer::ExportingCallback callback(exported.get());
    callback_ptr = &callback;

    const orx::ThreadBasedORPCServerFactorySettings limits{4, 100, false};
    auto factory = host->MakeServerFactory();
    if (!factory || orx::Failed(factory->SetSettings(&limits)))
        return 2;
    std::uint16_t port = 0;
    orx::UdsServerSettings uds;
    orx::TcpServerSettings tcp;
    orx::SettingsRef settings{};
    if (!options.unix_path.empty()) {
        uds.useCallFlow = options.call_flow;
        uds.path = Text8(options.unix_path);
        settings = {&uds, orx::UdsServerSettings::kind};
    } else {
        port = remote_peer::FreeLoopbackPort();
        tcp.useCallFlow = options.call_flow;
        tcp.endpoints.push_back({Text8("127.0.0.1"), port});
        tcp.backlog = 8;
        if (options.tls)
            tcp.tls = remote_test::StandInSettings();
        settings = {&tcp, orx::TcpServerSettings::kind};
    }

    objptr_t<orx::IORPCServer> server;
    objptr_t<orx::IORPCLoopServer> loop_server;
    const orx::result_t created = options.loop
                                      ? factory->CreateLoopServer(&settings, loop_server.Ref())
                                      : factory->CreateServer(&settings, server.Ref());
    if (orx::Failed(created) || (server && orx::Failed(server->Start(&callback)))) {
        std::fprintf(stderr, "server: %d\n", static_cast<int>(created));
        return 2;
    }
    if (options.spare_descriptors >= 0 && !LimitDescriptors(options.spare_descriptors))
        return 2;
    Say("ready " + std::to_string(port));

    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "report")
                Say(callback.Counts());
            else if (line == "objects")
                Say("objects " + std::to_string(orx::ModuleObjectCount.load()));
        }
        callback.quit = true;
    });
    if (loop_server)
        loop_server->Run(&callback, 20);
    input.join();
    orx::ConnectionStatistics counters{};
    orx::query_interface_cast<orx::IConnectionStatistics>(
        server ? static_cast<orx::IObject*>(server.get())
               : static_cast<orx::IObject*>(loop_server.get()))
        ->GetStatistics(&counters);
    if (server)
        server->Stop();
    callback.Forget();
    server.reset();
    loop_server.reset();
    factory.reset();
    exported.reset();
    operation.reset();
    disks.reset();
    host.reset();
    Say("final " + callback.Counts() + " calls " +
        std::to_string(counters.counters[orx::ConnectionStatistics::kIncomingCallsStarted]));
    return remote_peer::LiveObjects() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s (--unix PATH | --tcp) [--tls] [--call-flow] [--loop] "
                     "[--spare-descriptors N]\n",
                     argv[0]);
        return 2;
    }
    remote_test::StandInSecureFactory secure;
    auto host = std::make_unique<remote_peer::RemotingHost>(options.tls ? &secure : nullptr);
    if (orx::Failed(host->status()))
        return 2;
    return Serve(options, std::move(host));
}
