/*
 * Checks how a stub registry counts exports and imports, and when it lets go of stubs and proxies.
 * A test creates a registry over a locator that offers a counting allocator, a capturing tracer
 * and a factory registry whose entries lead to one proxy/stub factory double. Exports enter
 * through RegisterStub and leave by ReleaseStub, Close or the end of the registry; an import
 * starts with GetProxy and ends when the proxy's last Release sends a message through the channel
 * double. The journal, the channel and the reference counts show the outcome, and the teardown
 * requires that references and memory have come back.
 */
#include "stub_registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "handle_source.h"
#include "orx/embedded_object.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counted_object.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "ps_factory_registry.h"
#include "remoting_services_get_object_factory.h"
#include "stub_registry_doubles.h"
#include "stub_registry_factory.h"

namespace {

using orx::Handle64;
using orx::StubRegistry;
using remote_test::ITestRemote;
using remote_test::ReleaseMessage;

// A second interface id for the same object. It shares the factory double with ITestRemote, so a
// test can tell apart what depends on the id from what depends on the object.
constexpr orx::iid_t kSecondId = 0x5EED0002;

// SetUp fills the locator but creates no registry, because tests differ in the handle source they
// pass and some look at creation itself. A test therefore calls MakeRegistry before it uses
// Register, StubOf, ReleaseStub or Proxy.
class StubRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module's count is compared with this starting value and not with zero, since other
        // objects of the module may already be alive.
        objects_before_ = orx::ModuleObjectCount.load();
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        locator_.Provide(orx::IPSFactoryRegistry::service_id, &ps_registry_);
        ASSERT_EQ(ps_registry_.RegisterFactory(ITestRemote::interface_id, &factory_), orx::sOk);
        ASSERT_EQ(ps_registry_.RegisterFactory(kSecondId, &factory_), orx::sOk);
    }

    void TearDown() override
    {
        // The registry has to go first: its end releases the remaining stubs, and with them their
        // references on target_. The counts below would otherwise still include them.
        registry_ = nullptr;
        // The factory registry holds references on factory_ from the two registrations, so it is
        // emptied before factory_.refs() is expected to be 0.
        ps_registry_.Clear();
        EXPECT_EQ(target_.refs(), 0u) << "a stub still holds the exported object";
        EXPECT_EQ(factory_.refs(), 0u);
        EXPECT_EQ(channel_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    // A registry with handles of its own (the first is 1), in registry_.
    void MakeRegistry(orx::IHandleSource* handles = nullptr)
    {
        StubRegistry* made = nullptr;
        // Create hands out a reference, which goes straight into registry_ without another AddRef.
        // A test that makes several registries sets registry_ to null between them.
        ASSERT_EQ(StubRegistry::Create(&locator_, handles, &made), orx::sOk);
        *registry_.Ref() = made;
        // Proxies give themselves back to this registry on their last Release, so the factory must
        // know it before the first GetProxy.
        factory_.set_registry(made);
    }

    Handle64 Register(orx::iid_t iid = ITestRemote::interface_id)
    {
        Handle64 handle = orx::kNullHandle;
        EXPECT_EQ(registry_->RegisterStub(iid, &target_, &handle), orx::sOk);
        return handle;
    }

    // Gives the stub's address without a reference. It may be used as a stub only while the
    // registry keeps it; afterwards it serves just as a key for the journal's counts.
    orx::IStub* StubOf(Handle64 handle)
    {
        orx::IStub* stub = nullptr;
        EXPECT_EQ(registry_->GetStub(orx::HandleLow(handle), orx::HandleHigh(handle), &stub),
                  orx::sOk);
        // GetStub added a reference for the caller. Keeping it would hold the stub alive past its
        // removal and spoil the checks for destruction.
        if (stub)
            stub->Release();
        return stub;
    }

    orx::result_t ReleaseStub(Handle64 handle, std::uint32_t count)
    {
        return registry_->ReleaseStub(orx::HandleLow(handle), orx::HandleHigh(handle), count);
    }

    // The returned proxy carries one reference for this call, so the test owes one Release for
    // each successful call, even when the same proxy comes back.
    ITestRemote* Proxy(Handle64 handle)
    {
        void* out = nullptr;
        EXPECT_EQ(registry_->GetProxy(orx::HandleLow(handle), orx::HandleHigh(handle), &channel_,
                                      ITestRemote::interface_id, &out),
                  orx::sOk);
        return static_cast<ITestRemote*>(out);
    }

    std::int32_t objects_before_ = 0;
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx::EmbeddedObject<orx::PSFactoryRegistry> ps_registry_;
    orx_test::ScriptableLocator locator_;
    // Declared before factory_, which keeps a reference to it and so must be destroyed earlier.
    remote_test::Journal journal_;
    remote_test::PSFactoryDouble factory_{journal_};
    remote_test::ChannelDouble channel_;
    orx_test::CountedObject target_;
    orx::objptr_t<StubRegistry> registry_;
};

// Two registrations give a count of 2. Releasing 1 leaves 1 and the stub stays; releasing 2 leaves
// 0 and the stub goes.
TEST_F(StubRegistryTest, TheSameObjectAndIdTwiceGiveOneHandleCountedTwice)
{
    struct Case {
        std::uint32_t released;
        bool stays;
    } const cases[] = {{1, true}, {2, false}};
    for (const Case& c : cases) {
        MakeRegistry();
        journal_.Clear();
        // The factory double lives through both passes and its counter runs on, so the check is on
        // the difference.
        const int made_before = factory_.stubs_made();
        const Handle64 handle = Register();
        EXPECT_EQ(handle, 1u);
        EXPECT_EQ(Register(), handle);
        const orx::IStub* stub = StubOf(handle);
        EXPECT_EQ(factory_.stubs_made(), made_before + 1);
        EXPECT_EQ(target_.refs(), 1u) << "the stub holds the object";

        EXPECT_EQ(ReleaseStub(handle, c.released), orx::sOk);
        orx::IStub* after = nullptr;
        EXPECT_EQ(registry_->GetStub(orx::HandleLow(handle), 0, &after),
                  c.stays ? orx::sOk : orx::eNotFound)
            << c.released;
        if (after)
            after->Release();
        if (!c.stays) {
            EXPECT_EQ(journal_.Count(journal_.destroyed, stub), 1);
            // A stub that the peer has released to zero goes without Detach; Detach belongs to
            // Close and to the end of the registry.
            EXPECT_EQ(journal_.Count(journal_.detached, stub), 0);
            EXPECT_EQ(target_.refs(), 0u);
        }
        // In the first pass the stub still has a count of 1 and holds target_. Ending the registry
        // here lets the second pass expect exactly one reference again.
        registry_ = nullptr;
    }
}

// An export is identified by object and id together, so one object under two ids has two stubs,
// each with its own reference on it.
TEST_F(StubRegistryTest, TwoIdsGiveTwoHandlesAndTwoStubs)
{
    MakeRegistry();
    const Handle64 first = Register(ITestRemote::interface_id);
    const Handle64 second = Register(kSecondId);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_NE(StubOf(first), StubOf(second));
    EXPECT_EQ(factory_.stubs_made(), 2);
    EXPECT_EQ(target_.refs(), 2u);
}

TEST_F(StubRegistryTest, AConnectionsRegistryHandsOutThreeFirst)
{
    orx::HandleSource* source = orx::LocatorObjectFactory::New<orx::HandleSource>(&locator_);
    // The source gives the number after its counter: from 2 it gives 3 to the first stub, 4 to the
    // direct draw below and 5 to the second stub.
    source->SetCounter(2);
    MakeRegistry(source);
    EXPECT_EQ(Register(), 3u);
    // The connection draws its call numbers from the same source.
    std::uint64_t next = 0;
    EXPECT_EQ(source->NextHandle(&next), orx::sOk);
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(Register(kSecondId), 5u);
    EXPECT_EQ(source->NextHandle(nullptr), orx::eInvalidArg);
    source->Release();
}

TEST_F(StubRegistryTest, BadArgumentsAndUnknownHandles)
{
    MakeRegistry();
    // A value that no call here would produce, so that the check after the two refused calls shows
    // they left it alone.
    Handle64 handle = 7;
    EXPECT_EQ(registry_->RegisterStub(ITestRemote::interface_id, nullptr, &handle),
              orx::eInvalidArg);
    EXPECT_EQ(registry_->RegisterStub(ITestRemote::interface_id, &target_, nullptr),
              orx::eInvalidArg);
    EXPECT_EQ(handle, 7u);
    orx::IStub* stub = nullptr;
    EXPECT_EQ(registry_->GetStub(1, 0, nullptr), orx::eInvalidArg);
    EXPECT_EQ(registry_->GetStub(1, 0, &stub), orx::eNotFound);
    EXPECT_EQ(registry_->ReleaseStub(1, 0, 1), orx::eNotFound);
    void* out = nullptr;
    EXPECT_EQ(registry_->GetProxy(3, 0, nullptr, ITestRemote::interface_id, &out),
              orx::eInvalidArg);
    EXPECT_EQ(registry_->GetProxy(3, 0, &channel_, ITestRemote::interface_id, nullptr),
              orx::eInvalidArg);
    EXPECT_EQ(registry_->ReleaseProxy(3, 0, nullptr), orx::eInvalidArg);
    EXPECT_TRUE(channel_.releases().empty());

    // An interface without a factory, and a factory that fails, keep nothing.
    EXPECT_EQ(registry_->RegisterStub(0x5EED0003, &target_, &handle), orx::eNotFound);
    // Of the two failed registrations, the one without a factory and this one, just one uses up a
    // handle: the Register at the end gets 2, not 3.
    factory_.FailStubs(orx::eOutOfMemory);
    EXPECT_EQ(registry_->RegisterStub(ITestRemote::interface_id, &target_, &handle),
              orx::eOutOfMemory);
    factory_.FailStubs(orx::sOk);
    EXPECT_EQ(target_.refs(), 0u);
    EXPECT_EQ(registry_->GetStub(1, 0, &stub), orx::eNotFound);
    // Handles only grow: the failed attempt used one up.
    EXPECT_EQ(Register(), 2u);
}

// The count must not wrap. With 2 held, plain unsigned subtraction would turn a release of 3 into
// 0xFFFFFFFF and a release of 0xFFFFFFFF into 3, and the stub would stay alive in both cases.
TEST_F(StubRegistryTest, AReleaseOfMoreThanThePeerHoldsRemovesTheStub)
{
    for (std::uint32_t released : {3u, 0xFFFFFFFFu}) {
        MakeRegistry();
        journal_.Clear();
        const Handle64 handle = Register();
        Register();
        const orx::IStub* stub = StubOf(handle);
        tracer_.clear();
        EXPECT_EQ(ReleaseStub(handle, released), orx::sOk);
        EXPECT_EQ(journal_.Count(journal_.destroyed, stub), 1) << released;
        EXPECT_EQ(target_.refs(), 0u);
        orx::IStub* after = nullptr;
        EXPECT_EQ(registry_->GetStub(1, 0, &after), orx::eNotFound);
        // An assertion and not an expectation, because the next lines index the first element.
        ASSERT_EQ(tracer_.lines().size(), 1u);
        EXPECT_EQ(tracer_.lines()[0].level, orx::kTraceDebug);
        EXPECT_EQ(tracer_.lines()[0].text, "ORX remoting, ReleaseStub: the peer released " +
                                               std::to_string(released) +
                                               " references of handle 1, which it held 2 times");
        // A new registration starts a new stub with a count of one.
        const Handle64 again = Register();
        // The removed export's handle is not given out again, so a late message for handle 1
        // cannot reach the new stub.
        EXPECT_EQ(again, 2u);
        EXPECT_EQ(ReleaseStub(again, 1), orx::sOk);
        EXPECT_EQ(target_.refs(), 0u);
        registry_ = nullptr;
    }
}

// Three GetProxy calls on handle 9 put three references on one proxy and count three imports.
// Nothing is sent while the references fall to 2 and 1; at 0 a single message returns all three to
// the peer.
TEST_F(StubRegistryTest, AKnownHandleGivesTheSameProxyAndOneReleaseOfAllItsImports)
{
    MakeRegistry();
    ITestRemote* proxy = Proxy(9);
    EXPECT_EQ(Proxy(9), proxy);
    EXPECT_EQ(Proxy(9), proxy);
    EXPECT_EQ(factory_.proxies_made(), 1);
    EXPECT_EQ(proxy->Release(), 2u);
    EXPECT_EQ(proxy->Release(), 1u);
    EXPECT_TRUE(channel_.releases().empty());
    EXPECT_EQ(proxy->Release(), 0u);
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{9, 3}}));
    EXPECT_EQ(journal_.Count(journal_.destroyed, proxy), 1);

    // The handle is unknown again: the next proxy is a new one.
    ITestRemote* next = Proxy(9);
    // The import count starts afresh with the new proxy, which is why the second message says 1
    // and not 4.
    EXPECT_EQ(factory_.proxies_made(), 2);
    next->Release();
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{9, 3}, {9, 1}}));
}

