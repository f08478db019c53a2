/*
 * Checks how the tracer is fetched from a service locator and how a catch handler uses it to log
 * the exception in flight. The fixture registers a capturing tracer with a scriptable locator, so
 * a test can read the written lines, change the level or make the locator refuse. TraceFailure
 * throws and catches in one function because the traced exception is the one being handled at that
 * moment.
 */
#include "oem/helpers/qd_sdk/engine_tracer.h"

#include <gtest/gtest.h>

#include "orx/exception.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

class EngineTracer : public ::testing::Test {
protected:
    EngineTracer() { locator_.Provide(orx::ITracer::service_id, &tracer_); }

    // Traces a result-code exception with `code` as an engine's handler does.
    orx::result_t TraceFailure(orx::result_t code)
    {
        try {
            throw orx::ResultCodeException("unit", 3, code);
        } catch (...) {
            return qd_sdk::TraceEngineException(&locator_, "Engine failure: ");
        }
    }

    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
};

TEST_F(EngineTracer, IsBorrowedFromTheLocator)
{
    EXPECT_EQ(qd_sdk::GetEngineTracer(&locator_), &tracer_);
    EXPECT_EQ(tracer_.refs(), 0u) << "the reference the locator added is given back";
}

TEST_F(EngineTracer, ARefusalThrowsWithTheLocatorsResult)
{
    // Two different codes show that the exception carries the locator's own result and not a fixed
    // one.
    for (orx::result_t refusal : {orx::eNoInterface, orx::eNotImplemented}) {
        locator_.Fail(orx::ITracer::service_id, refusal);
        try {
            qd_sdk::GetEngineTracer(&locator_);
            ADD_FAILURE() << "expected CheckResultFailedException";
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_STREQ(e.GetFile(), "engine");
            EXPECT_EQ(e.GetLine(), 108);
            EXPECT_EQ(e.GetResult(), refusal);
        }
    }
}

TEST_F(EngineTracer, TracesTheExceptionAtLevel300AndReturnsItsCode)
{
    EXPECT_EQ(TraceFailure(orx::eInvalidArg), orx::eInvalidArg);
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest open.
    EXPECT_EQ(lines[0].text.rfind("Engine failure: ResultCodeException - 0x80000046", 0), 0u)
        << lines[0].text;
}

TEST_F(EngineTracer, BelowLevel300NothingIsWrittenAndTheCodeIsTheSame)
{
    tracer_.SetLevel(orx::kTraceCritical);
    EXPECT_EQ(TraceFailure(orx::eInvalidArg), orx::eInvalidArg);
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(EngineTracer, WithoutATracerTheRefusalReplacesTheException)
{
    // The refusal is thrown inside the catch block of TraceFailure, so it leaves in place of the
    // original exception and its eInvalidArg.
    locator_.Fail(orx::ITracer::service_id, orx::eNoInterface);
    try {
        TraceFailure(orx::eInvalidArg);
        ADD_FAILURE() << "expected the refusal to leave the handler";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), orx::eNoInterface);
    }
}

}  // namespace
