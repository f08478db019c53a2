// The bytes of one connection to a remote-call server: frames, calls, releases, and answers to
// the server's own calls back to its client while it serves one. The server exports what the
// test peer program exports, through a fresh server on a Unix-domain path for each input, so
// that the handles it hands out are the same for every input. Each part of the input goes once
// the server has answered the one before; then the connection is shut down for sending. After
// each input the server must have ended the connection and let go of everything of it (its
// channel, pool, stubs and the exports it held), then, once stopped, everything of the server;
// the threads must stay within what one connection may take.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "orx/module_object_count.h"
#include "peer/remoting_host.h"
#include "remote_fuzz_support.h"

namespace {

using orx::objptr_t;
using remote_fuzz::Finding;
using remote_fuzz::WaitUntil;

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
    const auto waits_end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (std::size_t n = 0; n < input.parts.size(); ++n) {
        if (!connection.Send(input.parts[n], received))
            return;
        if (n + 1 < input.parts.size() && std::chrono::steady_clock::now() < waits_end &&
            !connection.Receive(received, std::chrono::milliseconds(10),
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
        baseline_.Take();
    }

    void Run(const remote_fuzz::Input& input)
    {
        const std::string path = remote_fuzz::FreshSocketPath();
        objptr_t<orx::IORPCServer> server =
            exports_.Serve(path, (input.options & remote_fuzz::kUseCallFlow) != 0);
        const long serving = orx::ModuleObjectCount.load() - baseline_.objects();
        const remote_peer::ExportingCallback& callback = exports_.callback();
        const int opened = callback.opened();

        Converse(path, input);
        if (!WaitUntil([&] { return callback.closed() == callback.opened(); }))
            Finding("the server still has a channel whose peer closed: " + callback.Counts());
        if (callback.opened() != opened + 1)
            Finding("the connection never reached the server: " + callback.Counts());
        baseline_.Expect("a closed connection", serving);
        server->Stop();
        server.reset();
        baseline_.Expect("a stopped server");
    }

private:
    remote_peer::RemotingHost host_;
    objptr_t<orx::ITransportConnector> connector_ = host_.MakeConnector();
    remote_fuzz::PeerExports exports_{host_.MakeServerFactory().get()};
    remote_fuzz::Baseline baseline_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    harness.Run(remote_fuzz::SplitInput(data, size));
    return 0;
}
