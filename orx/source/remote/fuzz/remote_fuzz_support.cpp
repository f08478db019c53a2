/*
 * Supplies both ends of a fuzzed remote-call conversation over Unix-domain sockets, and the check
 * that it left nothing behind. Raw input is cut into parts, whose frame headers can be read and
 * rewritten in place, and UnixSocket moves the bytes with poll on non-blocking descriptors. On the
 * client side, WalkThePeer connects, then passes each object it obtains to the Walk functions,
 * which call its methods and read what comes back. A Baseline must be taken before it can be
 * compared with, and failures in these helpers end in Finding, which does not return.
 */
#include "remote_fuzz_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "iexported_locator.h"
#include "orx/module_object_count.h"
#include "orx/query_interface_cast.h"
#include "peer/test_objects.h"
#include "remoting_settings.h"
#include "wire_words.h"

namespace remote_fuzz {
namespace {

using orx::objptr_t;
using Clock = std::chrono::steady_clock;

// Clamps a time already past to 0, because poll takes a negative timeout as "wait for ever".
// Fractions are cut off, so 0.9 ms left becomes a poll that returns at once.
int Milliseconds(Clock::duration duration)
{
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return count < 0 ? 0 : static_cast<int>(count);
}

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit as well, hence >= rather than >: with the 108 bytes that
    // Linux gives sun_path, the longest path is 107 characters. The copy below relies on this
    // check.
    if (path.size() >= sizeof(address.sun_path))
        Finding("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int NewSocket()
{
    // Non-blocking, so that a read or send after a poll cannot hang; the waiting is left to poll
    // and its time limits. The result is never negative, since Finding does not return.
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        Finding("socket: " + std::string(std::strerror(errno)));
    return descriptor;
}

// The folder of the sockets, made once and removed at exit.
class SocketFolder {
public:
    SocketFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orx_fuzz.XXXXXX";
        // mkdtemp replaces the X characters inside `pattern` itself, so the real name is known
        // only after the call and path_ is set from it then.
        if (!mkdtemp(pattern.data()))
            Finding("mkdtemp: " + std::string(std::strerror(errno)));
        path_ = pattern;
    }
    ~SocketFolder()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing a
        // filesystem error out of a destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    // The counter is raised before use and is atomic, so the paths run s1, s2, s3 and no two calls
    // share one, even from different threads.
    std::string Next() { return path_ + "/s" + std::to_string(++count_); }

private:
    std::string path_;
    std::atomic<unsigned long> count_{0};
};

// Reads every value of a vector so that the sanitizers see a bad one.
template <class T>
std::size_t Touch(const orx::vector_t<T>& values)
{
    std::size_t sum = 0;
    for (const T& value : values) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            sum += bytes[i];
    }
    return sum;
}

std::size_t Touch(const orx::string_t& text)
{
    std::size_t sum = 0;
    for (std::uint32_t i = 0; i < text.size(); ++i)
        sum += static_cast<std::size_t>(text.c_str()[i]);
    return sum;
}

// Chosen over the template for a vector of strings, which would read only the bytes of the string
// objects and not the text they refer to.
std::size_t Touch(const orx::vector_t<orx::string_t>& texts)
{
    std::size_t sum = 0;
    for (const orx::string_t& text : texts)
        sum += Touch(text);
    return sum;
}

// Drops the status of the call: callers test the pointer, which is null unless the locator filled
// it in.
template <class I>
objptr_t<I> ServiceOf(orx::IServiceLocator* locator, orx::iid_t service)
{
    objptr_t<I> object;
    locator->GetInterface(service, I::interface_id, reinterpret_cast<void**>(object.Ref()));
    return object;
}

// Takes the sums of the Touch functions, so that the reads have a visible effect and are not
// optimised away. The value itself is not used for any decision.
std::atomic<std::size_t> touched{0};

void WalkLogicalDrive(orx::ILogicalDrive* drive);

// Results of the simple getters are ignored on purpose of coverage: each output has a starting
// value, so the walk goes on after a failed call. `deeper` bounds the recursion with
// WalkLogicalDrive: a disk walked with true reaches its partitions, their drives and the disks of
// those drives, which are walked with false and stop before their partitions.
void WalkPhysicalDisk(orx::IPhysicalDisk* disk, bool deeper)
{
    std::uint32_t number = 5;
    disk->GetDiskNumber(&number);
    orx::string_t path;
    disk->GetDevicePath(&path);
    touched += Touch(path) + number;
    orx::vector_t<orx::PhysicalDiskGeometry> geometry;
    disk->GetGeometry(&geometry);
    touched += Touch(geometry);
    bool removable = false;
    disk->IsRemovable(&removable);
    objptr_t<orx::IPartitionEnumerator> partitions;
    if (!deeper || orx::Failed(disk->GetPartitions(partitions.Ref())) || !partitions)
        return;
    // At most three partitions, since the number offered is up to the other side. Anything but sOk
    // ends the loop, other success codes included, and so does sOk without an object.
    for (int step = 0; step < 3; ++step) {
        objptr_t<orx::IPartition> partition;
        if (partitions->Next(partition.Ref()) != orx::sOk || !partition)
            break;
        std::uint32_t type = 0;
        partition->GetPartitionType(&type);
        orx::vector_t<orx::DiskPartitionLocation> locations;
        partition->GetLocations(&locations);
        touched += Touch(locations) + type;
        objptr_t<orx::IPartitionEnumerator> subpartitions;
        if (orx::Succeeded(partition->GetSubPartitions(subpartitions.Ref())) && subpartitions) {
            objptr_t<orx::IPartition> sub;
            subpartitions->Next(sub.Ref());
        }
        objptr_t<orx::ILogicalDrive> drive;
        if (orx::Succeeded(partition->GetLogicalDrive(drive.Ref())) && drive)
            WalkLogicalDrive(drive.get());
    }
}

void WalkLogicalDrive(orx::ILogicalDrive* drive)
{
    orx::vector_t<orx::string_t> mounts;
    drive->GetMountPoints(&mounts);
    touched += Touch(mounts);
    orx::vector_t<orx::LogicalDriveInfo> info;
    drive->GetDriveInfo(&info);
    touched += Touch(info);
    objptr_t<orx::IPhysicalDisk> disk;
    if (orx::Succeeded(drive->GetPhysicalDisk(disk.Ref())) && disk)
        WalkPhysicalDisk(disk.get(), false);
}

void WalkCatalogue(orx::IDiskInformation* catalogue)
{
    objptr_t<orx::IPhysicalDiskEnumerator> disks;
    if (orx::Succeeded(catalogue->GetPhysicalDisks(disks.Ref())) && disks) {
        for (int step = 0; step < 3; ++step) {
            objptr_t<orx::IPhysicalDisk> disk;
            if (disks->Next(disk.Ref()) != orx::sOk || !disk)
                break;
            WalkPhysicalDisk(disk.get(), true);
        }
        // Current and Reset are called just for their round trips; whatever Current hands back is
        // released unread.
        objptr_t<orx::IPhysicalDisk> current;
        disks->Current(current.Ref());
        disks->Reset();
    }
    objptr_t<orx::ILogicalDriveEnumerator> drives;
    if (orx::Succeeded(catalogue->GetLogicalDrives(drives.Ref())) && drives) {
        objptr_t<orx::ILogicalDrive> drive;
        if (drives->Next(drive.Ref()) == orx::sOk && drive)
            WalkLogicalDrive(drive.get());
    }
    objptr_t<orx::ILogicalDrive> named;
    if (orx::Succeeded(catalogue->GetLogicalDrive(orx::string_t(u"/mnt/c"), named.Ref())) &&
        named) {
        orx::vector_t<orx::string_t> mounts;
        named->GetMountPoints(&mounts);
        touched += Touch(mounts);
    }
    // The device path "callback" has the peer call this side back within the call.
    objptr_t<orx::IPhysicalDisk> disk;
    if (orx::Succeeded(catalogue->GetPhysicalDisk(orx::string_t(u"/dev/disk0"), disk.Ref())) &&
        disk) {
        // The string goes both ways: it carries "callback" to the peer and is then read again as
        // the result.
        orx::string_t text(u"callback");
        disk->GetDevicePath(&text);
        touched += Touch(text);
    }
}

}  // namespace

