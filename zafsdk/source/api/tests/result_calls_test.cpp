// The check-result calls over results in the result table: what a result shows, what a failed
// one hides, the refusals, and the life of synchronous and asynchronous results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "zafsdk/source/result_table.h"
#include "zafsdk/zafsdk.h"

namespace {

using zafsdk::CheckResult;

// Puts hand-made results into the result table and reads them through the C calls.
// EnterCheckResult takes over a synchronous result and returns its handle, which works until the
// host destroys it. An AsyncResultListing only lends a handle to a result that stays with its
// owner, so the host may read it but not destroy it. A result with an error shows nothing but that
// error, and the getters that return pointers answer null for it.
orx::vector_t<orx::string8_t> Texts(const std::vector<std::string>& texts)
{
    orx::vector_t<orx::string8_t> out;
    for (const std::string& text : texts)
        out.push_back(orx::string8_t(text.c_str()));
    return out;
}

// Leaves the error untouched at 0, which makes this a successful result. The failure test changes
// only status and error, so what it finds missing is hidden and not absent.
std::unique_ptr<CheckResult> SpamResult()
{
    auto result = std::make_unique<CheckResult>(CheckResult::Kind::kSync);
    result->status = SPAM;
    result->rating = 65;
    result->detection_technology = "anti-phishing";
    result->SetServiceHeaders(Texts({"Status: spam", "Rate: 65"}));
    result->SetUrls(Texts({"http://a.example/", "http://b.example/"}));
    return result;
}

TEST(ResultCallsTest, SuccessfulResultShowsEverything)
{
    const _zaf_check_result_t handle = zafsdk::EnterCheckResult(SpamResult());
    EXPECT_EQ(ZAF_GetResultRating(handle), 65);
    EXPECT_STREQ(ZAF_GetResultMethod(handle), "anti-phishing");
    EXPECT_EQ(ZAF_GetResultError(handle), ZAF_S_OK);
    // Starts at a count that no call returns, so that an unwritten one is noticed.
    int count = -1;
    const char** headers = ZAF_GetResultServiceHeaders(handle, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(headers[0], "Status: spam");
    EXPECT_STREQ(headers[1], "Rate: 65");
    const char** urls = nullptr;
    count = -1;
    EXPECT_EQ(ZAF_GetMessageUrls(handle, &urls, &count), ZAF_S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(urls[1], "http://b.example/");
    EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_S_OK);
}

TEST(ResultCallsTest, FailedResultHidesAllButItsError)
{
    auto failed = SpamResult();
    failed->status = ERROR;
    failed->error = ZAF_E_TIMEOUT;
    const _zaf_check_result_t handle = zafsdk::EnterCheckResult(std::move(failed));
    EXPECT_EQ(ZAF_GetResultError(handle), ZAF_E_TIMEOUT);
    EXPECT_EQ(ZAF_GetResultRating(handle), -1);
    EXPECT_EQ(ZAF_GetResultMethod(handle), nullptr);
    int count = -1;
    EXPECT_EQ(ZAF_GetResultServiceHeaders(handle, &count), nullptr);
    // The two list calls differ on a failed result: the headers call sets the count to 0, the URL
    // call leaves both outputs as they were.
    EXPECT_EQ(count, 0);
    // A non-null start value, so that an overwritten pointer can be told from one left alone.
    const char* sentinel[] = {"untouched"};
    const char** urls = sentinel;
    count = 7;
    EXPECT_EQ(ZAF_GetMessageUrls(handle, &urls, &count), ZAF_E_TIMEOUT);
    EXPECT_EQ(urls, sentinel);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_S_OK);
}

TEST(ResultCallsTest, NullOutPointersAndResultWithoutUrls)
{
    const _zaf_check_result_t handle =
        zafsdk::EnterCheckResult(std::make_unique<CheckResult>(CheckResult::Kind::kSync));
    const char** urls = nullptr;
    int count = -1;
    EXPECT_EQ(ZAF_GetResultServiceHeaders(handle, nullptr), nullptr);
    EXPECT_EQ(ZAF_GetMessageUrls(handle, &urls, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_GetMessageUrls(handle, nullptr, &count), ZAF_E_BAD_PARAMETER);
    // With one pointer missing, the other output is not written either.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ZAF_GetMessageUrls(handle, &urls, &count), ZAF_S_OK);
    EXPECT_EQ(count, 0);
    // A new result is an error verdict with error 0, so its rating and headers show.
    EXPECT_EQ(ZAF_GetResultRating(handle), 0);
    // No headers gives a non-null array with count 0; null is kept for failures and bad arguments.
    EXPECT_NE(ZAF_GetResultServiceHeaders(handle, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_S_OK);
}

TEST(ResultCallsTest, UnknownHandleAndSecondDestroy)
{
    const _zaf_check_result_t handle = zafsdk::EnterCheckResult(SpamResult());
    EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_S_OK);
    // The destroyed handle must be as unknown as 0, which was never valid.
    for (const _zaf_check_result_t unknown : {handle, 0u}) {
        EXPECT_EQ(ZAF_DestroyCheckResult(unknown), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_GetResultRating(unknown), -1);
        EXPECT_EQ(ZAF_GetResultMethod(unknown), nullptr);
        EXPECT_EQ(ZAF_GetResultError(unknown), ZAF_E_BAD_PARAMETER);
        int count = 5;
        EXPECT_EQ(ZAF_GetResultServiceHeaders(unknown, &count), nullptr);
        EXPECT_EQ(count, 0);
        const char** urls = nullptr;
        EXPECT_EQ(ZAF_GetMessageUrls(unknown, &urls, &count), ZAF_E_BAD_PARAMETER);
    }
}

TEST(ResultCallsTest, AsyncResultIsListedOnlyForItsCallbackAndNotDestroyedByTheHost)
{
    // Lives on the stack and is owned by the test: the listing must neither take it over nor
    // delete it.
    CheckResult result(CheckResult::Kind::kAsync);
    result.status = NOT_SPAM;
    result.rating = 3;
    _zaf_check_result_t handle = 0;
    {
        const zafsdk::AsyncResultListing listing(result);
        handle = listing.handle();
        // The refusal leaves the entry in place, so the rating can still be read.
        EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_E_NOT_SUPPORTED);
        EXPECT_EQ(ZAF_GetResultRating(handle), 3);
        try {
            zafsdk::DestroyCheckResult(handle);
            // Reached only if the call did not throw.
            ADD_FAILURE() << "an asynchronous result was destroyed";
        } catch (const orx::ResultCodeException& refusal) {
            EXPECT_EQ(refusal.GetResult(), orx::eNotSupported);
            EXPECT_EQ(qd_sdk::ToUtf8String(refusal.GetMessage()),
                      "There is no need to call ZAF_DestroyCheckResult for async check result");
        }
    }
    // The listing's destructor has removed the handle, so the error is now that of an unknown
    // handle and no longer ZAF_E_NOT_SUPPORTED.
    EXPECT_EQ(ZAF_GetResultRating(handle), -1);
    EXPECT_EQ(ZAF_DestroyCheckResult(handle), ZAF_E_BAD_PARAMETER);
    // The result itself outlives its listing unchanged.
    EXPECT_EQ(result.rating, 3);
}

}  // namespace
