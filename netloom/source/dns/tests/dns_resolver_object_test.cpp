// What both resolvers share: their interfaces, the time-out, the sinks, the class switch and
// their creation.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "dns_class_ids.h"
#include "dns_forward_resolver.h"
#include "dns_reverse_resolver.h"
#include "idns_cache.h"
#include "netloom/source/class_switches.h"
#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/loaded_module.h"
#include "orx_test/pthread_failures.h"
#include "recording_events.h"

namespace {

using netloom::IDnsForwardResolver;
using netloom::IDnsResolverEventSource;
using netloom::IDnsResolverSettings;
using netloom::IDnsResolverSetup;
using netloom::IDnsReverseResolver;

// Both resolver classes, made by their class switch as another module makes them.
class ResolverObjectTest : public ::testing::TestWithParam<orx::clsid_t> {
protected:
    // The case's own holders are gone by now, but the fixture's object is not, so it is reset
    // before anything is counted.
    void TearDown() override
    {
        object.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        services.ExpectAllReleased();
    }

    // Takes the whole path of a client: class switch, factory, new object. The result of
    // CreateInstance is not checked here; a failure shows as a null holder, which the cases catch
    // with ASSERT_TRUE. The factory is released on return, so the resolver has to live without it.
    orx::objptr_t<orx::IObject> Create()
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(netloom::GetDnsResolverObjectFactory(&services.locator, GetParam(),
                                                       factory.Ref()),
                  orx::sOk);
        orx::objptr_t<orx::IObject> made;
        if (factory)
            factory->CreateInstance(&services.locator, orx::IObject::interface_id,
                                    reinterpret_cast<void**>(made.Ref()));
        return made;
    }

    // Asks the fixture's object for another of its interfaces; object must be set first. The
    // holder returned has its own reference and keeps the resolver alive even after object is
    // reset.
    template <class I>
    orx::objptr_t<I> Face()
    {
        orx::objptr_t<I> face;
        EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }

    orx_test::ModuleServices services;
    orx::objptr_t<orx::IObject> object;
};

TEST_P(ResolverObjectTest, AnswersItsFourInterfacesAndNoOther)
{
    object = Create();
    ASSERT_TRUE(object);
    // The same case runs for both classes. For the forward class, the forward interface must be
    // answered and the reverse one refused, and the other way round for the reverse class.
    const bool forward = GetParam() == netloom::kDnsForwardResolverClassId;
    const orx::iid_t own = forward ? IDnsForwardResolver::interface_id
                                   : IDnsReverseResolver::interface_id;
    const orx::iid_t other = forward ? IDnsReverseResolver::interface_id
                                     : IDnsForwardResolver::interface_id;
    for (orx::iid_t iid : {orx::iid_t{0}, own, IDnsResolverSetup::interface_id,
                           IDnsResolverSettings::interface_id,
                           IDnsResolverEventSource::interface_id}) {
        void* face = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, &face), orx::sOk) << std::hex << iid;
        ASSERT_NE(face, nullptr);
        // Every successful query added a reference; one left over would keep the resolver alive
        // and fail the count in TearDown.
        static_cast<orx::IObject*>(face)->Release();
    }
    // Id 0 is the primary face.
    void* primary = nullptr;
    void* by_id = nullptr;
    object->QueryInterface(0, &primary);
    object->QueryInterface(own, &by_id);
    EXPECT_EQ(primary, by_id);
    static_cast<orx::IObject*>(primary)->Release();
    static_cast<orx::IObject*>(by_id)->Release();
    for (orx::iid_t iid : {other, netloom::IDnsCache::interface_id,
                           orx::IObjectFactory::interface_id}) {
        // Starts as a non-null address, so that the null check proves the refused query wrote to
        // it.
        void* face = &services;
        EXPECT_EQ(object->QueryInterface(iid, &face), orx::eNoInterface);
        EXPECT_EQ(face, nullptr);
    }
}