const std::string kNextPart = "--next part--";

// The first byte becomes the options and the rest is cut at each separator. For the text "ab--next
// part--cd" the separator is found at 2, giving "ab"; the search resumes at 2 + 13 = 15, finds no
// more, and the remainder "cd" is the last part. Empty input has no parts, but a lone options byte
// has one empty part, and a trailing separator adds an empty one too.
Input SplitInput(const std::uint8_t* data, std::size_t size)
{
    Input input;
    if (size == 0)
        return input;
    input.options = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = rest.find(kNextPart, at);
        input.parts.push_back(rest.substr(at, next == std::string::npos ? next : next - at));
        if (next == std::string::npos)
            break;
        at = next + kNextPart.size();
    }
    return input;
}

// The header fields lie at offsets 0 (kind, 4 bytes), 4 (number, 8 bytes) and 12 (length, 4
// bytes), 16 in all. None of these five accessors checks the size, so the caller must make sure
// that the string holds at least kHeaderSize bytes.
std::uint32_t FrameKind(const std::string& frame)
{
    return orx::wire::LoadLe32(reinterpret_cast<const std::uint8_t*>(frame.data()));
}

std::uint64_t FrameNumber(const std::string& frame)
{
    return orx::wire::LoadLe64(reinterpret_cast<const std::uint8_t*>(frame.data()) + 4);
}

