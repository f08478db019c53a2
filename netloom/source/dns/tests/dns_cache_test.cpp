// The DNS cache on a clock of the test's, behind caching resolvers over a scripted resolver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dns_cache.h"
#include "dns_class_ids.h"
#include "dns_test_texts.h"
#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/loaded_module.h"
#include "orx_test/pthread_failures.h"
#include "scripted_resolver.h"

namespace {

using dns_test::Addresses;
using dns_test::Plain;
using dns_test::ScriptedAnswer;
using netloom::DnsCacheSettings;
using netloom::DnsQueryOptions;
using netloom::DnsRequestInfo;
using netloom::IDnsCache;

// One hour in clock ticks of 100 ns: 3600 s times 10,000,000 ticks.
constexpr std::int64_t kHour = 36000000000;
// More than any stamp adds to an expiry time.
constexpr std::int64_t kPastAnyStamp = 65537;

// The cache on a clock that moves only when the test moves it.
class ClockedDnsCache : public netloom::DnsCache {
public:
    void Advance(std::int64_t ticks) { now_ += ticks; }
    // From now on every reading moves the clock on by `ticks`, so that a wait ends.
    void StepEachReading(std::int64_t ticks) { step_ = ticks; }
    // Counts what the store holds, which includes entries of running queries and expired ones that
    // have not been removed yet.
    std::uint32_t forward_entries() { return forward_.size(); }
    std::uint32_t reverse_entries() { return reverse_.size(); }

protected:
    using DnsCache::DnsCache;
    ~ClockedDnsCache() = default;
    // Adds the step first and returns the sum, so each reading already contains its own step. With
    // the step at 0 the clock stands still between calls of Advance.
    orx::DateTime CurrentTime() const override { return orx::DateTime(now_ += step_); }

private:
    // Mutable because CurrentTime is const in the cache but has to move the clock here.
    mutable std::atomic<std::int64_t> now_{17000000000000000};
    std::atomic<std::int64_t> step_{0};
};

// Puts a forward and a reverse wrapper of one cache over a single scripted resolver. Tests query
// through the wrappers, move the clock by hand and compare the resolver's query count to tell a
// cached answer from a new one; queries() adds up both directions.
class DnsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = orx_test::CreateByFactory<ClockedDnsCache, IDnsCache>(&services.locator);
        ASSERT_TRUE(cache);
        // A plain pointer to the same object without a reference of its own, valid as long as
        // `cache` holds it.
        clocked = static_cast<ClockedDnsCache*>(cache.get());
        ASSERT_EQ(cache->WrapForwardResolver(&resolver, forward.Ref()), orx::sOk);
        ASSERT_EQ(cache->WrapReverseResolver(&resolver, reverse.Ref()), orx::sOk);
    }
    void TearDown() override
    {
        // The wrappers end before the cache, and everything ends before the counts are checked; a
        // reference left anywhere would show up below.
        forward.reset();
        reverse.reset();
        clocked = nullptr;
        cache.reset();
        EXPECT_EQ(resolver.refs(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        services.ExpectAllReleased();
    }

    orx::result_t Resolve(const std::string& host, netloom::DnsAddressTexts& out,
                          std::uint32_t max_results = 0)
    {
        // The limit counts the entries already in `out` as well. 0 means no limit.
        const DnsQueryOptions options{max_results, 0};
        return forward->Resolve(orx_test::Utf16(host), &options, out);
    }
    // The addresses of `host`, or the failure's code as the only text.
    std::vector<std::string> Answer(const std::string& host, std::uint32_t max_results = 0)
    {
        netloom::DnsAddressTexts out;
        const orx::result_t result = Resolve(host, out, max_results);
        // A positive code is no failure, so its addresses are returned like those of sOk.
        if (orx::Failed(result))
            return {std::to_string(result)};
        return Plain(out);
    }
    void Set(const DnsCacheSettings& settings)
    {
        ASSERT_EQ(orx::objptr_t<netloom::IDnsCacheSettings>(Settings())->SetSettings(&settings),
                  orx::sOk);
    }
    // The settings face of the cache, picked out of its several base interfaces by the cast. No
    // reference is added.
    netloom::IDnsCacheSettings* Settings()
    {
        return static_cast<netloom::IDnsCacheSettings*>(clocked);
    }
    // Returns the lines traced since the last call and empties the tracer, so a test can index the
    // lines of its latest query. Calling it twice in a row gives an empty list the second time.
    // Each line must have the info level.
    std::vector<std::string> TracedLines()
    {
        std::vector<std::string> lines;
        for (const orx_test::TracedLine& line : services.tracer.lines()) {
            EXPECT_EQ(line.level, orx::kTraceInfo) << line.text;
            lines.push_back(line.text);
        }
        services.tracer.clear();
        return lines;
    }

    orx_test::ModuleServices services;
    dns_test::ScriptedResolver resolver;
    orx::objptr_t<IDnsCache> cache;
    ClockedDnsCache* clocked = nullptr;
    orx::objptr_t<netloom::IDnsForwardResolver> forward;
    orx::objptr_t<netloom::IDnsReverseResolver> reverse;
};

// The ids are written as numbers rather than taken from the interfaces, so that a changed constant
// fails here. After 0 they are IDnsCache, IDnsCacheConstruct, IDnsCacheSettings and
// IDnsResolverEvents.
TEST_F(DnsCacheTest, AnswersItsFourInterfaces)
{
    for (orx::iid_t iid : {orx::iid_t{0}, orx::iid_t{0x4BC2DF50}, orx::iid_t{0x568DF0E9},
                           orx::iid_t{0xFE386C9D}, orx::iid_t{0x89D6A965}}) {
        void* face = nullptr;
        EXPECT_EQ(cache->QueryInterface(iid, &face), orx::sOk) << std::hex << iid;
        static_cast<orx::IObject*>(face)->Release();
    }
    void* face = &services;
    EXPECT_EQ(cache->QueryInterface(netloom::IDnsForwardResolver::interface_id, &face),
              orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
}

TEST_F(DnsCacheTest, SettingsReadBackAsGivenZerosIncluded)
{
    // Filled with ones, so that a zero read back was really written by the cache.
    DnsCacheSettings read{1, 1, 1, 1};
    ASSERT_EQ(Settings()->GetSettings(&read), orx::sOk);
    // The lifetimes of a new cache: 24 hours for answers and one hour for failures, in ticks of
    // 100 ns.
    EXPECT_EQ(read.PositiveTtl, 864000000000);
    EXPECT_EQ(read.NegativeTtl, 36000000000);
    EXPECT_EQ(read.MaxForwardEntries, 0u);
    EXPECT_EQ(read.MaxReverseEntries, 0u);

    Set(DnsCacheSettings{0, 0, 0, 0});
    ASSERT_EQ(Settings()->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.PositiveTtl, 0);
    EXPECT_EQ(read.NegativeTtl, 0);

    // The negative value must come back as it went in: storing does not check or adjust the
    // settings.
    const DnsCacheSettings constructed{5, -6, 7, 8};
    orx::objptr_t<netloom::IDnsCacheConstruct> construct;
    ASSERT_EQ(cache->QueryInterface(netloom::IDnsCacheConstruct::interface_id,
                                    reinterpret_cast<void**>(construct.Ref())),
              orx::sOk);
    EXPECT_EQ(construct->Construct(&constructed), orx::sOk);
    ASSERT_EQ(Settings()->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.PositiveTtl, 5);
    EXPECT_EQ(read.NegativeTtl, -6);
    EXPECT_EQ(read.MaxForwardEntries, 7u);
    EXPECT_EQ(read.MaxReverseEntries, 8u);

    EXPECT_EQ(construct->Construct(nullptr), orx::eInvalidArg);
    EXPECT_EQ(Settings()->SetSettings(nullptr), orx::eInvalidArg);
    EXPECT_EQ(Settings()->GetSettings(nullptr), orx::eInvalidArg);
}

// A miss traces four lines and a hit three, and only the miss reaches the resolver. The temporary
// lifetime in the text is ten minutes: 600 s times 10,000,000 ticks.
TEST_F(DnsCacheTest, ARepeatedNameIsAnsweredWithoutTheResolver)
{
    resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1", "2001:db8::1"}});
    EXPECT_EQ(Answer("mail.example"), (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(TracedLines(),
              (std::vector<std::string>{
                  "dnscache\tforward resolution of mail.example",
                  "dnscache\tInternalResolve FindEntryOrInsertTemporary with temporary "
                  "TTL=6000000000",
                  "dnscache\tnot found in cache - query resolver",
                  "dnscache\tsucceeded forward resolution of mail.example"}));
    EXPECT_EQ(Answer("mail.example"), (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(TracedLines(),
              (std::vector<std::string>{
                  "dnscache\tforward resolution of mail.example",
                  "dnscache\tInternalResolve FindEntryOrInsertTemporary with temporary "
                  "TTL=6000000000",
                  "dnscache\tfound in cache"}));
    EXPECT_EQ(resolver.queries(), 1);
}

TEST_F(DnsCacheTest, AFailureIsKeptForTheNegativeLifetime)
{
    resolver.Answer("gone.example", ScriptedAnswer{orx::eUnspecifiedError, {}});
    EXPECT_EQ(Answer("gone.example"), std::vector<std::string>{std::to_string(orx::eUnspecifiedError)});
    EXPECT_EQ(TracedLines().back(), "dnscache\tfailed forward resolution of gone.example");
    // One tick before the failure can expire at the earliest.
    clocked->Advance(kHour - 1);
    // The first caller got the resolver's own code; a kept failure answers eNotFound instead,
    // whatever that code was.
    EXPECT_EQ(Answer("gone.example"), std::vector<std::string>{std::to_string(orx::eNotFound)});
    EXPECT_EQ(TracedLines().back(), "dnscache\tfound in cache - wasn`t resolved");
    EXPECT_EQ(resolver.queries(), 1);
    // Brings the time since the failure to one hour plus 65537 ticks, beyond the lifetime and
    // whatever the stamp added to it.
    clocked->Advance(1 + kPastAnyStamp);
    resolver.Answer("gone.example", ScriptedAnswer{orx::sOk, {"192.0.2.3"}});
    EXPECT_EQ(Answer("gone.example"), std::vector<std::string>{"192.0.2.3"});
    EXPECT_EQ(resolver.queries(), 2);
}

// Watches both default lifetimes on one clock: the failure ends after one hour, the answer after
// 24. Being asked in between must not prolong either of them.
TEST_F(DnsCacheTest, ZeroLifetimesMeanTheDefaults)
{
    Set(DnsCacheSettings{0, 0, 0, 0});
    resolver.Answer("kept.example", ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    resolver.Answer("failed.example", ScriptedAnswer{orx::eUnspecifiedError, {}});
    Answer("kept.example");
    Answer("failed.example");
    // The second line of the first query made above.
    EXPECT_NE(TracedLines()[1].find("with temporary TTL=6000000000"), std::string::npos);
    clocked->Advance(kHour - 1);
    Answer("failed.example");
    EXPECT_EQ(resolver.queries_of("failed.example"), 1);
    // The hit a moment ago did not renew the entry, so it expires counted from the time it was
    // stored.
    clocked->Advance(1 + kPastAnyStamp);
    Answer("failed.example");
    EXPECT_EQ(resolver.queries_of("failed.example"), 2);
    // The clock stood at 1 h + 65537 ticks after the first queries. This adds 23 h - 65538, which
    // makes 24 h - 1 tick, the last moment at which the answer must still be kept.
    clocked->Advance(24 * kHour - kHour - kPastAnyStamp - 1);
    Answer("kept.example");
    EXPECT_EQ(resolver.queries_of("kept.example"), 1);
    clocked->Advance(1 + kPastAnyStamp);
    Answer("kept.example");
    EXPECT_EQ(resolver.queries_of("kept.example"), 2);

    // A query holds its name for ten minutes, whatever the lifetimes of answers.
    for (const DnsCacheSettings& settings :
         {DnsCacheSettings{0, 2 * kHour, 0, 0}, DnsCacheSettings{1, 1, 0, 0}}) {
        Set(settings);
        // Drops the lines of the previous round, so that index 1 below is this query's. That line
        // comes before the cache says whether it found the name, so it is there for a hit and a
        // miss alike.
        services.tracer.clear();
        Answer("other.example");
        EXPECT_EQ(TracedLines()[1],
                  "dnscache\tInternalResolve FindEntryOrInsertTemporary with temporary "
                  "TTL=6000000000");
    }
}

// Plays several callers in one thread by calling the event interface directly. The first is told
// to query and does not report. The later ones must wait and time out until the hold of ten
// minutes is over, and then one of them takes the query over.
TEST_F(DnsCacheTest, AQueryHoldsItsNameForTenMinutesWhateverItsCallersTimeOuts)
{
    // Ten minutes in ticks of 100 ns, the temporary lifetime seen in the traces.
    constexpr std::int64_t kHold = 6000000000;
    // The face through which caching resolvers offer and report their queries.
    netloom::IDnsResolverEvents* events = clocked;
    // Callers that wait 5 ms; the first one is told to query and never reports, as a caller
    // that hangs or died would.
    const DnsRequestInfo info{0, 0, 5};
    const orx::string_t host = orx_test::Utf16("stuck.example");
    netloom::DnsAddressTexts out;
    ASSERT_EQ(events->OnForwardStarted(host, &info, out), orx::eNotMatched);
    // Every reading of the clock moves it on by 1 ms, so that a wait ends.
    clocked->StepEachReading(10000);
    // Past their own time-outs, later callers still leave the query to the first: they wait
    // for it and give up, and none of them queries as well.
    EXPECT_EQ(events->OnForwardStarted(host, &info, out), orx::eOperationTimeout);
    // Leaves one second of the hold. The waits also moved the clock, by about a millisecond for
    // each reading, and that has to stay within this second.
    clocked->Advance(kHold - 10000000);
    EXPECT_EQ(events->OnForwardStarted(host, &info, out), orx::eOperationTimeout);
    // After ten minutes, not after a day, the query is taken for lost and the next caller
    // queries.
    clocked->Advance(10000000 + kPastAnyStamp);
    EXPECT_EQ(events->OnForwardStarted(host, &info, out), orx::eNotMatched);
    // Neither the time-outs nor the permissions to query may put anything into the caller's
    // vector.
    EXPECT_TRUE(out.empty());
}

TEST_F(DnsCacheTest, AListCutAtItsLimitIsAskedForAgainWhenMoreIsWanted)
{
    for (const char* name : {"a.example", "b.example", "c.example"})
        resolver.Answer(name, ScriptedAnswer{orx::sOk, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}});
    resolver.Answer("one.example", ScriptedAnswer{orx::sOk, {"192.0.2.9"}});
    // Each name is first asked for with the limit 2, then with `later_limit`. `queries` is the
    // resolver's total for the name after both, so 2 means that the cached list was not good
    // enough.
    struct Case {
        const char* name;
        std::uint32_t later_limit;
        int queries;
        std::vector<std::string> later_answer;
    };
    // A cached list as long as its limit may have been cut, so it serves later queries of up to
    // that limit. Stored with limit 2, it cannot answer for 3 or for no limit (0), but it can for
    // 1.
    const std::vector<Case> cases = {
        {"a.example", 0, 2, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        {"b.example", 3, 2, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        // Answered from the cache, within the later query's own limit.
        {"c.example", 1, 1, {"192.0.2.1"}},
        // A list shorter than its limit was not cut.
        {"one.example", 0, 1, {"192.0.2.9"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(c.name, 2).size(), c.name == std::string("one.example") ? 1u : 2u);
        EXPECT_EQ(Answer(c.name, c.later_limit), c.later_answer) << c.name;
        EXPECT_EQ(resolver.queries_of(c.name), c.queries) << c.name;
    }
    // The list that the later query stored is whole: a query without limit is answered by it.
    EXPECT_EQ(Answer("a.example"), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
    EXPECT_EQ(resolver.queries_of("a.example"), 2);
}

TEST_F(DnsCacheTest, AHitComesAfterTheCallersEntriesWithinItsLimit)
{
    resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1", "192.0.2.2"}});
    // An entry that is not an address of the name. If the cache took over the caller's whole
    // vector, it would turn up in the next answer.
    netloom::DnsAddressTexts first = Addresses({"198.51.100.7"});
    ASSERT_EQ(Resolve("mail.example", first), orx::sOk);
    netloom::DnsAddressTexts plain;
    ASSERT_EQ(Resolve("mail.example", plain), orx::sOk);
    // Only the name's own addresses were kept.
    EXPECT_EQ(Plain(plain), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    // Two entries held and a limit of 3 leave room for just the first of the two cached addresses.
    netloom::DnsAddressTexts held = Addresses({"x", "y"});
    ASSERT_EQ(Resolve("mail.example", held, 3), orx::sOk);
    EXPECT_EQ(Plain(held), (std::vector<std::string>{"x", "y", "192.0.2.1"}));
    EXPECT_EQ(resolver.queries(), 1);
}

// Shows what makes two queries the same. Names and address texts are compared as written, without
// folding case or normalizing addresses, and of the flag only whether it is zero counts.
TEST_F(DnsCacheTest, KeysAreExactNamesAndTheReverseFlag)
{
    resolver.Answer("Mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.2"}});
    EXPECT_EQ(Answer("Mail.example"), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(Answer("mail.example"), std::vector<std::string>{"192.0.2.2"});
    // The third query is a hit on the first entry, so there are two resolver queries for two
    // spellings.
    EXPECT_EQ(Answer("Mail.example"), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(resolver.queries(), 2);

    resolver.Answer("::1", ScriptedAnswer{orx::sOk, {"localhost"}});
    resolver.Answer("0:0:0:0:0:0:0:1", ScriptedAnswer{orx::sOk, {"localhost"}});
    const DnsQueryOptions unflagged{0, 0};
    const DnsQueryOptions flagged{0, 1};
    const DnsQueryOptions other_flag{0, 9};
    netloom::DnsHostNames names;
    // The flags 0, 1, 9 and 0 need two queries: 1 and 9 share an entry, and the last lookup finds
    // that of the first.
    for (const DnsQueryOptions* options : {&unflagged, &flagged, &other_flag, &unflagged})
        EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("::1"), options, names), orx::sOk);
    EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("0:0:0:0:0:0:0:1"), nullptr, names),
              orx::sOk);
    EXPECT_EQ(resolver.queries_of("::1"), 2);
    EXPECT_EQ(resolver.queries_of("0:0:0:0:0:0:0:1"), 1);
    EXPECT_EQ(names.size(), 5u);
    // Two entries for "::1", by flag, and one for its long spelling, which is another key although
    // it is the same address.
    EXPECT_EQ(clocked->reverse_entries(), 3u);
    EXPECT_EQ(clocked->forward_entries(), 2u);
}

// Fills the forward store with n1 to n5 under one limit, sets another, and may add n6. Entries
// leave in the order of their expiry, which here is the order in which they were stored.
TEST_F(DnsCacheTest, TheLimitEvictsTheEntriesThatExpireFirst)
{
    // `cached` is asked in its given order and `gone` last; `entries_then` is checked right after
    // the second limit is set, `entries_at_end` after n6.
    struct Case {
        std::uint32_t limit_while_filling;
        std::uint32_t limit_then;
        std::uint32_t entries_then;
        bool new_name;
        std::uint32_t entries_at_end;
        // The names n1, n2, ... answered from the cache, and one that is not.
        std::vector<int> cached;
        int gone;
    };
    // In the first case the limit 2 applies during filling, so n5 and n4 are left. In the second,
    // 3 out of five stay: n5, n4 and n3. In the third the same three stay, and n6 then pushes n3
    // out.
    const std::vector<Case> cases = {
        // Unexpired, n1 still goes first.
        {2, 2, 2, false, 2, {5, 4}, 3},
        // A lower limit keeps the entries that expire last.
        {10, 3, 3, false, 3, {5, 4, 3}, 2},
        // 0 is the default limit: one below the entries held keeps those that expire last,
        // and a new name then evicts the first of them.
        {0, 3, 3, true, 3, {6, 5, 4}, 3},
    };
    for (int i = 1; i <= 6; ++i)
        resolver.Answer("n" + std::to_string(i), ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    // Tells a hit by the resolver's count standing still. A miss stores the name and so evicts
    // another, which is why the missing name is tried only after the ones expected to be there.
    const auto cached = [&](int i) {
        const int before = resolver.queries();
        Answer("n" + std::to_string(i));
        return resolver.queries() == before;
    };
    for (const Case& c : cases) {
        // The cases use the same names, so answers of the previous case would count as hits.
        cache->Clear();
        Set(DnsCacheSettings{0, 0, c.limit_while_filling, 0});
        for (int i = 1; i <= 5; ++i) {
            Answer("n" + std::to_string(i));
            // A tenth of a second between names, more than the 65537 ticks that bound what a stamp
            // adds, so each name is certain to expire after the one before it.
            clocked->Advance(1000000);
        }
        Set(DnsCacheSettings{0, 0, c.limit_then, 0});
        EXPECT_EQ(clocked->forward_entries(), c.entries_then);
        if (c.new_name)
            Answer("n6");
        EXPECT_EQ(clocked->forward_entries(), c.entries_at_end);
        for (int i : c.cached)
            EXPECT_TRUE(cached(i)) << i;
        EXPECT_FALSE(cached(c.gone));
    }
}

TEST_F(DnsCacheTest, AFullStoreMakesRoomWithAnsweredEntriesNeverWithARunningQuery)
{
    // A running query's entry expires long before an answer's: it is still the one kept.
    netloom::IDnsResolverEvents* events = clocked;
    // No result limit, flag 0 and no time-out, for calls that are not expected to wait.
    const DnsRequestInfo info{0, 0, 0};
    const auto name = [](const std::string& text) { return orx_test::Utf16(text); };
    // The first half of a caching resolver's query. When it gives eNotMatched, the cache holds an
    // entry in progress until succeeded or OnForwardFailed ends it.
    const auto started = [&](const std::string& host) {
        netloom::DnsAddressTexts out;
        return events->OnForwardStarted(name(host), &info, out);
    };
    const auto succeeded = [&](const std::string& host) {
        return events->OnForwardSucceeded(name(host), &info, Addresses({"192.0.2.1"}));
    };
    // True only for a hit with the stored address. For a name that is not there it starts a query
    // and leaves an entry in progress.
    const auto answered = [&](const std::string& host) {
        netloom::DnsAddressTexts out;
        return events->OnForwardStarted(name(host), &info, out) == orx::sOk &&
               Plain(out) == std::vector<std::string>{"192.0.2.1"};
    };

    // Room for two: one answer that lasts a day and one running query with a hold of ten minutes.
    // By expiry alone the query would be evicted first.
    Set(DnsCacheSettings{0, 0, 2, 0});
    ASSERT_EQ(started("answered.example"), orx::eNotMatched);
    ASSERT_EQ(succeeded("answered.example"), orx::sOk);
    ASSERT_EQ(started("running.example"), orx::eNotMatched);
    // A new name evicts the answered entry.
    ASSERT_EQ(started("new.example"), orx::eNotMatched);
    EXPECT_EQ(clocked->forward_entries(), 2u);
    ASSERT_EQ(succeeded("running.example"), orx::sOk);
    EXPECT_TRUE(answered("running.example"));
    // The answered entry made way for new.example, so its name has to be queried again.
    EXPECT_EQ(started("answered.example"), orx::eNotMatched);

    // With every entry in progress the store goes over its maximum, and comes back to it as the
    // queries end, keeping the answers just stored.
    cache->Clear();
    Set(DnsCacheSettings{0, 0, 1, 0});
    for (const char* host : {"a.example", "b.example", "c.example"})
        ASSERT_EQ(started(host), orx::eNotMatched) << host;
    EXPECT_EQ(clocked->forward_entries(), 3u);
    // A lower maximum evicts no query either.
    Set(DnsCacheSettings{0, 0, 1, 0});
    EXPECT_EQ(clocked->forward_entries(), 3u);
    // The store is still over its maximum of 1, yet the answer just stored is spared, and the
    // other two entries are running queries: nothing can be evicted and the count stays 3.
    ASSERT_EQ(succeeded("a.example"), orx::sOk);
    EXPECT_EQ(clocked->forward_entries(), 3u);
    EXPECT_TRUE(answered("a.example"));
    ASSERT_EQ(events->OnForwardFailed(name("b.example"), &info), orx::sOk);
    // The answer of a.example goes now. What stays is the failure just stored for b.example and
    // the running query of c.example.
    EXPECT_EQ(clocked->forward_entries(), 2u);
    netloom::DnsAddressTexts out;
    EXPECT_EQ(events->OnForwardStarted(name("b.example"), &info, out), orx::eNotFound);
    ASSERT_EQ(succeeded("c.example"), orx::sOk);
    // The last query has ended, so b.example can go too and the store is back at its maximum of 1.
    EXPECT_EQ(clocked->forward_entries(), 1u);
    EXPECT_TRUE(answered("c.example"));
}

// The clock stands still while 30 entries are stored, so none of them expires early although they
// live for only 1000 ticks. After an hour all 30 are expired.
TEST_F(DnsCacheTest, ANewNameTakesOneExpiredEntryOverAndPurgesTwentyMore)
{
    Set(DnsCacheSettings{1000, 0, 0, 0});
    for (int i = 0; i < 30; ++i) {
        resolver.Answer("e" + std::to_string(i), ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
        Answer("e" + std::to_string(i));
    }
    EXPECT_EQ(clocked->forward_entries(), 30u);
    clocked->Advance(kHour);
    resolver.Answer("new.example", ScriptedAnswer{orx::sOk, {"192.0.2.2"}});
    Answer("new.example");
    // The new name reuses one of the 30 entries, which keeps the count at 30, and the purge of 20
    // brings it to 10: nine expired entries and the new one.
    EXPECT_EQ(clocked->forward_entries(), 10u);
}

TEST_F(DnsCacheTest, ExpiredEntriesOfNamesNobodyAsksForAgainGoAsTheCacheIsUsed)
{
    Set(DnsCacheSettings{1000, 0, 0, 0});
    for (int i = 0; i < 45; ++i) {
        resolver.Answer("e" + std::to_string(i), ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
        Answer("e" + std::to_string(i));
    }
    // Back to the default lifetimes, so that live.example outlasts the test. The 45 entries stored
    // before keep their short expiry, because a lifetime is applied when an entry is stamped.
    Set(DnsCacheSettings{0, 0, 0, 0});
    clocked->Advance(kHour);
    resolver.Answer("live.example", ScriptedAnswer{orx::sOk, {"192.0.2.2"}});
    // A new name takes one expired entry over and removes twenty more, and so does every
    // later query, answered from the cache or not.
    Answer("live.example");
    // Of 45 expired entries one is reused and 20 are removed, which leaves 24 and live.example.
    // The next two queries remove 20 and then the last 4, so the counts go 25, 5, 1.
    EXPECT_EQ(clocked->forward_entries(), 25u);
    EXPECT_EQ(Answer("live.example"), std::vector<std::string>{"192.0.2.2"});
    EXPECT_EQ(clocked->forward_entries(), 5u);
    EXPECT_EQ(Answer("live.example"), std::vector<std::string>{"192.0.2.2"});
    EXPECT_EQ(clocked->forward_entries(), 1u);
    EXPECT_EQ(resolver.queries_of("live.example"), 1);
}

TEST_F(DnsCacheTest, WithoutAMaximumAStoreHoldsTheDefaultNumberOfNames)
{
    // Names that are asked for once each, answered and never asked for again; their traces are
    // not what is tested.
    services.tracer.SetLevel(orx::kTraceError);
    netloom::IDnsResolverEvents* events = clocked;
    const DnsRequestInfo info{0, 0, 0};
    const auto name = [](std::uint32_t i) {
        return orx_test::Utf16("n" + std::to_string(i) + ".example");
    };
    const netloom::DnsAddressTexts answer = Addresses({"192.0.2.1"});
    // Runs up to and including the maximum, so one name more than fits is stored and exactly one
    // has to go. The clock does not move here: the lifetimes are equal, and the test relies on the
    // earliest stored entry still counting as the first to expire.
    for (std::uint32_t i = 0; i <= netloom::kDefaultMaxDnsEntries; ++i) {
        netloom::DnsAddressTexts out;
        ASSERT_EQ(events->OnForwardStarted(name(i), &info, out), orx::eNotMatched);
        ASSERT_EQ(events->OnForwardSucceeded(name(i), &info, answer), orx::sOk);
    }
    EXPECT_EQ(clocked->forward_entries(), netloom::kDefaultMaxDnsEntries);
    // The one that expires first went; the others are answered.
    for (std::uint32_t i : {netloom::kDefaultMaxDnsEntries, 1u}) {
        netloom::DnsAddressTexts out;
        EXPECT_EQ(events->OnForwardStarted(name(i), &info, out), orx::sOk) << i;
    }
    netloom::DnsAddressTexts out;
    EXPECT_EQ(events->OnForwardStarted(name(0), &info, out), orx::eNotMatched);
}

// Fills both stores, clears them, and then checks that the settings given before are still in
// force.
TEST_F(DnsCacheTest, ClearForgetsEveryAnswerAndKeepsTheSettings)
{
    resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    resolver.Answer("192.0.2.1", ScriptedAnswer{orx::sOk, {"mail.example"}});
    Set(DnsCacheSettings{kHour, kHour, 5, 6});
    Answer("mail.example");
    netloom::DnsHostNames names;
    reverse->ReverseLookup(orx::string8_t("192.0.2.1"), nullptr, names);
    EXPECT_EQ(cache->Clear(), orx::sOk);
    EXPECT_EQ(clocked->forward_entries(), 0u);
    EXPECT_EQ(clocked->reverse_entries(), 0u);
    DnsCacheSettings read{};
    Settings()->GetSettings(&read);
    EXPECT_EQ(read.MaxReverseEntries, 6u);
    Answer("mail.example");
    // One forward and one reverse query before Clear, and the forward one again after it.
    EXPECT_EQ(resolver.queries(), 3);
}

// The cache keeps only that a name failed, not why: the first caller sees the exception as
// eOutOfMemory, the next one gets eNotFound. The answer with a positive code is kept like any
// other.
TEST_F(DnsCacheTest, FailuresOfEveryKindAreKeptAsNotResolved)
{
    // A positive code is an answer; an exception is a failure that still reports.
    resolver.Answer("positive.example", ScriptedAnswer{orx::sFalse, {"192.0.2.1"}});
    resolver.Answer("throws.example", ScriptedAnswer{orx::sOk, {}, true});
    EXPECT_EQ(Answer("positive.example"), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(Answer("positive.example"), std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(Answer("throws.example"), std::vector<std::string>{std::to_string(orx::eOutOfMemory)});
    EXPECT_EQ(Answer("throws.example"), std::vector<std::string>{std::to_string(orx::eNotFound)});
    // One query for each name; the repeated questions were answered from the cache.
    EXPECT_EQ(resolver.queries(), 2);
}

TEST_F(DnsCacheTest, ReverseQueriesTraceTheirOwnTexts)
{
    resolver.Answer("192.0.2.1", ScriptedAnswer{orx::sOk, {"bücher.example"}});
    resolver.Answer("192.0.2.2", ScriptedAnswer{orx::eUnspecifiedError, {}});
    netloom::DnsHostNames names;
    EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.1"), nullptr, names), orx::sOk);
    EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.2"), nullptr, names),
              orx::eUnspecifiedError);
    EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.1"), nullptr, names), orx::sOk);
    const std::vector<std::string> lines = TracedLines();
    // Four lines for the answered lookup (0 to 3), four for the failed one (4 to 7) and three for
    // the hit (8 to 10).
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "dnscache\treverse lookup of 192.0.2.1");
    EXPECT_EQ(lines[3], "dnscache\tsucceeded reverse lookup of 192.0.2.1");
    EXPECT_EQ(lines[4], "dnscache\treverse lookup of 192.0.2.2");
    EXPECT_EQ(lines[7], "dnscache\tfailed reverse lookup of 192.0.2.2");
    EXPECT_EQ(lines[10], "dnscache\tfound in cache");
    // The failed lookup in between added nothing, and the name outside ASCII came back from the
    // cache unchanged.
    EXPECT_EQ(Plain(names), (std::vector<std::string>{"bücher.example", "bücher.example"}));
}

// A report can arrive for a name whose entry is already gone, for instance after Clear. The cache
// accepts it with sOk but makes no entry, since only a started call does that. Without a request
// record each of the six calls is refused.
TEST_F(DnsCacheTest, ReportsWithoutAnEntryStoreNothing)
{
    // The face through which caching resolvers offer and report their queries.
    netloom::IDnsResolverEvents* events = clocked;
    const DnsRequestInfo info{0, 0, 0};
    const orx::string_t host = orx_test::Utf16("never.example");
    const orx::string8_t address("192.0.2.1");
    EXPECT_EQ(events->OnForwardSucceeded(host, &info, Addresses({"192.0.2.1"})), orx::sOk);
    EXPECT_EQ(events->OnForwardFailed(host, &info), orx::sOk);
    EXPECT_EQ(events->OnReverseSucceeded(address, &info, netloom::DnsHostNames()), orx::sOk);
    EXPECT_EQ(events->OnReverseFailed(address, &info), orx::sOk);
    EXPECT_EQ(clocked->forward_entries(), 0u);
    EXPECT_EQ(clocked->reverse_entries(), 0u);

    netloom::DnsAddressTexts addresses;
    netloom::DnsHostNames names;
    EXPECT_EQ(events->OnForwardStarted(host, nullptr, addresses), orx::eInvalidArg);
    EXPECT_EQ(events->OnReverseStarted(address, nullptr, names), orx::eInvalidArg);
    EXPECT_EQ(events->OnForwardSucceeded(host, nullptr, addresses), orx::eInvalidArg);
    EXPECT_EQ(events->OnReverseSucceeded(address, nullptr, names), orx::eInvalidArg);
    EXPECT_EQ(events->OnForwardFailed(host, nullptr), orx::eInvalidArg);
    EXPECT_EQ(events->OnReverseFailed(address, nullptr), orx::eInvalidArg);
}

TEST_F(DnsCacheTest, LifetimesAtTheEndsOfTheirRangeNeitherWrapNorKeepStaleAnswers)
{
    resolver.Answer("long.example", ScriptedAnswer{orx::sOk, {"192.0.2.1"}});
    // Added to the current time, this lifetime exceeds the range of 64 bits. A sum that wrapped
    // round would lie in the past and the entry would count as expired at once.
    Set(DnsCacheSettings{std::numeric_limits<std::int64_t>::max(), 0, 0, 0});
    Answer("long.example");
    // A thousand days later the answer must still come from the cache, so the count below stays 1.
    clocked->Advance(1000 * 24 * kHour);
    Answer("long.example");
    EXPECT_EQ(resolver.queries(), 1);

    // A negative lifetime keeps nothing.
    Set(DnsCacheSettings{std::numeric_limits<std::int64_t>::min(), 0, 0, 0});
    resolver.Answer("short.example", ScriptedAnswer{orx::sOk, {"192.0.2.2"}});
    Answer("short.example");
    Answer("short.example");
    EXPECT_EQ(resolver.queries_of("short.example"), 2);
}

// Creation fails in two places, first when the condition variable is set up and then at the first
// allocation. In both cases the caller gets eOutOfMemory, and no object, memory block or service
// reference may be left over.
TEST(DnsCacheCreation, ACacheWithoutItsConditionVariableIsNotMade)
{
    orx_test::ModuleServices services;
    orx_test::FailPthreadCall(orx_test::PthreadCall::CondInit, ENOMEM);
    void* made = &services;
    EXPECT_EQ(orx_test::CreateByFactory<netloom::DnsCache>(&services.locator, 0, &made),
              orx::eOutOfMemory);
    // Found at position 0, so the message about the failed construction is the first thing traced.
    EXPECT_EQ(services.tracer.joined().find("Failed to construct object; result = "), 0u);
    services.allocator.FailAllocAt(1);
    EXPECT_EQ(orx_test::CreateByFactory<netloom::DnsCache>(&services.locator, 0, &made),
              orx::eOutOfMemory);
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    services.ExpectAllReleased();
}

}  // namespace
