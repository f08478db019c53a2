// The caching resolvers between a caller, a recording stand-in for the cache and a scripted
// resolver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caching_dns_resolver.h"
#include "dns_test_texts.h"
#include "orx/module_object_count.h"
#include "orx_test/loaded_module.h"
#include "recording_events.h"
#include "scripted_resolver.h"

namespace {

using dns_test::Addresses;
using dns_test::Plain;
using dns_test::RecordedEvent;
using dns_test::ResolverFaces;
using dns_test::ScriptedAnswer;
using netloom::DnsQueryOptions;
using netloom::IDnsForwardResolver;
using netloom::IDnsResolverSettings;
using netloom::IDnsResolverSetup;
using netloom::IDnsReverseResolver;

// Reduces the events to their operation names, so that a test can compare the order of the reports
// apart from their contents.
std::vector<std::string> Operations(const std::vector<RecordedEvent>& events)
{
    std::vector<std::string> operations;
    for (const RecordedEvent& event : events)
        operations.push_back(event.operation);
    return operations;
}

// Keeps the wrappers under test with the sink and the resolver they refer to. A test wraps through
// WrapForward or WrapReverse, scripts the resolver or the sink, queries, and then reads the sink's
// events; TearDown checks that the wrappers gave back whatever they held.
class CachingResolverTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The wrappers go first, because the counts below can reach zero only after they have
        // released the resolver and the sink and detached from the event source.
        forward.reset();
        reverse.reset();
        EXPECT_EQ(resolver.refs(), 0u);
        EXPECT_EQ(sink.refs(), 0u);
        EXPECT_TRUE(resolver.sinks().empty());
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        services.ExpectAllReleased();
    }

    // Takes the resolver as a parameter so that a test can pass one that lacks an interface. Such
    // a resolver is a local of the test, which has to reset `forward` before the local goes out of
    // scope.
    orx::result_t WrapForward(dns_test::ScriptedResolver& wrapped)
    {
        return netloom::WrapDnsForwardResolver(&services.locator, &sink, &wrapped,
                                               forward.Ref());
    }
    orx::result_t WrapReverse()
    {
        return netloom::WrapDnsReverseResolver(&services.locator, &sink, &resolver,
                                               reverse.Ref());
    }
    // Asks the object for another of its interfaces. The returned pointer owns the reference that
    // QueryInterface added, so it keeps the object alive until it is reset.
    template <class I>
    orx::objptr_t<I> FaceOf(orx::IObject* object)
    {
        orx::objptr_t<I> face;
        EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }

    // Declared first and therefore destroyed last: the objects below may use the services until
    // their own end.
    orx_test::ModuleServices services;
    dns_test::RecordingEvents sink;
    dns_test::ScriptedResolver resolver;
    orx::objptr_t<IDnsForwardResolver> forward;
    orx::objptr_t<IDnsReverseResolver> reverse;
};

TEST_F(CachingResolverTest, AnswersTheResolverInterfacesButNoEventSource)
{
    ASSERT_EQ(WrapForward(resolver), orx::sOk);
    ASSERT_EQ(WrapReverse(), orx::sOk);
    for (orx::IObject* object : {static_cast<orx::IObject*>(forward.get()),
                                 static_cast<orx::IObject*>(reverse.get())}) {
        for (orx::iid_t iid : {orx::iid_t{0}, IDnsResolverSetup::interface_id,
                               IDnsResolverSettings::interface_id}) {
            void* face = nullptr;
            EXPECT_EQ(object->QueryInterface(iid, &face), orx::sOk);
            // A successful QueryInterface hands over a reference; without this release the wrapper
            // would outlive TearDown's checks.
            static_cast<orx::IObject*>(face)->Release();
        }
        // Starts as a non-null pointer, so that the null check below proves that a refused query
        // clears it.
        void* face = &services;
        // The id of IDnsResolverEventSource, written as a number. The wrapped resolver offers that
        // interface, the wrapper does not.
        EXPECT_EQ(object->QueryInterface(0x6748A5B0, &face), orx::eNoInterface);
        EXPECT_EQ(face, nullptr);
    }
    void* face = &services;
    EXPECT_EQ(forward->QueryInterface(IDnsReverseResolver::interface_id, &face),
              orx::eNoInterface);
    EXPECT_EQ(reverse->QueryInterface(IDnsForwardResolver::interface_id, &face),
              orx::eNoInterface);
}

// Two wrappers over one resolver with one sink make two attachments of the same pointer. Ending
// one wrapper must remove exactly one of them, or the remaining wrapper would lose its connection.
TEST_F(CachingResolverTest, EachWrapAttachesTheSinkOnceAndItsEndDetachesIt)
{
    ASSERT_EQ(WrapForward(resolver), orx::sOk);
    orx::objptr_t<IDnsForwardResolver> second;
    ASSERT_EQ(netloom::WrapDnsForwardResolver(&services.locator, &sink, &resolver,
                                              second.Ref()),
              orx::sOk);
    EXPECT_EQ(resolver.sinks(),
              (std::vector<netloom::IDnsResolverEvents*>{&sink, &sink}));
    second.reset();
    EXPECT_EQ(resolver.sinks(), std::vector<netloom::IDnsResolverEvents*>{&sink});
}