TEST_P(ResolverObjectTest, TheTimeOutKeepsTheLastValueStored)
{
    object = Create();
    ASSERT_TRUE(object);
    orx::objptr_t<IDnsResolverSetup> setup = Face<IDnsResolverSetup>();
    orx::objptr_t<IDnsResolverSettings> settings = Face<IDnsResolverSettings>();
    // A value that is not the default, so that reading 0 afterwards shows that GetTimeout really
    // wrote it.
    std::uint32_t timeout = 77;
    EXPECT_EQ(settings->GetTimeout(&timeout), orx::sOk);
    EXPECT_EQ(timeout, 0u);

    const std::uint32_t first = 5000;
    // Stored through one interface and read back through the other: both work on the same
    // time-out. The null call that follows succeeds but leaves the 5000 in place.
    EXPECT_EQ(setup->SetTimeout(&first), orx::sOk);
    // Lenient through the setup interface, strict through the settings interface.
    EXPECT_EQ(setup->SetTimeout(nullptr), orx::sOk);
    EXPECT_EQ(settings->GetTimeout(&timeout), orx::sOk);
    EXPECT_EQ(timeout, first);
    EXPECT_EQ(settings->SetTimeout(nullptr), orx::eInvalidArg);
    EXPECT_EQ(settings->GetTimeout(nullptr), orx::eInvalidArg);
    // Smaller than the first value, so the check tells the last value stored from the largest one.
    const std::uint32_t second = 1;
    EXPECT_EQ(settings->SetTimeout(&second), orx::sOk);
    EXPECT_EQ(settings->GetTimeout(&timeout), orx::sOk);
    EXPECT_EQ(timeout, second);
}

TEST_P(ResolverObjectTest, SinksAreAttachedPerAdviseAndAllReleasedWithTheResolver)
{
    object = Create();
    ASSERT_TRUE(object);
    orx::objptr_t<IDnsResolverEventSource> source = Face<IDnsResolverEventSource>();
    // The sinks live on the stack and are declared after source, so they are destroyed before it
    // and before the fixture's object. The resolver therefore has to be released inside the case,
    // or it would later release sinks that no longer exist.
    dns_test::RecordingEvents sink;
    dns_test::RecordingEvents other;
    dns_test::RecordingEvents never_attached;
    EXPECT_EQ(source->Advise(&sink), orx::sOk);
    EXPECT_EQ(source->Advise(&sink), orx::sOk);
    EXPECT_EQ(source->Advise(&other), orx::sOk);
    // Attaching the same sink twice makes two entries with a reference each. One Unadvise takes
    // away one of them, from 2 to 1, and the last goes with the resolver.
    EXPECT_EQ(sink.refs(), 2u);
    EXPECT_EQ(source->Unadvise(&sink), orx::sOk);
    EXPECT_EQ(sink.refs(), 1u);
    // Detaching a sink that is not in the list is no error, only sFalse, and leaves the others
    // attached.
    EXPECT_EQ(source->Unadvise(&never_attached), orx::sFalse);
    // Both holders refer to the same resolver, so the sinks are let go only when the second of
    // them is reset.
    source.reset();
    object.reset();
    EXPECT_EQ(sink.refs(), 0u);
    EXPECT_EQ(other.refs(), 0u);
    // The resolvers themselves call no sink.
    EXPECT_TRUE(sink.events().empty());
}

TEST_P(ResolverObjectTest, ALockThatCannotBeTakenFailsTheCallAndNotTheProcess)
{
    object = Create();
    ASSERT_TRUE(object);
    orx::objptr_t<IDnsResolverEventSource> source = Face<IDnsResolverEventSource>();
    dns_test::RecordingEvents sink;
    // Set only after the resolver exists, so that its creation runs with working locks. Advise
    // needs the write lock to change the list; when it fails, the errno comes back as a result
    // code and the sink keeps no reference.
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(source->Advise(&sink), orx::ErrnoToResult(EDEADLK));
    EXPECT_EQ(sink.refs(), 0u);
}

