// The request parsers and the per-check request helper on their own, as the engine uses them:
// what a parser refuses, what it traces, the parser ids, and the helper's interfaces and bytes.
#include <gtest/gtest.h>

#include <pcre.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hvn_helper.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "pattern_reference.h"
#include "request_parsers.h"
#include "reputation_test_support.h"

// Every pcre_exec call of the program while a Recording lives (the program is linked with
// --wrap=pcre_exec).
namespace pcre_calls {

struct Call {
    int start;
    int options;
};

// Guards both variables below, which the wrapper and Recording share.
std::mutex mutex;
bool recording = false;
std::vector<Call> recorded;

// Switches the log on for its own lifetime. The log is global, so only one Recording may live at a
// time: a second would clear the entries of the first, and whichever ended first would stop the
// recording for both.
class Recording {
public:
    Recording()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        recorded.clear();
        recording = true;
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        recording = false;
    }

    // Returns a copy made under the lock, so the caller can walk it while further matches are
    // logged.
    std::vector<Call> calls() const
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return recorded;
    }
};

}  // namespace pcre_calls

// With --wrap the linker sends calls of pcre_exec to the __wrap_ function and resolves this
// __real_ name to the library's own. Both signatures must stay equal to pcre_exec's, because C
// linkage would not reveal a difference.
extern "C" int __real_pcre_exec(const pcre* code, const pcre_extra* extra, const char* subject,
                                int length, int start, int options, int* offsets, int offset_count);
extern "C" int __wrap_pcre_exec(const pcre* code, const pcre_extra* extra, const char* subject,
                                int length, int start, int options, int* offsets, int offset_count)
{
    {
        // The inner block drops the lock before the match runs. The call is logged ahead of its
        // result, so attempts that do not match are counted too.
        const std::lock_guard<std::mutex> guard(pcre_calls::mutex);
        if (pcre_calls::recording)
            pcre_calls::recorded.push_back({start, options});
    }
    return __real_pcre_exec(code, extra, subject, length, start, options, offsets, offset_count);
}

namespace {

using orx::objptr_t;
using repscope::ReputationRequestItem;
using repscope::kMaxMailboxItemText;

// The longest local part of an address.
constexpr std::size_t kMaxLocal = 64;
using repscope::data::IHvnHelper;
using repscope::data::IHvnRequest;
using repscope::data::IRequestParser;

// Keeps what the parsers add.
class RecordingRequest final : public IHvnRequest {
public:
    // The count is constant because the object lives on the test's stack and no Release may
    // destroy it.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t Add(const orx::string8_t& text) override
    {
        // Copying by size instead of up to a terminator keeps zero bytes, which the domain parser
        // test compares.
        added.emplace_back(text.data(), text.size());
        return repscope::sOk;
    }
    std::vector<std::string> added;
};

ReputationRequestItem Item(std::uint32_t type, const std::string& text)
{
    ReputationRequestItem item;
    item.type = type;
    // The explicit length carries zero bytes inside the text into the item.
    item.text.assign(text.data(), static_cast<orx::string8_t::size_type>(text.size()));
    return item;
}

class RequestParts : public ::testing::Test {
protected:
    // Runs after the test body has ended, when the parsers and helpers held in its local pointers
    // are gone, so a reference still held at this point was leaked.
    void TearDown() override { services.ExpectAllReleased(); }

    // A failed creation is only recorded and a null pointer can come back, so tests that need the
    // parser to exist assert it before use.
    objptr_t<IRequestParser> Parser(orx::clsid_t class_id)
    {
        objptr_t<IRequestParser> parser;
        EXPECT_EQ(repscope::CreateRequestParser(class_id, &services.locator, parser.Ref()),
                  orx::sOk);
        return parser;
    }

