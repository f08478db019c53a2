// The reputation engine as its host meets it: librepscope opened by its file name, the engine
// made through the module's factory and used through IReputationEngine, with a cloud client
// facade double in the locator that keeps the requests and answers programmed packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "records/reputation_records.h"
#include "repscope/reputation_engine.h"
#include "reputation_test_support.h"
#include "test_paths.h"

namespace {

using hvn::ResponseAnswer;
using orx::objptr_t;
using repscope::ApplicationInfo;
using repscope::IReputationEngine;
using repscope::ReputationRequestItem;
using repscope_test::QueriesOf;
using repscope_test::ReputationAnswer;

// Codes with the top bit set are the failures and are negative as signed 32-bit numbers: kBadData,
// 0xA1210005, shows up in a trace as -1591672827. kCloudTimeout has that bit clear, so a host that
// only looks for failure codes takes a cloud timeout for a success and has to look at the verdict
// too.
constexpr orx::result_t kOk = static_cast<orx::result_t>(0x21210000u);
constexpr orx::result_t kCloudTimeout = static_cast<orx::result_t>(0x21210001u);
constexpr orx::result_t kNotInitialized = static_cast<orx::result_t>(0xA1210002u);
constexpr orx::result_t kBadData = static_cast<orx::result_t>(0xA1210005u);

// What the SDK's IP reputation client passes.
ApplicationInfo SdkApplicationInfo(bool send_statistics = false)
{
    ApplicationInfo info;
    const std::uint32_t words[8] = {54945, 0, 6, 0, 0, 0, 313, 0};
    std::copy(std::begin(words), std::end(words), info.words);
    // The flag decides what a successful Check returns: kOk without statistics, the statistics
    // step's plain 0 with them.
    info.sendStatistics = send_statistics;
    return info;
}

// An item as a test writes it in a brace list. Type 1 goes to the IP parser, type 4 to neither
// parser, and the other types used here (0, 2 and 3) to the domain parser.
struct Item {
    std::uint32_t type;
    std::string text;
};

orx::vector_t<ReputationRequestItem> Items(const std::vector<Item>& items)
{
    orx::vector_t<ReputationRequestItem> list;
    for (const Item& item : items) {
        ReputationRequestItem made;
        made.type = item.type;
        made.text.assign(item.text.data(), static_cast<orx::string8_t::size_type>(item.text.size()));
        list.push_back(made);
    }
    return list;
}

// Fixture for one engine per test. The facade double is a member, so it outlives the engine that
// holds a reference to it, and a test can read the recorded requests after the check.
class ReputationEngineModule : public orx_test::ModuleTest {
protected:
    ReputationEngineModule() : ModuleTest(test_paths::kRepscopeModule, 0x479496BA) {}

    void TearDown() override
    {
        // The engine goes first because it holds a reference to the facade. Only then does a count
        // of zero show that neither the engine nor one of its checks kept a reference.
        engine_.reset();
        locator.Forget(hvn_facade::IHvnClientFacade::interface_id);
        EXPECT_EQ(facade.refs(), 0u);
        ModuleTest::TearDown();
    }

    // An engine initialised with the facade double.
    IReputationEngine& Engine(const ApplicationInfo& info = SdkApplicationInfo())
    {
        // Init, not creation, looks the facade up in the locator, so it has to be provided before
        // Init runs.
        locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
        engine_ = Create<IReputationEngine>();
        // The function returns a reference, and the ASSERT macros only compile in functions that
        // return void, hence EXPECT here.
        EXPECT_TRUE(engine_);
        EXPECT_EQ(engine_->Init(&info), kOk);
        return *engine_;
    }

    orx::result_t Check(const std::vector<Item>& items, std::int32_t* verdict,
                        std::uint32_t timeout = 6000)
    {
        // The engine gets a pointer to this local list, which lives until Check has returned.
        // Check works on engine_, so a test has to set that first, through Engine() or by hand.
        const orx::vector_t<ReputationRequestItem> list = Items(items);
        return engine_->Check(&list, timeout, verdict);
    }

