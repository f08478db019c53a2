// The bytes of one connection to a remote-call server: frames, calls, releases, and answers to
// the server's own calls back to its client while it serves one. The server exports what the
// test peer program exports, through a fresh server on a Unix-domain path for each input, so
// that the handles it hands out are the same for every input. Each part of the input goes once
// the server has answered the one before; then the connection is shut down for sending. After
// each input the server must have ended the connection and let go of everything of it (its
// channel, pool, stubs and the exports it held), then, once stopped, everything of the server;
// the threads must stay within what one connection may take (the thread manager keeps idle
// threads for a while, so they do not drop back at once).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "orx/module_object_count.h"
#include "peer/remoting_host.h"
#include "peer/test_objects.h"
#include "remote_fuzz_support.h"

namespace {

using orx::objptr_t;
using remote_fuzz::Finding;
using remote_fuzz::WaitUntil;

// The threads of one connection's pool, the server's own processor, and room for the threads
// that the thread manager starts ahead.
constexpr int kThreadAllowance = 16;

// Sends the parts, each once the server has answered the one before, then shuts the connection
// down for sending and reads to its end.
void Converse(const std::string& path, const remote_fuzz::Input& input)
{
    remote_fuzz::UnixSocket connection = remote_fuzz::UnixSocket::Connect(path);
    if (!connection.valid())
        Finding("cannot connect to the server");
    std::string received;
    // Waiting for answers ends after a while, so that an input of many parts that go unanswered
    // stays well within the fuzzer's time-out.
    const auto waits_end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::size_t n = 0; n < input.parts.size(); ++n) {
        if (!connection.Send(input.parts[n], received))
            return;
        if (n + 1 < input.parts.size() && std::chrono::steady_clock::now() < waits_end &&
            !connection.Receive(received, std::chrono::milliseconds(50),
                                std::chrono::milliseconds(2)))
            return;
    }
    connection.ShutDownSending();
    const auto start = std::chrono::steady_clock::now();
    while (connection.Receive(received, remote_fuzz::kLongestWait, remote_fuzz::kLongestWait)) {
        if (std::chrono::steady_clock::now() - start > remote_fuzz::kLongestWait)
            Finding("the server does not end a connection that its peer shut down");
        received.clear();
    }
}

class Harness {
public:
    Harness()
    {
        if (orx::Failed(host_.status()) || !connector_)
            Finding("no remote-call set-up");
        // The services that the first conversations make on demand stay: part of the baseline.
        for (bool call_flow : {false, true}) {
            const std::string path = remote_fuzz::FreshSocketPath();
            objptr_t<orx::IORPCServer> server = exports_.Serve(path, call_flow);
            remote_fuzz::WalkThePeer(connector_.get(), path, call_flow, nullptr);
            server->Stop();
        }
        WaitUntil([&] { return exports_.callback().closed() == exports_.callback().opened(); });
        live_ = remote_peer::LiveObjects();
        objects_ = remote_fuzz::SettledObjectCount();
        threads_ = remote_fuzz::ProcessThreads();
    }

    void Run(const remote_fuzz::Input& input)
    {
        const std::string path = remote_fuzz::FreshSocketPath();
        objptr_t<orx::IORPCServer> server =
            exports_.Serve(path, (input.options & remote_fuzz::kUseCallFlow) != 0);
        const long serving = orx::ModuleObjectCount.load();
        const remote_peer::ExportingCallback& callback = exports_.callback();
        const int opened = callback.opened();

        Converse(path, input);
        if (!WaitUntil([&] { return callback.closed() == callback.opened(); }))
            Finding("the server still has a channel whose peer closed: " + callback.Counts());
        if (callback.opened() != opened + 1)
            Finding("the connection never reached the server: " + callback.Counts());
        if (!WaitUntil([&] {
                return orx::ModuleObjectCount.load() == serving &&
                       remote_peer::LiveObjects() == live_;
            }))
            Finding("a closed connection left objects: " +
                    std::to_string(orx::ModuleObjectCount.load() - serving) +
                    " of the framework, " + std::to_string(remote_peer::LiveObjects() - live_) +
                    " exported");

        server->Stop();
        server.reset();
        if (!WaitUntil([&] { return orx::ModuleObjectCount.load() == objects_; }))
            Finding("a stopped server left " +
                    std::to_string(orx::ModuleObjectCount.load() - objects_) + " objects");
        const int threads = remote_fuzz::ProcessThreads();
        if (threads > threads_ + kThreadAllowance)
            Finding("threads grew from " + std::to_string(threads_) + " to " +
                    std::to_string(threads));
    }

private:
    remote_peer::RemotingHost host_;
    objptr_t<orx::ITransportConnector> connector_ = host_.MakeConnector();
    remote_fuzz::PeerExports exports_{host_.MakeServerFactory().get()};
    int live_ = 0;
    long objects_ = 0;
    int threads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    harness.Run(remote_fuzz::SplitInput(data, size));
    return 0;
}