// The peer decides which handle stands for which interface, but a handle that it handed out for
// one interface and names again for another must not have this side call the first
// interface's proxy as the second's. The reference it handed out meanwhile goes back with the
// proxy's.
TEST_F(StubRegistryTest, AKnownHandleNamedForAnotherInterfaceIsRefused)
{
    MakeRegistry();
    ITestRemote* proxy = Proxy(9);
    void* out = nullptr;
    EXPECT_EQ(registry_->GetProxy(9, 0, &channel_, kSecondId, &out), orx::eRemotingProtocolError);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory_.proxies_made(), 1);
    EXPECT_EQ(tracer_.texts_at(orx::kTraceWarning),
              std::vector<std::string>{"ORX remoting, GetProxy: handle 9 of interface " +
                                       std::to_string(ITestRemote::interface_id) +
                                       " given for interface " + std::to_string(kSecondId) +
                                       ", refused"});
    // The count goes straight to 0, so the refused call left no reference on the proxy, although
    // it did count as an import: the message below returns 2.
    EXPECT_EQ(proxy->Release(), 0u);
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{9, 2}}));
}

// A handle without an entry has no import count to report, so the message carries 1. The nonzero
// high half shows that both halves reach the channel in their places.
TEST_F(StubRegistryTest, AReleaseOfAnUnknownHandleSendsOne)
{
    MakeRegistry();
    const Handle64 high = orx::MakeHandle(5, 1);
    EXPECT_EQ(registry_->ReleaseProxy(5, 1, &channel_), orx::sOk);
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{high, 1}}));
}

