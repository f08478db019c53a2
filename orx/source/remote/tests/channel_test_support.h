// The fixture of the transport connection and remote channel tests: a locator with a counting
// allocator, a capturing tracer, a proxy/stub factory registry whose factory makes scripted
// stubs, and a thread manager for pooled processors; at the end, the check that everything made
// has gone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "connection_doubles.h"
#include "handle_source.h"
#include "orx/embedded_object.h"
#include "orx/iservice_locator.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/thread_manager_service.h"
#include "ps_factory_registry.h"
#include "remote_channel.h"
#include "transport_connection.h"

namespace remote_test {

// The interface the scripted stubs are exported under.
constexpr orx::iid_t kScriptedInterface = 0x5EED0069;

class ChannelTest : public ::testing::Test {
protected:
    ChannelTest();
    void TearDown() override;

    // A started connection over `stream` with its own call numbers (the first is 3), serving
    // requests through `handler`.
    orx::objptr_t<orx::TransportConnection> MakeConnection(MemoryStream& stream,
                                                           orx::IConnectionHandler* handler,
                                                           std::uint32_t call_timeout_ms = 0,
                                                           bool use_call_flow = false,
                                                           std::uint32_t threads = 0,
                                                           orx::IThreadPool2* executor = nullptr);
    // A complete channel over `stream`.
    orx::objptr_t<orx::IRemoteChannel> MakeChannel(
        orx::IStreamConnection* stream, std::uint32_t threads = 0,
        std::uint32_t call_timeout_ms = 0, bool use_call_flow = false,
        orx::IChannelClosureObserver* observer = nullptr);
    // SendReceive of `request` on its own thread.
    struct WaitingCall {
        std::thread thread;
        orx::result_t result = orx::eUnexpected;
        std::string reply;
        std::thread::id caller;
        void Join()
        {
            if (thread.joinable())
                thread.join();
        }
    };
    void StartCall(WaitingCall& call, orx::ITransportConnection* connection,
                   const std::string& request);

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx::EmbeddedObject<orx::PSFactoryRegistry> ps_registry;
    ScriptedStubFactory stubs;
    orx_test::ScriptableLocator locator;
    orx_test::ThreadManagerService threads{locator};
    orx::objptr_t<orx::HandleSource> numbers;

private:
    int objects_before_ = 0;
};

// One connection over a stream in memory, closed at the end.
class ConnectionTest : public ChannelTest {
protected:
    void TearDown() override;

    MemoryStream stream;
    HandlerDouble handler;
    orx::objptr_t<orx::TransportConnection> connection;
};

}  // namespace remote_test