    orx_test::ModuleServices services;
};

TEST_F(RequestParts, KnowsTwoParserClassesOnly)
{
    IRequestParser* parser = nullptr;
    // The last of these ids is the engine's own class id: the engine is not a parser and is
    // refused like an unknown id.
    for (const orx::clsid_t other : {0u, 0x880D785Du, 0x479496BAu})
        EXPECT_EQ(repscope::CreateRequestParser(other, &services.locator, &parser), repscope::eUnknownParser);
    // A valid class id with a null locator or a null result pointer gets the same code as an
    // unknown class.
    EXPECT_EQ(repscope::CreateRequestParser(0xE7722526, nullptr, &parser), repscope::eUnknownParser);
    EXPECT_EQ(repscope::CreateRequestParser(0xE7722526, &services.locator, nullptr),
              repscope::eUnknownParser);
    EXPECT_EQ(parser, nullptr);
    EXPECT_EQ(services.allocator.live_blocks(), 0u);

    const objptr_t<IRequestParser> made = Parser(0xE27F65E2);
    ASSERT_TRUE(made);
    void* face = nullptr;
    // Interface id 0 yields the parser's own address along with a new reference, which the Release
    // below gives back.
    ASSERT_EQ(made->QueryInterface(0, &face), orx::sOk);
    EXPECT_EQ(face, made.get());
    static_cast<orx::IObject*>(face)->Release();
    // This is the id under which the helper offers IHvnRequest. The parser refuses it and must
    // also clear the pointer, which still holds the earlier address here.
    EXPECT_EQ(made->QueryInterface(0x68D5B16F, &face), orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
}

struct AcceptCase {
    std::uint32_t type;
    const char* text;
    bool ip;
    bool domain;
};

TEST_F(RequestParts, EachItemTypeHasOneParserAtMost)
{
    const objptr_t<IRequestParser> ip = Parser(0xE7722526);
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    ASSERT_TRUE(ip && domain);
    const AcceptCase cases[] = {
        {1, "10.0.0.1", true, false}, {1, "", false, false},     {4, "10.0.0.1", false, false},
        {4, "a@b.example", false, false}, {2, "", false, true}, {0, "a@b.example", false, true},
        {3, "10.0.0.1", false, true}, {0xFFFFFFFF, "x", false, true},
    };
    for (const AcceptCase& c : cases) {
        EXPECT_EQ(ip->CanParse(Item(c.type, c.text)), c.ip) << c.type << " " << c.text;
        EXPECT_EQ(domain->CanParse(Item(c.type, c.text)), c.domain) << c.type << " " << c.text;
    }
}

TEST_F(RequestParts, AParserAskedAboutAnItemItRefusesOnlyTraces)
{
    const objptr_t<IRequestParser> ip = Parser(0xE7722526);
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    RecordingRequest request;
    // One item for each way to be refused: a mailbox type at the IP parser, then the address type
    // and the ignored type at the domain parser. Each has to leave exactly one trace line and no
    // query.
    ip->Parse(Item(2, "a@example.org"), &request);
    domain->Parse(Item(1, "10.0.0.1"), &request);
    domain->Parse(Item(4, "a@example.org"), &request);
    EXPECT_TRUE(request.added.empty());
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const orx_test::TracedLine& line : lines) {
        EXPECT_EQ(line.text, "Parse won't do any parse cause CanParse return false");
        EXPECT_EQ(line.level, orx::kTraceInfo);
    }
}

TEST_F(RequestParts, TheIpParserTracesATextWithoutAddress)
{
    const objptr_t<IRequestParser> ip = Parser(0xE7722526);
    RecordingRequest request;
    ip->Parse(Item(1, "1.2.3.456"), &request);
    EXPECT_TRUE(request.added.empty());
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceInfo);
    EXPECT_EQ(lines[0].text,
              "Parse String 1.2.3.456 didn't match with regex " +
                  std::string(repscope::kIpv4Pattern.c_str()));
}