// The hook stands in for another caller that asks for handle 4 between the proxy's count reaching
// zero and its removal. The registry must then keep the proxy, or that caller would hold a
// destroyed object.
TEST_F(StubRegistryTest, AProxyHandedOutAgainBeforeItsFinalReleaseStays)
{
    MakeRegistry();
    ITestRemote* again = nullptr;
    bool handed_out = false;
    factory_.set_before_final_release([&] {
        if (handed_out)
            return;
        // Set before the call, because the hook runs again on the second final release. Without
        // the flag the proxy would be handed out once more there and would not go.
        handed_out = true;
        again = Proxy(4);
    });
    ITestRemote* proxy = Proxy(4);
    // Release answers 0 although the proxy lives on: the caller's reference is gone, and the one
    // that remains belongs to `again`.
    EXPECT_EQ(proxy->Release(), 0u);
    EXPECT_EQ(again, proxy);
    EXPECT_TRUE(channel_.releases().empty()) << "the release was cancelled";
    EXPECT_EQ(journal_.Count(journal_.destroyed, proxy), 0);

    EXPECT_EQ(again->Release(), 0u);
    // Both imports are returned together, since the cancelled release sent nothing and kept the
    // count.
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{4, 2}}));
    EXPECT_EQ(journal_.Count(journal_.destroyed, proxy), 1);
}

