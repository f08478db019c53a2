/*
 * Checks a tracer that puts a prefix before the records it passes to an inner tracer, and a
 * locator that hands out this tracer in place of the inner one. A record is allocated through the
 * wrapper, which asks the inner tracer for room for the prefix too, then filled by the caller and
 * written back through the wrapper. The fixture supplies the inner locator, tracer and allocator
 * and checks after each test that all references are released. Refused constructions are driven by
 * a table of arguments.
 */
#include "oem/helpers/qd_sdk/socks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/trace_message.h"
#include "orx_test/loaded_module.h"

namespace {

class SocksTest : public ::testing::Test {
protected:
    // Runs after the test body's own pointers are gone, so a reference still counted here was
    // leaked.
    void TearDown() override { services.ExpectAllReleased(); }

    orx::objptr_t<orx::ITracer> Socks()
    {
        // The prefix has 11 characters and the blank is the twelfth, which gives the 12 used in
        // the size checks.
        return qd_sdk::TracerSocks::Create(&services.locator, "ZAF_ENGINE:", ' ');
    }

    orx_test::ModuleServices services;
};

TEST_F(SocksTest, EveryRecordReachesTheInnerTracerBehindTheTwelveCharacterPrefix)
{
    const orx::objptr_t<orx::ITracer> socks = Socks();
    char* record = nullptr;
    ASSERT_EQ(socks->AllocMessage(orx::kTraceError, &record, 512), orx::sOk);
    // No terminating zero is written, and the length of 3 passed below leaves out the prefix,
    // which the wrapper accounts for.
    std::memcpy(record, "abc", 3);
    EXPECT_EQ(socks->WriteMessage(record, 3), orx::sOk);
    ORX_TRACE(socks.get(), orx::kTraceDebug) << "second " << 2u;

    ASSERT_EQ(services.tracer.lines().size(), 2u);
    EXPECT_EQ(services.tracer.lines()[0].text, "ZAF_ENGINE: abc");
    EXPECT_EQ(services.tracer.lines()[0].level, orx::kTraceError);
    EXPECT_EQ(services.tracer.lines()[1].text, "ZAF_ENGINE: second 2");
    ASSERT_FALSE(services.tracer.alloc_log().empty());
    EXPECT_EQ(services.tracer.alloc_log()[0].size, 512u + 12u);
    EXPECT_EQ(services.tracer.open_records(), 0u);
}

TEST_F(SocksTest, ARecordWrittenUpToItsZeroKeepsThatForm)
{
    const orx::objptr_t<orx::ITracer> socks = Socks();
    char* record = nullptr;
    ASSERT_EQ(socks->AllocMessage(orx::kTraceError, &record, 64), orx::sOk);
    std::strcpy(record, "to the zero");
    // A length of -1 marks a text that ends at its zero.
    EXPECT_EQ(socks->WriteMessage(record, -1), orx::sOk);
    ASSERT_EQ(services.tracer.lines().size(), 1u);
    EXPECT_EQ(services.tracer.lines()[0].text, "ZAF_ENGINE: to the zero");
}

TEST_F(SocksTest, AGrownRecordKeepsItsContentAndItsRoomForThePrefix)
{
    const orx::objptr_t<orx::ITracer> socks = Socks();
    char* record = nullptr;
    ASSERT_EQ(socks->AllocMessage(orx::kTraceError, &record, 8), orx::sOk);
    std::memcpy(record, "kept", 4);
    // Passing a non-null record asks for that record to grow. The pointer may change, so later
    // writes go through the updated `record`. The inner tracer is asked for 2000 + 12 = 2012, and
    // the final length is 4 + 5 = 9 without the prefix.
    ASSERT_EQ(socks->AllocMessage(orx::kTraceError, &record, 2000), orx::sOk);
    std::memcpy(record + 4, "+more", 5);
    EXPECT_EQ(socks->WriteMessage(record, 9), orx::sOk);
    EXPECT_EQ(services.tracer.growth_sizes(), std::vector<std::uint32_t>{2012u});
    ASSERT_EQ(services.tracer.lines().size(), 1u);
    EXPECT_EQ(services.tracer.lines()[0].text, "ZAF_ENGINE: kept+more");
}

TEST_F(SocksTest, ARecordRefusedByTheInnerLevelIsRefusedAndNothingIsWritten)
{
    services.tracer.SetLevel(orx::kTraceError);
    const orx::objptr_t<orx::ITracer> socks = Socks();
    char* record = nullptr;
    // The level set on the inner tracer decides; the wrapper passes the refusal on and leaves the
    // caller's pointer null.
    EXPECT_EQ(socks->AllocMessage(orx::kTraceDebug, &record, 512), orx::eNotMatched);
    EXPECT_EQ(record, nullptr);
    ORX_TRACE(socks.get(), orx::kTraceDebug) << "refused";
    EXPECT_TRUE(services.tracer.lines().empty());
    EXPECT_EQ(socks->WriteMessage(nullptr, 0), orx::eInvalidArg);
}

TEST_F(SocksTest, TheTracerAnswersItsOwnInterfacesOnly)
{
    const orx::objptr_t<orx::ITracer> socks = Socks();
    // Starts non-null, so that the reset to null by the failed query can be seen.
    void* out = &out;
    EXPECT_EQ(socks->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    for (orx::iid_t iid : {orx::IObject::interface_id, orx::ITracer::interface_id}) {
        ASSERT_EQ(socks->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, socks.get());
        // Each successful query adds a reference, which must be given back or the check in
        // TearDown fails.
        static_cast<orx::ITracer*>(out)->Release();
    }
    std::uint32_t level = 0;
    ASSERT_EQ(socks->SetLevel(orx::kTraceWarning), orx::sOk);
    ASSERT_EQ(socks->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, orx::kTraceWarning);
}

TEST_F(SocksTest, TheLocatorHandsOutTheSocksTracerTheUnwrappedLocatorAndTheRest)
{
    const orx::objptr_t<orx::ITracer> socks = Socks();
    const orx::objptr_t<orx::IServiceLocator> wrapped =
        qd_sdk::ServiceLocatorSocks::Create(&services.locator, socks.get());
    struct Case {
        orx::iid_t service;
        const void* expected;
    };
    // Asking for the locator yields the inner one, so a caller that goes on through that pointer
    // bypasses the wrapper. The allocator stands for services that are simply passed through.
    for (const Case& c : {Case{orx::ITracer::service_id, socks.get()},
                          Case{orx::IServiceLocator::interface_id, &services.locator},
                          Case{orx::IAllocator::service_id, &services.allocator}}) {
        void* out = nullptr;
        ASSERT_EQ(wrapped->GetInterface(c.service, 7, &out), orx::sOk) << std::hex << c.service;
        EXPECT_EQ(out, c.expected);
        static_cast<orx::IObject*>(out)->Release();
    }
    void* out = nullptr;
    // An unknown id is forwarded with the class id 7 unchanged.
    EXPECT_EQ(wrapped->GetInterface(0x55555555, 7, &out), orx::eNoInterface);
    EXPECT_EQ(services.locator.requests().back(),
              (std::pair<orx::iid_t, orx::clsid_t>{0x55555555, 7}));
    EXPECT_EQ(wrapped->GetInterface(orx::ITracer::service_id, 0, nullptr), orx::eInvalidArg);
}

// `prefix` counts only when tracer_socks is true, `with_tracer` only when it is false. `reason` is
// compared with the traced text in full, `failure` is sought as a part of the thrown text.
struct CreateFailure {
    const char* name;
    bool tracer_socks;
    const char* prefix;
    bool with_locator;
    bool with_tracer;
    const char* reason;
    const char* failure;
};

class SocksCreateFailures : public SocksTest,
                            public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(SocksCreateFailures, AreTracedAndThrownAsConstructionFailuresWithInvalidArg)
{
    const CreateFailure& c = GetParam();
    orx::IServiceLocator* locator = c.with_locator ? &services.locator : nullptr;
    try {
        if (c.tracer_socks)
            qd_sdk::TracerSocks::Create(locator, c.prefix, ' ');
        else
            qd_sdk::ServiceLocatorSocks::Create(locator,
                                                c.with_tracer ? &services.tracer : nullptr);
        FAIL() << "no failure";
    } catch (const orx::SystemException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eInvalidArg);
        EXPECT_NE(std::string(orx::text::ExceptionDisplayPart(failure).c_str()).find(c.failure),
                  std::string::npos);
    }
    // Without a locator there is no way to reach a tracer. In the NoTracer row the line still
    // arrives, through the locator's tracer, although the tracer argument is null.
    if (c.with_locator) {
        ASSERT_EQ(services.tracer.lines().size(), 1u);
        EXPECT_EQ(services.tracer.lines()[0].level, orx::kTraceError);
        EXPECT_EQ(services.tracer.lines()[0].text,
                  std::string("Exception during object construction: ") + c.reason);
    }
}

// The names become part of the test names, so they must be distinct and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SocksCreateFailures,
    ::testing::Values(
        CreateFailure{"EmptyPrefix", true, "", true, true,
                      "What do you need these socks for without prefix?",
                      "TracerSocks:: Create() failed to create an object"},
        CreateFailure{"NullPrefix", true, nullptr, true, true,
                      "What do you need these socks for without prefix?",
                      "TracerSocks:: Create() failed to create an object"},
        CreateFailure{"NoLocator", false, nullptr, false, true,
                      "ServiceLocatorSocks::Create(): service locator requiered",
                      "ServiceLocatorSocks::Create(): failed to create an object"},
        CreateFailure{"NoTracer", false, nullptr, true, false,
                      "ServiceLocatorSocks::Create(): what is these socks about without interface?",
                      "ServiceLocatorSocks::Create(): failed to create an object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocksTest, ALocatorWithoutATracerFailsWithTheMissingServicesCode)
{
    // The locator's own code comes out instead of eInvalidArg, and since no tracer was obtained,
    // nothing is traced.
    services.locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    try {
        qd_sdk::TracerSocks::Create(&services.locator, "HVN:", ' ');
        FAIL() << "no failure";
    } catch (const orx::SystemException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eNotFound);
    }
    EXPECT_TRUE(services.tracer.lines().empty());
}

}  // namespace
