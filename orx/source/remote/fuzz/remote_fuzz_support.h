// What the remote-call fuzz targets share. An input is a first byte of options and then parts,
// separated by kNextPart, that one side of a Unix-domain connection sends one at a time: a part
// goes once the other side has answered the one before. A target checks after each input that
// everything of it is gone again; anything left is a finding, reported by ending the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "iorpc_server.h"
#include "iremote_channel.h"
#include "itransport_connector.h"
#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx/objptr.h"
#include "peer/exporting_callback.h"

namespace remote_fuzz {

// Between two parts of an input.
extern const std::string kNextPart;

// Bit 0 of an input's first byte: the connection uses the call flow.
constexpr std::uint8_t kUseCallFlow = 1;

struct Input {
    std::uint8_t options = 0;
    std::vector<std::string> parts;
};
Input SplitInput(const std::uint8_t* data, std::size_t size);

// The frame header: kind, call number, payload length, little-endian.
constexpr std::size_t kHeaderSize = 16;
std::uint32_t FrameKind(const std::string& frame);
std::uint64_t FrameNumber(const std::string& frame);
std::uint32_t FrameLength(const std::string& frame);
void SetFrameNumber(std::string& frame, std::uint64_t number);
void SetFrameLength(std::string& frame, std::uint32_t length);

// Every wait of a target ends after this; the fuzzer's own time-out per input is longer.
constexpr std::chrono::milliseconds kLongestWait{8000};

// Reports `what` on standard error and aborts: the input in hand is a finding.
[[noreturn]] void Finding(const std::string& what);
// Polls `done` until it is true (true) or `limit` has passed (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kLongestWait);
// The threads of this process.
int ProcessThreads();
// The threads that one connection may add to a process: its pool, its processor, and the threads
// that the thread manager starts ahead (it keeps idle threads for a while, so they do not drop
// back at once).
constexpr int kThreadAllowance = 16;

// What a target holds between inputs: the framework's live objects, the test objects and the
// threads, taken once its first conversations are over.
class Baseline {
public:
    // Takes the counts once the framework's object count has stayed the same for a while (what
    // is let go on other threads after a conversation has ended by then).
    void Take();
    long objects() const { return objects_; }
    // Waits until the framework's objects (`more` of them besides the baseline's) and the test
    // objects are back, and checks that the threads stay within kThreadAllowance of the
    // baseline's; anything else is a finding, told as what `after` left.
    void Expect(const std::string& after, long more = 0) const;

private:
    long objects_ = 0;
    int live_ = 0;
    int threads_ = 0;
};

// A folder of its own under $TMPDIR (or /tmp) for the targets' sockets, removed at exit, and a
// fresh path in it for every call.
std::string FreshSocketPath();

// A non-blocking Unix-domain socket, closed by its destructor.
class UnixSocket {
public:
    UnixSocket() = default;
    explicit UnixSocket(int descriptor) : descriptor_(descriptor) {}
    UnixSocket(UnixSocket&& other) noexcept
        : descriptor_(other.descriptor_), bound_path_(std::move(other.bound_path_))
    {
        other.descriptor_ = -1;
        other.bound_path_.clear();
    }
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    ~UnixSocket() { Close(); }

    static UnixSocket Connect(const std::string& path);
    // Listens on `path`, which goes again with the socket.
    static UnixSocket Listen(const std::string& path);
    // The next connection within `wait` (invalid without one).
    UnixSocket Accept(std::chrono::milliseconds wait) const;

    bool valid() const { return descriptor_ >= 0; }
    // Sends all of `bytes`, keeping what arrives meanwhile in `received`: false when the peer
    // ended the connection first. Past kLongestWait without room it is a finding.
    bool Send(const std::string& bytes, std::string& received);
    // Adds what arrives to `received`: waits up to `first` for the first bytes, then for as long
    // as more keep coming within `quiet`. False at the end of the stream.
    bool Receive(std::string& received, std::chrono::milliseconds first,
                 std::chrono::milliseconds quiet);
    void ShutDownSending();
    void Close();

private:
    int descriptor_ = -1;
    std::string bound_path_;
};

// What the test peer program exports (a disk catalogue whose device path "callback" calls the
// client back, an asynchronous operation, the locator that offers them), served by servers on
// Unix-domain paths with the program's limits for each connection.
class PeerExports {
public:
    explicit PeerExports(orx::IORPCServerFactory* factory);
    PeerExports(const PeerExports&) = delete;
    PeerExports& operator=(const PeerExports&) = delete;
    ~PeerExports();

    // A started server on `path`.
    orx::objptr_t<orx::IORPCServer> Serve(const std::string& path, bool call_flow);
    const remote_peer::ExportingCallback& callback() const { return callback_; }

private:
    orx::objptr_t<orx::IORPCServerFactory> factory_;
    orx::objptr_t<orx::IDiskInformation> disks_;
    orx::objptr_t<orx::IAsyncOperation> operation_;
    orx::objptr_t<orx::IServiceLocator> exported_;
    remote_peer::ExportingCallback callback_;
};

// A client of `path` through `connector` that exports `exported` (may be null) and makes its
// calls through the proxies of everything a test peer exports, with every value that comes back
// read; every proxy is released and the channel closed at the end. An enumeration is walked a
// few steps at most, however many elements it offers.
void WalkThePeer(orx::ITransportConnector* connector, const std::string& path, bool call_flow,
                 orx::IServiceLocator* exported);

}  // namespace remote_fuzz
