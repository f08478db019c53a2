/*
 * Checks the exact lines trace_check_result writes, by running it against a capturing tracer and
 * comparing the whole list of texts. One case covers a failed synchronous scan, the other an
 * asynchronous verdict with headers, then without headers and without a tracer.
 */
#include "zafsdk/source/tables/check_result_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx_test/capturing_tracer.h"
#include "zafsdk/zafsdk.h"

namespace {

// Also checks the level of each line on the way, so both tests cover it without saying so.
std::vector<std::string> Texts(const orx_test::CapturingTracer& tracer)
{
    std::vector<std::string> texts;
    for (const auto& line : tracer.lines()) {
        EXPECT_EQ(line.level, orx::kTraceInfo);
        texts.push_back(line.text);
    }
    return texts;
}

TEST(CheckResultTraceTest, FailedScanWritesFiveLinesAndNothingOfRatingOrHeaders)
{
    orx_test::CapturingTracer tracer;
    const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";
    zafsdk::CheckResultTraceView result;
    result.status = ERROR;
    result.error = ZAF_E_TIMEOUT;
    // Set on purpose although the status is ERROR: the expected lines hold no rating, which shows
    // that the status decides and not the value.
    result.rating = 77;
    // The view keeps the address of the string, so md5 has to outlive the call.
    result.md5 = &md5;
    zafsdk::trace_check_result(0, &tracer, result);
    EXPECT_EQ(Texts(tracer), (std::vector<std::string>{
                                 "MESSAGE SCAN RESULTS", "\tscan task: Sync",
                                 "\tMD5: d41d8cd98f00b204e9800998ecf8427e", "\tcheck_status: ERROR",
                                 "\terror: [ZAF_E_TIMEOUT] Operation is timed out"}));
}

TEST(CheckResultTraceTest, VerdictWithHeadersOfAnAsynchronousScan)
{
    orx_test::CapturingTracer tracer;
    const std::string method = "Content filtering";
    const std::vector<std::string> headers = {"Status: spam", "Rate: 95"};
    zafsdk::CheckResultTraceView result;
    result.status = SPAM;
    result.rating = 95;
    result.method = &method;
    result.headers = &headers;
    // Scan number 42 appears in the task line, where 0 gave "Sync". The MD5 was left unset and
    // shows as "<Unknown>".
    zafsdk::trace_check_result(42, &tracer, result);
    EXPECT_EQ(Texts(tracer),
              (std::vector<std::string>{"MESSAGE SCAN RESULTS", "\tscan task: Async scan #42",
                                        "\tMD5: <Unknown>", "\tcheck_status: SPAM",
                                        "\tspam_rating: 95",
                                        "\tdetection_technology: Content filtering",
                                        "\theaders (2 total):", "\t\t'Status: spam'",
                                        "\t\t'Rate: 95'"}));

    tracer.clear();
    // A null list must print a count of 0 instead of being read.
    result.headers = nullptr;
    zafsdk::trace_check_result(1, &tracer, result);
    EXPECT_EQ(Texts(tracer).back(), "\theaders (0 total):");
    // Passes if the call returns without touching the null tracer.
    zafsdk::trace_check_result(1, nullptr, result);
}

}  // namespace