// Goes through the ways in which wrapping can fail: null arguments, a missing settings interface,
// a time-out that cannot be read and a refused attachment. After each the resolver must be left
// without sinks, and at the end without references or memory blocks.
TEST_F(CachingResolverTest, WhatCannotBeWrappedHandsNothingOut)
{
    EXPECT_EQ(netloom::WrapDnsForwardResolver(&services.locator, &sink, nullptr, forward.Ref()),
              orx::eInvalidArg);
    EXPECT_EQ(netloom::WrapDnsForwardResolver(&services.locator, &sink, &resolver, nullptr),
              orx::eInvalidArg);

    // The three switches are setup, settings and event source, in this order; here settings is the
    // one that is off.
    dns_test::ScriptedResolver without_settings(ResolverFaces{true, false, true});
    EXPECT_EQ(WrapForward(without_settings), orx::eNoInterface);
    // The attachment made on the way is undone.
    EXPECT_TRUE(without_settings.sinks().empty());

    resolver.FailGetTimeout(orx::eNotReady);
    EXPECT_EQ(WrapForward(resolver), orx::eNotReady);
    // Lifts the failure set above, so that the next wrap gets past the time-out and fails at the
    // attachment.
    resolver.FailGetTimeout(orx::sOk);
    resolver.FailAdvise(orx::eLocked);
    EXPECT_EQ(WrapForward(resolver), orx::eLocked);
    EXPECT_FALSE(forward);
    EXPECT_TRUE(resolver.sinks().empty());
    EXPECT_EQ(without_settings.refs(), 0u);

    // Without an event source the resolver is wrapped all the same.
    dns_test::ScriptedResolver without_source(ResolverFaces{true, true, false});
    EXPECT_EQ(WrapForward(without_source), orx::sOk);
    // Releases the wrapper while the local resolver still exists, and before the block count
    // below, which would otherwise include the wrapper.
    forward.reset();
    EXPECT_EQ(without_source.refs(), 0u);
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
}

// Separates the caller's list from the cache's. The wrapper must report the name's addresses apart
// from the entries that the caller already had, and apply the caller's limit only to the joined
// list.
TEST_F(CachingResolverTest, TheCacheRecordsOnlyTheNamesOwnAnswer)
{
    resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1", "192.0.2.2"}});
    resolver.set_timeout(4000);
    ASSERT_EQ(WrapForward(resolver), orx::sOk);
    netloom::DnsAddressTexts out = Addresses({"198.51.100.9"});
    // Limit 2 and flag 1. The caller already holds one entry, so only one of the two addresses
    // fits: 1 + 2 entries are cut to 2.
    const DnsQueryOptions two{2, 1};
    ASSERT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), &two, out), orx::sOk);
    // The caller sees what the resolver alone would leave.
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"198.51.100.9", "192.0.2.1"}));
    const std::vector<RecordedEvent> events = sink.events();
    ASSERT_EQ(Operations(events),
              (std::vector<std::string>{"ForwardStarted", "ForwardSucceeded"}));
    // Both addresses reach the cache, although the caller received just the first; a cached list
    // without the second would be wrong for a caller with an empty vector.
    EXPECT_EQ(events[1].texts, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    for (const RecordedEvent& event : events) {
        EXPECT_EQ(event.name, "mail.example");
        EXPECT_EQ(event.info.maxResults, 2u);
        // Forward queries always send the flag 0.
        EXPECT_EQ(event.info.flag, 0);
        EXPECT_EQ(event.info.timeout, 4000u);
    }
}

// Runs one lookup with the flag 7 and one without options, and checks that the flag arrives
// unchanged in the first record while the second record holds zeros.
TEST_F(CachingResolverTest, ReverseQueriesPassTheirFlagByteOn)
{
    resolver.Answer("192.0.2.1", ScriptedAnswer{orx::sOk, {"mail.example"}});
    ASSERT_EQ(WrapReverse(), orx::sOk);
    netloom::DnsHostNames names;
    const DnsQueryOptions flagged{0, 7};
    ASSERT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.1"), &flagged, names), orx::sOk);
    ASSERT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.1"), nullptr, names), orx::sOk);
    const std::vector<RecordedEvent> events = sink.events();
    ASSERT_EQ(Operations(events),
              (std::vector<std::string>{"ReverseStarted", "ReverseSucceeded", "ReverseStarted",
                                        "ReverseSucceeded"}));
    EXPECT_EQ(events[0].info.flag, 7);
    EXPECT_EQ(events[1].texts, std::vector<std::string>{"mail.example"});
    EXPECT_EQ(events[2].info.flag, 0);
    EXPECT_EQ(events[2].info.maxResults, 0u);
    // The sink lets both lookups through to the resolver, and each appends to the same vector, so
    // the name is there twice.
    EXPECT_EQ(Plain(names), (std::vector<std::string>{"mail.example", "mail.example"}));
}