std::uint32_t FrameLength(const std::string& frame)
{
    return orx::wire::LoadLe32(reinterpret_cast<const std::uint8_t*>(frame.data()) + 12);
}

void SetFrameNumber(std::string& frame, std::uint64_t number)
{
    orx::wire::StoreLe64(reinterpret_cast<std::uint8_t*>(frame.data()) + 4, number);
}

void SetFrameLength(std::string& frame, std::uint32_t length)
{
    orx::wire::StoreLe32(reinterpret_cast<std::uint8_t*>(frame.data()) + 12, length);
}

void Finding(const std::string& what)
{
    std::fprintf(stderr, "remote fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    // abort raises SIGABRT, which libFuzzer reports as a crash together with the input that led to
    // it.
    std::abort();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero, and it gets one more try after the last sleep. A call of `done` that blocks
    // is not cut short by the limit.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int ProcessThreads()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "Threads:") {
            int threads = -1;
            status >> threads;
            return threads;
        }
    }
    Finding("no thread count in /proc/self/status");
}

void Baseline::Take()
{
    long count = orx::ModuleObjectCount.load();
    int same = 0;
    // Needs five equal readings in a row, each at least 20 ms after the last; any change starts
    // the count again. With 9 at first and then 9, 8, 8, 8, 8, 8, 8, the run reaches 1, falls to 0
    // at the first 8 and is complete at the sixth. If the count never settles within the default
    // limit, the latest reading is used.
    WaitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = orx::ModuleObjectCount.load();
        same = now == count ? same + 1 : 0;
        count = now;
        return same == 5;
    });
    objects_ = count;
    live_ = remote_peer::LiveObjects();
    threads_ = ProcessThreads();
}

void Baseline::Expect(const std::string& after, long more) const
{
    // Both counts must match in the same poll, and exactly: too few objects is a finding as well,
    // shown as a negative number. The message reads the counters afresh, so it may differ from
    // what the last poll saw.
    if (!WaitUntil([&] {
            return orx::ModuleObjectCount.load() == objects_ + more &&
                   remote_peer::LiveObjects() == live_;
        }))
        Finding(after + " left " +
                std::to_string(orx::ModuleObjectCount.load() - objects_ - more) +
                " objects of the framework and " +
                std::to_string(remote_peer::LiveObjects() - live_) + " test objects");
    // Read once, without waiting, and checked only upwards: from a baseline of 6 threads, 22 pass
    // and 23 are a finding.
    const int threads = ProcessThreads();
    if (threads > threads_ + kThreadAllowance)
        Finding(after + " left the threads at " + std::to_string(threads) + ", from " +
                std::to_string(threads_));
}

