/*
 * Gives transport tests the far side of a connection and a record of what happened on it.
 * Receivers and acceptors note their callbacks through progress_, where the test thread reads them
 * or waits for them; plain sockets play the other peer; a worker thread runs one call while its
 * socket calls are watched. Most waits share the kGenerousWait limit, so a missing event becomes a
 * failed check instead of a hang. ProviderTest registers services in a locator, creates providers
 * from it, and in TearDown expects every counted object to be gone.
 */
#include "remote_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace remote_test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever". Parts of a millisecond
// are cut off, so 0.4 ms left also gives 0.
int RemainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on the socket until the deadline; false when it passed.
bool WaitFor(int descriptor, short events, Clock::time_point deadline)
{
    // A signal makes poll return -1, which meets neither test below, so the loop polls again with
    // whatever time is left.
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMilliseconds(deadline));
        // poll also reports errors and hang-ups that were not asked for, so true means the next
        // socket call has something to report, not that it will succeed.
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
    }
}

// The storage is large enough for either family, while length receives the size of the one filled
// in; bind and connect need that size. Port 0 leaves the choice of port to the system when
// binding.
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
    // The structure starts zeroed and the last byte is not copied over, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

}  // namespace

TestReceiver::~TestReceiver()
{
    // A stream still letting go of its reference must not touch a dead receiver.
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    // The wait has a limit, so a reference that is never released delays the test rather than
    // hanging it.
    while (refs_.load() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Id 0 is accepted as well as the receiver's own id, and both give the same pointer. On success
// the caller owns one new reference; on refusal it gets null and no reference.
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
    // The hook is copied inside Notify but run after it, so a hook may itself call data() or
    // another method that uses progress_.
    std::function<void()> hook;
    progress_.Notify([&] {
        // Chunks are joined, so tests do not depend on how the stream was split: "ab" followed by
        // "c" reads as "abc".
        data_.append(reinterpret_cast<const char*>(bytes->begin),
                     static_cast<std::size_t>(bytes->end - bytes->begin));
        hook = hook_;
    });
    if (hook)
        hook();
    // Read after the hook has run, so a hook can still change the answer given for this very
    // chunk.
    return data_answer_.load();
}

orx::result_t TestReceiver::OnClosed(std::int32_t reason)
{
    // Each close is kept, so a stream that reported closing twice would show two entries.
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
    // Met by at least size bytes; more may have arrived by the time data() is called.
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

// Takes up the offered connection by calling Connect on its owner from inside the callback. The
// receiver is set before the greeting goes out, so it is in place when the peer answers.
orx::result_t TestAcceptor::OnAccept(orx::TransportAddress* address, orx::IStreamListener*,
                                     orx::ITransportProvider* owner)
{
    orx::objptr_t<orx::IStreamConnection> stream;
    const orx::result_t result = owner->Connect(address, 0, stream.Ref());
    if (stream && receiver_)
        stream->SetReceiver(receiver_);
    orx::result_t greeted = orx::sOk;
    if (stream && !greeting_.empty()) {
        // Kept as a named local because the ranges point into these strings; a temporary would be
        // gone before Send reads them.
        const std::vector<std::string> pieces{greeting_};
        const orx::vector_t<orx::ConstByteRange> ranges = Ranges(pieces);
        greeted = stream->Send(&ranges);
    }
    // Recorded last, so once WaitForAccepts returns, the receiver is set and the greeting has been
    // tried. A failed Connect still adds its result and a null stream, but no greeting: one
    // failure followed by one greeted success leaves two streams, two results and one greeting.
    progress_.Notify([&] {
        streams_.push_back(stream);
        results_.push_back(result);
        if (stream && !greeting_.empty())
            greetings_.push_back(greeted);
    });
    return result;
}

std::vector<orx::result_t> TestAcceptor::greetings() const
{
    return progress_.Inspect([&] { return greetings_; });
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
    // Counts results, which Clear leaves alone, so count covers accepts from before a Clear too,
    // failed ones included.
    return progress_.WaitUntil([&] { return results_.size() >= count; });
}

void TestAcceptor::Clear()
{
    // The references are swapped out inside Notify but released when this local goes out of scope,
    // after Notify has returned. Closing a stream therefore does not happen within progress_.
    std::vector<orx::objptr_t<orx::IStreamConnection>> streams;
    progress_.Notify([&] { streams.swap(streams_); });
}

// Runs the call on its own thread with a SocketCallLog that lives on that thread's stack. The
// worker stays parked after the call until Finish, which keeps log_ valid; WaitUntil and calls()
// must therefore not be used once Finish has been called.
LoggedCall::LoggedCall(std::function<orx::result_t()> call)
{
    thread_ = std::thread([this, call = std::move(call)] {
        orx_test::SocketCallLog log;
        log_ = &log;
        logging_.Open();
        result_ = call();
        finished_with_log_.Wait();
    });
    // Without this wait the constructor could return before log_ is set.
    logging_.Wait();
}

// Destroying a std::thread that is still joinable ends the process, so the join has to happen here
// if the test has not already called Finish.
LoggedCall::~LoggedCall() { Finish(); }

bool LoggedCall::WaitUntil(
    const std::function<bool(const std::vector<orx_test::SocketCall>&)>& holds) const
{
    // The log is looked at every 2 ms until the deadline. The condition is tested first, so one
    // that already holds succeeds without sleeping.
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    while (!holds(log_->calls())) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool LoggedCall::WaitUntilWaitingForRoom() const
{
    return WaitUntil([](const std::vector<orx_test::SocketCall>& calls) {
        // A last entry that is a poll for POLLOUT and has not returned means the thread is blocked
        // until the peer makes room. The empty check comes first because back() needs an element.
        return !calls.empty() && calls.back().kind == orx_test::SocketCall::kPoll &&
               !calls.back().returned && (calls.back().events & POLLOUT) != 0;
    });
}

bool LoggedCall::WaitUntilPolling() const
{
    return WaitUntil([](const std::vector<orx_test::SocketCall>& calls) {
        return !calls.empty() && calls.back().kind == orx_test::SocketCall::kPoll &&
               !calls.back().returned;
    });
}

std::size_t LoggedCall::calls() const { return log_->calls().size(); }

orx::result_t LoggedCall::Finish()
{
    // Lets the worker drop its log and end, then joins it, so the result read below is final. The
    // join has no deadline: a call that is still blocked must be unblocked by the test first.
    // Calling this again just returns the same result.
    finished_with_log_.Open();
    if (thread_.joinable())
        thread_.join();
    return result_.load();
}

// The returned function owns its bytes and builds the ranges when it runs, so it can be handed to
// another thread. The stream is a plain pointer, and the caller must keep it alive until the
// function has run.
std::function<orx::result_t()> SendOf(orx::IStreamConnection* stream, std::string bytes)
{
    return [stream, bytes = std::move(bytes)] {
        const std::vector<std::string> pieces{bytes};
        const orx::vector_t<orx::ConstByteRange> ranges = Ranges(pieces);
        return stream->Send(&ranges);
    };
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and lose it. Setting the other side
    // to -1 leaves one owner, so each descriptor is closed once.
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
    // Marks the socket as empty, which makes a second Close do nothing.
    descriptor_ = -1;
}

// The system picks the port; port() tells which. If creating, binding or listening fails, the
// result is an empty socket with descriptor -1: after a failed socket call, bind fails on -1 and
// Close has nothing to close.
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

// bind creates the socket file and fails if the path already exists. Nothing here removes the file
// afterwards, so each call needs a fresh path.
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

// The system completes the connection once the listener has room in its queue, so one thread can
// call this first and accept afterwards.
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
    // Waiting first keeps a client that never comes from blocking accept4; the caller gets an
    // empty socket instead.
    if (!WaitFor(descriptor_, POLLIN, Clock::now() + orx_test::kGenerousWait))
        return RawSocket();
    return RawSocket(::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC));
}

std::uint16_t RawSocket::port() const
{
    // Zeroed so that a failed getsockname comes out as port 0.
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Sends without blocking and waits for room under one deadline for the whole string. If 60 of 100
// bytes are taken, the next send starts at offset 60 with 40 left. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE that would end the test process.
bool RawSocket::SendAll(const std::string& bytes) const
{
    const auto deadline = Clock::now() + orx_test::kGenerousWait;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::send(descriptor_, bytes.data() + done, bytes.size() - done,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || (errno != EAGAIN && errno != EINTR) ||
                   !WaitFor(descriptor_, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

// Takes no more than size bytes, leaving anything further for the next read: for 70000, a full
// first block of 65536 leaves 4464 to ask for. A shorter result means the deadline, the end of the
// stream or an error came first.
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

// Returns what arrived whether the peer closed, an error occurred or the deadline passed; the
// string alone does not tell these apart.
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
    // Zero from recv means the peer closed in good order. Unread data gives 1 and a reset gives
    // -1, and both answer false; in the first case one byte has been consumed, so read pending
    // data before asking.
    return ::recv(descriptor_, &byte, 1, MSG_DONTWAIT) == 0;
}

void RawSocket::ShrinkReceiveBuffer() const
{
    // The system raises this to its own minimum, so the buffer ends up as small as allowed and a
    // sending peer soon runs out of room.
    const int size = 1;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

// Drives the provider from the calling thread. done() is tested before each round, so a condition
// that already holds returns true without running the provider.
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

// The ranges point into the strings and own nothing, so pieces must outlive them unchanged. An
// empty string is kept as a range whose begin equals its end.
orx::vector_t<orx::ConstByteRange> Ranges(const std::vector<std::string>& pieces)
{
    orx::vector_t<orx::ConstByteRange> ranges;
    for (const std::string& piece : pieces) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(piece.data());
        ranges.push_back({begin, begin + piece.size()});
    }
    return ranges;
}

// The count includes the descriptor opendir itself holds. That one is in each count alike, so
// compare two results rather than reading one as exact. Without /proc the answer is -1.
int OpenDescriptorCount()
{
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and ".."; the other entries are descriptor numbers.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return count;
}

}  // namespace remote_test

#include "orx/basic_string.h"
#include "orx/iobject_factory.h"
#include "orx/module_object_count.h"
#include "socket_address.h"
#include "remoting_services_get_object_factory.h"

namespace remote_test {

namespace {

// Uses EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
// function that returns one. After a failure the result may be null, and the caller has to allow
// for that.
template <class I>
orx::objptr_t<I> CreateProvider(orx::IServiceLocator* locator, orx::clsid_t class_id)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    EXPECT_EQ(orx::RemotingServicesGetObjectFactory(locator, class_id, factory.Ref()), orx::sOk);
    orx::objptr_t<I> provider;
    if (factory) {
        // Asks for the id that belongs to I, which is what makes writing the result through a
        // void** valid.
        EXPECT_EQ(factory->CreateInstance(locator, I::interface_id,
                                          reinterpret_cast<void**>(provider.Ref())),
                  orx::sOk);
    }
    return provider;
}

}  // namespace

// Providers are created with this locator, so the services are registered here, before a test body
// can ask for one.
ProviderTest::ProviderTest()
{
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    locator.Provide(orx::ISecureLogicFactory::service_id, secure.get());
}

void ProviderTest::TearDown()
{
    // Dropped before the checks so that it is not counted among the leftovers. Locals of the test
    // body are gone by now, so what remains is held by something outliving it, such as a fixture
    // member or an unreleased reference.
    secure.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
}

orx::objptr_t<orx::ITransportProviderLoop> ProviderTest::MakeLoopProvider(orx::clsid_t class_id)
{
    return CreateProvider<orx::ITransportProviderLoop>(&locator, class_id);
}

orx::objptr_t<orx::ITransportProviderThread> ProviderTest::MakeThreadedProvider()
{
    return CreateProvider<orx::ITransportProviderThread>(&locator, 0xC9BDE4C7);
}

orx::objptr_t<orx::IStreamListener> ProviderTest::ListenUnix(orx::ITransportProvider* provider,
                                                             const std::string& path,
                                                             TestAcceptor& acceptor)
{
    const orx::TextRange range = RangeOf(path);
    const orx::TransportAddress address = AddressOf::Unix(range);
    orx::objptr_t<orx::IStreamListener> listener;
    // A failed Listen is reported here and leaves the listener null, hence the check before
    // SetReceiver. The acceptor is passed by address and must outlive the listener's use of it.
    EXPECT_EQ(provider->Listen(&address, 8, listener.Ref()), orx::sOk);
    if (listener) {
        EXPECT_EQ(listener->SetReceiver(&acceptor), orx::sOk);
    }
    return listener;
}

// Listens on the loopback address with port 0 and gives the real port back through port, ready to
// pass to ConnectTcp.
orx::objptr_t<orx::IStreamListener> ProviderTest::ListenTcp(orx::ITransportProvider* provider,
                                                            TestAcceptor& acceptor,
                                                            std::uint16_t& port, bool ipv6,
                                                            bool tls)
{
    const std::string host = ipv6 ? "::1" : "127.0.0.1";
    const orx::IpAddress ip =
        IpOf(host, 0, tls ? StandInSettings() : orx::HeldSecureSettings{{nullptr, 0}, nullptr});
    const orx::TransportAddress address = AddressOf::Ip(ip);
    orx::objptr_t<orx::IStreamListener> listener;
    EXPECT_EQ(provider->Listen(&address, 8, listener.Ref()), orx::sOk);
    // Cleared before the early return, so a failed Listen or a failed address lookup gives 0 and
    // not a value left from an earlier call.
    port = 0;
    if (!listener)
        return listener;
    EXPECT_EQ(listener->SetReceiver(&acceptor), orx::sOk);
    // The port the system chose.
    orx::SocketAddress bound;
    orx::string8_t text;
    // FormatIp fills in both the text and the port; the port is the part used.
    if (orx::Succeeded(ListenerOf(listener.get())->socket().GetLocalAddress(bound)))
        bound.FormatIp(text, port);
    return listener;
}

// expected is the code Connect must return, so refused connections can be tested with the same
// helper; such a test should not rely on getting a stream. The timeout is in milliseconds, making
// 60000 one minute.
orx::objptr_t<orx::IStreamConnection> ProviderTest::ConnectUnix(orx::ITransportProvider* provider,
                                                                const std::string& path,
                                                                orx::result_t expected)
{
    const orx::TextRange range = RangeOf(path);
    const orx::TransportAddress address = AddressOf::Unix(range);
    orx::objptr_t<orx::IStreamConnection> stream;
    EXPECT_EQ(provider->Connect(&address, 60000, stream.Ref()), expected);
    return stream;
}

// ipv6 and tls should match what was given to ListenTcp, and port is the one it reported. The
// timeout is a parameter here, so a test can also expect a connection to run out of time.
orx::objptr_t<orx::IStreamConnection> ProviderTest::ConnectTcp(orx::ITransportProvider* provider,
                                                               std::uint16_t port, bool ipv6,
                                                               bool tls, orx::result_t expected,
                                                               std::int32_t timeout_ms)
{
    const std::string host = ipv6 ? "::1" : "127.0.0.1";
    const orx::IpAddress ip =
        IpOf(host, port, tls ? StandInSettings() : orx::HeldSecureSettings{{nullptr, 0}, nullptr});
    const orx::TransportAddress address = AddressOf::Ip(ip);
    orx::objptr_t<orx::IStreamConnection> stream;
    EXPECT_EQ(provider->Connect(&address, timeout_ms, stream.Ref()), expected);
    return stream;
}

}  // namespace remote_test
