// The request parsers and the per-check request helper on their own, as the engine uses them:
// what a parser refuses, what it traces, the parser ids, and the helper's interfaces and bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvn_helper.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "request_parsers.h"
#include "reputation_test_support.h"

namespace {

using orx::objptr_t;
using repscope::ReputationRequestItem;
using repscope::data::IHvnHelper;
using repscope::data::IHvnRequest;
using repscope::data::IRequestParser;

// Keeps what the parsers add.
class RecordingRequest final : public IHvnRequest {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t Add(const orx::string8_t& text) override
    {
        added.emplace_back(text.data(), text.size());
        return repscope::sOk;
    }
    std::vector<std::string> added;
};

ReputationRequestItem Item(std::uint32_t type, const std::string& text)
{
    ReputationRequestItem item;
    item.type = type;
    item.text.assign(text.data(), static_cast<orx::string8_t::size_type>(text.size()));
    return item;
}

class RequestParts : public ::testing::Test {
protected:
    void TearDown() override { services.ExpectAllReleased(); }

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
    for (const orx::clsid_t other : {0u, 0x880D785Du, 0x479496BAu})
        EXPECT_EQ(repscope::CreateRequestParser(other, &services.locator, &parser), repscope::eUnknownParser);
    EXPECT_EQ(repscope::CreateRequestParser(0xE7722526, nullptr, &parser), repscope::eUnknownParser);
    EXPECT_EQ(repscope::CreateRequestParser(0xE7722526, &services.locator, nullptr),
              repscope::eUnknownParser);
    EXPECT_EQ(parser, nullptr);
    EXPECT_EQ(services.allocator.live_blocks(), 0u);

    const objptr_t<IRequestParser> made = Parser(0xE27F65E2);
    ASSERT_TRUE(made);
    void* face = nullptr;
    ASSERT_EQ(made->QueryInterface(0, &face), orx::sOk);
    EXPECT_EQ(face, made.get());
    static_cast<orx::IObject*>(face)->Release();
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
    domain->Parse(Item(2, "a@"), &request);
    // The whole text goes to the request, a zero byte included; the request cuts it there.
    domain->Parse(Item(2, std::string("zero\0byte", 9)), &request);
    EXPECT_EQ(request.added, (std::vector<std::string>{"example.org", "plain.example", "a@",
                                                       std::string("zero\0byte", 9)}));
    EXPECT_TRUE(services.tracer.lines().empty());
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
    EXPECT_EQ(request, static_cast<IHvnRequest*>(helper.get()));
    for (void* face : {primary, named, request})
        static_cast<orx::IObject*>(face)->Release();
    void* other = &primary;
    EXPECT_EQ(helper->QueryInterface(0x880D785D, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(services.allocator.live_blocks(), 1u);
}

TEST_F(RequestParts, TheHelperWritesNothingWithoutQueries)
{
    objptr_t<IHvnHelper> helper;
    ASSERT_EQ(repscope::data::HvnHelper::Create(&services.locator, helper.Ref()), orx::sOk);
    orx::vector_t<std::uint8_t> out;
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
    for (const char* query : {"b", "a", "c"})
        EXPECT_EQ(helper->Add(orx::string8_t(query)), repscope::sOk);
    EXPECT_EQ(helper->Add(orx::string8_t("cut\0off", 7)), repscope::sOk);
    // The vector's own allocator supplies its new block.
    orx::vector_t<std::uint8_t> out(&services.allocator);
    out.append(std::size_t{3}, std::uint8_t{0x42});
    EXPECT_EQ(helper->GetSerializedRequest(&out), repscope::sOk);
    EXPECT_EQ(out.allocator(), &services.allocator);
    EXPECT_EQ(repscope_test::QueriesOf(std::vector<std::uint8_t>(out.begin(), out.end())),
              (std::vector<std::string>{"b", "a", "c", "cut"}));
}

}  // namespace
