// The frame of the exported calls: how each kind of failure of a body ends.
#include "zafsdk/source/api/call_frame.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "api_engine_fixture.h"
#include "orx/exception.h"
#include "orx/trace_message.h"

namespace {

using zafsdk::CallResult;
using zafsdk::InnerForm;
using zafsdk::TableLock;
using zafsdk_test::ClearTrace;
using zafsdk_test::Traced;
using zafsdk_test::TraceLines;
using zafsdk_test::TraceMentions;

using CallFrameTest = zafsdk_test::ApiEngineTest;

// Sends a test body through the real RunEngineCall under a call name of its own, so the trace
// lines to expect are fixed. The engine argument is dropped, because the tests only care how the
// body ends: by a result or by a throw.
template <class Body>
std::int32_t RunProbe(_zaf_engine_t handle, InnerForm form, Body body)
{
    return zafsdk::RunEngineCall(
        handle, TableLock::kRead, "ZAF_Probe", form,
        [](orx::ITracer* tracer) { ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_Probe"; },
        [&](zafsdk::Engine&) -> CallResult { return body(); });
}

const char* const kExit = "API CALL: ZAF_Probe returned: ";

TEST_F(CallFrameTest, FrameworkExceptionsAreTracedAndMappedInBothForms)
{
    for (const InnerForm form : {InnerForm::kFrameworkErrors, InnerForm::kAllErrors}) {
        // Cleared on each pass, or the lines of the first form would satisfy the checks of the
        // second.
        ClearTrace();
        EXPECT_EQ(RunProbe(handle, form,
                      []() -> CallResult {
                          throw orx::ResultCodeException("probe", 1, orx::eFileNotFound)
                              << "no such file";
                      }),
                  ZAF_E_FILE_NOT_FOUND);
        EXPECT_TRUE(Traced("API CALL: ZAF_Probe"));
        EXPECT_TRUE(TraceMentions("ZAF_Probe: "));
        EXPECT_TRUE(TraceMentions("no such file"));
        EXPECT_TRUE(Traced(std::string(kExit) + "[ZAF_E_FILE_NOT_FOUND] File specified does not "
                                                "exist"));
    }
}

TEST_F(CallFrameTest, SystemErrorsAreMappedThroughTheirValue)
{
    ClearTrace();
    EXPECT_EQ(RunProbe(handle, InnerForm::kFrameworkErrors,
                  []() -> CallResult {
                      throw std::system_error(EACCES, std::generic_category(), "lock");
                  }),
              ZAF_E_ACCESS_DENIED);
    bool found = false;
    // Only the start of the line is compared, since std::system_error adds the category's own text
    // for EACCES after the word "lock" in what().
    for (const std::string& line : TraceLines())
        found = found || line.rfind("API CALL: ZAF_Probe error: [ZAF_E_ACCESS_DENIED] Access to "
                                    "file is denied, description: lock",
                                    0) == 0;
    EXPECT_TRUE(found);
}

TEST_F(CallFrameTest, OtherExceptionsGoToTheOuterHandlerOnlyInTheFrameworkForm)
{
    ClearTrace();
    EXPECT_EQ(RunProbe(handle, InnerForm::kFrameworkErrors,
                  []() -> CallResult { throw std::runtime_error("plain"); }),
              ZAF_E_FAILED);
    // The whole list is compared: the exception passed the inner handler by, so neither an error
    // line nor an exit line follows the entry line.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"API CALL: ZAF_Probe"});

    ClearTrace();
    EXPECT_EQ(RunProbe(handle, InnerForm::kAllErrors,
                  []() -> CallResult { throw std::runtime_error("plain"); }),
              ZAF_E_FAILED);
    // The same throw is now caught by the inner handler, which traces the message and still writes
    // the exit line. The result is ZAF_E_FAILED either way, so only the trace tells the two forms
    // apart.
    EXPECT_TRUE(TraceMentions("ZAF_Probe: plain"));
    EXPECT_TRUE(TraceMentions(kExit));

    // Out of memory is a failure like any other: no call answers ZAF_E_NO_MEMORY.
    EXPECT_EQ(RunProbe(handle, InnerForm::kAllErrors,
                  []() -> CallResult { throw std::bad_alloc(); }),
              ZAF_E_FAILED);
    // The framework's own out-of-memory code takes another route than std::bad_alloc but must end
    // in the same ZAF_E_FAILED.
    EXPECT_EQ(RunProbe(handle, InnerForm::kAllErrors,
                  []() -> CallResult {
                      throw orx::ResultCodeException("probe", 2, orx::eOutOfMemory);
                  }),
              ZAF_E_FAILED);
}

TEST_F(CallFrameTest, InvalidHandleOfTheBodyIsABadParameterFromTheOuterHandler)
{
    ClearTrace();
    EXPECT_EQ(RunProbe(handle, InnerForm::kFrameworkErrors,
                  []() -> CallResult { throw zafsdk::XInvalidHandle(); }),
              ZAF_E_BAD_PARAMETER);
    // The result alone would not show which handler answered; the lone entry line does, as the
    // inner handler would have added lines of its own.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"API CALL: ZAF_Probe"});
    EXPECT_STREQ(zafsdk::XInvalidHandle().what(), "Invalid handle");
}

TEST_F(CallFrameTest, ResultsWithoutExitLineAndUnknownEngines)
{
    ClearTrace();
    EXPECT_EQ(RunProbe(handle, InnerForm::kAllErrors,
                  []() { return CallResult::WithoutExitLine(ZAF_E_SERVICE_DISABLED); }),
              ZAF_E_SERVICE_DISABLED);
    // WithoutExitLine hands the result to the caller unchanged but keeps the closing "returned"
    // line out of the trace.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"API CALL: ZAF_Probe"});

    ClearTrace();
    bool ran = false;
    // The number after the fixture's handle belongs to no engine. The lookup fails before the
    // entry line is written and before the body is called, hence the empty trace and the untouched
    // flag.
    EXPECT_EQ(RunProbe(handle + 1, InnerForm::kAllErrors,
                  [&]() -> CallResult {
                      ran = true;
                      return ZAF_S_OK;
                  }),
              ZAF_E_BAD_PARAMETER);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(TraceLines().empty());
}

}  // namespace