    // The queries of the one request the facade received.
    std::vector<std::string> SentQueries()
    {
        const auto calls = facade.calls();
        // Anything but exactly one request is reported as a failure, and the early return keeps
        // calls[0] from being read on an empty list. A test that sends several requests has to
        // clear the recorded calls in between.
        if (calls.size() != 1) {
            ADD_FAILURE() << calls.size() << " requests";
            return {};
        }
        return QueriesOf(calls[0].request);
    }

    repscope_test::RecordingFacade facade;
    objptr_t<IReputationEngine> engine_;
};

TEST_F(ReputationEngineModule, HandsOutOneFactoryForItsClassOnly)
{
    orx::IObjectFactory* first = nullptr;
    orx::IObjectFactory* second = nullptr;
    ASSERT_EQ(module.GetObjectFactory(&locator, 0x479496BA, &first), orx::sOk);
    // A null locator is enough to get the factory: it is one static object, and the locator is
    // first needed when an instance is created.
    ASSERT_EQ(module.GetObjectFactory(nullptr, 0x479496BA, &second), orx::sOk);
    EXPECT_EQ(first, second);
    ASSERT_NE(first, nullptr);
    // The static factory is not counted, and its references do nothing.
    EXPECT_EQ(module.CanUnload(), 0);
    void* face = nullptr;
    EXPECT_EQ(first->QueryInterface(0x80077A33, &face), orx::sOk);
    EXPECT_EQ(face, first);
    // The factory does not answer to the engine's interface id. The pointer still holds the
    // factory from the query before, so the null afterwards shows that a refused query clears it.
    EXPECT_EQ(first->QueryInterface(0xC99CD135, &face), orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
    first->Release();
    second->Release();

    // The refused ids are zero, the neighbour of the engine's class id, the engine's interface id
    // and the IP parser's class id. The last one is a class the module creates for itself but does
    // not hand out. The pointer starts out non-null so that its clearing can be seen.
    for (const orx::clsid_t other : {0u, 0x479496BBu, 0xC99CD135u, 0xE7722526u}) {
        orx::IObjectFactory* factory = first;
        EXPECT_EQ(module.GetObjectFactory(&locator, other, &factory), orx::eNotImplemented);
        EXPECT_EQ(factory, nullptr);
    }
}

TEST_F(ReputationEngineModule, CountsEveryEngineAndItsPartsUntilTheLastRelease)
{
    locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
    objptr_t<IReputationEngine> engine = Create<IReputationEngine>();
    ASSERT_TRUE(engine);
    // CanUnload answers 0 when no object is left and 1 while one lives, so zero is the answer that
    // permits unloading.
    EXPECT_EQ(module.CanUnload(), 1);
    const ApplicationInfo info = SdkApplicationInfo();
    ASSERT_EQ(engine->Init(&info), kOk);
    // The engine and its two parsers.
    EXPECT_EQ(allocator.live_blocks(), 3u);
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam));
    const orx::vector_t<ReputationRequestItem> items = Items({{1, "10.0.0.1"}});
    std::int32_t verdict = -1;
    EXPECT_EQ(engine->Check(&items, 6000, &verdict), kOk);
    // The check's helper is gone again.
    EXPECT_EQ(allocator.live_blocks(), 3u);
    void* primary = nullptr;
    // Interface id 0 gives the engine's primary interface. The query adds a reference, and without
    // the Release below the engine would survive the reset and the module would still count it.
    ASSERT_EQ(engine->QueryInterface(0, &primary), orx::sOk);
    EXPECT_EQ(primary, engine.get());
    static_cast<orx::IObject*>(primary)->Release();
    void* other = &verdict;
    // This is the parsers' interface id. The engine owns parsers but does not expose them, and the
    // refused query clears a pointer that was set before.
    EXPECT_EQ(engine->QueryInterface(0x880D785D, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
    engine.reset();
    EXPECT_EQ(module.CanUnload(), 0);
    // The locator still provides the facade at this point, so its entry does not count as a
    // reference and zero speaks for the engine alone.
    EXPECT_EQ(facade.refs(), 0u);
}

TEST_F(ReputationEngineModule, CreationWithoutTheLocatorsServicesFails)
{
    const objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    // The pointer starts with a stale value. Creation fails before there is an object that could
    // clear it, so ClearingObjectFactory has to do so first.
    void* engine = &locator;
    locator.Fail(orx::IAllocator::service_id, orx::eNoInterface);
    EXPECT_EQ(factory->CreateInstance(&locator, IReputationEngine::interface_id, &engine),
              orx::eNoInterface);
    EXPECT_EQ(engine, nullptr);
    // The allocator is put back before the tracer is taken away, so the second failure can only
    // come from the tracer.
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Fail(orx::ITracer::service_id, orx::eNoInterface);
    engine = &locator;
    EXPECT_TRUE(orx::Failed(factory->CreateInstance(&locator, IReputationEngine::interface_id, &engine)));
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(module.CanUnload(), 0);
    locator.Provide(orx::ITracer::service_id, &tracer);
}

TEST_F(ReputationEngineModule, InitWithoutTheFacadeFailsAndLeavesTheEngineUninitialised)
{
    engine_ = Create<IReputationEngine>();
    ASSERT_TRUE(engine_);
    const ApplicationInfo info = SdkApplicationInfo();
    EXPECT_EQ(engine_->Init(&info), kNotInitialized);
    EXPECT_NE(tracer.joined().find(
                  "InitExternalInterfaces can't get IHvnClientFacade from service locator\n"),
              std::string::npos);
    // No parsers were made.
    EXPECT_EQ(allocator.live_blocks(), 1u);
    // An engine that is not initialised returns before it writes the verdict, so 77 survives.
    // Failures later in a check set the verdict to 0 instead.
    std::int32_t verdict = 77;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kNotInitialized);
    EXPECT_EQ(verdict, 77);

    // With the facade a later Init succeeds.
    locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
    EXPECT_EQ(engine_->Init(&info), kOk);
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam));
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kOk);
    EXPECT_EQ(verdict, 3);
}