TEST_P(ResolverObjectTest, FailedCreationsLeaveNothingBehind)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(netloom::GetDnsResolverObjectFactory(&services.locator, GetParam(), factory.Ref()),
              orx::sOk);
    void* made = &services;
    // The sink list's lock.
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockInit, EAGAIN);
    EXPECT_EQ(factory->CreateInstance(&services.locator, 0, &made), orx::ErrnoToResult(EAGAIN));
    const std::string traced = services.tracer.joined();
    // Position 0 means that the trace has to open with this message, while the result code may
    // stand anywhere in it.
    EXPECT_EQ(traced.find("Failed to construct object; result = "), 0u) << traced;
    EXPECT_NE(traced.find("8000006c"), std::string::npos) << traced;
    // The resolver's memory, and then the sink list's.
    for (int alloc : {1, 2}) {
        // The messages of earlier failures would otherwise stay in front, and the check below
        // wants its text at position 0.
        services.tracer.clear();
        services.allocator.FailAllocAt(alloc);
        // A failed allocation is traced as an exception, unlike the failed lock above, but the
        // caller still gets a plain result code: the exception does not leave CreateInstance.
        EXPECT_EQ(factory->CreateInstance(&services.locator, 0, &made), orx::eOutOfMemory);
        EXPECT_EQ(services.tracer.joined().find("Exception during object construction: "), 0u)
            << services.tracer.joined();
    }
    // A locator without an allocator.
    orx_test::ScriptableLocator bare;
    EXPECT_EQ(factory->CreateInstance(&bare, 0, &made), orx::eNoInterface);
    // An interface the resolvers lack destroys the new one again.
    EXPECT_EQ(factory->CreateInstance(&services.locator, netloom::IDnsCache::interface_id, &made),
              orx::eNoInterface);
    // The factory is still held here, so 0 blocks also means that it takes none from this
    // allocator itself.
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
}

// Runs each of the five cases above once per class id, ten tests in all. A further resolver class
// would need its id here and its own interface in the first case.
INSTANTIATE_TEST_SUITE_P(BothDirections, ResolverObjectTest,
                         ::testing::Values(netloom::kDnsForwardResolverClassId,
                                           netloom::kDnsReverseResolverClassId));

TEST(DnsResolverClassSwitch, ServesTheTwoResolverClassesOnly)
{
    orx_test::ModuleServices services;
    for (orx::clsid_t class_id :
         {netloom::kDnsForwardResolverClassId, netloom::kDnsReverseResolverClassId}) {
        orx::objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(netloom::GetDnsResolverObjectFactory(&services.locator, class_id,
                                                       factory.Ref()),
                  orx::sOk);
        void* face = nullptr;
        EXPECT_EQ(factory->QueryInterface(0, &face), orx::sOk);
        static_cast<orx::IObject*>(face)->Release();
        // The factory is an object apart from the resolvers it makes, so it must not answer for
        // their interfaces.
        EXPECT_EQ(factory->QueryInterface(IDnsForwardResolver::interface_id, &face),
                  orx::eNoInterface);
        EXPECT_EQ(face, nullptr);
    }
    // The cache's class id is a real one, but it belongs to another switch; this one refuses it
    // just as it does an unknown id.
    for (orx::clsid_t class_id : {netloom::kDnsCacheClassId, orx::clsid_t{0x12345678}}) {
        // An address that is only compared and never used as a factory. It shows that the refusal
        // overwrites the output with null. The pointer is raw because a holder would try to
        // release it.
        auto* sentinel = reinterpret_cast<orx::IObjectFactory*>(&services);
        orx::IObjectFactory* out = sentinel;
        EXPECT_EQ(netloom::GetDnsResolverObjectFactory(&services.locator, class_id, &out),
                  orx::eNotImplemented);
        EXPECT_EQ(out, nullptr);
    }
    // The class id is a served one, so the null output alone causes the refusal.
    EXPECT_EQ(netloom::GetDnsResolverObjectFactory(&services.locator,
                                                   netloom::kDnsForwardResolverClassId, nullptr),
              orx::eInvalidArg);
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
}

}  // namespace
