// The replies that a client's proxies read. A client connects through the connector to a Unix-
// domain path where this target listens, and walks everything that a test peer exports through
// its proxies; every frame it sends is answered with the next part of the input, which may also
// carry calls to the client's own exported operation. A part's first byte says what to mend in
// the frame that follows it: bit 0 sets its call number to that of the client's latest request,
// bit 1 its payload length to the bytes that follow its header. A part that neither calls the
// client nor replies to its latest request may leave the client waiting, so the client has only
// a brief while to send its next frame before the connection ends; once the parts are used up
// the connection ends at the client's next frame. After each input every object of the client's
// connection must be gone, its own exports released, and its threads within what one connection
// may take.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "peer/remoting_host.h"
#include "peer/test_objects.h"
#include "remote_fuzz_support.h"

namespace {

using orx::objptr_t;
using remote_fuzz::Finding;
using remote_fuzz::WaitUntil;

constexpr std::uint8_t kMendNumber = 1;
constexpr std::uint8_t kMendLength = 2;

// How long the client has to answer a part that it may well not answer.
constexpr std::chrono::milliseconds kBriefWait{20};
// The longest conversation: then the connection ends (below the fuzzer's time-out per input).
constexpr std::chrono::milliseconds kConversationLimit{5000};

// Frame kinds that open a call, whose numbers a reply takes.
bool IsRequest(std::uint32_t kind) { return kind == 1 || kind == 5 || kind == 6; }

// Whether the client answers `part` for sure: it is whole frames, among them a call to the
// client or a reply to the client's latest request.
bool Answered(std::string part, std::uint64_t request)
{
    bool answered = false;
    while (part.size() >= remote_fuzz::kHeaderSize &&
           part.size() - remote_fuzz::kHeaderSize >= remote_fuzz::FrameLength(part)) {
        const std::uint32_t kind = remote_fuzz::FrameKind(part);
        answered = answered || kind == 1 || kind == 6 ||
                   ((kind == 2 || kind == 4) && remote_fuzz::FrameNumber(part) == request);
        part.erase(0, remote_fuzz::kHeaderSize + remote_fuzz::FrameLength(part));
    }
    return answered && part.empty();
}

// The other end of the client's connection: it answers each frame of the client with the next
// part, until the parts are used up, the client ends the connection, or the conversation has
// taken kConversationLimit.
void Answer(remote_fuzz::UnixSocket listening, const remote_fuzz::Input& input)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kConversationLimit;
    remote_fuzz::UnixSocket connection = listening.Accept(kConversationLimit);
    listening.Close();
    if (!connection.valid())
        return;
    std::string received;
    std::uint64_t request = 0;
    std::size_t next = 0;
    bool answered = true;
    for (;;) {
        // The next whole frame of the client.
        while (received.size() < remote_fuzz::kHeaderSize ||
               received.size() - remote_fuzz::kHeaderSize < remote_fuzz::FrameLength(received)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            const std::size_t had = received.size();
            if (left.count() <= 0 ||
                !connection.Receive(received, answered ? left : std::min(left, kBriefWait),
                                    std::chrono::milliseconds(0)) ||
                received.size() == had)
                return;
        }
        if (IsRequest(remote_fuzz::FrameKind(received)))
            request = remote_fuzz::FrameNumber(received);
        received.erase(0, remote_fuzz::kHeaderSize + remote_fuzz::FrameLength(received));
        if (next == input.parts.size())
            return;
        const std::string& part = input.parts[next++];
        std::string frames = part.empty() ? part : part.substr(1);
        const std::uint8_t mend = part.empty() ? 0 : static_cast<std::uint8_t>(part[0]);
        if (frames.size() >= remote_fuzz::kHeaderSize) {
            if (mend & kMendNumber)
                remote_fuzz::SetFrameNumber(frames, request);
            if (mend & kMendLength)
                remote_fuzz::SetFrameLength(frames, static_cast<std::uint32_t>(
                                                        frames.size() - remote_fuzz::kHeaderSize));
        }
        answered = Answered(frames, request);
        if (!connection.Send(frames, received))
            return;
    }
}

class Harness {
public:
    Harness()
    {
        if (orx::Failed(host_.status()) || !connector_)
            Finding("no remote-call set-up");
        // The services that the first conversations make on demand stay: part of the baseline.
        {
            remote_fuzz::PeerExports peer(host_.MakeServerFactory().get());
            for (bool call_flow : {false, true}) {
                const std::string path = remote_fuzz::FreshSocketPath();
                objptr_t<orx::IORPCServer> server = peer.Serve(path, call_flow);
                remote_fuzz::WalkThePeer(connector_.get(), path, call_flow, exported_.get());
                server->Stop();
            }
        }
        // The client's own two exports are left.
        WaitUntil([&] { return remote_peer::LiveObjects() == 2; });
        baseline_.Take();
    }

    void Run(const remote_fuzz::Input& input)
    {
        const std::string path = remote_fuzz::FreshSocketPath();
        std::thread answering(Answer, remote_fuzz::UnixSocket::Listen(path), std::cref(input));
        remote_fuzz::WalkThePeer(connector_.get(), path,
                                 (input.options & remote_fuzz::kUseCallFlow) != 0,
                                 exported_.get());
        answering.join();
        baseline_.Expect("a closed channel");
    }

private:
    remote_peer::RemotingHost host_;
    objptr_t<orx::ITransportConnector> connector_ = host_.MakeConnector();
    // The client's own exports, which the parts may call.
    objptr_t<orx::IAsyncOperation> operation_ = remote_peer::MakeAsyncOperation(23);
    objptr_t<orx::IServiceLocator> exported_ =
        remote_peer::MakeServiceLocator(nullptr, operation_.get());
    remote_fuzz::Baseline baseline_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    harness.Run(remote_fuzz::SplitInput(data, size));
    return 0;
}