TEST_F(ReputationEngineModule, CheckBeforeInitLeavesTheVerdictAlone)
{
    // The facade is available here, so the refusal comes from the missing Init and not from a
    // missing service.
    locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
    engine_ = Create<IReputationEngine>();
    ASSERT_TRUE(engine_);
    std::int32_t verdict = 42;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kNotInitialized);
    EXPECT_EQ(verdict, 42);
    EXPECT_TRUE(facade.calls().empty());
}

TEST_F(ReputationEngineModule, ASecondInitChangesNothing)
{
    // The first information says "no statistics"; a second Init asking for them is ignored, so
    // a successful check still reports 0x21210000 and not the statistics step's 0.
    IReputationEngine& engine = Engine();
    const ApplicationInfo with_statistics = SdkApplicationInfo(true);
    EXPECT_EQ(engine.Init(&with_statistics), kOk);
    // Still the engine and two parsers: the second Init has not created another pair.
    EXPECT_EQ(allocator.live_blocks(), 3u);
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam));
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kOk);
}

TEST_F(ReputationEngineModule, WithStatisticsASuccessfulCheckReportsZero)
{
    Engine(SdkApplicationInfo(true));
    std::int32_t verdict = -1;
    facade.Answer(ReputationAnswer(ResponseAnswer::kProbableSpam));
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), orx::sOk);
    EXPECT_EQ(verdict, 4);
    // Without statistics this answer gives kCloudTimeout. With them the step's 0 replaces that
    // code as well, and only the verdict 0 tells the timeout from a real answer.
    facade.Answer(ReputationAnswer(ResponseAnswer::kServerTimeout));
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), orx::sOk);
    EXPECT_EQ(verdict, 0);
}

TEST_F(ReputationEngineModule, ItemsWithoutQueriesSendNothing)
{
    Engine();
    // Three ways to end up without a query: no items, only items of type 4, and an IPv4 item with
    // empty text, which neither parser accepts.
    for (const std::vector<Item>& items :
         {std::vector<Item>{}, std::vector<Item>{{4, "a@example.org"}, {4, "10.0.0.1"}},
          std::vector<Item>{{1, ""}}}) {
        tracer.clear();
        std::int32_t verdict = 55;
        EXPECT_EQ(Check(items, &verdict), kBadData);
        EXPECT_EQ(verdict, 0);
        EXPECT_NE(tracer.joined().find("Check Failed to parse any request\n"), std::string::npos);
        // A parser's traces start with "Parse", even the one for an item it rejects. The engine's
        // own message has a lower-case "parse", so it does not disturb this search.
        EXPECT_EQ(tracer.joined().find("Parse"), std::string::npos) << "no parser may run";
    }
    EXPECT_TRUE(facade.calls().empty());
}

