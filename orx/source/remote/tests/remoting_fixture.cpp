/*
 * Records what a remote-call server reports to its callback, fills in settings records for Unix
 * and TCP endpoints, and sets up and checks the host that the tests run against. The callback's
 * channel events run the test's hook first and then store the event through `progress_`, which the
 * waiting and reading methods use too. The fixture connects its sink to the host's tracer at
 * construction. At the end it destroys the host before it counts what is left.
 */
#include "remoting_fixture.h"

#include <algorithm>

#include "orx/itracer.h"
#include "orx/module_object_count.h"
#include "orx/service_lookup.h"
#include "peer/test_objects.h"

namespace remote_test {

TestServerCallback::~TestServerCallback()
{
    // Release only lowers the count and does not notify `progress_`, so the count has to be
    // polled.
    orx_test::PollUntil([&] { return refs_.load() == 0; });
}

// Answers the IObject id alone. A successful query adds a reference that the caller must release,
// or the destructor keeps waiting for it.
orx::result_t TestServerCallback::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != orx::IObject::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IObject*>(this);
    return orx::sOk;
}

orx::result_t TestServerCallback::OnIdle()
{
    // Counted before the answer runs, so an answer that reads idles() sees 1 during the first
    // call.
    ++idles_;
    return idle_ ? idle_() : orx::sOk;
}

orx::result_t TestServerCallback::OnChannelOpened(orx::IRemoteChannel* channel)
{
    // The hook comes before the record: once WaitForOpened(1) holds, the first channel's hook has
    // ended. Inside that hook, opened() does not list the channel yet.
    if (opened_hook_)
        opened_hook_(channel);
    progress_.Notify([&] {
        opened_.emplace_back(channel);
        opened_thread_ = std::this_thread::get_id();
    });
    return orx::sOk;
}

orx::result_t TestServerCallback::OnChannelClosed(orx::IRemoteChannel* channel)
{
    if (closed_hook_)
        closed_hook_(channel);
    // Only the number grows; the closed channel stays in `opened_` until Clear.
    progress_.Notify([&] {
        ++closed_;
        closed_thread_ = std::this_thread::get_id();
    });
    return orx::sOk;
}

std::vector<orx::objptr_t<orx::IRemoteChannel>> TestServerCallback::opened() const
{
    return progress_.Inspect([&] { return opened_; });
}

std::size_t TestServerCallback::closed_count() const
{
    return progress_.Inspect([&] { return closed_; });
}

std::thread::id TestServerCallback::opened_thread() const
{
    return progress_.Inspect([&] { return opened_thread_; });
}

std::thread::id TestServerCallback::closed_thread() const
{
    return progress_.Inspect([&] { return closed_thread_; });
}

bool TestServerCallback::WaitForOpened(std::size_t count) const
{
    // At least `count`, since more channels may open before the waiter looks: a wait for 2 also
    // ends at 3.
    return progress_.WaitUntil([&] { return opened_.size() >= count; });
}

bool TestServerCallback::WaitForClosed(std::size_t count) const
{
    return progress_.WaitUntil([&] { return closed_ >= count; });
}

void TestServerCallback::Clear()
{
    // Declared outside the Notify call, so the channels are let go when Clear returns and not
    // while `progress_` is running the swap.
    std::vector<orx::objptr_t<orx::IRemoteChannel>> gone;
    progress_.Notify([&] { gone.swap(opened_); });
}

namespace {

orx::string8_t Text8(const std::string& text)
{
    // The length is passed along, so a zero byte inside the text does not end it.
    return orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Ten seconds to connect, calls without a time-out.
void SetCommonPart(orx::ConnectSettings& settings, std::uint8_t threads, bool call_flow)
{
    settings.connectTimeout = 10000;
    settings.processorThreads = threads;
    settings.callTimeout = 0;
    settings.useCallFlow = call_flow;
}

}  // namespace

orx::UdsServerSettings UnixServerSettings(const std::string& path, bool call_flow)
{
    orx::UdsServerSettings settings;
    settings.callTimeout = 0;
    settings.useCallFlow = call_flow;
    settings.path = Text8(path);
    return settings;
}

orx::TcpServerSettings TcpServerSettingsOf(
    const std::vector<std::pair<std::string, std::uint16_t>>& endpoints, orx::HeldSecureSettings tls)
{
    orx::TcpServerSettings settings;
    settings.useCallFlow = false;
    for (const auto& endpoint : endpoints)
        settings.endpoints.push_back({Text8(endpoint.first), endpoint.second});
    settings.backlog = 8;
    settings.tls = tls;
    return settings;
}

orx::UdsConnectSettings UnixConnectSettings(const std::string& path, std::uint8_t threads,
                                            bool call_flow)
{
    orx::UdsConnectSettings settings;
    SetCommonPart(settings, threads, call_flow);
    settings.path = Text8(path);
    return settings;
}

orx::TcpConnectSettings TcpConnectSettingsOf(const std::string& host, std::uint16_t port,
                                             std::uint8_t threads, orx::HeldSecureSettings tls)
{
    orx::TcpConnectSettings settings;
    // The TCP records have call flow off on both sides; only the Unix ones let a test choose it.
    SetCommonPart(settings, threads, false);
    settings.host = Text8(host);
    settings.port = port;
    settings.tls = tls;
    return settings;
}

// The host is given `secure` and its tracer `sink`, both declared before `host` and so destroyed
// after it. A host that failed to start is not reported here but by the status check in TearDown.
RemotingTest::RemotingTest() : host(new remote_peer::RemotingHost(&secure))
{
    orx::objptr_t<orx::ITracer> tracer;
    if (host->locator() && orx::Succeeded(orx::LookUpService(host->locator(), tracer))) {
        tracer->SetSink(&sink);
        tracer->SetLevel(orx::kTraceAny);
    }
}

void RemotingTest::TearDown()
{
    EXPECT_EQ(host->status(), orx::sOk);
    host.reset();
    EXPECT_EQ(remote_peer::LiveObjects(), 0);
    // The stand-in keeps every session it made; nothing else of the layer may be left.
    EXPECT_EQ(orx::ModuleObjectCount.load(), static_cast<long>(secure.sessions().size()));
    EXPECT_EQ(secure.refs(), 0u);
    EXPECT_EQ(sink.refs(), 0u);
}

std::vector<std::string> RemotingTest::traces() const
{
    std::vector<std::string> texts;
    for (const auto& record : sink.records())
        texts.push_back(record.message);
    return texts;
}

}  // namespace remote_test