TEST_F(RequestParts, TheDomainParserTakesEveryDomainOrTheWholeText)
{
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    RecordingRequest request;
    domain->Parse(Item(2, "Name <a@example.org>"), &request);
    domain->Parse(Item(2, "plain.example"), &request);
    // Nothing follows the "@", so there is no domain to capture and the whole text becomes the
    // query.
    domain->Parse(Item(2, "a@"), &request);
    // The whole text goes to the request, a zero byte included; the request cuts it there.
    domain->Parse(Item(2, std::string("zero\0byte", 9)), &request);
    EXPECT_EQ(request.added, (std::vector<std::string>{"example.org", "plain.example", "a@",
                                                       std::string("zero\0byte", 9)}));
    EXPECT_TRUE(services.tracer.lines().empty());
}

// The queries are written out by hand and also compared with the reference matcher, so a mistake
// in either shows up.
struct DomainCase {
    std::string text;
    std::vector<std::string> queries;
};

TEST_F(RequestParts, TheDomainParserGivesThePatternsQueriesForEveryTextThatFits)
{
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    // Applies the same pattern independently of the parser, whose own search goes from one "@" to
    // the next and must still give the same result.
    const repscope_test::PatternReference reference(repscope::kEmailPattern.c_str());
    ASSERT_TRUE(reference.compiled());
    const std::string longest_local(kMaxLocal, 'l');
    const DomainCase cases[] = {
        {"Name <a@example.org>", {"example.org"}},
        {"a@example.org", {"example.org"}},
        {"@example.org", {"example.org"}},
        {"a@", {"a@"}},
        {"a@@b.example", {"b.example"}},
        {"a@>x b@c.example", {"c.example"}},
        {"a@ b@c.example d@e.example", {"c.example"}},
        {"x<y@z.example>", {"z.example"}},
        {"<a@b.example>", {"b.example"}},
        {"a@b@c.example", {"b"}},
        {"a@b>c", {"b"}},
        {"a@b c", {"b"}},
        {"a\t@\tb@c.example", {"c.example"}},
        {"a\v@b.example", {"b.example"}},
        {"a<@b.example", {"b.example"}},
        {"no address", {"no address"}},
        {"", {""}},
        {longest_local + "@example.org", {"example.org"}},
        {std::string(kMaxMailboxItemText - 1, '@') + "d", {"d"}},
        {std::string(kMaxMailboxItemText / 2, 'a') + std::string(kMaxMailboxItemText / 2 - 2, '<') + "@d",
         {"d"}},
        {std::string(kMaxMailboxItemText, 'a'), {std::string(kMaxMailboxItemText, 'a')}},
    };
    for (const DomainCase& c : cases) {
        // A longer text would be refused before matching, and the comparison with the reference
        // would no longer hold.
        ASSERT_LE(c.text.size(), kMaxMailboxItemText);
        RecordingRequest request;
        domain->Parse(Item(2, c.text), &request);
        EXPECT_EQ(request.added, c.queries) << c.text;
        EXPECT_EQ(request.added, std::vector<std::string>{reference.CaptureOrText(c.text)}) << c.text;
    }

    // Every short text over the characters that decide the pattern's match.
    const char alphabet[] = {'a', '.', '@', '<', '>', ' ', '\t', '\n'};
    // The fixed start value makes every run produce the same 4000 texts, so a failure can be
    // repeated.
    std::uint32_t state = 1;
    for (int n = 0; n < 4000; ++n) {
        std::string text;
        state = state * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps; the lowest three, which would pick from the 8 characters, have a period of only
        // 8. Lengths run from 0 to 23: the first state is 1103527590, shifted it is 16838, and
        // modulo 24 that gives 14 characters.
        const std::size_t length = (state >> 16) % 24;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            text += alphabet[(state >> 16) % sizeof alphabet];
        }
        RecordingRequest request;
        domain->Parse(Item(2, text), &request);
        // Stops at the first difference, so one fault does not print thousands of failures.
        ASSERT_EQ(request.added, std::vector<std::string>{reference.CaptureOrText(text)}) << text;
    }
    // Falling back to the whole text is a normal result for the domain parser and leaves no trace,
    // unlike a missing address in the IP parser.
    EXPECT_TRUE(services.tracer.lines().empty());
}