std::string FreshSocketPath()
{
    // Made at the first call and destroyed at normal exit, which is when the folder goes.
    static SocketFolder folder;
    return folder.Next();
}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep. The source is
    // emptied afterwards so that its destructor neither closes the descriptor nor unlinks the path
    // that now belong here.
    if (this != &other) {
        Close();
        descriptor_ = other.descriptor_;
        bound_path_ = std::move(other.bound_path_);
        other.descriptor_ = -1;
        other.bound_path_.clear();
    }
    return *this;
}

UnixSocket UnixSocket::Connect(const std::string& path)
{
    const sockaddr_un address = AddressOf(path);
    // bound_path_ stays empty on this side, so closing a client socket leaves the listener's path
    // in place.
    UnixSocket connected(NewSocket());
    if (connect(connected.descriptor_, reinterpret_cast<const sockaddr*>(&address),
                sizeof(address)) != 0)
        return UnixSocket();
    return connected;
}

UnixSocket UnixSocket::Listen(const std::string& path)
{
    const sockaddr_un address = AddressOf(path);
    UnixSocket listening(NewSocket());
    if (bind(listening.descriptor_, reinterpret_cast<const sockaddr*>(&address),
             sizeof(address)) != 0 ||
        listen(listening.descriptor_, 1) != 0)
        Finding("cannot listen on " + path + ": " + std::strerror(errno));
    // Set only once bind has succeeded; from here on Close removes the path.
    listening.bound_path_ = path;
    return listening;
}

