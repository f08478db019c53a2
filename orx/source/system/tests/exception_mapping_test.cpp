#include "orx/exception_mapping.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "orx/exception.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::result_t;

// The mapped code of what `thrower` throws.
result_t MappedCode(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (...) {
        return orx::CurrentExceptionToResult();
    }
    ADD_FAILURE() << "nothing thrown";
    return orx::sOk;
}

struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

struct MappingCase {
    const char* name;
    std::function<void()> thrower;
    std::uint32_t code;
};

TEST(ExceptionMapping, FirstMatchingClassWins)
{
    const MappingCase cases[] = {
        {"RequireViolation", [] { throw orx::contract::RequireViolation("f", 1); }, 0x80000073u},
        {"InvariantViolation", [] { throw orx::contract::InvariantViolation("f", 1); },
         0x80000074u},
        {"EnsureViolation", [] { throw orx::contract::EnsureViolation("f", 1); }, 0x80000075u},
        {"contract::Exception", [] { throw orx::contract::Exception("f", 1); }, 0x80000072u},
        {"ResultCodeException", [] { throw orx::ResultCodeException("f", 1, orx::eNotFound); },
         0x8000004Cu},
        {"ResultCodeException 0", [] { throw orx::ResultCodeException("f", 1, orx::sOk); },
         0x80000040u},
        {"CheckResultFailedException 1",
         [] { throw orx::CheckResultFailedException("f", 1, orx::sFalse); }, 1u},
        {"GetInterfaceException",
         [] { throw orx::GetInterfaceException(5, "f", 1, orx::eNoInterface); }, 0x80000001u},
        {"TimeSystemError",
         [] { throw orx::datetime::TimeSystemError("f", 1, orx::eInvalidState); },
         0x8000006Au},
        {"CheckFailedException", [] { throw orx::CheckFailedException("f", 1); }, 0x80000072u},
        {"BadQueryInterfaceException", [] { throw orx::BadQueryInterfaceException(3, "f", 1); },
         0x80000072u},
        {"RuntimeError", [] { throw orx::RuntimeError("f", 1); }, 0x80000072u},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 0x80000041u},
        {"length_error", [] { throw std::length_error("long"); }, 0x80000041u},
        {"out_of_range", [] { throw std::out_of_range("far"); }, 0x80000072u},
        {"LockError", [] { throw orx::LockError(); }, 0x80000072u},
        {"int", [] { throw 42; }, 0x80000072u},
        {"text", [] { throw "text"; }, 0x80000072u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(MappedCode(c.thrower)), c.code) << c.name;
}

TEST(ExceptionMapping, ManageCurrentExceptionIsTheSameMapping)
{
    try {
        throw orx::contract::EnsureViolation("f", 1);
    } catch (...) {
        EXPECT_EQ(orx::ManageCurrentException(), orx::eEnsureViolation);
    }
    try {
        throw std::length_error("x");
    } catch (...) {
        EXPECT_EQ(orx::ManageCurrentException(), orx::eOutOfMemory);
    }
}

TEST(ExceptionMapping, WithoutAnExceptionInFlightNothingIsRethrown)
{
    EXPECT_EQ(orx::CurrentExceptionToResult(), orx::eUnexpected);
    orx_test::CapturingTracer tracer;
    EXPECT_EQ(orx::TraceCurrentException(&tracer, orx::kTraceError, "p: "), orx::eUnexpected);
    EXPECT_TRUE(tracer.lines().empty());
}

TEST(ExceptionMapping, CallGuardedReturnsTheBodysResultOrTheMappedCode)
{
    EXPECT_EQ(orx::CallGuarded([] { return orx::sFalse; }), orx::sFalse);
    EXPECT_EQ(orx::CallGuarded([]() -> result_t { throw std::bad_alloc(); }), orx::eOutOfMemory);
}

class ExceptionTracing : public ::testing::Test {
protected:
    template <class Thrower>
    result_t Trace(Thrower thrower, const char* prefix, std::uint32_t level = orx::kTraceDanger)
    {
        try {
            thrower();
        } catch (...) {
            return orx::TraceCurrentException(&tracer, level, prefix);
        }
        return orx::sOk;
    }

    orx_test::CapturingTracer tracer;
};

TEST_F(ExceptionTracing, FrameworkExceptionIsTracedWithItsDisplayText)
{
    EXPECT_EQ(Trace([] { throw orx::GetInterfaceException(0x6EF3329B, "src/unit", 110,
                                                           orx::eNoInterface); },
                    "Exception during object construction: "),
              orx::eNoInterface);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceDanger);
    EXPECT_EQ(lines[0].text,
              "Exception during object construction: GetInterfaceException - 0x80000001 (Interface "
              "not supported): iid = 0x6ef3329b. At src/unit(110) ");
}

