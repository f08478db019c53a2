// Check results: the initial values, the service header operations that later checks use, and
// the pointer arrays handed to host programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zafsdk/source/check_result.h"
#include "zafsdk/zafsdk.h"

namespace {

using zafsdk::CheckResult;

// Each size is passed along with the data because a text may hold a zero byte, as one of the URLs
// below does.
orx::vector_t<orx::string8_t> Texts(const std::vector<std::string>& texts)
{
    orx::vector_t<orx::string8_t> out;
    for (const std::string& text : texts)
        out.push_back(orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size())));
    return out;
}

// The texts the pointer array points at, as many as the list holds.
std::vector<std::string> Pointed(const char* const* pointers, std::size_t count)
{
    // Every element is built from a C string, so it ends at the first zero byte. The count is not
    // checked against the array and must not exceed it.
    return std::vector<std::string>(pointers, pointers + count);
}

TEST(CheckResultTest, NewResultIsAnEmptyErrorVerdict)
{
    const CheckResult result(CheckResult::Kind::kAsync);
    EXPECT_EQ(result.kind(), CheckResult::Kind::kAsync);
    EXPECT_EQ(result.status, ERROR);
    EXPECT_EQ(result.error, ZAF_S_OK);
    EXPECT_EQ(result.rating, 0);
    EXPECT_EQ(result.detection_technology, "");
    EXPECT_EQ(result.message_digest, "");
    EXPECT_TRUE(result.service_headers().empty());
    EXPECT_TRUE(result.urls().empty());
    // The header array is there even without a line.
    EXPECT_NE(result.service_header_pointers(), nullptr);
}

struct ReplaceCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
};

// A line matches when it begins with the name, a colon and a blank, in any letter case. So
// "STATUS: a" becomes "Status: spam", with the name respelled as the caller gave it, while
// "Status:y" stays for want of the blank.
const ReplaceCase kReplaceCases[] = {
    {"LowerCaseNameIsRewritten", {"status: x", "Other: y"}, {"Status: spam", "Other: y"}},
    {"EveryMatchingLine", {"STATUS: a", "Rate: 1", "Status: b"},
     {"Status: spam", "Rate: 1", "Status: spam"}},
    {"ShorterLineNeverMatches", {"Status:", "Stat"}, {"Status:", "Stat"}},
    {"NameMustEndWithColonAndBlank", {"Statusx: y", "Status:y"}, {"Statusx: y", "Status:y"}},
    {"NothingMatchesNothingIsAdded", {"Method: engine"}, {"Method: engine"}},
    {"EmptyList", {}, {}},
};

TEST(CheckResultTest, ReplaceServiceHeaderChangesOnlyTheValuesOfMatchingLines)
{
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.name);
        CheckResult result(CheckResult::Kind::kSync);
        result.SetServiceHeaders(Texts(c.lines));
        result.ReplaceServiceHeader("Status", "spam");
        EXPECT_EQ(result.service_headers(), c.expected);
        // The pointers are read again after the change, since a rewritten line may have moved its
        // characters.
        EXPECT_EQ(Pointed(result.service_header_pointers(), c.expected.size()), c.expected);
    }
}

TEST(CheckResultTest, SetSpamRewritesStatusMethodAndRateInPlace)
{
    CheckResult result(CheckResult::Kind::kSync);
    // A leftover error is set first, to show that SetSpam clears it.
    result.error = ZAF_E_TIMEOUT;
    result.SetServiceHeaders(
        Texts({"status: x", "Reason: engine", "method: heuristic", "RATE: 3"}));
    // Only the low 16 bits of the rating are kept: 65626 - 65536 = 90, both in the field and in
    // the Rate line.
    result.SetSpam("anti-phishing", 65536 + 90);
    EXPECT_EQ(result.status, SPAM);
    EXPECT_EQ(result.error, ZAF_S_OK);
    EXPECT_EQ(result.rating, 90);
    EXPECT_EQ(result.detection_technology, "anti-phishing");
    EXPECT_EQ(result.service_headers(),
              (std::vector<std::string>{"Status: spam", "Reason: engine", "Method: anti-phishing",
                                        "Rate: 90"}));
}

// The rating field is set to 100 even though there is no Rate line to rewrite, and none is added.
TEST(CheckResultTest, SetSpamWithoutTheLinesLeavesTheHeaders)
{
    CheckResult result(CheckResult::Kind::kSync);
    result.AddServiceHeader("X-Other: 1");
    result.SetSpam("url-reputation", 100);
    EXPECT_EQ(result.service_headers(), std::vector<std::string>{"X-Other: 1"});
    EXPECT_EQ(result.rating, 100);
}

TEST(CheckResultTest, ListsAndPointerArraysStayInStep)
{
    CheckResult result(CheckResult::Kind::kSync);
    // Enough short lines for the list to grow several times.
    std::vector<std::string> expected;
    // Short texts are typically stored inside the string object itself, so a growing list moves
    // their characters and old pointers would dangle. The array is therefore compared after every
    // addition.
    for (int i = 0; i < 40; ++i) {
        expected.push_back("L" + std::to_string(i));
        result.AddServiceHeader(expected.back());
        ASSERT_EQ(Pointed(result.service_header_pointers(), expected.size()), expected);
    }
    result.SetServiceHeaders(Texts({"only"}));
    EXPECT_EQ(Pointed(result.service_header_pointers(), 1), std::vector<std::string>{"only"});

    // The second URL is 10 bytes long with its zero byte. The next call must replace both URLs,
    // not append to them.
    result.SetUrls(Texts({"http://a.example/", std::string("http://b\0z", 10)}));
    result.SetUrls(Texts({"http://c.example/x", "http://d.example/"}));
    EXPECT_EQ(result.urls(),
              (std::vector<std::string>{"http://c.example/x", "http://d.example/"}));
    EXPECT_EQ(Pointed(result.url_pointers(), 2), result.urls());
}

}  // namespace
