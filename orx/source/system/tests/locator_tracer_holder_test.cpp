/*
 * Checks how a tracer is fetched from a service locator, how an object keeps it for later use, and
 * how the exception being handled is written to it. The fixture connects a scriptable locator to a
 * capturing tracer, and a test makes the locator refuse the service when it needs the failure
 * path. Reference counts on the two fakes are the main evidence that ownership is right: they fall
 * back to zero when the holder goes. The tracing calls run inside a catch block, since they work
 * on the exception in flight.
 */
#include "orx/locator_tracer_holder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "orx/exception.h"
#include "orx/object_root.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx_test::CapturingTracer;
using orx_test::ScriptableLocator;

std::size_t TracerRequests(const ScriptableLocator& locator)
{
    std::size_t count = 0;
    for (const auto& [service, class_id] : locator.requests())
        count += service == orx::ITracer::service_id;
    return count;
}

// The free function and the holder must fail with the same text, file and line, so both are
// checked here.
void ExpectGetTracerError(const orx::RuntimeError& e)
{
    EXPECT_EQ(std::u16string(e.GetMessage().view()), u"GetTracer error: can't get interface");
    EXPECT_STREQ(e.GetFile(), "objbase");
    EXPECT_EQ(e.GetLine(), 252);
}

// An object whose service part is the holder, as framework classes have it.
class Traced : public orx::ObjectRootEx<orx::LocatorTracerHolder> {
public:
    explicit Traced(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
};

class TracerAccess : public ::testing::Test {
protected:
    TracerAccess() { locator.Provide(orx::ITracer::service_id, &tracer); }

    // Declared before the locator, which is given its address, so that it is destroyed after it.
    CapturingTracer tracer;
    ScriptableLocator locator;
};

TEST_F(TracerAccess, GetTracerIsCounted)
{
    {
        const orx::objptr_t<orx::ITracer> got = orx::GetTracer(&locator);
        EXPECT_EQ(got.get(), &tracer);
        EXPECT_EQ(tracer.refs(), 1u);
    }
    EXPECT_EQ(tracer.refs(), 0u);
}

TEST_F(TracerAccess, AMissingTracerIsAnError)
{
    // Either refusal code ends in the same error; the code the locator gave does not change the
    // message.
    for (orx::result_t refusal : {orx::eNoInterface, orx::eNotImplemented}) {
        locator.Fail(orx::ITracer::service_id, refusal);
        try {
            orx::GetTracer(&locator);
            ADD_FAILURE() << "a locator without a tracer must throw";
        } catch (const orx::RuntimeError& e) {
            ExpectGetTracerError(e);
        }
    }
    EXPECT_THROW(orx::GetTracer(nullptr), orx::RuntimeError);
}

TEST_F(TracerAccess, TheHolderAsksOnceAndKeepsOneReference)
{
    {
        const Traced object(&locator);
        EXPECT_EQ(locator.refs(), 1u);
        EXPECT_EQ(TracerRequests(locator), 0u) << "nothing is asked before the first use";
        // The result is a raw pointer: two calls leave the count at 1, so the reference belongs to
        // the object and the pointer must not outlive it.
        orx::ITracer* first = object.GetTracer();
        orx::ITracer* second = object.GetTracer();
        EXPECT_EQ(first, &tracer);
        EXPECT_EQ(second, first);
        EXPECT_EQ(TracerRequests(locator), 1u);
        EXPECT_EQ(tracer.refs(), 1u);
    }
    EXPECT_EQ(tracer.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
}

TEST_F(TracerAccess, AFirstUseFromTwoThreadsKeepsOneReference)
{
    for (int round = 0; round < 50; ++round) {
        {
            const Traced object(&locator);
            // Each thread counts itself in and spins until both are there, so that the two first
            // uses overlap as closely as possible.
            std::atomic<int> ready{0};
            orx::ITracer* seen[2] = {nullptr, nullptr};
            auto use = [&](int i) {
                ++ready;
                while (ready.load() < 2) {
                }
                seen[i] = object.GetTracer();
            };
            std::thread a(use, 0);
            std::thread b(use, 1);
            a.join();
            b.join();
            EXPECT_EQ(seen[0], &tracer);
            EXPECT_EQ(seen[1], &tracer);
            // If both threads fetch a tracer, one reference has to be given back; a count of 2
            // here would be a leak.
            ASSERT_EQ(tracer.refs(), 1u) << "round " << round;
        }
        ASSERT_EQ(tracer.refs(), 0u) << "round " << round;
    }
}

TEST_F(TracerAccess, TheHolderThrowsWhenTheLocatorHasNoTracer)
{
    locator.Fail(orx::ITracer::service_id, orx::eNoInterface);
    // Building the object succeeds without a tracer, because the locator is asked at the first
    // use.
    const Traced object(&locator);
    try {
        object.GetTracer();
        ADD_FAILURE() << "expected RuntimeError";
    } catch (const orx::RuntimeError& e) {
        ExpectGetTracerError(e);
    }
}

TEST(TracerHolder, NeedsALocator)
{
    try {
        const Traced object(nullptr);
        ADD_FAILURE() << "expected GetInterfaceException";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::IServiceLocator::interface_id);
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
    }
}

TEST_F(TracerAccess, TheHolderTracesTheExceptionInFlight)
{
    const Traced object(&locator);
    orx::result_t result = orx::sOk;
    try {
        throw orx::ResultCodeException("unit", 7, orx::eInvalidArg);
    } catch (...) {
        result = object.TraceCurrentException("Holder failed: ");
    }
    EXPECT_EQ(result, orx::eInvalidArg);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(lines[0].text.rfind("Holder failed: ResultCodeException", 0), 0u) << lines[0].text;
}

TEST_F(TracerAccess, TraceExceptionFromHolderReleasesItsTracer)
{
    orx::result_t result = orx::sOk;
    try {
        // This exception carries no result code, so the expected one comes from mapping its type.
        throw std::bad_alloc();
    } catch (...) {
        result = orx::TraceExceptionFromHolder(&locator, "From holder: ");
    }
    EXPECT_EQ(result, orx::eOutOfMemory);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text.rfind("From holder: ", 0), 0u);
    EXPECT_EQ(tracer.refs(), 0u);
}

TEST_F(TracerAccess, WithoutATracerTheNewErrorReplacesTheOneHandled)
{
    locator.Fail(orx::ITracer::service_id, orx::eNoInterface);
    // The error thrown inside the handler leaves it in place of the first exception, so the outer
    // check sees RuntimeError.
    EXPECT_THROW(
        {
            try {
                throw orx::ResultCodeException("unit", 7, orx::eInvalidArg);
            } catch (...) {
                orx::TraceExceptionFromHolder(&locator, "p: ");
            }
        },
        orx::RuntimeError);
    EXPECT_TRUE(tracer.lines().empty());
}

}  // namespace