// The matcher's work shows in its calls: one per "@" up to the first that matches, each
// anchored at that "@", and none for a text without "@" or one longer than an address can be.
TEST_F(RequestParts, TheDomainPatternRunsOnlyAnchoredAtEachAtSignUntilOneMatches)
{
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    const objptr_t<IRequestParser> ip = Parser(0xE7722526);
    // The starts are the offsets of the expected pcre_exec calls, in order; an empty list means
    // the pattern must not run at all.
    struct WorkCase {
        std::uint32_t type;
        std::string text;
        std::vector<int> starts;
        std::vector<std::string> queries;
    };
    const std::string no_at(kMaxMailboxItemText, 'a');
    // In "a@ b@> c@d e@f" the signs stand at 1, 4, 8 and 12. The first two have no domain behind
    // them, 8 gives "d", and 12 is not tried. A text of 998 characters without "@" costs no call
    // but still becomes a query, while one of 131072 costs no call and adds nothing.
    const WorkCase cases[] = {
        {2, no_at, {}, {no_at}},
        {2, std::string(1 << 17, 'a'), {}, {}},
        {2, std::string(1 << 17, 'a') + "@b", {}, {}},
        {2, std::string(900, '<') + "@@@d", {900, 901, 902}, {"d"}},
        {2, std::string(900, 'a') + "@", {900}, {std::string(900, 'a') + "@"}},
        {2, "a@ b@> c@d e@f", {1, 4, 8}, {"d"}},
        {1, std::string(1 << 17, '1'), {}, {}},
    };
    for (const WorkCase& c : cases) {
        RecordingRequest request;
        // Made anew for each case, after the parsers exist, so the log starts empty and holds the
        // calls of this one Parse.
        const pcre_calls::Recording recording;
        (c.type == 1 ? ip : domain)->Parse(Item(c.type, c.text), &request);
        const std::vector<pcre_calls::Call> calls = recording.calls();
        std::vector<int> starts;
        for (const pcre_calls::Call& call : calls) {
            starts.push_back(call.start);
            // Without the anchor a failed attempt would scan on through the rest of the text, and
            // one call could cover several "@" signs.
            EXPECT_EQ(call.options, PCRE_ANCHORED) << c.text.substr(0, 20);
        }
        EXPECT_EQ(starts, c.starts) << c.text.substr(0, 20);
        EXPECT_EQ(request.added, c.queries) << c.text.substr(0, 20);
    }
}

TEST_F(RequestParts, TextsLongerThanAnAddressCanBeAreNotMatched)
{
    const objptr_t<IRequestParser> domain = Parser(0xE27F65E2);
    const objptr_t<IRequestParser> ip = Parser(0xE7722526);
    RecordingRequest request;
    domain->Parse(Item(2, std::string(kMaxMailboxItemText + 1, 'a')), &request);
    domain->Parse(Item(2, std::string(1 << 17, 'a') + "@example.org"), &request);
    // The brackets and 15 characters inside make 17, which is still accepted, and the query comes
    // out without brackets and leading zeros. The next text has 14 characters inside double
    // brackets, 18 in all, and is refused for its length.
    ip->Parse(Item(1, "[010.010.010.010]"), &request);
    ip->Parse(Item(1, "[[010.010.010.01]]"), &request);
    ip->Parse(Item(1, std::string(1 << 17, '1')), &request);
    EXPECT_EQ(request.added, (std::vector<std::string>{"10.10.10.10"}));
    const std::vector<std::string> lines = services.tracer.texts_at(orx::kTraceInfo);
    // Five texts were parsed and four refused. 131084 is 131072 plus the 12 characters of
    // "@example.org".
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Parse String of 999 characters is too long for an address");
    EXPECT_EQ(lines[1], "Parse String of 131084 characters is too long for an address");
    EXPECT_EQ(lines[2], "Parse String of 18 characters is too long for an address");
    EXPECT_EQ(lines[3], "Parse String of 131072 characters is too long for an address");
}

