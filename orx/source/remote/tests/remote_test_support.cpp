#include "remote_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace remote_test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on the socket until the deadline; false when it passed.
bool WaitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMilliseconds(deadline));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
    }
}

sockaddr_storage LoopbackAddress(bool ipv6, std::uint16_t port, socklen_t& length)
{
    sockaddr_storage storage{};
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        address->sin6_addr = in6addr_loopback;
        length = sizeof(*address);
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(port);
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(*address);
    }
    return storage;
}

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

}  // namespace

TestReceiver::~TestReceiver()
{
    // A stream still letting go of its reference must not touch a dead receiver.
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    while (refs_.load() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

orx::result_t TestReceiver::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IStreamReceiver*>(this);
    return orx::sOk;
}

void TestReceiver::OnEveryData(std::function<void()> hook)
{
    progress_.Notify([&] { hook_ = std::move(hook); });
}

orx::result_t TestReceiver::OnData(const orx::ConstByteRange* bytes)
{
    std::function<void()> hook;
    progress_.Notify([&] {
        data_.append(reinterpret_cast<const char*>(bytes->begin),
                     static_cast<std::size_t>(bytes->end - bytes->begin));
        hook = hook_;
    });
    if (hook)
        hook();
    return data_answer_.load();
}

orx::result_t TestReceiver::OnClosed(std::int32_t reason)
{
    progress_.Notify([&] { closes_.push_back(reason); });
    return orx::sOk;
}

std::string TestReceiver::data() const
{
    return progress_.Inspect([&] { return data_; });
}

std::vector<std::int32_t> TestReceiver::closes() const
{
    return progress_.Inspect([&] { return closes_; });
}

bool TestReceiver::WaitForData(std::size_t size) const
{
    return progress_.WaitUntil([&] { return data_.size() >= size; });
}

bool TestReceiver::WaitForClose() const
{
    return progress_.WaitUntil([&] { return !closes_.empty(); });
}

TestAcceptor::~TestAcceptor() { Clear(); }

orx::result_t TestAcceptor::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IAcceptReceiver*>(this);
    return orx::sOk;
}

orx::result_t TestAcceptor::OnAccept(orx::TransportAddress* address, orx::IStreamListener*,
                                     orx::ITransportProvider* owner)
{
    orx::objptr_t<orx::IStreamConnection> stream;
    const orx::result_t result = owner->Connect(address, 0, stream.Ref());
    if (stream && receiver_)
        stream->SetReceiver(receiver_);
    progress_.Notify([&] {
        streams_.push_back(stream);
        results_.push_back(result);
    });
    return result;
}

std::vector<orx::objptr_t<orx::IStreamConnection>> TestAcceptor::streams() const
{
    return progress_.Inspect([&] { return streams_; });
}

std::vector<orx::result_t> TestAcceptor::results() const
{
    return progress_.Inspect([&] { return results_; });
}

bool TestAcceptor::WaitForAccepts(std::size_t count) const
{
    return progress_.WaitUntil([&] { return results_.size() >= count; });
}

void TestAcceptor::Clear()
{
    std::vector<orx::objptr_t<orx::IStreamConnection>> streams;
    progress_.Notify([&] { streams.swap(streams_); });
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

void RawSocket::Close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

RawSocket RawSocket::ListenTcp(bool ipv6, int backlog)
{
    RawSocket socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = LoopbackAddress(ipv6, 0, length);
    if (::bind(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket.descriptor_, backlog) != 0)
        socket.Close();
    return socket;
}

RawSocket RawSocket::ListenUnix(const std::string& path)
{
    RawSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = UnixAddress(path);
    if (::bind(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address)) != 0 ||
        ::listen(socket.descriptor_, 8) != 0)
        socket.Close();
    return socket;
}

RawSocket RawSocket::ConnectTcp(std::uint16_t port, bool ipv6)
{
    RawSocket socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = LoopbackAddress(ipv6, port, length);
    if (::connect(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        socket.Close();
    return socket;
}

RawSocket RawSocket::ConnectUnix(const std::string& path)
{
    RawSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = UnixAddress(path);
    if (::connect(socket.descriptor_, reinterpret_cast<const sockaddr*>(&address),
                  sizeof(address)) != 0)
        socket.Close();
    return socket;
}

RawSocket RawSocket::Accept() const
{
    if (!WaitFor(descriptor_, POLLIN, Clock::now() + orx_test::kGenerousWait))
        return RawSocket();
    return RawSocket(::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC));
}

std::uint16_t RawSocket::port() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

bool RawSocket::SendAll(const std::string& bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::send(descriptor_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string RawSocket::Receive(std::size_t size) const
{
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    std::string received;
    while (received.size() < size) {
        if (!WaitFor(descriptor_, POLLIN, deadline))
            break;
        char block[65536];
        const ssize_t got =
            ::recv(descriptor_, block, std::min(sizeof(block), size - received.size()), 0);
        if (got <= 0)
            break;
        received.append(block, static_cast<std::size_t>(got));
    }
    return received;
}

std::string RawSocket::ReceiveToEnd() const
{
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    std::string received;
    for (;;) {
        if (!WaitFor(descriptor_, POLLIN, deadline))
            break;
        char block[65536];
        const ssize_t got = ::recv(descriptor_, block, sizeof(block), 0);
        if (got <= 0)
            break;
        received.append(block, static_cast<std::size_t>(got));
    }
    return received;
}

bool RawSocket::SeesEnd(int milliseconds) const
{
    if (!WaitFor(descriptor_, POLLIN, Clock::now() + std::chrono::milliseconds(milliseconds)))
        return false;
    char byte;
    return ::recv(descriptor_, &byte, 1, MSG_DONTWAIT) == 0;
}

void RawSocket::ShrinkReceiveBuffer() const
{
    const int size = 1;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

bool PumpUntil(orx::ITransportProviderLoop* provider, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        provider->RunOnce(10);
    }
    return true;
}

orx::vector_t<orx::ConstByteRange> Ranges(const std::vector<std::string>& pieces)
{
    orx::vector_t<orx::ConstByteRange> ranges;
    for (const std::string& piece : pieces) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(piece.data());
        ranges.push_back({begin, begin + piece.size()});
    }
    return ranges;
}

int OpenDescriptorCount()
{
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return count;
}

}  // namespace remote_test