// The final message carries 1. Had either failed attempt left an entry or a count behind, it would
// carry more.
TEST_F(StubRegistryTest, AProxyThatCannotBeMadeLeavesNoEntry)
{
    MakeRegistry();
    void* out = nullptr;
    factory_.FailProxies(orx::eInsufficientResources);
    EXPECT_EQ(registry_->GetProxy(6, 0, &channel_, ITestRemote::interface_id, &out),
              orx::eInsufficientResources);
    factory_.FailProxies(orx::sOk);
    EXPECT_EQ(registry_->GetProxy(6, 0, &channel_, 0x5EED0003, &out), orx::eNotFound);
    EXPECT_EQ(out, nullptr);

    ITestRemote* proxy = Proxy(6);
    proxy->Release();
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{6, 1}}));
}

TEST_F(StubRegistryTest, CloseWithdrawsEveryExportAndRefusesWithItsCode)
{
    MakeRegistry();
    const Handle64 first = Register();
    const Handle64 second = Register(kSecondId);
    // The addresses are taken before Close, since GetStub refuses afterwards. Once the stubs are
    // destroyed they are only compared, not followed.
    const orx::IStub* stubs[] = {StubOf(first), StubOf(second)};
    ITestRemote* proxy = Proxy(8);

    registry_->Close(orx::eConnectionClosed);
    for (const orx::IStub* stub : stubs) {
        EXPECT_EQ(journal_.Count(journal_.detached, stub), 1);
        EXPECT_EQ(journal_.Count(journal_.destroyed, stub), 1);
    }
    EXPECT_EQ(target_.refs(), 0u);

    orx::IStub* stub = nullptr;
    // The code given to Close is what later calls answer, even for a handle that was valid before,
    // where eNotFound might be expected.
    EXPECT_EQ(registry_->GetStub(orx::HandleLow(first), 0, &stub), orx::eConnectionClosed);
    Handle64 handle = 0;
    EXPECT_EQ(registry_->RegisterStub(ITestRemote::interface_id, &target_, &handle),
              orx::eConnectionClosed);
    EXPECT_EQ(ReleaseStub(second, 1), orx::eConnectionClosed);
    void* out = nullptr;
    EXPECT_EQ(registry_->GetProxy(8, 0, &channel_, ITestRemote::interface_id, &out),
              orx::eConnectionClosed);
    // Proxies can still go.
    EXPECT_EQ(proxy->Release(), 0u);
    EXPECT_EQ(channel_.releases(), (std::vector<ReleaseMessage>{{8, 1}}));
    // Still 2, so the refused registration did not reach the factory.
    EXPECT_EQ(factory_.stubs_made(), 2);
}