TEST_F(ExceptionTracing, NestedExceptionsGiveOnePartEach)
{
    EXPECT_EQ(Trace(
                  [] {
                      orx::CheckFailedException inner("inner.h", 3);
                      orx::SystemException middle("middle.h", 2, orx::eAccessDenied);
                      middle.SetNested(inner);
                      orx::RuntimeError outer("outer.h", 1);
                      outer.SetMessage(u"stopped");
                      outer.SetNested(middle);
                      throw outer;
                  },
                  nullptr),
              orx::eUnknownException);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text,
              "RuntimeError - stopped. At outer.h(1) ;"
              "SystemException - 0x80000045 (Access denied). At middle.h(2) ;"
              "CheckFailedException - . At inner.h(3) ");
}

TEST_F(ExceptionTracing, UnreadableExceptionTextEndsTheRecordWhichIsStillWritten)
{
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string restore = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(Trace([] { throw orx::RuntimeError("bad\xFF", 1); }, "p: "), orx::eUnknownException);
    std::setlocale(LC_CTYPE, restore.c_str());
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "p: ");
}

TEST_F(ExceptionTracing, StandardExceptionIsTracedWithWhat)
{
    EXPECT_EQ(Trace([] { throw std::length_error("vector::append"); }, "p: "), orx::eOutOfMemory);
    EXPECT_EQ(Trace([] { throw std::bad_alloc(); }, "p: "), orx::eOutOfMemory);
    EXPECT_EQ(Trace([] { throw orx::LockError(); }, nullptr), orx::eUnknownException);
    EXPECT_EQ(Trace([] { throw NullWhat(); }, "p: "), orx::eUnknownException);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "p: vector::append");
    EXPECT_EQ(lines[1].text, std::string("p: ") + std::bad_alloc().what());
    EXPECT_EQ(lines[2].text, "LockError");
    EXPECT_EQ(lines[3].text, "p: (null)");
}

TEST_F(ExceptionTracing, OtherThrownValuesAreMappedButNotTraced)
{
    EXPECT_EQ(Trace([] { throw 1; }, "p: "), orx::eUnknownException);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(tracer.open_records(), 0u);
}

TEST_F(ExceptionTracing, RefusedLevelFormatsNothing)
{
    tracer.SetLevel(orx::kTraceError);
    EXPECT_EQ(Trace([] { throw orx::RuntimeError("f", 1); }, "p: ", orx::kTraceWarning),
              orx::eUnknownException);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(tracer.alloc_calls(), 1) << "one refused AllocMessage, no growth";
}

TEST_F(ExceptionTracing, LongTextGrowsTheRecord)
{
    const std::string long_text(700, 'x');
    EXPECT_EQ(Trace([&] { throw std::runtime_error(long_text); }, "p: "), orx::eUnknownException);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "p: " + long_text);
}

TEST_F(ExceptionTracing, NoTracerOnlyMaps)
{
    try {
        throw orx::contract::RequireViolation("f", 1);
    } catch (...) {
        EXPECT_EQ(orx::TraceCurrentException(nullptr, orx::kTraceError, "p: "),
                  orx::eRequireViolation);
    }
}

TEST(TraceExceptionWithLocator, TracesAtLevel300ThroughTheLocatorsTracer)
{
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::ITracer::service_id, &tracer);
    try {
        throw std::runtime_error("gone");
    } catch (...) {
        EXPECT_EQ(orx::TraceExceptionWithLocator(&locator, "p: "), orx::eUnknownException);
    }
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceError);
    EXPECT_EQ(tracer.lines()[0].text, "p: gone");
    EXPECT_EQ(tracer.refs(), 0u) << "the tracer is released again";
}

TEST(TraceExceptionWithLocator, LocatorWithoutTracerOnlyMaps)
{
    orx_test::ScriptableLocator locator;
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    try {
        throw orx::contract::InvariantViolation("f", 1);
    } catch (...) {
        EXPECT_EQ(orx::TraceExceptionWithLocator(&locator, "p: "), orx::eInvariantViolation)
            << "the locator's failure does not replace the exception's code";
        EXPECT_EQ(orx::TraceExceptionWithLocator(nullptr, "p: "), orx::eInvariantViolation);
    }
    ASSERT_EQ(locator.requests().size(), 1u);
    EXPECT_EQ(locator.requests()[0].first, orx::ITracer::service_id);
}

}  // namespace
