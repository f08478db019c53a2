#include "oem/helpers/qd_sdk/trace_error_report.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "orx/exception.h"
#include "trace_test_support.h"

namespace {

using sdk_test::CountOf;
using sdk_test::ReadWholeFile;

// How the failures of Report read, in a trace record and on standard error.
std::string Shown(const std::string& failure) { return "CheckFailedException - " + failure + ". At source(1) "; }

class TraceErrorReportTest : public sdk_test::TraceManagerTest {
protected:
    // Reports a failure with the text `failure` as the report's caller does, from its handler.
    void Report(const std::string& prefix, const std::string& failure)
    {
        try {
            throw orx::CheckFailedException("source", 1) << failure.c_str();
        } catch (const std::exception&) {
            report_.ReportCurrentException(Tracer().get(), prefix);
        }
    }
    void TraceToTheLog(int level)
    {
        qd_sdk::TraceOutputSettings settings;
        settings.destination = qd_sdk::kTraceToFile;
        settings.log_directory = qd_sdk::FromUtf8StdString(folder_.path());
        settings.level = level;
        mgr_->ApplySettings(settings);
    }
    std::string Log() const
    {
        return ReadWholeFile(folder_.File("zaf_" + std::to_string(::getpid()) + ".log"));
    }

    qd_sdk::TraceErrorReport report_;
};

TEST_F(TraceErrorReportTest, ATraceThatTakesErrorsGetsThemAndStandardErrorNothing)
{
    TraceToTheLog(300);
    testing::internal::CaptureStderr();
    Report("Error reloading 'f': ", "bad value");
    Report("Error reloading 'f': ", "bad value");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    mgr_.reset();
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "\tERR\tZAFSDK\t"), 2u) << log;
    EXPECT_EQ(CountOf(log, "\tError reloading 'f': " + Shown("bad value") + "\n"), 2u) << log;
}

// No output, or one that takes no error record (level 0 with a sink cannot be configured, but
// the tracer allows it): standard error, once for each failure in a row.
TEST_F(TraceErrorReportTest, WithoutATraceThatTakesThemEachFailureGoesToStandardErrorOnce)
{
    for (const int level : {-1, 0, 200}) {
        SCOPED_TRACE(level);
        if (level >= 0) {
            TraceToTheLog(700);
            ASSERT_EQ(TracerControl()->SetLevel(static_cast<std::uint32_t>(level)), orx::sOk);
        }
        report_.Clear();
        testing::internal::CaptureStderr();
        Report("Error loading 'f': ", "bad value");
        // The same failure by another road, as the first reading after the start reports it.
        Report("Error reloading 'f': ", "bad value");
        Report("Error reloading 'f': ", "another value");
        Report("Error reloading 'f': ", "bad value");
        report_.Clear();
        Report("Error reloading 'f': ", "bad value");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ZAF SDK: Error loading 'f': " + Shown("bad value") + "\n" +
                  "ZAF SDK: Error reloading 'f': " + Shown("another value") + "\n" +
                  "ZAF SDK: Error reloading 'f': " + Shown("bad value") + "\n" +
                  "ZAF SDK: Error reloading 'f': " + Shown("bad value") + "\n");
    }
}

TEST_F(TraceErrorReportTest, AFailureOfAResultCarriesItsCodeAndAStandardExceptionItsText)
{
    testing::internal::CaptureStderr();
    try {
        throw orx::CheckResultFailedException("source", 1, orx::eAccessDenied) << "Cannot create the log file 'x'";
    } catch (const std::exception&) {
        report_.ReportCurrentException(nullptr, "");
    }
    try {
        throw std::runtime_error("plain");
    } catch (const std::exception&) {
        report_.ReportCurrentException(nullptr, "p: ");
    }
    // An exception of no known type has no text: nothing is written, nothing escapes.
    try {
        throw 5;
    } catch (...) {
        report_.ReportCurrentException(nullptr, "p: ");
    }
    // Outside a handler there is nothing to report.
    report_.ReportCurrentException(nullptr, "p: ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZAF SDK: CheckResultFailedException - Cannot create the log file 'x': 0x80000045 (Access denied). At "
              "source(1) \n"
              "ZAF SDK: p: plain\n");
}

}  // namespace