// When the started call answers anything but eNotMatched, the wrapper returns that code at once.
// It must neither query the resolver nor report an end, since the cache is not waiting for one.
TEST_F(CachingResolverTest, AnAnswerOfTheCacheIsFinal)
{
    ASSERT_EQ(WrapForward(resolver), orx::sOk);
    netloom::DnsAddressTexts out;
    sink.AnswerStarted(orx::sOk, {"192.0.2.5"});
    EXPECT_EQ(forward->Resolve(orx_test::Utf16("cached.example"), nullptr, out), orx::sOk);
    EXPECT_EQ(Plain(out), std::vector<std::string>{"192.0.2.5"});
    sink.AnswerStarted(orx::eNotFound);
    EXPECT_EQ(forward->Resolve(orx_test::Utf16("cached.example"), nullptr, out), orx::eNotFound);
    // Zero queries and two started events without a report show that both the success and the
    // failure came from the sink alone.
    EXPECT_EQ(resolver.queries(), 0);
    EXPECT_EQ(Operations(sink.events()),
              (std::vector<std::string>{"ForwardStarted", "ForwardStarted"}));
}

// Each query that the sink lets through must end in one report, even if the resolver throws. A
// cache that is never told would go on holding the name for a query that is over.
TEST_F(CachingResolverTest, EveryQueryLetThroughIsReported)
{
    // `expected` is what the caller gets back, `report` the last event the sink records, and
    // `left` the caller's vector afterwards, which starts with the entry "old".
    struct Case {
        ScriptedAnswer answer;
        orx::result_t expected;
        const char* report;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        // A positive code is a success.
        {ScriptedAnswer{orx::sFalse, {"192.0.2.1"}}, orx::sOk, "ForwardSucceeded",
         {"old", "192.0.2.1"}},
        // What the resolver appended before it failed stays, as with the resolver alone.
        {ScriptedAnswer{orx::eOutOfSpace, {"192.0.2.1"}}, orx::eOutOfSpace, "ForwardFailed",
         {"old", "192.0.2.1"}},
        // A resolver that throws still ends the query.
        {ScriptedAnswer{orx::sOk, {}, true}, orx::eOutOfMemory, "ForwardFailed", {"old"}},
    };
    ASSERT_EQ(WrapForward(resolver), orx::sOk);
    for (const Case& c : cases) {
        resolver.Answer("h.example", c.answer);
        netloom::DnsAddressTexts out = Addresses({"old"});
        EXPECT_EQ(forward->Resolve(orx_test::Utf16("h.example"), nullptr, out), c.expected);
        // The sink still holds the events of the earlier cases, so only the last one belongs to
        // this query.
        EXPECT_EQ(Operations(sink.events()).back(), c.report);
        EXPECT_EQ(Plain(out), c.left);
    }
}

// Follows one time-out through the wrapper's two faces. A set value goes to the wrapped resolver,
// and the wrapper's own copy goes into the record of each later query, where the cache reads how
// long to wait.
TEST_F(CachingResolverTest, TimeOutsGoToTheWrappedResolverAndBecomeTheWaitWindow)
{
    dns_test::ScriptedResolver without_setup(ResolverFaces{false, true, true});
    without_setup.Answer("h.example", ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    ASSERT_EQ(WrapForward(without_setup), orx::sOk);
    orx::objptr_t<IDnsResolverSetup> setup = FaceOf<IDnsResolverSetup>(forward.get());
    orx::objptr_t<IDnsResolverSettings> settings = FaceOf<IDnsResolverSettings>(forward.get());
    // Makes one query and returns the time-out that the wrapper put in its record. The answer
    // itself does not matter, so the result is ignored.
    const auto window = [&] {
        netloom::DnsAddressTexts out;
        forward->Resolve(orx_test::Utf16("h.example"), nullptr, out);
        return sink.events().back().info.timeout;
    };

    EXPECT_EQ(setup->SetTimeout(nullptr), orx::eInvalidArg);
    EXPECT_EQ(settings->SetTimeout(nullptr), orx::eInvalidArg);
    EXPECT_EQ(settings->GetTimeout(nullptr), orx::eInvalidArg);
    const std::uint32_t first = 1000;
    // The wrapped resolver lacks the setup interface, but the copy is kept.
    EXPECT_EQ(setup->SetTimeout(&first), orx::eNoInterface);
    EXPECT_EQ(window(), first);
    const std::uint32_t second = 2000;
    EXPECT_EQ(settings->SetTimeout(&second), orx::sOk);
    // Through the settings face the value must reach the wrapped resolver too, not just the
    // wrapper's copy.
    EXPECT_EQ(without_setup.timeout(), second);
    EXPECT_EQ(window(), second);
    // A value changed on the wrapped resolver directly is read back and used from then on.
    without_setup.set_timeout(3000);
    std::uint32_t read = 0;
    EXPECT_EQ(settings->GetTimeout(&read), orx::sOk);
    EXPECT_EQ(read, 3000u);
    EXPECT_EQ(window(), 3000u);
    // Each face holds a reference to the wrapper, and the wrapper one to the local resolver. All
    // three must go here, since TearDown runs after that resolver's end.
    setup.reset();
    settings.reset();
    forward.reset();
    EXPECT_EQ(without_setup.refs(), 0u);
}

}  // namespace