TEST_F(RequestParts, TheHelperAnswersItsTwoInterfaces)
{
    objptr_t<IHvnHelper> helper;
    ASSERT_EQ(repscope::data::HvnHelper::Create(&services.locator, helper.Ref()), orx::sOk);
    void* primary = nullptr;
    void* request = nullptr;
    void* named = nullptr;
    ASSERT_EQ(helper->QueryInterface(0, &primary), orx::sOk);
    ASSERT_EQ(helper->QueryInterface(0x769ABB42, &named), orx::sOk);
    ASSERT_EQ(helper->QueryInterface(0x68D5B16F, &request), orx::sOk);
    EXPECT_EQ(primary, helper.get());
    EXPECT_EQ(named, helper.get());
    // Compared after conversion to IHvnRequest, because the address of that base need not equal
    // the helper's own.
    EXPECT_EQ(request, static_cast<IHvnRequest*>(helper.get()));
    // Each successful query added a reference; left in place, they would keep the helper alive
    // past the end of the test.
    for (void* face : {primary, named, request})
        static_cast<orx::IObject*>(face)->Release();
    // Starts as a non-null address, so the check below proves that the refusal cleared it.
    void* other = &primary;
    EXPECT_EQ(helper->QueryInterface(0x880D785D, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
    // The helper itself is the one live block: without queries it holds no further memory from
    // this allocator.
    EXPECT_EQ(services.allocator.live_blocks(), 1u);
}

TEST_F(RequestParts, TheHelperWritesNothingWithoutQueries)
{
    objptr_t<IHvnHelper> helper;
    ASSERT_EQ(repscope::data::HvnHelper::Create(&services.locator, helper.Ref()), orx::sOk);
    orx::vector_t<std::uint8_t> out;
    // A marker byte: with no queries the call succeeds yet must leave the vector's size as it was,
    // so success alone does not mean that a request was written.
    out.push_back(0x42);
    EXPECT_EQ(helper->GetSerializedRequest(&out), repscope::sOk);
    EXPECT_EQ(out.size(), 1u);
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "GetSerializedRequest No data to send");
    EXPECT_EQ(lines[0].level, orx::kTraceDebug);
}

TEST_F(RequestParts, TheHelperReplacesWhatTheVectorHeldAndKeepsTheOrderOfItsQueries)
{
    objptr_t<IHvnHelper> helper;
    ASSERT_EQ(repscope::data::HvnHelper::Create(&services.locator, helper.Ref()), orx::sOk);
    // Out of alphabetical order on purpose, so that sorting the queries would be noticed.
    for (const char* query : {"b", "a", "c"})
        EXPECT_EQ(helper->Add(orx::string8_t(query)), repscope::sOk);
    // All 7 characters are handed over and accepted, but the query ends at the zero byte and is
    // read back as "cut".
    EXPECT_EQ(helper->Add(orx::string8_t("cut\0off", 7)), repscope::sOk);
    // The vector's own allocator supplies its new block.
    orx::vector_t<std::uint8_t> out(&services.allocator);
    // Old content that must be gone afterwards: if these three bytes stayed in front, the request
    // would not begin with 01 00 00 FF and QueriesOf would fail the test.
    out.append(std::size_t{3}, std::uint8_t{0x42});
    EXPECT_EQ(helper->GetSerializedRequest(&out), repscope::sOk);
    // The contents are replaced, but the vector has to stay with the allocator its owner gave it.
    EXPECT_EQ(out.allocator(), &services.allocator);
    EXPECT_EQ(repscope_test::QueriesOf(std::vector<std::uint8_t>(out.begin(), out.end())),
              (std::vector<std::string>{"b", "a", "c", "cut"}));
}

}  // namespace