struct QueryCase {
    std::vector<Item> items;
    std::vector<std::string> queries;
};

TEST_F(ReputationEngineModule, TurnsItemsIntoQueriesInTheirOrder)
{
    Engine();
    facade.Answer(ReputationAnswer(ResponseAnswer::kNotDetected));
    const QueryCase cases[] = {
        {{{1, "10.0.0.1"}}, {"1.0.0.10"}},
        {{{1, "192.0.2.10"}}, {"10.2.0.192"}},
        {{{1, "[192.0.2.10]"}}, {"10.2.0.192"}},
        {{{1, "255.255.255.255"}}, {"255.255.255.255"}},
        {{{1, "010.0.0.1"}}, {"1.0.0.10"}},
        {{{1, "[010.010.010.010]"}}, {"10.10.10.10"}},
        {{{2, "Name <a@example.org>"}}, {"example.org"}},
        {{{2, "a@example.org"}}, {"example.org"}},
        {{{3, "someone@mail.example.net"}}, {"mail.example.net"}},
        {{{2, "example.org"}}, {"example.org"}},
        {{{0, "no address here"}}, {"no address here"}},
        {{{1, "10.0.0.1"}, {2, "x@example.org"}, {4, "y@example.com"}, {1, "192.0.2.10"}},
         {"1.0.0.10", "example.org", "10.2.0.192"}},
    };
    for (const QueryCase& c : cases) {
        // The calls add up over the loop, so they are cleared to make exactly one request per case
        // provable.
        facade.ClearCalls();
        std::int32_t verdict = -1;
        EXPECT_EQ(Check(c.items, &verdict, 1234), kOk) << c.items[0].text;
        EXPECT_EQ(verdict, 6);
        const auto calls = facade.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].service, "zaf");
        EXPECT_EQ(calls[0].timeout, 1234u);
        EXPECT_EQ(QueriesOf(calls[0].request), c.queries) << c.items[0].text;
    }
}

TEST_F(ReputationEngineModule, TheRequestIsThePrefixAndOneReputationRequestPacket)
{
    Engine();
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}, {2, "a@b.example"}}, &verdict), kOk);
    const auto calls = facade.calls();
    ASSERT_EQ(calls.size(), 1u);
    // 01 00 00 FF; alternative 7, its length; p_Requests (1), its length; two strings.
    const std::vector<std::uint8_t> expected = {
        0x01, 0x00, 0x00, 0xFF, 0x07, 0x16, 0x01, 0x14, 0x02, 0x08, '1', '.', '0', '.', '0', '.',
        '1', '0', 0x09, 'b', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
    // The lengths nest. The strings take 1 + 8 and 1 + 9 bytes, and with the count 0x02 before
    // them that makes 20, or 0x14. The field number and that length add two more, which gives 22,
    // or 0x16, for the whole alternative. The four prefix bytes are in neither length.
    EXPECT_EQ(calls[0].request, expected);
}

// Text that only holds an address, or an address bigger than any octet, is no address: the
// check must not ask about another address than the one it was given.
TEST_F(ReputationEngineModule, RefusesTextsThatAreNotOneWholeAddress)
{
    Engine();
    for (const char* text : {"1.2.3.456", "1234.2.3.4", "999.1.1.1.1", "1.2.3.4.5", "1.2.3",
                             "x 10.0.0.1", "10.0.0.1 ", "[10.0.0.1", "10.0.0.1]", "[[10.0.0.1]]",
                             "10.0.0.1\n", "256.1.1.1", "-1.2.3.4", "no address"}) {
        tracer.clear();
        std::int32_t verdict = 9;
        EXPECT_EQ(Check({{1, text}}, &verdict), kBadData) << text;
        EXPECT_EQ(verdict, 0);
        EXPECT_NE(tracer.joined().find(std::string("Parse String ") + text + " didn't match with regex "),
                  std::string::npos)
            << tracer.joined();
    }
    // A zero byte ends nothing: the whole text still counts.
    std::int32_t verdict = 9;
    // The length 11 covers the eight characters of the address, the zero byte and ".5". A parser
    // that stopped at the zero byte would see a valid address and send it.
    EXPECT_EQ(Check({{1, std::string("10.0.0.1\0.5", 11)}}, &verdict), kBadData);
    EXPECT_TRUE(facade.calls().empty());
}