UnixSocket UnixSocket::Accept(std::chrono::milliseconds wait) const
{
    pollfd polled{descriptor_, POLLIN, 0};
    if (poll(&polled, 1, static_cast<int>(wait.count())) != 1)
        return UnixSocket();
    // An accepted socket does not inherit the listener's flags on Linux, so they are given again.
    // If accept4 fails, its -1 makes an invalid socket, the same result as a time-out.
    return UnixSocket(accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

// Watches for input as well as room: if both sides only wrote, their buffers could fill and each
// would wait for the other. Empty `bytes` return true without a look at the connection.
bool UnixSocket::Send(const std::string& bytes, std::string& received)
{
    std::size_t sent = 0;
    auto deadline = Clock::now() + kLongestWait;
    while (sent < bytes.size()) {
        pollfd polled{descriptor_, POLLIN | POLLOUT, 0};
        const int ready = poll(&polled, 1, Milliseconds(deadline - Clock::now()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            Finding("the other side took no bytes for " +
                    std::to_string(kLongestWait.count()) + " ms");
        if (polled.revents & POLLIN) {
            char block[8192];
            const ssize_t got = read(descriptor_, block, sizeof(block));
            if (got == 0)
                return false;
            if (got > 0)
                received.append(block, static_cast<std::size_t>(got));
        }
        // Checked after the read above, so that bytes which arrived before the hang-up are still
        // kept.
        if (polled.revents & (POLLERR | POLLHUP))
            return false;
        if (polled.revents & POLLOUT) {
            const ssize_t put =
                send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (put > 0) {
                sent += static_cast<std::size_t>(put);
                // The limit applies to a stall, not to the whole transfer: every bit of progress
                // starts it anew.
                deadline = Clock::now() + kLongestWait;
            }
        }
    }
    return true;
}

bool UnixSocket::Receive(std::string& received, std::chrono::milliseconds first,
                         std::chrono::milliseconds quiet)
{
    std::chrono::milliseconds wait = first;
    const auto deadline = Clock::now() + kLongestWait;
    while (Clock::now() < deadline) {
        pollfd polled{descriptor_, POLLIN, 0};
        const int ready = poll(&polled, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A quiet spell is also true, so true does not mean that anything came; a caller that
        // needs to know compares the size of `received` before and after.
        if (ready <= 0)
            return true;
        char block[8192];
        const ssize_t got = read(descriptor_, block, sizeof(block));
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got > 0)
            received.append(block, static_cast<std::size_t>(got));
        // From here on only the shorter gap is allowed. With `quiet` at 0 the loop just drains
        // what is already there: 20000 waiting bytes can come out as 8192, 8192 and 3616, and the
        // next poll ends it. The deadline stops a peer that never pauses.
        wait = quiet;
    }
    return true;
}

void UnixSocket::ShutDownSending()
{
    // Ends only the outgoing direction: the peer reads an end of stream while replies can still be
    // received here.
    if (descriptor_ >= 0)
        shutdown(descriptor_, SHUT_WR);
}

// Can be called again, and is by the destructor: the reset members make a second call do nothing,
// where a stale descriptor number might by then belong to another open file.
void UnixSocket::Close()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
    if (!bound_path_.empty())
        unlink(bound_path_.c_str());
    bound_path_.clear();
}

// The members are built in the order of their declaration, each from those before it. The lambda
// is the exception: it names callback_, which is built last, but reaches it through `this` only
// when the catalogue calls it.
PeerExports::PeerExports(orx::IORPCServerFactory* factory)
    : factory_(factory),
      disks_(remote_peer::MakeDiskCatalogue(
          [this](orx::string_t& text) { return callback_.CallBack(text); })),
      operation_(remote_peer::MakeAsyncOperation(0x2A)),
      exported_(remote_peer::MakeServiceLocator(disks_.get(), operation_.get())),
      callback_(exported_.get())
{
    // What the peer program's server allows each connection.
    const orx::ThreadBasedORPCServerFactorySettings limits{4, 100, false};
    if (!factory_ || orx::Failed(factory_->SetSettings(&limits)))
        Finding("no server factory");
}

// Forget runs while all members are still alive; callback_ is then the first of them to be
// destroyed.
PeerExports::~PeerExports() { callback_.Forget(); }

objptr_t<orx::IORPCServer> PeerExports::Serve(const std::string& path, bool call_flow)
{
    orx::UdsServerSettings settings;
    settings.useCallFlow = call_flow;
    settings.path = orx::string8_t(path.data(), static_cast<std::uint32_t>(path.size()));
    const orx::SettingsRef reference{&settings, orx::UdsServerSettings::kind};
    objptr_t<orx::IORPCServer> server;
    // The server is given the address of a member, not a copy, so it has to be stopped before this
    // PeerExports goes away.
    if (orx::Failed(factory_->CreateServer(&reference, server.Ref())) ||
        orx::Failed(server->Start(&callback_)))
        Finding("the server does not start on " + path);
    return server;
}

void WalkThePeer(orx::ITransportConnector* connector, const std::string& path, bool call_flow,
                 orx::IServiceLocator* exported)
{
    orx::UdsConnectSettings settings;
    settings.connectTimeout = 2000;
    settings.processorThreads = 2;
    settings.useCallFlow = call_flow;
    settings.path = orx::string8_t(path.data(), static_cast<std::uint32_t>(path.size()));
    const orx::SettingsRef reference{&settings, orx::UdsConnectSettings::kind};
    objptr_t<orx::IRemoteChannel> channel;
    // A failed connection is an ordinary outcome for fuzzed replies, not a finding.
    if (orx::Failed(connector->Connect(&reference, channel.Ref())) || !channel)
        return;
    // Done before the first request for the remote locator, so the peer can already call the
    // exported objects while that request is open.
    if (exported) {
        orx::query_interface_cast<orx::IExportedLocator>(channel.get())
            ->SetExportedLocator(exported);
    }
    {
        // The inner scope releases the remote locator and the proxies got from it before the
        // channel is closed below.
        objptr_t<orx::IServiceLocator> remote;
        if (orx::Succeeded(channel->GetRemoteServiceLocator(remote.Ref())) && remote) {
            if (auto catalogue =
                    ServiceOf<orx::IDiskInformation>(remote.get(), remote_peer::kDiskService))
                WalkCatalogue(catalogue.get());
            if (auto operation =
                    ServiceOf<orx::IAsyncOperation>(remote.get(), remote_peer::kAsyncService)) {
                operation->Wait();
                operation->WaitFor(25);
                operation->Cancel();
            }
            objptr_t<orx::IAsyncOperation> unknown;
            remote->GetInterface(0x12345678, orx::IAsyncOperation::interface_id,
                                 reinterpret_cast<void**>(unknown.Ref()));
        }
    }
    channel->Close();
}

}  // namespace remote_fuzz