// With a success code there is nothing to refuse with: the old handle is merely unknown, and a new
// registration works and continues the numbering at 2.
TEST_F(StubRegistryTest, CloseWithASuccessCodeWithdrawsAndStaysOpen)
{
    MakeRegistry();
    const orx::IStub* stub = StubOf(Register());
    registry_->Close(orx::sOk);
    EXPECT_EQ(journal_.Count(journal_.detached, stub), 1);
    orx::IStub* found = nullptr;
    EXPECT_EQ(registry_->GetStub(1, 0, &found), orx::eNotFound);
    EXPECT_EQ(Register(), 2u);
}

TEST_F(StubRegistryTest, TheLastReleaseDetachesAndReleasesEveryStub)
{
    MakeRegistry();
    const orx::IStub* stub = StubOf(Register());
    // Drops the only reference on the registry. No Close was called, so its end has to withdraw
    // the stub itself.
    registry_ = nullptr;
    EXPECT_EQ(journal_.Count(journal_.detached, stub), 1);
    EXPECT_EQ(journal_.Count(journal_.destroyed, stub), 1);
}

// The inner registration enters its stub while the outer one is still creating its own. The outer
// one then finds the entry, drops its new stub and adds to the count, so the handle is held twice
// and needs two releases of 1.
TEST_F(StubRegistryTest, ARegistrationRacingAnotherKeepsTheFirstStub)
{
    MakeRegistry();
    Handle64 inner = 0;
    // The nested call comes on the same thread, so the registry cannot hold a non-recursive lock
    // while it calls the factory.
    factory_.set_inside_create_stub([&] {
        EXPECT_EQ(registry_->RegisterStub(ITestRemote::interface_id, &target_, &inner), orx::sOk);
    });
    const Handle64 outer = Register();
    EXPECT_EQ(outer, inner);
    EXPECT_EQ(factory_.stubs_made(), 2);
    EXPECT_EQ(journal_.destroyed.size(), 1u) << "the second stub was dropped";
    EXPECT_EQ(journal_.detached.size(), 0u);
    EXPECT_EQ(ReleaseStub(outer, 1), orx::sOk);
    EXPECT_NE(StubOf(outer), nullptr);
    EXPECT_EQ(ReleaseStub(outer, 1), orx::sOk);
    EXPECT_EQ(target_.refs(), 0u);
}