// A text longer than any address is no query, and costs no more than its length: one without
// "@" is never matched at all.
TEST_F(ReputationEngineModule, LeavesOutTextsLongerThanAnyAddress)
{
    Engine();
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam));
    // 1 << 17 is 131072 characters, far above both limits, 17 for an IPv4 item and 998 for a
    // mailbox item.
    const std::string long_text(1 << 17, 'a');
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{2, long_text}}, &verdict), kBadData);
    EXPECT_TRUE(facade.calls().empty());
    // An item that is too long is dropped without failing the check: the one good address is still
    // asked about. The "@" in the first text does not help it, as the length is tested before any
    // matching.
    EXPECT_EQ(Check({{2, long_text + "@example.org"}, {1, "10.0.0.1"}, {1, long_text}}, &verdict), kOk);
    EXPECT_EQ(verdict, 3);
    EXPECT_EQ(SentQueries(), (std::vector<std::string>{"1.0.0.10"}));
    EXPECT_NE(tracer.joined().find("Parse String of 131072 characters is too long for an address\n"),
              std::string::npos);
}

struct VerdictCase {
    std::int32_t answer;
    orx::result_t result;
    std::int32_t verdict;
};

TEST_F(ReputationEngineModule, MapsTheAnswersVerdict)
{
    Engine();
    // Trusted and not detected share verdict 6. A server timeout is no failure code but leaves the
    // verdict at 0, while the answers that map to nothing give kBadData, also with verdict 0.
    const VerdictCase cases[] = {
        {ResponseAnswer::kSpam, kOk, 3},
        {ResponseAnswer::kProbableSpam, kOk, 4},
        {ResponseAnswer::kTrusted, kOk, 6},
        {ResponseAnswer::kNotDetected, kOk, 6},
        {ResponseAnswer::kServerTimeout, kCloudTimeout, 0},
        {ResponseAnswer::kNone, kBadData, 0},
        {ResponseAnswer::kServerError, kBadData, 0},
        {hvn::ChoiceRecord::kEmpty, kBadData, 0},
    };
    for (const VerdictCase& c : cases) {
        tracer.clear();
        facade.Answer(ReputationAnswer(c.answer));
        std::int32_t verdict = -1;
        EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), c.result) << c.answer;
        EXPECT_EQ(verdict, c.verdict) << c.answer;
        if (c.result == kBadData) {
            // Converting the answer, reading the packet and the check itself each trace their
            // part, in this order. The number at the end is kBadData printed as a signed value.
            const std::string expected = "ConvertResponseToVerdict unspecified cloud verdict " +
                                         std::to_string(c.answer) +
                                         "\n Can't get reputation verdict from packet\n"
                                         "Check Failed to extract verdict from response -1591672827\n";
            EXPECT_NE(tracer.joined().find(expected), std::string::npos) << c.answer << "\n" << tracer.joined();
        }
    }
}

// An overall code of an alternative that the answer record does not know, with its length
// and value, decodes but gives no verdict.
TEST_F(ReputationEngineModule, AnUnknownOverallCodeGivesNoVerdict)
{
    Engine();
    // 0x06 counts the bytes after it. The unknown code 9 brings its own length, 3, so the decoder
    // can step over its value and finish the packet; the code is then refused when it is turned
    // into a verdict.
    facade.Answer({0x08, 0x06, 0x09, 0x03, 0x61, 0x62, 0x63, 0x00});
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kBadData);
    EXPECT_EQ(verdict, 0);
    EXPECT_NE(tracer.joined().find("ConvertResponseToVerdict unspecified cloud verdict 9\n"
                                   " Can't get reputation verdict from packet\n"),
              std::string::npos)
        << tracer.joined();
}

TEST_F(ReputationEngineModule, TracesTheAnswerOfEveryQuery)
{
    Engine();
    // There is one trace line per query, not per group: the two queries of the first group repeat
    // its code 3, and an empty query still gets its line.
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam,
                                   {{ResponseAnswer::kSpam, {"1.0.0.10", "example.org"}},
                                    {ResponseAnswer::kTrusted, {""}}}));
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}, {2, "a@example.org"}}, &verdict), kOk);
    EXPECT_EQ(verdict, 3);
    EXPECT_NE(tracer.joined().find("Reputation answer: query=1.0.0.10 code:3\n"
                                   "Reputation answer: query=example.org code:3\n"
                                   "Reputation answer: query= code:1\n"),
              std::string::npos)
        << tracer.joined();
    for (const orx_test::TracedLine& line : tracer.lines()) {
        // rfind with position 0 can only match at the start, so this picks the lines that begin
        // with the text.
        if (line.text.rfind("Reputation answer", 0) == 0) {
            EXPECT_EQ(line.level, orx::kTraceDebug);
        }
    }
}

TEST_F(ReputationEngineModule, AnswersThatAreNoReputationAnswerFail)
{
    Engine();
    std::vector<std::uint8_t> cut = ReputationAnswer(ResponseAnswer::kSpam);
    // Without its last byte the packet is shorter than its length fields say.
    cut.pop_back();
    // An overall code of an alternative that the answer record does not know, written as its
    // index alone (no length after it), does not decode.
    for (const std::vector<std::uint8_t>& answer :
         {repscope_test::OtherPacket(), cut, std::vector<std::uint8_t>{0xFF, 0xFF, 0x33},
          std::vector<std::uint8_t>{0x08, 0x02, 0x02, 0x00}}) {
        tracer.clear();
        std::int32_t verdict = -1;
        // The comma operator programs the answer before Check runs, within the one expression.
        EXPECT_EQ((facade.Answer(answer), Check({{1, "10.0.0.1"}}, &verdict)), kBadData);
        EXPECT_EQ(verdict, 0);
        EXPECT_NE(tracer.joined().find(" Can't parse packet\n"), std::string::npos) << tracer.joined();
    }
}

TEST_F(ReputationEngineModule, AnEmptyAnswerIsASuccessWithoutVerdict)
{
    Engine();
    facade.Answer({});
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), kOk);
    // An empty answer passes as a success, unlike a cut one, so here only the verdict 0 tells the
    // caller that nothing was learned.
    EXPECT_EQ(verdict, 0);
    EXPECT_NE(tracer.joined().find("ExtractReputationVerdict Empty buffer passed\n"), std::string::npos);
}

TEST_F(ReputationEngineModule, AFailedRequestGivesTheFacadesCode)
{
    Engine();
    // The facade delivers a valid spam answer together with the failure code. The verdict 0 shows
    // that an answer is not read once the request has failed.
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam), orx::eOperationTimeout);
    std::int32_t verdict = -1;
    EXPECT_EQ(Check({{1, "10.0.0.1"}}, &verdict), orx::eOperationTimeout);
    EXPECT_EQ(verdict, 0);
    EXPECT_NE(tracer.joined().find("Check Failed hvn request, error code -2147483103\n"),
              std::string::npos)
        << tracer.joined();
}

TEST_F(ReputationEngineModule, ChecksRunConcurrently)
{
    // The threads share one engine, its facade and its compiled patterns. Matching only reads a
    // pattern and keeps its offsets on the caller's stack, and the items and the verdict belong to
    // each call.
    Engine();
    facade.Answer(ReputationAnswer(ResponseAnswer::kSpam));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) {
                std::int32_t verdict = -1;
                EXPECT_EQ(Check({{1, "192.0.2.10"}, {2, "a@example.org"}}, &verdict), kOk);
                EXPECT_EQ(verdict, 3);
            }
        });
    // The threads use the fixture through this, so they have to end before the calls are read and
    // before TearDown releases the engine.
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 25 checks each make 100 requests. Each has to hold exactly its own two
    // queries in order, so a request shared between checks would show up as extra or missing ones.
    EXPECT_EQ(facade.calls().size(), 100u);
    for (const auto& call : facade.calls())
        EXPECT_EQ(QueriesOf(call.request), (std::vector<std::string>{"10.2.0.192", "example.org"}));
}

}  // namespace