TEST_F(StubRegistryTest, ThreadsRegisteringOneObjectShareItsHandle)
{
    MakeRegistry();
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread writes its own element, and the elements are
    // read after the joins, so they need no lock.
    std::vector<Handle64> handles(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, because the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                handles[t] = Register();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (Handle64 handle : handles)
        EXPECT_EQ(handle, handles[0]);
    // 4 threads with 50 registrations give a count of 200. Releasing 199 must leave the stub and
    // the last 1 must remove it; a lost increment would remove it too early.
    EXPECT_EQ(ReleaseStub(handles[0], kThreads * kEach - 1), orx::sOk);
    EXPECT_NE(StubOf(handles[0]), nullptr);
    EXPECT_EQ(ReleaseStub(handles[0], 1), orx::sOk);
    EXPECT_EQ(target_.refs(), 0u);
}

TEST_F(StubRegistryTest, CreationNeedsTheProxyStubFactoryRegistry)
{
    for (orx::result_t answer : {orx::eNoInterface, orx::eNotFound}) {
        locator_.Fail(orx::IPSFactoryRegistry::service_id, answer);
        tracer_.clear();
        StubRegistry* made = nullptr;
        // The locator's own answer is passed on unchanged, which is why two different codes are
        // tried.
        EXPECT_EQ(StubRegistry::Create(&locator_, nullptr, &made), answer);
        EXPECT_EQ(made, nullptr);
        ASSERT_EQ(tracer_.lines().size(), 1u);
        EXPECT_EQ(tracer_.lines()[0].level, orx::kTraceError);
        EXPECT_EQ(tracer_.lines()[0].text, "ORX remoting: Failed to get psfactory registry.");
    }
    EXPECT_EQ(StubRegistry::Create(&locator_, nullptr, nullptr), orx::eInvalidArg);
}

TEST_F(StubRegistryTest, CreationFailuresOfItsServicesAndMemory)
{
    StubRegistry* made = nullptr;
    // Creation has to give back whatever it obtained before the failing allocation; the teardown
    // finds it by expecting no live blocks.
    allocator_.FailAllocAt(2);
    EXPECT_EQ(StubRegistry::Create(&locator_, nullptr, &made), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    locator_.Fail(orx::ITracer::service_id, orx::eNotFound);
    EXPECT_EQ(StubRegistry::Create(&locator_, nullptr, &made), orx::eNotFound);
    EXPECT_EQ(made, nullptr);
}

TEST_F(StubRegistryTest, TheFactoryMakesRegistriesOfTheirOwnHandles)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(orx::RemotingServicesGetObjectFactory(&locator_, orx::StubRegistryFactory::class_id,
                                                    factory.Ref()),
              orx::sOk);
    orx::objptr_t<orx::IStubRegistryFactory> registries;
    ASSERT_EQ(factory->CreateInstance(&locator_, orx::IStubRegistryFactory::interface_id,
                                      reinterpret_cast<void**>(registries.Ref())),
              orx::sOk);
    void* primary = nullptr;
    ASSERT_EQ(registries->QueryInterface(0, &primary), orx::sOk);
    EXPECT_EQ(primary, registries.get());
    // Gives back the reference that QueryInterface added; `primary` is a plain pointer and would
    // not do it.
    registries->Release();

    EXPECT_EQ(registries->CreateStubRegistry(nullptr), orx::eInvalidArg);
    orx::objptr_t<orx::IStubRegistry> registry;
    ASSERT_EQ(registries->CreateStubRegistry(registry.Ref()), orx::sOk);
    void* face = nullptr;
    ASSERT_EQ(registry->QueryInterface(orx::IStubRegistry::interface_id, &face), orx::sOk);
    EXPECT_EQ(face, registry.get());
    registry->Release();
    // `face` still points to the registry from the query above, so finding it null afterwards
    // shows that a failed query clears it.
    EXPECT_EQ(registry->QueryInterface(orx::IStubRegistryFactory::interface_id, &face),
              orx::eNoInterface);
    EXPECT_EQ(face, nullptr);

    Handle64 handle = 0;
    // This registry is held by a local pointer, not by registry_. It ends with the test body and
    // so frees target_ before the teardown counts.
    ASSERT_EQ(registry->RegisterStub(ITestRemote::interface_id, &target_, &handle), orx::sOk);
    EXPECT_EQ(handle, 1u);

    // Without the factory registry the out pointer stays cleared.
    locator_.Forget(orx::IPSFactoryRegistry::service_id);
    // A non-null start value, used just to make the clearing visible; it is not followed.
    orx::IStubRegistry* failed = reinterpret_cast<orx::IStubRegistry*>(&handle);
    EXPECT_EQ(registries->CreateStubRegistry(&failed), orx::eNoInterface);
    EXPECT_EQ(failed, nullptr);
}

}  // namespace
